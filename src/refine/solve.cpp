// Solution of the normal equations (see solve.hpp).  The inversion and the
// eigen-decomposition run in LAPACK (dgetrf/dgetri, dsyevd), the products in
// BLAS.  The hand-written Gauss-Jordan elimination and QL algorithm after
// Press et al., Numerical Recipes, 2nd ed. (1992), sections 2.1 and 11.3;
// sparse products in the row-indexed storage of section 2.7.
#include "refine/solve.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/blas.hpp"
#include "refine/lsqutil.hpp"
#include "refine/matview.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

namespace {

constexpr const char* dashes = "(80('-'))";
constexpr const char* gauss_jordan_message =
    "('  !!!!! LSQ matrix cannot be inverted by Gauss-Jordan',    ' method !!!!!'/'        A solution will be "
    "obtained throught',   ' diagonalization'/)";
constexpr const char* value_number = "(5(e10.3,'[',i4,']'))";

int verbosity() { return common().verbose; }

// The LSQ-matrix file: nv, then row i of the lower triangle with v(i).
void write_lsq_matrix(Model& m, const Mat<double>& a, int nv) {
  int unit = m.nparame.ninp;
  std::string name;
  const int status = ofile(unit, m.ch3.cid, m.ch3.mid, "", "mat", 0, name, "UNFORMATTED,ANYWAY,REPLACE");
  if (status != 0) {
    const std::string msg = ff::format("( ' * * * Open error on lsqm file (', A, '):', I6)", name, status);
    write_line(m.nparame.nout, msg);
    vqexit(msg);
  }
  RecordWriter head;
  head.put(std::int32_t(nv));
  write_record(unit, head);
  for (int i = 1; i <= nv; ++i) {
    RecordWriter rec;
    for (int j = 1; j <= i; ++j) rec.put(a(i, j));
    rec.put(m.deriv.v(i));
    write_record(unit, rec);
  }
  cfile_result(unit);
}

}  // namespace

void gaussj(std::span<double> as, int n, int np, std::span<double> bs, int m, std::span<int> ipivs,
            std::span<int> indxrs, std::span<int> indxcs, int& ierr) {
  const Mat<double> a{as.data(), np}, b{bs.data(), np};
  const Vec<int> ipiv{ipivs.data()}, indxr{indxrs.data()}, indxc{indxcs.data()};
  ierr = 0;
  for (int j = 1; j <= n; ++j) ipiv(j) = 0;
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    int irow = 0, icol = 0;
    for (int j = 1; j <= n; ++j) {
      if (ipiv(j) == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (ipiv(k) == 0) {
          if (std::abs(a(j, k)) >= big) {  // a later candidate of equal size wins
            big = std::abs(a(j, k));
            irow = j;
            icol = k;
          }
        } else if (ipiv(k) > 1) {
          ierr = 1;
          return;
        }
      }
    }
    // No candidate at all (only non-numbers left) or an infinite pivot: the
    // matrix cannot be inverted this way.
    if (icol == 0 || !std::isfinite(a(irow, icol))) {
      ierr = 1;
      return;
    }
    ++ipiv(icol);
    if (irow != icol) {
      for (int l = 1; l <= n; ++l) std::swap(a(irow, l), a(icol, l));
      for (int l = 1; l <= m; ++l) std::swap(b(irow, l), b(icol, l));
    }
    indxr(i) = irow;
    indxc(i) = icol;
    if (a(icol, icol) == 0.0) {
      ierr = 1;
      return;
    }
    const double pivinv = 1.0 / a(icol, icol);
    a(icol, icol) = 1.0;
    for (int l = 1; l <= n; ++l) a(icol, l) *= pivinv;
    for (int l = 1; l <= m; ++l) b(icol, l) *= pivinv;
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      const double dum = a(ll, icol);
      a(ll, icol) = 0.0;
      for (int l = 1; l <= n; ++l) a(ll, l) -= a(icol, l) * dum;
      for (int l = 1; l <= m; ++l) b(ll, l) -= b(icol, l) * dum;
    }
  }
  for (int l = n; l >= 1; --l) {
    if (indxr(l) == indxc(l)) continue;
    for (int k = 1; k <= n; ++k) std::swap(a(k, indxr(l)), a(k, indxc(l)));
  }
}

