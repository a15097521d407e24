// Scattering-factor tables of the refinement and the model selections.
//
// The tables hold, per SCAT table, the core factor, the spherical valence
// factor per valence electron and the radial functions <j_l> of the
// deformation orders on the grid s = (j - 1) * 0.01 (single-precision step),
// j = 1..200.  snl gives a reflection's sin(theta)/lambda from the reciprocal
// metric.
#pragma once

#include "common/hklrecord.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

// The single-precision grid step of the tables and the largest s they hold.
inline constexpr double grid_step = double(0.01f);
inline constexpr double grid_smax = scattering_table_smax;

// sin(theta)/lambda of refl.ihkl into refl.sinthl (its square in
// refl.sinth2); raises refl.snlm.
void snl(Model& m);

// Factorials and double factorials 0..n into pr.fac1, pr.fac2.
void prd(Model& m, int n);

// Coefficients pr.coef(., l, t) of the analytic transform of every Slater
// order l of table t (factor.nxr(l, t) >= 0); a power below its order stops.
void scc(Model& m, int t);

// Builds and lists the scattering tables of ntbl SCAT tables (nz kappa sets);
// in the input test also the Slater tables and the comparison files.
void scafac(Model& m, int ntbl, int nz);

// Switches the model to selection k (0 MODEL, 1 FMOD1, 2 FMOD2); k = 1 saves
// the parameters and levels first, k = 2 restores them first.
void fcmodel(Model& m, int k);

}  // namespace vq::refine
