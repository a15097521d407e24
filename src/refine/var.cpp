// The variable list of the refinement and the elimination of its linear
// constraints.
#include "refine/var.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/blkdat.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "refine/fitlisting.hpp"
#include "refine/lsqutil.hpp"
#include "refine/prlim.hpp"

namespace vq::refine {

void varp(const Model& m, int p, int& item, int& slot) {
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  if (p <= 60 * nat) {
    item = (p - 1) % nat + 1;
    slot = (p - 1) / nat + 1;
    return;
  }
  int q = p - 60 * nat;
  if (q <= 6 * nzz) {
    slot = 60 + (q - 1) % 6 + 1;
    item = -((q - 1) / 6 + 1);
    return;
  }
  q -= 6 * nzz;
  if (q <= 8) {
    item = 0;
    slot = 66 + q;
  } else {
    slot = 75;
    item = 8 - q;
  }
}

namespace {

// Clears the keys above an atom's displacement order and population count.
void prune_keys(Model& m) {
  auto& p = m.parame;
  const int na = m.npar.na;
  if (m.npar.nc < 1) {
    for (int i = 1; i <= na; ++i) {
      for (int c = 1; c <= 3; ++c) p.kxyz(i, c) = 0;
      for (int c = 1; c <= 6; ++c) p.kb2(i, c) = 0;
      for (int c = 1; c <= 10; ++c) p.kb3(i, c) = 0;
      for (int c = 1; c <= 15; ++c) p.kb4(i, c) = 0;
      for (int c = 1; c <= 26; ++c) p.kpa(i, c) = 0;
    }
    p.kz.fill(0);
    p.kec.fill(0);
    p.kto = 0;
    m.log.chem = m.log.kap = m.log.charge = m.log.con = false;
    return;
  }
  for (int i = 1; i <= na; ++i) {
    const int order = m.atoms.jtf(i);
    const int keep_u = order <= 0 ? 0 : order == 1 ? 1 : 6;
    for (int c = keep_u + 1; c <= 6; ++c) p.kb2(i, c) = 0;
    if (order < 3)
      for (int c = 1; c <= 10; ++c) p.kb3(i, c) = 0;
    if (order < 4)
      for (int c = 1; c <= 15; ++c) p.kb4(i, c) = 0;
    for (int c = std::max(m.atoms.npolup(i), 0) + 1; c <= 26; ++c) p.kpa(i, c) = 0;
  }
  for (int q = m.npar.nq + 1; q <= nsc; ++q) p.ksc[std::size_t(q - 1)] = 0;
}

// CHEMCON, first pass: the monopoles of a reference atom and its dependents
// become their common mean per unit occupancy; a dependent takes the
// reference's higher populations and, negated, its keys.
void chemcon_first(Model& m) {
  auto& p = m.parame;
  auto& a = m.atoms;
  const int na = m.npar.na;
  for (int i = 1; i <= na; ++i) {
    if (a.ichcon(i) != 0) continue;
    double s1 = p.pa(i, 1) / a.amu(i), s2 = p.pa(i, 2) / a.amu(i);
    int count = 0;
    for (int j = 1; j <= na; ++j)
      if (a.ichcon(j) == i) {
        s1 += p.pa(j, 1) / a.amu(j);
        s2 += p.pa(j, 2) / a.amu(j);
        ++count;
      }
    if (count == 0) continue;
    s1 /= count + 1;
    s2 /= count + 1;
    p.pa(i, 1) = a.amu(i) * s1;
    p.pa(i, 2) = a.amu(i) * s2;
    const int nref = a.npolup(i);
    for (int j = 1; j <= na; ++j) {
      if (a.ichcon(j) != i) continue;
      const int old = a.npolup(j);
      a.npolup(j) = nref;
      p.pa(j, 1) = a.amu(j) * s1;
      p.pa(j, 2) = a.amu(j) * s2;
      for (int k = 3; k <= nref; ++k) p.pa(j, k) = p.pa(i, k);
      for (int k = 1; k <= nref; ++k) p.kpa(j, k) = -p.kpa(i, k);
      for (int k = nref + 1; k <= std::min(old, 26); ++k) {
        p.pa(j, k) = 0.0;
        p.kpa(j, k) = 0;
      }
    }
  }
}

[[noreturn]] void not_a_variable(Model& m, int p, int c) {
  const int nout = m.nparame.nout;
  int item = 0, slot = 0;
  varp(m, p, item, slot);
  const std::string& lab = m.lab.label[std::size_t(slot - 1)];
  if (slot <= 60)
    write(nout, "(3x,a5,'/',a8,' is not a variable but involved in the ',     i3,'. constraint')", lab,
          padded(m.atoms.label(item), 8), c);
  else if (slot <= 66)
    write(nout, "(3x,a5,'/',i2,' is not a variable but involved in the ',     i3,'. constraint')", lab, -item, c);
  else
    write(nout, "(3x,a5,' is not a variable but involved in the ',            i3,'. constraint')", lab, c);
  write(nout, "(//'   * * * Check constraints and/or KEY integers * * *')");
  vqtextio(" * * * Check constraints and/or KEY integers * * *");
  throw Stop{1};
}

// Number of constraint rows the input asks for (before any is dropped).
int rows_requested(const Model& m) {
  int rows = m.log.con ? m.con0.nco : 0;
  if (m.log.charge) rows += m.con1.ncgm;
  if (m.log.rigid || m.log.intra)
    for (int r = 1; r <= m.con1.nrgm; ++r) {
      const int g = m.con1.nrgrp(r);
      if (g == 0) break;
      const int n = m.con1.ngr(g, 0);
      rows += n * (n - 1) / 2;
    }
  return rows;
}

}  // namespace

void var(Model& m) {
  auto& p = m.parame;
  auto& np = m.npar;
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  const int ncst = m.nparame.newncst;
  const int ntot = npar1_size(nat, nzz);
  const int nout = m.nparame.nout;
  const int na = np.na;

  p.allocate_par1(ntot);
  m.con0.inc.fill(0);
  m.con0.indxc.fill(0);

  // 2 to 8: keys, ties.
  prune_keys(m);
  p.setkpar1(nat, nzz);
  np.nqq = 0;
  for (int q = 1; q <= std::min(np.nq, nsc); ++q) np.nqq += p.ksc[std::size_t(q - 1)] != 0;
  for (int e = 1; e <= std::min(np.igod, 7); ++e) np.nqq += p.kec[std::size_t(e - 1)] != 0;
  if (p.kto != 0) ++np.nqq;
  if (m.log.chem) chemcon_first(m);
  p.setkpar1(nat, nzz);
  if (m.log.kap)
    for (int s = 1; s <= np.nz; ++s) {
      if (m.con1.iconz(s) != 1) continue;
      double sum = 0.0;
      for (int l = 1; l <= 5; ++l) sum += p.z(l, s);
      for (int l = 1; l <= 5; ++l) p.z(l, s) = sum / 5.0;
      for (int l = 2; l <= 5; ++l) p.kz(l, s) = -p.kz(1, s);
    }
  p.setkpar1(nat, nzz);

  // 9: variable numbers in parameter order.
  int nv = 0;
  for (int q = 1; q <= ntot; ++q) nv += p.kpar1(q) > 0;
  checkdim(m, np.ntbl, na, np.nz, np.nq, nv, 0);
  nv = 0;
  for (int q = 1; q <= ntot; ++q)
    if (p.kpar1(q) > 0) {
      p.kpar1(q) = ++nv;
      p.ivar(nv) = q;
    }
  np.nv = nv;
  p.setkpa(nat, nzz);

  const int nrows = rows_requested(m);
  if (nv == 0) {
    np.nc = 0;
    np.ncon = 0;
    p.deallocate_par1();
    return;
  }
  np.nc = std::abs(np.nc);

  // The link targets of KEEP INTRA are kept in con0.ami by the section
  // parser; they are taken out before ami becomes the null-space basis.
  std::vector<std::vector<double>> intra;
  if (m.con0.ami.allocated()) {
    intra.assign(std::size_t(m.con1.nrgm), {});
    for (int r = 1; r <= m.con1.nrgm && r <= m.con0.ami.size(1); ++r)
      for (int l = 1; l <= m.con0.ami.size(2); ++l) intra[std::size_t(r - 1)].push_back(m.con0.ami(r, l));
    m.con0.ami.deallocate();
  }
  checkdim(m, np.ntbl, na, np.nz, np.nq, nv, nrows);
  auto& d = m.deriv;
  if (d.am.allocated()) d.am.deallocate();
  if (d.amtmp.allocated()) d.amtmp.deallocate();
  d.creatematrix(std::max(nv, nrows), nat, nzz);
  auto& q = d.amtmp;

  // 11 to 13: ties take the reference's variable numbers.
  if (m.log.chem)
    for (int i = 1; i <= na; ++i) {
      const int r = m.atoms.ichcon(i);
      if (r == 0 || m.atoms.npolup(i) < 1) continue;
      for (int k = 1; k <= m.atoms.npolup(i); ++k) p.kpa(i, k) = -p.kpa(r, k);
    }
  if (m.log.kap)
    for (int s = 1; s <= np.nz; ++s)
      if (m.con1.iconz(s) == 1)
        for (int l = 2; l <= 5; ++l) p.kz(l, s) = -p.kz(1, s);
  p.setkpar1(nat, nzz);

  // 14: CON rows.
  int ncon = 0;
  std::vector<ConstraintRow> made;  // name and kind of each row, in row order
  if (m.log.con) {
    for (int c = 1; c <= m.con0.nco; ++c)
      for (int t = 1; t <= m.con0.ico(c); ++t) {
        const int par = m.con0.icop(c + (t - 1) * ncst);
        const int v = p.kpar1(par);
        if (v == 0) not_a_variable(m, par, c);
        q(c, std::abs(v)) = m.con0.sqm(c + (t - 1) * ncst);
      }
    ncon = m.con0.nco;
    for (int c = 1; c <= ncon; ++c) made.push_back({"CON " + std::to_string(c), {}, 0.0, false});
  }

  // 15: charge rows.
  if (m.log.charge) {
    std::vector<int> group_of(static_cast<std::size_t>(na) + 1, 0);
    for (int g = 1; g <= m.con1.ncgm; ++g) {
      const int k = m.con1.ncgrp(g);
      for (int j = 1; j <= m.con1.ngr.ubound(2); ++j) {
        const int atom = m.con1.ngr(k, j);
        if (atom >= 1 && atom <= na) group_of[std::size_t(atom)] = g;
      }
    }
    int positive = 0;
    std::vector<std::pair<int, int>> cells;  // (row, variable)
    for (int i = 1; i <= na; ++i) {
      const int g = group_of[std::size_t(i)];
      if (g == 0) continue;
      for (int c = 1; c <= 2; ++c) {
        const int key = p.kpa(i, c);
        if (key == 0) continue;
        cells.emplace_back(ncon + g, std::abs(key));
        positive += key > 0;
      }
    }
    if (positive < 2) {
      m.log.charge = false;
    } else {
      for (const auto& [row, col] : cells) q(row, col) += 1.0;
      for (int g = 1; g <= m.con1.ncgm; ++g)
        made.push_back({"KEEP charge GROUP" + std::to_string(m.con1.ncgrp(g)), {}, 0.0, true});
      ncon += m.con1.ncgm;
      checkdim(m, np.ntbl, na, np.nz, np.nq, nv, ncon);
    }
  }

  // 16: rigid-bond rows.
  if (m.log.rigid || m.log.intra) {
    for (int r = 1; r <= m.con1.nrgm; ++r) {
      const int g = m.con1.nrgrp(r);
      if (g == 0) break;
      const int n = m.con1.ngr(g, 0);
      write(nout, "('   Rigid links in GROUP',i2,' containing ',i3,             ' atoms'//'   Link   Atom1#   Atom2#"
                  "   Distance     DMSDA'/)",
            g, n);
      write(nout, "(80('-'))");
      int link = 0;
      for (int ia = 1; ia < n; ++ia)
        for (int ib = ia + 1; ib <= n; ++ib) {
          const int a = m.con1.ngr(g, ia), b = m.con1.ngr(g, ib);
          ++link;
          ++ncon;
          std::array<double, 6> c{};
          double dd = 0, d2 = 0, dmsda = 0;
          rgb(m, a, b, c, dd, d2, dmsda);
          write(nout, "(i6,i8,i9,2f12.5)", link, a, b, dd, dmsda);
          for (int k = 1; k <= 6; ++k) {
            if (p.kb2(a, k) != 0) q(ncon, std::abs(p.kb2(a, k))) = -c[std::size_t(k - 1)];
            if (p.kb2(b, k) != 0) q(ncon, std::abs(p.kb2(b, k))) = c[std::size_t(k - 1)];
          }
          double target = 0.0;
          if (std::size_t(r - 1) < intra.size() && std::size_t(link - 1) < intra[std::size_t(r - 1)].size())
            target = intra[std::size_t(r - 1)][std::size_t(link - 1)];
          m.con0.zco(ncon) = target * d2;
          made.push_back(
              {ff::format("('rigid-bond link ',i0,' of GROUP',i0,' (atoms ',i0,' and ',i0,')')", link, g, a, b), {}, 0.0,
               false});
        }
      write(nout, "(80('-'))");
    }
    checkdim(m, np.ntbl, na, np.nz, np.nq, nv, ncon);
  }
  np.ncon = ncon;

  // 17: final numbering with the ties.
  if (m.log.chem || m.log.kap) {
    int v = 0;
    for (int k = 1; k <= ntot; ++k)
      if (p.kpar1(k) > 0) p.kpar1(k) = ++v;
    np.nv = nv = v;
    for (int k = 1; k <= ntot; ++k)
      if (p.kpar1(k) < 0) p.kpar1(k) = -p.kpar1(p.ivar(-p.kpar1(k)));
    p.ivar.fill(0);
    for (int k = 1; k <= ntot; ++k) {
      if (p.kpar1(k) > 0)
        p.ivar(p.kpar1(k)) = k;
      else if (p.kpar1(k) < 0)
        p.kpar1(k) = -p.kpar1(k);
    }
  }

  // 18, 19: map and TEST listing.
  p.setkpa(nat, nzz);
  checkdim(m, np.ntbl, na, np.nz, np.nq, nv, ncon);
  if (nv != 0) printpar(m);
  if (m.log.test) {
    write_line(nout, " Variable list");
    std::vector<int> iv(static_cast<std::size_t>(nv));
    for (int v = 1; v <= nv; ++v) iv[std::size_t(v - 1)] = p.ivar(v);
    write(nout, "(16i5)", iv);
    write(nout, "(80('-'))");
    if (ncon > 0) {
      write(nout, "(a,i0)", "   Input constraint(s) = ", ncon);
      for (int c = 1; c <= ncon; ++c) {
        write(nout, "(3x,i3,'.',8x,e9.3,'=')", c, m.con0.zco(c));
        ff::ItemList terms;
        for (int j = 1; j <= nv; ++j) {
          const double x = q(c, j);
          if (x > 1e-8 || x < -1e-8) {
            terms.add(x < 0 ? "-" : "+");  // a literal: the list keeps views
            terms.add(std::abs(x));
            terms.add(j);
          }
        }
        if (!terms.items().empty())
          for (const auto& rec : ff::records("(5(a1,e9.4,'(',i4,')'))", terms)) write_line(nout, rec);
      }
      write(nout, "(80('-'))");
    }
  }

  // The rows as equations on the values, for meet_constraints.
  m.con0.rows = std::move(made);
  m.con0.rows.resize(std::size_t(ncon));
  for (int c = 1; c <= ncon; ++c) {
    ConstraintRow& r = m.con0.rows[std::size_t(c - 1)];
    for (int j = 1; j <= nv; ++j)
      if (q(c, j) != 0.0) r.terms.emplace_back(j, q(c, j));
    r.z = m.con0.zco(c);
  }

  // 20, 21.
  if (ncon > 0) elimin(m, nv, m.cnst.ecut, m.log.test, np.ncon);
  p.deallocate_par1();
}

// ------------------------------------------------------------------ elimin --

void elimin(Model& m, int nv, double ecut, bool test, int& ncon) {
  const int nout = m.nparame.nout;
  auto& d = m.deriv;
  auto& c0 = m.con0;
  auto& q = d.amtmp;
  const int ld = d.nmat;

  if (test) {
    write(nout, "('  System of Linear Equations of Constraints: QX = Z',      /'  Matrix of Constraints   Q(',I4,',',"
                "I4,')')",
          ncon, nv);
    std::vector<double> row(static_cast<std::size_t>(nv));
    for (int c = 1; c <= ncon; ++c) {
      write(nout, "(2x,i3,'. constraint')", c);
      for (int j = 1; j <= nv; ++j) row[std::size_t(j - 1)] = q(c, j);
      write(nout, "(8(E10.3))", row);
    }
    write(nout, "('  Z vector')");
    std::vector<double> z(static_cast<std::size_t>(ncon));
    for (int c = 1; c <= ncon; ++c) z[std::size_t(c - 1)] = c0.zco(c);
    write(nout, "(8(E10.3))", z);
  }

  // The variables that occur in a constraint.
  std::vector<int> cols;
  for (int j = 1; j <= nv; ++j)
    for (int c = 1; c <= ncon; ++c)
      if (q(c, j) != 0.0) {
        cols.push_back(j);
        break;
      }
  const int s = int(cols.size());
  const int np_ = std::min(s, ncon);  // singular triplets computed

  // Singular triplets (w_i, u_i in R^ncon, v_i in R^s) of Q restricted to
  // those columns.  With s >= ncon the decomposition is of Q^t (s x ncon),
  // whose left vectors are the right vectors of Q.
  std::vector<double> w(std::size_t(std::max(np_, 1)));
  std::vector<double> uvec(static_cast<std::size_t>(ncon) * std::size_t(std::max(np_, 1)));  // column i: u_i
  std::vector<double> vvec(static_cast<std::size_t>(s) * std::size_t(std::max(np_, 1)));     // column i: v_i
  if (s > 0) {
    if (s >= ncon) {
      std::vector<double> a(static_cast<std::size_t>(s) * std::size_t(ncon)), v(std::size_t(ncon) * std::size_t(ncon)),
          rv1(static_cast<std::size_t>(ncon));
      for (int c = 1; c <= ncon; ++c)
        for (int k = 1; k <= s; ++k) a[std::size_t(k - 1 + (c - 1) * s)] = q(c, cols[std::size_t(k - 1)]);
      svdcmp1(a, s, ncon, s, ncon, w, v, rv1);
      vvec = a;
      uvec = v;
    } else {
      std::vector<double> a(static_cast<std::size_t>(ncon) * std::size_t(s)), v(std::size_t(s) * std::size_t(s)),
          rv1(static_cast<std::size_t>(s));
      for (int k = 1; k <= s; ++k)
        for (int c = 1; c <= ncon; ++c) a[std::size_t(c - 1 + (k - 1) * ncon)] = q(c, cols[std::size_t(k - 1)]);
      svdcmp1(a, ncon, s, ncon, s, w, v, rv1);
      uvec = a;
      vvec = v;
    }
  }

  // The singular values of the square system of order nv: those computed
  // and nv - np_ zeros.  Sort, rank table, cut.
  std::vector<double> wall(static_cast<std::size_t>(nv), 0.0);
  for (int i = 0; i < np_; ++i) wall[std::size_t(i)] = w[std::size_t(i)];
  std::vector<int> inc(static_cast<std::size_t>(nv)), ico(static_cast<std::size_t>(nv));
  sort_index(nv, wall, inc);
  rank(nv, inc, ico);
  for (int j = 1; j <= nv; ++j) {
    c0.inc(j) = inc[std::size_t(j - 1)];
    c0.ico(j) = ico[std::size_t(j - 1)];
  }
  write(nout, "(80('-'))");
  write(nout, "('  Singular Value Decomposition of the Matrix of ',         'Constraints Q  ( Q = UWV'' )')");
  write(nout, "('  Singular Values [order number] '/)");
  write(nout, "(80('-'))");
  const double wmax = wall[std::size_t(inc[std::size_t(nv - 1)] - 1)];
  std::vector<double> wcut = wall;
  int k = 0;
  double rc = 0.0;
  exsv(wcut, nv, ecut, k, inc, rc);
  const int r = nv - k;
  write(nout, "('  Rank of Q =',i5,' ( = the number of SV''s > ',e10.5,     ' * ',e10.5)", r, wmax, ecut);
  if (r != ncon) {
    write(nout, "('   * * * Linearly dependent constraints * * *'/,           10x,I3,' constraints are reduced to',"
                "I5)",
          ncon, r);
    if (common().verbose > 0)
      vqtextio(ff::format("(' >> Linearly dependent constraints: reducing ',            i0,' -> ',i0)", ncon, r));
  }
  const int nrows = ncon;  // rows of Q as given
  ncon = r;
  const double wmin = k < nv ? wall[std::size_t(inc[std::size_t(k)] - 1)] : 0.0;
  write(nout, "('  Invers condition number of Q = ',e10.5)", rc);
  write(nout, "(/'  Maximum value = ',E15.8,10x,'Minimum value = ',e15.8)", wmax, wmin);
  write(nout, "(80('-'))");

  // Retained triplets in ascending order of their values: inc lists the
  // padded positions; a retained position is always one of those computed.
  std::vector<int> kept;
  for (int p = k + 1; p <= nv; ++p) kept.push_back(inc[std::size_t(p - 1)] - 1);

  // Null-space basis.  Untouched variables are directions of their own; in
  // the space of the s constrained variables the complement of the retained
  // right vectors comes from the Householder QR of those vectors.
  if (c0.ami.allocated()) c0.ami.deallocate();
  c0.ami.allocate(ext(nv), ext(nv));
  c0.ami.fill(0.0);
  int col = 0;
  {
    std::vector<char> touched(static_cast<std::size_t>(nv) + 1, 0);
    for (int j : cols) touched[std::size_t(j)] = 1;
    for (int j = 1; j <= nv; ++j)
      if (!touched[std::size_t(j)]) c0.ami(j, ++col) = 1.0;
  }
  if (s > 0) {
    const int rr = int(kept.size());
    std::vector<double> a(static_cast<std::size_t>(s) * std::size_t(std::max(rr, 1)));
    for (int i = 0; i < rr; ++i)
      for (int t = 0; t < s; ++t)
        a[std::size_t(t + i * s)] = vvec[std::size_t(t) + std::size_t(kept[std::size_t(i)]) * std::size_t(s)];
    // Householder vectors in place below the diagonal, scale in beta.
    std::vector<std::vector<double>> hv(static_cast<std::size_t>(rr));
    for (int i = 0; i < rr; ++i) {
      double norm = 0.0;
      for (int t = i; t < s; ++t) norm += a[std::size_t(t + i * s)] * a[std::size_t(t + i * s)];
      norm = std::sqrt(norm);
      std::vector<double> h(static_cast<std::size_t>(s - i));
      for (int t = i; t < s; ++t) h[std::size_t(t - i)] = a[std::size_t(t + i * s)];
      h[0] += h[0] >= 0 ? norm : -norm;
      double hh = 0.0;
      for (double x : h) hh += x * x;
      if (hh > 0)
        for (int c = i; c < rr; ++c) {
          double dot = 0.0;
          for (int t = i; t < s; ++t) dot += h[std::size_t(t - i)] * a[std::size_t(t + c * s)];
          const double f = 2.0 * dot / hh;
          for (int t = i; t < s; ++t) a[std::size_t(t + c * s)] -= f * h[std::size_t(t - i)];
        }
      for (double& x : h) x = hh > 0 ? x / std::sqrt(hh / 2.0) : 0.0;  // H = I - h h^t
      hv[std::size_t(i)] = std::move(h);
    }
    std::vector<double> e(static_cast<std::size_t>(s));
    for (int j = rr; j < s; ++j) {
      std::fill(e.begin(), e.end(), 0.0);
      e[std::size_t(j)] = 1.0;
      for (int i = rr - 1; i >= 0; --i) {
        const auto& h = hv[std::size_t(i)];
        double dot = 0.0;
        for (int t = i; t < s; ++t) dot += h[std::size_t(t - i)] * e[std::size_t(t)];
        for (int t = i; t < s; ++t) e[std::size_t(t)] -= dot * h[std::size_t(t - i)];
      }
      ++col;
      for (int t = 0; t < s; ++t) c0.ami(cols[std::size_t(t)], col) = e[std::size_t(t)];
    }
  }
  if (col != k)
    throw Error(ff::format("('elimin: ',i0,' null-space columns built for ',i0,' cut singular values')", col, k));

  // Left vectors and reciprocal singular values in columns k+1..nv.
  for (int j = 1; j <= nv; ++j) {
    d.dera(j) = 0.0;
    for (int c = 1; c <= std::min(nrows, ld); ++c) q(c, j) = 0.0;
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const int j = k + 1 + int(i);
    const int t = kept[i];
    d.dera(j) = 1.0 / w[std::size_t(t)];
    for (int c = 1; c <= nrows; ++c) q(c, j) = uvec[std::size_t(c - 1) + std::size_t(t) * std::size_t(nrows)];
  }

  // Particular solution: the minimum-norm solution V W+ U^t z over all the
  // rows given.
  std::vector<double> x0(static_cast<std::size_t>(nv) + 1, 0.0);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const int t = kept[i];
    double uz = 0.0;
    for (int c = 1; c <= nrows; ++c) uz += uvec[std::size_t(c - 1) + std::size_t(t) * std::size_t(nrows)] * c0.zco(c);
    const double f = uz / w[std::size_t(t)];
    for (int a = 0; a < s; ++a)
      x0[std::size_t(cols[std::size_t(a)])] += f * vvec[std::size_t(a) + std::size_t(t) * std::size_t(s)];
  }
  d.derb.fill(0.0);
  for (int i = 1; i <= nv; ++i) {
    d.derb(i) = x0[std::size_t(i)];
    c0.zco(i) = x0[std::size_t(i)];
  }