void tqli(std::span<double> ds, std::span<double> es, int n, std::span<double> zs, int np) {
  const Mat<double> z{zs.data(), np};
  const Vec<double> d{ds.data()}, e{es.data()};
  if (n < 1) return;
  for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
  e(n) = 0.0;
  for (int l = 1; l <= n; ++l) {
    int iter = 0;
    int m;
    do {
      for (m = l; m <= n - 1; ++m) {
        const double dd = std::abs(d(m)) + std::abs(d(m + 1));
        if (std::abs(e(m)) + dd == dd) break;
      }
      if (m == l) break;
      if (iter == 30) vqtextio("too many iterations");
      if (iter == tqli_max_iterations)
        throw Error(ff::format("('tqli: eigenvalue ',i0,' of the LSQ matrix (order ',i0,') has not converged after "
                               "',i0,' QL iterations; the matrix may hold non-numbers')",
                               l, n, tqli_max_iterations));
      ++iter;
      double g = (d(l + 1) - d(l)) / (2.0 * e(l));
      double r = pythag(g, 1.0);
      g = d(m) - d(l) + e(l) / (g + sign(r, g));
      double s = 1.0, c = 1.0, p = 0.0;
      int i;
      for (i = m - 1; i >= l; --i) {
        double f = s * e(i);
        const double b = c * e(i);
        e(i + 1) = (r = pythag(f, g));
        if (r == 0.0) {  // underflow: correct the diagonal and start again
          d(i + 1) -= p;
          e(m) = 0.0;
          break;
        }
        s = f / r;
        c = g / r;
        g = d(i + 1) - p;
        r = (d(i) - g) * s + 2.0 * c * b;
        d(i + 1) = g + (p = s * r);
        g = c * r - b;
        for (int k = 1; k <= n; ++k) {
          f = z(k, i + 1);
          z(k, i + 1) = s * z(k, i) + c * f;
          z(k, i) = c * z(k, i) - s * f;
        }
      }
      if (r == 0.0 && i >= l) continue;
      d(l) -= p;
      e(l) = g;
      e(m) = 0.0;
    } while (m != l);
  }
}

namespace {

void check_sparse(std::span<const int> ija, int n, int unit, const char* routine) {
  if (ija[0] == n + 2) return;
  const std::string msg = std::string(" * * * Mismatched vector and matrix in ") + routine + " * * *";
  if (units().is_open(unit)) write_line(unit, msg);
  vqexit(msg);
}

}  // namespace

void sprsax(std::span<const double> sa, std::span<const int> ija, std::span<const double> x, std::span<double> b,
            int n, int unit) {
  check_sparse(ija, n, unit, "SPRSAX");
  for (int i = 1; i <= n; ++i) {
    double s = sa[std::size_t(i - 1)] * x[std::size_t(i - 1)];
    for (int k = ija[std::size_t(i - 1)]; k <= ija[std::size_t(i)] - 1; ++k)
      s += sa[std::size_t(k - 1)] * x[std::size_t(ija[std::size_t(k - 1)] - 1)];
    b[std::size_t(i - 1)] = s;
  }
}

void sprstx(std::span<const double> sa, std::span<const int> ija, std::span<const double> x, std::span<double> b,
            int n, int unit) {
  check_sparse(ija, n, unit, "SPRSTX");
  for (int i = 1; i <= n; ++i) b[std::size_t(i - 1)] = sa[std::size_t(i - 1)] * x[std::size_t(i - 1)];
  for (int i = 1; i <= n; ++i)
    for (int k = ija[std::size_t(i - 1)]; k <= ija[std::size_t(i)] - 1; ++k)
      b[std::size_t(ija[std::size_t(k - 1)] - 1)] += sa[std::size_t(k - 1)] * x[std::size_t(i - 1)];
}

