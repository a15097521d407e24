// A small pool of threads for loops whose iterations are independent.
#include "common/workers.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace vq {

int default_threads() {
  if (const char* v = std::getenv("OMP_NUM_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (end != v && n > 0) return int(std::min(n, 1024L));
  }
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

double physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && page > 0 ? double(pages) * double(page) : 0.0;
}

WorkerPool::WorkerPool(int threads) : size_(std::max(1, threads)) {
  threads_.reserve(std::size_t(size_ - 1));
  for (int w = 1; w < size_; ++w) threads_.emplace_back([this, w] { loop(w); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::share(int worker) {
  for (;;) {
    const std::size_t begin = next_.fetch_add(chunk_);
    if (begin >= n_) break;
    Deferred& d = chunks_[begin / chunk_];
    d.run([&] { (*task_)(worker, begin, std::min(n_, begin + chunk_)); });
    // The chunks are handed out in index order, so every chunk before a
    // failing one has been taken and is completed; the others stop here.
    if (d.failed()) next_ = n_;
  }
}

void WorkerPool::loop(int worker) {
  unsigned long seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
    }
    share(worker);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
}

void WorkerPool::run(std::size_t n, const Task& task) {
  if (size_ == 1 || n < 2) {
    if (n > 0) task(0, 0, n);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    n_ = n;
    chunk_ = std::max<std::size_t>(1, n / (16 * std::size_t(size_)));
    chunks_.clear();
    chunks_.resize((n + chunk_ - 1) / chunk_);
    next_ = 0;
    pending_ = size_ - 1;
    ++generation_;
  }
  start_.notify_all();
  share(0);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    task_ = nullptr;
  }
  // Written as one thread would have: in index order up to the first throw.
  for (Deferred& d : chunks_) d.settle();
}

}  // namespace vq
