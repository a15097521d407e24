// Property evaluator: closed forms of the hydrogen atom and of a
// superposition of spherical atoms, derivatives against central differences,
// the derived properties and their guards, uncertainties, source weighting.
#include "density_support.hpp"

#include <cmath>
#include <random>

#include "common/error.hpp"
#include "density/eigen.hpp"
#include "density/rho.hpp"
#include "density/rhoxyz.hpp"

namespace {

using namespace dens_test;

constexpr double kA0 = 0.529177249;
constexpr double kPi = 3.141592653589793;
constexpr double kCF = 2.87123400019;

class Rhoxyz : public InTempDir {};

// Exact 1s hydrogen density at displacement d (Angstrom) in atomic units:
// rho = exp(-2r)/pi, grad = -2 rho r^, Laplacian = rho (4 - 4/r), Hessian
// 4 rho r^r^ - (2 rho / r)(I - r^r^).
struct Hyd {
  double rho = 0, lap = 0;
  std::array<double, 3> g{};
  std::array<double, 9> h{};
};
Hyd hydrogen_au(const std::array<double, 3>& dA) {
  Hyd o;
  std::array<double, 3> d{dA[0] / kA0, dA[1] / kA0, dA[2] / kA0};
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  o.rho = std::exp(-2 * r) / kPi;
  o.lap = o.rho * (4 - 4 / r);
  for (int i = 0; i < 3; ++i) {
    o.g[std::size_t(i)] = -2 * o.rho * d[std::size_t(i)] / r;
    for (int j = 0; j < 3; ++j) {
      const double uu = d[std::size_t(i)] * d[std::size_t(j)] / (r * r);
      o.h[std::size_t(i + 3 * j)] = 4 * o.rho * uu - 2 * o.rho / r * ((i == j ? 1.0 : 0.0) - uu);
    }
  }
  return o;
}

// Sum of hydrogen atoms at the positions, converted to Angstrom units.
Hyd superposition(const std::vector<std::array<double, 3>>& pos, const std::array<double, 3>& p) {
  Hyd s;
  for (const auto& a : pos) {
    const Hyd o = hydrogen_au({p[0] - a[0], p[1] - a[1], p[2] - a[2]});
    s.rho += o.rho / std::pow(kA0, 3);
    s.lap += o.lap / std::pow(kA0, 5);
    for (int i = 0; i < 3; ++i) s.g[std::size_t(i)] += o.g[std::size_t(i)] / std::pow(kA0, 4);
    for (int i = 0; i < 9; ++i) s.h[std::size_t(i)] += o.h[std::size_t(i)] / std::pow(kA0, 5);
  }
  return s;
}

TEST_F(Rhoxyz, HydrogenAndSphericalSuperpositionMatchClosedForms) {
  for (const auto& pos : {std::vector<std::array<double, 3>>{{0, 0, 0}},
                          std::vector<std::array<double, 3>>{{0, 0, 0}, {0.74, 0.1, -0.2}, {-0.3, 0.9, 0.4}}}) {
    Model m;
    hydrogens(m, pos);
    for (const auto& p : {std::array<double, 3>{0.2, -0.1, 0.3}, {0.5, 0.4, -0.6}, {1.1, 0.2, 0.05}}) {
      SCOPED_TRACE(pos.size());
      const Hyd e = superposition(pos, p);
      auto rel = [](double got, double want) { return std::abs(got - want) / std::max(1e-6, std::abs(want)); };
      EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 3), e.rho), 1e-7);
      EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 2), e.rho), 1e-7);
      EXPECT_EQ(rhoxyz(m, p[0], p[1], p[2], 1), 0.0);
      for (int c = 0; c < 3; ++c) EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 5 + c), e.g[std::size_t(c)]), 1e-7);
      EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 8), e.lap), 1e-7);
      double hn = 0;
      for (double v : e.h) hn += v * v;
      hn = std::sqrt(hn);
      const int diag[3] = {0, 4, 8}, mix[3] = {3, 6, 7};
      for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(rhoxyz(m, p[0], p[1], p[2], 9 + c), e.h[std::size_t(diag[c])], 1e-7 * hn);
        EXPECT_NEAR(rhoxyz(m, p[0], p[1], p[2], 12 + c), e.h[std::size_t(mix[c])], 1e-7 * hn);
      }
      const double gabs = std::sqrt(e.g[0] * e.g[0] + e.g[1] * e.g[1] + e.g[2] * e.g[2]);
      EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 43), gabs), 1e-7);

      // Energy densities from the exact rho, |grad rho| and Laplacian (au).
      const double ra = e.rho * std::pow(kA0, 3), ga = gabs * std::pow(kA0, 4), la = e.lap * std::pow(kA0, 5);
      const double t = kCF * std::pow(ra, 5.0 / 3.0);
      const double G = t + ga * ga / (72 * ra) + la / 6;
      const double a03 = std::pow(kA0, 3);
      EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 46), G / a03), 1e-6);
      const double ped = la / 4 - 2 * G;
      EXPECT_NEAR(rhoxyz(m, p[0], p[1], p[2], 47), ped <= 0 ? ped / a03 : 0.0, 1e-6 * std::abs(G / a03));
      EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 48), (la / 4 - G) / a03), 1e-6);
      const double D = t - ga * ga / (9 * ra) + la / 6;
      EXPECT_NEAR(rhoxyz(m, p[0], p[1], p[2], 41), 1 / (1 + (D / t) * (D / t)), 1e-7);
      EXPECT_NEAR(rhoxyz(m, p[0], p[1], p[2], 51), (t / G) / (1 + t / G), 1e-7);
      EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 42), (la / (4 * ra) - ga * ga / (8 * ra * ra)) / (kA0 * kA0)), 1e-6);
      EXPECT_LT(rel(rhoxyz(m, p[0], p[1], p[2], 44), ga / (2 * std::pow(3 * kPi * kPi, 1.0 / 3) * std::pow(ra, 4.0 / 3))),
                1e-6);
      // Hessian eigenvalues, ascending.
      std::array<double, 9> h = e.h;
      std::array<double, 3> ev{};
      rho_diag(h, ev);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(rhoxyz(m, p[0], p[1], p[2], 52 + k), ev[std::size_t(k)], 1e-7 * hn);
      EXPECT_NEAR(rhoxyz(m, p[0], p[1], p[2], 45), (ev[1] < 0 ? -1 : 1) * e.rho, 1e-7 * e.rho);
    }
  }
}

