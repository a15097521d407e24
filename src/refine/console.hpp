// The console summary line of each refinement cycle.
#pragma once

#include <string_view>

namespace vq::refine {

struct Model;

// Screen lines of cycle ic of nc: the heading before the first cycle, then
// "R-Factor ... Max(shift/su)" or, in the last cycle, "Final R-Factor".
// r10, r20: Rall{F} and Rall{F^2} of the cycle; f2: refinement on F^2;
// shmax, owner, label: the largest shift/su and its variable.
void wconsol(const Model& m, double r10, double r20, bool f2, int ic, int nc, double shmax, std::string_view owner,
             std::string_view label);

}  // namespace vq::refine
