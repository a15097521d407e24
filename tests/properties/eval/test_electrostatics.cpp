// Electrostatics of the pseudoatom model and of multipole moments: the
// radial functions against quad and sympy, the hydrogen atom in closed form,
// the potential of a multipole atom against an independent quadrature, the
// interaction tensors against sympy, moments of point charges, pair energies
// and the spherical-tensor conventions (make_electrostatics_reference.py).
#include "../../density/density_support.hpp"
#include "eval_support.hpp"

#include <map>
#include <random>

#include "common/error.hpp"
#include "common/freefm.hpp"
#include "density/newpoles.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/eval/mult.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/eval/nucprop.hpp"
#include "properties/eval/spherical.hpp"

namespace {

using namespace vq::props;
using evaltest::kA0;

struct Reference {
  std::vector<std::vector<double>> radial;  // R zeta n l F F' F'' A B
  std::map<std::array<int, 3>, double> tensor;
  std::vector<std::array<double, 4>> esp, esp1s;
  std::vector<std::array<double, 3>> pops;  // l m P
  std::vector<std::array<double, 4>> charges;
  std::map<std::pair<int, int>, double> spher;
};

const Reference& reference() {
  static const Reference r = [] {
    Reference ref;
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/properties/eval/electrostatics_reference.txt");
    for (std::string line; std::getline(in, line);) {
      std::istringstream is(line);
      std::string kind;
      is >> kind;
      std::vector<double> v;
      for (double x; is >> x;) v.push_back(x);
      if (kind == "RADIAL") ref.radial.push_back(v);
      else if (kind == "TENSOR") ref.tensor[{int(v[0]), int(v[1]), int(v[2])}] = v[3];
      else if (kind == "ESP") ref.esp.push_back({v[0], v[1], v[2], v[3]});
      else if (kind == "ESP1S") ref.esp1s.push_back({v[0], v[1], v[2], v[3]});
      else if (kind == "POP") ref.pops.push_back({v[0], v[1], v[2]});
      else if (kind == "CHARGE") ref.charges.push_back({v[0], v[1], v[2], v[3]});
      else if (kind == "SPHER") ref.spher[{int(v[0]), int(v[1])}] = v[2];
    }
    return ref;
  }();
  return r;
}

TEST(Radial, ClosedFormsAndSeriesAgainstQuadAndSympy) {
  const auto& rad = reference().radial;
  ASSERT_EQ(rad.size(), 42u);
  for (const auto& c : rad) {
    const double R = c[0], z = c[1], Fq = c[4], F = c[5], F1 = c[6], F2 = c[7], A = c[8], B = c[9];
    const int n = int(c[2]), l = int(c[3]);
    const std::string what = "R " + std::to_string(R) + " n " + std::to_string(n) + " l " + std::to_string(l);
    EXPECT_NEAR(Fq / F, 1.0, 1e-12) << what;  // quad and sympy agree
    // The closed forms lose digits to cancellation near the nucleus (the
    // inner integral is 1 - e^-x e_m(x)); from some tenths of an A on they
    // hold to rounding.
    const double tol = R >= 0.3 ? 1e-10 : 1e-5;
    if (R >= 0.05) {
      EXPECT_NEAR(fir(R, z, n, l) / F, 1.0, tol) << what;
      EXPECT_NEAR(dir(R, z, n, l, R) / F1, 1.0, tol) << what;
      EXPECT_NEAR(d2ir(R, z, n, l, R, R, true) / F2, 1.0, 10 * tol) << what;
    }
    // The series are for the neighbourhood of the nucleus (x = zeta R of a
    // few units at most; further out their alternating terms cancel).
    if (z * R <= 4.0) {
      // The series of G stops when a term falls below 1e-14 absolute, some
      // 1e-9 of G for the highest orders.
      EXPECT_NEAR(fir_1(R, z, n, l) * std::pow(R, l) / F, 1.0, 5e-9) << what;
      EXPECT_NEAR(polynom_ar(R, z, n, l) / A, 1.0, 1e-12) << what;
      if (n - l >= 0) {
        EXPECT_NEAR(polynom_br(R, z, n, l) / B, 1.0, 1e-11) << what;
      }
    }
  }
}

// Between 0.05 and 0.5 A both methods evaluate the same functions: F = G
// R^l, and dF/dx_k = (A R^l + l G R^(l-2)) d_k; second derivatives of the
// spherical terms d2ir against d2ir_1.  Orders 3 and 4 with steep functions
// lose digits in the closed form close in, so they start at 0.2 A.
TEST(Radial, SeriesAndClosedFormsAgreeNearTheNucleus) {
  const std::array<double, 3> u{0.48, -0.6, 0.64};
  for (auto [z, n, l] : {std::tuple{4.0, 2, 0}, {4.0, 2, 1}, {3.5, 2, 2}, {2.0, 2, 2}, {4.5, 3, 3}, {5.0, 4, 4},
                         {7.5, 0, 0}})
    for (double R = l <= 2 ? 0.05 : 0.2; R <= 0.5001; R += 0.05) {
      const std::array<double, 3> d{R * u[0], R * u[1], R * u[2]};
      EXPECT_NEAR(fir_1(R, z, n, l) * std::pow(R, l) / fir(R, z, n, l), 1.0, 5e-8) << R << " " << l;
      const double G = fir_1(R, z, n, l), A = polynom_ar(R, z, n, l);
      for (int k = 0; k < 3; ++k) {
        const double viaSeries = (A * std::pow(R, l) + l * G * std::pow(R, l - 2)) * d[std::size_t(k)];
        const double closed = dir(R, z, n, l, d[std::size_t(k)]);
        EXPECT_NEAR(viaSeries / closed, 1.0, 5e-7) << R << " " << l << " " << k;
      }
      if (l == 0)
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) {
            const double s = d2ir_1(R, z, n, 0, d[std::size_t(a)], d[std::size_t(b)], a == b);
            const double c = d2ir(R, z, n, 0, d[std::size_t(a)], d[std::size_t(b)], a == b);
            EXPECT_NEAR(s, c, 1e-9 * (std::abs(c) + 1)) << R << " " << a << b;
          }
    }
}

