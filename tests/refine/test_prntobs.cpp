// The observation listing of the PRINT line: title block, conditions and
// their counts, page header every 53 lines, FLAG grades and ABSSC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.hpp"
#include "model_fixture.hpp"
#include "refine/prntobs.hpp"

using namespace vq::refine;

namespace {

struct Obs {
  int i;
  std::array<int, 3> h;
  int iq;
  double s, yo, yc, ext;
  int code;
};

const std::string dashes(80, '-');
const std::string header_delpc = dashes +
                                 "\n   NO.   H   K   L SINTHL SC     OBS        CALC        DELTA    DEL%  EXTCN COD\n" +
                                 dashes + "\n";
const std::string header_flag = dashes +
                                "\n   NO.   H   K   L SINTHL SC     OBS        CALC        DELTA    FLAG  EXTCN COD\n" +
                                dashes + "\n";

class Prntobs : public vqtest::ModelDir {
protected:
  void SetUp() override {
    ModelDir::SetUp();
    make(1, 0, 1, 1);
    m.parame.sc.fill(1.0);
  }
  void condition(int k, double lo, double hi) {
    m.xprnt.lprint[std::size_t(k - 1)] = true;
    m.xprnt.prt[std::size_t(k - 1)] = lo;
    m.xprnt.prt[std::size_t(k + 4)] = hi;
    ++m.xprnt.nprt;
  }
  // Runs the listing over the reflections in order, as the final pass does.
  void run(const std::vector<Obs>& obs) {
    m.rfactors.iref = int(obs.size());
    int count = -7;
    for (const Obs& o : obs) {
      m.refl.ihkl = o.h;
      m.refl.iq = o.iq;
      m.refl.sinthl = o.s;
      (m.log.f2 ? m.refl.fo2 : m.refl.fo) = o.yo;
      (m.log.f2 ? m.refl.fcs2 : m.refl.fcs) = o.yc;
      m.refl.extinc = o.ext;
      prntobs(m, o.i, o.code, m.nparame.nout, count);
    }
  }
};

}  // namespace

// Title rows with a finite and an infinite limit, inclusive limits, a
// rejected reflection with Yo = 0 (DEL% 999), the counts per condition and
// the header repeated after the table.  Expected text written by gfortran
// from the same edit descriptors.
TEST_F(Prntobs, ListingWithSinthlDeltaAndDelPercent) {
  condition(1, 0.0, 0.5);
  condition(3, -0.5, 0.5);
  condition(4, -1.2e34, 1.2e34);
  run({{1, {1, 0, 0}, 1, 0.1, 10.0, 9.8, 0.95, 0},
       {2, {2, 0, 0}, 1, 0.6, 10.0, 10.0, 1.0, 0},
       {3, {1, 1, 0}, 1, 0.2, 5.0, 6.0, 1.0, 0},
       {4, {0, 2, -1}, 2, 0.3, 0.0, 0.3, 1.0, -1},
       {5, {3, -2, 4}, 1, 0.5, 20.0, 20.5, 0.875, 0}});
  const std::string expected =
      dashes +
      "\n\n                Print observations with the following condition(s):\n\n"
      " Minimum           0.0000                            -.50000E+00-none-\n"
      " Maximum           0.5000                            0.50000E+00-none-\n" +
      header_delpc +
      "     1   1   0   0 0.1000  1 0.10000E+02 0.98000E+01 0.20000E+00    1   95.0  0\n"
      "     4   0   2  -1 0.3000  2 0.00000E+00 0.30000E+00 -.30000E+00  999  100.0 -1\n"
      "     5   3  -2   4 0.5000  1 0.20000E+02 0.20500E+02 -.50000E+00    2   87.5  0\n" +
      dashes + "\n" + header_delpc + " Condition(s) met:      4                                   3       3\n";
  std::string out = listing();
  // Trailing blanks of a record are not significant.
  for (std::size_t p; (p = out.find(" \n")) != std::string::npos;) out.erase(p, 1);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(m.rfactors.lpref, (std::array<int, 5>{4, 0, 3, 3, 0}));
}

// 54 listed reflections: the header stands before lines 1 and 54 and, as
// exactly one line follows the last header, is not repeated at the end; with
// 53 it is.  Without DEL% the FLAG column is used.
class PrntobsPages : public Prntobs, public ::testing::WithParamInterface<int> {};

