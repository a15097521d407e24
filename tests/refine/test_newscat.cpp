// Scattering tables after a kappa change: the kappas that leave the tabulated
// range are raised, the tables recomputed so that the density they describe
// stays the same, and the radial integrals behind the orbital transforms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "model_fixture.hpp"
#include "refine/newscat.hpp"
#include "refine/scatfac.hpp"

using namespace vq::refine;

namespace {

constexpr double limit = 1.9699999559670687;  // 1.97 in single precision

struct Orbital {
  int index;  // 1..18
  int occ;    // negative: valence
  std::vector<double> c, zeta;
};

class Newscat : public vqtest::ModelDir {
protected:
  // Table 1: a carbon-like wavefunction (1s core, 2s and 2p valence) whose
  // deformation orders 0 to 2 are products of valence orbitals and orders 3
  // and 4 analytic; table 2: tables read from the input (RDTB).
  void SetUp() override {
    ModelDir::SetUp();
    make(2, 0, 3, 2, 4);
    m.npar.ntbl = 2;
    m.npar.nz = 3;
    m.ch0.orbt[0] = "1S";
    m.ch0.orbt[1] = "2S";
    m.ch0.orbt[4] = "2P";
    m.ch0.elem = {"C", "O"};
    m.ch0.typv = {"CHFW", "RDTB"};
    Wavefunction& wf = m.wavefunction;
    const std::vector<Orbital> orbitals = {{1, 2, {0.9, 0.1}, {10.0, 15.0}},
                                           {2, -2, {-0.3, 1.0}, {10.0, 3.0}},
                                           {5, -2, {0.6, 0.5}, {2.5, 6.0}}};
    for (const Orbital& o : orbitals) {
      wf.ioc(o.index, 1) = o.occ;
      wf.nbf(o.index, 1) = int(o.c.size());
      for (int j = 1; j <= int(o.c.size()); ++j) {
        wf.bc(o.index, j, 1) = o.c[std::size_t(j - 1)];
        wf.bx(o.index, j, 1) = o.zeta[std::size_t(j - 1)];
        wf.nr(o.index, j, 1) = o.index == 1 ? 1 : 2;
      }
    }
    wf.nval(1) = 4;
    const int pairs[3][2] = {{5, 5}, {2, 5}, {5, 5}};
    for (int l = 0; l <= 2; ++l) {
      wf.ndop(l, 1) = 1;
      wf.idop1(l, 1, 1) = pairs[l][0];
      wf.idop2(l, 1, 1) = pairs[l][1];
      m.factor.nxr(l, 1) = -2;
    }
    m.factor.nxr(3, 1) = 4;
    m.factor.nxr(4, 1) = 4;
    build_table1();
    for (int l = 0; l <= 4; ++l) m.factor.nxr(l, 2) = -999;
    for (int c = 1; c <= 6; ++c)
      for (int p = 1; p <= ntab; ++p) m.factor.fz(p, c, 2) = std::exp(-0.5 * c * (p - 1) * table_step);
  }

  // The tables of table 1 as the input stage builds them (unit kappas).
  void build_table1() {
    std::array<double, ntab> buf{};
    const std::array<double, 6> unit{1, 1, 1, 1, 1, 1};
    auto col = fz_column(m.factor, 1, 1);
    for (int o : {2, 5}) {
      orbscat(m.wavefunction, 0, 1, 1, {o, o}, unit, buf);
      for (int p = 0; p < ntab; ++p) col[std::size_t(p)] += 0.5 * buf[std::size_t(p)];
    }
    col[0] = std::nearbyint(col[0]);
    for (int l = 0; l <= 2; ++l) {
      orbscat(m.wavefunction, 0, 1, l + 1, {m.wavefunction.idop1(l, 1, 1), m.wavefunction.idop2(l, 1, 1)}, unit,
              buf);
      auto d = fz_column(m.factor, l + 2, 1);
      std::copy(buf.begin(), buf.end(), d.begin());
      itpjl(m.factor, 1, l);
    }
  }

