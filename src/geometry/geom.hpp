// The geometry step of vqdist: the SELECT line's switches, the cell with its
// s.u., the orthogonalisation matrix and volume, the atoms' Cartesian
// positional covariances, and the selected tables in a fixed order.
#pragma once

#include <array>
#include <string>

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

// The cell volume and its s.u. from a, b, c and the cosines of the angles,
// with the covariance of a, b, c, alpha, beta, gamma (Angstrom, degrees)
// that the symmetry's ties give the s.u. of the CELLSD card.
void cell_volume(const std::array<double, 6>& cell, const CellCovariance& cov, double& v, double& sv);

}  // namespace vq::geom
