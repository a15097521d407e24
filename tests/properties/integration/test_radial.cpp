// Radial rules: Gauss-Legendre against scipy's roots_legendre and against
// its polynomial degree, the Chebyshev and Mura-Knowles rules' closed-form
// properties, and every rule with its map on r^2 exp(-r).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "common/error.hpp"
#include "properties/integration/radial.hpp"

namespace {

using namespace vq::integ;

// legendre_reference.txt (make_legendre_reference.py): per n, nodes in
// descending order with their weights.
std::map<int, RadialRule> legendre_reference() {
  std::ifstream in(VQ_SOURCE_DIR "/tests/properties/integration/legendre_reference.txt");
  std::map<int, RadialRule> ref;
  RadialRule* cur = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream is(line);
    if (line.rfind("n ", 0) == 0) {
      std::string tag;
      int n = 0;
      is >> tag >> n;
      cur = &ref[n];
      continue;
    }
    double x = 0, w = 0;
    is >> x >> w;
    cur->x.push_back(x);
    cur->w.push_back(w);
  }
  return ref;
}

TEST(RadialRules, GaussLegendreMatchesScipy) {
  const auto ref = legendre_reference();
  ASSERT_EQ(ref.size(), 13u);
  for (const auto& [n, r] : ref) {
    SCOPED_TRACE(n);
    const RadialRule q = gauleg(n);
    ASSERT_EQ(q.x.size(), std::size_t(n));
    double wsum = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(q.x[i], r.x[i], 2e-15);
      // scipy's weights carry relative errors up to 2e-12 at n = 50 and
      // 4e-11 at n = 200 against 50-digit values (ours: 1.5e-13, 6e-14).
      EXPECT_NEAR(q.w[i], r.w[i], 1e-10 * r.w[i]);
      EXPECT_EQ(q.x[i], -q.x[n - 1 - i]);
      EXPECT_EQ(q.w[i], q.w[n - 1 - i]);
      wsum += q.w[i];
    }
    EXPECT_NEAR(wsum, 2.0, 1e-13);
    if (n % 2) {
      EXPECT_EQ(q.x[n / 2], 0.0);
    }
  }
  // Every size the quadrature accepts: distinct nodes in falling order (a
  // Newton step of the deflated polynomial that jumps to a root of the other
  // sign shows as a repeated node) and weights summing to 2.
  for (int n = 1; n <= 200; ++n) {
    const RadialRule q = gauleg(n);
    double wsum = 0;
    for (int i = 0; i < n; ++i) {
      wsum += q.w[i];
      if (i) {
        ASSERT_LT(q.x[i], q.x[i - 1]) << n;
      }
    }
    ASSERT_NEAR(wsum, 2.0, 1e-13) << n;
  }
  EXPECT_EQ(gauleg(1).w[0], 2.0);
  EXPECT_TRUE(gauleg(0).x.empty());
  EXPECT_TRUE(gauleg(-4).w.empty());
}

TEST(RadialRules, GaussLegendreIsExactToDegreeTwoNMinusOne) {
  for (const int n : {2, 7, 24, 100}) {
    const RadialRule q = gauleg(n);
    for (int k = 0; k <= 2 * n; k += 2) {
      double s = 0;
      for (int i = 0; i < n; ++i) s += q.w[i] * std::pow(q.x[i], k);
      const double exact = 2.0 / (k + 1);
      if (k < 2 * n) {
        EXPECT_NEAR(s, exact, 1e-14) << n << " " << k;
      } else if (n < 10) {  // degree 2n is not integrated (the error is visible for small n)
        EXPECT_GT(std::abs(s - exact), 1e-5) << n << " " << k;
      }
    }
  }
}

TEST(RadialRules, ChebyshevAndMuraKnowles) {
  const RadialRule c1 = gaucheb(1);
  ASSERT_EQ(c1.x.size(), 1u);
  EXPECT_NEAR(c1.x[0], 0.0, 1e-16);
  EXPECT_DOUBLE_EQ(c1.w[0], 8.0 / 3.0);
  for (const int n : {2, 3, 50, 200}) {
    const RadialRule q = gaucheb(n);
    double s = 0, s2 = 0;
    for (int i = 0; i < n; ++i) {
      s += q.w[i];
      s2 += q.w[i] * q.x[i] * q.x[i];
      if (i) {
        EXPECT_LT(q.x[i], q.x[i - 1]);
      }
      EXPECT_GT(q.x[i], -1.0);
      EXPECT_LT(q.x[i], 1.0);
    }
    EXPECT_NEAR(s, 2.0, 1e-14) << n;
    if (n >= 50) {
      EXPECT_NEAR(s2, 2.0 / 3.0, 1e-6) << n;
    }
  }
  EXPECT_TRUE(gaucheb(0).x.empty());

  const RadialRule m = emmk(40);
  for (int i = 0; i < 40; ++i) {
    EXPECT_LT(m.x[i], 0.0);
    if (i) {
      EXPECT_LT(m.x[i], m.x[i - 1]);
    }
    EXPECT_GT(m.w[i], 0.0);
  }
  EXPECT_DOUBLE_EQ(m.x[0], std::log(1.0 - 1.0 / (41.0 * 41.0 * 41.0)));
  EXPECT_TRUE(emmk(-1).x.empty());
}

TEST(RadialRules, EveryMappedRuleIntegratesASlaterFunction) {
  // The integral of r^2 exp(-r) over (0, infinity) is 2; scales of carbon.
  // The trapezoid rule of the Mura-Knowles map converges more slowly on this
  // diffuse function (7e-7 at 75 points, 7e-9 at 200).
  const double rs = 0.35 / 0.529177249;
  struct Case {
    const char* name;
    RadialGrid g;
    double tol;
  };
  const Case cases[] = {{"Gauss-Legendre, Becke map", becke_map(gauleg(75), rs), 1e-10},
                        {"Gauss-Chebyshev, M4 map", m4_map(gaucheb(75), 1.1), 1e-10},
                        {"Euler-Maclaurin, Mura-Knowles map", mura_knowles_map(emmk(75), 5.0), 1e-6}};
  for (const Case& c : cases) {
    double s = 0;
    for (std::size_t i = 0; i < c.g.r.size(); ++i) {
      EXPECT_GT(c.g.r[i], 0.0);
      s += c.g.w[i] * c.g.r[i] * c.g.r[i] * std::exp(-c.g.r[i]);
    }
    EXPECT_NEAR(s, 2.0, c.tol) << c.name;
  }
}

}  // namespace
