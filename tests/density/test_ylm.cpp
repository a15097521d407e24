// Real spherical harmonics: values at the nucleus, the two families, the
// derivatives against central differences, the norm over the sphere, the
// orthogonality on a Lebedev grid, and scipy's harmonics.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "density/modules.hpp"
#include "density/ylm_new.hpp"

namespace {

using namespace vq::density;

// Tests two families of real spherical harmonics, one up to l = 4 and one up to l = 6, with their
// first and second Cartesian derivatives. The references are values at the origin, finite
// differences, quadrature over the sphere and a table read from disk. Both settings here share the
// radius 1e-9, below which a point counts as too close, and differ in the flag that silences the
// warning. Derivative components are chosen by a selector: 5 to 7 are x, y, z for first
// derivatives, and 5 to 10 are xx, yy, zz, xy, xz, yz for second ones.
const NearNucleus kQuiet{1e-9, 1};  // as in the topology program: no warnings
const NearNucleus kLoud{1e-9, 0};

// Scale under which the integral of |y_lm| over the sphere is 2, or 1 for l = 0; the harmonics
// under test carry this factor.
double llm(int l, int m) { return NormalizationFactors::at(normalizationfactors().llm, l, m); }
// Scale under which the integral of the squared harmonic is 1, so llm / mlm converts between the
// two norms.
double mlm(int l, int m) { return NormalizationFactors::at(normalizationfactors().mlm, l, m); }

using Value = std::function<double(int, int, double, double, double)>;
using Deriv = std::function<double(int, int, double, double, double, int)>;

// Lets one loop test both families. The last argument of d1 and d2 is the component selector, and
// lmax must bound the loop because a higher order throws.
struct Family {
  const char* name;
  int lmax;
  Value value;
  Deriv d1, d2;
};

std::vector<Family> families() {
  return {
      {"standard", 4, [](int l, int m, double x, double y, double z) { return ylm(l, m, x, y, z, kQuiet); },
       [](int l, int m, double x, double y, double z, int k) { return dylm(l, m, x, y, z, k, kQuiet); },
       [](int l, int m, double x, double y, double z, int k) { return d2ylm(l, m, x, y, z, k, kQuiet); }},
      {"extended", 6, [](int l, int m, double x, double y, double z) { return ylm2(l, m, x, y, z, kQuiet); },
       [](int l, int m, double x, double y, double z, int k) { return dylm2(l, m, x, y, z, k, kQuiet); },
       [](int l, int m, double x, double y, double z, int k) { return d2ylm2(l, m, x, y, z, k, kQuiet); }},
  };
}

// Normally distributed components give directions without a preferred axis, and rescaling puts the
// radius between 0.3 and 2.5. That keeps the points, and the small steps taken around them, well
// outside the near-nucleus radius.
std::vector<std::array<double, 3>> random_points(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g;
  std::uniform_real_distribution<double> u(0.3, 2.5);
  std::vector<std::array<double, 3>> pts;
  for (int i = 0; i < n; ++i) {
    std::array<double, 3> p{g(rng), g(rng), g(rng)};
    const double s = u(rng) / std::hypot(p[0], p[1], p[2]);
    for (double& c : p) c *= s;
    pts.push_back(p);
  }
  return pts;
}

// Returns the message of a vq::Error. The marker text makes a call that did not throw fail the
// comparison, while exceptions of unrelated types pass through to the test framework.
std::string stop_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const vq::Error& e) {
    return e.what();
  }
  return "<no stop>";
}

TEST(Ylm, ValuesAtTheNucleus) {
  for (int l = 0; l <= 6; ++l)
    for (int m = -l; m <= l; ++m) {
      double expect = 0;
      // With z / r = 0 only the constant term of the m = 0 polynomial is left: -1 from 3z^2 - 1, 3
      // from 35z^4 - 30z^2 + 3. For l = 4 the index is 2, giving 3 * llm(4, 0). Odd l and nonzero
      // m vanish.
      if (m == 0 && l % 2 == 0) expect = std::array<double, 4>{1, -1, 3, -5}[l / 2] * llm(l, 0);
      EXPECT_DOUBLE_EQ(ylm2(l, m, 0, 0, 0, kQuiet), expect) << l << " " << m;
      if (l <= 4) {
        EXPECT_DOUBLE_EQ(ylm(l, m, 0, 0, 0, kLoud), expect) << l << " " << m;
      }
    }
}

