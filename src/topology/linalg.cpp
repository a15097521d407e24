// Small dense linear algebra of the topology program.
#include "topology/linalg.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/units.hpp"
#include "density/eigen.hpp"
#include "topology/messages.hpp"

namespace vq::topology {

// Adds A times B to r, so the caller must clear r for a plain product. Each matrix has two
// strides, between rows and between columns: 1 and 3 address a 3 x 3 matrix stored by columns, 3
// and 1 its transpose. r must not overlap a or b.
void mxmb(std::span<const double> a, int mcola, int mrowa, std::span<const double> b, int mcolb, int mrowb,
          std::span<double> r, int mcolr, int mrowr, int ncol, int nlink, int nrow) {
  for (int k = 0; k < nrow; ++k)
    for (int j = 0; j < nlink; ++j) {
      const double bjk = b[std::size_t(j * mcolb + k * mrowb)];
      // A zero factor skips its whole column of a, so an infinity or NaN there does not reach r.
      if (bjk == 0.0) continue;
      for (int i = 0; i < ncol; ++i) r[std::size_t(i * mcolr + k * mrowr)] += a[std::size_t(i * mcola + j * mrowa)] * bjk;
    }
}

// Eigenvalues go to d, and the eigenvectors, as columns, to both v and a, so the input matrix is
// lost. The last column needs only n elements: order 3 with ldim 5 asks for 13, not 15.
void diagat(int n, int ldim, std::span<double> a, std::span<double> v, std::span<double> d, std::span<double>) {
  if (n < 1 || ldim < n || a.size() < std::size_t(ldim) * std::size_t(n - 1) + std::size_t(n) ||
      v.size() < std::size_t(ldim) * std::size_t(n - 1) + std::size_t(n) || d.size() < std::size_t(n))
    throw vq::Error("diagat: arrays too small for order " + std::to_string(n));
  const std::size_t nn = std::size_t(n);
  // Householder tridiagonalisation and shifted QL iterations of the
  // suite's symmetric eigen-solver; eigenvalues ascending.
  std::vector<double> z(nn * nn), e(nn);
  // The solver gets a packed copy, since ldim may exceed n.
  for (std::size_t j = 0; j < nn; ++j)
    for (std::size_t i = 0; i < nn; ++i) z[i + nn * j] = a[i + std::size_t(ldim) * j];
  if (const int l = density::rho_trace(z, d.first(nn), e, n); l != 0)
    throw vq::Error("diagat: no convergence of the QL iterations for eigenvalue " + std::to_string(l));
  // Only the first n elements of each column are written; padding up to ldim stays as it was.
  for (std::size_t j = 0; j < nn; ++j)
    for (std::size_t i = 0; i < nn; ++i) {
      v[i + std::size_t(ldim) * j] = z[i + nn * j];
      a[i + std::size_t(ldim) * j] = z[i + nn * j];
    }
}

// Inverts in place by exchange steps with full pivoting. The unnamed work arrays are unused and
// may be empty. When ierr is 1, as is left partly reduced and must not be used.
void inv(std::span<double> as, int n, std::span<int>, std::span<int>, std::span<int>, std::span<double>, int ldim,
         int& ierr) {
  auto a = [&](int i, int j) -> double& { return as[std::size_t(i) + std::size_t(ldim) * std::size_t(j)]; };
  std::vector<int> row_used(std::size_t(n), 0), col_used(std::size_t(n), 0);
  std::vector<int> prow(static_cast<std::size_t>(n)), pcol(static_cast<std::size_t>(n));
  ierr = 0;
  for (int step = 0; step < n; ++step) {
    // Starting below zero lets even a zero element be chosen. If all free elements are NaN, r and
    // c stay -1 and the test below returns before they are used.
    double big = -1.0;
    int r = -1, c = -1;
    for (int i = 0; i < n; ++i) {
      if (row_used[std::size_t(i)]) continue;
      for (int j = 0; j < n; ++j) {
        if (col_used[std::size_t(j)]) continue;
        // A later element of equal size takes over.
        if (std::abs(a(i, j)) >= big) {
          big = std::abs(a(i, j));
          r = i;
          c = j;
        }
      }
    }
    // The limit is absolute, not relative to the size of the elements.
    if (!(big >= 1e-20)) {
      vq::write(kListing, "(' WARNING FROM INV: MATRIX IS SINGULAR')");
      ierr = 1;
      return;
    }
    row_used[std::size_t(r)] = col_used[std::size_t(c)] = 1;
    prow[std::size_t(step)] = r;
    pcol[std::size_t(step)] = c;
    const double p = a(r, c);
    // The rest is updated first because it needs the old pivot row and column; these follow, and
    // the pivot last.
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k)
        if (j != r && k != c) a(j, k) -= a(j, c) * a(r, k) / p;
    for (int k = 0; k < n; ++k)
      if (k != c) a(r, k) = -a(r, k) / p;
    for (int j = 0; j < n; ++j)
      if (j != r) a(j, c) /= p;
    a(r, c) = 1.0 / p;
  }
  // The pivot of step s sat at (prow, pcol): the inverse has its rows in the
  // order of the pivot columns and its columns in that of the pivot rows.
  std::vector<double> t(std::size_t(n) * std::size_t(n));
  // For rows (0, 2) and (4, 0) the pivots are 4, then 2. The reduced 1/4 at (1, 0) moves to (0, 1)
  // and 1/2 at (0, 1) to (1, 0).
  for (int s = 0; s < n; ++s)
    for (int q = 0; q < n; ++q)
      t[std::size_t(pcol[std::size_t(s)]) + std::size_t(n) * std::size_t(prow[std::size_t(q)])] =
          a(prow[std::size_t(s)], pcol[std::size_t(q)]);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a(i, j) = t[std::size_t(i) + std::size_t(n) * std::size_t(j)];
}

// Copies n x n consecutive elements, so both matrices must be packed.
void movelr(std::span<const double> a, std::span<double> b, int n) {
  std::copy_n(a.begin(), std::size_t(n) * std::size_t(n), b.begin());
}

}  // namespace vq::topology
