// Becker-Coppens extinction: the factor against the closed formulas, and the
// structural factor d(F^2 y)/d(F^2) and the parameter derivatives against
// finite differences for every type, distribution, isotropic and anisotropic
// parameters, X-rays and neutrons, F^2 and F refinement.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "refine/extinction.hpp"
#include "refine/modules.hpp"

using namespace vq::refine;

namespace {

Model small_model() {
  Model m;
  m.setdefaults();
  vq::common().verbose = -1;
  Model::Limits lim;
  lim.nat = 1;
  lim.nzz = 1;
  lim.ntb = 1;
  lim.nfunc = 2;
  lim.nov = 20;
  lim.nref = 10;
  m.create(lim);
  m.vqfit_init();
  return m;
}

struct Case {
  int type, distr;
  bool aniso;
  int mosaic;
  bool neutron;
};

std::string name(const Case& c, double s, bool f2) {
  return "type " + std::to_string(c.type) + (c.distr == 1 ? " Gauss" : " Lorentz") + (c.aniso ? " aniso" : " iso") +
         " mosaic " + std::to_string(c.mosaic) + (c.neutron ? " neutron" : " X-ray") + " s=" + std::to_string(s) +
         (f2 ? " F2" : " F");
}

// Sets up one reflection and parameters giving y of about 0.6 to 0.9.
void setup(Model& m, const Case& c, double s, double fsq) {
  Npar& np = m.npar;
  np.iext = c.aniso ? 2 : 1;
  np.itypex = c.type;
  np.idistr = c.distr;
  np.imosaic = c.mosaic;
  np.mode[0] = c.neutron ? -4 : 0;
  m.cnst.gamma = 2000.0;  // large enough for the primary term to matter
  Parame& p = m.parame;
  p.sc[1] = 0.87;
  p.ec.fill(0.0);
  p.kec.fill(0);
  const bool general = c.type != 1 && c.type != 2;
  if (!c.aniso) {
    p.ec[0] = c.type == 2 ? 6e-4 : 5e-4;
    p.kec[0] = 3;
    if (general) {
      p.ec[1] = 4e-4;
      p.kec[1] = -5;  // used by its absolute value
    }
  } else {
    // value along u: g = P = 5e-4, or 1/P = 5e-4 (type II, mosaic model 1)
    const bool inverse = c.type == 2 || c.mosaic == 1;
    const double scale = inverse ? 4e6 : 2.5e-7;
    const double e[6] = {1.1, 0.8, 1.3, 0.15, -0.1, 0.2};
    for (int k = 0; k < 6; ++k) {
      p.ec[std::size_t(k)] = e[k] * scale;
      p.kec[std::size_t(k)] = 10 + k;
    }
    if (general) {
      p.ec[6] = 4e-4;
      p.kec[6] = 2;
    }
  }
  Refl& r = m.refl;
  r.ihkl = {2, -1, 3};
  r.iq = 2;
  r.sinthl = s;
  r.ndat = 8;
  r.dat = {0.5, 0.48, 0.6, 0.64, 0.2, 0.9, 0.3826, 0.71073};  // T, u1, u2, wavelength
  r.fcs2 = p.sc[1] * p.sc[1] * fsq;
  r.fcs = std::sqrt(r.fcs2);
}

// Observable with extinction for the current model (F^2 y or |F| sqrt(y)).
double observable(Model& m, bool f2) {
  philip2(m, f2);
  return f2 ? m.refl.fcs2 * m.refl.extinc : m.refl.fcs * std::sqrt(m.refl.extinc);
}

// Five-point central difference of g at x.
template <class G>
double central(G g, double x, double h) {
  return (8.0 * (g(x + h) - g(x - h)) - (g(x + 2 * h) - g(x - 2 * h))) / (12.0 * h);
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (int type : {1, 2, 3, 4})
    for (int distr : {1, 2})
      for (bool aniso : {false, true})
        for (int mosaic : {0, 1})
          for (bool neutron : {false, true}) {
            if (!aniso && mosaic == 1) continue;
            if (type == 2 && distr == 2) continue;  // type II has no distribution
            cases.push_back({type, distr, aniso, mosaic, neutron});
          }
  return cases;
}

}  // namespace