  if (test) {
    std::vector<double> row(static_cast<std::size_t>(nv));
    write(nout, "('  U matrix (',i4,',',i4,')')", nv, nv);
    for (int i = 1; i <= nv; ++i) {
      for (int j = 1; j <= nv; ++j) row[std::size_t(j - 1)] = i <= ld ? q(i, j) : 0.0;
      write(nout, "(8(E10.3))", row);
    }
    write(nout, "(80('-'))");
    write(nout, "('  V matrix (',i4,',',i4,')')", nv, k);
    std::vector<double> vr(static_cast<std::size_t>(k));
    for (int i = 1; i <= nv && k > 0; ++i) {
      for (int j = 1; j <= k; ++j) vr[std::size_t(j - 1)] = c0.ami(i, j);
      write(nout, "(8(E10.3))", vr);
    }
    write(nout, "(80('-'))");
    write_line(nout, " zco");
    write(nout, "(8(E10.3))", std::vector<double>(x0.begin() + 1, x0.end()));
    write(nout, "(80('-'))");
  }

  // Row-indexed sparse copy of the basis.
  const int nspm = c0.sqm.size(1);
  int ierr = 0, kout = 0;
  sprsin(c0.ami.flat(), nv, nv, 1e-9, nspm, c0.sqm.flat(), c0.icop.flat(), ierr, kout);
  if (ierr != 0) {
    write(nout,
          "('  The matrix of constraints (Q) is converted into'/         '  row-indexed sparse storage mode. Only "
          "those elements'/         '  are stored for which abs( Qij ) > T = ',e10.5,                 '  The vectors "
          "(SQM & IJSQM) used are turned out to be'/          '  under-dimensioned (NSPM = NCST * NOV = ',i4,' * ',"
          "i4,')'//     '  * * * Parameter T and/or NCST should be increased * * *'//     '        Add a SIZE "
          "command to the top of VQFIT section ',        'in the VQ.MAS file,'/                                    "
          "        '        for example SIZE NCST 4 '//                              '        If that does not work, "
          "keep doubling the value',         ' until the program runs.'/                                       '   "
          "     (See VQEVAL manual 6.2.1 for general information',       ' about the SIZE'/                        "
          "                        '        instruction, which is active for both VQEVAL',           ' and VQFIT)')",
          1e-9, m.nparame.newncst, m.nparame.newnov);
    vqtextio(" >> Need to add SIZE NCST command in VQ.MAS");
    vqtextio(" >> See end of VQ_FIT.OUT for full error message");
    throw Stop{1};
  }