void trlsqm(std::span<double> as, std::span<double> bs, std::span<double> w, std::span<const double> sa,
            std::span<const int> ija, int n, int np, int mode, int unit) {
  check_sparse(ija, n, unit, mode == 0 ? "SPRSTX" : "SPRSAX");
  const Mat<double> a{as.data(), np}, b{bs.data(), np};
  auto column = [np](std::span<double> m, int j) { return m.subspan(std::size_t(j - 1) * std::size_t(np)); };
  auto axpy = [n](double s, const double* x, double* y) {
    for (int i = 0; i < n; ++i) y[i] += s * x[i];
  };
  // First pass, column by column: b := a S (mode 0) or a S^t (mode 1), as
  // sums of columns of a over the entries of S; second pass a := S^t b or
  // S b, a sparse product per column.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) b(i, j) = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double* ai = &a(1, i);
    const int first = ija[std::size_t(i - 1)], last = ija[std::size_t(i)] - 1;
    axpy(sa[std::size_t(i - 1)], ai, &b(1, i));
    for (int k = first; k <= last; ++k) {
      const int c = ija[std::size_t(k - 1)];
      if (mode == 0)
        axpy(sa[std::size_t(k - 1)], ai, &b(1, c));  // S(i, c) a(:, i) into column c
      else
        axpy(sa[std::size_t(k - 1)], &a(1, c), &b(1, i));  // S(i, c) a(:, c) into column i
    }
  }
  for (int j = 1; j <= n; ++j) {
    std::copy_n(&b(1, j), n, w.begin());
    if (mode == 0)
      sprstx(sa, ija, w, column(as, j), n, unit);
    else
      sprsax(sa, ija, w, column(as, j), n, unit);
  }
}

namespace {

// What the steps of one solution share.
struct Work {
  Model& m;
  int nv, ncon, n, nout;
  Mat<double> a;    // deriv::amtmp
  Mat<double> ami;  // con0::ami
  int lda;
  std::vector<double> diag;   // Diag(1..n): the diagonal, then the conditioning factors
  std::vector<double> diag0;  // the diagonal before the test and the conditioning
  bool conditioned = false;
  bool quiet = false;  // no listing of eigenvalues and dependencies
  std::span<const double> sqm;
  std::span<const int> icop;
};

// a(i, j) := a(j, i) for i < j <= n: the upper triangle from the lower, in
// square blocks so that the rows read stay in the cache.
void mirror_lower(const Mat<double>& a, int n) {
  constexpr int nb = 64;
  for (int j0 = 1; j0 <= n; j0 += nb)
    for (int i0 = 1; i0 <= j0; i0 += nb) {
      const int j1 = std::min(n, j0 + nb - 1), i1 = std::min(n, i0 + nb - 1);
      for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= std::min(i1, j - 1); ++i) a(i, j) = a(j, i);
    }
}

// The non-numbers of a matrix never make a solution; the message names the
// first one met.
void require_numbers(const Mat<double>& a, int n) {
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      if (!std::isfinite(a(i, j)))
        throw Error(ff::format("('solve: element (',i0,',',i0,') of the LSQ matrix (order ',i0,') is ',a)", i, j, n,
                               std::isnan(a(i, j)) ? "not a number" : "infinite"));
}

// Threads of LAPACK on a matrix of order n: one unless OPENBLAS_NUM_THREADS
// asks for more, and one below order 2048 in any case.  OpenBLAS's threads
// wait for each other at every step of the reduction to tridiagonal form:
// dsyevd of order 3279 took 7.3 s on one thread and 3.3 s on eight on a
// quiet machine, but 6.1 s and 13.6 s on a busy one (load 12 on 8 cores;
// 38 s inside a vqfit run), and order 984 gains nothing on eight threads
// (bench/refine).
constexpr int threaded_solution_order = 2048;
int solution_threads(int n) { return n < threaded_solution_order ? 1 : lapack_threads(); }

