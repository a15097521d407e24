// Cell metrics of the refinement and the small 3x3 routines that go with
// them.
//
// celm fills the cell-metric record (reciprocal cell, metric tensors,
// orthogonalisation matrices, sin(theta)/lambda and displacement
// coefficients) from the cell constants of the CELL card, and the scale
// factors of the harmonic and Gram-Charlier displacement terms; convu turns
// one atom's displacement parameters between isotropic and anisotropic form.
#pragma once

#include <array>

#include "common/geometry.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

// The suite's 3x3 routines under the names the refinement uses.
using vq::arccos;
using vq::double_;
using vq::Mat3;
using vq::smi3;
using vq::trm;
using vq::Vec3;

// Direct (G) and reciprocal (G*) metric tensor and the orthogonalisation
// matrix M of a filled metric record.
Mat3 direct_metric(const Metric& m);
Mat3 reciprocal_metric(const Metric& m);
Mat3 orthogonalisation(const Metric& m);

// Fills the metric record (positions 4 to 76) from the cell constants in
// positions 1 to 6, the displacement scale factors m.prt up to order
// (1 to 4) and m.gcref; rescales the Gram-Charlier coefficients of a
// parameter file older than revision 4.119.  tlevel: the displacement level
// of model selection 0.  A cell whose metric tensor is singular stops.
void celm(Model& m, int order, int tlevel);

// Converts the displacement parameters of atom i of u (U11 U22 U33 U12 U13
// U23; an isotropic atom keeps Uiso in column 1) from level old_level to
// new_level (1 isotropic, 2 anisotropic) with the reciprocal cell of met.
void convu(int new_level, int old_level, int i, Array2<double>& u, const Metric& met);

}  // namespace vq::refine
