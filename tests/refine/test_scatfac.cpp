// Scattering factors and radial Fourier-Bessel transforms: closed forms,
// quadrature references and finite-difference derivatives.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "model_fixture.hpp"
#include "refine/databank.hpp"
#include "refine/modules.hpp"
#include "refine/scatfac.hpp"

using namespace vq::refine;

namespace {

constexpr double pi = 3.141592653589793;

Model small_model(int nzz = 2, int ntb = 2) {
  Model m;
  m.setdefaults();
  vq::common().verbose = -1;
  Model::Limits lim;
  lim.nat = 2;
  lim.nzz = nzz;
  lim.ntb = ntb;
  lim.nfunc = 4;
  lim.nov = 50;
  lim.nref = 10;
  m.create(lim);
  m.vqfit_init();
  return m;
}

// The coefficient list as the input stage leaves it: at most five terms.
void fill_coef(Pr& pr, int n, int l, int t) {
  const std::vector<double> c = slater_series(n, l);
  for (int k = 1; k <= 5; ++k) pr.coef(k, l, t) = k <= int(c.size()) ? c[std::size_t(k - 1)] : 0.0;
}

struct FbRef {
  int n, l;
  double u, f;
};

std::vector<FbRef> read_reference() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/refine/data/fb_reference.txt");
  std::vector<FbRef> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    FbRef r{};
    is >> r.n >> r.l >> r.u >> r.f;
    rows.push_back(r);
  }
  return rows;
}

}  // namespace

// <j_l> of Slater densities r^n exp(-zeta r) against adaptive quadrature, for
// every power the refinement can meet, including n - l > 8 where a five-term
// series is not the whole polynomial.
TEST(Scatfac, SlaterTransformMatchesQuadrature) {
  const std::vector<FbRef> ref = read_reference();
  ASSERT_GT(ref.size(), 400u);
  Pr pr;
  pr.allocatepr(1);
  const double zeta = 3.7;  // 1/Angstrom: the transform depends on K/zeta only
  double worst_truncated = 0.0;
  int significant = 0;
  for (const FbRef& r : ref) {
    fill_coef(pr, r.n, r.l, 1);
    double f = 0.0, zdf = 0.0;
    sl(pr, r.u * zeta, r.n, r.l, zeta, 1, f, zdf);
    // 1e-8 relative; far in the tail (|f| < 1e-8) the quadrature itself is
    // good to about 1e-17 absolute only.
    EXPECT_NEAR(f, r.f, 1e-8 * std::abs(r.f) + 1e-16) << "n=" << r.n << " l=" << r.l << " u=" << r.u;
    if (std::abs(r.f) > 1e-8) ++significant;
    if (r.n - r.l > 8) {
      double ft = 0.0, ut = 0.0;
      std::array<double, 5> five{};
      for (int k = 1; k <= 5; ++k) five[std::size_t(k - 1)] = pr.coef(k, r.l, 1);
      slater_transform(five, r.n, r.l, r.u, ft, ut);
      worst_truncated = std::max(worst_truncated, std::abs(ft - r.f) / std::abs(r.f));
    }
  }
  EXPECT_GT(significant, 400);
  // The five-term form alone would be far off there.
  EXPECT_GT(worst_truncated, 1e-2);
}

