// The point evaluator on a pair of hydrogen atoms 0.74 A apart in a 10 A
// cubic cell, whose density (1s, exponent 1/bohr) and electrostatic
// potential are known in closed form: values and derivatives to order 4,
// the periodic reduction of the points, the cut-off, and the refused orders.
#include "topology_support.hpp"

#include "topology/accessors.hpp"
#include "topology/messages.hpp"

namespace {

using namespace topotest;
using vq::topology::Vqbas;
using vq::topology::block_slot;

// The pair, Cartesian bohr.
const std::array<Vec3, 2> kAtoms = {Vec3{(5.0 - 0.37) / kA0, 5.0 / kA0, 5.0 / kA0},
                                    Vec3{(5.0 + 0.37) / kA0, 5.0 / kA0, 5.0 / kA0}};

// (The model normalises its shell densities with a single-precision 4 pi:
// relative differences of 3e-8.)
// Density, gradient and Hessian (column-major) of the pair, atomic units:
// rho = sum exp(-2 s) / pi.
struct Exact {
  double f = 0;
  Vec3 g{};
  std::array<double, 9> h{};
};

Exact density(const Vec3& p) {
  Exact e;
  for (const Vec3& a : kAtoms) {
    const Vec3 d{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const double s = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double f = std::exp(-2 * s) / kPi;
    e.f += f;
    for (int i = 0; i < 3; ++i) {
      e.g[std::size_t(i)] += -2 * f * d[std::size_t(i)] / s;
      for (int j = 0; j < 3; ++j)
        e.h[std::size_t(i + 3 * j)] += f * (4 * d[std::size_t(i)] * d[std::size_t(j)] / (s * s) -
                                            2 * ((i == j ? 1.0 : 0.0) / s - d[std::size_t(i)] * d[std::size_t(j)] / (s * s * s)));
    }
  }
  return e;
}

// The potential of the pair: nucleus and 1s cloud of each atom,
// V = (1 + 1/s) exp(-2 s).
Exact potential(const Vec3& p) {
  Exact e;
  for (const Vec3& a : kAtoms) {
    const Vec3 d{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const double s = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), x = std::exp(-2 * s);
    const double v1 = -x * (2 + 2 / s + 1 / (s * s)), v2 = x * (4 + 4 / s + 4 / (s * s) + 2 / (s * s * s));
    e.f += x * (1 + 1 / s);
    for (int i = 0; i < 3; ++i) {
      const double ui = d[std::size_t(i)] / s;
      e.g[std::size_t(i)] += v1 * ui;
      for (int j = 0; j < 3; ++j) {
        const double uj = d[std::size_t(j)] / s;
        e.h[std::size_t(i + 3 * j)] += v2 * ui * uj + v1 / s * ((i == j ? 1.0 : 0.0) - ui * uj);
      }
    }
  }
  return e;
}

// Checks an order-n block (n <= 2 parts) against the closed form.
void expect_block(const std::vector<double>& b, int n, const Exact& e, double tol, const std::string& what) {
  auto near = [&](double got, double want) { return std::abs(got - want) <= tol * std::max(std::abs(e.f), std::abs(want)); };
  EXPECT_TRUE(near(b[std::size_t(block_slot(n, 0, 0, 0))], e.f)) << what;
  if (n < 1) return;
  EXPECT_TRUE(near(b[std::size_t(block_slot(n, 1, 0, 0))], e.g[0])) << what;
  EXPECT_TRUE(near(b[std::size_t(block_slot(n, 0, 1, 0))], e.g[1])) << what;
  EXPECT_TRUE(near(b[std::size_t(block_slot(n, 0, 0, 1))], e.g[2])) << what;
  if (n < 2) return;
  const std::array<std::array<int, 3>, 6> second = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}};
  const std::array<int, 6> at = {0, 4, 8, 3, 6, 7};
  for (std::size_t k = 0; k < 6; ++k)
    EXPECT_TRUE(near(b[std::size_t(block_slot(n, second[k][0], second[k][1], second[k][2]))], e.h[std::size_t(at[k])]))
        << what << " second " << k;
}