TEST(Ylm, PointTooCloseWarnsUnlessSilenced) {
  testing::internal::CaptureStdout();
  ylm(2, 0, 0, 0, 0, kLoud);  // the standard value routine clamps without a word
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  // The distance 1e-10 lies inside the radius 1e-9, and the message reports the distance as given,
  // not the clamped one.
  ylm2(2, 0, 1e-10, 0, 0, kLoud);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " \n WARNING!!! dYlm(): point too close:   0.1000E-09\n");

  testing::internal::CaptureStdout();
  d2ylm(2, 0, 0, 0, 0, 5, kLoud);
  d2ylm2(2, 0, 0, 0, 0, 5, kLoud);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " \n WARNING!!! d2Ylm(): point too close:   0.0000E+00\n"
            " \n WARNING!!! d2Ylm(): point too close:   0.0000E+00\n");

  testing::internal::CaptureStdout();
  dylm(1, 0, 0, 0, 0, 7, kQuiet);
  ylm2(1, 0, 0, 0, 0, kQuiet);
  dylm(1, 0, 0, 0, 1e-9, 7, kLoud);  // exactly at rmin: no warning
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // The verbosity is global state, so it is saved here and put back at the end; otherwise later
  // tests that expect a warning would see none. Level -1 silences even kLoud.
  const int level = vq::common().verbose;
  vq::common().verbose = -1;  // a silent run
  testing::internal::CaptureStdout();
  dylm2(1, 0, 0, 0, 0, 7, kLoud);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  vq::common().verbose = level;
}

TEST(Ylm, UnsupportedOrdersStop) {
  // The order is printed right-aligned in four columns, which is why 5 has three blanks before it
  // and -1 has two. The point (1, 0, 0) is far from the nucleus, so no warning mixes in.
  EXPECT_EQ(stop_text([] { ylm(5, 0, 1, 0, 0, kQuiet); }), "Ylm :: L =   5 is not supported");
  EXPECT_EQ(stop_text([] { ylm2(7, 0, 1, 0, 0, kQuiet); }), "Ylm2 :: L =   7 is not supported");
  EXPECT_EQ(stop_text([] { dylm2(-1, 0, 1, 0, 0, 5, kQuiet); }), "dYlm2 :: L =  -1 is not supported");
  EXPECT_EQ(stop_text([] { dylm(5, 0, 1, 0, 0, 5, kQuiet); }), "dYlm :: L =   5 is not supported");
  EXPECT_EQ(stop_text([] { d2ylm(6, 0, 1, 0, 0, 5, kQuiet); }), "d2Ylm :: L =   6 is not supported");
  EXPECT_EQ(stop_text([] { d2ylm2(9, 0, 1, 0, 0, 5, kQuiet); }), "d2Ylm2 :: L =   9 is not supported");
  EXPECT_EQ(stop_text([] { ylm1(7, 0, 1, 0, 0, kQuiet); }), "Ylm1 :: L =   7 is not supported");
  // Inside rmin the warning comes first, then the stop.
  testing::internal::CaptureStdout();
  EXPECT_EQ(stop_text([] { ylm2(8, 0, 0, 0, 0, kLoud); }), "Ylm2 :: L =   8 is not supported");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " \n WARNING!!! dYlm(): point too close:   0.0000E+00\n");
}

TEST(Ylm, ComponentSelectorsOutsideTheTableGiveZero) {
  // First derivatives exist for selectors 5 to 7, so the second-derivative selectors 8 to 10 also
  // give zero here instead of stopping.
  for (int k : {4, 8, 9, 10, 11}) EXPECT_EQ(dylm(2, 1, 0.3, 0.4, 0.5, k, kQuiet), 0.0) << k;
  for (int k : {4, 11, 0}) EXPECT_EQ(d2ylm(2, 1, 0.3, 0.4, 0.5, k, kQuiet), 0.0) << k;
  // The l = 0 harmonic is constant, so its derivatives vanish whichever component is chosen.
  for (int k = 5; k <= 10; ++k) {
    EXPECT_EQ(dylm2(0, 0, 0.3, 0.4, 0.5, k, kQuiet), 0.0);
    EXPECT_EQ(d2ylm2(0, 0, 0.3, 0.4, 0.5, k, kQuiet), 0.0);
  }
}