// Copy of the normal matrix, made symmetric from its lower triangle; work
// vectors and the inverse cleared.
void prepare(Work& w) {
  auto& d = w.m.deriv;
  const auto am = d.am.flat();
  auto t = d.amtmp.flat();
  std::copy_n(am.begin(), t.size(), t.begin());
  mirror_lower(w.a, w.nv);
  w.m.solvetrtq.dtr.fill(0.0);
  w.m.solvetrtq.etr.fill(0.0);
  for (int j = 1; j <= w.nv; ++j)
    for (int i = 1; i <= w.nv; ++i) w.ami(i, j) = 0.0;
}

// p = S p' + zco: v := v - A zco, A := S^t A S.
void reduce(Work& w) {
  auto& d = w.m.deriv;
  const double one = 1.0, minus_one = -1.0;
  const int inc = 1;
  {
    BlasThreads single(1);
    dgemv_("N", &w.nv, &w.nv, &minus_one, w.a.p, &w.a.ld, w.m.con0.zco.flat().data(), &inc, &one, d.v.flat().data(),
           &inc, 1);
  }
  std::vector<double> b(std::size_t(w.nv) * std::size_t(d.nmat)), col(std::size_t(w.nv) + 0);
  trlsqm(d.amtmp.flat(), b, col, w.sqm, w.icop, w.nv, d.nmat, 0, w.nout);
}

// Diagonal elements below 1e-10 (or not numbers) rule out Gauss-Jordan.
void diagonal_test(Work& w) {
  int nzero = 0;
  for (int i = 1; i <= w.n; ++i) {
    double& di = w.diag[std::size_t(i)];
    w.diag0[std::size_t(i)] = di = w.a(i, i);
    if (!(di >= 1e-10)) {
      di = 0.0;
      ++nzero;
    }
  }
  if (nzero == 0) return;
  if (verbosity() > 2) {
    write(w.nout, "('  Diagonal elements of the LSQ matrix')");
    write(w.nout, "(5(e15.8))", std::span<const double>(w.diag.data() + 1, std::size_t(w.n)));
    write(w.nout, dashes);
  }
  w.m.npar.isolv = -2;
  write(w.nout, gauss_jordan_message);
  w.m.misc.warnings[0] = 1;
  if (verbosity() > 0) {
    vqtextio(" ");
    vqtextio(" >> LSQ matrix cannot be inverted by Gauss-Jordan method !");
  }
}

// Scaling to a unit diagonal; a zero diagonal element keeps its value and
// its row and column become 0.
void condition(Work& w) {
  w.conditioned = true;
  for (int i = 1; i <= w.n; ++i) {
    double& di = w.diag[std::size_t(i)];
    if (di != 0.0) {
      w.a(i, i) = 1.0;
      di = 1.0 / std::sqrt(di);
    }
  }
  for (int j = 1; j <= w.n; ++j)
    for (int i = 1; i <= w.n; ++i)
      if (i != j) w.a(i, j) *= w.diag[std::size_t(i)] * w.diag[std::size_t(j)];
}

// A matrix singular to working precision (a floating origin, atoms related
// by a pseudo-symmetry) rarely gives an exactly zero pivot: the elimination
// ends with an inverse of no precision at all, with negative or enormous
// diagonal elements.  Its diagonal, taken relative to the matrix's own
// (the variance inflation of each variable), is trusted only when it is
// positive and within 1/EIGCUT, the cut that diagonalisation applies to the
// eigenvalues.
bool inverse_trusted(const Work& w) {
  const double limit = w.m.cnst.ecut > 0.0 ? 1.0 / w.m.cnst.ecut : 1e12;
  for (int i = 1; i <= w.n; ++i) {
    const double inflation = w.ami(i, i) * w.a(i, i);
    if (!(inflation > 0.0 && inflation <= limit)) return false;
  }
  return true;
}