const std::vector<Vec3> kPoints = {
    {5.0 / kA0, 5.0 / kA0, 5.0 / kA0},                  // the bond midpoint
    {5.3 / kA0, 5.4 / kA0, 4.8 / kA0},                  // off the axis
    {4.2 / kA0, 5.2 / kA0, 5.5 / kA0},                  // behind an atom
    {(5.0 - 0.37) / kA0 + 0.4, 5.0 / kA0 + 0.3, 5.0 / kA0 - 0.2}};

class Evaluator : public TopoDir {
protected:
  void pair(const std::string& section = "") {
    hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}}, section);
    start(v);
  }
  Vqbas v;
};

TEST_F(Evaluator, DensityToOrderTwoIsTheClosedForm) {
  pair();
  for (int n = 0; n <= 2; ++n)
    for (const Vec3& p : kPoints) expect_block(evaluate(v, p, n), n, density(p), 1e-7, "order " + std::to_string(n));
  // The accessors read the block in its order.
  const auto b = evaluate(v, kPoints[1], 2);
  double rho = 0, gnorm = 0;
  Vec3 g{};
  std::array<double, 9> h{};
  vq::topology::hpgra(b, rho, g, h, 2);
  vq::topology::rhogra(b, gnorm, 2);
  const Exact e = density(kPoints[1]);
  EXPECT_NEAR(rho, e.f, 1e-7 * e.f);
  EXPECT_NEAR(gnorm, std::hypot(e.g[0], e.g[1], e.g[2]), 1e-7 * e.f);
  for (std::size_t k = 0; k < 9; ++k) EXPECT_NEAR(h[k], e.h[k], 1e-7 * e.f) << k;
}

// d/dx_axis of f at q by five-point differences.
template <class F>
double difference(const Vec3& q, int axis, F&& f) {
  const double h = 1e-3;
  auto at = [&](double s) {
    Vec3 x = q;
    x[std::size_t(axis)] += s * h;
    return f(x);
  };
  return (8 * at(1) - at(2) - 8 * at(-1) + at(-2)) / (12 * h);
}

TEST_F(Evaluator, ThirdAndFourthDerivativesAgreeWithDifferencesOfTheExactHessian) {
  pair();
  for (const Vec3& p : kPoints) {
    const auto b = evaluate(v, p, 4);
    expect_block(b, 4, density(p), 1e-7, "order 4");
    for (int a = 4; a >= 0; --a)
      for (int bb = 4 - a; bb >= 0; --bb)
        for (int c = 4 - a - bb; c >= 0; --c) {
          const int total = a + bb + c;
          if (total < 3) continue;
          // Take one or two differentiation axes off; the two indices left
          // name an element of the exact Hessian.
          std::array<int, 3> n{a, bb, c};
          auto take = [&] {
            int axis = 0;
            while (n[std::size_t(axis)] == 0) ++axis;
            --n[std::size_t(axis)];
            return axis;
          };
          const int first = take();
          const int second = total == 4 ? take() : -1;
          int i = -1, j = -1;
          for (int k = 0; k < 3; ++k)
            for (int t = 0; t < n[std::size_t(k)]; ++t) (i < 0 ? i : j) = k;
          auto hess = [&](const Vec3& q) { return density(q).h[std::size_t(i + 3 * j)]; };
          const double want =
              second < 0 ? difference(p, first, hess)
                         : difference(p, first, [&](const Vec3& q) { return difference(q, second, hess); });
          const double got = b[std::size_t(block_slot(4, a, bb, c))];
          // The evaluator's differences (step 0.005 A) are good to a few
          // parts in 1e6 at half a bohr from a nucleus.
          EXPECT_NEAR(got, want, 1e-5 * std::max(1.0, std::abs(want))) << a << bb << c;
        }
    // The order-3 block holds the same third derivatives.
    const auto b3 = evaluate(v, p, 3);
    for (const auto& t : {std::array<int, 3>{1, 1, 1}, {0, 2, 1}, {3, 0, 0}, {0, 0, 3}})
      EXPECT_EQ(b3[std::size_t(block_slot(3, t[0], t[1], t[2]))], b[std::size_t(block_slot(4, t[0], t[1], t[2]))]);
  }
}

