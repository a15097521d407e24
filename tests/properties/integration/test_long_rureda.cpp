// The topological atoms of the refined thpp model, with beta spheres from
// the critical points of all 153 atom pairs, on a coarse grid (26 rays of
// 30 points, steps of 0.1 A): a fluorine atom, and the mixed N/C site whose
// two atoms share one position.  Paths end at the first of the two, which
// owns the whole site; the second owns no ray, and each of its rays is
// reported instead of searched without end.  (The whole molecule at
// 194 x 50 points: bench/properties/README.md.)
#include "../eval/eval_support.hpp"

namespace {

using namespace evaltest;

class LongRureda : public EvalDir {};

TEST_F(LongRureda, ThppSharedSite) {
  setup("thpp", "QUADINT 2 30 26\nRUREDA step 0.1 0 4\nRUREDA atoms all *select F(1) N(3) C(3)\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" Integrate SELECTED atoms : \n            F(1)      N(3)      C(3)    \n"));
  // The radii, ready for the next run: lines of at most 78 characters.
  const auto lines = grep("RUREDA spheres ");
  ASSERT_EQ(lines.size(), 4u);
  for (const auto& l : lines) EXPECT_LE(l.size(), 78u) << l;
  EXPECT_EQ(lines[0], "RUREDA spheres F(1) 0.776 F(2) 0.773 N(8) 0.743 N(3) 0.836 N(5) 0.738");

  std::vector<double> n, q, lap;
  for (const auto& l : grep("              N ")) n.push_back(numbers(l, 15).at(0));
  for (const auto& l : grep("              Q ")) q.push_back(numbers(l, 15).at(0));
  for (const auto& l : grep("              L ")) lap.push_back(numbers(l, 15).at(0));
  ASSERT_EQ(n.size(), 3u);
  ASSERT_EQ(lap.size(), 3u);
  EXPECT_NEAR(q[0], -0.3726, 0.01);  // F(1) at 194 x 50 points
  EXPECT_LT(std::abs(lap[0]), 5e-3);
  EXPECT_GT(n[1], 13.5);  // N(3): both atoms' electrons and more
  EXPECT_LT(n[1], 14.2);
  EXPECT_EQ(n[2], 0.0);   // C(3)
  EXPECT_EQ(q[2], 6.0);
  EXPECT_TRUE(has(" Rays without a start inside the basin (length 0) =     26 of     26\n"));
  std::size_t warned = 0;
  for (const auto& l : lines_of(r.out)) warned += l.find("of atom C(3) finds no start inside the basin") != std::string::npos;
  EXPECT_EQ(warned, 26u);
  const auto total = grep(" Total Population of selected fragment = ");
  ASSERT_EQ(total.size(), 1u);
  EXPECT_NEAR(numbers(total[0], 40).at(0), n[0] + n[1] + n[2], 1e-7);
}

}  // namespace