class Hydrogen : public dens_test::InTempDir {
protected:
  void SetUp() override {
    InTempDir::SetUp();
    dens_test::hydrogens(m, {{0, 0, 0}});
    install_electrostatics(m);
  }
  vq::density::Model m;
};

// V = (zeta + 1/r) exp(-2 zeta r) for the neutral 1s atom (zeta = 1/a0):
// the nucleus's 1/r screened by the electron; the electron's own potential
// at the nucleus is -zeta; there the field vanishes and the field gradient
// of the spherical cloud is isotropic, -4 pi rho(0)/3 on the diagonal, so
// its traceless part (the nuclear quadrupole coupling) is 0.
TEST_F(Hydrogen, OneSAtomInClosedForm) {
  const double zeta = 1.0 / kA0;
  for (double r : {0.01, 0.2, 0.529177249, 1.5, 4.0}) {
    Pfg v{};
    exactpfg(m, {0.6 * r, 0.0, -0.8 * r}, 3, v);
    const double exact = (zeta + 1.0 / r) * std::exp(-2.0 * zeta * r);
    EXPECT_NEAR(v[0] / exact, 1.0, 1e-9) << r;
    // E = -dV/dr along the radius.
    const double dv = -(2 * zeta * (zeta + 1 / r) + 1 / (r * r)) * std::exp(-2 * zeta * r);
    EXPECT_NEAR(v[1], -dv * 0.6, 1e-8 * std::abs(dv)) << r;
    EXPECT_NEAR(v[2], 0.0, 1e-12) << r;
  }
  Pfg e{};
  psatelepfg(m, 1, {0, 0, 0}, 3, e);
  EXPECT_NEAR(e[0], -zeta, 1e-12);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(e[std::size_t(k)], 0.0);
  const double g = -4.0 / (3.0 * kA0 * kA0 * kA0);  // -4 pi rho(0) / 3
  EXPECT_NEAR(e[4] / g, 1.0, 1e-7);
  EXPECT_NEAR(e[7] / g, 1.0, 1e-7);
  EXPECT_NEAR(e[9] / g, 1.0, 1e-7);
  EXPECT_EQ(e[5], 0.0);
  // Within RNCRIT the nucleus adds nothing: the total is the electron's.
  Pfg t{};
  exactpfg(m, {0, 0, 0}, 3, t);
  EXPECT_EQ(t, e);
  // Levels: entries beyond the one asked for stay zero.
  Pfg p1{}, p2{};
  exactpfg(m, {0.3, 0.1, 0.2}, 1, p1);
  exactpfg(m, {0.3, 0.1, 0.2}, 2, p2);
  for (int k = 1; k < 10; ++k) EXPECT_EQ(p1[std::size_t(k)], 0.0);
  for (int k = 4; k < 10; ++k) EXPECT_EQ(p2[std::size_t(k)], 0.0);
  testing::internal::CaptureStdout();
  EXPECT_THROW(psatelepfg(m, 1, {1, 0, 0}, 4, p1), vq::Stop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("PsAtEPF:: 3 < iPar < 1"), std::string::npos);
}