TEST_F(Rhoxyz, ValueDerivativesAreCentralDifferencesOnTheWaterModel) {
  Model m;
  load_water(m);
  const double h = 1e-4;
  for (int code : {3, 4, 15}) {
    for (const auto& p : {std::array<double, 3>{0.3, 0.25, 0.1}, {0.6, -0.3, 0.2}}) {
      double v = 0;
      std::array<double, 3> g{};
      std::array<double, 9> H{};
      value(m, p, 2, v, g, H, code, 0);
      auto f = [&](std::array<double, 3> q) {
        double w = 0;
        std::array<double, 3> gg{};
        std::array<double, 9> hh{};
        value(m, q, 0, w, gg, hh, code, 0);
        return w;
      };
      EXPECT_NEAR(v, code == 3 ? rhoxyz(m, p[0], p[1], p[2], 3) : v, 1e-14);
      const double scale = std::max(1.0, std::abs(v));
      for (int i = 0; i < 3; ++i) {
        auto q1 = p, q2 = p;
        q1[std::size_t(i)] += h;
        q2[std::size_t(i)] -= h;
        EXPECT_NEAR(g[std::size_t(i)], (f(q1) - f(q2)) / (2 * h), 2e-6 * scale) << code;
        for (int j = 0; j < 3; ++j) {
          auto a = p, b = p, c = p, d = p;
          a[std::size_t(i)] += h, a[std::size_t(j)] += h;
          b[std::size_t(i)] += h, b[std::size_t(j)] -= h;
          c[std::size_t(i)] -= h, c[std::size_t(j)] += h;
          d[std::size_t(i)] -= h, d[std::size_t(j)] -= h;
          EXPECT_NEAR(H[std::size_t(i + 3 * j)], (f(a) - f(b) - f(c) + f(d)) / (4 * h * h), 3e-4 * scale) << code;
        }
      }
    }
  }
  // Other codes give zeros, and nder 0 leaves gradient and Hessian at 0.
  double v = 1;
  std::array<double, 3> g{1, 1, 1};
  std::array<double, 9> H{};
  H.fill(1);
  value(m, {0.3, 0.2, 0.1}, 2, v, g, H, 8, 0);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(g[2], 0.0);
  value(m, {0.3, 0.2, 0.1}, 0, v, g, H, 3, 0);
  EXPECT_EQ(H[4], 0.0);
}

