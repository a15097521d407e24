// Rigid-bond analysis of the displacement parameters: Cartesian positions and
// displacement tensors, and for every close pair of anisotropic atoms the
// difference of their mean-square displacements along the joining vector
// (Hirshfeld's rigid-bond test, Acta Cryst. A32 (1976) 239).
#pragma once

#include "common/dmsda.hpp"

namespace vq::refine {

struct Model;

// The DMSDA report into the listing (nparame::nout).
void dmsda(Model& m);

using vq::dmsda_units;

}  // namespace vq::refine
