// Points and finite differences: the stencils on polynomials, the
// eigen-analysis, POINT on the hydrogen pair against the closed form and
// the numerical Hessian against the model's analytic one, the profile rows.
#include "eval_support.hpp"

#include <random>

#include "common/error.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/point.hpp"

namespace {

using namespace evaltest;
using vq::props::Mat3;
using vq::props::Vec3;

// A general quadratic and its exact derivatives.
struct Quadratic {
  double c = 0.7;
  Vec3 b{0.3, -1.1, 2.0};
  Mat3 a{4.0, 0.5, -0.25, 0.5, -3.0, 1.5, -0.25, 1.5, 2.5};  // symmetric
  double operator()(double x, double y, double z) const {
    const Vec3 p{x, y, z};
    double v = c;
    for (int i = 0; i < 3; ++i) {
      v += b[std::size_t(i)] * p[std::size_t(i)];
      for (int j = 0; j < 3; ++j) v += 0.5 * a[std::size_t(i + 3 * j)] * p[std::size_t(i)] * p[std::size_t(j)];
    }
    return v;
  }
};

TEST(Numderf, ReproducesAQuadraticExactly) {
  const Quadratic q;
  for (double h : {0.01, 0.001}) {
    const Vec3 p{0.4, -0.2, 1.3};
    double v = 0;
    Vec3 g{};
    Mat3 hess{};
    vq::props::numderf(std::cref(q), h, p, v, g, hess);
    EXPECT_DOUBLE_EQ(v, q(p[0], p[1], p[2]));
    for (int i = 0; i < 3; ++i) {
      double exact = q.b[std::size_t(i)];
      for (int j = 0; j < 3; ++j) exact += q.a[std::size_t(i + 3 * j)] * p[std::size_t(j)];
      EXPECT_NEAR(g[std::size_t(i)], exact, 1e-9 / h) << i;
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(hess[std::size_t(i + 3 * j)], q.a[std::size_t(i + 3 * j)], 1e-7 / (h * h)) << i << j;
    }
  }
}

// The mixed-derivative formulas on f(i, j) = (i h)(j h)(1 + i h): the
// central product is exact for the bilinear term at the centre, the
// one-sided ones too (all formulas are exact for polynomials of degree <= 2
// in each offset).
TEST(Numderf, MixedDerivativeFormulas) {
  vq::props::Grid11 g{};
  for (int i = -5; i <= 5; ++i)
    for (int j = -5; j <= 5; ++j) g[std::size_t((i + 5) + 11 * (j + 5))] = 3.0 * i * j + 2.0 * i - j + 5.0;
  for (int f : {1, 2, 3}) EXPECT_NEAR(vq::props::rnumer(f, g), 3.0 * 3600.0, 1e-6) << f;
  testing::internal::CaptureStdout();
  EXPECT_THROW(vq::props::rnumer(4, g), vq::Stop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Unknown formula type in function rnumer"), std::string::npos);
}

TEST(Diagonalize, AscendingEigenvaluesWithOrthonormalVectors) {
  Mat3 h{2.0, 1.0, 0.0, 1.0, 2.0, 0.0, 0.0, 0.0, -5.0};
  const Mat3 a = h;
  Vec3 ev{};
  vq::props::diagonalize(h, ev);
  EXPECT_NEAR(ev[0], -5.0, 1e-12);
  EXPECT_NEAR(ev[1], 1.0, 1e-12);
  EXPECT_NEAR(ev[2], 3.0, 1e-12);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) {
      double av = 0.0;
      for (int j = 0; j < 3; ++j) av += a[std::size_t(i + 3 * j)] * h[std::size_t(j + 3 * k)];
      EXPECT_NEAR(av, ev[std::size_t(k)] * h[std::size_t(i + 3 * k)], 1e-12);
    }
}

TEST(Num, PositionsOfTheRealHarmonics) {
  const int expect[][3] = {{0, 0, 1}, {1, 0, 2}, {1, 1, 3}, {1, -1, 4}, {2, 0, 5}, {2, 2, 8}, {2, -2, 9}, {4, -4, 25}};
  for (const auto& e : expect) EXPECT_EQ(vq::props::num(e[0], e[1]), e[2]) << e[0] << " " << e[1];
  std::string a = "C(1)_b", b = "N12", c = "";
  vq::props::rmbrk(a);
  vq::props::rmbrk(b);
  vq::props::rmbrk(c);
  EXPECT_EQ(a, "C1b   ");
  EXPECT_EQ(b, "N12");
  EXPECT_EQ(c, "");
}

class PointOnPair : public EvalDir {
protected:
  void SetUp() override {
    EvalDir::SetUp();
    setup("h2fe", "");
    load(ev);
  }
  vq::props::Eval ev;
};

// The bond midpoint of two 1s atoms 2d apart: rho = 2 f(d), curvature
// 8 zeta^2 f along the bond and -4 zeta f / d twice across it.
TEST_F(PointOnPair, MidpointOfTheHydrogenPairIsTheClosedForm) {
  const double d = 0.37, zeta = 1.0 / kA0, f = h1s(d);
  for (int numdx : {0, 1}) {
    ev.opt.numdx = numdx;
    int code = 3;
    const auto r = vq::props::do_point(ev, code, -1, {d, 0, 0}, {d, 0, 0}, 0);
    EXPECT_EQ(code, 3);
    EXPECT_NEAR(r.value / (2 * f), 1.0, 1e-7);  // 4 pi is held in single precision
    for (double g : r.grad) EXPECT_NEAR(g, 0.0, 1e-9);
    EXPECT_NEAR(r.eigen[0], -4 * zeta * f / d, 1e-6);
    EXPECT_NEAR(r.eigen[1], -4 * zeta * f / d, 1e-6);
    EXPECT_NEAR(r.eigen[2], 8 * zeta * zeta * f, 1e-6);
    EXPECT_NEAR(r.ellipticity, 0.0, 1e-9);
    EXPECT_NEAR(std::abs(r.hess[6]), 1.0, 1e-9);  // the bond eigenvector is x
  }
}

// Away from any symmetry element the finite-difference Hessian (step DX)
// agrees with the analytic one of the density model.
TEST_F(PointOnPair, NumericalHessianMatchesTheAnalyticOne) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-0.2, 0.2);
  for (int k = 0; k < 5; ++k) {
    const Vec3 p{0.37 + u(gen), u(gen), u(gen)};
    double v = 0;
    Vec3 g{};
    Mat3 num{}, ana{};
    vq::props::numderf(ev, p, v, g, num, 3);
    vq::density::value(ev.model, p, 2, v, g, ana, 3, 1);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(num[std::size_t(i)], ana[std::size_t(i)], 1e-6 * (1 + std::abs(ana[std::size_t(i)])));
    for (int c = 1; c <= 3; ++c)
      EXPECT_NEAR(vq::props::gradrho(ev, p[0], p[1], p[2], c, 3), g[std::size_t(c - 1)], 2e-3 * (1 + std::abs(g[std::size_t(c - 1)])));
  }
}

