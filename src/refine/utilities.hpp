// Geometry and ordering utilities of the refinement: lengths and unit vectors
// in the crystal metric, the RESET BOND move, index sort and the reduction of
// a fractional coordinate into the cell.
#pragma once

#include <vector>

#include "refine/cellmetric.hpp"

namespace vq::refine {

// d = sqrt(d + v.G v); callers pass d = 0.
void dist(const Mat3& g, const Vec3& v, double& d);

// Unit vector of x in the metric g: n is made positive in place; column |n|
// of gx becomes g x; d = |x| in that metric.  When d > 1e-10, d takes the
// sign n had on entry, column |n| of u becomes x / d and column |n| of gx is
// divided by d; otherwise the unsigned length is returned and column |n| of
// u is left as it was.
void unit(const Vec3& x, const Mat3& g, Mat3& u, Mat3& gx, double& d, int& n);

// Moves the second atom of every RESET BOND request along the bond so that
// the distance becomes the requested one (the first atom stays); xyz holds
// fractional coordinates (atoms x 3).  Lists the moves into the listing when
// iprint is set or the verbosity is above 1 in magnitude.  Two atoms of a
// request at the same position stop the run: there is no bond direction.
void rsbond(Model& m, Array2<double>& xyz, int nat, int iprint);

// indx[1..n]: the permutation (1-based) that lists keys[1..n] in ascending
// order, by heap sort; keys is not changed.
void indexx(int n, const std::vector<double>& keys, std::vector<int>& indx);

// x reduced into [0, 1).
double rnormx(double x);

}  // namespace vq::refine
