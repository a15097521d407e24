// The thread pool: every index once, in chunks, on any thread count; the
// exception of a failing chunk reaches the caller; what the chunks write
// comes out as one thread writes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/workers.hpp"
#include "scratch_dir.hpp"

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

class PoolOutput : public vqtest::ScratchDir {};

// Every index writes a line on a file and on the screen and every tenth an
// unformatted record; two indices fail.  On any number of threads the file,
// the screen and the records hold indices 0 to 700 in order, 700's line
// last, and the exception is 700's, as on one thread, though the chunk of
// 900 may have failed first.
TEST_F(PoolOutput, WrittenInIndexOrderUpToTheFirstFailure) {
  auto& u = vq::units();
  vq::OpenOptions binary;
  binary.form = vq::Form::unformatted;
  std::string expected, expected_screen;
  for (int k = 0; k <= 700; ++k) {
    expected += std::to_string(k) + "\n";
    expected_screen += " index " + std::to_string(k) + "\n";
  }
  for (int threads : {1, 2, 3, 8}) {
    ASSERT_EQ(u.open(31, "lines.txt", {}), 0);
    ASSERT_EQ(u.open(32, "records.bin", binary), 0);
    vq::WorkerPool pool(threads);
    std::string what;
    testing::internal::CaptureStdout();
    try {
      pool.run(1000, [&](int, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
          vq::write(31, "(i0)", int(k));
          vq::write(vq::screen_unit, "(' index ',i0)", int(k));
          if (k % 10 == 0) vq::write_record(32, vq::RecordWriter().put(std::int32_t(k)));
          if (k == 700 || k == 900) throw std::runtime_error("index " + std::to_string(k));
        }
      });
    } catch (const std::runtime_error& e) {
      what = e.what();
    }
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_EQ(what, "index 700") << threads << " threads";
    EXPECT_EQ(screen, expected_screen) << threads << " threads";
    u.close(31);
    EXPECT_EQ(get("lines.txt"), expected) << threads << " threads";
    u.rewind(32);
    for (int k = 0; k <= 700; k += 10) {
      auto rec = vq::read_record(32);
      ASSERT_TRUE(rec) << threads << " threads, record of " << k;
      EXPECT_EQ(rec->get<std::int32_t>(), k) << threads << " threads";
    }
    EXPECT_FALSE(vq::read_record(32)) << threads << " threads";
    u.close(32, false);
  }
}

// A piece of work run ahead of its turn (a held search) writes nothing
// until it is settled, inside the pool's own hold as well; then its lines,
// then its exception.
TEST_F(PoolOutput, DeferredWorkSettlesInTheCallersOrder) {
  auto& u = vq::units();
  ASSERT_EQ(u.open(31, "lines.txt", {}), 0);
  vq::WorkerPool pool(3);
  std::vector<vq::Deferred> held(50);
  pool.run(held.size(), [&](int, std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k < end; ++k)
      held[k].run([&] {
        vq::write(31, "(i0)", int(k));
        if (k == 40) throw std::runtime_error("search 40");
      });
  });
  EXPECT_TRUE(held[40].failed());
  vq::write(31, "(a)", "before");
  std::string expected = "before\n";
  for (std::size_t k = 0; k < 40; ++k) {
    held[k].settle();
    vq::write(31, "(a)", "taken");
    expected += std::to_string(k) + "\ntaken\n";
  }
  EXPECT_THROW(held[40].settle(), std::runtime_error);
  u.close(31);
  EXPECT_EQ(get("lines.txt"), expected + "40\n");
}

}  // namespace
