// The shared crystal geometry and the bounds-checked arrays.  Cell constants
// are checked against the gemmi values of tests/refine/metric_reference.txt;
// angles and torsions against Cartesian constructions with known answers.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "common/error.hpp"
#include "common/farray.hpp"
#include "common/geometry.hpp"

using vq::Cell;
using vq::Vec3;

namespace {

constexpr double deg = std::numbers::pi / 180.0;

TEST(Geometry, CellConstantsAgreeWithGemmi) {
  struct Case {
    double a, b, c, al, be, ga;
    double ar, br, cr, alr, ber, gar, vol;
  };
  // From tests/refine/metric_reference.txt (gemmi 0.5.7): positions 10-12, 16-18 and 76.
  const Case cases[] = {
      {5.1, 6.3, 7.7, 82.3, 95.4, 103.7, 0.20224528066379011, 0.16447883721385764, 0.13132769386124621,
       96.631381712645918, 86.285431979692234, 76.863141405838306, 237.69452053658526},
      {7.0, 9.0, 5.0, 90.0, 105.0, 90.0, 0.14789659720144044, 0.1111111111111111, 0.20705523608201662, 90.0,
       74.999999999999986, 90.0, 304.26663528105649},
  };
  for (const Case& k : cases) {
    const Cell z = Cell::from_constants(k.a, k.b, k.c, k.al, k.be, k.ga);
    EXPECT_NEAR(z.ar, k.ar, 1e-13);
    EXPECT_NEAR(z.br, k.br, 1e-13);
    EXPECT_NEAR(z.cr, k.cr, 1e-13);
    EXPECT_NEAR(z.alphar, k.alr, 1e-10);
    EXPECT_NEAR(z.betar, k.ber, 1e-10);
    EXPECT_NEAR(z.gammar, k.gar, 1e-10);
    EXPECT_NEAR(z.volume, k.vol, 1e-10);
    // M is upper triangular with a along x; M^t M is the metric tensor.
    EXPECT_EQ(z.m[1][0], 0.0);
    EXPECT_EQ(z.m[2][0], 0.0);
    EXPECT_EQ(z.m[2][1], 0.0);
    const vq::Mat3 g = vq::double_(vq::transposed(z.m), z.m);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(g[i][j], z.g[i][j], 1e-12);
    const Vec3 f{0.13, -0.71, 2.4};
    const Vec3 back = z.to_fractional(z.to_cartesian(f));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], f[i], 1e-13);
  }
}

TEST(Geometry, DistancesAnglesTorsionsFromCartesianConstructions) {
  const Cell z = Cell::from_constants(5.1, 6.3, 7.7, 82.3, 95.4, 103.7);
  auto frac = [&](double x, double y, double w) { return z.to_fractional({x, y, w}); };
  // A chain with bond lengths 1.5, 1.4, 1.3, angles 110 and 120 degrees and a
  // torsion t, built in Cartesian space.
  for (double t : {-179.0, -60.0, 0.0, 35.0, 90.0, 180.0}) {
    const Vec3 p2{0, 0, 0}, p3{1.4, 0, 0};
    const Vec3 p1{1.5 * std::cos(110 * deg), 1.5 * std::sin(110 * deg), 0};
    // p4 from p3: angle 120 at p3, rotated by t about the p2 -> p3 axis.
    const double r = 1.3, a = 60 * deg;
    const Vec3 p4{1.4 + r * std::cos(a), r * std::sin(a) * std::cos(t * deg), r * std::sin(a) * std::sin(t * deg)};
    const Vec3 f1 = frac(p1[0], p1[1], p1[2]), f2 = frac(p2[0], p2[1], p2[2]), f3 = frac(p3[0], p3[1], p3[2]),
               f4 = frac(p4[0], p4[1], p4[2]);
    EXPECT_NEAR(z.distance(f1, f2), 1.5, 1e-12);
    EXPECT_NEAR(z.distance(f3, f4), 1.3, 1e-12);
    EXPECT_NEAR(z.angle(f1, f2, f3), 110.0, 1e-10);
    EXPECT_NEAR(z.angle(f2, f3, f4), 120.0, 1e-10);
    // p1 lies at +y and p4 turns from +y towards +z: seen along p2 -> p3
    // (+x, right-handed axes) that is clockwise, a positive torsion t.
    const double got = z.torsion(f1, f2, f3, f4);
    EXPECT_NEAR(t == 180.0 && got < 0 ? got + 360.0 : got, t, 1e-9) << t;
  }
  EXPECT_EQ(z.angle({0, 0, 0}, {0, 0, 0}, {1, 0, 0}), 0.0);
  EXPECT_THROW(Cell::from_constants(5, 5, 5, 90, 90, 180), vq::Error);
  EXPECT_THROW(Cell::from_constants(0, 5, 5, 90, 90, 90), vq::Error);
  EXPECT_THROW(Cell::from_constants(10, 10, 10, 120, 120, 120), vq::Error);  // flat, to rounding
}

