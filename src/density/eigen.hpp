// Eigenvalues and eigenvectors of a real symmetric matrix: Householder
// reduction to tridiagonal form and the QL algorithm with implicit shifts,
// after the Handbook procedures tred2 and tql2 (Wilkinson and Reinsch,
// Handbook for Automatic Computation II, Linear Algebra, 1971).  Eigenvalues
// come out in ascending order, eigenvector k in column k.  This is the one
// symmetric eigen-solver of the suite: the density Hessian and the
// critical-point code both use it.
//
// Matrices are n x n, column-major, leading dimension n.  A matrix or
// tridiagonal form holding a NaN or an infinity throws vq::Error naming the
// routine and the element; the QL iterations stop after 30 sweeps for one
// eigenvalue and report it through the returned error code.
#pragma once

#include <array>
#include <span>

namespace vq::density {

// On entry z holds the symmetric matrix (lower triangle used); on return d the
// diagonal and e the subdiagonal (e[0] = 0) of the tridiagonal form and z the
// orthogonal transformation.
void rho_tredig(int n, std::span<double> d, std::span<double> e, std::span<double> z);

// Eigenvalues of the tridiagonal (d, e) into d, ascending, eigenvectors
// accumulated into the columns of z; e is destroyed.  Returns 0 on success,
// else the 1-based index l of the eigenvalue that did not converge (d[0..l-2]
// are then correct but unsorted).
int rho_tqlgrm(int n, std::span<double> d, std::span<double> e, std::span<double> z);

// Both steps on a, which ends holding the eigenvectors.  Returns the error
// code of rho_tqlgrm.
int rho_trace(std::span<double> a, std::span<double> d, std::span<double> e, int n);

// 3 x 3 convenience form: ev the eigenvalues ascending, a the eigenvectors as
// columns; when the iterations fail, ev = (0, 0, 0).
void rho_diag(std::array<double, 9>& a, std::array<double, 3>& ev);

}  // namespace vq::density