// Inversion into ami by LU factorisation with partial pivoting (LAPACK
// dgetrf, dgetri); nsing 1, and the switch to diagonalisation, on an exactly
// zero pivot, as the Gauss-Jordan elimination of gaussj fails, or when the
// inverse cannot be trusted.
bool invert_gauss_jordan(Work& w, int& nsing) {
  const int n = w.n;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) w.ami(i, j) = w.a(i, j);
  std::vector<int> ipiv(std::size_t(n) + 0);
  int info = 0;
  {
    BlasThreads threads(solution_threads(n));
    dgetrf_(&n, &n, w.ami.p, &w.lda, ipiv.data(), &info);
    if (info == 0) {
      double size = 0.0;
      const int query = -1;
      dgetri_(&n, w.ami.p, &w.lda, ipiv.data(), &size, &query, &info);
      const int lwork = std::max(1, int(size));
      std::vector<double> work(std::size_t(lwork) + 0);
      if (info == 0) dgetri_(&n, w.ami.p, &w.lda, ipiv.data(), work.data(), &lwork, &info);
    }
  }
  if (info < 0) throw Error(ff::format("('solve: LAPACK refused argument ',i0,' of the inversion')", -info));
  nsing = info == 0 ? 0 : 1;
  if (nsing == 0 && !inverse_trusted(w)) {
    nsing = 1;
    if (verbosity() > 0) {
      vqtextio(" ");
      vqtextio(" >> LSQ matrix singular to working precision: solved by diagonalisation");
    }
  }
  if (nsing != 0) {
    w.m.npar.isolv = -2;
    write(w.nout, gauss_jordan_message);
    w.m.misc.warnings[0] = 1;
    return false;
  }
  if (w.m.npar.isolv == -1) {
    for (int j = 1; j <= w.n; ++j)
      for (int i = 1; i <= w.n; ++i) w.ami(i, j) *= w.diag[std::size_t(i)] * w.diag[std::size_t(j)];
    mirror_lower(w.ami, w.n);
  }
  return true;
}

