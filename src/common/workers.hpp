// A small pool of threads for loops whose iterations are independent.
//
// run(n, f) splits 0..n-1 into one contiguous share per thread and calls
// f(worker, begin, end) for each share, the calling thread taking share 0;
// it returns when every share is done.  Waiting threads sleep (no spinning),
// so an idle pool costs nothing while the program does serial work between
// runs.  The first exception thrown by a share (the lowest share) is
// rethrown by run once all shares are done.
#pragma once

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
  std::size_t n_ = 0;
  unsigned long generation_ = 0;
  int pending_ = 0;
  bool stop_ = false;
  std::vector<std::exception_ptr> errors_;
};

}  // namespace vq