TEST_F(Rhoxyz, EveryCodeEvaluatesAndTheElectrostaticCodesNeedTheirRoutine) {
  Model m;
  load_water(m);
  const double x = 0.4, y = 0.3, z = 0.2;
  for (int code = 1; code <= 60; ++code) {
    if (code == 35 || code == 36) {
      try {
        rhoxyz(m, x, y, z, code);
        ADD_FAILURE() << code;
      } catch (const vq::Error& e) {
        EXPECT_NE(std::string(e.what()).find("property code " + std::to_string(code)), std::string::npos);
      }
      continue;
    }
    const double v = rhoxyz(m, x, y, z, code);
    EXPECT_TRUE(std::isfinite(v)) << code;
    if ((code >= 28 && code <= 34) || (code >= 37 && code <= 40) || code >= 55) {
      EXPECT_EQ(v, 0.0) << code;
    }
  }
  // With electrostatics installed: potential, field magnitude, and value().
  m.exactpfg = [](const vq::density::Model&, double, double, double, int mode, std::array<double, 10>& out) {
    out.fill(0);
    out[0] = 1.5;
    if (mode >= 2) out[1] = 3, out[2] = 0, out[3] = 4;
    if (mode >= 3)
      for (int k = 4; k < 10; ++k) out[std::size_t(k)] = k;
  };
  EXPECT_EQ(rhoxyz(m, x, y, z, 35), 1.5);
  EXPECT_EQ(rhoxyz(m, x, y, z, 36), 5.0);
  double v = 0;
  std::array<double, 3> g{};
  std::array<double, 9> H{};
  value(m, {x, y, z}, 0, v, g, H, 35, 1);
  EXPECT_EQ(g[0], -3.0);
  EXPECT_EQ(H[1], -5.0);  // xy
  EXPECT_EQ(H[3], -5.0);
  EXPECT_EQ(H[8], -9.0);  // zz
  value(m, {x, y, z}, 0, v, g, H, 35, 0);
  EXPECT_EQ(H[7], 8.0);  // yz
  // Frame switch: the local-frame sum agrees for densities; codes 15-25
  // switch back to the global frame for good.
  const double rho = rhoxyz(m, x, y, z, 3);
  m.flags = 0;
  EXPECT_NEAR(rhoxyz(m, x, y, z, 3), rho, 1e-10 * rho);
  rhoxyz(m, x, y, z, 15);
  EXPECT_EQ(m.flags, 1);
}

TEST_F(Rhoxyz, GuardsOfTheDerivedProperties) {
  Model m;
  hydrogens(m, {{0, 0, 0}});
  // Beyond the cut-off there is no density: ELF and LOL 0, NCI and SEDD
  // their guard values, DORI 0.
  for (int code : {41, 51, 46, 49}) EXPECT_EQ(rhoxyz(m, 5, 0, 0, code), 0.0) << code;
  EXPECT_EQ(rhoxyz(m, 5, 0, 0, 44), 1e10);
  EXPECT_EQ(rhoxyz(m, 5, 0, 0, 50), 100.0);
  // DNCUT above the density in atomic units switches ELF, KED and LOL off.
  const double rho_a = rhoxyz(m, 0.8, 0, 0, 3) * std::pow(kA0, 3);
  EXPECT_GT(rhoxyz(m, 0.8, 0, 0, 41), 0.0);
  m.dori_par.dncut = rho_a * 1.01;
  for (int code : {41, 42, 46, 51}) EXPECT_EQ(rhoxyz(m, 0.8, 0, 0, code), 0.0) << code;
  m.dori_par.dncut = 0;
  // The density window of NCI and DORI.
  const double rho = rhoxyz(m, 0.8, 0, 0, 3);
  EXPECT_LT(rhoxyz(m, 0.8, 0, 0, 44), 1e10);
  EXPECT_GT(rhoxyz(m, 0.8, 0.1, 0, 49), 0.0);
  m.dori_par.rhocut1 = rho * 1.01;
  EXPECT_EQ(rhoxyz(m, 0.8, 0, 0, 44), 1e10);
  EXPECT_EQ(rhoxyz(m, 0.8, 0.1, 0, 49), 0.0);
  m.dori_par = {0, 0, rho * 0.99};
  EXPECT_EQ(rhoxyz(m, 0.8, 0, 0, 44), 1e10);
  // A negative total density gives SRHO 0.
  m.dori_par = {};
  m.multipoles.pv(1) = -1.0;
  EXPECT_EQ(rhoxyz(m, 0.5, 0.1, 0, 45), 0.0);
}

