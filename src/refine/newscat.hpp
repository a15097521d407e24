// Rescaling of kappa sets and their scattering tables when sin(theta)/lambda
// over kappa leaves the tabulated range.
#pragma once

#include "common/farray.hpp"

namespace vq::refine {

struct Model;

void newscat(Model& m, int ntbl, int nz, const Array1<int>& ifz);

// The tables reach sin(theta)/lambda 1.97 (the single-precision constant
// they have always used); a table is read at s/kappa.
inline constexpr double table_range = 1.9699999559670687;

// The least value of component c (0 kappa, 1..5 kappa' of l = c - 1) of
// kappa set k for which its table still covers the data's largest
// sin(theta)/lambda: s_max / 1.97; 0 when the component reads no table (an
// analytic Slater deformation function) or no reflection has been read.
// At that value newscat leaves the set as it is, so a kappa held there is
// the kappa of every file the run writes.
double kappa_floor(const Model& m, int k, int c);

// The kappas of the start below their floor, refined or fixed, raised to it
// before the first cycle, each named in the listing and on the screen (the
// tables would not reach the data, and newscat would raise them after the
// first cycle with tables of its own that no file records).
void raise_start_kappas(Model& m);

}  // namespace vq::refine