TEST_F(Evaluator, PointsInOtherCellsGiveTheSameValues) {
  pair();
  const double cell = 10.0 / kA0;
  for (const Vec3& p : kPoints) {
    const auto here = evaluate(v, p, 2);
    for (const Vec3& t : {Vec3{cell, 0, 0}, Vec3{-cell, 2 * cell, 0}, Vec3{0, 0, -3 * cell}}) {
      const auto there = evaluate(v, {p[0] + t[0], p[1] + t[1], p[2] + t[2]}, 2);
      for (std::size_t k = 0; k < here.size(); ++k) EXPECT_NEAR(there[k], here[k], 1e-12 * std::abs(here[9])) << k;
    }
  }
  // Fractional -1.0 and 1.0 are both evaluated at 0.0.
  const auto zero = evaluate(v, {0, 0, 0}, 1);
  EXPECT_EQ(evaluate(v, {-cell, 0, 0}, 1), zero);
  EXPECT_EQ(evaluate(v, {cell, cell, -cell}, 1), zero);
}

TEST_F(Evaluator, CutOffAndRefusedOrders) {
  pair("MPAR rcut 0.01 dstep 0.005\n");  // no atom within 0.01 A of the points
  for (const double x : evaluate(v, kPoints[0], 4)) EXPECT_EQ(x, 0.0);
  v.dergr = 5;
  std::vector<double> out(64);
  const std::array<Vec3, 1> p{kPoints[0]};
  EXPECT_NE(fatal([&] { vq::topology::echgravq(v, out, p); }).find(
                " ERROR *** ECHGRAVQ *** INVALID REQUESTED DERIVATIVE ORDER =    5"),
            std::string::npos);
  // No points: nothing happens.
  v.dergr = 2;
  vq::topology::echgravq(v, out, std::span<const Vec3>());
}

TEST_F(Evaluator, ElectrostaticPotentialIsTheClosedForm) {
  pair("MPAR rcut 4.0 dstep 0.005 au iam *esp\n");
  for (int n = 0; n <= 2; ++n)
    for (const Vec3& p : kPoints) expect_block(evaluate(v, p, n), n, potential(p), 1e-8, "esp " + std::to_string(n));
  v.dergr = 3;
  std::vector<double> out(20);
  const std::array<Vec3, 1> p{kPoints[0]};
  EXPECT_NE(fatal([&] { vq::topology::echgravq(v, out, p); }).find("UNSUPPORTED DERIVATIVE OF ESP =    3"),
            std::string::npos);
}

TEST_F(Evaluator, DebugLinesShowThePointAndTheDensityInElectronsPerCubicAngstrom) {
  pair("DEBG symeqv *deriv check\n");
  testing::internal::CaptureStdout();
  evaluate(v, kPoints[0], 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" DBG EchgraVQ: ider=  1  npoints=     1 lusegrd= F"), std::string::npos) << out;
  EXPECT_NE(out.find(" DBG  Point=   1   ivs=    1"), std::string::npos) << out;
  EXPECT_NE(out.find(" DBG   xyz   car (Ang) =       5.0000      5.0000      5.0000"), std::string::npos) << out;
  char want[80];
  std::snprintf(want, sizeof want, " DBG   density       (e/Ang^3) = %15.4f", density(kPoints[0]).f / std::pow(kA0, 3));
  EXPECT_NE(out.find(want), std::string::npos) << out;
}

}  // namespace