// d(F^2 y)/d(F^2) is the factor on every structural derivative.
TEST(Extinction, StructuralFactorIsTheExactDerivative) {
  Model m = small_model();
  for (const Case& c : all_cases()) {
    for (double s : {0.45, 1.2}) {
      const double fsq = 900.0;
      setup(m, c, s, fsq);
      philip2(m, true);
      const double y = m.refl.extinc, ext = m.refl.extink;
      ASSERT_LT(y, 0.99) << name(c, s, true);
      ASSERT_GT(y, 0.3) << name(c, s, true);
      const double k2 = m.parame.sc[1] * m.parame.sc[1];
      auto yf2 = [&](double f) {
        setup(m, c, s, f / k2);
        philip2(m, true);
        return f * m.refl.extinc;
      };
      const double f2 = k2 * fsq;
      const double num = central(yf2, f2, 1e-3 * f2);
      EXPECT_NEAR(ext, num, 1e-7 * std::abs(num)) << name(c, s, true);
      // F refinement: the factor extink / sqrt(y) is d(|F| sqrt(y))/d|F|
      auto yf = [&](double f) {
        setup(m, c, s, f * f / k2);
        philip2(m, false);
        return f * std::sqrt(m.refl.extinc);
      };
      const double fnum = central(yf, std::sqrt(f2), 1e-3 * std::sqrt(f2));
      EXPECT_NEAR(ext / std::sqrt(y), fnum, 1e-7 * std::abs(fnum)) << name(c, s, false);
    }
  }
}

// The polarisation-averaged factor of the earlier form (an extra cos^2 2theta
// on the secondary term, no cross term) is off by about a percent; the exact
// one above replaces it.
TEST(Extinction, EarlierXrayFactorWasOff) {
  Model m = small_model();
  const Case c{1, 1, false, 0, false};
  setup(m, c, 0.45, 900.0);
  philip2(m, true);
  const double lam = 0.71073, st = lam * 0.45, ct = std::sqrt(1 - st * st);
  const double c2 = ct * ct - st * st, s2 = 2 * st * ct, k2 = c2 * c2;
  const double as = 0.58 + 0.48 * c2 + 0.24 * c2 * c2, bs = 0.02 - 0.025 * c2;
  const double x = 5e-4 * 0.5 * 900.0 / s2, x2 = k2 * x;
  const double ys = bcfactor(as, bs, 2.12, x), ys2 = bcfactor(as, bs, 2.12, x2);
  const double zs = zzfunc(as, bs, 2.12, x), zs2 = zzfunc(as, bs, 2.12, x2);
  const double old = (k2 * k2 * ys2 * (1 / k2 + x2 * zs2) + ys * (1 + x * zs)) / (1 + k2);
  EXPECT_GT(std::abs(old - m.refl.extink) / m.refl.extink, 3e-3);
}

// Derivatives of the observable with respect to every extinction parameter.
TEST(Extinction, ParameterDerivatives) {
  Model m = small_model();
  for (const Case& c : all_cases()) {
    for (bool f2 : {true, false}) {
      const double s = c.distr == 2 ? 1.2 : 0.45;  // Lorentzian: also cos 2theta < 0
      setup(m, c, s, 900.0);
      m.deriv.dera.fill(0.0);
      philip2(m, f2);
      const Array1<double> dera = m.deriv.dera;
      for (int k = 1; k <= 7; ++k) {
        const int num = std::abs(m.parame.kec[std::size_t(k - 1)]);
        if (num == 0) continue;
        const double p0 = m.parame.ec[std::size_t(k - 1)];
        auto g = [&](double v) {
          setup(m, c, s, 900.0);
          m.parame.ec[std::size_t(k - 1)] = v;
          return observable(m, f2);
        };
        const double d = central(g, p0, 1e-4 * std::abs(p0));
        EXPECT_NEAR(dera(num), d, 1e-7 * std::abs(d) + 1e-9 * std::abs(dera(num)) + 1e-300)
            << name(c, s, f2) << " parameter " << k;
        EXPECT_NE(dera(num), 0.0) << name(c, s, f2) << " parameter " << k;
      }
    }
  }
}