  void set_kappas(int k, int table, std::array<double, 6> z) {
    m.atoms.ifz(k) = table;
    for (int c = 0; c <= 5; ++c) m.parame.z(c, k) = z[std::size_t(c)];
  }

  // The radial value a kappa set reads from column col (order n) at s.
  double read(const std::vector<double>& column, double s, double kappa, int n) {
    double f = 0, d = 0;
    inter(s, column, kappa, n, f, d);
    return f;
  }
  std::vector<double> column(int col, int t) {
    auto c = fz_column(m.factor, col, t);
    return {c.begin(), c.end()};
  }
};

// v(l) = int r^N exp(-a r) j_l(t r) dr by Simpson's rule.
double quadrature(int N, int l, double a, double t) {
  const int n = 200000;
  const double h = 80.0 / a / n;
  double sum = 0.0;
  for (int i = 0; i <= n; ++i) {
    const double r = i * h, x = t * r;
    double j = 0.0;
    if (l == 0) j = x < 1e-8 ? 1.0 : std::sin(x) / x;
    if (l == 1) j = x < 1e-4 ? x / 3.0 : std::sin(x) / (x * x) - std::cos(x) / x;
    if (l == 2) j = x < 1e-2 ? x * x / 15.0 : (3.0 / (x * x) - 1.0) * std::sin(x) / x - 3.0 * std::cos(x) / (x * x);
    const double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
    sum += w * std::pow(r, N) * std::exp(-a * r) * j;
  }
  return sum * h / 3.0;
}

}  // namespace

// The radial integrals against the closed form of order 0
// ((N-1)! sin(N atan(t/a)) / (t (t^2+a^2)^(N/2))) and quadrature for orders 1
// and 2; orders above N - 1 give 0.
TEST(Transo, RadialIntegrals) {
  std::array<double, 5> v{};
  for (int N : {1, 2, 4, 7})
    for (double t : {0.0, 0.7, 5.0}) {
      SCOPED_TRACE("N=" + std::to_string(N) + " t=" + std::to_string(t));
      const double a = 3.2;
      transo(3, N, a, t, v);
      double fact = 1.0;
      for (int k = 2; k < N; ++k) fact *= k;
      const double closed = t == 0.0 ? fact * N / std::pow(a, N + 1)
                                     : fact * std::sin(N * std::atan(t / a)) / (t * std::pow(t * t + a * a, N / 2.0));
      EXPECT_NEAR(v[0], closed, 1e-13 * std::abs(closed) + 1e-300);
      for (int l = 1; l <= 2; ++l) {
        if (N < l + 1) {
          EXPECT_EQ(v[std::size_t(l)], 0.0);
        } else {
          const double q = quadrature(N, l, a, t);
          EXPECT_NEAR(v[std::size_t(l)], q, 1e-9 * std::abs(fact / std::pow(a, N + 1)));
        }
      }
    }
  EXPECT_THROW(transo(3, 16, 1.0, 1.0, v), vq::Error);
  EXPECT_THROW(transo(3, 4, 0.0, 1.0, v), vq::Error);
}

// The orbital-product transform equals the sum over primitive pairs of
// normalised radial integrals with every exponent scaled by kappa.
TEST_F(Newscat, OrbscatIsTheSumOfRadialIntegrals) {
  const Wavefunction& wf = m.wavefunction;
  const double kappa = 0.8;
  std::array<double, ntab> buf{};
  for (int order : {1, 2, 3}) {
    const int o1 = order == 2 ? 2 : 5, o2 = 5;
    const std::array<double, 6> kap{kappa, kappa, kappa, kappa, kappa, kappa};
    orbscat(wf, 0, 1, order, {o1, o2}, kap, buf);
    for (int p : {1, 2, 40, 120, 200}) {
      const double t = 4.0 * 3.141592653589793 * (p - 1) * table_step;
      double sum = 0.0;
      for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) {
          const int ni = wf.nr(o1, i, 1), nj = wf.nr(o2, j, 1);
          const double zi = kappa * wf.bx(o1, i, 1), zj = kappa * wf.bx(o2, j, 1);
          auto norm = [](double z, int n) { return std::sqrt(std::pow(2 * z, 2 * n + 1) / std::tgamma(2 * n + 1)); };
          std::array<double, 5> v{};
          transo(order, ni + nj, zi + zj, t, v);
          sum += norm(zi, ni) * norm(zj, nj) * wf.bc(o1, i, 1) * wf.bc(o2, j, 1) * v[std::size_t(order - 1)];
        }
      EXPECT_NEAR(buf[std::size_t(p - 1)], sum, 1e-12) << "order " << order << " point " << p;
    }
  }
}

