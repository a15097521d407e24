// Atom density: closed forms, normalisation, derivatives against central
// differences, the local-frame path against the global one, the per-order
// radial functions of orbital products.
#include "density_support.hpp"

#include <cmath>
#include <random>

#include "density/rho.hpp"

namespace {

using namespace dens_test;

constexpr double kA0 = 0.529177249;
constexpr double kPi = 3.141592653589793;

class Rho : public InTempDir {};

// One carbon atom at the origin with two neighbours that fix its local frame.
void carbon(Model& m, int lmax) {
  small_model(m);
  m.atoms.natoms = 3;
  m.vqaply1.nasym = 3;
  const char* labels[3] = {"C(1)", "H(1)", "H(2)"};
  const double pos[3][3] = {{0, 0, 0}, {1.09, 0.1, -0.05}, {-0.3, 1.0, 0.2}};
  for (int i = 1; i <= 3; ++i) {
    m.labels.atlab(i) = labels[i - 1];
    m.atoms.xa(i) = pos[i - 1][0];
    m.atoms.ya(i) = pos[i - 1][1];
    m.atoms.za(i) = pos[i - 1][2];
    m.tables.isftb(i) = 1;
  }
  set_table(m, 1, "C");
  load_tables(m, 1);
  m.parms.lmax = lmax;
  m.multipoles.lmax(1) = lmax;
  m.multipoles.pv(1) = 4.2;
  m.multipoles.kappa(1, 1) = 0.98;
  for (int l = 0; l <= 6; ++l) m.multipoles.kappa(1, l + 2) = 0.9 + 0.05 * l;
  // Orders 5 and 6 have no default radial function; give them one.
  for (int l = 5; l <= 6; ++l) {
    m.multipoles.nxr(l, 1) = l;
    m.multipoles.zeta(l, 1) = 6.0;
  }
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-0.3, 0.3);
  for (int l = 0; l <= lmax; ++l)
    for (int mm = -l; mm <= l; ++mm) m.plocal.pilm(1, l, mm) = u(gen);
  m.localaxes.xaxis(1) = 2;
  m.localaxes.yaxis(1, 1) = 1;
  m.localaxes.yaxis(1, 2) = 3;
  m.localaxes.nlab(1, 1) = 1;
  m.localaxes.nlab(1, 2) = 2;
  m.atoms.natoms = 1;  // only the carbon carries a model; the neighbours are dummy atoms
  m.xfvq.ndum = 2;
  fixlr(m, m.io);
}

TEST_F(Rho, HydrogenOneSIsTheExactDensity) {
  Model m;
  small_model(m, 4, 1);
  m.atoms.natoms = 1;
  m.labels.atlab(1) = "H(1)";
  m.tables.isftb(1) = 1;
  set_table(m, 1, "H");
  load_tables(m, 1);
  m.multipoles.pv(1) = 1.0;
  m.multipoles.kappa(1, 1) = 1.0;
  m.multipoles.lmax(1) = 0;
  ASSERT_EQ(m.wavef.nvalel(1), 1);
  ASSERT_EQ(m.atoms.iz(1), 1);
  for (double r : {0.01, 0.3, 0.529177249, 1.0, 2.5}) {
    double rr = 0;
    const double exact = std::exp(-2.0 * r / kA0) / (kPi * kA0 * kA0 * kA0);
    const double got = rhoj(m, 1, 0.6 * r, 0.0, 0.8 * r, 1, 3, rr);
    EXPECT_NEAR(got / exact, 1.0, 1e-7) << r;
    EXPECT_DOUBLE_EQ(rr, r);
    EXPECT_EQ(rhoj(m, 1, 0.6 * r, 0.0, 0.8 * r, 1, 1, rr), 0.0);  // no core
  }
  // Net charge of the neutral atom, and nothing beyond the cut-off radius.
  double rr = 0;
  EXPECT_DOUBLE_EQ(m.multipoles.q(1), 0.0);
  EXPECT_EQ(rhoj(m, 1, 3.0001, 0, 0, 1, 3, rr), 0.0);
  EXPECT_DOUBLE_EQ(rhoj(m, 1, 3.0001, 0, 0, 1, 15, rr), 1.0 / 3.0001);
}