  // The normal-matrix store starts as a copy of the work matrix.
  const auto src = q.flat();
  auto dst = d.am.flat();
  std::copy(src.begin(), src.end(), dst.begin());
}

// ------------------------------------------------------- meet_constraints --

namespace {

// The field a value of slot s has in vq.res (written) or the coarsest that a
// parameter file of the suite may give it (the precision of a value read).
std::string_view field_of_slot(int slot, bool written) {
  if (slot <= 3) return par_field_xyz;
  if (slot <= 9) return par_field_u;
  if (slot <= 34) return written ? par_field_gram_charlier : par_read_field_gram_charlier;
  if (slot <= 60) return written ? par_field_population : par_stored_field_population;
  if (slot <= 66) return par_field_kappa;
  if (slot <= 73) return par_field_extinction[std::size_t(slot - 67)];
  if (slot == 74) return par_field_overall_t;
  return par_field_scale;
}

// The minimum-norm least-squares solution delta of Q delta = r, Q the rows
// (nrows x s over the variables cols), by the singular value decomposition
// with the relative cut ecut of the elimination.
std::vector<double> least_norm(const std::vector<ConstraintRow>& rows, const std::vector<int>& cols,
                               const std::vector<double>& r, double ecut) {
  const int nr = int(rows.size()), s = int(cols.size());
  std::vector<double> delta(std::size_t(s), 0.0);
  if (nr == 0 || s == 0) return delta;
  std::vector<int> index(std::size_t(cols.back()) + 1, -1);
  for (int a = 0; a < s; ++a) index[std::size_t(cols[std::size_t(a)])] = a;
  // The decomposition takes the taller orientation: Q^t (s x nr) or Q.
  const bool transposed = s >= nr;
  const int mrow = transposed ? s : nr, ncol = transposed ? nr : s;
  std::vector<double> a(std::size_t(mrow) * std::size_t(ncol), 0.0), w(std::size_t(ncol), 0.0),
      v(std::size_t(ncol) * std::size_t(ncol), 0.0), rv1(std::size_t(ncol), 0.0);
  for (int c = 0; c < nr; ++c)
    for (const auto& [var, coef] : rows[std::size_t(c)].terms) {
      const int j = index[std::size_t(var)];
      if (transposed)
        a[std::size_t(j) + std::size_t(c) * std::size_t(s)] = coef;
      else
        a[std::size_t(c) + std::size_t(j) * std::size_t(nr)] = coef;
    }
  svdcmp1(a, mrow, ncol, mrow, ncol, w, v, rv1);
  const double wmax = *std::max_element(w.begin(), w.end());
  // Q = U W V^t (not transposed) or Q = V W U^t (transposed, U and V those
  // of Q^t): Q+ r = sum over kept i of (left_i . r) / w_i right_i.
  for (int i = 0; i < ncol; ++i) {
    if (!(w[std::size_t(i)] > ecut * wmax)) continue;
    double dot = 0.0;
    for (int c = 0; c < nr; ++c)
      dot += r[std::size_t(c)] * (transposed ? v[std::size_t(c) + std::size_t(i) * std::size_t(ncol)]
                                             : a[std::size_t(c) + std::size_t(i) * std::size_t(nr)]);
    const double f = dot / w[std::size_t(i)];
    for (int j = 0; j < s; ++j)
      delta[std::size_t(j)] += f * (transposed ? a[std::size_t(j) + std::size_t(i) * std::size_t(s)]
                                               : v[std::size_t(j) + std::size_t(i) * std::size_t(ncol)]);
  }
  return delta;
}

}  // namespace

