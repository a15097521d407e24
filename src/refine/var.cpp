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
#include "refine/lsinp.hpp"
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
    m.deriv_mat.allocatederivmat(0);
    return;
  }
  np.nc = std::abs(np.nc);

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

  // 14: CON rows.  A term on a parameter that the KEY table keeps fixed
  // stays in the equation with its value (the right side less its part).
  // Terms on one variable (a parameter named twice, or parameters tied by
  // chemical equivalence or KEEP KAPPA) add up: the row is the sum it
  // writes.
  int ncon = 0;
  std::vector<ConstraintRow> made;  // name, kind and fixed terms of each row, in row order
  if (m.log.con) {
    for (int c = 1; c <= m.con0.nco; ++c) {
      const ConCard& card = m.con0.cards[std::size_t(c - 1)];
      ConstraintRow row{"CON " + std::to_string(c), {}, card.z, false, {}, card.text, true};
      std::vector<std::pair<int, double>> sizes;  // (variable, sum of |coefficient|) of the row's terms
      for (const ConTerm& t : card.terms) {
        const int v = p.kpar1(t.par);
        if (v != 0) {
          q(c, std::abs(v)) += t.coef;
          sizes.emplace_back(std::abs(v), std::abs(t.coef));
        } else if (t.fixed) {
          row.fixed.emplace_back(t.par, t.coef);
        } else {
          not_a_variable(m, t.par, c);
        }
      }
      // Terms that cancel to the rounding of their coefficients (0.1 + 0.2
      // - 0.3) cancel: such a remainder would ask for an enormous value.
      for (const auto& [v, size] : sizes) {
        double total = 0.0;
        for (const auto& [w, other] : sizes) total += w == v ? other : 0.0;
        if (std::abs(q(c, v)) <= 1e-12 * total) q(c, v) = 0.0;
      }
      made.push_back(std::move(row));
    }
    ncon = m.con0.nco;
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
        made.push_back({"KEEP charge GROUP" + std::to_string(m.con1.ncgrp(g)), {}, 0.0, true, {}, {}});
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
          ConstraintRow row{ff::format("('rigid-bond link ',i0,' of GROUP',i0,' (atoms ',i0,' and ',i0,')')", link, g,
                                       a, b),
                            {}, 0.0, false, {}, {}};
          // A displacement the KEY table keeps fixed stays in the row with its
          // value.
          for (int k = 1; k <= 6; ++k) {
            const double ck = c[std::size_t(k - 1)];
            if (p.kb2(a, k) != 0)
              q(ncon, std::abs(p.kb2(a, k))) -= ck;
            else if (ck != 0.0)
              row.fixed.emplace_back((3 + k - 1) * nat + a, -ck);
            if (p.kb2(b, k) != 0)
              q(ncon, std::abs(p.kb2(b, k))) += ck;
            else if (ck != 0.0)
              row.fixed.emplace_back((3 + k - 1) * nat + b, ck);
          }
          double target = 0.0;
          const auto& links = m.con0.links;
          if (std::size_t(r - 1) < links.size() && std::size_t(link - 1) < links[std::size_t(r - 1)].size())
            target = links[std::size_t(r - 1)][std::size_t(link - 1)];
          row.z = target * d2;
          m.con0.zco(ncon) = row.z;
          made.push_back(std::move(row));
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
  // The rows as equations on the values, for meet_constraints; the right
  // sides of the elimination less the parts of the fixed terms.
  m.con0.rows = std::move(made);
  m.con0.rows.resize(std::size_t(ncon));
  p.setpar1(nat, nzz);
  for (int c = 1; c <= ncon; ++c) {
    ConstraintRow& r = m.con0.rows[std::size_t(c - 1)];
    for (int j = 1; j <= nv; ++j)
      if (q(c, j) != 0.0) r.terms.emplace_back(j, q(c, j));
    double z = r.z;
    for (const auto& [par, coef] : r.fixed) z -= coef * p.par1(par);
    m.con0.zco(c) = z;
  }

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

  // 20, 21.
  if (ncon > 0) elimin(m, nv, m.cnst.ecut, m.log.test, np.ncon);
  p.deallocate_par1();
  // The reflection block of the normal equations and the vectors over the
  // variables, for the variables refined.
  m.deriv_mat.allocatederivmat(nv);
  m.size_for_variables(std::max(nv, nrows));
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

  // Row-indexed sparse copy of the basis, in a store of the size it takes.
  std::size_t entries = std::size_t(nv) + 1;
  for (int j = 1; j <= nv; ++j)
    for (int i = 1; i <= nv; ++i)
      if (i != j && std::abs(c0.ami(i, j)) >= 1e-9) ++entries;
  c0.createsparse(entries);
  const int nspm = c0.sqm.size(1);
  int ierr = 0, kout = 0;
  sprsin(c0.ami.flat(), nv, nv, 1e-9, nspm, c0.sqm.flat(), c0.icop.flat(), ierr, kout);
  if (ierr != 0)
    throw Error(ff::format("('elimin: the sparse store of ',i0,' entries holds only ',i0,' of the null-space basis')",
                           nspm, kout));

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

// The rows of one block of the constraint system: rows that share no
// variable with the rows of another block are solved on their own (the
// riding hydrogen atoms give one small block each).
struct Block {
  std::vector<int> rows;  // indices into con0.rows, in row order
  std::vector<int> cols;  // the variables of those rows, ascending
};

std::vector<Block> blocks_of(const std::vector<ConstraintRow>& rows, int nv) {
  std::vector<int> parent(std::size_t(nv) + 1);
  for (int v = 0; v <= nv; ++v) parent[std::size_t(v)] = v;
  const auto root = [&](int v) {
    while (parent[std::size_t(v)] != v) v = parent[std::size_t(v)] = parent[std::size_t(parent[std::size_t(v)])];
    return v;
  };
  for (const ConstraintRow& row : rows)
    for (std::size_t t = 1; t < row.terms.size(); ++t)
      parent[std::size_t(root(row.terms[t].first))] = root(row.terms[0].first);
  std::vector<int> block_of(std::size_t(nv) + 1, -1);
  std::vector<Block> blocks;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].terms.empty()) continue;
    int& b = block_of[std::size_t(root(rows[r].terms[0].first))];
    if (b < 0) {
      b = int(blocks.size());
      blocks.emplace_back();
    }
    blocks[std::size_t(b)].rows.push_back(int(r));
  }
  for (Block& b : blocks) {
    for (const int r : b.rows)
      for (const auto& [v, coef] : rows[std::size_t(r)].terms) b.cols.push_back(v);
    std::sort(b.cols.begin(), b.cols.end());
    b.cols.erase(std::unique(b.cols.begin(), b.cols.end()), b.cols.end());
  }
  return blocks;
}