TEST_F(Rho, SlaterRadialFunctionsIntegrateToOne) {
  Model m;
  small_model(m);
  for (int n : {0, 1, 2, 4, 6})
    for (double kap : {0.8, 1.0, 1.3}) {
      double sum = 0;
      const double h = 0.002;
      for (int k = 1; k < 20000; ++k) {
        const double r = k * h;
        Derivs10 out{};
        radlfn(m, 3, n, 3.5, kap, 0, 0, r, out);
        sum += out[0] * r * r * h;
      }
      EXPECT_NEAR(sum, 1.0, 2e-6) << n << " " << kap;
    }
}

// Derivatives of code `value` by central differences, against the codes that
// claim them: gradient (3), diagonal (3), mixed (3) and the Laplacian.
void expect_derivatives(Model& m, int value, std::array<int, 10> codes, double x, double y, double z) {
  const double h = 1e-4;
  double r = 0;
  auto f = [&](double a, double b, double c) { return rhoj(m, 1, a, b, c, 6, value, r); };
  const double p[3] = {x, y, z};
  auto at = [&](int i, double di, int j, double dj) {
    double q[3] = {p[0], p[1], p[2]};
    q[i] += di;
    q[j] += dj;
    return f(q[0], q[1], q[2]);
  };
  const double f0 = f(x, y, z);
  const double scale = std::max(1.0, std::abs(f0));
  for (int i = 0; i < 3; ++i) {
    const double num = (at(i, h, i, 0) - at(i, -h, i, 0)) / (2 * h);
    const double got = rhoj(m, 1, x, y, z, 6, codes[std::size_t(i)], r);
    EXPECT_NEAR(got, num, 2e-6 * std::max(scale, std::abs(got))) << "d/d" << i;
    const double num2 = (at(i, h, i, 0) - 2 * f0 + at(i, -h, i, 0)) / (h * h);
    EXPECT_NEAR(rhoj(m, 1, x, y, z, 6, codes[std::size_t(3 + i)], r), num2, 2e-4 * scale) << "d2/d" << i << "2";
  }
  const int pa[3] = {0, 0, 1}, pb[3] = {1, 2, 2};
  for (int k = 0; k < 3; ++k) {
    const int i = pa[k], j = pb[k];
    const double num = (at(i, h, j, h) - at(i, h, j, -h) - at(i, -h, j, h) + at(i, -h, j, -h)) / (4 * h * h);
    EXPECT_NEAR(rhoj(m, 1, x, y, z, 6, codes[std::size_t(6 + k)], r), num, 2e-4 * scale) << "mixed " << k;
  }
  if (codes[9] != 0) {
    double lap = 0;
    for (int c = 0; c < 3; ++c) lap += rhoj(m, 1, x, y, z, 6, codes[std::size_t(3 + c)], r);
    EXPECT_NEAR(rhoj(m, 1, x, y, z, 6, codes[9], r), lap, 1e-9 * std::max(1.0, std::abs(lap)));
  }
}

TEST_F(Rho, DerivativesToSecondOrderAreCentralDifferences) {
  for (bool products : {false, true}) {
    Model m;
    carbon(m, 6);
    if (products) {
      // Radial functions of orders 0-2 from orbital products.
      m.wavef.chfw(1, 0) = m.wavef.chfw(1, 1) = m.wavef.chfw(1, 2) = 1;
      m.wavef.iprod1(0, 1, 1) = 2;  // 2S
      m.wavef.iprod2(0, 1, 1) = 2;
      m.wavef.iprod1(1, 1, 1) = 5;  // 2P 2S
      m.wavef.iprod2(1, 1, 1) = 2;
      m.wavef.iprod1(2, 1, 1) = 5;
      m.wavef.iprod2(2, 1, 1) = 5;
      for (int l = 0; l <= 2; ++l) newpmat(m, 1, l);
    }
    for (const auto& pt : {std::array<double, 3>{0.31, -0.22, 0.45}, {-0.8, 0.5, 0.1}, {0.05, 0.07, -0.12}}) {
      SCOPED_TRACE(products ? "orbital products" : "single Slater");
      expect_derivatives(m, 3, {5, 6, 7, 9, 10, 11, 12, 13, 14, 8}, pt[0], pt[1], pt[2]);
      expect_derivatives(m, 4, {26, 27, 28, 29, 30, 31, 32, 33, 34, 0}, pt[0], pt[1], pt[2]);
    }
  }
}