TEST(Ylm, FamiliesAgreeAndValuesAreScaleFree) {
  const auto fam = families();
  for (const auto& p : random_points(25, 1)) {
    for (int l = 0; l <= 6; ++l)
      for (int m = -l; m <= l; ++m) {
        const double v = ylm2(l, m, p[0], p[1], p[2], kQuiet);
        EXPECT_NEAR(ylm1(l, m, p[0], p[1], p[2], kQuiet), v, 1e-15);
        // A harmonic depends on direction alone. Tripling the point therefore leaves the value
        // unchanged, divides first derivatives by 3 and second derivatives by 9.
        EXPECT_NEAR(ylm2(l, m, 3 * p[0], 3 * p[1], 3 * p[2], kQuiet), v, 1e-13);
        for (int k = 5; k <= 10; ++k) {
          const double d1 = dylm2(l, m, p[0], p[1], p[2], k, kQuiet);
          const double d2 = d2ylm2(l, m, p[0], p[1], p[2], k, kQuiet);
          EXPECT_NEAR(dylm2(l, m, 3 * p[0], 3 * p[1], 3 * p[2], k, kQuiet), d1 / 3, 1e-12);
          EXPECT_NEAR(d2ylm2(l, m, 3 * p[0], 3 * p[1], 3 * p[2], k, kQuiet), d2 / 9, 1e-11);
          if (l <= 4) {
            EXPECT_NEAR(fam[0].d1(l, m, p[0], p[1], p[2], k), d1, 1e-13);
            EXPECT_NEAR(fam[0].d2(l, m, p[0], p[1], p[2], k), d2, 1e-12);
          }
        }
        if (l <= 4) {
          EXPECT_NEAR(ylm(l, m, p[0], p[1], p[2], kQuiet), v, 1e-15);
        }
      }
  }
}

TEST(Ylm, DerivativesEqualCentralDifferences) {
  // The mixed difference divides by 4 * h2^2, so it needs the larger step: at 1e-4 rounding of
  // about 1e-16 grows to a few 1e-9, while at 1e-5 it would reach a few 1e-7.
  const double h = 1e-5, h2 = 1e-4;
  for (const auto& f : families()) {
    for (const auto& p : random_points(12, 7)) {
      for (int l = 0; l <= f.lmax; ++l)
        for (int m = -l; m <= l; ++m) {
          auto at = [&](double dx, double dy, double dz) { return f.value(l, m, p[0] + dx, p[1] + dy, p[2] + dz); };
          const std::array<std::array<double, 3>, 3> e{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
          for (int a = 0; a < 3; ++a) {
            const auto& u = e[a];
            const double fd = (at(h * u[0], h * u[1], h * u[2]) - at(-h * u[0], -h * u[1], -h * u[2])) / (2 * h);
            EXPECT_NEAR(f.d1(l, m, p[0], p[1], p[2], 5 + a), fd, 1e-7) << f.name << " " << l << " " << m << " " << a;
          }
          // Axis pairs in selector order: i = 4 gives axes 0 and 2, which is xz, selector 9.
          static constexpr int pa[6] = {0, 1, 2, 0, 0, 1}, pb[6] = {0, 1, 2, 1, 2, 2};
          for (int i = 0; i < 6; ++i) {
            const auto &u = e[pa[i]], &w = e[pb[i]];
            auto shifted = [&](double s, double t) {
              return at(h2 * (s * u[0] + t * w[0]), h2 * (s * u[1] + t * w[1]), h2 * (s * u[2] + t * w[2]));
            };
            // For a diagonal component u equals w, so the two middle terms both fall on the centre
            // point and the formula becomes the usual second difference with step 2 * h2.
            const double fd = (shifted(1, 1) - shifted(1, -1) - shifted(-1, 1) + shifted(-1, -1)) / (4 * h2 * h2);
            EXPECT_NEAR(f.d2(l, m, p[0], p[1], p[2], 5 + i), fd, 2e-5 * std::max(1.0, std::abs(fd)))
                << f.name << " " << l << " " << m << " component " << 5 + i;
          }
        }
    }
  }
}

// Gauss-Legendre nodes and weights on [-1, 1].
void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
  x.assign(n, 0);
  w.assign(n, 0);
  for (int i = 0; i < n; ++i) {
    // Standard starting guess for root i of the Legendre polynomial, refined below by Newton
    // steps. For n = 20 and i = 0 it is about 0.993; the nodes come out in descending order.
    double t = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = t;
      for (int k = 2; k <= n; ++k) {
        // Three-term recurrence: after the loop p1 holds P_n(t) and p0 holds P_(n-1)(t), which the
        // derivative formula needs as a pair.
        const double p2 = ((2 * k - 1) * t * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (t * p1 - p0) / (t * t - 1);
      const double dt = p1 / dp;
      t -= dt;
      // The iteration cap matters because rounding can keep the step from falling below this
      // threshold.
      if (std::abs(dt) < 1e-16) break;
    }
    x[i] = t;
    w[i] = 2 / ((1 - t * t) * dp * dp);
  }
}

// Zeros of f on [a, b], found by scanning and bisection, with a and b around them.
std::vector<double> breakpoints(const std::function<double(double)>& f, double a, double b) {
  std::vector<double> pts{a};
  // The scan sees sign changes between neighbouring grid points, so two zeros inside one cell
  // would go unnoticed; 4000 cells are far finer than the nodal spacing for l up to 6.
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    double lo = a + (b - a) * i / n, hi = a + (b - a) * (i + 1) / n;
    // A zero exactly on the grid is recorded by the cell it ends. The next cell then has f(lo) = 0
    // and is skipped by the product test, so the zero is not entered twice. At the last cell it
    // coincides with b, which is appended anyway.
    if (f(hi) == 0.0) {
      if (i + 1 < n) pts.push_back(hi);
      continue;
    }
    if (f(lo) * f(hi) >= 0) continue;
    // Bisection keeps the half that contains the sign change; 200 halvings go beyond double
    // precision.
    for (int it = 0; it < 200; ++it) {
      const double mid = 0.5 * (lo + hi);
      (f(lo) * f(mid) <= 0 ? hi : lo) = mid;
    }
    pts.push_back(0.5 * (lo + hi));
  }
  pts.push_back(b);
  return pts;
}

