// Newton searches run ahead on all threads, handed out in order.
#include "properties/topo/searchpool.hpp"

#include <algorithm>


namespace vq::topo {

SearchPool::SearchPool(props::Eval& ev, int iprop, std::size_t n, Start start, int threads)
    : ev_(ev), iprop_(iprop), n_(n), start_(std::move(start)) {
  threads = int(std::clamp<std::size_t>(std::size_t(std::max(threads, 1)), 1, std::max<std::size_t>(n, 1)));
  for (int t = 1; t < threads; ++t)
    copies_.push_back(std::make_unique<props::Eval>(props::Eval{density::evaluation_copy(ev.model), ev.opt, ev.sf}));
  if (threads > 1) pool_ = std::make_unique<vq::WorkerPool>(threads);
  // Some 16 searches a thread between two hand-overs: enough to even out
  // searches of 1 to NSTEP steps, few enough that a search ended early (the
  // Poincare-Hopf rule met at level 1, the kill file) wastes little.
  block_ = threads > 1 ? 16 * std::size_t(threads) : 1;
}

SearchPool::~SearchPool() = default;

const NewtonSearch& SearchPool::get(std::size_t i) {
  if (i < first_ || i >= first_ + results_.size() || ev_.model.flags != flags_) run_block(i);
  held_[i - first_].settle();
  const NewtonSearch& s = results_[i - first_];
  ev_.model.flags = s.flags;
  return s;
}

void SearchPool::run_block(std::size_t first) {
  const std::size_t size = hold_ && hold_() ? 1 : block_;
  const std::size_t count = std::min(n_, first + size) - first;
  std::vector<Vec3> starts(count);
  for (std::size_t k = 0; k < count; ++k) starts[k] = start_(first + k);
  first_ = first;
  flags_ = ev_.model.flags;
  results_.assign(count, NewtonSearch{});
  held_.clear();
  held_.resize(count);
  auto search = [&](props::Eval& x, std::size_t k) {
    x.model.flags = flags_;
    held_[k].run([&] { results_[k] = newton_search(x, starts[k], iprop_); });
  };
  if (!pool_ || count == 1) {
    for (std::size_t k = 0; k < count; ++k) search(ev_, k);
  } else {
    for (auto& c : copies_) {
      c->opt = ev_.opt;
      c->model.flags = flags_;
    }
    pool_->run(count, [&](int w, std::size_t b, std::size_t e) {
      props::Eval& x = w == 0 ? ev_ : *copies_[std::size_t(w - 1)];
      for (std::size_t k = b; k < e; ++k) search(x, k);
    });
  }
  ev_.model.flags = flags_;
}

}  // namespace vq::topo