// A row that its block's rows before it determine, within this part of its
// length (Gram-Schmidt in the order the rows are written).
constexpr double dependent_row = 1e-9;

// "CON 2 (vq.mas, line 41: CON 1 M1/1 = 6.0)", or the row's name alone.
std::string described(const ConstraintRow& row) {
  return row.text.empty() ? row.name : row.name + " (" + row.text + ")";
}

std::string shown_number(double x) { return number_text(std::abs(x) < 1e-12 ? 0.0 : x); }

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
  auto slot_of_par = [&](int par) {
    int item = 0, slot = 0;
    varp(m, par, item, slot);
    return std::pair{item, slot};
  };
  auto value = [&](int v) { return p.par1(p.ivar(v)); };
  // The half unit of the last digit a parameter file of the suite may give
  // a value of parameter number par.
  auto precision = [&](int par, double x) {
    return 0.5 * par_field_unit(field_of_slot(slot_of_par(par).second, false), x);
  };

  // Each row as written, the fixed terms with their values: its sum at the
  // start, the precision of that sum, and the right side that is left for
  // its variables.  A row whose right side is 0 and which the start misses
  // by more than the precision of its values (a riding hydrogen atom's
  // coordinate minus its parent's) ties the shifts only.
  const std::size_t nrows = c0.rows.size();
  std::vector<double> b(nrows), tol(nrows);
  std::vector<const ConstraintRow*> tied;
  for (std::size_t r = 0; r < nrows; ++r) {
    ConstraintRow& row = c0.rows[r];
    double s = 0.0, t = 0.0, fixed = 0.0;
    for (const auto& [v, coef] : row.terms) {
      const double x = value(v);
      s += coef * x;
      t += std::abs(coef) * precision(p.ivar(v), x);
    }
    for (const auto& [par, coef] : row.fixed) {
      const double x = p.par1(par);
      fixed += coef * x;
      t += std::abs(coef) * precision(par, x);
    }
    s += fixed;
    // Rounding of the sum itself.
    t = t * (1.0 + 1e-9) + 1e-12 * (std::abs(s) + std::abs(row.z));
    if (row.keeps_start || (row.z == 0.0 && std::abs(s) > t && !row.terms.empty())) {
      if (!row.keeps_start) tied.push_back(&row);
      row.z = s;
      row.keeps_start = true;
    }
    tol[r] = t;
    b[r] = row.z - fixed;
    // A CON row whose refined terms add up to 0 on every variable (CON 0
    // M1/1 = 5, CON 1 M1/1 -1 M1/1 = 1) asks its fixed part alone to equal
    // its right side: no value of the refinement can meet it when it does
    // not hold already.  (A right side 0 that the start misses ties the
    // shifts only, as above, and those it ties no more.)
    if (row.card && row.terms.empty() && row.z != 0.0 && std::abs(b[r]) > t) {
      p.deallocate_par1();
      fatal(m, " * * * FATAL: a constraint that no values can meet: " + described(row) +
                   ": its terms on refined parameters add up to 0, and it asks " + shown_number(fixed) + " = " +
                   shown_number(row.z) + ": remove or correct it");
    }
  }

  // Block by block, the rows in their order: a row that those before it
  // determine is redundant when its right side is the one they give it, and
  // else the rows cannot all hold; the others move the values by the least
  // change (least norm) onto them.
  std::vector<double> delta(std::size_t(m.npar.nv) + 1, 0.0);
  std::vector<std::string> redundant;
  for (const Block& blk : blocks_of(c0.rows, m.npar.nv)) {
    const std::size_t s = blk.cols.size();
    std::vector<int> at(std::size_t(blk.cols.back()) + 1, -1);
    for (std::size_t a = 0; a < s; ++a) at[std::size_t(blk.cols[a])] = int(a);
    std::vector<std::vector<double>> e;       // orthonormal basis of the rows kept
    std::vector<std::vector<double>> tr;      // e[k] = sum over kept j of tr[k][j] row(kept[j])
    std::vector<int> kept;
    for (const int r : blk.rows) {
      const ConstraintRow& row = c0.rows[std::size_t(r)];
      std::vector<double> q(s, 0.0);
      for (const auto& [v, coef] : row.terms) q[std::size_t(at[std::size_t(v)])] = coef;
      double qn = 0.0;
      for (const double x : q) qn += x * x;
      qn = std::sqrt(qn);
      std::vector<double> res = q, a(e.size(), 0.0);
      for (int pass = 0; pass < 2; ++pass)  // twice, for the rounding of the first
        for (std::size_t k = 0; k < e.size(); ++k) {
          double dot = 0.0;
          for (std::size_t c = 0; c < s; ++c) dot += e[k][c] * res[c];
          a[k] += dot;
          for (std::size_t c = 0; c < s; ++c) res[c] -= dot * e[k][c];
        }
      double rn = 0.0;
      for (const double x : res) rn += x * x;
      rn = std::sqrt(rn);
      // The row in terms of the kept rows: alpha[j] = sum over k of a[k] tr[k][j].
      std::vector<double> alpha(kept.size(), 0.0);
      for (std::size_t k = 0; k < e.size(); ++k)
        for (std::size_t j = 0; j < kept.size(); ++j) alpha[j] += a[k] * tr[k][j];
      if (qn == 0.0 || rn <= dependent_row * qn) {
        double given = 0.0, margin = tol[std::size_t(r)];
        std::vector<std::string> others;
        for (std::size_t j = 0; j < kept.size(); ++j) {
          if (std::abs(alpha[j]) <= 1e-12) continue;
          given += alpha[j] * b[std::size_t(kept[j])];
          margin += std::abs(alpha[j]) * tol[std::size_t(kept[j])];
          others.push_back(c0.rows[std::size_t(kept[j])].name);
        }
        std::string names;
        for (std::size_t o = 0; o < others.size(); ++o)
          names += (o == 0 ? "" : o + 1 == others.size() ? " and " : ", ") + others[o];
        if (std::abs(b[std::size_t(r)] - given) > margin) {
          std::string text = " * * * FATAL: constraints that cannot all hold: " + described(row) + " asks " +
                             shown_number(b[std::size_t(r)] + (row.z - b[std::size_t(r)])) + " where ";
          std::string by;
          for (std::size_t j = 0; j < kept.size(); ++j)
            if (std::abs(alpha[j]) > 1e-12) by += (by.empty() ? "" : "; ") + described(c0.rows[std::size_t(kept[j])]);
          text += by + (others.size() > 1 ? " give " : " gives ") +
                  shown_number(given + (row.z - b[std::size_t(r)])) + ": remove or correct one of them";
          p.deallocate_par1();
          fatal(m, text);
        }
        redundant.push_back(ff::format("(' >> ',a,' follows from ',a,': left out as redundant')", row.name,
                                       names.empty() ? std::string("no refined parameter") : names));
        continue;
      }
      std::vector<double> t(kept.size() + 1, 0.0);
      for (std::size_t j = 0; j < kept.size(); ++j) t[j] = -alpha[j] / rn;
      t[kept.size()] = 1.0 / rn;
      for (auto& row_t : tr) row_t.push_back(0.0);
      for (double& x : res) x /= rn;
      e.push_back(std::move(res));
      tr.push_back(std::move(t));
      kept.push_back(r);
    }
    // The least change that makes the kept rows hold: with E = T Q
    // orthonormal, delta = E^t T (b - Q x).
    std::vector<double> gap(kept.size());
    for (std::size_t j = 0; j < kept.size(); ++j) {
      const int r = kept[j];
      double qx = 0.0;
      for (const auto& [v, coef] : c0.rows[std::size_t(r)].terms) qx += coef * value(v);
      gap[j] = b[std::size_t(r)] - qx;
    }
    for (std::size_t k = 0; k < e.size(); ++k) {
      double f = 0.0;
      for (std::size_t j = 0; j < kept.size(); ++j) f += tr[k][j] * gap[j];
      for (std::size_t c = 0; c < s; ++c) delta[std::size_t(blk.cols[c])] += f * e[k][c];
    }
  }
  // Rows without a refined term hold whatever the cycles do.
  for (const ConstraintRow& row : c0.rows)
    if (row.terms.empty())
      redundant.push_back(" >> " + row.name +
                          (row.card ? " has no refined term (its terms add up to 0): left out"
                                                         : " has no refined term: left out"));

  const OwnerLabels owners(m);
  int named = 0;
  std::string first;
  for (int v = 1; v <= m.npar.nv; ++v) {
    if (delta[std::size_t(v)] == 0.0) continue;
    const double old = value(v);
    for (int pos = 1; pos <= p.par1.size(1); ++pos)
      if (p.kpar1(pos) == v) p.par1(pos) += delta[std::size_t(v)];
    const auto [item, slot] = slot_of_par(p.ivar(v));
    const std::string_view field = field_of_slot(slot, true);
    if (std::abs(delta[std::size_t(v)]) <= par_field_unit(field, old)) continue;
    const std::string name = parameter_name(m, owners(item), slot);
    if (named++ == 0) first = name;
    std::string edit = "(";
    edit.append(field).append(")");
    // The values as vq.res shows them, without the blanks of their fields.
    auto shown = [](const std::string& f) { return trimmed(f.substr(std::min(f.size(), f.find_first_not_of(' ')))); };
    write_line(nout, ff::format("(' >> Start value of ',a,' ',a,' moved by ',a,' to ',a,' to meet the constraints')",
                                name, shown(ff::format(edit, old)), shown(ff::format("(1pe10.3)", delta[std::size_t(v)])),
                                shown(ff::format(edit, old + delta[std::size_t(v)]))));
  }
  p.setvar1(nat, nzz);
  p.deallocate_par1();

  for (const std::string& line : redundant) write_line(nout, line);
  if (!tied.empty())
    write_line(nout, ff::format("(' >> ',i0,' constraint(s) that the start values do not meet tie only the shifts "
                                "(the start''s values of their sums are kept), the first ',a)",
                                int(tied.size()), tied.front()->name));
  if (!redundant.empty())
    vqtextio(ff::format("(' >> ',i0,' constraint(s) left out: the others imply them (see the listing)')",
                        int(redundant.size())));
  if (named > 0)
    vqtextio(ff::format("(' >> ',i0,' start value(s) moved to meet the constraints, the first ',a,' (see the "
                        "listing)')",
                        named, first));
}

}  // namespace vq::refine