TEST(Scatfac, SlaterDerivativeAndLimits) {
  Pr pr;
  pr.allocatepr(1);
  for (int l = 0; l <= 4; ++l) {
    for (int n : {l, l + 3, l + 9, 12}) {
      if (n < l) continue;
      fill_coef(pr, n, l, 1);
      for (double K : {0.3, 4.0, 17.0}) {
        const double zeta = 2.9, h = 1e-4 * zeta;
        double f = 0, zdf = 0, fp = 0, fm = 0, fp2 = 0, fm2 = 0, d = 0;
        sl(pr, K, n, l, zeta, 1, f, zdf);
        sl(pr, K, n, l, zeta + h, 1, fp, d);
        sl(pr, K, n, l, zeta - h, 1, fm, d);
        sl(pr, K, n, l, zeta + 2 * h, 1, fp2, d);
        sl(pr, K, n, l, zeta - 2 * h, 1, fm2, d);
        const double num = zeta * (8.0 * (fp - fm) - (fp2 - fm2)) / (12.0 * h);
        EXPECT_NEAR(zdf, num, 1e-8 * std::max(std::abs(num), std::abs(f))) << n << " " << l << " " << K;
      }
    }
  }
  // K = 0: <j_0> = coef(1) (= 1 for a normalised density), 0 above.
  fill_coef(pr, 4, 0, 1);
  double f = 0, zdf = 0;
  sl(pr, 0.0, 4, 0, 2.0, 1, f, zdf);
  EXPECT_DOUBLE_EQ(f, 1.0);
  fill_coef(pr, 4, 2, 1);
  sl(pr, 0.0, 4, 2, 2.0, 1, f, zdf);
  EXPECT_EQ(f, 0.0);
  // n = 2, l = 0: (1 - u^2)/(1 + u^2)^4
  fill_coef(pr, 2, 0, 1);
  EXPECT_DOUBLE_EQ(pr.coef(2, 0, 1), -1.0);
  sl(pr, 1.5, 2, 0, 1.0, 1, f, zdf);
  EXPECT_NEAR(f, (1 - 2.25) / std::pow(3.25, 4), 1e-15);
  EXPECT_THROW(sl(pr, 1.5, 2, 0, -1.0, 1, f, zdf), vq::Error);
  EXPECT_THROW(slater_series(1, 2), vq::Error);
}

// Hydrogen 1s: f(s) = 16 / (4 + (4 pi s a0)^2)^2.
TEST(Scatfac, OrbscatHydrogenFormFactor) {
  Model m = small_model();
  const double a0 = m.cnst.conv;
  Wavefunction& wf = m.wavefunction;
  wf.nbf(1, 1) = 1;
  wf.bc(1, 1, 1) = 1.0;
  wf.bx(1, 1, 1) = 1.0 / a0;  // 1 per bohr, in 1/Angstrom
  wf.nr(1, 1, 1) = 1;
  std::array<double, ntab> buf{};
  const std::array<double, 6> unit{1, 1, 1, 1, 1, 1};
  orbscat(wf, 1, 1, 1, {1, 1}, unit, buf);
  double s = 0.0;
  for (int j = 0; j < ntab; ++j) {
    const double q = 4 * pi * s * a0;
    EXPECT_NEAR(buf[std::size_t(j)], 16.0 / std::pow(4.0 + q * q, 2), 1e-6) << "s=" << s;
    s += table_step;
  }
  EXPECT_DOUBLE_EQ(buf[0], 1.0);

  // An expanded atom (kappa 1.25) scatters as the plain one at s/kappa.
  const std::array<double, 6> kap{1.25, 1, 1, 1, 1, 1};
  orbscat(wf, 1, 1, 1, {1, 1}, kap, buf);
  const double q = 4 * pi * (100 * table_step / 1.25) * a0;
  EXPECT_NEAR(buf[100], 16.0 / std::pow(4.0 + q * q, 2), 1e-12);

  // Mode 2 leaves the buffer alone; a 1s^2 product has no l = 2 component.
  buf.fill(7.0);
  orbscat(wf, 2, 1, 1, {1, 1}, unit, buf);
  EXPECT_EQ(buf[5], 7.0);
  EXPECT_THROW(orbscat(wf, 1, 1, 3, {1, 1}, unit, buf), vq::Error);
  EXPECT_THROW(orbscat(wf, 1, 1, 1, {1, 19}, unit, buf), vq::Error);
  EXPECT_THROW(orbscat(wf, 1, 1, 6, {1, 1}, unit, buf), vq::Error);
}