// The hydrogen of the reference script: a scaled 1s shell and deformation
// terms of orders 0 to 4 with single-Slater radial functions.
class MultipoleAtom : public Hydrogen {
protected:
  void SetUp() override {
    Hydrogen::SetUp();
    auto& mp = m.multipoles;
    mp.pv(1) = 0.8;
    mp.kappa(1, 1) = 1.1;
    mp.lmax(1) = 4;
    m.parms.lmax = 4;
    const int nl[5] = {2, 2, 2, 3, 4};
    const double zl[5] = {4.0, 4.0, 4.0, 4.5, 5.0}, kl[5] = {1.0, 0.95, 1.05, 1.0, 1.1};
    for (int l = 0; l <= 4; ++l) {
      mp.nxr(l, 1) = nl[l];
      mp.zeta(l, 1) = zl[l];
      mp.kappa(1, l + 2) = kl[l];
    }
    for (const auto& p : reference().pops) mp.pjlm(1, int(p[0]), int(p[1])) = p[2];
  }
};

TEST_F(MultipoleAtom, PotentialAgainstAQuadratureOfTheDensity) {
  const auto& ref = reference();
  ASSERT_EQ(ref.esp.size(), 4u);
  for (const auto& e : ref.esp) {
    Pfg v{};
    exactpfg(m, {e[0], e[1], e[2]}, 1, v);
    // The normalisations of the model's harmonics carry seven digits.
    EXPECT_NEAR(v[0], e[3], 2e-8) << e[0] << " " << e[1] << " " << e[2];
  }
}

// E = -grad V and G = -grad grad V, by central differences of V, on both
// sides of RECRIT; and the two methods give the same potential.
TEST_F(MultipoleAtom, FieldAndGradientAreDerivativesOfThePotential) {
  const double h = 1e-4;
  for (double recrit : {1e-5, 0.6}) {
    m.rpf.recrit = recrit;
    for (const Point3& p : {Point3{0.3, 0.2, -0.1}, Point3{0.05, -0.02, 0.03}, Point3{0.9, -0.4, 0.5}}) {
      Pfg v{};
      exactpfg(m, p, 3, v);
      auto V = [&](int a, double da, int b, double db) {
        Point3 q = p;
        q[std::size_t(a)] += da;
        q[std::size_t(b)] += db;
        Pfg w{};
        exactpfg(m, q, 1, w);
        return w[0];
      };
      static constexpr int pa[6] = {0, 0, 0, 1, 1, 2}, pb[6] = {0, 1, 2, 1, 2, 2};
      for (int k = 0; k < 3; ++k) {
        const double d = (V(k, -2 * h, k, 0) - 8 * V(k, -h, k, 0) + 8 * V(k, h, k, 0) - V(k, 2 * h, k, 0)) / (12 * h);
        EXPECT_NEAR(v[std::size_t(1 + k)], -d, 1e-6 * (1 + std::abs(d))) << recrit << " " << k;
      }
      for (int q = 0; q < 6; ++q) {
        const int a = pa[q], b = pb[q];
        const double d2 =
            (V(a, h, b, h) - V(a, h, b, -h) - V(a, -h, b, h) + V(a, -h, b, -h)) / (4 * h * h);
        EXPECT_NEAR(v[std::size_t(4 + q)], -d2, 2e-4 * (1 + std::abs(d2))) << recrit << " " << q;
      }
    }
  }
  Pfg near{}, far{};
  m.rpf.recrit = 1e-5;
  exactpfg(m, {0.3, 0.2, -0.1}, 3, near);
  m.rpf.recrit = 0.6;
  exactpfg(m, {0.3, 0.2, -0.1}, 3, far);
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(near[std::size_t(k)], far[std::size_t(k)], 1e-8 * (1 + std::abs(near[std::size_t(k)])));
}

