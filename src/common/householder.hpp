// Householder reduction of a real symmetric matrix to tridiagonal form, the
// first step of the suite's symmetric eigen-solvers (the refinement's
// eigenvalue filtering and the density model's Hessians).  After Martin,
// Reinsch and Wilkinson, tred2 (Handbook for Automatic Computation II,
// Linear Algebra, 1971).
#pragma once

#include <span>

namespace vq {

// a: the n x n matrix, column-major with leading dimension np, lower
// triangle used.  On return d(1..n) holds the diagonal, e(1..n) the
// subdiagonal with e(1) = 0, and a the orthogonal transformation.
void tred2(std::span<double> a, int n, int np, std::span<double> d, std::span<double> e);

}  // namespace vq
