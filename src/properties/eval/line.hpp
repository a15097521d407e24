// LINE: a property at equidistant points of a straight line between two
// atoms or two given points, listed and written as the data file vq_xy.dat
// (columns: the property, dist, x, y, z).
#pragma once

#include <string>

#include "properties/eval/eval.hpp"

namespace vq::props {

// Reads the current parsed line: "LINE atom1 atom2 n" or "LINE POINTS x1 y1
// z1 x2 y2 z2 n".  Fewer than two points, or two equal points in the point
// form, end the instruction with a listing line; an unknown atom stops the
// program.
void do_line(Eval& ev, int code, const std::string& name);

}  // namespace vq::props