TEST_F(Rho, AllDerivativesAtOnceAreTheCodesOneByOne) {
  // The topology program's path (no distance handling), single Slater and
  // orbital-product radial functions, to the last bit; with the shells
  // gathered as well (only the orbitals and products the matrices need), a
  // population of order 2 cleared (its radial function not formed), and
  // the valence kappa changed between points (the kept normalisations).
  for (bool gather : {false, true})
    for (bool products : {false, true}) {
      Model m;
      carbon(m, 6);
      m.for_vqbas = 1;
      if (products) {
        m.wavef.chfw(1, 1) = 1;
        m.wavef.iprod1(1, 1, 1) = 5;  // 2P 2S
        m.wavef.iprod2(1, 1, 1) = 2;
        newpmat(m, 1, 1);
      }
      for (int mm = -2; mm <= 2; ++mm) m.multipoles.pjlm(1, 2, mm) = 0.0;
      if (gather) {
        gather_shells(m);
        ASSERT_TRUE(m.shellterms.at(0).held);
        // The core matrix of carbon holds the s functions only.
        EXPECT_LT(m.shellterms[0].orbitals.size(), std::size_t(m.orbitals.nbas(1)));
      }
      static constexpr int kCodes[10] = {3, 5, 6, 7, 9, 10, 11, 12, 13, 14};
      for (const double kappa : {0.98, 1.03})
        for (const auto& pt : {std::array<double, 3>{0.31, -0.22, 0.45}, {-0.8, 0.5, 0.1}, {0.0, 0.0, 0.0}})
          for (int nder = 0; nder <= 2; ++nder) {
            m.multipoles.kappa(1, 1) = kappa;
            Derivs10 all{};
            rhoj_derivs(m, 1, pt[0], pt[1], pt[2], 6, nder, all);
            const int count = nder == 0 ? 1 : nder == 1 ? 4 : 10;
            for (int k = 0; k < 10; ++k) {
              double r = 0;
              const double one = k < count ? rhoj(m, 1, pt[0], pt[1], pt[2], 6, kCodes[k], r) : 0.0;
              EXPECT_EQ(all[std::size_t(k)], one) << gather << products << " " << nder << " " << k;
            }
          }
    }
}

TEST_F(Rho, NuclearCodesAreTheCoulombTerms) {
  Model m;
  carbon(m, 2);
  double r = 0;
  const double x = 0.3, y = -0.4, z = 1.2, d = std::sqrt(x * x + y * y + z * z);
  EXPECT_DOUBLE_EQ(rhoj(m, 1, x, y, z, 6, 15, r), 6 / d);
  EXPECT_DOUBLE_EQ(rhoj(m, 1, x, y, z, 6, 18, r), -6 * z / (d * d * d));
  EXPECT_NEAR(rhoj(m, 1, x, y, z, 6, 19, r), 3 * 6 * x * x / std::pow(d, 5) - 6 / std::pow(d, 3), 1e-12);
  EXPECT_EQ(rhoj(m, 1, 0, 0, 0, 6, 15, r), 0.0);
  EXPECT_EQ(r, 1e-9);
  // The topology program's switch: no distance handling, nuclear codes give 0.
  m.for_vqbas = 1;
  r = -5;
  EXPECT_EQ(rhoj(m, 1, x, y, z, 6, 15, r), 0.0);
  EXPECT_EQ(r, -5);
}

TEST_F(Rho, CoreValenceAndDeformationCodesSplitTheDensity) {
  Model m;
  carbon(m, 4);
  double r = 0;
  const double x = 0.2, y = 0.3, z = -0.1;
  const double core = rhoj(m, 1, x, y, z, 6, 1, r), val = rhoj(m, 1, x, y, z, 6, 2, r);
  EXPECT_NEAR(rhoj(m, 1, x, y, z, 6, 3, r), core + val, 1e-12);
  // idef = 0: the deformation density is the valence density.
  m.atoms.idef(1) = 0;
  EXPECT_DOUBLE_EQ(rhoj(m, 1, x, y, z, 6, 4, r), val);
  // The neutral spherical atom has no deformation density.
  m.atoms.idef(1) = 1;
  m.multipoles.pv(1) = m.wavef.nvalel(1);
  m.multipoles.kappa(1, 1) = 1.0;
  m.multipoles.pjlm.fill(0.0);
  EXPECT_NEAR(rhoj(m, 1, x, y, z, 6, 4, r), 0.0, 1e-13);
  // The source-function switches: core only, or no core.
  m.sourcefunction.lcore = 1;
  EXPECT_DOUBLE_EQ(rhoj(m, 1, x, y, z, 6, 3, r), core);
  m.sourcefunction = {0, 1};
  EXPECT_NEAR(rhoj(m, 1, x, y, z, 6, 3, r), rhoj(m, 1, x, y, z, 6, 2, r), 1e-14);
}

