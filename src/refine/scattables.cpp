// Scattering-factor tables and model selections of the refinement.
#include "refine/scattables.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/cellmetric.hpp"

namespace vq::refine {

void snl(Model& m) {
  const auto& met = m.metric;
  const double h = m.refl.ihkl[0], k = m.refl.ihkl[1], l = m.refl.ihkl[2];
  const double s2 = h * h * met(37) + k * k * met(38) + l * l * met(39) + 2.0 * h * k * met(40) +
                    2.0 * h * l * met(41) + 2.0 * k * l * met(42);
  m.refl.sinth2 = s2;
  m.refl.sinthl = std::sqrt(std::max(s2, 0.0));
  m.refl.snlm = std::max(m.refl.snlm, m.refl.sinthl);
}

void prd(Model& m, int n) {
  auto& f1 = m.pr.fac1;
  auto& f2 = m.pr.fac2;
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
    const double h = m.pr.fac1(n + l + 2) / m.pr.fac1(n + 2) / m.pr.fac2(2 * l + 1);
    m.pr.coef(1, l, t) = h;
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

void fcmodel(Model& m, int k) {
  auto& np = m.npar;
  auto& p = m.parame;
  auto& a = m.atoms;
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  p.allocate_par1(npar1_size(nat, nzz));
  p.setpar1(nat, nzz);
  const int save_at = 2 * nat + 1;
  if (k == 1) {
    const int n = std::min(p.par1.size(1), m.con0.sqm.size(1));
    for (int i = 1; i <= n; ++i) m.con0.sqm(i) = p.par1(i);
    for (int i = 1; i <= np.na; ++i) {
      m.modmpol.mpol(i) = a.npol(i);
      m.modmpol.mtf(i) = a.jtf(i);
    }
    if (save_at <= m.con0.icop.size(1)) m.con0.icop(save_at) = np.npolmax;
  } else if (k == 2) {
    if (save_at <= m.con0.icop.size(1)) np.npolmax = m.con0.icop(save_at);
    const int n = std::min(p.par1.size(1), m.con0.sqm.size(1));
    for (int i = 1; i <= n; ++i) p.par1(i) = m.con0.sqm(i);
    for (int i = 1; i <= np.na; ++i) {
      a.npol(i) = int(m.modmpol.mpol(i));
      a.jtf(i) = int(m.modmpol.mtf(i));
    }
  }
  if (k == 1 || k == 2) p.setvar1(nat, nzz);

  int* md = &np.mode[std::size_t(4 * k)];
  const int m1 = md[0], m2 = md[1];
  if (m1 == -4) {
    md[2] = 0;
    m.log.neu = true;
  }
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
      a.npol(i) = std::min(a.npol(i), m1);
      a.npolup(i) = a.npol(i) * (a.npol(i) + 2) + 2;
    }
  }
  np.ntmx = m2;
  for (int i = 1; i <= np.na; ++i) {
    if (m2 == 0) {
      a.jtf(i) = 0;
    } else if (a.jtf(i) > m2) {
      const int old = a.jtf(i);
      a.jtf(i) = m2;
      if (m2 == 1) convu(1, old, i, p.b2, m.metric);
    }
  }
  np.amult = np.latt;
  for (std::size_t t = 0; t < m.log.ansc.size(); ++t) m.log.ansc[t] = md[2] != 0;
  if (m.log.cent && md[2] == 1) np.amult *= 2.0;
  int c = md[3];
  if (c == 0) np.iext = 0;
  if (c == 1) {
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
    np.itypex = c % 10;
    np.idistr = (c / 10) % 10 + 1;
    np.iext = c <= 99 ? 1 : 2;
    np.imosaic = c <= 99 ? 0 : c / 100 - 1;
  }
  p.deallocate_par1();
}

}  // namespace vq::refine
