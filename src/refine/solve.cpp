// Solution of the normal equations (see solve.hpp).  Gauss-Jordan elimination,
// Householder tridiagonalisation and the QL algorithm after Press et al.,
// Numerical Recipes, 2nd ed. (1992), sections 2.1, 11.2 and 11.3; sparse
// products in the row-indexed storage of section 2.7.
#include "refine/solve.hpp"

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
  cfile(unit);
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
  const Mat<double> a{as.data(), np}, b{bs.data(), np};
  std::vector<double> col(std::size_t(std::max(n, 0)));
  auto product = [&](std::span<const double> x, std::span<double> y) {
    if (mode == 0)
      sprstx(sa, ija, x, y, n, unit);
    else
      sprsax(sa, ija, x, y, n, unit);
  };
  // Each pass takes the product of S (or S^t) with every column and stores it
  // as a row: (S^t a)^t = a S for a symmetric a, then (S^t (a S))^t.
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) col[std::size_t(i - 1)] = a(i, j);
    product(col, w);
    for (int i = 1; i <= n; ++i) b(j, i) = w[std::size_t(i - 1)];
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) col[std::size_t(i - 1)] = b(i, j);
    product(col, w);
    for (int i = 1; i <= n; ++i) a(j, i) = w[std::size_t(i - 1)];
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
  std::span<const double> sqm;
  std::span<const int> icop;
};

// Copy of the normal matrix, made symmetric from its lower triangle; work
// vectors and the inverse cleared.
void prepare(Work& w) {
  auto& d = w.m.deriv;
  const auto am = d.am.flat();
  auto t = d.amtmp.flat();
  std::copy_n(am.begin(), t.size(), t.begin());
  for (int j = 1; j <= w.nv; ++j)
    for (int i = 1; i < j; ++i) w.a(i, j) = w.a(j, i);
  w.m.solvetrtq.dtr.fill(0.0);
  w.m.solvetrtq.etr.fill(0.0);
  for (int j = 1; j <= w.nv; ++j)
    for (int i = 1; i <= w.nv; ++i) w.ami(i, j) = 0.0;
}

// p = S p' + zco: v := v - A zco, A := S^t A S.
void reduce(Work& w) {
  auto& d = w.m.deriv;
  for (int i = 1; i <= w.nv; ++i) {
    double s = 0.0;
    for (int k = 1; k <= w.nv; ++k) s += w.a(i, k) * w.m.con0.zco(k);
    d.v(i) -= s;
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

// Gauss-Jordan inversion into ami; false (and the switch to
// diagonalisation) when the elimination fails or its inverse cannot be
// trusted.
bool invert_gauss_jordan(Work& w, int& nsing) {
  for (int j = 1; j <= w.n; ++j)
    for (int i = 1; i <= w.n; ++i) w.ami(i, j) = w.a(i, j);
  std::vector<int> ipiv(std::size_t(w.n) + 0), ir(ipiv), ic(ipiv);
  gaussj(w.m.con0.ami.flat(), w.n, w.lda, {}, 0, ipiv, ir, ic, nsing);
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
    for (int j = 1; j <= w.n; ++j)
      for (int i = 1; i < j; ++i) w.ami(i, j) = w.ami(j, i);
  }
  return true;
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
  auto dtr = w.m.solvetrtq.dtr.flat(), etr = w.m.solvetrtq.etr.flat();
  tred2(d.amtmp.flat(), n, d.nmat, dtr, etr);
  std::copy(d.amtmp.flat().begin(), d.amtmp.flat().end(), d.am.flat().begin());
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) w.ami(i, j) = w.a(i, j);
  tqli(dtr, etr, n, c0.ami.flat(), w.lda);
  for (int k = 1; k <= n; ++k) d.dera(k) = d.dv(k) = dtr[std::size_t(k - 1)];
  const auto inc = c0.inc.flat();
  sort_index(n, d.dera.flat(), inc);
  rank(n, inc, c0.ico.flat());

  const double emin = d.dera(c0.inc(1)), emax = d.dera(c0.inc(n));
  double rc = emax == 0.0 ? 0.0 : std::abs(emin / emax);
  if (verbosity() > 2) {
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
  if (nsing > 0) list_dependencies(w, nsing, emax, rc);

  // ami = V diag(1/lambda) V^t, with the conditioning undone on the rows of V.
  if (w.conditioned)
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) w.ami(i, j) *= w.diag[std::size_t(i)];
  for (int k = 1; k <= n; ++k)
    if (d.dera(k) != 0.0) d.dera(k) = 1.0 / d.dera(k);
  std::vector<double> col(std::size_t(n) + 0);
  adat(c0.ami.flat(), d.dera.flat(), col, n, w.lda);
}

// The inverse back in the full parameter space, uncertainties and shifts.
void shifts(Work& w, double& sig) {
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
    d.derb(i) = d.v(i);
    if (w.ami(i, i) < 0.0) {
      vqtextio(" * * * WARNING: ami(i,i) < zero");
      d.dera(i) = 0.0;
    } else {
      d.dera(i) = std::sqrt(w.ami(i, i));
    }
  }
  for (int i = 1; i <= nv; ++i) {
    double s = 0.0;
    for (int k = 1; k <= nv; ++k) s += w.ami(i, k) * d.derb(k);
    d.v(i) = s;
  }
  double dsig = 0.0;
  for (int i = 1; i <= nv; ++i) dsig += d.v(i) * d.derb(i);
  sig -= dsig;
  write(w.nout, dashes);
  if (w.ncon > 0)
    for (int i = 1; i <= nv; ++i) d.v(i) += c0.zco(i);
}

}  // namespace

void solve(Model& m, int /*cycle*/, int& n, int& nsing, double& sig, int save) {
  const int nv = m.npar.nv;
  const int ncon = m.npar.ncon;
  n = nv - ncon;
  nsing = 1;
  if (nv < 0 || n < 0) throw Error(ff::format("('solve: ',i0,' constraints for ',i0,' variables')", ncon, nv));
  if (nv > 0 && (!m.deriv.amtmp.allocated() || m.deriv.nmat < nv))
    throw Error(ff::format("('solve: normal matrix of order ',i0,' not created for ',i0,' variables')",
                           m.deriv.nmat, nv));
  if (nv > 0 && !m.con0.ami.allocated()) m.con0.createami();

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
      m.deriv.dera(i) = 0.0;
      m.deriv.v(i) = m.con0.zco(i);
    }
    write(w.nout, dashes);
    return;
  }

  if (ncon > 0) reduce(w);
  if (m.cnst.damplsq > 1.0)
    for (int i = 1; i <= n; ++i) w.a(i, i) *= 1.0 + m.cnst.damplsq / 1000.0;
  diagonal_test(w);
  if (m.npar.isolv < 1) condition(w);

  bool diagonalise = std::abs(m.npar.isolv) == 2;
  if (std::abs(m.npar.isolv) == 1 && !invert_gauss_jordan(w, nsing)) diagonalise = true;
  if (diagonalise) invert_by_diagonalisation(w, nsing);

  shifts(w, sig);
  std::copy(m.deriv.amtmp.flat().begin(), m.deriv.amtmp.flat().end(), m.deriv.am.flat().begin());
}

}  // namespace vq::refine
