// Local atomic coordinate systems: the axes in which each atom carries its
// multipoles, fixed to neighbouring (or dummy) atoms.
#pragma once

#include "refine/cellmetric.hpp"

namespace vq::refine {

// w = u x v, component by component (no metric).
void crosuv(const Vec3& u, const Vec3& v, Vec3& w);

// Builds atoms::d (column k: the fractional components of the unit vector
// along local axis k) for every atom from the current coordinates.  In cycle
// 1 applies the RESET BOND requests first and lists the systems; an invalid
// or degenerate definition is reported in every cycle and keeps the atom's
// previous axes.
void setcoor(Model& m, int cycle);

}  // namespace vq::refine
