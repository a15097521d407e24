// Scattering-factor tables and model selections of the refinement.
#include "refine/scattables.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/fileio.hpp"
#include "refine/cellmetric.hpp"
#include "refine/prlim.hpp"
#include "refine/scatfac.hpp"

#include <string>
#include <variant>
#include <vector>

namespace vq::refine {

void snl(Model& m) {
  const auto& met = m.metric;
  const double h = m.refl.ihkl[0], k = m.refl.ihkl[1], l = m.refl.ihkl[2];
  // The cross terms carry the factor 2 of a symmetric quadratic form, so met(40) to met(42) hold
  // each off-diagonal element once.
  const double s2 = h * h * met(37) + k * k * met(38) + l * l * met(39) + 2.0 * h * k * met(40) +
                    2.0 * h * l * met(41) + 2.0 * k * l * met(42);
  m.refl.sinth2 = s2;
  // Rounding can leave a tiny negative square, which would make the root a non-number; sinth2
  // keeps the raw value.
  m.refl.sinthl = std::sqrt(std::max(s2, 0.0));
  // A running maximum over the calls; it is not reset here.
  m.refl.snlm = std::max(m.refl.snlm, m.refl.sinthl);
}

void prd(Model& m, int n) {
  auto& f1 = m.pr.fac1;
  auto& f2 = m.pr.fac2;
  // Index 0 is set even when n is 0 or less. The double factorial steps back by two and so needs
  // both seeds: f2(7) = 7 * 5 * 3 * 1 = 105.
  f1(0) = 1.0;
  f2(0) = 1.0;
  if (n <= 0) return;
  f1(1) = 1.0;
  f2(1) = 1.0;
  for (int k = 2; k <= n; ++k) {
    f1(k) = k * f1(k - 1);
    f2(k) = k * f2(k - 2);
  }
}

// Reads the factorial lists, so prd must have run up to 21 first. A negative n marks a tabulated
// order and is skipped. The work is one term recurrence per order, each coefficient formed from
// the one before.
void scc(Model& m, int t) {
  const int nout = m.nparame.nout;
  for (int l = 0; l <= lmax; ++l) {
    const int n = m.factor.nxr(l, t);
    if (n < 0) continue;
    if (n < l) {
      const std::string msg = ff::format(
          "(' * * * Error: Table ',I3,' <J',i1,'>  n(',i1,              ')= ',I2,' but it should be >(=) ',i1,' ****')",
          t, l, l, n, l);
      write_line(nout, msg);
      vqtextio(msg);
      throw Stop{1};
    }
    // The factorial lists run to 21: n + l + 2 must stay within them.
    if (n + l + 2 > 21 || n - l > 18)
      throw Error(ff::format("('Table ',i0,': Slater power n = ',i0,' of order ',i0,' beyond the limit n+l <= 19')", t,
                             n, l));
    for (int j = 1; j <= 10; ++j) m.pr.coef(j, l, t) = 0.0;
    // The leading coefficient, for example 1 for n = 2, l = 0, and 6!/4!/5!! = 720/24/15 = 2 for n
    // = l = 2.
    const double h = m.pr.fac1(n + l + 2) / m.pr.fac1(n + 2) / m.pr.fac2(2 * l + 1);
    m.pr.coef(1, l, t) = h;
    // As n >= l, one of a and b is a whole number not above 0 and climbs to exactly 0, which ends
    // the series. Halves are exact in binary, so comparing with 0.0 is reliable. For n = 2, l = 0:
    // a = -1.5, b = -1, c = 1.5 give the second term -1, then b = 0 stops the loop. With n - l at
    // most 18 there are at most ten terms, the length cleared above.
    double a = (l - n - 1) / 2.0, b = (l - n) / 2.0, c = l + 1.5;
    double term = h;
    for (int j = 1; a != 0.0 && b != 0.0 && j < 10; ++j) {
      term *= -a * b / (c * j);
      m.pr.coef(j + 1, l, t) = term;
      a += 1.0;
      b += 1.0;
      c += 1.0;
    }
  }
}

namespace {

// The tables are built for unexpanded orbitals; a kappa comes in later, when a table is read at
// s/kappa.
const std::array<double, 6> unit_kappas = {1, 1, 1, 1, 1, 1};

// Strips trailing blanks only, so that a padded element symbol does not put blanks into the file
// name; an all-blank string becomes empty.
std::string trim(const std::string& s) {
  const auto e = s.find_last_not_of(' ');
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// The 200 values of a table column, eight to a line.
void write_column(Model& m, std::span<const double> v) { write(m.nparame.nout, "(8F10.5)", v); }

// Appends the items of one list to another.
void append(ff::ItemList& to, const ff::ItemList& from) {
  // Each item is added again with its own type, since the format descriptors are matched to
  // integers, reals and text in order.
  for (const auto& it : from.items()) std::visit([&](const auto& x) { to.add(x); }, it);
}

// The comparison of the analytic spherical fit with the wavefunction's
// spherical valence (plus core) factor, into scat_<element>.out.
void compare_file(Model& m, int t) {
  int unit = 0;
  std::string name = " ";
  const std::string tag = "scat_" + trim(m.ch0.elem[std::size_t(t - 1)]);
  if (const int ierr = ofile(unit, " ", " ", tag, "out", 0, name, "ANYWAY"); ierr != 0)
    throw Error(ff::format("('Cannot open the comparison file ',a,' (status ',i0,')')", name, ierr));
  write(unit, "(4a15)", "sinth/l", "anal. fit", "wave func.", "diff. %");
  const auto fz1 = fz_column(m.factor, 1, t);
  double sum = 0.0, big = 0.0;
  // s is summed in single precision, as in the other table loops; a double here would shift the
  // later points slightly.
  float s = 0.0f;
  for (int j = 1; j <= ntab; ++j) {
    const double fa = sphsc(m.factor, t, double(s));
    // Column 1 is per valence electron, hence the factor nval, while the core factor is already a
    // total. Both must be complete before this is called.
    const double fw = m.wavefunction.nval(t) * fz1[std::size_t(j - 1)] + m.factor.fct(j, t);
    const double diff = 100.0 * (fa - fw) / fa;
    write(unit, "(4f15.5)", double(s), fa, fw, diff);
    sum += std::abs(diff);
    big = std::max(big, std::abs(diff));
    s += 0.01f;
  }
  write(unit, "(a30,2f12.3)", "mean, max difference % = ", sum / ntab, big);
  cfile(unit);
}

}  // namespace

// Each table goes through core, spherical valence, scc and then the deformation orders. That order
// matters: the comparison file reads the first two results, and the deformation loop changes the
// signs in nxr that scc tests.
void scafac(Model& m, int ntbl, int nz) {
  (void)nz;
  const int nout = m.nparame.nout;
  auto& f = m.factor;
  auto& wf = m.wavefunction;
  auto& ch0 = m.ch0;
  const bool test = m.log.test;

  // An array that is still allocated is treated as an error, so a second call needs zdum released
  // first.
  if (m.zdummy.zdum.allocated()) {
    f.error = 5014;
    vqexit("Zdum allocation error");
  }
  try {
    m.zdummy.zdum.allocate(ext(0, 5), ext(m.nparame.newnzz));
    // Unit kappas for every set; fnl takes them in place of the model's while lzdum is set.
    m.zdummy.zdum.fill(1.0);
  } catch (const std::exception&) {
    f.error = 5014;
    vqexit("Zdum allocation error");
  }
  f.error = 0;

  write_line(nout, " ");
  write(nout, "('The databank read is :',1x,a80)", padded(m.databankfile, 80));
  // 21 is the largest index scc accepts for n + l + 2.
  prd(m, 21);
  write(nout, "(/20x,' Scattering factor tables  ',i4/10x,                  'CORE / Spherical Valence (SPHV) / "
              "Deformation Valence (DEFV)'/)",
        ntbl);
  if (test)
    write(nout, "(/20x,' Units for Single Zeta exponents: Bohr ^ -1'/)");
  else
    write(nout, "(/20x,' Units for Single Zeta exponents: Ang. ^ -1'/)");

  std::vector<double> buf(ntab);
  for (int t = 1; t <= ntbl; ++t) {
    const std::size_t ti = std::size_t(t - 1);
    const std::string elem = padded(ch0.elem[ti], 8);
    const int mode = ch0.typc[ti] == "RDGW" ? 2 : 1;
    auto orbital = [&](int order, int o1, int o2) {
      // In mode 2 orbscat leaves the buffer alone, so this clearing makes an RDGW orbital add zero
      // instead of the previous orbital's curve.
      std::fill(buf.begin(), buf.end(), 0.0);
      orbscat(wf, mode, t, order, {o1, o2}, unit_kappas, buf);
    };

    // Core.
    if (ch0.typc[ti] == "RDTB") {
      write(nout, "(' Element - ',a8,10x,'df'' = ',f8.4,5x,'df'''' = ',f8.5/    1x,a4,3x,a4)", elem, f.delfp(t),
            f.delfpp(t), "CORE", ch0.typc[ti]);
    } else {
      ff::ItemList items(elem, f.delfp(t), f.delfpp(t), "CORE", ch0.typc[ti]);
      for (int j = 1; j <= norb; ++j) {
        // The sign of the occupation sorts the orbitals: positive is core, negative is valence, 0
        // is unused.
        const int occ = wf.ioc(j, t);
        if (occ <= 0) continue;
        orbital(1, j, j);
        for (int p = 1; p <= ntab; ++p) f.fct(p, t) += occ * buf[std::size_t(p - 1)];
        append(items, ff::ItemList(occ, ch0.orbt[std::size_t(j - 1)], ch0.orbt[std::size_t(j - 1)]));
      }
      // At s = 0 the factor is the number of core electrons, so numerical noise is removed by
      // rounding to a whole number.
      f.fct(1, t) = std::nearbyint(f.fct(1, t));
      // The colon in the format ends the record when the items run out, so no plus sign follows
      // the last orbital.
      for (const auto& r : ff::records("(' Element - ',a8,10x,'df'' = ',f8.4,5x,'df'''' = ',f8.5/    1x,a4,3x,a4/"
                                       "' CONF  ',18(i2,'(',a2,a2,')',:,'+')/)",
                                       items))
        write_line(nout, r);
    }
    {
      std::vector<double> core(ntab);
      for (int p = 1; p <= ntab; ++p) core[std::size_t(p - 1)] = f.fct(p, t);
      write_column(m, core);
    }

    // Spherical valence, per valence electron.
    const std::string& typv = ch0.typv[ti];
    if (typv != "CHFW") write(nout, "(1x,a4,3x,a4)", "SPHV", typv);
    auto fz1 = fz_column(f, 1, t);
    if (typv == "RDTB") {
      // given on the SCAT cards
    } else if (typv == "RHFT") {
      float s = 0.0f;
      for (int p = 1; p <= ntab; ++p) {
        fz1[std::size_t(p - 1)] = sphsc(f, t, double(s));
        s += 0.01f;
      }
      fz1[0] = std::nearbyint(fz1[0]);
    } else {
      ff::ItemList items("SPHV", typv, wf.nval(t));
      for (int j = 1; j <= norb; ++j) {
        const int occ = wf.ioc(j, t);
        if (occ >= 0) continue;
        orbital(1, j, j);
        // Share of this orbital in one valence electron: occupations -2 and -2 with nval = 4 weigh
        // 0.5 each.
        const double w = double(-occ) / wf.nval(t);
        for (int p = 1; p <= ntab; ++p) fz1[std::size_t(p - 1)] += w * buf[std::size_t(p - 1)];
        append(items, ff::ItemList(-occ, ch0.orbt[std::size_t(j - 1)], ch0.orbt[std::size_t(j - 1)]));
      }
      fz1[0] = std::nearbyint(fz1[0]);
      for (const auto& r : ff::records("(1x,a4,3x,a4,3x,'Valence electrons : ',i3/                   ' CONF  ',"
                                       "8(i2,'(',a2,a2,')',:,'+')/)",
                                       items))
        write_line(nout, r);
    }
    write_column(m, fz1);

    const std::string& typd = ch0.typd[ti];
    if (test) {
      compare_file(m, t);
    } else if (typd == "CSZD" || typd == "RDSD") {
      ff::ItemList items(typd);
      for (int l = 0; l <= lmax; ++l) append(items, ff::ItemList(f.nxr(l, t), f.zeta(l, t)));
      for (const auto& r : ff::records("(1x,'DEFV',2x,a4,5(i3,1x,f8.4))", items)) write_line(nout, r);
    }
    // Must come before the loop below, which negates nxr for orders built from orbital products,
    // and before fnl, which uses the coefficients.
    scc(m, t);

    // Deformation orders.
    for (int l = 0; l <= lmax; ++l) {
      const int n = f.nxr(l, t);
      // Column 1 is the spherical valence, so order l sits in column l + 2.
      auto col = fz_column(f, l + 2, t);
      bool tabulated = true;
      if (n < 0) {
        // Order 0 needs no division by a power of s, and its values stay exactly as read.
        if (l > 0) itpjl(f, t, l);
        write(nout, "(1x,a4,3x,a4,3x,'<J',i1,'> / (2*sinthl)**',i1)", "DEFV", "RDTB", l, l);
      } else if (wf.ndop(l, t) != 0) {
        // The negative sign marks the order as tabulated from now on, for example 2 becomes -2;
        // the local n keeps the old value.
        f.nxr(l, t) = -n;
        const int count = wf.ndop(l, t);
        ff::ItemList items("DEFV", "CHFW", l, l);
        for (int k = 1; k <= count; ++k) {
          const int o1 = wf.idop1(l, k, t), o2 = wf.idop2(l, k, t);
          orbital(l + 1, o1, o2);
          // The plain mean over the orbital pairs. The division by (2s)^l follows once, after the
          // sum is complete.
          for (int p = 1; p <= ntab; ++p) col[std::size_t(p - 1)] += buf[std::size_t(p - 1)] / count;
          append(items, ff::ItemList(ch0.orbt[std::size_t(o1 - 1)], ch0.orbt[std::size_t(o2 - 1)]));
        }
        itpjl(f, t, l);
        for (const auto& r : ff::records("(1x,a4,3x,a4,3x,'<J',i1,'> / (2*sinthl)**',i1/               1x,'CONF   ',"
                                         "8('(',a2,a2,')',:,'+')/)",
                                         items))
          write_line(nout, r);
      } else if (test) {
        write(nout, "(1x,a4,3x,a9,3x,'n(',i1,')= ',i3,'   zeta(',i1,              ')= ',f8.4,3x,'<J',i1,'> / "
                    "(2*sinthl)**',i1)",
              "DEFV", "CSZD/RDSD", l, n, l, f.zeta(l, t) * m.cnst.conv, l, l);
        // The first kappa set that uses the table is enough: with unit kappas, all sets of one
        // table give the same curve.
        int set = 0;
        for (int k = 1; k <= m.npar.nz && set == 0; ++k)
          if (m.atoms.ifz(k) == t) set = k;
        // A Slater order of a table that no kappa set uses has no kappa to
        // be transformed with: it stays untabulated.
        if (set == 0) {
          tabulated = false;
        } else {
          float s = 0.0f;
          for (int p = 1; p <= ntab; ++p) {
            // Makes fnl read zdum instead of the model's kappas. It has to be cleared after the
            // loop, or later calls would ignore the refined kappas.
            m.zdummy.lzdum = true;
            fnl(f, m.pr, m.parame, m.zdummy, double(s), m.atoms.ifz, set, set, lmax);
            col[std::size_t(p - 1)] = f.fi(l + 3, set);
            s += 0.01f;
          }
          m.zdummy.lzdum = false;
          col[0] = l > 0 ? (4.0 * col[1] - col[2] / std::pow(2.0, l)) / 3.0 : std::nearbyint(col[0]);
        }
      } else {
        // Outside the input test a Slater order gets no table: it is evaluated in closed form from
        // the coefficients of scc.
        tabulated = false;
      }
      if (tabulated) write_column(m, col);
    }
    write(nout, "(80('-'))");
  }
}

// par1 is a packed work copy of the parameters, allocated and released within the call. Selection
// 2 relies on what selection 1 stored in modmpol. The level limits are applied after the save or
// restore, so the stored state is the uncut one.
void fcmodel(Model& m, int k) {
  auto& np = m.npar;
  auto& p = m.parame;
  auto& a = m.atoms;
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  p.allocate_par1(npar1_size(nat, nzz));
  p.setpar1(nat, nzz);
  if (k == 1) {
    m.modmpol.saved_par1.assign(p.par1.begin(), p.par1.end());
    // The levels of each atom are saved beside the packed parameters, because the code below
    // lowers them in place.
    for (int i = 1; i <= np.na; ++i) {
      m.modmpol.mpol(i) = a.npol(i);
      m.modmpol.mtf(i) = a.jtf(i);
    }
    m.modmpol.saved_npolmax = np.npolmax;
  } else if (k == 2) {
    np.npolmax = m.modmpol.saved_npolmax;
    const auto& saved = m.modmpol.saved_par1;
    // The smaller of the two lengths bounds the copy, so neither array is overrun.
    for (int i = 1; i <= std::min(p.par1.size(1), int(saved.size())); ++i) p.par1(i) = saved[std::size_t(i - 1)];
    for (int i = 1; i <= np.na; ++i) {
      a.npol(i) = int(m.modmpol.mpol(i));
      a.jtf(i) = int(m.modmpol.mtf(i));
    }
  }
  if (k == 1 || k == 2) p.setvar1(nat, nzz);

  // Four consecutive entries per selection, so k = 2 uses mode[8] to mode[11]. The pointer also
  // writes back: entries 2 and 3 may be changed below.
  int* md = &np.mode[std::size_t(4 * k)];
  const int m1 = md[0], m2 = md[1];
  // Clearing md[2] here switches off the ansc flags and prevents the doubling of amult further
  // down.
  if (m1 == -4) {
    md[2] = 0;
    m.log.neu = true;
  }
  // Negative levels drop the multipole model: populations and their keys become 0 and every kappa
  // 1.
  if (m1 < 0) {
    m.log.chem = m.log.charge = m.log.kap = false;
    np.npolmax = -1;
    for (int i = 1; i <= np.na; ++i) {
      a.npol(i) = 0;
      a.npolup(i) = 0;
      for (int c = 1; c <= 26; ++c) {
        p.pa(i, c) = 0.0;
        p.kpa(i, c) = 0;
      }
    }
    p.kz.fill(0);
    for (int s = 1; s <= np.nz; ++s)
      for (int c = 0; c <= 5; ++c) p.z(c, s) = 1.0;
    // Only level -1 gets a population back: the valence electrons of the atom's table times amu,
    // in the first column.
    if (m1 == -1) {
      np.npolmax = 0;
      for (int i = 1; i <= np.na; ++i) {
        a.npolup(i) = 2;
        p.pa(i, 1) = m.wavefunction.nval(a.itbl(i)) * a.amu(i);
      }
    }
  } else {
    np.npolmax = m1;
    for (int i = 1; i <= np.na; ++i) {
      // The selection can lower an atom's level but not raise it. The last column used is l(l + 2)
      // + 2: 2 for level 0, 10 for level 2 and 26, the full width, for level 4.
      a.npol(i) = std::min(a.npol(i), m1);
      a.npolup(i) = a.npol(i) * (a.npol(i) + 2) + 2;
    }
  }
  np.ntmx = m2;
  for (int i = 1; i <= np.na; ++i) {
    if (m2 == 0) {
      a.jtf(i) = 0;
    } else if (a.jtf(i) > m2) {
      // convu needs the level the parameters were stored with, so it is kept before being
      // overwritten. Only a cut to level 1 converts them; atoms at or below m2 stay as they are.
      const int old = a.jtf(i);
      a.jtf(i) = m2;
      if (m2 == 1) convu(1, old, i, p.b2, m.metric);
    }
  }
  // Restarted from latt at each call, so that the doubling below does not build up over successive
  // selections.
  np.amult = np.latt;
  for (std::size_t t = 0; t < m.log.ansc.size(); ++t) m.log.ansc[t] = md[2] != 0;
  if (m.log.cent && md[2] == 1) np.amult *= 2.0;
  int c = md[3];
  if (c == 0) np.iext = 0;
  if (c == 1) {
    // Code 1 stands for the setting in next. With next = 0 the defaults below apply, and the code
    // actually used is stored in the mode entry.
    c = np.next;
    md[3] = np.next;
    if (c == 0) {
      np.iext = 1;
      np.itypex = 1;
      np.idistr = 1;
      np.imosaic = 0;
      md[3] = 1;
    }
  }
  if (c > 1) {
    // The code is read by decimal digits: 12 gives itypex 2, idistr 2, iext 1, imosaic 0, while
    // 213 gives itypex 3, idistr 2, iext 2, imosaic 1.
    np.itypex = c % 10;
    np.idistr = (c / 10) % 10 + 1;
    np.iext = c <= 99 ? 1 : 2;
    np.imosaic = c <= 99 ? 0 : c / 100 - 1;
  }
  p.deallocate_par1();
}

}  // namespace vq::refine