// Eigenvalues (ascending) of the symmetric n x n matrix a into lambda, its
// eigenvectors into the columns of a (LAPACK dsyevd, divide and conquer).
void eigen_decomposition(const Mat<double>& a, int n, double* lambda) {
  const double cells = 1.0 + 6.0 * n + 2.0 * double(n) * n;  // the work dsyevd asks for
  if (cells > double(INT_MAX))
    throw Error(ff::format("('solve: an LSQ matrix of order ',i0,' exceeds the eigen-solver''s work space')", n));
  int info = 0, lwork = -1, liwork = -1, isize = 0;
  double size = 0.0;
  BlasThreads threads(solution_threads(n));
  dsyevd_("V", "L", &n, a.p, &a.ld, lambda, &size, &lwork, &isize, &liwork, &info, 1, 1);
  lwork = std::max(1, int(size));
  liwork = std::max(1, isize);
  std::vector<double> work;
  std::vector<int> iwork;
  try {
    work.resize(std::size_t(lwork));
    iwork.resize(std::size_t(liwork));
  } catch (const std::bad_alloc&) {
    vqexit("Eigen-solver work allocation error");
  }
  dsyevd_("V", "L", &n, a.p, &a.ld, lambda, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  if (info < 0) throw Error(ff::format("('solve: LAPACK refused argument ',i0,' of the eigen-solver')", -info));
  if (info > 0)
    throw Error(ff::format("('solve: the eigenvalues of the LSQ matrix (order ',i0,') have not converged')", n));
}

// ami := V diag(r) V^t for the eigenvectors V in the columns of ami and the
// reciprocal eigenvalues r (0 for those cut), rows of V scaled by Diag when
// the matrix was conditioned.  V |r|^(1/2) goes into the work matrix amtmp,
// the kept positive values first, and ami is formed by rank-k updates (BLAS
// dsyrk), the negative ones subtracted.
void back_transform(Work& w, std::span<const double> r) {
  const int n = w.n;
  std::vector<int> positive, negative;
  for (int k = 1; k <= n; ++k) {
    const double rk = r[std::size_t(k - 1)];
    if (rk > 0.0) positive.push_back(k);
    if (rk < 0.0) negative.push_back(k);
  }
  int c = 0;
  for (const auto* set : {&positive, &negative})
    for (int k : *set) {
      ++c;
      const double s = std::sqrt(std::abs(r[std::size_t(k - 1)]));
      for (int i = 1; i <= n; ++i) w.a(i, c) = w.ami(i, k) * s * (w.conditioned ? w.diag[std::size_t(i)] : 1.0);
    }
  const int np = int(positive.size()), nn = int(negative.size());
  const double one = 1.0, zero = 0.0, minus_one = -1.0;
  {
    BlasThreads threads(solution_threads(n));
    dsyrk_("L", "N", &n, &np, &one, w.a.p, &w.a.ld, &zero, w.ami.p, &w.lda, 1, 1);
    if (nn > 0) dsyrk_("L", "N", &n, &nn, &minus_one, &w.a(1, np + 1), &w.a.ld, &one, w.ami.p, &w.lda, 1, 1);
  }
  mirror_lower(w.ami, n);
}

void list_values(int unit, const ff::ItemList& items) {
  for (const auto& r : ff::records(value_number, items)) write_line(unit, r);
}

// The eigenvectors of the nsing eigenvalues cut: the linear dependencies.
void list_dependencies(Work& w, int nsing, double emax, double rc) {
  auto& d = w.m.deriv;
  auto& c0 = w.m.con0;
  if (verbosity() > 2) {
    write(w.nout, "('  Singularities:',I3,' ( = # of Eigenvalue(s) < ',         e15.8, ' * ',e15.8,' )')", nsing,
          emax, w.m.cnst.ecut);
    write(w.nout, "('  Rank = ',i3,'  Invers condition number = ',e15.8)", w.n - nsing, rc);
    write(w.nout, dashes);
    write(w.nout, "('  Linear dependencies among unconstrained variables'/)");
  }
  std::vector<double> full(std::size_t(w.nv) + 0);
  for (int k = 1; k <= nsing; ++k) {
    const int j = c0.inc(k);
    for (int i = 1; i <= w.nv; ++i) d.derb(i) = i <= w.n ? w.ami(i, j) : 0.0;
    if (w.ncon > 0) {
      sprsax(w.sqm, w.icop, d.derb.flat(), full, w.nv, w.nout);
      for (int i = 1; i <= w.nv; ++i) d.derb(i) = full[std::size_t(i - 1)];
    }
    if (verbosity() > 2) {
      // The diagonal element (before conditioning) of the variable that
      // carries the largest part of this eigenvector.
      int big = 1;
      for (int i = 2; i <= w.n; ++i)
        if (std::abs(w.ami(i, j)) > std::abs(w.ami(big, j))) big = i;
      write(w.nout, "(/'  Diagonal element of the LSQ matrix ',e15.8,             '   Eigenvalue ',e15.8)",
            w.diag0[std::size_t(big)], d.dv(j));
      ff::ItemList items;
      for (int i = 1; i <= w.nv; ++i) {
        items.add(d.derb(i));
        items.add(i);
      }
      list_values(w.nout, items);
    }
  }
}

// Inverse by diagonalisation with the eigenvalue cut; nsing the number cut.
void invert_by_diagonalisation(Work& w, int& nsing) {
  auto& d = w.m.deriv;
  auto& c0 = w.m.con0;
  const int n = w.n;
  auto dtr = w.m.solvetrtq.dtr.flat();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) w.ami(i, j) = w.a(i, j);
  eigen_decomposition(w.ami, n, dtr.data());
  for (int k = 1; k <= n; ++k) d.dera(k) = d.dv(k) = dtr[std::size_t(k - 1)];
  const auto inc = c0.inc.flat();
  sort_index(n, d.dera.flat(), inc);
  rank(n, inc, c0.ico.flat());

  const double emin = d.dera(c0.inc(1)), emax = d.dera(c0.inc(n));
  double rc = emax == 0.0 ? 0.0 : std::abs(emin / emax);
  if (verbosity() > 2 && !w.quiet) {
    write(w.nout, dashes);
    write(w.nout, "(15x,'Eigenvalues of the LSQ matrix (',I3,' x ',I3,')'/      5(' Eigenval [ Var]'))", n, n);
    write(w.nout, dashes);
    ff::ItemList items;
    for (int k = 1; k <= n; ++k) {
      items.add(d.dera(c0.inc(k)));
      items.add(c0.inc(k));
    }
    list_values(w.nout, items);
    write(w.nout, "(/'  Maximum value = ',e15.8,10x,'Minimum value = ',e15.8)", emax, emin);
    write(w.nout, "('  Invers condition number = ',e15.8)", rc);
    if (rc <= 1e-12)
      write(w.nout,
            "(/' * * * WARNING: ill-conditioned LSQ matrix !!!!!'//       '  Linear dependencies corresponding "
            "to the zero or ',            'numerically zero eigenvalues'/'  have been eliminated.'/)");
  }
  exsv(d.dera.flat(), n, w.m.cnst.ecut, nsing, inc, rc);
  if (nsing > 0 && !w.quiet) list_dependencies(w, nsing, emax, rc);

  // ami = V diag(1/lambda) V^t, with the conditioning undone on the rows of V.
  for (int k = 1; k <= n; ++k)
    if (d.dera(k) != 0.0) d.dera(k) = 1.0 / d.dera(k);
  back_transform(w, d.dera.flat());
}

