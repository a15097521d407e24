// Lebedev-Laikov grids: every grid against the exact sphere means of the
// monomials through its degree and against a Legendre polynomial of the next
// degree, the published parameters of the ten largest grids, the orbit order
// of the generator, and the size selector.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "common/error.hpp"
#include "properties/integration/lebedev.hpp"

namespace {

using namespace vq::integ;

// Mean of x^a y^b z^c over the unit sphere: (a-1)!!(b-1)!!(c-1)!!/(a+b+c+1)!!
// for even a, b, c; 0 when any is odd.
double sphere_mean(int a, int b, int c) {
  if (a % 2 || b % 2 || c % 2) return 0.0;
  double num = 1.0;
  for (int e : {a, b, c})
    for (int k = e - 1; k > 1; k -= 2) num *= k;
  double den = 1.0;
  for (int k = a + b + c + 1; k > 1; k -= 2) den *= k;
  return num / den;
}

// Weighted means of the monomials of total degree `deg` (all of them, or
// only the all-even ones): the worst relative error against the exact mean
// for the even ones, the worst absolute value for the others.
struct MonomialCheck {
  double even_rel = 0, odd_abs = 0;
};
MonomialCheck check_monomials(const AngularGrid& g, int deg, bool even_only) {
  const std::size_t n = g.size();
  std::vector<double> px((deg + 1) * n), py((deg + 1) * n), pz((deg + 1) * n);
  for (std::size_t i = 0; i < n; ++i) {
    px[i] = py[i] = pz[i] = 1.0;
    for (int k = 1; k <= deg; ++k) {
      px[k * n + i] = px[(k - 1) * n + i] * g[i].x;
      py[k * n + i] = py[(k - 1) * n + i] * g[i].y;
      pz[k * n + i] = pz[(k - 1) * n + i] * g[i].z;
    }
  }
  MonomialCheck r;
  const int step = even_only ? 2 : 1;
  for (int a = 0; a <= deg; a += step)
    for (int b = 0; a + b <= deg; b += step) {
      const int c = deg - a - b;
      if (even_only && c % 2) continue;
      long double s = 0;  // wide sums: the check is of the rule, not of summation
      for (std::size_t i = 0; i < n; ++i) s += g[i].w * px[a * n + i] * py[b * n + i] * pz[c * n + i];
      const double exact = sphere_mean(a, b, c);
      if (exact != 0.0)
        r.even_rel = std::max(r.even_rel, double(std::abs(s - exact) / exact));
      else
        r.odd_abs = std::max(r.odd_abs, double(std::abs(s)));
    }
  return r;
}

// max over l = 1..lmax of |mean of P_l(u.r)|, and the value at lmax + 1.
std::pair<double, double> legendre_means(const AngularGrid& g, const double u[3], int lmax) {
  std::vector<double> mean(lmax + 2, 0.0);
  for (const SpherePoint& p : g) {
    const double t = u[0] * p.x + u[1] * p.y + u[2] * p.z;
    double p0 = 1.0, p1 = t;
    mean[1] += p.w * p1;
    for (int l = 2; l <= lmax + 1; ++l) {
      const double p2 = ((2 * l - 1) * t * p1 - (l - 1) * p0) / l;
      mean[l] += p.w * p2;
      p0 = p1;
      p1 = p2;
    }
  }
  double worst = 0;
  for (int l = 1; l <= lmax; ++l) worst = std::max(worst, std::abs(mean[l]));
  return {worst, std::abs(mean[lmax + 1])};
}

TEST(Lebedev, EveryGridIsExactToItsDegreeAndNotBeyond) {
  // Axes that are no symmetry axis of the octahedron.
  const double axes[3][3] = {{0.36, 0.48, 0.8}, {-0.6, 0.64, 0.48}, {0.1, -0.3, std::sqrt(0.9)}};
  int previous_degree = 0;
  for (const int npts : lebedev_sizes) {
    SCOPED_TRACE(npts);
    const AngularGrid g = ld(npts);
    ASSERT_EQ(int(g.size()), npts);
    const int deg = lebedev_degree(npts);
    EXPECT_GT(deg, previous_degree);
    previous_degree = deg;
    long double wsum = 0;
    double worst_norm = 0;
    for (const SpherePoint& p : g) {
      wsum += p.w;
      worst_norm = std::max(worst_norm, std::abs(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) - 1.0));
    }
    EXPECT_NEAR(double(wsum), 1.0, 1e-15);
    EXPECT_LT(worst_norm, 4e-16);
    // The monomials of degree deg - 1 restricted to the sphere span every
    // even harmonic through deg - 1 (r^2 = 1); odd ones vanish by inversion.
    // All monomials of every degree for the smaller grids, which also shows
    // the sign patterns of every orbit intact.
    if (npts <= 302) {
      for (int d = 0; d <= deg; ++d) {
        const MonomialCheck c = check_monomials(g, d, false);
        EXPECT_LT(c.even_rel, 2e-14) << "degree " << d;
        EXPECT_LT(c.odd_abs, 1e-16) << "degree " << d;
      }
    } else {
      EXPECT_LT(check_monomials(g, deg - 1, true).even_rel, 2e-14);
    }
    double exact = 0, beyond = 0;
    for (const auto& u : axes) {
      const auto [in, out] = legendre_means(g, u, deg);
      exact = std::max(exact, in);
      beyond = std::max(beyond, out);
    }
    EXPECT_LT(exact, 2e-15);
    EXPECT_GT(beyond, 1e-3);
  }
  EXPECT_EQ(previous_degree, 131);
}