TEST(Ylm, AbsoluteValueIntegratesToTheDensityNorm) {
  // Product Gauss-Legendre rule over theta and phi, split at the nodal cones
  // and planes so that |y_lm| sin(theta) is smooth on every cell.
  std::vector<double> gx, gw;
  gauss_legendre(20, gx, gw);
  for (int l = 0; l <= 6; ++l)
    for (int m = -l; m <= l; ++m) {
      auto y = [&](double theta, double phi) {
        const double s = std::sin(theta);
        return ylm2(l, m, s * std::cos(phi), s * std::sin(phi), std::cos(theta), kQuiet);
      };
      // Each harmonic is a function of theta times a function of phi, so one slice in each angle
      // finds all its nodal cones and planes. The fixed angles 0.3 and 1.17 avoid zeros of the
      // other factor, which would make the slice vanish.
      const auto ub = breakpoints([&](double theta) { return y(theta, 0.3); }, 0, M_PI);
      const auto pb = breakpoints([&](double phi) { return y(1.17, phi); }, 0, 2 * M_PI);
      double sum = 0;
      for (std::size_t i = 0; i + 1 < ub.size(); ++i)
        for (std::size_t j = 0; j + 1 < pb.size(); ++j)
          for (int a = 0; a < 20; ++a)
            for (int b = 0; b < 20; ++b) {
              const double u = 0.5 * (ub[i] + ub[i + 1]) + 0.5 * (ub[i + 1] - ub[i]) * gx[a];
              const double phi = 0.5 * (pb[j] + pb[j + 1]) + 0.5 * (pb[j + 1] - pb[j]) * gx[b];
              // The factor 0.25 is the product of the two half-widths that map the cell from [-1,
              // 1] squared, and sin(u) is the area element of the sphere.
              sum += 0.25 * (ub[i + 1] - ub[i]) * (pb[j + 1] - pb[j]) * gw[a] * gw[b] * std::abs(y(u, phi)) *
                     std::sin(u);
            }
      // The stored factors are good to a few parts in 10^7 (single-precision
      // values, seven digits for l = 5 and 6): 8.2e-7 off for (6, 0), 5.2e-7 for (4, 0).
      const double tol = 1e-6;
      EXPECT_NEAR(sum, l == 0 ? 1.0 : 2.0, tol) << l << " " << m;
    }
}

struct Lebedev {
  std::vector<std::array<double, 3>> p;
  std::vector<double> w;
};

