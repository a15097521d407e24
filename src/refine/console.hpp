// The console summary line of each refinement cycle.
#pragma once

#include <string_view>

namespace vq::refine {

struct Model;

// Screen lines of pass ic of nc cycles: the heading before the first cycle,
// then "R-Factor ... Max(shift/su)" for each cycle (ic <= nc) and "Final
// R-Factor" after the final structure-factor pass (ic = nc + 1), whose R
// values are those of the model the run writes.  r10, r20: Rall{F} and
// Rall{F^2} of a cycle (the reflections it refines against), R{F} and
// R{F^2} of the final pass; f2: refinement on F^2; shmax, owner, label: the
// largest shift/su of the cycle (of the last cycle in the final line) and its
// variable.
void wconsol(const Model& m, double r10, double r20, bool f2, int ic, int nc, double shmax, std::string_view owner,
             std::string_view label);

}  // namespace vq::refine