// s_max 1.2: kappa 0.60 of table 1 becomes 1.2/1.97 and the other set of the
// table follows by the same factor; kappa' of order 1 likewise; the set of
// table 2 and the unaffected components keep their values; the recomputed
// tables give every set the radial values it had before, also after a second
// rescale of the same table.
TEST_F(Newscat, RescaledTablesKeepTheDensity) {
  set_kappas(1, 1, {0.60, 0.95, 1.50, 1.20, 2.5, 2.5});
  set_kappas(2, 2, {0.90, 1.00, 1.00, 1.00, 1.0, 1.0});
  set_kappas(3, 1, {1.00, 1.10, 0.55, 1.00, 3.0, 0.3});
  const Array2<double> z0 = m.parame.z;
  const std::vector<std::vector<double>> before = {column(1, 1), column(2, 1), column(3, 1), column(4, 1)};
  const std::vector<double> table2 = column(1, 2);

  m.refl.snlm = 1.2;
  newscat(m, 2, 3, m.atoms.ifz);
  const double raised = 1.2 / limit;
  const double f0 = raised / 0.60, f2 = raised / 0.55;
  EXPECT_NEAR(raised, 0.6091, 1e-4);
  EXPECT_NEAR(f0, 1.0152, 1e-4);
  EXPECT_DOUBLE_EQ(m.parame.z(0, 1), raised);
  EXPECT_DOUBLE_EQ(m.parame.z(0, 3), 1.00 * f0);
  EXPECT_DOUBLE_EQ(m.parame.z(2, 3), raised);
  EXPECT_DOUBLE_EQ(m.parame.z(2, 1), 1.50 * f2);
  for (int c : {1, 3, 4, 5}) {
    EXPECT_EQ(m.parame.z(c, 1), z0(c, 1)) << c;  // in range, or analytic (orders 3, 4)
    EXPECT_EQ(m.parame.z(c, 3), z0(c, 3)) << c;
  }
  for (int c = 0; c <= 5; ++c) EXPECT_EQ(m.parame.z(c, 2), z0(c, 2));
  EXPECT_EQ(column(1, 2), table2);
  EXPECT_EQ(column(2, 1), before[1]);  // order 0 untouched
  EXPECT_EQ(column(4, 1), before[3]);  // order 2 untouched

  // The density: every set reads at s/kappa_new what it read at s/kappa_old.
  auto same_density = [&](const Array2<double>& zold, const char* when) {
    SCOPED_TRACE(when);
    const std::vector<double> sph = column(1, 1), d1 = column(3, 1);
    double scale1 = 0.0;
    for (double v : before[2]) scale1 = std::max(scale1, std::abs(v));
    for (int k : {1, 3})
      for (double s = 0.02; s < 1.1; s += 0.037) {
        EXPECT_NEAR(read(sph, s, m.parame.z(0, k), 0), read(before[0], s, zold(0, k), 0), 2e-5) << k << " " << s;
        EXPECT_NEAR(read(d1, s, m.parame.z(2, k), 1), read(before[2], s, zold(2, k), 1), 1e-4 * scale1)
            << k << " " << s;
      }
    EXPECT_EQ(sph[0], 1.0);  // the valence table stays normalised to one electron
  };
  same_density(z0, "first rescale");

  // Kappa refined lower again: the table carries both factors.
  m.parame.z(0, 1) = 0.58;
  Array2<double> zold = z0;
  zold(0, 1) = 0.58 / f0;
  zold(0, 3) = m.parame.z(0, 3) / f0;
  m.refl.snlm = 1.16;
  newscat(m, 2, 3, m.atoms.ifz);
  EXPECT_DOUBLE_EQ(m.parame.z(0, 1), 1.16 / limit);
  zold(2, 1) = z0(2, 1);
  zold(2, 3) = z0(2, 3);
  same_density(zold, "second rescale");

  const std::string out = listing();
  EXPECT_NE(out.find(" Kappa's passing the lower limit: max[sin(theta)/lambda]/(3-MGRD)*GRD =  0.6091"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Table :  1 Element - C       \n             <J0>sph   <J0>      <J1>      <J2>      <J3>      "
                     "<J4>\n Modified?    yes       no        yes       no        no        no \n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  3         1.0152    1.1000    0.6091    1.0000    3.0000    0.3000"), std::string::npos) << out;
  EXPECT_NE(out.find(" SPHV   CHFW   Valence electrons :   4   (re-calculated)\n CONF   2(2S2S)+ 2(2P2P)"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" DEFV   CHFW   <J1> / (2*sinthl)**1   (re-calculated)\n CONF   (2S2P)"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Table :  2"), std::string::npos);
}

// A read table only has its kappas rescaled and says so; the banner belongs to
// table 1 alone; a table whose kappas are all 2 or more is never touched.
TEST_F(Newscat, ReadTablesAndLargeKappas) {
  set_kappas(1, 1, {0.90, 1.0, 1.0, 1.0, 1.0, 1.0});
  set_kappas(2, 2, {0.58, 0.5, 1.0, 1.0, 1.0, 1.0});
  set_kappas(3, 2, {1.20, 1.0, 1.0, 1.0, 1.0, 1.0});
  const std::vector<double> sph = column(1, 2), j0 = column(2, 2);
  m.refl.snlm = 1.2;
  newscat(m, 2, 3, m.atoms.ifz);
  EXPECT_EQ(m.parame.z(0, 1), 0.90);
  EXPECT_DOUBLE_EQ(m.parame.z(0, 2), 1.2 / limit);
  EXPECT_DOUBLE_EQ(m.parame.z(0, 3), 1.20 * (1.2 / limit) / 0.58);
  EXPECT_DOUBLE_EQ(m.parame.z(1, 2), 1.2 / limit);
  EXPECT_EQ(column(1, 2), sph);
  EXPECT_EQ(column(2, 2), j0);
  const std::string out = listing();
  EXPECT_EQ(out.find("Kappa's passing"), std::string::npos) << out;
  EXPECT_NE(out.find(" Table :  2 Element - O"), std::string::npos) << out;
  EXPECT_NE(out.find(" SPHV   RDTB      (not modified)\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" DEFV   RDTB   <J0> / (2*sinthl)**0 (not modified)\n"), std::string::npos) << out;

  // s_max 4.5 would move every kappa below 2.28, but kappas of 2 and more never count.
  std::filesystem::remove("listing.out");
  ASSERT_EQ(vq::units().open(m.nparame.nout, "listing.out", {}), 0);
  for (int k = 1; k <= 3; ++k) set_kappas(k, 1, {2.2, 2.0, 2.5, 3.0, 2.1, 2.05});
  const std::vector<double> t1 = column(1, 1);
  m.refl.snlm = 4.5;
  newscat(m, 2, 3, m.atoms.ifz);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(m.parame.z(0, k), 2.2);
  EXPECT_EQ(column(1, 1), t1);
  EXPECT_EQ(listing(), "");
}

// An analytic spherical valence factor (RHFT) is re-tabulated from its
// Gaussians at the scaled s, so it too keeps the density.
TEST_F(Newscat, AnalyticSphericalTableKeepsTheDensity) {
  m.ch0.typv[1] = "RHFT";
  const double g[13] = {0.6, 10.0, 0.3, 3.0, 0.1, 0.5, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 1; i <= 13; ++i) m.factor.sph(i, 2) = g[i - 1];
  float s = 0.0f;
  for (int p = 1; p <= ntab; ++p, s += 0.01f) m.factor.fz(p, 1, 2) = sphsc(m.factor, 2, double(s));
  set_kappas(1, 1, {0.90, 1.0, 1.0, 1.0, 1.0, 1.0});
  set_kappas(2, 2, {0.58, 1.0, 1.0, 1.0, 1.0, 1.0});
  set_kappas(3, 2, {0.95, 1.0, 1.0, 1.0, 1.0, 1.0});
  const std::vector<double> before = column(1, 2);
  const Array2<double> z0 = m.parame.z;
  m.refl.snlm = 1.2;
  newscat(m, 2, 3, m.atoms.ifz);
  EXPECT_DOUBLE_EQ(m.parame.z(0, 2), 1.2 / limit);
  const std::vector<double> after = column(1, 2);
  EXPECT_EQ(after[0], 1.0);
  for (int k : {2, 3})
    for (double x = 0.02; x < 1.1; x += 0.041)
      EXPECT_NEAR(read(after, x, m.parame.z(0, k), 0), read(before, x, z0(0, k), 0), 2e-5) << k << " " << x;
}

// The least kappa a table allows is s_max / 1.97 for kappa and for the
// kappa' of tabulated deformation orders; an analytic order (3 and 4 of
// table 1) has none.  Kappas of the start below it, refined or fixed, are
// raised to it and named; at that value newscat changes nothing.
TEST_F(Newscat, StartKappasBelowTheTablesAreRaisedAndKeptThere) {
  m.refl.snlm = 1.4;
  const double least = 1.4 / limit;
  set_kappas(1, 1, {0.6, 0.75, 0.9, 0.5, 0.5, 0.5});
  set_kappas(2, 2, {1.0, 0.5, 1.0, 1.0, 1.0, 1.0});
  set_kappas(3, 1, {-1.0, 1.0, 1.0, 1.0, 1.0, 1.0});  // no expansion: left to the radial-function step
  EXPECT_EQ(kappa_floor(m, 1, 0), least);
  EXPECT_EQ(kappa_floor(m, 1, 3), least);  // order 2: a product of orbitals
  EXPECT_EQ(kappa_floor(m, 1, 4), 0.0);    // order 3: analytic
  EXPECT_EQ(kappa_floor(m, 2, 5), least);  // a table read from the input
  raise_start_kappas(m);
  const std::array<double, 6> want1 = {least, 0.75, 0.9, least, 0.5, 0.5}, want2 = {1.0, least, 1.0, 1.0, 1.0, 1.0};
  for (int c = 0; c <= 5; ++c) {
    EXPECT_EQ(m.parame.z(c, 1), want1[std::size_t(c)]) << c;
    EXPECT_EQ(m.parame.z(c, 2), want2[std::size_t(c)]) << c;
  }
  EXPECT_EQ(m.parame.z(0, 3), -1.0);
  const std::string out = listing();
  for (const char* l : {" >> 1/KS: start value 0.600000 raised to 0.710660", " >> 1/K2: start value 0.500000 raised",
                        " >> 2/K0: start value 0.500000 raised"})
    EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
  EXPECT_EQ(out.find("3/KS"), std::string::npos) << out;

  // newscat finds nothing to rescale: kappas and tables stay.
  const std::vector<double> before = column(1, 1);
  ASSERT_EQ(vq::units().open(m.nparame.nout, "listing2.out", {}), 0);
  newscat(m, 2, 2, m.atoms.ifz);
  for (int c = 0; c <= 5; ++c) EXPECT_EQ(m.parame.z(c, 1), want1[std::size_t(c)]) << c;
  EXPECT_EQ(column(1, 1), before);
  vq::units().close(m.nparame.nout);
  EXPECT_EQ(get("listing2.out"), "");
}