// The factor itself against the Becker-Coppens formulas written out.
TEST(Extinction, FactorMatchesTheFormulas) {
  Model m = small_model();
  const double lam = 0.71073, s = 0.45, T = 0.5, fsq = 900.0;
  const double st = lam * s, ct = std::sqrt(1 - st * st), c2 = ct * ct - st * st, s2 = 2 * st * ct;
  auto f = [](double A, double B, double cc, double x) { return std::pow(1 + cc * x + A * x * x / (1 + B * x), -0.5); };
  // type I, Gaussian, neutrons: y = f(x; A_G, B_G, 2.12)
  setup(m, {1, 1, false, 0, true}, s, fsq);
  philip2(m, true);
  const double AG = 0.58 + 0.48 * c2 + 0.24 * c2 * c2, BG = 0.02 - 0.025 * c2;
  const double x1 = 5e-4 * T * fsq / s2;
  EXPECT_NEAR(m.refl.extinc, f(AG, BG, 2.12, x1), 1e-14);
  // the same for X-rays: polarisation average over K = 1 and cos^2 2theta
  setup(m, {1, 1, false, 0, false}, s, fsq);
  philip2(m, true);
  const double K2 = c2 * c2;
  EXPECT_NEAR(m.refl.extinc, (f(AG, BG, 2.12, x1) + K2 * f(AG, BG, 2.12, K2 * x1)) / (1 + K2), 1e-14);
  // type II takes the primary-extinction coefficients for its secondary factor
  setup(m, {2, 1, false, 0, true}, s, fsq);
  philip2(m, true);
  const double Ap = 0.2 + 0.45 * c2, Bp = 0.22 - 0.12 * (0.5 - c2) * (0.5 - c2);
  EXPECT_NEAR(m.refl.extinc, f(Ap, Bp, 2, T * 6e-4 * fsq), 1e-14);
  // general type with primary extinction, Lorentzian, neutrons
  setup(m, {3, 2, false, 0, true}, s, fsq);
  philip2(m, true);
  const double AL = 0.025 + 0.285 * c2, BL = 0.15 - 0.2 * (0.75 - c2) * (0.75 - c2);
  const double rstar = 4e-4 / (1 + 4e-4 * s2 / 5e-4);
  // gamma (2000) holds lambda^4 of the WAVE card: the reflection's own
  // wavelength (0.71073, the card's in single precision) takes its place.
  const double gamma = 2000.0 * std::pow(0.71073 / m.cnst.wave, 4);
  const double yp = f(Ap, Bp, 2, gamma * fsq * 4e-4 * 4e-4);
  EXPECT_NEAR(m.refl.extinc, yp * f(AL, BL, 2, rstar * T * fsq * yp), 1e-14);
  // type 4 (general, no primary term)
  setup(m, {4, 2, false, 0, true}, s, fsq);
  philip2(m, true);
  EXPECT_NEAR(m.refl.extinc, f(AL, BL, 2, rstar * T * fsq), 1e-14);
}

TEST(Extinction, ReflectionsLeftUncorrected) {
  Model m = small_model();
  const Case c{3, 1, false, 0, false};
  // lambda s > 1 is taken as sin(theta) = 0.99
  setup(m, c, 0.99 / 0.71073, 900.0);
  philip2(m, true);
  const double y99 = m.refl.extinc;
  setup(m, c, 1.3 / 0.71073, 900.0);
  philip2(m, true);
  EXPECT_NEAR(m.refl.extinc, y99, 1e-12);
  EXPECT_LT(y99, 1.0);

  auto expect_free = [&](const std::string& what) {
    EXPECT_EQ(m.refl.extinc, 1.0) << what;
    EXPECT_EQ(m.refl.extink, 1.0) << what;
    for (int k = 1; k <= 20; ++k) EXPECT_EQ(m.deriv.dera(k), 0.0) << what << " " << k;
  };
  // s = 0: sin 2theta = 0, a message on standard output
  setup(m, c, 0.0, 900.0);
  m.deriv.dera.fill(5.0);
  testing::internal::CaptureStdout();
  philip2(m, true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" >>> Routine EXTINCT: Impossible theta for refln:    2  -1   3"), std::string::npos) << out;
  EXPECT_EQ(m.deriv.dera(3), 0.0);  // the extinction entries are cleared, nothing else touched
  EXPECT_EQ(m.deriv.dera(5), 0.0);
  EXPECT_EQ(m.deriv.dera(4), 5.0);
  m.deriv.dera.fill(0.0);
  expect_free("s = 0");
  // general type with rho = 0
  setup(m, c, 0.45, 900.0);
  m.parame.ec[1] = 0.0;
  m.deriv.dera.fill(0.0);
  philip2(m, true);
  expect_free("rho = 0");
  // anisotropic tensor not positive along u
  const Case a{1, 1, true, 0, false};
  setup(m, a, 0.45, 900.0);
  for (int k = 0; k < 6; ++k) m.parame.ec[std::size_t(k)] = -1e-7;
  m.deriv.dera.fill(0.0);
  philip2(m, true);
  expect_free("S <= 0");
  // anisotropic extinction on a reflection without direction cosines
  setup(m, a, 0.45, 900.0);
  m.refl.ndat = 2;
  philip2(m, true);
  expect_free("ndat = 2, anisotropic");
  // no path length on the reflection
  setup(m, c, 0.45, 900.0);
  m.refl.ndat = 0;
  philip2(m, true);
  expect_free("ndat = 0");
}
