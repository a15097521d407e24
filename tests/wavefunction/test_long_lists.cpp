// Both programs compute lists of more than 50 000 reflections: 56 541
// to sin(theta)/lambda 0.5 in a cell of 30 A, the same list from each, with
// the same sin(theta)/lambda.
#include "wave_fixture.hpp"

namespace {

class LongLists : public wavetest::WorkDir {};

TEST_F(LongLists, BothProgramsComputeMoreThan50000Reflections) {
  copy_fixture("h2o.wfn");
  master({"SELECT *RESOL PRINT 0", "UCELL 30", "WFNFL FILE h2o.wfn", "RESOL STLMAX 0.5", "INT3D NR 10 NANG 6",
          "EXPORT *VQ"});
  ASSERT_EQ(run("vqwana"), 0) << get("screen.txt");
  EXPECT_TRUE(has_line(get("screen.txt"), " Number of reflections to calculate is 56541")) << get("screen.txt");
  EXPECT_EQ(lines(get("vq_phased.hkl")).size(), 56542u);
  const Table ana = table("vq_wana.dat");
  ASSERT_EQ(run("vqwnum"), 0) << get("screen.txt");
  EXPECT_TRUE(has_line(get("screen.txt"), " Number of HKL to calculate is 56541")) << get("screen.txt");
  EXPECT_EQ(lines(get("vq_phased.hkl")).size(), 56542u);
  const Table num = table("vq_wnum.dat");
  ASSERT_EQ(num.size(), ana.size());
  for (const auto& [h, x] : ana) EXPECT_NEAR(num.at(h)[3], x[3], 1e-4);
}

}  // namespace
