// Set-up of a vqmaps run: title, cell and metrics, symmetry operators, axis
// order and the print option of the SELECT line.
#pragma once

#include <array>
#include <string_view>

#include "common/blkdat.hpp"
#include "maps/fmrun.hpp"

namespace vq::vqmaps {

// The whole step, from the loaded master-file image.  Stops (vq::Stop) when
// CELL, WAVE after it or SELECT is missing, or the CELL card is bad.
void jsetup(MapsRun& run);

// The SELECT line of the VQMAPS section, parsed into the shared parsed
// line; stops when the section has none.
const ParsedLine& select_line();

// The print option of SELECT: isst(2) is 1 when one of the words 2 to 10 is
// a starred PRINT; isst = (1, print, 0, 1).
void jcontr1(int iout, std::array<int, 4>& isst);

// Parses the CELL card `line`, fills g and gs (direct and reciprocal metric)
// and returns the cell, the reciprocal cell and the volume; lists both.  A
// first length below 1 takes the card as the reciprocal cell; a fourth
// number of magnitude below 1 takes the angles as cosines.
void rdcl(MapsRun& run, std::string_view line);

// The crystal axes ordered by increasing length (ties keep a, b, c).
std::array<int, 3> axis_order(double a, double b, double c);

}  // namespace vq::vqmaps
