// mapfactor: every value of one grid file multiplied by a factor given on
// the command line; the result keeps the header and is named from the tag
// fact and the grid's identifier (vq_fact_rho.grd for a density grid).
#pragma once

#include <string>
#include <string_view>

namespace vq::util {

// The grid file an argument names: the argument itself when it holds
// ".grd", else the trimmed argument with ".grd" appended.
std::string getfilen(std::string_view argument);

// The program: mapfactor <grid file> <factor>; returns the exit status.
// A grid without points, or whose identifier is no plain name (letters,
// digits, _) to build the result's name from, is refused.
int mapfactor();

}  // namespace vq::util
