// CPU clock, elapsed-time line, date and time.
#include "common/blkdat.hpp"
#include "common/vqtime.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(ElapsedLine, DaysHoursMinutesSeconds) {
  EXPECT_EQ(vq::vq_elapsed_line(119.6), " Elapsed CPU time : 0 days  0 hours  1 minutes 59.6 seconds.");
  // One second past a whole day, hour and minute: 90061 = 86400 + 3600 + 60 + 1, so no field is
  // zero and a wrong carry shows.
  EXPECT_EQ(vq::vq_elapsed_line(90061.0), " Elapsed CPU time : 1 days  1 hours  1 minutes  1.0 seconds.");
  EXPECT_EQ(vq::vq_elapsed_line(3725.4), " Elapsed CPU time : 0 days  1 hours  2 minutes  5.4 seconds.");
  EXPECT_EQ(vq::vq_elapsed_line(0.04), " Elapsed CPU time : 0 days  0 hours  0 minutes  0.0 seconds.");
}

TEST(ElapsedLine, WrittenToScreenAndListing) {
  testing::internal::CaptureStdout();
  vq::wrvqtime(119.6, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " \n Elapsed CPU time : 0 days  0 hours  1 minutes 59.6 seconds.\n");
}

// Spends CPU time without calling the clock under test.
double burn(double seconds) {
  const std::clock_t t0 = std::clock();
  // Volatile makes each addition a real memory access, so the compiler cannot drop the loop body.
  volatile double x = 0;
  while (double(std::clock() - t0) / CLOCKS_PER_SEC < seconds) x = x + 1;
  return x;
}

TEST(Clock, ModeTwoMeasuresSinceThePreviousCall) {
  vq::vqtime(0);
  burn(0.05);
  const double since_start = vq::vqtime(1);
  EXPECT_GE(since_start, 0.05);
  burn(0.02);
  const double since_previous = vq::vqtime(2);
  EXPECT_GE(since_previous, 0.02);
  // Had mode 2 measured from the start, it would give at least since_start + 0.02 after the second
  // burn and break this bound.
  EXPECT_LT(since_previous, since_start + 0.015);
  const double total = vq::vqtime(1);
  EXPECT_GE(total, since_start + since_previous - 1e-9);
  EXPECT_DOUBLE_EQ(vq::vqtime(0), 0.0);
}

TEST(DateTime, Layout) {
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so tm_mon 2 is March.
  t.tm_year = 2025 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 3;
  EXPECT_EQ(vq::getdate(t), "05-Mar-25");
  EXPECT_EQ(vq::gettime(t), "09:07:03");
  EXPECT_EQ(vq::audit_date(t), "2025-03-05");  // the CIF's yyyy-mm-dd
  // Without an argument the text changes from run to run, so just its length is checked.
  EXPECT_EQ(vq::getdate().size(), 9u);
  EXPECT_EQ(vq::gettime().size(), 8u);
}

}  // namespace
