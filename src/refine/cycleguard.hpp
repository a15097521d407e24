// The run's best parameters and the divergence test of the refinement
// cycles.  The weighted R factor of a pass is computed with the parameters
// the pass starts from (those of the cycle before, or of the input file in
// the first), so the set kept is the starting set of the pass with the
// lowest wR; a run that ends in error writes that set as its parameter file
// rather than the last, possibly runaway, one.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/farray.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

// A stop of a refinement pass whose reason the closing line names ("the
// refinement diverges", "a value the parameter file cannot hold"); its
// message lines are written already.  Status 1, like every fatal stop.
struct CycleStop : Stop {
  std::string reason;
  explicit CycleStop(std::string why) : Stop{1}, reason(std::move(why)) {}
};

// A rise of wR by more than this factor from one pass to the next (the
// weighted sum of squares up a hundredfold) stops the run as diverging.  A
// scale factor off by a factor r makes the first Gauss-Newton step overshoot
// (F^2 is quadratic in the scale): wR rises by about ((1 + r^2) / 2r)^2 - 1
// over its start, so ten lets a scale off by up to about six recover, as it
// does; beyond, the other parameters run away with the scale.  A run that
// refines the scale factors alone is not tested (cycleguard.cpp).
inline constexpr double diverging_rise = 10.0;

// A run whose model fits worse at the end than at its best has run away
// even when no single cycle rose tenfold (wR 10.7 %, 44.7 %, 30.3 %, 141 %,
// ... 34.9 % after ten cycles): the final pass stops the run as diverging
// when its wR is more than final_rise times the lowest of the run, that is
// the weighted sum of squares more than 1.44 times its lowest (a run of one
// cycle is not judged: it is a probe).  A converging
// refinement ends at its lowest wR or within the small oscillations of its
// last cycles (parts in a thousand).  A start far from the data's scale
// rises in its first cycles, and a run of a few cycles may end above the
// start's wR while it still falls: such a start wants the scale refined
// alone first, as the stop's advice says.
inline constexpr double final_rise = 1.2;

// The scale factor is far from the data's when the first cycle changes it
// by more than this factor, up or down (or changes its sign).
inline constexpr double large_scale_change = 1.5;

class CycleGuard {
public:
  // After the reflection pass of pass ic (1..nc the refinement cycles,
  // nc + 1 the final pass): notes the pass's wR (wR(F^2) on F^2, wR(F) on
  // F) and keeps the parameters the pass started from when that wR is the
  // lowest so far.  Then the divergence test: a wR that is not a number, in
  // a refinement cycle one more than diverging_rise times that of the pass
  // before, or in the final pass after two cycles or more one more than
  // final_rise times the lowest of the run, writes the reason to the listing and the console and throws
  // CycleStop.
  void after_pass(const Model& m, int ic);

  // After the solution of the first cycle: the shift of each refined scale
  // factor, for the advice at an error stop (none in a scale-only run).
  void after_first_solution(const Model& m);

  // Whether a set is kept (some pass computed its wR).
  bool holds_a_set() const { return best_ >= 0; }

  // The end of a run stopped in pass ic for the reason why: the kept set is
  // written as the parameter file (vq.res, or the cycle file the pass would
  // have written); the advice to refine the scale alone first when the first
  // cycle moved it far; and the closing FATAL line naming the set, its wR
  // and the reason.  Without a kept set the parameter file is not written.
  // Throws Stop{1}.
  [[noreturn]] void stop(Model& m, int ic, std::string_view why);

private:
  struct Pass {
    int ic = 0;
    double wr = 0.0;
  };
  // What the parameter file takes: the refinable values and the R values of
  // its header (those computed with these values).
  struct ParameterSet {
    Array2<double> xyz, b2, b3, b4, pa, z;
    std::array<double, 7> ec{};
    double to = 0.0;
    std::array<double, nsc> sc{};
    std::array<double, 8> rvalues{};  // r10 r20 r1 r2 r1w r2w gof sig
  };
  struct ScaleShift {
    int q = 0;
    double old = 0.0, shift = 0.0;
  };

  void keep(const Model& m);
  void restore(Model& m) const;
  std::string what_is_kept() const;

  std::vector<Pass> passes_;
  int best_ = -1;  // index into passes_ of the pass whose starting set is kept
  bool f2_ = true;
  int nc_ = 0;
  ParameterSet set_;
  std::vector<ScaleShift> scale_;
};

// "12.34 %" for a fraction 0.1234; large values in E form, non-numbers named.
std::string percent_text(double fraction);

}  // namespace vq::refine
