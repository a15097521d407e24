// Solution of the normal equations of one refinement cycle: the constraint
// transformation p = S p' + zco with the sparse S, damping, conditioning,
// inversion (LAPACK LU factorisation, which fails where Gauss-Jordan
// elimination would) or diagonalisation (LAPACK dsyevd) with an eigenvalue
// cut-off, the shifts and the unscaled standard uncertainties.
//
// Matrices are column-major spans with an explicit leading dimension and
// 1-based positions (element (i, j) at a[(i-1) + (j-1)*np]); sparse matrices
// are in the row-indexed storage of sprsin (lsqutil.hpp).
#pragma once

#include "common/householder.hpp"

#include <span>

namespace vq::refine {

struct Model;

// One cycle's solution.  On entry deriv::am holds the normal matrix (lower
// triangle), deriv::v(1..nv) the right-hand side, sig the weighted sum of
// squared residuals.  LAPACK runs on one thread, or on lapack_threads()
// (OPENBLAS_NUM_THREADS) for matrices of order 2048 or more.  On return n = nv - ncon; nsing the Gauss-Jordan error
// flag (0 after a successful inversion) or the number of eigenvalues cut;
// deriv::v the shifts, deriv::dera the square roots of the diagonal of the
// inverse, deriv::derb the right-hand side that entered the inversion,
// con0::ami the inverse in the full parameter space; sig reduced by
// shift . right-hand side; deriv::deras the s.u. of the matrix the shifts
// came from.  With DAMPLSQ in the final cycle (cycle at least npar::nc) the
// shifts are those of the damped matrix, while ami and dera are those of the
// undamped one (deras the damped s.u.) and sig is the sum of squares at the
// least-squares minimum: the s.u. do not depend on the damping.  npar::isolv may be switched to -2 for the cycles
// that follow, and misc::warnings(1) set to 1.  With save non-zero the normal
// equations are written to the LSQ-matrix file (extension mat) first.
void solve(Model& m, int cycle, int& n, int& nsing, double& sig, int save);

// The hand-written routines below (Gauss-Jordan elimination, Householder
// reduction and QL iterations) give the same solution as LAPACK but for
// rounding, at a fraction of its speed on large matrices; solve does not
// call them.  Their tests check them against LAPACK.
//
// Gauss-Jordan elimination with full pivoting: a (n x n, leading dimension
// np) is replaced by its inverse and the m columns of b (leading dimension
// np) by the solutions.  ipiv, indxr, indxc are work vectors of n values.
// ierr = 1 on a singular matrix (a and b are then partly transformed), else 0.
void gaussj(std::span<double> a, int n, int np, std::span<double> b, int m, std::span<int> ipiv,
            std::span<int> indxr, std::span<int> indxc, int& ierr);

// Householder reduction to tridiagonal form (common/householder.hpp).
using vq::tred2;

// QL iterations with implicit shifts on the tridiagonal (d, e) from tred2:
// d receives the eigenvalues (unsorted), e is destroyed, and the columns of z
// (n x n, leading dimension np; on entry the transformation of tred2) become
// the eigenvectors.  After 30 iterations for one eigenvalue the screen shows
// "too many iterations" once; after tqli_max_iterations the routine throws
// vq::Error (a matrix holding non-numbers never converges).
inline constexpr int tqli_max_iterations = 300;
void tqli(std::span<double> d, std::span<double> e, int n, std::span<double> z, int np);

// b = S x and b = S^t x for S (n x n) in row-indexed sparse storage (sa, ija).
// A matrix whose ija(1) is not n + 2 does not belong to vectors of n values:
// the message goes to the listing channel unit and the screen and the
// program stops.
void sprsax(std::span<const double> sa, std::span<const int> ija, std::span<const double> x, std::span<double> b,
            int n, int unit);
void sprstx(std::span<const double> sa, std::span<const int> ija, std::span<const double> x, std::span<double> b,
            int n, int unit);

// mode 0: a := S^t a S; mode 1: a := S a S^t, for the n x n matrix a (leading
// dimension np) and S in row-indexed sparse storage; b is a work matrix of
// the same shape, w a work vector of n values.
void trlsqm(std::span<double> a, std::span<double> b, std::span<double> w, std::span<const double> sa,
            std::span<const int> ija, int n, int np, int mode, int unit);

}  // namespace vq::refine