// Profile rows: distance from the reference point, negative on the first
// curve except at the point itself.
TEST_F(PointOnPair, ProfileRowsCarryTheSignedDistance) {
  int unit = 0;
  std::string name = "rows.dat";
  ASSERT_EQ(vq::ofile(unit, "", "", "", "", 0, name, "UNKNOWN"), 0);
  int code = 3;
  const Vec3 bcp{0.37, 0, 0};
  vq::props::do_point(ev, code, 1, bcp, bcp, 0, unit);
  vq::props::do_point(ev, code, 1, {0.27, 0, 0}, bcp, 0, unit);
  vq::props::do_point(ev, code, 2, {0.47, 0, 0}, bcp, 0, unit);
  vq::cfile(unit);
  const auto rows = lines_of(get("rows.dat"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].substr(0, 12), "      0.0000");
  EXPECT_EQ(rows[1].substr(0, 12), "     -0.1000");
  EXPECT_EQ(rows[2].substr(0, 12), "      0.1000");
  EXPECT_NEAR(numbers(rows[1])[2], h1s(0.27) + h1s(0.47), 1e-4);
}

// Far from every atom the density and its curvatures vanish: the Hessian
// has no principal axes and no ellipticity.  The listing leaves those fields
// blank instead of NaN and the point's coordinates; the profile row holds 0.
TEST_F(PointOnPair, FarFromEveryAtomNoAxesAndNoEllipticity) {
  int unit = 0;
  std::string name = "rows.dat";
  ASSERT_EQ(vq::ofile(unit, "", "", "", "", 0, name, "UNKNOWN"), 0);
  for (int numdx : {0, 1}) {
    ev.opt.numdx = numdx;
    int code = 3;
    const auto r = vq::props::do_point(ev, code, 1, {60.0, 0, 0}, {0.37, 0, 0}, 1, unit);
    EXPECT_EQ(r.eigen, (Vec3{0, 0, 0}));
  }
  vq::cfile(unit);
  vq::units().close(8);
  const std::string listing = get("vq_eval.out");
  EXPECT_EQ(listing.find("NaN"), std::string::npos) << listing;
  const std::string blank = "   Eigenvalues  :        0.000000000       0.000000000       0.000000000\n\n"
                            "   Eigenvectors :\n\n\n\n   Ellipticity  :\n";
  const auto first = listing.find(blank);
  ASSERT_NE(first, std::string::npos) << listing;
  EXPECT_NE(listing.find(blank, first + 1), std::string::npos) << listing;
  for (const auto& row : lines_of(get("rows.dat"))) EXPECT_EQ(row, "    -59.6300      0.0000      0.0000          0.0000");
}

// The harmonic-derivative listing: each analytic column beside its central
// difference.
TEST_F(PointOnPair, HarmonicDerivativeListingAgrees) {
  ev.opt.dx = 1e-4;
  vq::props::dtest(ev, 0.3, -0.7, 0.5);
  vq::units().close(8);
  int rows = 0;
  for (const auto& l : lines_of(get("vq_eval.out"))) {
    const auto v = numbers(l);
    if (v.size() != 8 || l.find("E") == std::string::npos) continue;
    ++rows;
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(v[std::size_t(2 + 2 * k)], v[std::size_t(3 + 2 * k)], 2e-3 * (1 + std::abs(v[std::size_t(2 + 2 * k)]))) << l;
  }
  EXPECT_EQ(rows, 3 * 24);
}

}  // namespace