TEST(Lebedev, PublishedParametersOfTheLargeGrids) {
  // The weight of the code-1 orbit, the first code-4 orbit (a, v) and the
  // first code-6 orbit (a, b, v) of the ten largest grids, as published.
  struct Row {
    int n;
    double v1, a4, v4, a6, b6, v6;
  };
  const Row rows[] = {
      {2030, 4.656031899197431e-05, 0.02540835336814348, 1.778522133346553e-04, 0.1253901572367117,
       0.03681917226439641, 3.316041873197344e-04},
      {2354, 3.922616270665292e-05, 0.02290024646530589, 1.437832228979900e-04, 0.1135081039843524,
       0.03331954884662588, 2.733362800522836e-04},
      {2702, 2.998675149888161e-05, 0.02065562538818703, 1.185349192520667e-04, 0.1033958573552305,
       0.03034544009063584, 2.279907527706409e-04},
      {3074, 2.599095953754734e-05, 0.01886108518723392, 9.831528474385880e-05, 0.0946987008683847,
       0.0277874838730947, 1.921921305788564e-04},
      {3470, 2.040382730826330e-05, 0.01721420832906233, 8.288115128076110e-05, 0.0871573878083595,
       0.02557175233367578, 1.635219535869790e-04},
      {3890, 1.807395252196920e-05, 0.01587876419858352, 7.013149266673816e-05, 0.0805651665136907,
       0.02363454684003124, 1.403063340168372e-04},
      {4334, 1.449063022537883e-05, 0.01462896151831013, 6.018432961087496e-05, 0.07476563943166085,
       0.02193168509461185, 1.212879733668632e-04},
      {4802, 9.687521879420705e-05, 0.02335728608887064, 7.386265944001918e-05, 0.07345133894143348,
       0.02177844081486067, 1.006006990267000e-04},
      {5294, 9.080510764308163e-05, 0.02303261686261450, 5.011105657239616e-05, 0.06655644120217392,
       0.01936508874588424, 9.316684484675566e-05},
      {5810, 9.735347946175486e-06, 0.01182361662400277, 3.926424538919212e-05, 0.06095964259104373,
       0.01787828275342931, 8.143252820767350e-05},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.n);
    const AngularGrid g = ld(r.n);
    EXPECT_EQ(g[0].x, 1.0);
    EXPECT_EQ(g[0].w, r.v1);
    // Code 1 (6 points), code 2 where present (12), code 3 (8), then code 4.
    const std::size_t first4 = 6 + (g[6].x == 0.0 ? 12 : 0) + 8;
    EXPECT_EQ(g[first4].x, r.a4);
    EXPECT_EQ(g[first4].y, r.a4);
    EXPECT_EQ(g[first4].w, r.v4);
    const auto c6 = std::find_if(g.begin(), g.end(), [](const SpherePoint& p) {
      const double x = std::abs(p.x), y = std::abs(p.y), z = std::abs(p.z);
      return x != 0 && y != 0 && z != 0 && x != y && y != z && x != z;
    });
    ASSERT_NE(c6, g.end());
    EXPECT_EQ(c6->x, r.a6);
    EXPECT_EQ(c6->y, r.b6);
    EXPECT_EQ(c6->w, r.v6);
  }
  // The two smallest rules in closed form.
  const AngularGrid g14 = ld(14);
  EXPECT_EQ(g14[0].w, 1.0 / 15.0);
  EXPECT_EQ(g14[6].w, 3.0 / 40.0);
  EXPECT_EQ(ld(6)[5].w, ld(6)[0].w);
}

