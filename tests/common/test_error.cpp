/*
 * Checks that run_main returns the function's own value, a Stop's status, or 1 for an Error.
 */
#include "common/error.hpp"

#include <gtest/gtest.h>

TEST(RunMain, StatusOfStopsAndErrors) {
  EXPECT_EQ(vq::run_main([] { return 0; }), 0);
  EXPECT_EQ(vq::run_main([]() -> int { throw vq::Stop{0}; }), 0);
  EXPECT_EQ(vq::run_main([]() -> int { throw vq::Stop{1}; }), 1);
  EXPECT_EQ(vq::run_main([]() -> int { throw vq::Error("bad value"); }), 1);
}
