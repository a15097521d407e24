// A small pool of threads for loops whose iterations are independent.
//
// run(n, f) splits 0..n-1 into contiguous chunks (about 16 per thread) and
// calls f(worker, begin, end) for each; the threads, the calling one among
// them as worker 0, take the next chunk as they become free, so a thread the
// system holds back (a loaded machine) does not hold up the others at the
// end of the loop.  It returns when every chunk is done.  Waiting threads
// sleep (no spinning), so an idle pool costs nothing while the program does
// serial work between runs.
//
// What the chunks write (the console, the listing, any file) is held while
// they run and written by the calling thread once the loop is done, chunk
// by chunk in index order; a chunk that throws has its records up to the
// throw written and its exception rethrown, the chunks after it dropped.
// So a loop writes what it would write on one thread, in the same order,
// and fails where one thread would have failed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/units.hpp"

namespace vq {

// The output and the failure of one piece of work, run where the caller
// cannot write yet (a worker thread, or a search run ahead of its turn):
// run() holds what the work writes and keeps what it throws; settle(), on
// the thread that hands out the results, writes the output and then rethrows
// the exception.
class Deferred {
public:
  template <class F>
  void run(F&& work) noexcept {
    HoldOutput hold(output_);
    try {
      work();
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  bool failed() const { return error_ != nullptr; }
  void settle() {
    output_.release();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

private:
  HeldOutput output_;
  std::exception_ptr error_;
};

// Threads for a parallel loop: OMP_NUM_THREADS when it holds a positive
// number, else the cores this process may run on.
int default_threads();

// The machine's physical memory in bytes, 0 when the system does not say:
// what a request read from input is held against before it is allocated.
double physical_memory();

class WorkerPool {
public:
  using Task = std::function<void(int worker, std::size_t begin, std::size_t end)>;

  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int size() const { return size_; }
  void run(std::size_t n, const Task& task);

private:
  void loop(int worker);
  void share(int worker);

  int size_ = 1;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  const Task* task_ = nullptr;
  std::size_t n_ = 0, chunk_ = 1;
  std::atomic<std::size_t> next_{0};
  unsigned long generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  std::vector<Deferred> chunks_;  // the output and failure of each chunk
};

}  // namespace vq
