// The thread pool: every index once, in chunks, on any thread count; the
// exception of a failing chunk reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "common/workers.hpp"

namespace {

TEST(WorkerPool, EveryIndexOnceOnAnyThreadCount) {
  for (int threads : {1, 2, 3, 8}) {
    vq::WorkerPool pool(threads);
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(1000)}) {
      std::vector<std::atomic<int>> seen(n);
      std::atomic<int> bad_worker{0};
      pool.run(n, [&](int worker, std::size_t begin, std::size_t end) {
        if (worker < 0 || worker >= threads || begin >= end || end > n) ++bad_worker;
        for (std::size_t k = begin; k < end; ++k) ++seen[k];
      });
      EXPECT_EQ(bad_worker, 0) << threads << " threads, n " << n;
      for (std::size_t k = 0; k < n; ++k) ASSERT_EQ(seen[k], 1) << threads << " threads, n " << n << ", index " << k;
    }
  }
}

TEST(WorkerPool, AFailingChunkThrowsAndThePoolRunsOn) {
  vq::WorkerPool pool(4);
  EXPECT_THROW(pool.run(400, [](int, std::size_t begin, std::size_t end) {
                 if (begin <= 200 && 200 < end) throw std::runtime_error("index 200");
               }),
               std::runtime_error);
  std::atomic<std::size_t> sum{0};
  pool.run(100, [&](int, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k) sum += k;
  });
  EXPECT_EQ(sum, 4950u);
}

}  // namespace
