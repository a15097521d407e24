// Small matrix and number routines the set-up engine shares with the
// refinement program.
#pragma once

#include <span>
#include <vector>

#include "setup/model.hpp"

namespace vq::setup {

// C = A B.  (The refinement program's name for it is the language keyword
// `double`, hence the trailing underscore.)
Mat3 double_(const Mat3& a, const Mat3& b);

// The angle in degrees whose cosine is c (c outside [-1, 1] is first set to
// -1 or 1, also in the caller's variable); 90 for c = 0.
double arccos(double& c, double rad);

// From v[0..2] = (x, y, z) forms in v[3..] the products of order 2 (x^2, y^2,
// z^2, xy, xz, yz), with n >= 3 those of order 3 and with n = 4 those of
// order 4; n below 2 does nothing.  v must hold 34 values.
void prod(std::span<double> v, int n);

// x reduced into [0, 1).
double rnormx(double x);

// A T A^t.
Mat3 trm(const Mat3& t, const Mat3& a);

// indx[1..n]: the permutation (1-based) that lists keys[1..n] in ascending
// order, by heap sort.
void indexx(int n, const std::vector<double>& keys, std::vector<int>& indx);

}  // namespace vq::setup