TEST(Lebedev, GeneratorOrderAndCodes) {
  AngularGrid g;
  double a = 0.02540835336814348, b = 0;
  gen_oh(4, a, b, 0.5, g);
  ASSERT_EQ(g.size(), 24u);
  EXPECT_EQ(b, std::sqrt(1.0 - 2.0 * a * a));
  EXPECT_EQ(g.front().x, a);
  EXPECT_EQ(g.front().y, a);
  EXPECT_EQ(g.front().z, b);
  EXPECT_EQ(g[1].x, -a);  // the sign of x changes fastest
  EXPECT_EQ(g[2].y, -a);
  EXPECT_EQ(g[4].z, -b);
  EXPECT_EQ(g[8].y, b);   // then (a, b, a)
  EXPECT_EQ(g.back().x, -b);
  EXPECT_EQ(g.back().y, -a);
  EXPECT_EQ(g.back().z, -a);
  for (const SpherePoint& p : g) EXPECT_EQ(p.w, 0.5);

  g.clear();
  gen_oh(1, a, b, 1.0, g);
  EXPECT_EQ(a, 1.0);
  const double code1[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ((std::array{g[i].x, g[i].y, g[i].z}), (std::array{code1[i][0], code1[i][1], code1[i][2]}));

  // Code 5: (a, b, 0), (b, a, 0), ..., first non-zero sign fastest.
  g.clear();
  a = 0.6;
  gen_oh(5, a, b, 1.0, g);
  EXPECT_DOUBLE_EQ(b, 0.8);
  ASSERT_EQ(g.size(), 24u);
  EXPECT_EQ((std::array{g[1].x, g[1].y, g[1].z}), (std::array{-0.6, b, 0.0}));
  EXPECT_EQ((std::array{g[4].x, g[4].y, g[4].z}), (std::array{b, 0.6, 0.0}));
  EXPECT_EQ((std::array{g[21].x, g[21].y, g[21].z}), (std::array{0.0, -b, 0.6}));

  // Code 6 gives 48 distinct points; codes 2 and 3 set a themselves.
  g.clear();
  a = 0.2;
  b = 0.3;
  gen_oh(6, a, b, 1.0, g);
  EXPECT_EQ(g.size(), 48u);
  EXPECT_EQ(b, 0.3);
  gen_oh(2, a, b, 1.0, g);
  EXPECT_EQ(a, std::sqrt(0.5));
  gen_oh(3, a, b, 1.0, g);
  EXPECT_EQ(a, std::sqrt(1.0 / 3.0));
  EXPECT_EQ(g.size(), 48u + 12u + 8u);

  for (const int bad : {0, 7}) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(gen_oh(bad, a, b, 1.0, g), vq::Stop);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Gen_Oh: Invalid Code"), std::string::npos);
  }
}

TEST(Lebedev, SelectorRoundsUpToAGridSize) {
  const std::pair<int, int> cases[] = {{-3, 302},  {0, 302},     {1, 6},       {6, 6},       {7, 14},
                                       {194, 194}, {195, 230},   {267, 302},   {1455, 1730}, {5294, 5294},
                                       {5295, 5810}, {5810, 5810}, {9999, 5810}};
  for (const auto& [in, out] : cases) {
    int n = in;
    lebedev_check(n);
    EXPECT_EQ(n, out) << in;
    n = in;
    const AngularGrid g = lebedev(n);
    EXPECT_EQ(n, out) << in;
    EXPECT_EQ(int(g.size()), out) << in;
  }
  testing::internal::CaptureStdout();
  EXPECT_THROW(ld(100), vq::Stop);
  testing::internal::GetCapturedStdout();
}

}  // namespace