// A two-primitive 2p orbital: its <j_0> and <j_2> against the sum of the
// normalised Slater transforms of the three products, and s = 0 gives the
// orbital's norm.
TEST(Scatfac, OrbscatMultiPrimitiveOrbital) {
  Model m = small_model();
  Wavefunction& wf = m.wavefunction;
  const int k = 5;  // 2P
  wf.nbf(k, 1) = 2;
  const double c[2] = {0.6, 0.5}, z[2] = {2.5, 6.0};
  for (int j = 1; j <= 2; ++j) {
    wf.bc(k, j, 1) = c[j - 1];
    wf.bx(k, j, 1) = z[j - 1];
    wf.nr(k, j, 1) = 2;
  }
  const std::array<double, 6> unit{1, 1, 1, 1, 1, 1};
  std::array<double, ntab> b0{}, b2{};
  orbscat(wf, 1, 1, 1, {k, k}, unit, b0);
  orbscat(wf, 1, 1, 3, {k, k}, unit, b2);
  // overlap of normalised 2p primitives: (2 sqrt(z1 z2)/(z1+z2))^5
  const double ov = std::pow(2 * std::sqrt(z[0] * z[1]) / (z[0] + z[1]), 5);
  EXPECT_NEAR(b0[0], c[0] * c[0] + c[1] * c[1] + 2 * c[0] * c[1] * ov, 1e-13);
  EXPECT_EQ(b2[0], 0.0);
  // <j_2> of r^2 exp(-2 z r) (n = 2) by the series, weight c_i c_j N_i N_j 4!/Z^5.
  auto norm = [](double zz) { return std::pow(2 * zz, 2.5) / std::sqrt(24.0); };
  const std::vector<double> coef = slater_series(2, 2);
  const double s = 50 * table_step, K = 4 * pi * s;
  double expect = 0.0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      const double Z = z[i] + z[j];
      double f = 0, u = 0;
      slater_transform(coef, 2, 2, K / Z, f, u);
      expect += c[i] * c[j] * norm(z[i]) * norm(z[j]) * 24.0 / std::pow(Z, 5) * f;
    }
  EXPECT_NEAR(b2[50], expect, 1e-14);
}

TEST(Scatfac, InterpolationAndKappaDerivative) {
  std::array<double, ntab> tab{};
  for (int j = 0; j < ntab; ++j) tab[std::size_t(j)] = std::exp(-0.8 * j * table_step) + 0.1 * std::sin(0.05 * j);
  double f = -1, d = -1;
  // kappa 1, n 0: plain quadratic interpolation through points e, e+1, e+2
  const double s = 0.4537;
  inter(s, tab, 1.0, 0, f, d);
  const double c = s / table_step + 1;
  const int e = int(c);
  const double t = c - e, y1 = tab[std::size_t(e - 1)], y2 = tab[std::size_t(e)], y3 = tab[std::size_t(e + 1)];
  EXPECT_NEAR(f, y1 * (t - 1) * (t - 2) / 2 - y2 * t * (t - 2) + y3 * t * (t - 1) / 2, 1e-15);
  // derivative with respect to kappa, with and without the 1/kappa^n factor
  for (int n : {0, 2}) {
    const double kap = 0.93, h = 1e-6;
    double fp, fm, dd;
    inter(s, tab, kap, n, f, d);
    inter(s, tab, kap + h, n, fp, dd);
    inter(s, tab, kap - h, n, fm, dd);
    EXPECT_NEAR(d, (fp - fm) / (2 * h), 1e-7) << n;
  }
  // the last interval, 1.98 to 1.99: the parabola through the last three
  // points (198, 199, 200 at t = 0, 1, 2), its derivative as in the others
  inter(1.985, tab, 1.0, 0, f, d);
  {
    const double tl = 1.985 / table_step + 1 - 198;
    const double z1 = tab[197], z2 = tab[198], z3 = tab[199];
    EXPECT_NEAR(tl, 1.5, 1e-5);
    EXPECT_NEAR(f, z1 * (tl - 1) * (tl - 2) / 2 - z2 * tl * (tl - 2) + z3 * tl * (tl - 1) / 2, 1e-15);
    double fp, fm, dd;
    inter(1.985, tab, 1.0 + 1e-6, 0, fp, dd);
    inter(1.985, tab, 1.0 - 1e-6, 0, fm, dd);
    EXPECT_NEAR(d, (fp - fm) / 2e-6, 1e-7);
  }
  // beyond the last point: its value, no derivative
  inter(1.995, tab, 1.0, 0, f, d);
  EXPECT_EQ(f, tab[199]);
  EXPECT_EQ(d, 0.0);
  inter(0.0, tab, 1.0, 0, f, d);
  EXPECT_EQ(f, tab[0]);
  // a kappa that is not positive stops; nothing stale is handed back
  EXPECT_THROW(inter(0.3, tab, -0.9, 0, f, d), vq::Error);
  EXPECT_THROW(inter(0.3, tab, 0.0, 0, f, d), vq::Error);
}

// The tables of chlorine from the databank (core, spherical valence and the
// l = 2 deformation function of 3p x 3p divided by (2s)^2), read at
// s/kappa from 1.95 to 1.99 against the closed-form transform of the
// expanded atom at the same point, f and its kappa derivative: the last
// interval of the grid reads as the others.
class LastInterval : public vqtest::ModelDir {};