TEST_F(Rho, LocalFrameAgreesWithGlobalFrameForDensitiesAndLaplacian) {
  for (int sign : {1, -1}) {  // right- and left-handed local frame
    Model m;
    carbon(m, 4);
    m.localaxes.xaxis(1) = 2 * sign;
    m.axbuf.dset.fill(0);
    fixlr(m, m.io);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 10; ++k) {
      const double x = u(gen), y = u(gen), z = u(gen);
      for (int code : {1, 2, 3, 4, 8}) {
        double r1 = 0, r2 = 0;
        const double a = rhoi(m, 1, x, y, z, code, r1), b = rhoj(m, 1, x, y, z, 6, code, r2);
        EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::abs(b))) << "code " << code << " sign " << sign;
        EXPECT_EQ(r1, r2);
      }
    }
  }
}

// The radial function of an orbital product is the product of the two
// orbitals, whichever is named first.
TEST_F(Rho, OrbitalProductRadialFunctionIsSymmetric) {
  Model m;
  carbon(m, 1);
  const Wavef& wf = m.wavef;
  auto orbital = [&](int k, double r) {
    double s = 0;
    for (int j = 1; j <= wf.nfun(k, 1); ++j) {
      const int n = wf.nqfun(k, j, 1);
      const double z = wf.expfun(k, j, 1) / kA0;
      s += wf.cofun(k, j, 1) * std::pow(2 * z, n) * std::sqrt(2 * z / std::tgamma(2 * n + 1)) * std::pow(r, n - 1) *
           std::exp(-z * r);
    }
    return s;
  };
  std::vector<double> radial[2];
  for (int order = 0; order < 2; ++order) {
    m.newdensitymatrix.newpij.fill(0.0);
    m.wavef.iprod1(1, 1, 1) = order == 0 ? 2 : 5;
    m.wavef.iprod2(1, 1, 1) = order == 0 ? 5 : 2;
    newpmat(m, 1, 1);
    m.rhopi = {1, 1};
    for (double r : {0.1, 0.4, 0.9, 1.7}) radial[order].push_back(rhowfn(m, 3, 2, 1, 1.0, 0, 0, r));
  }
  int i = 0;
  for (double r : {0.1, 0.4, 0.9, 1.7}) {
    const double want = orbital(2, r) * orbital(5, r);
    EXPECT_NEAR(radial[0][std::size_t(i)], want, 1e-10 * std::abs(want) + 1e-14);
    EXPECT_DOUBLE_EQ(radial[1][std::size_t(i)], radial[0][std::size_t(i)]);
    ++i;
  }
}

TEST_F(Rho, CutOffTruncationAndThePointOnTheNucleus) {
  Model m;
  carbon(m, 4);
  double r = 0;
  EXPECT_EQ(rhoj(m, 1, 0, 0, 3.0 + 1e-9, 6, 3, r), 0.0);
  EXPECT_GT(rhoj(m, 1, 0, 0, 3.0 - 1e-9, 6, 3, r), 0.0);
  // LMAX below an atom's order truncates its expansion; below 0 drops it.
  const double full = rhoj(m, 1, 0.3, 0.2, 0.1, 6, 3, r);
  m.parms.lmax = -1;
  const double spherical = rhoj(m, 1, 0.3, 0.2, 0.1, 6, 3, r);
  EXPECT_NE(full, spherical);
  EXPECT_DOUBLE_EQ(spherical, rhoj(m, 1, 0.3, 0.2, 0.1, 6, 1, r) + rhoj(m, 1, 0.3, 0.2, 0.1, 6, 2, r));
  // On the nucleus every function is taken at rmin, with the warning.
  testing::internal::CaptureStdout();
  const double at0 = rhoj(m, 1, 0, 0, 0, 6, 3, r);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::isfinite(at0));
  EXPECT_NE(out.find(" WARNING!!! STO(): point too close:"), std::string::npos);
}

}  // namespace