// The inverse back in the full parameter space, and the square roots of its
// diagonal (the unscaled s.u.) into dera.
void full_space_inverse(Work& w) {
  auto& d = w.m.deriv;
  auto& c0 = w.m.con0;
  const int nv = w.nv;
  if (w.ncon > 0) {
    // ami := S ami S^t; only the leading n x n block belongs to the reduced problem.
    for (int j = 1; j <= nv; ++j)
      for (int i = 1; i <= nv; ++i)
        if (i > w.n || j > w.n) w.ami(i, j) = 0.0;
    std::vector<double> b(std::size_t(nv) * std::size_t(w.lda)), col(std::size_t(nv) + 0);
    trlsqm(c0.ami.flat(), b, col, w.sqm, w.icop, nv, w.lda, 1, w.nout);
  }
  for (int i = 1; i <= nv; ++i) {
    if (w.ami(i, i) < 0.0) {
      vqtextio(" * * * WARNING: ami(i,i) < zero");
      d.dera(i) = 0.0;
    } else {
      d.dera(i) = std::sqrt(w.ami(i, i));
    }
  }
}

// Uncertainties and shifts.
void shifts(Work& w, double& sig) {
  auto& d = w.m.deriv;
  auto& c0 = w.m.con0;
  const int nv = w.nv;
  full_space_inverse(w);
  for (int i = 1; i <= nv; ++i) {
    d.derb(i) = d.v(i);
    d.deras(i) = d.dera(i);
  }
  {
    const double one = 1.0, zero = 0.0;
    const int inc = 1;
    BlasThreads single(1);
    dgemv_("N", &nv, &nv, &one, w.ami.p, &w.lda, d.derb.flat().data(), &inc, &zero, d.v.flat().data(), &inc, 1);
  }
  double dsig = 0.0;
  for (int i = 1; i <= nv; ++i) dsig += d.v(i) * d.derb(i);
  sig -= dsig;
  write(w.nout, dashes);
  if (w.ncon > 0)
    for (int i = 1; i <= nv; ++i) d.v(i) += c0.zco(i);
}

// The inverse of the undamped matrix a0 (the reduced one, n x n, leading
// dimension of amtmp) into ami and its s.u. into dera, by diagonalisation of
// the conditioned matrix with the cut of EIGCUT; the shifts stay those of the
// damped matrix.  sig becomes the sum of squares at the least-squares
// minimum, sig0 - b . A^-1 b, which the s.u. are scaled to: neither depends
// on the damping that steered the shifts.
void undamped_inverse(Work& w, const std::vector<double>& a0, double sig0, double& sig) {
  auto& d = w.m.deriv;
  const int n = w.n, nv = w.nv;
  for (int j = 1; j <= n; ++j)
    std::copy_n(a0.begin() + std::ptrdiff_t(std::size_t(j - 1) * std::size_t(w.a.ld)), n, &w.a(1, j));
  for (int j = 1; j <= nv; ++j)
    for (int i = 1; i <= nv; ++i) w.ami(i, j) = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double di = w.a(i, i);
    w.diag[std::size_t(i)] = di >= 1e-10 ? di : 0.0;
  }
  condition(w);
  w.quiet = true;
  int cut = 0;
  invert_by_diagonalisation(w, cut);
  full_space_inverse(w);
  double bab = 0.0;
  for (int i = 1; i <= nv; ++i) {
    double s = 0.0;
    for (int k = 1; k <= nv; ++k) s += w.ami(i, k) * d.derb(k);
    bab += s * d.derb(i);
  }
  sig = sig0 - bab;
}

}  // namespace