TEST_F(LastInterval, TablesAgainstTheDirectTransform) {
  make(1, 0, 1, 1, 11);
  std::array<double, norb> sz{};
  int z = 0;
  rdwbn(m, "CR", "Cl", 1, sz, z);
  Wavefunction& wf = m.wavefunction;
  for (int f = 1; f <= m.nparame.newnfunc; ++f)
    for (int o = 1; o <= norb; ++o) wf.bx(o, f, 1) /= m.cnst.conv;
  int p3 = 0;
  for (int o = 1; o <= norb; ++o)
    if (m.ch0.orbt[std::size_t(o - 1)] == "3P") p3 = o;
  ASSERT_NE(p3, 0);

  struct Kind {
    const char* name;
    int order, n;  // transform order (l + 1), power of kappa of inter
  };
  // The table of one kind with expansion kappa (all kappas alike), divided
  // by (2s)^l for a deformation function.
  auto table = [&](const Kind& k, double kappa) {
    std::vector<double> sum(ntab, 0.0), buf(ntab);
    const std::array<double, 6> kappas{kappa, kappa, kappa, kappa, kappa, kappa};
    auto add = [&](int o1, int o2, double w) {
      orbscat(wf, 1, 1, k.order, {o1, o2}, kappas, buf);
      for (int j = 0; j < ntab; ++j) sum[std::size_t(j)] += w * buf[std::size_t(j)];
    };
    if (k.order == 1) {
      for (int o = 1; o <= norb; ++o) {
        const int occ = wf.ioc(o, 1);
        const bool core = std::string(k.name) == "core";
        if (core && occ > 0) add(o, o, occ);
        if (!core && occ < 0) add(o, o, double(-occ) / wf.nval(1));
      }
    } else {
      add(p3, p3, 1.0);
      for (int j = 1; j < ntab; ++j) sum[std::size_t(j)] /= std::pow(2.0 * j * table_step, k.order - 1);
    }
    return sum;
  };
  const double s = 197 * table_step;  // grid point 198, s = 1.97
  for (const Kind& k : {Kind{"core", 1, 0}, Kind{"valence", 1, 0}, Kind{"deformation", 3, 2}}) {
    const std::vector<double> tab = table(k, 1.0);
    for (double u : {1.951, 1.966, 1.975, 1.9801, 1.983, 1.986, 1.9899}) {
      const double kappa = s / u, h = 1e-5;
      double f = 0, dfdk = 0;
      inter(s, tab, kappa, k.n, f, dfdk);
      const double ref = table(k, kappa)[197];
      const double dref = (table(k, kappa + h)[197] - table(k, kappa - h)[197]) / (2 * h);
      EXPECT_NEAR(f, ref, 2e-5 * std::fabs(ref)) << k.name << " at s/kappa " << u;
      EXPECT_NEAR(dfdk, dref, 2e-3 * std::fabs(dref)) << k.name << " at s/kappa " << u;
    }
  }
}

