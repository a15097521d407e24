// The steps on loaded reflections: the lattice-centring verdict and the
// shell statistics.
#include "hklstats_fixture.hpp"

#include <cmath>
#include <functional>

#include "../common/bad_input_table.hpp"
#include "hklstats/statistics.hpp"

namespace {

using namespace vq::hklstats;

class Analysis : public hklstatstest::WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    cell.cell = {10, 10, 10, 90, 90, 90};
    cell.metrics();
  }
  // Symmetry from cards; the listing unit 20 stays open on list.out.
  void symmetry(const std::string& cards) {
    open_master("vq.mas", cards);
    sym.load(51, 20, "vq.mas", true);
  }
  void add(Hkl h, float f, float sf) {
    Reflection r;
    r.hkl = r.ohkl = h;
    r.f = f;
    r.sf = sf;
    r.batch = 1;
    r.stol = cell.getsintl(h[0], h[1], h[2]);
    data.refl.push_back(r);
    data.nref = int(data.refl.size());
  }
  // Every index of the box |h|, |k|, |l| <= n but 0 0 0, with the intensity of f(h).
  void box(int n, const std::function<float(int, int, int)>& f) {
    for (int h = -n; h <= n; ++h)
      for (int k = -n; k <= n; ++k)
        for (int l = -n; l <= n; ++l)
          if (h != 0 || k != 0 || l != 0) add({h, k, l}, f(h, k, l), 1.0f);
  }
  std::string listing() {
    vq::units().close(20);
    return get("list.out");
  }

  UnitCell cell;
  Symmetry sym;
  ReflectionData data;
};

TEST_F(Analysis, CentringVerdict) {
  symmetry("LATT C P\n");
  auto even = [](int x) { return x % 2 == 0; };
  struct Case {
    const char* name;
    std::function<float(int, int, int)> f;
    const char* verdict;
  };
  const Case cases[] = {
      {"C", [&](int h, int k, int) { return even(h + k) ? 100.0f : 0.1f; }, "C     "},
      {"F", [&](int h, int k, int l) { return even(h + k) && even(k + l) ? 100.0f : 0.1f; }, "F     "},
      {"I", [&](int h, int k, int l) { return even(h + k + l) ? 100.0f : 0.1f; }, "I     "},
      {"P", [](int, int, int) { return 100.0f; }, "P     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data = {};
    box(4, c.f);
    EXPECT_EQ(checklatticecenter(data, 20, true), c.verdict);
  }
  // Only h - k + l = 3n: the reverse class is empty and chosen, with the warning.
  data = {};
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l)
        if ((h - k + l) % 3 == 0 && (h || k || l)) add({h, k, l}, 50.0f, 1.0f);
  EXPECT_EQ(checklatticecenter(data, 20, true), "R(rev)");
  const std::string out = listing();
  EXPECT_TRUE(has_line(out, " Suggested lattice type is R(rev)"));
  EXPECT_TRUE(has_line(out, " **** WARNING **** Reverse settings for R-centred lattices are non-standard !"));
  // Counts of P A B C I F Obv Rev All: the reverse class is empty.
  const auto v = lines(out);
  const auto row = std::find_if(v.rbegin(), v.rend(), [](const std::string& l) { return has(l, "Total no."); });
  ASSERT_NE(row, v.rend());
  std::istringstream in(row->substr(25));
  std::vector<int> n(9);
  for (int& x : n) in >> x;
  EXPECT_EQ(n[7], 0);
  EXPECT_EQ(n[8], int(data.refl.size()));
}

// A million reflections and more: the counts of the centring table fill
// their columns (I7), and each stands apart from the one before it, as it
// does in the listing of a run (vq_sta.out) and on the screen.
TEST_F(Analysis, CentringTableOfMillionsOfReflections) {
  symmetry("LATT C P\n");
  vq::units().close(20);
  ASSERT_EQ(vq::units().open(20, "list.out", vq::listing_file()), 0);
  auto even = [](int x) { return x % 2 == 0; };
  box(50, [&](int h, int k, int l) { return even(h + k + l) ? 100.0f : 1.0f; });  // 1030300 reflections
  checklatticecenter(data, 20, true);
  const std::string out = listing();
  EXPECT_EQ(vqtest::unreadable_value(out), "");
  // The I class (odd h + k + l, 515150 reflections) is weak; all the others
  // are strong.
  struct Row {
    const char* label;
    long i, all;
  };
  for (const Row& r : {Row{"Total no.", 515150, 1030300}, Row{"Total with", 0, 515150}}) {
    SCOPED_TRACE(r.label);
    const auto v = lines(out);
    const auto at = std::find_if(v.begin(), v.end(), [&](const std::string& l) { return has(l, r.label); });
    ASSERT_NE(at, v.end());
    std::istringstream in(at->substr(25));
    std::vector<long> n;
    for (long x; in >> x;) n.push_back(x);
    ASSERT_EQ(n.size(), 9u) << *at;
    EXPECT_EQ(n[4], r.i) << *at;
    EXPECT_EQ(n[8], r.all) << *at;
  }
}

TEST_F(Analysis, StatisticsBandsEdgesAndRanges) {
  symmetry("LATT C P\n");
  // sigma/I exactly 0.01 (first band) and 0.66 (fourth); |I| below 0.01
  // raised to 0.01; 2 0 0 (s = 0.1) and 0 0 5 (s = 0.25, counted as low-angle).
  add({1, 0, 0}, 100.0f, 1.0f);
  add({2, 0, 0}, 100.0f, 66.0f);
  add({0, 3, 0}, 0.001f, 1.0f);
  add({0, 0, 5}, 10.0f, 1.0f);
  add({4, 4, 4}, 10.0f, 1.0f);
  reflectionstatistics(data, cell, sym, 20, true);
  EXPECT_FLOAT_EQ(data.stlmin, 0.05f);
  EXPECT_NEAR(data.stlmax, 0.5 * std::sqrt(48.0) / 10.0, 1e-6);
  // 32 pi V s^3 / (3 x 2 operators).
  EXPECT_EQ(data.npred, std::lround(32.0 * M_PI * 1000.0 * std::pow(data.stlmax, 3) / 6.0));
  const std::string out = listing();
  // Five reflections: the shell edges are held to ranks that exist (m = 1:
  // ranks 1..5, then 5), with a note.
  EXPECT_TRUE(has(out, " Fewer reflections than the shells need")) << out;
  EXPECT_TRUE(has_line(out, "     2.0       2.0          1   100.0        0.0        0.0        0.0        0.0    100.00"))
      << out;
  EXPECT_TRUE(has_line(out, "     2.0       4.1          1     0.0        0.0        0.0      100.0        0.0      1.52"));
  EXPECT_TRUE(has_line(out, "     4.1       6.1          1     0.0        0.0        0.0        0.0      100.0      0.01"));
  EXPECT_TRUE(has_line(out, "            Totals:         5    20.0        0.0        0.0       60.0       20.0"));
  // Index extremes never exclude 0; the low-angle count includes s = 0.25.
  EXPECT_TRUE(has_line(out, "   H index                    4             0"));
  EXPECT_TRUE(has_line(out, "   Number of reflections with sin(theta)/lambda < 0.25 =      4"));
  EXPECT_TRUE(has_line(out, "   Resolution (A)          1.44         10.00"));
}

}  // namespace
