// The geometry step of vqdist: the SELECT line's switches, the cell with its
// s.u., the orthogonalisation matrix and volume, the atoms' Cartesian
// positional covariances, and the selected tables in a fixed order.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/parmio.hpp"
#include "geometry/modules.hpp"

namespace vq::geom {

// The nine option slots of the SELECT line (starred words 4 to 10).
using Options = std::array<std::string, 9>;

// Runs the geometry step.  rmin, rmax: the limits of the SELECT line
// (changed by CON and NON); ato becomes 1 when the atom option was chosen.
void geom(Dist& m, double& rmin, double& rmax, const Options& words, const ParHeader& header, int& ato);

// The orthogonalisation matrix of the cell (a along x, b in the xy plane).
Mat3 orthogonalisation(const std::array<double, 6>& cell);
// pi/180 as the program holds it (single precision, widened): the angles of
// the CELL card become cosines with it.
inline constexpr double deg_to_rad = 0.017453299835324287;

// The listing lines that name each s.u. of the CELLSD card the ties leave
// unused: one of an angle the lattice fixes that is not zero, one of a tied
// parameter that differs from the s.u. it follows.
std::vector<std::string> unused_su_notes(const CellTies& ties, const CellParams& su);

}  // namespace vq::geom
