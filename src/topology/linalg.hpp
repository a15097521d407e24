// Small dense linear algebra of the topology program: the strided
// multiply-add kernel of the basin quadrature, the symmetric
// eigen-decomposition, Gauss-Jordan inversion and a matrix copy.
//
// Matrices are column-major with a caller-given leading dimension.
#pragma once

#include <span>

namespace vq::topology {

// R(i,k) += sum_j A(i,j) B(j,k) for i < ncol, j < nlink, k < nrow, where
// element (i,j) of a matrix M sits at M[i*(column stride) + j*(row stride)]
// (0-based).  B elements equal to zero are skipped.
void mxmb(std::span<const double> a, int mcola, int mrowa, std::span<const double> b, int mcolb, int mrowb,
          std::span<double> r, int mcolr, int mrowr, int ncol, int nlink, int nrow);

// Eigen-decomposition of the symmetric n x n matrix a (leading dimension
// ldim; overwritten): d the eigenvalues ascending, the columns of v (leading
// dimension ldim) the unit eigenvectors in the order of d.  work is not
// needed and may be empty.  A matrix holding a non-finite number throws
// vq::Error.
void diagat(int n, int ldim, std::span<double> a, std::span<double> v, std::span<double> d, std::span<double> work);

// In-place inverse of the n x n matrix a by Gauss-Jordan elimination with
// full pivoting.  ierr 1 (and the warning " WARNING FROM INV: MATRIX IS
// SINGULAR" on the listing) when the largest remaining pivot is below 1e-20;
// the matrix is then left partly transformed.  The scratch arrays may be
// empty: the routine keeps its own.
void inv(std::span<double> a, int n, std::span<int> pivots, std::span<int> rowof, std::span<int> colof,
         std::span<double> work, int ldim, int& ierr);

// b := a (n x n, leading dimension n for both).
void movelr(std::span<const double> a, std::span<double> b, int n);

}  // namespace vq::topology