TEST(Geometry, OperatorsAndReduction) {
  vq::SymOp op;  // -x, y+1/2, -z+1/2
  op.rot = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  op.trans = {0, 0.5, 0.5};
  const Vec3 y = vq::apply(op, {0.1, 0.2, 0.3});
  EXPECT_DOUBLE_EQ(y[0], -0.1);
  EXPECT_DOUBLE_EQ(y[1], 0.7);
  EXPECT_DOUBLE_EQ(y[2], 0.2);
  EXPECT_DOUBLE_EQ(vq::rnormx(-0.1), 0.9);
  EXPECT_EQ(vq::rnormx(-1e-20), 0.0);  // just below a whole number
  const Cell z = Cell::from_constants(10, 10, 10, 90, 90, 90);
  EXPECT_NEAR(z.stol({1, 0, 0}), 0.05, 1e-15);

  // Operators that are symmetries of a cell keep its metric, others do not.
  const vq::Mat3 two_y{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, four_z{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  const vq::Mat3 three_z{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};  // -y, x-y, z
  const Cell mono = Cell::from_constants(6.92, 14.57, 9.72, 90, 90.64, 90);
  const Cell tetra = Cell::from_constants(12.3, 12.3, 7.3, 90, 90, 90);
  const Cell hexa = Cell::from_constants(5.0, 5.0, 8.0, 90, 90, 120);
  EXPECT_TRUE(vq::keeps_metric(two_y, mono.g));
  EXPECT_FALSE(vq::keeps_metric(four_z, mono.g));
  EXPECT_TRUE(vq::keeps_metric(four_z, tetra.g));
  EXPECT_FALSE(vq::keeps_metric(three_z, tetra.g));
  EXPECT_TRUE(vq::keeps_metric(three_z, hexa.g));
  EXPECT_FALSE(vq::keeps_metric(four_z, hexa.g));
}

// The atoms of one site are joined through the pairs they form, and their
// occupancies are added up for the site: three atoms of 0.5, 0.5 and 0.4 are
// too many, though no two of them are.
TEST(Geometry, SharedSitesAddUpTheirOccupancies) {
  const Cell cell = Cell::from_constants(10, 10, 10, 90, 90, 90);
  vq::SymOp inversion = vq::SymOp::identity();
  for (int k = 0; k < 3; ++k) inversion.rot[std::size_t(k)][std::size_t(k)] = -1.0;
  const std::vector<vq::SymOp> ops{vq::SymOp::identity(), inversion};
  // Atoms 0-2 on one site (0.2 A and 0.4 A from atom 0), atom 3 alone, atom
  // 4 on the image of atom 3 under the inversion and a lattice translation.
  const std::vector<Vec3> x{{0.1, 0.1, 0.1}, {0.12, 0.1, 0.1}, {0.1, 0.14, 0.1}, {0.3, 0.3, 0.3}, {0.7, -0.3, 1.7}};
  const std::vector<double> occ{0.5, 0.5, 0.4, 1.0, 0.5};
  const auto sites = vq::shared_sites(x, occ, ops, cell.m);
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].atoms, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_NEAR(sites[0].occupancy, 1.4, 1e-12);
  EXPECT_TRUE(sites[0].crowded());
  EXPECT_EQ(vq::shared_site_text(sites[0], {"N(3)", "C(3)", "X(1)", "", ""}, occ),
            "N(3), C(3) and X(1) (0.200 to 0.447 Angstrom apart): occupancies 0.500 + 0.500 + 0.400 = 1.400");
  EXPECT_EQ(sites[1].atoms, (std::vector<std::size_t>{3, 4}));
  EXPECT_TRUE(sites[1].crowded());
  EXPECT_EQ(vq::shared_site_text(sites[1], {"", "", "", "O(1)", "O(2)"}, occ),
            "O(1) and O(2) (0.000 Angstrom apart): occupancies 1.000 + 0.500 = 1.500");
  // Half a site each: a split site.
  EXPECT_FALSE(vq::shared_sites(x, {0.5, 0.3, 0.2, 0.5, 0.5}, ops, cell.m)[0].crowded());
}

// Only atoms of which every two share a site are added up: atoms joined
// through a chain of close pairs (the components of a 3-fold disorder, a C
// of one 0.43 A from an H of another) may all be there at once.  Each case
// lists the atoms along x (A), their occupancies and the sites as sets of
// atoms with their sums.
TEST(Geometry, SharedSitesAreAtomsThatAreAllClose) {
  const Cell cell = Cell::from_constants(20, 20, 20, 90, 90, 90);
  const std::vector<vq::SymOp> ops{vq::SymOp::identity()};
  struct Case {
    std::string what;
    std::vector<Vec3> at;  // Angstrom
    std::vector<double> occ;
    std::vector<std::pair<std::vector<std::size_t>, double>> sites;
  };
  const std::vector<Case> cases = {
      {"a chain: 0.4 A steps, 0.8 A from end to end",
       {{0, 0, 0}, {0.4, 0, 0}, {0.8, 0, 0}},
       {0.5, 0.5, 0.5},
       {{{0, 1}, 1.0}, {{1, 2}, 1.0}}},
      {"three mutually close (a triangle of 0.45 A sides)",
       {{0, 0, 0}, {0.45, 0, 0}, {0.225, 0.39, 0}},
       {0.5, 0.3, 0.3},
       {{{0, 1, 2}, 1.1}}},
      {"two full atoms on one site",
       {{0, 0, 0}, {0.1, 0, 0}},
       {1.0, 1.0},
       {{{0, 1}, 2.0}}},
      // Three components (0.48, 0.33, 0.17) of two atoms each, every atom
      // within 0.5 A of an atom of another component and of no two atoms
      // that are close to each other: no site holds more than 0.81, where
      // the six once added up to 1.96.
      {"a 3-fold disorder",
       {{0, 0, 0}, {0.45, 0, 0}, {0.9, 0, 0}, {0.43, 0.3, 0}, {0.88, 0.3, 0}, {1.33, 0.3, 0}},
       {0.48, 0.33, 0.17, 0.48, 0.33, 0.17},
       {{{0, 1}, 0.81}, {{1, 2}, 0.5}, {{1, 3}, 0.81}, {{2, 4}, 0.5}, {{3, 4}, 0.81}, {{4, 5}, 0.5}}},
      // Two of the triangle with an atom of each side's end: the triangle is
      // one site, the others pairs with its corners.
      {"a triangle and two atoms beside it",
       {{0, 0, 0}, {0.45, 0, 0}, {0.225, 0.39, 0}, {-0.45, 0, 0}, {0.9, 0, 0}},
       {0.4, 0.3, 0.3, 0.6, 0.7},
       {{{0, 1, 2}, 1.0}, {{0, 3}, 1.0}, {{1, 4}, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Vec3> x;
    for (const Vec3& a : c.at) x.push_back(cell.to_fractional({a[0] + 5, a[1] + 5, a[2] + 5}));
    const auto sites = vq::shared_sites(x, c.occ, ops, cell.m);
    ASSERT_EQ(sites.size(), c.sites.size());
    for (std::size_t k = 0; k < sites.size(); ++k) {
      EXPECT_EQ(sites[k].atoms, c.sites[k].first);
      EXPECT_NEAR(sites[k].occupancy, c.sites[k].second, 1e-12);
      EXPECT_EQ(sites[k].crowded(), c.sites[k].second > vq::site_occupancy_limit);
      EXPECT_EQ(sites[k].pairs.size(), sites[k].atoms.size() * (sites[k].atoms.size() - 1) / 2);
    }
  }
}

TEST(FArray, BoundsAndAllocatedState) {
  vq::FArray<double, 2> a("test::a");
  EXPECT_FALSE(a.allocated());
  try {
    a(1, 1) = 0;
    FAIL();
  } catch (const vq::Error& e) {
    EXPECT_NE(std::string(e.what()).find("test::a"), std::string::npos) << e.what();
  }
  a.allocate(vq::Range(0, 5), 3);
  EXPECT_TRUE(a.allocated());
  EXPECT_EQ(a.lbound(1), 0);
  EXPECT_EQ(a.ubound(1), 5);
  EXPECT_EQ(a.size(2), 3);
  a(5, 3) = 7.0;
  EXPECT_EQ(a.flat().back(), 7.0);  // first index fastest
  try {
    a(6, 1) = 0;
    FAIL();
  } catch (const vq::Error& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("Index 6 of test::a (dimension 1) outside its limits 0 to 5"), std::string::npos) << m;
  }
  const vq::FArray<double, 2> b = a;
  EXPECT_EQ(b(5, 3), 7.0);
  // An empty dimension is allocated but holds nothing.
  vq::FArray<int, 1> e("test::e");
  e.allocate(0);
  EXPECT_TRUE(e.allocated());
  EXPECT_EQ(e.size(), 0u);
  EXPECT_THROW(e(1), vq::Error);
  EXPECT_THROW(a.allocate(1 << 30, 1 << 30), std::bad_alloc);
}

}  // namespace
