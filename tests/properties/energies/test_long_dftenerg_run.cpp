// DFTENERG through the properties program on thpp's refined model, on a
// coarse grid: the listing blocks of the multipole model, the IAM and
// their difference, the electron count against the populations.
#include "../eval/eval_support.hpp"

namespace {

using namespace evaltest;

class DftRun : public EvalDir {};

TEST_F(DftRun, ThppExampleSection) {
  setup("thpp", "QUADINT  iqt 3  Nrad 30  Nang 50\nDFTENERG *run rCrit 1.D-04\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has("  Integration of DFT Energies using Functionals of Electron Density\n"));
  EXPECT_TRUE(has(" Warning!!!! No space partitioning is specified!!!!\n Using Becke's partition function by default...\n"));
  EXPECT_TRUE(has(" Sum of monopole+core populations =      118.000000000 electrons\n"));
  const auto count = grep(" Integral over electron density   =");
  ASSERT_EQ(count.size(), 3u);
  EXPECT_NEAR(std::stod(count[0].substr(36)), 118.0, 0.05);  // a coarse grid
  EXPECT_EQ(count[0], count[1]);  // the refined model is spherical already
  EXPECT_TRUE(has(" INTEGRATED ENERGIES FROM IAM MODEL :"));
  EXPECT_TRUE(has(" DIFFERENCE ENERGIES :"));
  EXPECT_EQ(grep("   Nuclear-Nuclear repulsion (exact)    =       0.00000000").size(), 1u);
  EXPECT_EQ(grep("   SVWN5 ").size(), 3u * 4u);  // XC sums, potential and two total tables
  EXPECT_TRUE(has("IAM  has been reset to     .TRUE."));
}

}  // namespace