// The density model's property codes now evaluate.
TEST_F(MultipoleAtom, PropertyCodesOfTheDensityModel) {
  Pfg v{};
  exactpfg(m, {0.9, -0.4, 0.5}, 2, v);
  EXPECT_DOUBLE_EQ(vq::density::rhoxyz(m, 0.9, -0.4, 0.5, 35), v[0]);
  EXPECT_DOUBLE_EQ(vq::density::rhoxyz(m, 0.9, -0.4, 0.5, 36), std::sqrt(v[1] * v[1] + v[2] * v[2] + v[3] * v[3]));
}

// The moment-based methods: far from the atom its moments (calccartmom)
// reproduce the exact potential, field and gradient (the density's tail
// beyond the point and the model's seven-digit harmonic normalisations are
// what is left); EPMM switches at the
// first zone radius (a point exactly there takes the moments); aMM never
// falls back to the exact terms; an unsupported method stops the program.
TEST_F(MultipoleAtom, MomentsStandForTheAtomFarAway) {
  const Point3 far{6.2, -8.4, 5.0};
  Pfg exact{}, moments{}, mixed{};
  m.epfg.method = 1;
  smartpfg(m, far, 1, 3, exact);
  m.epfg.method = 2;
  smartpfg(m, far, 0, 3, moments);
  for (int k = 0; k < 10; ++k)
    EXPECT_NEAR(moments[std::size_t(k)], exact[std::size_t(k)], 1e-6 * std::abs(exact[std::size_t(k)]) + 1e-13) << k;
  const double d = std::sqrt(6.2 * 6.2 + 8.4 * 8.4 + 5.0 * 5.0);
  m.epfg.method = 4;
  m.epfg.rinner = d;
  smartpfg(m, far, 0, 3, mixed);
  EXPECT_EQ(mixed, moments);
  m.epfg.rinner = d * (1 + 1e-12);
  smartpfg(m, far, 0, 3, mixed);
  EXPECT_EQ(mixed, exact);
  // Close to the nucleus the expansion is used all the same.
  m.epfg.method = 2;
  smartpfg(m, {0.1, 0.0, 0.0}, 0, 1, moments);
  Pfg direct{};
  multpfg({0, 0, 0}, {0.1 / kA0, 0, 0}, 4, copyatmom(m, 1), 1, direct);
  EXPECT_NEAR(moments[0], direct[0] / kA0, 1e-12 * std::abs(moments[0]));
  m.epfg.method = 3;
  m.epfg.line = "EPFG *MMM";
  vq::common().ff.line = "NUCPROP";
  vq::freefm(vq::common().ff);
  testing::internal::CaptureStdout();
  EXPECT_THROW(smartpfg(m, far, 0, 1, moments), vq::Stop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(
                " NUCPROP :: the molecular moments of the line \"EPFG *MMM\" stand for the molecule outside it, not at "
                "its nuclei or among its atoms: the potential, field and gradient at a point come from EPFG *EP, *AMM "
                "or *EPMM (line \"NUCPROP\" of the VQEVAL section)"),
            std::string::npos);
}

