// Newton searches for critical points from a numbered sequence of start
// points, run ahead on all threads and handed out in sequence order.
//
// The searches of a block run at once, each on its own copy of the run (the
// calling thread on the run itself), like the rays of RUREDA; the caller
// takes each result into the critical-point table (take_search) before it
// asks for the next, so the table, the listing and the screen are those of
// the searches run one after another, whatever the number of threads.  What
// a search writes (the density routines' warnings) and what it throws are
// held with its result and come out when the caller asks for it, so the
// screen and the listing are those of one thread too.  A
// search reads nothing that taking a point changes but the model's
// axis-system flag: when that differs from the flag a block was searched
// with, the rest of the block is searched again.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "common/workers.hpp"
#include "properties/topo/cpsearch.hpp"

namespace vq::topo {

class SearchPool {
public:
  using Start = std::function<Vec3(std::size_t)>;

  // n searches of property iprop; start(i) is the start point of search i
  // (called on the calling thread only).  threads: 1 runs each search when
  // it is asked for.
  SearchPool(props::Eval& ev, int iprop, std::size_t n, Start start, int threads = vq::default_threads());
  ~SearchPool();
  SearchPool(const SearchPool&) = delete;
  SearchPool& operator=(const SearchPool&) = delete;

  // While hold() is true the searches are not run ahead: the caller is
  // about to stop (the kill file is there).
  void set_hold(std::function<bool()> hold) { hold_ = std::move(hold); }

  // Search i (0-based), i rising from call to call, after its output is
  // written (and its failure rethrown).  The model's axis flag is left as
  // the search left it.
  const NewtonSearch& get(std::size_t i);

private:
  void run_block(std::size_t first);

  props::Eval& ev_;
  int iprop_;
  std::size_t n_;
  Start start_;
  std::function<bool()> hold_;
  std::vector<std::unique_ptr<props::Eval>> copies_;
  std::unique_ptr<vq::WorkerPool> pool_;
  std::size_t block_ = 1;
  std::size_t first_ = 0;  // the block in results_: searches first_ .. first_ + size - 1
  int flags_ = 1;          // the axis-system flag the block was searched with
  std::vector<NewtonSearch> results_;
  std::vector<vq::Deferred> held_;  // the output and failure of each search of the block
};

}  // namespace vq::topo
