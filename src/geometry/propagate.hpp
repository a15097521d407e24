// Numerical error propagation of distances, angles and torsion angles
// through the refinement's variance-covariance matrix.
//
// A function is given by its sites (atom, operator, lattice translation) and
// evaluated from the current coordinates in fractional coordinates with the
// cell's metric tensor; each refined coordinate of the atoms named is then
// shifted by 0.01 of its s.u. and the forward differences give the
// derivatives.  The variance is the quadratic form of the derivative vector
// with the covariance matrix; a variance that is only the noise left where
// constrained coordinates cancel gives no s.u.  Which parameter of the
// covariance file is which coordinate of which atom comes from the file's
// own lists of atoms and parameter codes.  The s.u. of the cell (CELLSD) add
// their part, the six cell parameters taken as independent.
#pragma once

#include <vector>

#include "geometry/modules.hpp"

namespace vq::geom {

enum class Function { distance = 1, angle = 2, torsion = 3 };

struct Evaluation {
  double f = 0.0;  // the value (Angstrom or degrees)
  double e = 0.0;  // its propagated s.u.
  int ng = 0;      // 9: a leg of an angle or torsion without length
};

// The value of the function of the sites (2, 3 or 4 of them).
Evaluation evaluate(const Dist& m, Function fn, const std::vector<Partner>& sites);
// The value and its s.u. from the covariance matrix and the cell; an
// evaluation error writes its marker line to the listing and leaves the
// s.u. 0.
Evaluation propagate(const Dist& m, Function fn, const std::vector<Partner>& sites);
// An s.u. e that the atoms' positions give the function (without the
// covariance file), with the cell's part added in quadrature.
double add_cell_su(const Dist& m, Function fn, const std::vector<Partner>& sites, double e);

// The angle in degrees of a cosine, as the evaluator forms it (just below
// 180 for c < -1, 0 for c > 1).
double acosine(double c);

}  // namespace vq::geom
