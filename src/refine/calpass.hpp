// Structure factors and derivatives of a run of reflections on several
// threads.  What cal writes for a reflection (a warning) and what it
// throws are held with its result and come out when the caller takes it.
//
// cal works on the model's per-reflection scratch state (the current
// reflection, the radial functions, the angular functions, the derivative
// vectors), so each thread computes on a copy of the model of its own, made
// once per pass (the normal matrix and the other large accumulators are left
// out of the copies).  Everything that sums over reflections (weights,
// residuals, R factors, the normal matrix) stays with the caller, who takes
// the results reflection by reflection in file order: the sums, and so every
// result of the refinement, are the same to the last bit whatever the number
// of threads.
#pragma once

#include <span>
#include <vector>

#include "common/workers.hpp"
#include "refine/modules.hpp"
#include "refine/rdhkl.hpp"

namespace vq::refine {

// The threads for the structure-factor pass: OMP_NUM_THREADS when set, else
// the cores the process may use (common/workers.hpp).
int cal_threads();

class CalPass {
public:
  // run_per_thread: reflections per thread in one run (see run_length).
  explicit CalPass(int threads, int run_per_thread = 64);
  int threads() const { return threads_; }
  // Reflections per run: enough per thread that starting the threads costs
  // little beside the work, few enough that the rows of a run stay small.
  int run_length() const { return run_per_thread_ * threads_; }

  // Copies of the model for the threads (with one thread none: cal works on
  // the model itself).  Call at the start of every pass, after the model's
  // parameters have changed; final: the final pass, whose structure factors
  // go into deriv_focd.
  void refresh(Model& m, bool final);

  // cal for the reflections recs[k] with scratch-file numbers index[k];
  // fcal: without derivatives.  The results are kept per k until the next
  // call; in the final pass deriv_focd(index[k]) of m is filled.
  void compute(Model& m, std::span<const HklRecord> recs, std::span<const int> index, bool fcal, int phase);

  // Puts the result of recs[k] into m, as if cal had just run on it there:
  // the current reflection and the derivative vector, after the output of
  // its cal is written (and its failure rethrown).
  void take(Model& m, std::size_t k);

private:
  int threads_ = 1;
  int run_per_thread_ = 64;
  WorkerPool pool_;
  int nv_ = 0;
  bool final_ = false;
  std::vector<Model> workers_;
  std::vector<Refl> refl_;
  std::vector<double> dera_;  // nv values per reflection
  std::vector<Deferred> held_;  // the output and failure of each reflection's cal
};

}  // namespace vq::refine
