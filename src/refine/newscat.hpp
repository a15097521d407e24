// Rescaling of kappa sets and their scattering tables when sin(theta)/lambda
// over kappa leaves the tabulated range.
#pragma once

#include "common/farray.hpp"

namespace vq::refine {

struct Model;

void newscat(Model& m, int ntbl, int nz, const Array1<int>& ifz);

}  // namespace vq::refine