TEST_F(Rhoxyz, SourceFunctionWeighting) {
  Model m;
  hydrogens(m, {{0, 0, 0}});
  const double rho = rhoxyz(m, 0.3, 0.4, 0, 3), nci = rhoxyz(m, 0.3, 0.4, 0, 44);
  m.sourcefunction.lsource = 1;
  m.sourcefunction.jref = 2;
  m.sourcefunction.ref[1] = {0.3, 0.4, 1.0};
  EXPECT_NEAR(rhoxyz(m, 0.3, 0.4, 0, 3), -rho / (4 * kPi * 1.0), 1e-15);
  EXPECT_EQ(rhoxyz(m, 0.3, 0.4, 0, 44), nci);
  // At the reference point itself the distance is 1e-8.
  m.sourcefunction.jref = 0;
  const double at_ref = rhoxyz(m, 0.3, 0.4, 1.0, 3);
  m.sourcefunction.jref = 2;
  EXPECT_NEAR(rhoxyz(m, 0.3, 0.4, 1.0, 3), -at_ref / (4 * kPi * 1e-8), 1e-9 * at_ref / 1e-8);
}

// Two refined parameters of atom a in the covariance matrix: Pv (type 35)
// and P10 (type 39), with variances v1 and v2 and covariance c.
void pv_p10_covariance(Model& m, int a, float v1, float v2, float c) {
  m.varcov.nparms = 2;
  m.varcov.allocatevarcov();
  m.varcov.itype(1) = 35;
  m.varcov.itype(2) = 39;
  m.varcov.iatom(1) = m.varcov.iatom(2) = a;
  m.varcov.mmu(1, 1) = v1;
  m.varcov.mmu(2, 2) = v2;
  m.varcov.mmu(1, 2) = c;
}

// The derivative of rho (code 26) or of its Laplacian (27) at a point with
// respect to a population, by central differences: set(h) moves it by h.
template <class Set>
double population_slope(Model& m, double x, double y, double z, int code, Set set) {
  const double h = 1e-4;
  set(h);
  fixlr(m, m.io);
  const double a = rhoxyz(m, x, y, z, code == 26 ? 3 : 8);
  set(-2 * h);
  fixlr(m, m.io);
  const double b = rhoxyz(m, x, y, z, code == 26 ? 3 : 8);
  set(h);
  fixlr(m, m.io);
  return (a - b) / (2 * h);
}

TEST_F(Rhoxyz, UncertaintiesFromTheCovarianceMatrix) {
  Model m;
  load_water(m);
  const double x = 0.35, y = 0.3, z = 0.15;
  m.varcov.nparms = 0;
  EXPECT_EQ(rhoxyz(m, x, y, z, 26), 0.0);
  // Two parameters: Pv of O(1) and P10 (type 39) of O(1), with variances
  // and a covariance.
  pv_p10_covariance(m, 1, 0.04f, 0.01f, 0.005f);
  // Derivatives by central differences of the model itself.
  auto drho = [&](int code, auto set) { return population_slope(m, x, y, z, code, set); };
  for (int code : {26, 27}) {
    const double d1 = drho(code, [&](double h) { m.multipoles.pv(1) += h; });
    const double d2 = drho(code, [&](double h) { m.plocal.pilm(1, 1, 0) += h; });
    const double want = std::sqrt(0.04f * d1 * d1 + 0.01f * d2 * d2 + 2 * 0.005f * d1 * d2);
    EXPECT_NEAR(rhoxyz(m, x, y, z, code), want, 1e-5 * want) << code;
  }
  // An inactive atom's parameters do not count.
  m.atoms.jmask(1) = 0;
  EXPECT_EQ(sigma(m, x, y, z, 26), 0.0);
}

