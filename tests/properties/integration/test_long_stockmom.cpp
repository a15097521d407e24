// The stockholder moments of the refined thpp model with the template's
// instructions at 75 x 302 points per atom: every atom listed in its three
// frames, the charges of the neutral molecule adding up to 0, both moment
// files written.
#include "../eval/eval_support.hpp"

namespace {

using namespace evaltest;

class LongStockmom : public EvalDir {};

TEST_F(LongStockmom, ThppAtFullGrid) {
  setup("thpp", "QUADINT 2 75 302 *STOCK\nSTOCKMOM *orient *min16 lmax 4 nmol 1 3\nSTOCKMOM atoms all *unique\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has("   number of radial points  =     75\n   angular quadrature type  = Lebedev-Laikov\n"
                  "   number of angular points =    302\n"));
  const auto mono = grep(" Monopole = ");
  ASSERT_EQ(mono.size(), 18u);
  double q = 0;
  for (const auto& l : mono) {
    EXPECT_NE(l.find("Net Charge ="), std::string::npos);
    q += std::stod(l.substr(l.find("Net Charge =") + 12));
  }
  EXPECT_NEAR(q, 0.0, 1e-3);
  const auto total = grep(" Total Net Charge of selected fragment = ");
  ASSERT_EQ(total.size(), 1u);
  EXPECT_NEAR(std::stod(total[0].substr(40)), 0.0, 1e-3);
  EXPECT_EQ(grep(" <<< Gaussian9x-like Coordinate System >>>").size(), 18u);
  EXPECT_FALSE(get("orient.inp").empty());
  EXPECT_FALSE(get("min16.inp").empty());
}

}  // namespace
