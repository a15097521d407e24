// Special positions, their site symbols and locating points on them.
#include <gtest/gtest.h>

#include "spacegroup/getspec.hpp"

using namespace vq::sg;

namespace {

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Text and site are kept without their padding. The defaulted comparison lets whole lists be
// compared, order included.
struct Row {
  std::string text;
  int mult;
  std::string site;
  bool operator==(const Row&) const = default;
};

// The group must be built first. gspnspecpos runs the search and gives the count that gspspecpos
// needs, so it has to come before it.
std::vector<Row> positions(GetSpec& g) {
  std::vector<Row> out;
  const int n = g.gspnspecpos();
  for (const auto& p : g.gspspecpos(n)) out.push_back({trim(p.text), p.mult, trim(p.site)});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row;
// failed comparisons then print readable rows.
void PrintTo(const Row& r, std::ostream* os) { *os << r.text << " " << r.mult << " " << r.site; }

// The pointer leads into rows and is good only until rows is assigned again; null means that no
// position has this text.
const Row* find(const std::vector<Row>& rows, const std::string& text) {
  for (const auto& r : rows)
    if (r.text == text) return &r;
  return nullptr;
}

}  // namespace

TEST(SpecialPositions, TriclinicGroups) {
  GetSpec g;
  g.gsphall("P 1");
  EXPECT_EQ(positions(g), (std::vector<Row>{{"X,Y,Z", 1, "1"}}));
  g.gsphall("-P 1");
  // The general position comes first, then the eight inversion centres. Each centre has
  // multiplicity 2 / 2 = 1, the operators divided by the order of the site group.
  EXPECT_EQ(positions(g), (std::vector<Row>{{"X,Y,Z", 2, "1"},
                                            {"1/2,1/2,1/2", 1, "-1"},
                                            {"1/2,1/2,0", 1, "-1"},
                                            {"1/2,0,1/2", 1, "-1"},
                                            {"1/2,0,0", 1, "-1"},
                                            {"0,1/2,1/2", 1, "-1"},
                                            {"0,1/2,0", 1, "-1"},
                                            {"0,0,1/2", 1, "-1"},
                                            {"0,0,0", 1, "-1"}}));
}

TEST(SpecialPositions, OrientedSiteSymbols) {
  GetSpec g;
  g.gsphall("-P 2y");  // P 2/m
  auto rows = positions(g);
  // A dot holds the place of a symmetry direction that adds nothing to the site, so ".M." is a
  // mirror belonging to the second direction, b.
  EXPECT_EQ(find(rows, "X,0,Z")->site, ".M.");
  EXPECT_EQ(find(rows, "0,Y,0")->site, ".2.");
  EXPECT_EQ(find(rows, "0,0,0")->site, ".2/M.");
  g.gsphall("P -2");  // P 1 1 m
  rows = positions(g);
  EXPECT_EQ(find(rows, "X,Y,0")->site, "..M");
  g.gsphall("-P 2 2");
  rows = positions(g);
  EXPECT_EQ(find(rows, "0,0,0")->site, "MMM");
  EXPECT_EQ(find(rows, "0,0,Z")->site, "MM2");
  g.gsphall("P 4 -2");
  rows = positions(g);
  EXPECT_EQ(find(rows, "0,0,Z")->site, "4MM");
  EXPECT_EQ(find(rows, "X,X,Z")->site, "..M");
  EXPECT_EQ(find(rows, "0,1/2,Z")->site, "2MM.");
  g.gsphall("P 6 -2");
  rows = positions(g);
  EXPECT_EQ(find(rows, "0,0,Z")->site, "6MM");
  EXPECT_EQ(find(rows, "1/3,2/3,Z")->site, "3M.");
  g.gsphall("-P 4 2");
  rows = positions(g);
  EXPECT_EQ(find(rows, "0,0,0")->site, "4/MMM");
  g.gsphall("-P 4 2 3");
  rows = positions(g);
  EXPECT_EQ(find(rows, "0,0,0")->site, "M-3M");
  EXPECT_EQ(find(rows, "X,X,X")->site, ".3M");
  g.gsphall("-R 3 2\"");
  rows = positions(g);
  EXPECT_EQ(find(rows, "0,0,0")->site, "-3M");
  // The group has 12 operators times 3 lattice points, 36 in all; the site group -3M has order 12,
  // which leaves 3.
  EXPECT_EQ(find(rows, "0,0,0")->mult, 3);
  g.gsphall("P 43");  // the screw subscript 3 does not make it cubic
  rows = positions(g);
  // A four-fold screw axis leaves no point fixed, so only the general position remains.
  ASSERT_EQ(rows.size(), 1u);
  g.gsphall("P 4");
  rows = positions(g);
  EXPECT_EQ(find(rows, "0,0,Z")->site, "4..");
}

TEST(SpecialPositions, CentringMultipliesMultiplicities) {
  GetSpec g;
  g.gsphall("-C 2y");
  auto rows = positions(g);
  // The general position counts the centring: 4 operators times 2 lattice points give 8. At the
  // origin the site group 2/M of order 4 leaves 8 / 4 = 2.
  EXPECT_EQ(rows.front().mult, 8);
  EXPECT_EQ(find(rows, "0,0,0")->mult, 2);
  g.gsphall("-F 2 2");
  rows = positions(g);
  EXPECT_EQ(rows.front().mult, 32);
  EXPECT_EQ(find(rows, "0,0,0")->mult, 4);
  g.gsphall("-R 3");
  rows = positions(g);
  EXPECT_EQ(rows.front().mult, 18);
  EXPECT_EQ(find(rows, "0,0,0")->mult, 3);
  g.gsphall("-P 3*");
  rows = positions(g);
  EXPECT_EQ(rows.front().mult, 6);
  EXPECT_EQ(find(rows, "0,0,0")->mult, 1);
}

TEST(SpecialPositions, CallerLengthsAndLifecycle) {
  GetSpec g;
  g.gsphall("-P 4 2 3");
  const int n = g.gspnspecpos();
  // The loop below indexes both lists up to n, and this also keeps the comparison from passing on
  // an almost empty list.
  ASSERT_GT(n, 3);
  const auto full = g.gspspecpos(n);
  const auto cut = g.gspspecpos(n, 12, 6);
  for (int p = 0; p < n; ++p) {
    EXPECT_EQ(cut[p].text, full[p].text.substr(0, 12));
    EXPECT_EQ(cut[p].site, full[p].site.substr(0, 6));
  }
  EXPECT_TRUE(g.gspspecpos(0).empty());
  EXPECT_EQ(g.gspnspecpos(), n);  // a second search gives the same list
  g.gsphall("P 1");
  EXPECT_EQ(g.nsp, 0);  // a build clears the special positions
}

TEST(LocatePoint, FindsPositionOperatorAndShift) {
  GetSpec g;
  g.gsphall("-P 2ybc");
  // This call is more than a check: it runs the search whose positions gspxaltno looks through.
  ASSERT_GT(g.gspnspecpos(), 1);
  // A general point: position 1 (the general one), operator 1, no shift.
  AltLocation a = g.gspxaltno({0.1, 0.2, 0.3}, 0);
  EXPECT_EQ(a.position, 1);
  EXPECT_EQ(a.op, 1);
  EXPECT_EQ(a.latt, 1);
  // Shifts are stored with 2 added, so 2 stands for no translation and 3 for one cell.
  EXPECT_EQ(a.shift, (std::array<int, 3>{2, 2, 2}));
  EXPECT_EQ(a.mult, 4);
  // An inversion centre one cell along a.
  a = g.gspxaltno({1.5, 0.0, 0.5}, 0);
  ASSERT_GT(a.position, 1);
  EXPECT_EQ(a.mult, 2);
  // The list ends with the position found, hence the index a.position - 1. A text without X, Y or
  // Z is a fixed point.
  EXPECT_EQ(trim(g.gspspecpos(a.position)[a.position - 1].text).find_first_of("XYZ"), std::string::npos);
  // 1.5 is 1/2 plus one cell, stored as 1 + 2 = 3.
  EXPECT_EQ(a.shift[0], 3);
  // Asking for a multiplicity that no position has finds nothing.
  EXPECT_EQ(g.gspxaltno({0.1, 0.2, 0.3}, 3).position, 0);
  EXPECT_EQ(g.gspnaltno({0.0, 0.5, 0.5}, 2).mult, 2);
  const Mat3d line{{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
  // The matrix leaves y free, and z differs from 0.25 by 1.25 - 0.25 = 1, a whole cell, so the
  // point lies on the line. In the next check z is off by 0.05 and it does not.
  EXPECT_EQ(gspialtst(line, {0.5, 0, 0.25}, {0.5, 0.77, 1.25}), 1);
  EXPECT_EQ(gspialtst(line, {0.5, 0, 0.25}, {0.5, 0.77, 0.3}), 0);
  const Mat3d diagonal{{{1, 0, 0}, {1, 0, 0}, {0, 0, 0}}};
  // Here x and y must agree up to whole cells: 1.3 is 0.3 + 1, while 0.4 below is not.
  EXPECT_EQ(gspialtst(diagonal, {0, 0, 0.5}, {0.3, 1.3, 0.5}), 1);
  EXPECT_EQ(gspialtst(diagonal, {0, 0, 0.5}, {0.3, 0.4, 0.5}), 0);
}

TEST(LocatePoint, NothingBeforeTheSearch) {
  GetSpec g;
  g.gsphall("-P 1");
  // The origin is an inversion centre of this group, yet without a call of gspnspecpos there are
  // no positions to match.
  EXPECT_EQ(g.gspxaltno({0, 0, 0}, 0).position, 0);
}

TEST(SmallRoutines, OperatorProductAndComparisons) {
  const Mat3d four{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  Mat3d R;
  Vec3d t;
  gspsymult(R, t, four, {0, 0, 0.25}, four, {0, 0, 0.25});
  // These comparisons give 0 for equal, the reverse of gspialtst. The last argument is the number
  // of decimals compared, so 0.50 and 0.51 differ at 2. The quarter turn applied twice is a half
  // turn, and its translations add up to 0.25 + 0.25 = 0.5.
  EXPECT_EQ(gspicomma(R, Mat3d{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}, 2), 0);
  EXPECT_EQ(gspicomve(t, {0, 0, 0.5}, 2), 0);
  EXPECT_EQ(gspicomve(t, {0, 0, 0.51}, 2), 1);
  EXPECT_EQ(gspinteger(0.125, 2), 13);  // half away from zero
  EXPECT_EQ(gspinteger(-0.125, 2), -13);
  EXPECT_EQ(gspvminv(gspvplusv({1, 2, 3}, {1, 1, 1}), {2, 3, 4}), (Vec3d{0, 0, 0}));
  EXPECT_EQ(gspmxv(four, {1, 0, 0}), (Vec3d{0, 1, 0}));
  EXPECT_EQ(gspmminm(four, four), Mat3d{});
}
