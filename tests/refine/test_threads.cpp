// The structure-factor pass on several threads gives the same refinement to
// the last bit as on one: every file of a thpp refinement and of the
// multipole round-trip refinement (Gram-Charlier terms, kappa sets,
// constraints) is compared byte for byte, the listing with its time and date
// lines masked.
#include <gtest/gtest.h>

#include <cstdlib>

#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "thpp_setup.hpp"
#include "thread_runs.hpp"

namespace {

using vqtest::expect_same;
using vqtest::refine_with;

class Threads : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    vqtest::ScratchDir::SetUp();
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  }
};

TEST_F(Threads, ThppRefinementIsTheSameOnOneAndEightThreads) {
  ASSERT_TRUE(vqtest::setup_thpp({{"cycle -10", "cycle 3"},
                                  {"SAVE  deriv lsqmat *cormat", "SAVE  *deriv *lsqmat *cormat"},
                                  vqtest::thpp_shared_site}));
  const auto one = refine_with("THPP", "1"), eight = refine_with("THPP", "8");
  EXPECT_TRUE(one.count("vq.res") && one.count("vq.fco") && one.count("vq.cov") && one.count("vq.der"));
  expect_same(one, eight);
}

TEST_F(Threads, MultipoleRoundTripIsTheSameOnOneAndEightThreads) {
  vqtest::make_roundtrip_data(7);
  ASSERT_FALSE(HasFatalFailure());
  const auto one = refine_with("RTRIP", "1"), eight = refine_with("RTRIP", "8");
  expect_same(one, eight);
}

}  // namespace
