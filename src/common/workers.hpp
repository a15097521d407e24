// A small pool of threads for loops whose iterations are independent.
//
// run(n, f) splits 0..n-1 into contiguous chunks (about 16 per thread) and
// calls f(worker, begin, end) for each; the threads, the calling one among
// them as worker 0, take the next chunk as they become free, so a thread the
// system holds back (a loaded machine) does not hold up the others at the
// end of the loop.  It returns when every chunk is done.  Waiting threads
// sleep (no spinning), so an idle pool costs nothing while the program does
// serial work between runs.  The first exception thrown by a thread (the
// lowest worker's) is rethrown by run once all chunks are done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vq {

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
  std::vector<std::exception_ptr> errors_;
};

}  // namespace vq