// At its own nucleus an atom's moment expansion has no value (q/R at R = 0):
// within RNCRIT the moment methods take the atom exactly, as EP does there,
// its nucleus left out.  The electrons' potential at the nucleus is, in
// closed form for this Hansen-Coppens atom, -(Pv kappa/a0 + P00 z0/(n0 + 2))
// (the 1s shell and the monopole's Slater function r^n0 exp(-z0 r)); only
// the dipole terms make a field there, E_k = P1k z1^2 / ((n1 + 1)(n1 + 2))
// (4/3) (the field of a density rho is the integral of rho r / r^3).
TEST_F(MultipoleAtom, MomentMethodsTakeTheAtomExactlyAtItsNucleus) {
  calccartmom(m, 0);
  const auto& mp = m.multipoles;
  const double v = -(0.8 * 1.1 / kA0 + mp.pjlm(1, 0, 0) * 4.0 / 4.0);
  const double z1 = 0.95 * 4.0, e1 = z1 * z1 / 12.0 * 4.0 / 3.0;
  const Point3 e{mp.pjlm(1, 1, 1) * e1, mp.pjlm(1, 1, -1) * e1, mp.pjlm(1, 1, 0) * e1};
  Pfg exact{};
  m.epfg.method = 1;
  smartpfg(m, {0, 0, 0}, 0, 3, exact);
  EXPECT_NEAR(exact[0], v, 1e-6 * std::abs(v));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(exact[std::size_t(1 + k)], e[std::size_t(k)], 1e-6) << k;
  for (const auto [method, rinner] : {std::pair{2, 6.0}, {4, 0.0}}) {
    m.epfg.method = method;
    m.epfg.rinner = rinner;
    for (const Point3& p : {Point3{0, 0, 0}, Point3{4e-6, -3e-6, 0}}) {
      Pfg v2{};
      smartpfg(m, p, 0, 3, v2);
      for (double x : v2) EXPECT_TRUE(std::isfinite(x)) << method;
      if (p[0] == 0.0) EXPECT_EQ(v2, exact) << method;
    }
  }
  // Beyond RNCRIT the expansion again.
  m.epfg.method = 2;
  Pfg out{}, direct{};
  smartpfg(m, {2e-5, 0, 0}, 0, 1, out);
  multpfg({0, 0, 0}, {2e-5 / kA0, 0, 0}, 4, copyatmom(m, 1), 1, direct);
  EXPECT_NEAR(out[0], direct[0] / kA0, 1e-12 * std::abs(out[0]));
}

TEST_F(Hydrogen, NeutralSphericalAtomHasNoMoments) {
  Pfg v{};
  m.epfg.method = 2;
  smartpfg(m, {2.0, 1.0, 0.5}, 1, 3, v);
  for (double x : v) EXPECT_EQ(x, 0.0);
}

// The traceless field gradient 1.5 (G - tr G/3) ordered by magnitude and
// eta = (e1 - e2)/e3: a general case, an axial one (eta 0) and a vanishing
// gradient (eta 0, not 0/0).
TEST(Efg, ShapeAndAsymmetry) {
  const EfgShape s = efg_shape({1, 0, 0, 2, 0, 6});  // diag(1, 2, 6): T = (-3, -1.5, 4.5)
  EXPECT_NEAR(s.e[0], -1.5, 1e-12);
  EXPECT_NEAR(s.e[1], -3.0, 1e-12);
  EXPECT_NEAR(s.e[2], 4.5, 1e-12);
  EXPECT_NEAR(s.eta, 1.0 / 3.0, 1e-12);
  EXPECT_NEAR(efg_shape({-2, 0, 0, 1, 0, 1}).eta, 0.0, 1e-12);
  const EfgShape z = efg_shape({0, 0, 0, 0, 0, 0});
  EXPECT_EQ(z.eta, 0.0);
  EXPECT_EQ(z.e, (std::array<double, 3>{0, 0, 0}));
}

TEST(InterTens, AgainstSympyDerivativesOfInverseR) {
  InterTens t;
  intertens({0.7, -1.3, 2.1}, 0.49 + 1.69 + 4.41, 8, t);
  ASSERT_EQ(reference().tensor.size(), 165u);
  for (const auto& [c, v] : reference().tensor)
    EXPECT_NEAR(t.counts(c[0], c[1], c[2]), v, 1e-12 * std::max(1.0, std::abs(v))) << c[0] << c[1] << c[2];
  EXPECT_DOUBLE_EQ(t(0, 2, 1, 2), t.counts(1, 1, 2));
  testing::internal::CaptureStdout();
  EXPECT_THROW(intertens({1, 0, 0}, 1, 9, t), vq::Stop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Interaction Tensors of order 9 and up not available"),
            std::string::npos);
  EXPECT_NEAR(t.counts(8, 0, 0), 315.0 * (6435 - 12012 + 6930 - 1260 + 35), 1e-6);  // orders to 8 filled
}