TEST_P(PrntobsPages, PageHeaderEvery53Lines) {
  const int n = GetParam();
  condition(2, 0.0, 1.2e34);
  std::vector<Obs> obs;
  for (int i = 1; i <= n; ++i) obs.push_back({i, {i, 0, 0}, 1, 0.01 * i, 100.0, 99.0, 1.0, 0});
  run(obs);
  const std::string out = listing();
  std::vector<std::size_t> at;
  for (std::size_t p = 0; (p = out.find(header_flag, p)) != std::string::npos; p += header_flag.size())
    at.push_back(p);
  ASSERT_EQ(at.size(), 2u) << out;
  EXPECT_EQ(out.substr(at[0] + header_flag.size(), 6), "     1");
  if (n == 54) {
    EXPECT_EQ(out.substr(at[1] + header_flag.size(), 6), "    54");
    const std::size_t next = out.find('\n', at[1] + header_flag.size()) + 1;
    EXPECT_EQ(out.substr(next, 81 + 18 + 19), dashes + "\n Condition(s) met:" + std::string(17, ' ') + "54");
  } else {
    EXPECT_EQ(out.substr(at[1] - 81, 81), dashes + "\n");  // after the closing dashes
    EXPECT_EQ(out.substr(at[1] + header_flag.size(), 18), " Condition(s) met:");
  }
  EXPECT_EQ(m.rfactors.lpref[1], n);
}

INSTANTIATE_TEST_SUITE_P(Lines, PrntobsPages, ::testing::Values(53, 54));

// Conditions are tested in order and the checking stops at the first one
// that fails; DELTA keeps its sign; a count never exceeds an earlier one.
TEST_F(Prntobs, ConditionsInOrderWithSignedDelta) {
  condition(2, 1.0, 100.0);
  condition(3, -0.5, 0.5);
  condition(5, 90.0, 100.0);
  run({{1, {1, 0, 0}, 1, 0.1, 0.5, 0.5, 1.0, 0},     // OBS below: nothing counted
       {2, {2, 0, 0}, 1, 0.1, 10.0, 10.6, 1.0, 0},   // DELTA -0.6
       {3, {3, 0, 0}, 1, 0.1, 10.0, 9.4, 1.0, 0},    // DELTA +0.6
       {4, {4, 0, 0}, 1, 0.1, 10.0, 10.5, 0.8, 0},   // EXTCN 80
       {5, {5, 0, 0}, 1, 0.1, 10.0, 9.5, 0.95, -2},  // listed
       {6, {6, 0, 0}, 1, 0.1, 10.0, 10.25, 1.0, 0}}); // listed
  EXPECT_EQ(m.rfactors.lpref, (std::array<int, 5>{0, 5, 3, 0, 2}));
  const std::string out = listing();
  EXPECT_NE(out.find("     5   5   0   0 0.1000  1 0.10000E+02 0.95000E+01 0.50000E+00        95.0 -2\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("     6   6   0   0 0.1000  1 0.10000E+02 0.10250E+02 -.25000E+00       100.0  0\n"),
            std::string::npos);
  EXPECT_EQ(out.find("     4   4"), std::string::npos);
  EXPECT_NE(out.find(" Minimum                     0.10000E+01             -.50000E+00        90.0\n"), std::string::npos);
  EXPECT_NE(out.find(" Condition(s) met:                  5                       3              2"), std::string::npos);
}

// ABSSC on F squared: Yo and Yo - Yc are divided by k squared, DEL% is not.
TEST_F(Prntobs, AbsoluteScaleOnFSquared) {
  m.log.f2 = true;
  m.xprnt.labssc = true;
  m.parame.sc[1] = 2.0;
  condition(2, 9.0, 11.0);
  condition(4, 9.0, 11.0);
  run({{1, {1, 2, 3}, 2, 0.25, 40.0, 36.0, 1.0, 0}});
  const std::string out = listing();
  EXPECT_NE(out.find("\n Print observations (absolute scale) with the  following condition(s):\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("     1   1   2   3 0.2500  2 0.10000E+02 0.90000E+01 0.10000E+01   10  100.0  0\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(m.rfactors.lpref, (std::array<int, 5>{0, 1, 0, 1, 0}));
  // A scale group outside the table is an error, not a stray read.
  m.refl.iq = 0;
  int count = 0;
  EXPECT_THROW(prntobs(m, 2, 0, m.nparame.nout, count), vq::Error);
}

// Without conditions nothing at all is written.
TEST_F(Prntobs, NoConditionsNoListing) {
  m.xprnt.labssc = true;
  run({{1, {1, 0, 0}, 1, 0.1, 10.0, 9.0, 1.0, 0}});
  EXPECT_EQ(listing(), "");
}

// FLAG grades from the plain ratio |Yo - Yc| / Yo.
TEST(PrntobsFlag, Grades) {
  struct Case {
    double yo, delta;
    std::string_view flag;
  } cases[] = {{10, 5, "    "},    {1, 9.999, "    "}, {1, 10, "   *"},  {1, -14.9, "   *"}, {1, 15, "  **"},
               {1, 20, " ***"},    {1, 25, "****"},    {1, 30, "????"},  {1, 1e9, "????"},   {0, 1, "????"},
               {-4, 100, "    "}};
  for (const auto& c : cases) EXPECT_EQ(prntobs_flag(c.yo, c.delta), c.flag) << c.yo << " " << c.delta;
}
