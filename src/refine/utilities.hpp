// The RESET BOND move of the refinement; the geometry and sorting routines it
// shares with the other programs live in common/geometry.hpp.
#pragma once

#include <vector>

#include "refine/cellmetric.hpp"

namespace vq::refine {

// Shared geometry and sorting under the names the refinement uses.
using vq::dist;
using vq::indexx;
using vq::rnormx;
using vq::unit;

// Moves the second atom of every RESET BOND request along the bond so that
// the distance becomes the requested one (the first atom stays); xyz holds
// fractional coordinates (atoms x 3).  Lists the moves into the listing when
// iprint is set or the verbosity is above 1 in magnitude.  Two atoms of a
// request at the same position stop the run: there is no bond direction.
void rsbond(Model& m, Array2<double>& xyz, int nat, int iprint);

}  // namespace vq::refine