// Buckingham moments of point charges about the origin.
CartMoments cluster_moments(const std::vector<std::array<double, 4>>& q) {
  CartMoments c;
  vq::density::Tensor2 s2{};
  vq::density::Tensor3 s3{};
  vq::density::Tensor4 s4{};
  for (const auto& [qi, x, y, z] : q) {
    const double r[3] = {x, y, z};
    c.q += qi;
    for (int i = 0; i < 3; ++i) {
      c.mu[std::size_t(i)] += qi * r[i];
      for (int j = 0; j < 3; ++j) {
        at2(s2, i, j) += qi * r[i] * r[j];
        for (int k = 0; k < 3; ++k) {
          at3(s3, i, j, k) += qi * r[i] * r[j] * r[k];
          for (int l = 0; l < 3; ++l) at4(s4, i, j, k, l) += qi * r[i] * r[j] * r[k] * r[l];
        }
      }
    }
  }
  vq::density::rm2trace(3, s2);
  vq::density::comp2tens(s2);
  vq::density::rm3trace(3, s3);
  vq::density::comp3tens(s3);
  vq::density::rm4trace(3, s4);
  vq::density::comp4tens(s4);
  c.theta = s2;
  c.omega = s3;
  c.hex = s4;
  return c;
}

TEST(Moments, SphericalComponentsFollowStone) {
  const auto& ref = reference();
  const SphericalSet s = to_spherical(cluster_moments(ref.charges));
  const auto& d = s.d;
  const auto& o = s.o;
  const auto& h = s.h;
  std::array<double, 5> q = s.q;
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[std::size_t(k)], ref.spher.at({1, k}), 1e-13) << k;
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(q[std::size_t(k)], ref.spher.at({2, k}), 1e-13) << k;
  for (int k = 0; k < 7; ++k) EXPECT_NEAR(o[std::size_t(k)], ref.spher.at({3, k}), 1e-13) << k;
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(h[std::size_t(k)], ref.spher.at({4, k}), 1e-13) << k;
  vq::density::Tensor2 axial{-0.5, 0, 0, 0, -0.5, 0, 0, 0, 1};
  car2sphe(axial, q);
  EXPECT_EQ(q, (std::array<double, 5>{1, 0, 0, 0, 0}));
}

// The moments of a compact cluster far away stand for its charges: the
// potential, field and gradient of multpfg and the pair energy of eesij
// against the charges' own Coulomb sums (the truncation error is of the
// order (a/R)^5, some 1e-10 here; the hexadecapole terms, (a/R)^4, matter).
TEST(Moments, MultipoleExpansionOfPointCharges) {
  const auto& charges = reference().charges;
  const CartMoments c = cluster_moments(charges);
  const Point3 atom{0, 0, 0}, p{45.0, -55.0, 70.0};
  Pfg v{};
  multpfg(atom, p, 4, c, 3, v);
  double V = 0, E[3] = {}, G[6] = {};
  static constexpr int pa[6] = {0, 0, 0, 1, 1, 2}, pb[6] = {0, 1, 2, 1, 2, 2};
  for (const auto& [q, x, y, z] : charges) {
    const double d[3] = {p[0] - x, p[1] - y, p[2] - z};
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    V += q / r;
    for (int k = 0; k < 3; ++k) E[k] += q * d[k] / (r * r * r);
    for (int k = 0; k < 6; ++k)
      G[k] += -q * (3 * d[pa[k]] * d[pb[k]] - (pa[k] == pb[k] ? r * r : 0.0)) / std::pow(r, 5);
  }
  EXPECT_NEAR(v[0], V, 1e-9 * std::abs(V));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v[std::size_t(1 + k)], E[k], 3e-9 * std::abs(E[k]));
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(v[std::size_t(4 + k)], G[k], 1e-8 * std::abs(G[k]));

  // Two such clusters 100 bohr apart: the terms of eesij sum to their energy.
  std::vector<std::array<double, 4>> other;
  for (const auto& [q, x, y, z] : charges) other.push_back({-0.5 * q, -y, z, 0.5 * x});
  const CartMoments c2 = cluster_moments(other);
  const Point3 sep{60.0, 48.0, -64.0};
  const EnMoment e = eesij(sep, 10000.0, 4, c, c2);
  double sum = 0, exact = 0;
  for (int a = 0; a < 5; ++a)
    for (int b = a; b < 5; ++b) sum += e[std::size_t(a)][std::size_t(b)];
  for (const auto& [q1, x1, y1, z1] : charges)
    for (const auto& [q2, x2, y2, z2] : other)
      exact += q1 * q2 / std::sqrt(std::pow(sep[0] + x2 - x1, 2) + std::pow(sep[1] + y2 - y1, 2) + std::pow(sep[2] + z2 - z1, 2));
  EXPECT_NEAR(sum, exact, 1e-9 * std::abs(exact));
  EXPECT_NEAR(e[0][0], c.q * c2.q / 100.0, 1e-16);
  EXPECT_EQ(eesij(sep, 10000.0, 0, c, c2)[0][1], 0.0);  // L = 0: the charges alone
}