void solve(Model& m, int cycle, int& n, int& nsing, double& sig, int save) {
  const int nv = m.npar.nv;
  const int ncon = m.npar.ncon;
  n = nv - ncon;
  nsing = 1;
  if (nv < 0 || n < 0) throw Error(ff::format("('solve: ',i0,' constraints for ',i0,' variables')", ncon, nv));
  if (nv > 0 && (!m.deriv.amtmp.allocated() || m.deriv.nmat < nv))
    throw Error(ff::format("('solve: normal matrix of order ',i0,' not created for ',i0,' variables')",
                           m.deriv.nmat, nv));
  if (nv > 0 && !m.con0.ami.allocated()) m.con0.createami(nv);
  if (nv > 0 && (!m.deriv.deras.allocated() || m.deriv.deras.size(1) < nv)) {
    if (m.deriv.deras.allocated()) m.deriv.deras.deallocate();
    m.deriv.deras.allocate(vq::ext(nv));
  }

  const int lda = m.con0.ami.allocated() ? m.con0.ami.size(1) : 0;
  Work w{m,
         nv,
         ncon,
         n,
         m.nparame.nout,
         {nv > 0 ? m.deriv.amtmp.flat().data() : nullptr, m.deriv.nmat},
         {nv > 0 ? m.con0.ami.flat().data() : nullptr, lda},
         lda,
         {},
         {},
         false,
         false,
         m.con0.sqm.flat(),
         m.con0.icop.flat()};
  try {
    w.diag.assign(std::size_t(n) + 1, 0.0);
    w.diag0.assign(std::size_t(n) + 1, 0.0);
  } catch (const std::bad_alloc&) {
    vqexit("Diag allocation error");
  }

  if (nv > 0) prepare(w);
  if (save != 0) write_lsq_matrix(m, w.a, nv);

  if (n == 0) {
    // Nothing left to refine: the constrained variables take the particular
    // solution of the constraints, nothing is inverted.
    nsing = 0;
    for (int i = 1; i <= nv; ++i) {
      m.deriv.derb(i) = m.deriv.v(i);
      m.deriv.dera(i) = m.deriv.deras(i) = 0.0;
      m.deriv.v(i) = m.con0.zco(i);
    }
    write(w.nout, dashes);
    return;
  }

  if (ncon > 0) reduce(w);
  // Damping steers the shifts; the s.u. and the covariance file that the
  // final cycle gives are those of the undamped matrix.
  const bool damped = m.cnst.damplsq > 1.0;
  const bool undamped_su = damped && cycle >= m.npar.nc;
  std::vector<double> undamped;
  const double sig0 = sig;
  if (undamped_su) {
    const auto t = m.deriv.amtmp.flat();
    undamped.assign(t.begin(), t.begin() + std::ptrdiff_t(std::size_t(n) * std::size_t(m.deriv.nmat)));
  }
  if (damped)
    for (int i = 1; i <= n; ++i) w.a(i, i) *= 1.0 + m.cnst.damplsq / 1000.0;
  diagonal_test(w);
  if (m.npar.isolv < 1) condition(w);
  require_numbers(w.a, n);

  bool diagonalise = std::abs(m.npar.isolv) == 2;
  if (std::abs(m.npar.isolv) == 1 && !invert_gauss_jordan(w, nsing)) diagonalise = true;
  if (diagonalise) invert_by_diagonalisation(w, nsing);

  shifts(w, sig);
  if (undamped_su) undamped_inverse(w, undamped, sig0, sig);
  std::copy(m.deriv.amtmp.flat().begin(), m.deriv.amtmp.flat().end(), m.deriv.am.flat().begin());
}

}  // namespace vq::refine
