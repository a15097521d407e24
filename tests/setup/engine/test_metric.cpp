// Cell metric, symmetry and lattice cards, the small shared routines and the
// driver's helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "common/blkdat.hpp"
#include "setup/engine/metric.hpp"
#include "common/geometry.hpp"
#include "setup/engine/vqseteng.hpp"

namespace {

using namespace vq::setup;
using vq::arccos;
using vq::indexx;
using vq::rnormx;
using vq::trm;

// Only the six cell parameters are set, lengths first and then angles in degrees; every other
// metric value a test reads must come from its call to celm.
std::unique_ptr<SetupModel> cell(double a, double b, double c, double al, double be, double ga) {
  auto s = std::make_unique<SetupModel>();
  s->metric.cell = {a, b, c, al, be, ga};
  return s;
}

TEST(Celm, CubicCell) {
  auto s = cell(10, 10, 10, 90, 90, 90);
  celm(*s, 0);
  const Metric& m = s->metric;
  EXPECT_NEAR(m.rabc[0], 0.1, 1e-12);
  EXPECT_NEAR(m.vol, 1000.0, 1e-9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m.m[i][j], i == j ? 10.0 : 0.0, 1e-6) << i << j;
  // The three diagonal terms are a quarter of the squared reciprocal lengths: 0.1 * 0.1 / 4 =
  // 0.0025.
  const std::array<double, 6> stl = {0.0025, 0.0025, 0.0025, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(m.stl[i], stl[i], 1e-9) << i;
  EXPECT_NEAR(m.rang[0], 90.0, 1e-5);
}

// The degree-to-radian factor of the engine's constants is 0.017453292, so
// results agree with the closed forms to about 1e-8 relative.
TEST(Celm, MonoclinicCellAgainstClosedForms) {
  auto s = cell(5, 6, 7, 90, 100, 90);
  celm(*s, 0);
  const Metric& m = s->metric;
  const double beta = 100.0 * M_PI / 180.0;
  EXPECT_NEAR(m.rabc[0], 1.0 / (5 * std::sin(beta)), 1e-8);
  EXPECT_NEAR(m.rabc[1], 1.0 / 6, 1e-9);
  EXPECT_NEAR(m.rabc[2], 1.0 / (7 * std::sin(beta)), 1e-8);
  // With b as the unique axis the reciprocal angle is the supplement, 180 - 100 = 80; the other
  // two stay at 90.
  EXPECT_NEAR(m.rang[1], 80.0, 1e-5);
  EXPECT_NEAR(m.rang[0], 90.0, 1e-5);
  EXPECT_NEAR(m.rang[2], 90.0, 1e-5);
  EXPECT_NEAR(m.vol, 5 * 6 * 7 * std::sin(beta), 1e-5);
  // G G* = 1 and M^t M = G.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double gg = 0, mm = 0;
      for (int k = 0; k < 3; ++k) {
        gg += m.g[i][k] * m.gr[k][j];
        // The row index of M is the one summed, so its columns are the cell axes on Cartesian axes
        // and their dot products give G.
        mm += m.m[k][i] * m.m[k][j];
      }
      EXPECT_NEAR(gg, i == j ? 1.0 : 0.0, 1e-9);
      EXPECT_NEAR(mm, m.g[i][j], 1e-5);
    }
  // The angles as given stay in the cell: a second call gives the same.
  const double before = m.rabc[0];
  // Had celm written converted angles back into the cell, this call would convert them twice;
  // hence the exact comparison.
  celm(*s, 0);
  EXPECT_EQ(s->metric.rabc[0], before);
}

TEST(Celm, GramCharlierFactors) {
  auto s = cell(4, 5, 6, 90, 90, 90);
  celm(*s, 4);
  // In an orthogonal cell each reciprocal length is 1/a, so the factors are products of these
  // three. The table runs by order: 0-2 first, 3-8 second, 9-18 third, 19-33 fourth. Mixed terms
  // carry their number of permutations, for example 3 for xxy, 6 for xyz and 12 for xyzz.
  const double x = M_PI / 4, y = M_PI / 5, z = M_PI / 6;
  const auto& p = s->prt;
  EXPECT_NEAR(p[0], x, 1e-8);
  EXPECT_NEAR(p[3], 2 * x * x, 1e-8);            // x^2 doubled
  EXPECT_NEAR(p[6], 4 * x * y, 1e-8);            // xy times 4
  // Float literals widened to double, so that the expected values carry the same single-precision
  // rounding.
  const double c3 = double(0.00133333f), c4 = double(0.0000666667f);
  EXPECT_NEAR(p[9], c3 * x * x * x, 1e-12);
  EXPECT_NEAR(p[12], 3 * c3 * x * x * y, 1e-12);
  EXPECT_NEAR(p[18], 6 * c3 * x * y * z, 1e-12);
  EXPECT_NEAR(p[19], c4 * x * x * x * x, 1e-12);
  EXPECT_NEAR(p[22], 4 * c4 * x * x * x * y, 1e-12);
  EXPECT_NEAR(p[28], 6 * c4 * x * x * y * y, 1e-12);
  EXPECT_NEAR(p[33], 12 * c4 * x * y * z * z, 1e-12);
}

TEST(Symmetry, CardsAndLattice) {
  auto s = std::make_unique<SetupModel>();
  int ierr = 0;
  // rdsym takes its card from the shared line buffer, which must be filled before each call.
  vq::common().ff.line = "SYMM -X,1/2+Y,1/2-Z";
  rdsym(*s, ierr);
  ASSERT_EQ(ierr, 0);
  // Operators are stored from index 1 and the identity takes the first place, so one card gives
  // two.
  ASSERT_EQ(s->npar.nops, 2);
  EXPECT_TRUE(s->sym.ops[1].is_identity());
  EXPECT_EQ(s->sym.ops[2].rot[0][0], -1.0);
  EXPECT_EQ(s->sym.ops[2].trans[1], 0.5);

  vq::common().ff.line = "  symm -x,-y,z; x,-y,-z";
  rdsym(*s, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(s->npar.nops, 4);

  vq::common().ff.line = "SYMM -x,-y";
  rdsym(*s, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(s->npar.nops, 4);

  // At most 192 operators: a card that would pass the limit stores nothing.
  s->npar.nops = max_symops - 1;
  // The count is forced up without reading cards, so the array is enlarged to make index 191
  // exist.
  s->sym.ops.resize(max_symops);
  vq::common().ff.line = "SYMM -x,-y,z; x,-y,-z";
  // 191 + 2 = 193 passes the limit; the first operator alone would fit, but it is not counted
  // either.
  rdsym(*s, ierr);
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(s->npar.nops, max_symops - 1);

  // The sign plays no part in the centring: -7 gives the translations of type 7, and nlt counts
  // the zero translation too.
  lattinp(*s, -7);
  EXPECT_EQ(s->sym.nlt, 2);
  EXPECT_EQ(s->sym.tlat[1], (Vec3{0.5, 0.5, 0.0}));
  lattinp(*s, 3);
  EXPECT_EQ(s->sym.nlt, 3);
  EXPECT_NEAR(s->sym.tlat[2][0], 2.0 / 3.0, 1e-15);
  // An unknown type falls back to a single translation, and the entry left by the call before must
  // be cleared.
  lattinp(*s, 9);
  EXPECT_EQ(s->sym.nlt, 1);
  EXPECT_EQ(s->sym.tlat[1], (Vec3{0, 0, 0}));
}

TEST(SharedRoutines, MatrixAndNumbers) {
  double c = 1.5;
  // The cosine is passed by reference and clamped to 1 in place, so rounding beyond the range
  // gives 0 degrees, not NaN.
  EXPECT_EQ(arccos(c, M_PI / 180), 0.0);
  EXPECT_EQ(c, 1.0);
  c = 0.0;
  EXPECT_EQ(arccos(c, M_PI / 180), 90.0);
  c = 0.5;
  EXPECT_NEAR(arccos(c, M_PI / 180), 60.0, 1e-12);

  EXPECT_EQ(rnormx(-0.5), 0.5);
  EXPECT_EQ(rnormx(1.25), 0.25);
  // Adding 1 to -1e-18 rounds to exactly 1.0, which must still come back as 0 to stay below 1.
  EXPECT_EQ(rnormx(-1e-18), 0.0);

  const Mat3 t = {{{1, 2, 3}, {2, 4, 5}, {3, 5, 6}}};
  const Mat3 a = {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}};  // cyclic permutation
  const Mat3 r = trm(t, a);
  // The product is a t a^T: row 0 of a picks index 1, so this element is t[1][1] = 4. The order
  // a^T t a would give t[2][2] = 6.
  EXPECT_EQ(r[0][0], 4.0);
  EXPECT_EQ(r[0][1], 5.0);
  EXPECT_EQ(r[2][2], 1.0);

  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Keys and indices count from 1; slot 0 is unused.
  std::vector<double> keys(101);
  for (int i = 1; i <= 100; ++i) keys[std::size_t(i)] = u(gen);
  std::vector<int> indx;
  indexx(100, keys, indx);
  std::vector<int> seen(101, 0);
  for (int i = 1; i <= 100; ++i) {
    ++seen[std::size_t(indx[std::size_t(i)])];
    if (i > 1) {
      EXPECT_LE(keys[std::size_t(indx[std::size_t(i - 1)])], keys[std::size_t(indx[std::size_t(i)])]);
    }
  }
  // The order check alone would pass if one index were repeated, so each must occur exactly once.
  for (int i = 1; i <= 100; ++i) EXPECT_EQ(seen[std::size_t(i)], 1);
}

TEST(Driver, TimerLine) {
  std::string l = wrtimer_line(59.6);
  EXPECT_EQ(l.size(), 255u);
  EXPECT_EQ(l.substr(0, 61), " Elapsed CPU time : 0 days  0 hours  0 minutes 59.6 seconds. ");
  l = wrtimer_line(3600.0);
  EXPECT_EQ(l.substr(0, 60), " Elapsed CPU time : 0 days  1 hours  0 minutes  0.0 seconds.");
  l = wrtimer_line(2 * 86400 + 3 * 3600 + 4 * 60 + 5.25);
  // 5.25 is exact in binary, so one decimal is a tie, which goes to the even digit: 5.2.
  EXPECT_EQ(l.substr(0, 60), " Elapsed CPU time : 2 days  3 hours  4 minutes  5.2 seconds.");
}

TEST(Driver, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string cid, src, bank;
    int sort;
  };
  // The compound name is cut to 8 characters and the bank is CR unless a word changes it. Unknown
  // words such as shelx2 leave the source empty, and vanti brings its own bank VM even with zora
  // after it.
  const std::vector<Case> cases = {
      {{}, "", "", "CR", 1},
      {{"abc", "shelx", "nosort"}, "abc", "SHELX", "CR", 0},
      {{"LongCompoundName", "SHELX"}, "LongComp", "SHELX", "CR", 1},
      {{"x", "shelx2"}, "x", "", "CR", 1},
      {{"x", "cif", "xtal"}, "x", "XTAL", "CR", 1},
      {{"x", "vanti", "zora"}, "x", "VANTI", "VM", 1},
      {{"x", "scm", "bbb", "nomodel"}, "x", "", "BBB", 1},
  };
  for (const Case& c : cases) {
    std::string cid, src, bank, argtext;
    // No case expects -1, so a sort flag left unset shows up.
    int sort = -1;
    getiniargs(c.args, cid, src, bank, sort, argtext);
    EXPECT_EQ(cid, c.cid);
    EXPECT_EQ(src, c.src);
    EXPECT_EQ(bank, c.bank);
    EXPECT_EQ(sort, c.sort);
  }
}

TEST(Driver, ShortName) {
  std::string p = "/a/b/c.txt";
  shortname(p);
  // The string keeps its length: the name moves to the front and blanks fill the rest, here 5 + 5
  // = 10 characters. Both slash and backslash separate folders.
  EXPECT_EQ(p, "c.txt     ");
  p = "dir\\file";
  shortname(p);
  EXPECT_EQ(p, "file    ");
  p = "plain";
  shortname(p);
  EXPECT_EQ(p, "plain");
}

}  // namespace