TEST(Moments, AxialDipolesAndPrefactors) {
  CartMoments a, b;
  a.mu = {0, 0, 0.7};
  b.mu = {0, 0, -1.3};
  const double R = 6.0;
  const EnMoment e = eesij({0, 0, R}, R * R, 1, a, b);
  EXPECT_NEAR(e[1][1], -2 * 0.7 * -1.3 / (R * R * R), 1e-15);
  EXPECT_EQ(e[0][0], 0.0);
  // A quadrupole with a charge: E(0,2) = q Theta_zz / R^3 on the axis
  // (prefactor 1/3 times T^(2)_zz = 2/R^3, times 3/2 from the trace-free
  // contraction), and the same from the quadrupole's side.
  CartMoments q, c;
  c.q = 0.5;
  q.theta = {-0.2, 0, 0, 0, -0.2, 0, 0, 0, 0.4};
  const EnMoment f = eesij({0, 0, R}, R * R, 2, c, q);
  EXPECT_NEAR(f[0][2], 0.5 * 0.4 / (R * R * R), 1e-15);
  const EnMoment g = eesij({0, 0, R}, R * R, 2, q, c);
  EXPECT_NEAR(g[0][2], 0.5 * 0.4 / (R * R * R), 1e-15);
}

// Rotating by R and back by its transpose restores every tensor; a
// rotation leaves the traces and the norm alone.
TEST(Moments, RotationAndItsTransposeRestore) {
  const CartMoments c = cluster_moments(reference().charges);
  const double a = 0.7, b = -1.2;
  const vq::density::Mat3 rz{std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1};
  const vq::density::Mat3 rx{1, 0, 0, 0, std::cos(b), std::sin(b), 0, -std::sin(b), std::cos(b)};
  vq::density::Mat3 r{};
  vq::density::mmult(rx, rz, r);  // r = rz rx
  vq::density::Mat3 rt = r;
  vq::density::transpose(rt);
  CartMoments j = c;
  rotmom(j, r);
  EXPECT_GT(std::abs(j.hex[0] - c.hex[0]), 1e-3);
  rotmom(j, rt);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(j.mu[std::size_t(i)], c.mu[std::size_t(i)], 1e-14);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(j.theta[std::size_t(i)], c.theta[std::size_t(i)], 1e-14);
  for (int i = 0; i < 27; ++i) EXPECT_NEAR(j.omega[std::size_t(i)], c.omega[std::size_t(i)], 1e-14);
  for (int i = 0; i < 81; ++i) EXPECT_NEAR(j.hex[std::size_t(i)], c.hex[std::size_t(i)], 1e-14);
  EXPECT_EQ(j.q, c.q);
}

TEST(Moments, UnitFactors) {
  vq::common().au.au_eval = 0;
  const auto d = momconvfact(0);
  EXPECT_DOUBLE_EQ(d[0], 2.54175);
  for (int l = 2; l <= 4; ++l) EXPECT_NEAR(d[std::size_t(l - 1)], 2.54175 * std::pow(kA0, l - 1), 1e-15);
  const auto inv = momconvfact(2);
  for (int l = 0; l < 4; ++l) EXPECT_NEAR(inv[std::size_t(l)] * d[std::size_t(l)], 1.0, 1e-15);
  vq::common().au.au_eval = 1;
  EXPECT_EQ(momconvfact(0), (std::array<double, 4>{1, 1, 1, 1}));
  vq::common().au.au_eval = 0;
  testing::internal::CaptureStdout();
  EXPECT_THROW(momconvfact(4), vq::Stop);
  testing::internal::GetCapturedStdout();
}

// Charged spherical atoms are point charges: the molecular moments are the
// Buckingham moments of the charges about the origin (here the cell
// origin), and an atom's own moments pass unchanged when it sits there.
class ChargedAtoms : public dens_test::InTempDir {};