// fnl over two kappa sets: a Slater order and a tabulated order, values and
// kappa derivatives, and the stop on a negative kappa naming the set.
TEST(Scatfac, FnlValuesDerivativesAndBadKappa) {
  Model m = small_model(2, 2);
  Factor& fa = m.factor;
  for (int t = 1; t <= 2; ++t) {
    double s = 0;
    for (int j = 1; j <= ntab; ++j, s += table_step) {
      fa.fz(j, 1, t) = 1.0 / std::pow(1 + 3 * s * s, 2);       // valence shell
      fa.fz(j, 3, t) = t * std::exp(-2 * s * s) * (1 + s * s);  // tabulated l = 1, already / 2s
    }
    for (int l = 0; l <= 4; ++l) {
      fa.nxr(l, t) = l == 1 ? -999 : l + 2 + 8 * (l == 0);  // l = 0: n = 10, others n = l + 2
      fa.zeta(l, t) = 3.0 + t;
      if (fa.nxr(l, t) >= 0) fill_coef(m.pr, fa.nxr(l, t), l, t);
    }
  }
  m.atoms.ifz(1) = 1;
  m.atoms.ifz(2) = 2;
  for (int i = 1; i <= 2; ++i)
    for (int j = 0; j <= 5; ++j) m.parame.z(j, i) = 0.9 + 0.05 * j + 0.1 * i;
  const double s = 0.3712;  // away from a grid point, where t below 1e-6 is snapped to 0
  fnl(fa, m.pr, m.parame, m.zdummy, s, m.atoms.ifz, 1, 2, 4);
  Array2<double> f0 = fa.fi, d0 = fa.dfdzz;
  // Slater order 2 of set 2 directly: <j_2>(4 pi s; n = 4, zeta kappa') / (2s)^2
  {
    double f, zdf;
    sl(m.pr, 4 * pi * s, 4, 2, m.parame.z(3, 2) * 5.0, 2, f, zdf);
    EXPECT_DOUBLE_EQ(f0(5, 2), f / std::pow(2 * s, 2));
  }
  for (int i = 1; i <= 2; ++i) {
    for (int j = 0; j <= 5; ++j) {
      const double h = 1e-6, keep = m.parame.z(j, i);
      m.parame.z(j, i) = keep + h;
      fnl(fa, m.pr, m.parame, m.zdummy, s, m.atoms.ifz, 1, 2, 4);
      const double fp = fa.fi(j + 2, i);
      m.parame.z(j, i) = keep - h;
      fnl(fa, m.pr, m.parame, m.zdummy, s, m.atoms.ifz, 1, 2, 4);
      const double fm = fa.fi(j + 2, i);
      m.parame.z(j, i) = keep;
      EXPECT_NEAR(d0(j + 2, i), (fp - fm) / (2 * h), 1e-7 * std::max(1.0, std::abs(d0(j + 2, i))))
          << "set " << i << " kappa " << j;
    }
  }
  // s = 0: no division by (2s)^l; <j_0> of a Slater density is 1
  fnl(fa, m.pr, m.parame, m.zdummy, 0.0, m.atoms.ifz, 1, 2, 4);
  EXPECT_DOUBLE_EQ(fa.fi(3, 1), 1.0);
  EXPECT_EQ(fa.fi(5, 1), 0.0);
  EXPECT_DOUBLE_EQ(fa.fi(2, 1), 1.0);

  m.parame.z(3, 2) = -1.1;
  try {
    fnl(fa, m.pr, m.parame, m.zdummy, s, m.atoms.ifz, 1, 2, 4);
    FAIL() << "negative kappa accepted";
  } catch (const vq::Error& e) {
    const std::string msg = e.what();
    EXPECT_NE(msg.find("Kappa set   2"), std::string::npos) << msg;
    EXPECT_NE(msg.find("order 2"), std::string::npos) << msg;
    EXPECT_NE(msg.find("not positive"), std::string::npos) << msg;
  }
  // The unit kappas of the table set-up replace parame::z while lzdum is set.
  m.zdummy.zdum.allocate(ext(0, 5), ext(2));
  m.zdummy.zdum.fill(1.0);
  m.zdummy.lzdum = true;
  EXPECT_NO_THROW(fnl(fa, m.pr, m.parame, m.zdummy, s, m.atoms.ifz, 1, 2, 4));
}

TEST(Scatfac, ItpjlAndSphsc) {
  Model m = small_model(1, 1);
  Factor& fa = m.factor;
  // column l + 2 holds (2s)^l g(s) with g even and smooth
  auto g = [](double s) { return 0.7 * std::exp(-1.3 * s * s); };
  for (int l = 0; l <= 4; ++l) {
    double s = 0;
    for (int j = 1; j <= ntab; ++j, s += table_step) fa.fz(j, l + 2, 1) = std::pow(2 * s, l) * g(s) + (j == 1 ? 2.3 : 0);
    if (l == 0) fa.fz(1, 2, 1) = 2.6;
    itpjl(fa, 1, l);
    if (l == 0) {
      EXPECT_EQ(fa.fz(1, 2, 1), 3.0);
      EXPECT_EQ(fa.fz(2, 2, 1), g(table_step));
      continue;
    }
    EXPECT_NEAR(fa.fz(1, l + 2, 1), g(0.0), 1e-7) << l;
    EXPECT_NEAR(fa.fz(120, l + 2, 1), g(119 * table_step), 1e-14) << l;
  }
  for (int k = 1; k <= 13; ++k) fa.sph(k, 1) = 0.1 * k;
  double expect = 1.3;
  for (int k = 1; k <= 6; ++k) expect += 0.1 * (2 * k - 1) * std::exp(-0.2 * k * 0.25);
  EXPECT_NEAR(sphsc(fa, 1, 0.5), expect, 1e-14);
}
