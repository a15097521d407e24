// Local atomic coordinate systems: the axes in which each atom carries its
// multipoles, fixed to neighbouring (or dummy) atoms.
#pragma once

#include "common/localaxes.hpp"
#include "refine/cellmetric.hpp"

namespace vq::refine {

using vq::crosuv;

// Builds atoms::d (column k: the fractional components of the unit vector
// along local axis k) for every atom from the current coordinates.  In cycle
// 1 applies the RESET BOND requests first and lists the systems; an invalid
// or degenerate definition is reported in every cycle and keeps the atom's
// previous axes.
void setcoor(Model& m, int cycle);

}  // namespace vq::refine