TEST_F(ChargedAtoms, MolecularMomentsOfPointCharges) {
  vq::density::Model m;
  const std::vector<std::array<double, 3>> pos{{0.2, 0.1, -0.3}, {1.1, -0.4, 0.5}, {-0.7, 0.8, 0.2}};
  dens_test::hydrogens(m, pos);
  const double pv[3] = {0.7, 1.6, 0.75};
  for (int i = 1; i <= 3; ++i) {
    m.multipoles.pv(i) = pv[i - 1];
    m.atoms.jmask(i) = 1;
  }
  m.origin.option = 3;
  CartMoments mol;
  std::array<double, 6> parts{};
  molmom(m, 0, mol, parts);
  std::vector<std::array<double, 4>> charges;
  for (int i = 0; i < 3; ++i)
    charges.push_back({1.0 - pv[i], pos[std::size_t(i)][0] / kA0, pos[std::size_t(i)][1] / kA0, pos[std::size_t(i)][2] / kA0});
  const CartMoments ref = cluster_moments(charges);
  EXPECT_NEAR(mol.q, ref.q, 1e-14);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(mol.mu[std::size_t(i)], ref.mu[std::size_t(i)], 1e-13);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(mol.theta[std::size_t(i)], ref.theta[std::size_t(i)], 1e-12);
  for (int i = 0; i < 27; ++i) EXPECT_NEAR(mol.omega[std::size_t(i)], ref.omega[std::size_t(i)], 1e-12);
  for (int i = 0; i < 81; ++i) EXPECT_NEAR(mol.hex[std::size_t(i)], ref.hex[std::size_t(i)], 1e-12);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(parts[std::size_t(i)], 0.0);
    EXPECT_NEAR(parts[std::size_t(3 + i)], ref.mu[std::size_t(i)], 1e-13);
  }
  EXPECT_DOUBLE_EQ(m.cartesianmoments.pop(2), 1.6);
}

// A NEWPOLES expansion whose radial functions differ per (l, m), on an atom
// whose frame is turned against the global axes (right- and left-handed):
// its moments are those of its density, against a quadrature of that
// density over space in numpy (tests/density/make_newpoles_reference.py
// moments); the global populations paired with the radial moments of the
// local m gave others.
TEST_F(ChargedAtoms, NewpolesMomentsOfATurnedFrame) {
  const std::string data = std::string(VQ_SOURCE_DIR) + "/tests/density/data/";
  std::ifstream f(data + "newpoles_mdep.dat");
  const std::string text((std::istreambuf_iterator<char>(f)), {});
  std::map<std::string, std::vector<double>> ref;
  std::ifstream in(data + "newpoles_moments.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    std::string frame;
    is >> frame;
    for (double x; is >> x;) ref[frame].push_back(x);
  }
  ASSERT_EQ(ref.size(), 2u);
  for (const auto& [frame, want] : ref) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(want.size(), 10u);
    vq::density::Model m;
    dens_test::hydrogens(m, {{0, 0, 0}, {0.9, 0.1, 0}, {0.1, 1.0, 0.2}});
    for (int i = 1; i <= 3; ++i) m.atoms.jmask(i) = 1;
    std::string file = text;
    if (frame == "left") file.replace(file.find("1   2   2   1   3"), 17, "1   2  -2   1   3");
    std::ofstream("mdep.dat") << file;
    vq::common().ff.line = "NEWPOLES *FILE 2 2 mdep.dat";
    vq::freefm(vq::common().ff);
    testing::internal::CaptureStdout();
    vq::density::get_new_mult(m, 2, 2);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(m.radfun.inrf, 1);
    calccartmom(m, 0);
    const auto& cm = m.cartesianmoments;
    EXPECT_NEAR(cm.ch(1), 1.0 - want[0], 1e-12);
    // The model's harmonic normalisations carry seven digits.
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(cm.rmu(1, i), want[std::size_t(i)], 1e-6) << i;
    static constexpr int ti[6][2] = {{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int k = 0; k < 6; ++k) {
      const auto [i, j] = ti[k];
      EXPECT_NEAR(cm.teta(1, i, j), want[std::size_t(4 + k)], 1e-6) << i << j;
    }
  }
}

}  // namespace
