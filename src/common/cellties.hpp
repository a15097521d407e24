// The cell parameters that the symmetry operators tie together or fix, the
// covariance of the six parameters that follows from the s.u. of the free
// ones, and the cell volume's s.u. from that covariance.
//
// Every rotation R of the structure's operators maps the lattice onto
// itself, so the metric tensor obeys G = R^t G R.  The conditions are linear
// in the six components of G; their solutions are the metrics the symmetry
// allows (one free component in a cubic lattice, two in a tetragonal,
// hexagonal or rhombohedral one, four in a monoclinic one, six in a
// triclinic one).  Near the cell, the cells of those metrics are reached by
// changing as many of a, b, c, alpha, beta, gamma (taken in this order) as
// there are free components; the other parameters follow them: an edge or
// angle tied to a free one changes with it (b and c with a in a cubic cell,
// beta and gamma with alpha on rhombohedral axes), an angle the lattice fixes
// (90 degrees, gamma at 120 on hexagonal axes) not at all.  The refined
// quantities are the free parameters, so their s.u. are the cell's
// independent errors and a tied parameter is fully correlated with the one
// it follows.
#pragma once

#include <array>
#include <vector>

#include "common/symtools.hpp"

namespace vq {

// Cell parameters: 0..2 the edges a, b, c (Angstrom), 3..5 the angles alpha,
// beta, gamma (degrees).
using CellParams = std::array<double, 6>;
using CellCovariance = std::array<std::array<double, 6>, 6>;

struct CellTies {
  // coef[p][f]: the change of parameter p per unit change of the free
  // parameter free[f].  Without operators that tie anything every parameter
  // is free: the unit matrix.
  std::array<std::array<double, 6>, 6> coef{};
  std::vector<int> free;
  // The cell moved onto the metrics the symmetry allows (the angles a
  // fixed angle takes there: 90, 120, ...).
  CellParams lattice{};

  CellTies();
  bool is_free(int p) const;
  // An angle the lattice fixes: it follows no free parameter.
  bool fixed(int p) const;
  // The free parameters that p follows (p itself when it is free).
  std::vector<int> follows(int p) const;
  // The covariance of the six parameters, from the s.u. su of the free
  // ones (the s.u. of the other parameters are not used).
  CellCovariance covariance(const CellParams& su) const;
};

// The ties of the cell from the rotations of the operator list (identity
// included or not); cell: a, b, c and the angles in degrees, near a metric
// the rotations keep.
CellTies cell_ties(const std::vector<SymOp>& ops, const CellParams& cell);

// The cell volume v and its s.u. sv from a, b, c and the cosines of alpha,
// beta, gamma (cell), with the covariance cov of a, b, c, alpha, beta, gamma
// (Angstrom, degrees) that the ties give the s.u. of the CELLSD card; rad is
// the program's pi/180.  sv = 0 when v is not above 0.
void cell_volume(const std::array<double, 6>& cell, const CellCovariance& cov, double rad, double& v, double& sv);

}  // namespace vq