// Expands a table of generators into the full point set. A data line holds a code, two parameters
// and a weight; the parameters must be present even for codes 1 to 3, which ignore them.
Lebedev read_lebedev(const std::string& path) {
  std::ifstream in(path);
  // ASSERT_TRUE cannot be used in a function that returns a value. With a missing file the grid
  // stays empty and the caller's size check ends the test.
  EXPECT_TRUE(in) << path;
  Lebedev g;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream is(line);
    int code;
    double a, b, v;
    is >> code >> a >> b >> v;
    const double s = std::sqrt(0.5), t = std::sqrt(1.0 / 3);
    std::array<double, 3> gen{};
    switch (code) {
      case 1: gen = {1, 0, 0}; break;
      case 2: gen = {0, s, s}; break;
      case 3: gen = {t, t, t}; break;
      // The last coordinate follows from unit length, so the table needs to give just the free
      // ones.
      case 4: gen = {a, a, std::sqrt(1 - 2 * a * a)}; break;
      case 5: gen = {a, std::sqrt(1 - a * a), 0}; break;
      case 6: gen = {a, b, std::sqrt(1 - a * a - b * b)}; break;
    }
    // The orbit: every permutation and sign change of the generator, once.
    std::set<std::array<double, 3>> orbit;
    // The permutation must start sorted, since next_permutation returns false once it wraps round
    // to sorted order.
    std::array<int, 3> perm{0, 1, 2};
    do {
      for (int signs = 0; signs < 8; ++signs) {
        std::array<double, 3> q{};
        // Bit c of signs flips coordinate c, and adding 0.0 turns a negative zero into a positive
        // one.
        for (int c = 0; c < 3; ++c) q[c] = gen[perm[c]] * ((signs >> c & 1) ? -1 : 1) + 0.0;
        // The set drops repeats: generator (1, 0, 0) is formed 48 times but leaves 6 points. Exact
        // comparison works because repeats are built from the same doubles.
        orbit.insert(q);
      }
    } while (std::next_permutation(perm.begin(), perm.end()));
    for (const auto& q : orbit) {
      g.p.push_back(q);
      // The tabulated weight belongs to a single point, not to the whole orbit, so it is stored
      // unchanged for all of them; the 4 pi of the sphere's area is applied by the test.
      g.w.push_back(v);
    }
  }
  return g;
}

TEST(Ylm, OrthogonalOnTheSphereWithTheWavefunctionNorm) {
  // Degree 17 rule: products of two harmonics of order <= 6 are integrated
  // exactly.  (mlm P / r^l) is normalised to 1, so the integral of y_lm^2 is
  // (llm / mlm)^2 up to the stored precision of the factors.
  const Lebedev g = read_lebedev(std::string(VQ_FIXTURES_DIR) + "/lebedev/lebedev_110.txt");
  ASSERT_EQ(g.p.size(), 110u);
  std::vector<std::pair<int, int>> lm;
  for (int l = 0; l <= 6; ++l)
    for (int m = -l; m <= l; ++m) lm.emplace_back(l, m);
  for (auto [l1, m1] : lm)
    for (auto [l2, m2] : lm) {
      double sum = 0;
      for (std::size_t i = 0; i < g.p.size(); ++i) {
        const auto& q = g.p[i];
        sum += 4 * M_PI * g.w[i] * ylm2(l1, m1, q[0], q[1], q[2], kQuiet) * ylm2(l2, m2, q[0], q[1], q[2], kQuiet);
      }
      if (l1 == l2 && m1 == m2) {
        const double expect = std::pow(llm(l1, m1) / mlm(l1, m1), 2);
        // Dividing by the expected norm makes the tolerance relative, whatever the size of llm /
        // mlm.
        EXPECT_NEAR(sum / expect, 1.0, 1e-7) << l1 << " " << m1;
      } else {
        EXPECT_NEAR(sum, 0.0, 1e-14) << l1 << " " << m1 << " / " << l2 << " " << m2;
      }
    }
}

TEST(Ylm, AgreesWithScipyRealHarmonics) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/density/data/scipy_real_ylm.txt");
  ASSERT_TRUE(in);
  std::string line;
  int points = 0, constants = 0;
  while (std::getline(in, line)) {
    std::istringstream is(line);
    std::string tag;
    is >> tag;
    if (tag == "K") {
      ++constants;  // the scale of each harmonic; already applied to the values below
    } else if (tag == "P") {
      double x, y, z;
      is >> x >> y >> z;
      // The coordinates were parsed from the P line, so the next line of the file holds the 49
      // reference values, with l ascending and m from -l to l.
      std::getline(in, line);
      std::istringstream vs(line);
      for (int l = 0; l <= 6; ++l)
        for (int m = -l; m <= l; ++m) {
          double ref;
          vs >> ref;
          const double tol = 5e-7 * std::max(1.0, std::abs(ref));  // precision of the stored llm
          EXPECT_NEAR(ylm2(l, m, x, y, z, kQuiet), ref, tol) << l << " " << m << " at " << x << " " << y << " " << z;
          if (l <= 4) {
            EXPECT_NEAR(ylm(l, m, x, y, z, kQuiet), ref, tol);
          }
        }
      ++points;
    }
  }
  // There are (6 + 1)^2 = 49 harmonics up to l = 6. Checking both counts keeps an empty or
  // shortened table from passing with few or no comparisons made.
  EXPECT_EQ(constants, 49);
  EXPECT_EQ(points, 38);
}

}  // namespace
