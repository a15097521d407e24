// Structure factors and derivatives of a run of reflections on several threads.
#include "refine/calpass.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "refine/cal.hpp"

namespace vq::refine {

int cal_threads() { return default_threads(); }

CalPass::CalPass(int threads, int run_per_thread)
    : threads_(std::max(1, threads)), run_per_thread_(std::max(1, run_per_thread)), pool_(threads_) {}

void CalPass::refresh(Model& m, bool final) {
  nv_ = m.npar.nv;
  final_ = final;
  workers_.clear();
  if (threads_ == 1) return;
  // The accumulators of the normal equations are not needed by cal: they
  // stay out of the copies (for thousands of parameters they would dominate
  // the memory of every thread).  So do the final-pass arrays in the cycles.
  Array1<double> am = std::move(m.deriv.am);
  Array2<double> amtmp = std::move(m.deriv.amtmp);
  Array2<double> ami = std::move(m.con0.ami);
  DerivMat dm = std::move(m.deriv_mat);
  DerivFocd fo;
  if (!final) fo = std::move(m.deriv_focd);
  auto restore = [&] {
    m.deriv.am = std::move(am);
    m.deriv.amtmp = std::move(amtmp);
    m.con0.ami = std::move(ami);
    m.deriv_mat = std::move(dm);
    if (!final) m.deriv_focd = std::move(fo);
  };
  try {
    workers_.assign(std::size_t(threads_), m);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

void CalPass::compute(Model& m, std::span<const HklRecord> recs, std::span<const int> index, bool fcal,
                      int phase) {
  const std::size_t n = recs.size();
  refl_.resize(n);
  if (!fcal) dera_.resize(n * std::size_t(nv_));
  held_.clear();
  held_.resize(n);

  auto one = [&](Model& w, std::size_t k) {
    held_[k].run([&] {
      fill_refl(w.refl, recs[k]);
      w.log.fcal = fcal;
      cal(w, index[k], phase);
      refl_[k] = w.refl;
      if (!fcal)
        for (int p = 1; p <= nv_; ++p) dera_[k * std::size_t(nv_) + std::size_t(p - 1)] = w.deriv.dera(p);
      if (final_ && &w != &m) {
        const int i = index[k];
        DerivFocd& to = m.deriv_focd;
        const DerivFocd& from = w.deriv_focd;
        to.focd(i) = from.focd(i);
        to.ph(i) = from.ph(i);
        to.am1(i) = from.am1(i);
        to.bm1(i) = from.bm1(i);
        to.am2(i) = from.am2(i);
        to.bm2(i) = from.bm2(i);
      }
    });
  };

  // Contiguous shares; each thread's reflections run on its own copy.
  pool_.run(n, [&](int worker, std::size_t begin, std::size_t end) {
    Model& w = workers_.empty() ? m : workers_[std::size_t(worker)];
    for (std::size_t k = begin; k < end; ++k) one(w, k);
  });
}

void CalPass::take(Model& m, std::size_t k) {
  held_[k].settle();
  m.refl = refl_[k];
  if (m.log.fcal) return;
  for (int p = 1; p <= nv_; ++p) m.deriv.dera(p) = dera_[k * std::size_t(nv_) + std::size_t(p - 1)];
}

}  // namespace vq::refine
