// Small numerical routines of the least-squares code: index sort and rank
// table, cyclic Jacobi diagonalisation, rigid-bond quantities of an atom pair,
// singular value decomposition, the singular-value cut, row-indexed sparse
// storage and the rebuild of a matrix from its eigen decomposition.
//
// Matrices are column-major spans with an explicit leading dimension, as the
// normal-matrix storage of the refinement (deriv::amtmp, con0::ami) holds them;
// positions and index values are 1-based (element (i, j) of a matrix with
// leading dimension np is a[(i-1) + (j-1)*np], entry k of a vector is v[k-1]).
// Algorithms after Press, Teukolsky, Vetterling and Flannery, Numerical
// Recipes, 2nd ed. (1992), sections 2.6, 2.7, 8.4 and 11.1.
#pragma once

#include <array>
#include <span>

namespace vq::refine {

struct Model;

// Ascending index sort: indx[0..n-1] receive the 1-based positions with
// arr(indx(1)) <= ... <= arr(indx(n)); arr is not changed.  Heap sort, the
// order among equal values is the one the heap sort produces.
void sort_index(int n, std::span<const double> arr, std::span<int> indx);

// Rank table: irank(indx(j)) = j for j = 1..n.
void rank(int n, std::span<const int> indx, std::span<int> irank);

// Cyclic Jacobi method on the leading n x n block of the symmetric np x np
// matrix a: d the eigenvalues (unsorted), v the eigenvectors as columns, nrot
// the number of rotations; the elements of a above the diagonal are destroyed.
// b and z are work vectors of n values.  After 50 sweeps without convergence
// it says so on the screen and returns the values it has.
void jacobi(std::span<double> a, int n, int np, std::span<double> d, std::span<double> v, int& nrot,
            std::span<double> b, std::span<double> z);

// Rigid-bond quantities of atoms ia, ib (1-based): c the six weights of the
// displacement parameters U11 .. U23 along the bond, dist and dist2 the
// distance and its square (Angstrom), dmsd the difference of the mean-square
// displacements of ia and ib along the bond.  The atoms must not coincide.
void rgb(const Model& m, int ia, int ib, std::array<double, 6>& c, double& dist, double& dist2, double& dmsd);

// Singular value decomposition a = U diag(w) V^t of the m x n matrix a
// (leading dimension mp): a receives U, w(1..n) the singular values
// (non-negative, unsorted), v (leading dimension np) V itself.  rv1 is work
// space of n values.  At most 30 QR iterations per singular value; a value
// that has not converged by then is left as it is.
void svdcmp1(std::span<double> a, int m, int n, int mp, int np, std::span<double> w, std::span<double> v,
             std::span<double> rv1);

// Cut of small values: with indx the ascending index table of d(1..n) and
// dmax = d(indx(n)), sets d(indx(k)) = 0 for k = 1, 2, ... while
// d(indx(k)) <= cut*dmax.  nsing receives the number set to 0, rc the inverse
// condition number |c/dmax| (c the smallest value kept, 0 when none; rc = 1
// when dmax = 0).  Returns c/dmax (c when dmax = 0).  n must be at least 1.
double exsv(std::span<double> d, int n, double cut, int& nsing, std::span<const int> indx, double& rc);

// Row-indexed sparse storage of the n x n matrix a (leading dimension np):
// sa(1..n) the diagonal, ija(1) = n + 2, then row by row every off-diagonal
// element with |a(i,j)| >= thresh at the next position k (ija(k) = j,
// sa(k) = a(i,j)), ija(i+1) one past the last position of row i.  kout is the
// last position used.  ierr = 1 (and an immediate return) when a position
// beyond nmax would be needed, else 0.
void sprsin(std::span<const double> a, int n, int np, double thresh, int nmax, std::span<double> sa,
            std::span<int> ija, int& ierr, int& kout);

// a := a diag(d) a^t for the n x n matrix a (leading dimension np), in place
// row by row, then made symmetric; w is work space of n values.
void adat(std::span<double> a, std::span<const double> d, std::span<double> w, int n, int np);

}  // namespace vq::refine