// H(2) takes the populations of H(1) (its CHEMCON column): moving a
// parameter of H(1) moves both densities, and the uncertainty near H(2)
// counts both, also when H(1) itself is left out of the model (OMIT).
TEST_F(Rhoxyz, UncertaintyFollowsTiedAtomsToTheirMastersParameters) {
  Model m;
  load_water(m);
  m.atoms.ichem(3) = 2;
  const double x = m.atoms.xa(3) + 0.3, y = m.atoms.ya(3) - 0.2, z = m.atoms.za(3) + 0.25;
  pv_p10_covariance(m, 2, 0.04f, 0.01f, -0.006f);
  auto drho = [&](int code, auto set) { return population_slope(m, x, y, z, code, set); };
  for (int master_on : {1, 0}) {
    m.atoms.jmask(2) = master_on;
    for (int code : {26, 27}) {
      const double d1 = drho(code, [&](double h) {
        m.multipoles.pv(2) += h;
        m.multipoles.pv(3) += h;
      });
      const double d2 = drho(code, [&](double h) {
        m.plocal.pilm(2, 1, 0) += h;
        m.plocal.pilm(3, 1, 0) += h;
      });
      const double want = std::sqrt(0.04f * d1 * d1 + 0.01f * d2 * d2 - 2 * 0.006f * d1 * d2);
      const auto got = sigma(m, x, y, z, code);
      ASSERT_TRUE(got.has_value());
      EXPECT_NEAR(*got, want, 1e-5 * want) << code << " master on " << master_on;
      EXPECT_GT(want, 0.0);
    }
  }
}

TEST_F(Rhoxyz, TypeCodesAndSimpson) {
  const int cases[][3] = {{36, 0, 0}, {37, 1, 1}, {38, 1, -1}, {39, 1, 0}, {40, 2, 0}, {43, 2, 2}, {44, 2, -2},
                          {45, 3, 0}, {51, 3, -3}, {52, 4, 0}, {57, 4, 3}, {60, 4, -4}};
  for (const auto& c : cases) {
    int l = -1, mm = -1;
    lmtype(c[0], l, mm);
    EXPECT_EQ(l, c[1]) << c[0];
    EXPECT_EQ(mm, c[2]) << c[0];
  }
  vq::OpenOptions o;
  ASSERT_EQ(vq::units().open(8, "vq_eval.out", o), 0);
  int l = 5, mm = 5;
  lmtype(35, l, mm);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(mm, 0);
  EXPECT_NE(listing().find("This is not a multipole:"), std::string::npos);

  const double f3[3] = {1, 2, 4};
  EXPECT_DOUBLE_EQ(simpsn(f3, 3, 0.3), 0.1 * (1 + 8 + 4));
  std::vector<double> f(101);
  for (int k = 0; k < 101; ++k) f[std::size_t(k)] = std::pow(k * 0.01, 3);
  EXPECT_NEAR(simpsn(f.data(), 101, 0.01), 0.25, 1e-14);  // exact for cubics
  const double f2[2] = {1, 5};
  EXPECT_DOUBLE_EQ(simpsn(f2, 2, 3.0), 6.0);
}

}  // namespace

namespace {

TEST_F(Rhoxyz, HarmonicFamiliesComparedOnChannel33) {
  Model m;
  small_model(m);
  debuglm(m, 0, 0, 2, 1, 0.3, 0.4, 0.5);
  debuglm(m, 2, 8, 4, -3, 0.3, 0.4, 0.5);
  testing::internal::CaptureStdout();
  EXPECT_THROW(debuglm(m, 3, 0, 1, 0, 0.3, 0.4, 0.5), vq::Stop);
  testing::internal::GetCapturedStdout();
  vq::units().close(33);
  std::ifstream in("fort.33");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string out = ss.str();
  EXPECT_NE(out.find("\nlm= 2 1  d0  iProp= 0   "), std::string::npos) << out;
  EXPECT_NE(out.find("\nlm= 4-3  d2  iProp= 8   "), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos);  // the two families agree to l = 4
}

}  // namespace
