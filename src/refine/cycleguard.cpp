// The run's best parameters and the divergence test of the refinement cycles.
#include "refine/cycleguard.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/blkdat.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/wrpar.hpp"

namespace vq::refine {

namespace {

// A line for the listing and the console.
void tell(const Model& m, const std::string& line) {
  write_line(m.nparame.nout, line);
  vqtextio(line);
}

// A number written with a fixed edit, without the blanks of its field.
std::string number_text(const char* edit, double x) {
  std::string t = trimmed(ff::format(edit, x));
  return t.substr(std::min(t.size(), t.find_first_not_of(' ')));
}

std::string pass_name(int ic, int nc) {
  return ic <= nc ? ff::format("('cycle ',i0)", ic) : std::string("the final structure-factor pass");
}

// Whether the scale factors are the only variables (a negative cycle count
// asks for that).
bool scale_only(const Model& m) {
  int scales = 0;
  for (int q = 1; q <= std::min(m.npar.nq, nsc); ++q) {
    const int k = m.parame.ksc[std::size_t(q - 1)];
    if (k >= 1 && k <= m.npar.nv) ++scales;
  }
  return scales == m.npar.nv;
}

}  // namespace

std::string percent_text(double fraction) {
  if (std::isnan(fraction)) return "not a number";
  if (!std::isfinite(fraction)) return "infinite";
  const double p = 100.0 * fraction;
  return number_text(std::abs(p) < 1e5 ? "(f0.2)" : "(1pe10.3)", p) + " %";
}

void CycleGuard::keep(const Model& m) {
  const Parame& p = m.parame;
  set_.xyz = p.xyz;
  set_.b2 = p.b2;
  set_.b3 = p.b3;
  set_.b4 = p.b4;
  set_.pa = p.pa;
  set_.z = p.z;
  set_.ec = p.ec;
  set_.to = p.to;
  set_.sc = p.sc;
  // The header: the R values computed with these parameters, their
  // weighted sum of squares and goodness of fit.
  const Rfactors& rf = m.rfactors;
  const int d = rf.kref - (m.npar.nv - m.npar.ncon);
  const double gof = d > 0 ? std::sqrt(rf.sig / d) : rf.errwt;
  set_.rvalues = {rf.r10, rf.r20, rf.r1, rf.r2, rf.r1w, rf.r2w, gof, rf.sig};
}

void CycleGuard::restore(Model& m) const {
  Parame& p = m.parame;
  p.xyz = set_.xyz;
  p.b2 = set_.b2;
  p.b3 = set_.b3;
  p.b4 = set_.b4;
  p.pa = set_.pa;
  p.z = set_.z;
  p.ec = set_.ec;
  p.to = set_.to;
  p.sc = set_.sc;
  Rfactors& rf = m.rfactors;
  rf.r10 = set_.rvalues[0];
  rf.r20 = set_.rvalues[1];
  rf.r1 = set_.rvalues[2];
  rf.r2 = set_.rvalues[3];
  rf.r1w = set_.rvalues[4];
  rf.r2w = set_.rvalues[5];
  rf.errwt = set_.rvalues[6];
  rf.sig = set_.rvalues[7];
}

void CycleGuard::after_pass(const Model& m, int ic) {
  f2_ = m.log.f2;
  nc_ = m.npar.nc;
  const double wr = f2_ ? m.rfactors.r2w : m.rfactors.r1w;
  passes_.push_back({ic, wr});
  const std::size_t n = passes_.size();
  if (std::isfinite(wr) && (best_ < 0 || wr < passes_[std::size_t(best_)].wr)) {
    best_ = int(n - 1);
    keep(m);
  }

  const char* name = f2_ ? "wR(F^2)" : "wR(F)";
  const int nc = nc_;
  if (!std::isfinite(wr)) {
    tell(m, ff::format("(' * * * FATAL: ',a,' of ',a,' is ',a,': the refinement diverges')", name, pass_name(ic, nc),
                       percent_text(wr)));
    throw CycleStop("the refinement diverges");
  }
  // The scale factors alone cannot run away: Newton's step on F^2 =
  // s^2 |F|^2 from a scale far below the data's overshoots, then falls back
  // to it in a few cycles from above.  Those cycles are what the advice at a
  // stop recommends.
  if (n < 2 || scale_only(m)) return;
  // The final pass judges the model the run writes against the best it
  // had, once the run made two cycles or more: a single cycle is a probe
  // whose listing and files are wanted whatever it did.
  if (ic > nc) {
    if (n < 3) return;
    const Pass& best = passes_[std::size_t(best_)];
    if (wr > final_rise * best.wr) {
      tell(m, ff::format("(' * * * FATAL: ',a,' rose from ',a,' in ',a,' (the lowest of this run) to ',a,' in ',a,"
                         "': the refinement diverges')",
                         name, percent_text(best.wr), pass_name(best.ic, nc), percent_text(wr), pass_name(ic, nc)));
      throw CycleStop("the refinement diverges");
    }
    return;
  }
  const Pass& before = passes_[n - 2];
  if (before.wr > 0.0 && wr > diverging_rise * before.wr) {
    tell(m, ff::format("(' * * * FATAL: ',a,' rose from ',a,' in ',a,' to ',a,' in ',a,': the refinement diverges')",
                       name, percent_text(before.wr), pass_name(before.ic, nc), percent_text(wr), pass_name(ic, nc)));
    throw CycleStop("the refinement diverges");
  }
}

void CycleGuard::after_first_solution(const Model& m) {
  const Parame& p = m.parame;
  scale_.clear();
  if (scale_only(m)) return;
  for (int q = 1; q <= std::min(m.npar.nq, nsc); ++q) {
    const int k = p.ksc[std::size_t(q - 1)];
    if (k < 1 || k > m.npar.nv) continue;
    scale_.push_back({q, p.sc[std::size_t(q - 1)], m.deriv.v(k)});
  }
}

std::string CycleGuard::what_is_kept() const {
  const char* name = f2_ ? "wR(F^2)" : "wR(F)";
  const Pass& best = passes_[std::size_t(best_)];
  const std::string wr = percent_text(best.wr);
  if (best_ == 0)
    return ff::format("('the parameters this run started from (',a,' ',a,' in ',a,"
                      "'; no cycle improved on them)')",
                      name, wr, pass_name(best.ic, nc_));
  return ff::format("('the parameters refined in cycle ',i0,' (',a,' ',a,' with them in ',a,"
                    "', the lowest of this run)')",
                    passes_[std::size_t(best_ - 1)].ic, name, wr, pass_name(best.ic, nc_));
}

void CycleGuard::stop(Model& m, int ic, std::string_view why) {
  const std::string res = vq_default_name(m.ch3.cid, m.ch3.mid, "", "res", common().file.cycle_write);
  std::string written;
  if (best_ < 0) {
    written = ff::format("(a,' is not written: no pass of this run gave a wR that is a number')", res);
  } else {
    try {
      restore(m);
      wrpar(m);
      written = ff::format("(a,' holds ',a)", res, what_is_kept());
    } catch (const std::exception& e) {
      written = ff::format("(a,' could not be written (',a,')')", res, e.what());
    } catch (const Stop&) {
      written = ff::format("(a,' could not be written')", res);
    }
  }

  // A first cycle that moved the scale far: the other parameters were
  // shifted to make up for a scale that was still wrong.
  for (const ScaleShift& s : scale_) {
    const double ratio = (s.old + s.shift) / s.old;
    if (std::isfinite(ratio) && ratio <= large_scale_change && ratio >= 1.0 / large_scale_change) continue;
    tell(m, ff::format("(' * * * Cycle 1 shifted scale factor ',i0,' from ',f0.4,' by ',a,': the data''s scale is far "
                       "from the start.')",
                       s.q, s.old, number_text("(1pe10.3)", s.shift)));
    tell(m, " * * * Refine the scale alone first (SELECT  cycle -10: a negative count refines only the scale "
            "factors),");
    tell(m, ff::format("(' * * * then this stage again from the result of that run (cp ',a,' ',a,').')", res,
                       vq_default_name(m.ch3.cid, m.ch3.mid, "", "inp", 0)));
    break;
  }
  tell(m, ff::format("(' * * * FATAL: the run stops in ',a,' (',a,'); ',a)", pass_name(ic, m.npar.nc),
                     trimmed(std::string(why)), written));
  throw Stop{1};
}

}  // namespace vq::refine