void meet_constraints(Model& m) {
  auto& c0 = m.con0;
  auto& p = m.parame;
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  const int nout = m.nparame.nout;
  // The cycles' shifts keep the constraints as the values now meet them:
  // their particular solution is no longer added.
  if (c0.zco.allocated()) c0.zco.fill(0.0);
  if (c0.rows.empty()) return;

  p.allocate_par1(npar1_size(nat, nzz));
  p.setpar1(nat, nzz);
  auto slot_of = [&](int v) {
    int item = 0, slot = 0;
    varp(m, p.ivar(v), item, slot);
    return std::pair{item, slot};
  };
  auto value = [&](int v) { return p.par1(p.ivar(v)); };

  // Residuals of the start, and the rows that tie only the shifts: a right
  // side of 0 that the start misses by more than its values' precision can
  // explain (a riding hydrogen atom's coordinates minus its parent's).
  std::vector<double> r;
  std::vector<const ConstraintRow*> tied;
  std::vector<int> cols;
  for (ConstraintRow& row : c0.rows) {
    double sum = 0.0, tolerance = 0.0;
    for (const auto& [v, coef] : row.terms) {
      const double x = value(v);
      sum += coef * x;
      tolerance += std::abs(coef) * 0.5 * par_field_unit(field_of_slot(slot_of(v).second, false), x);
      cols.push_back(v);
    }
    // Rounding of the sum itself.
    tolerance = tolerance * (1.0 + 1e-9) + 1e-12 * std::abs(sum);
    if (row.keeps_start || (row.z == 0.0 && std::abs(sum) > tolerance && !row.terms.empty())) {
      if (!row.keeps_start) tied.push_back(&row);
      row.z = sum;
      row.keeps_start = true;
    }
    r.push_back(row.z - sum);
  }
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());

  const std::vector<double> delta = least_norm(c0.rows, cols, r, m.cnst.ecut);
  const OwnerLabels owners(m);
  int named = 0;
  std::string first;
  for (std::size_t a = 0; a < cols.size(); ++a) {
    const int v = cols[a];
    if (delta[a] == 0.0) continue;
    const double old = value(v);
    for (int pos = 1; pos <= p.par1.size(1); ++pos)
      if (p.kpar1(pos) == v) p.par1(pos) += delta[a];
    const auto [item, slot] = slot_of(v);
    const std::string_view field = field_of_slot(slot, true);
    if (std::abs(delta[a]) <= par_field_unit(field, old)) continue;
    const std::string name = parameter_name(m, owners(item), slot);
    if (named++ == 0) first = name;
    std::string edit = "(";
    edit.append(field).append(")");
    // The values as vq.res shows them, without the blanks of their fields.
    auto shown = [](const std::string& f) { return trimmed(f.substr(std::min(f.size(), f.find_first_not_of(' ')))); };
    write_line(nout, ff::format("(' >> Start value of ',a,' ',a,' moved by ',a,' to ',a,' to meet the constraints')",
                                name, shown(ff::format(edit, old)), shown(ff::format("(1pe10.3)", delta[a])),
                                shown(ff::format(edit, old + delta[a]))));
  }
  p.setvar1(nat, nzz);
  p.deallocate_par1();

  if (!tied.empty())
    write_line(nout, ff::format("(' >> ',i0,' constraint(s) that the start values do not meet tie only the shifts "
                                "(the start''s values of their sums are kept), the first ',a)",
                                int(tied.size()), tied.front()->name));
  if (named > 0)
    vqtextio(ff::format("(' >> ',i0,' start value(s) moved to meet the constraints, the first ',a,' (see the "
                        "listing)')",
                        named, first));
}

}  // namespace vq::refine
