// The input stage of vqfit in process on the set-up in the working
// directory, with its reflections in memory, and one refinement pass as
// vqfit's cycle loop makes it, its parts timed apart: shared by the
// refinement benchmarks (bench_cycle.cpp, bench_solve.cpp).
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/readmf.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "refine/cal.hpp"
#include "refine/calpass.hpp"
#include "refine/localaxes.hpp"
#include "refine/lsinp.hpp"
#include "refine/prlim.hpp"
#include "refine/rdhkl.hpp"
#include "refine/vqfit.hpp"
#include "refine/weights.hpp"

namespace bench {

using vq::refine::Model;

struct Setup {
  Model m;
  std::vector<vq::refine::HklRecord> refl;
  int nv = 0;
  int phase = 0;
  bool ready = false;
};

inline Setup& setup() {
  static Setup s;
  return s;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

// The input stage of the program, as vqfit runs it, then every reflection
// of the scratch file in memory.
inline void prepare() {
  Setup& s = setup();
  Model& m = s.m;
  m.setdefaults();
  int verbose = -1;
  vq::vqverbosity(verbose);
  vq::vqstartup();
  vq::vqtime(0);
  vq::editmas();
  vq::refine::size_and_create(m);
  vq::getcmid(m.ch3.cid, m.ch3.mid);
  m.times = vq::refine::Times{};
  m.refl.snlm = 0.0;
  m.rfactors.rfac2zero();
  int unit = m.nparame.nout;
  std::string name = " ";
  if (vq::ofile(unit, m.ch3.cid, m.ch3.mid, "fit", "out", 0, name, "UNKNOWN") != 0)
    throw vq::Error("cannot open the listing " + name);
  vq::ldcycle(m.nparame.nout, m.ch3.cid, m.ch3.mid);
  vq::refine::lsinp(m);
  vq::refine::prlim(m);
  vq::refine::rdhkl(m, m.parame.kec, m.log.f2, s.phase);
  vq::refine::doresetkappa(m);
  vq::refine::setcoor(m, 1);
  const int ltmp = m.nparame.ltmp;
  vq::units().rewind(ltmp);
  for (int i = 1; i <= m.rfactors.iref; ++i) {
    auto r = vq::refine::read_hkl_record(ltmp, m.refl.ndat);
    if (!r) throw vq::Error("reflection scratch file ends early");
    s.refl.push_back(*r);
  }
  s.nv = m.npar.nv;
  if (s.refl.empty() || m.deriv_mat.iref_1 <= 0 || s.nv <= 0) throw vq::Error("no reflections or no parameters");
  if (!m.deriv.am.allocated() || m.deriv.nmat < s.nv) m.deriv.creatematrix(s.nv, m.npar.na, m.npar.nz);
  s.ready = true;
  std::fprintf(stderr, "set-up: %zu reflections, %d parameters, %d atoms, block of %d rows\n", s.refl.size(), s.nv,
               m.npar.na, m.deriv_mat.iref_1);
}

// prepare(), its failure reported on stderr: false then.
inline bool prepare_reporting() {
  try {
    prepare();
    return true;
  } catch (const vq::Error& e) {
    std::fprintf(stderr, "set-up failed: %s\n", e.what());
  } catch (const vq::Stop& e) {
    std::fprintf(stderr, "set-up stopped (status %d); see the listing\n", e.status);
  }
  return false;
}

// One pass as vqfit's cycle makes it: runs of reflections through cal on
// `threads` threads (refine/calpass), then weights, residuals and rows in
// file order, matset on every full block.  tcal: the structure factors and
// derivatives (the parallel part), tpost: weights, residuals and rows,
// tmat: matset.
inline void one_pass(Setup& s, int threads, int per_thread, double& tcal, double& tpost, double& tmat, long& nblocks,
                     long& nrows) {
  Model& m = s.m;
  const int nv = s.nv;
  auto& dm = m.deriv_mat;
  const int ld = dm.iref_1;
  static std::unique_ptr<vq::refine::CalPass> calc;
  if (!calc || calc->threads() != threads || calc->run_length() != threads * per_thread)
    calc = std::make_unique<vq::refine::CalPass>(threads, per_thread);
  std::fill(m.deriv.am.flat().begin(), m.deriv.am.flat().end(), 0.0);
  std::fill(m.deriv.v.flat().begin(), m.deriv.v.flat().end(), 0.0);
  m.rfactors.rfac2zero();
  m.log.fcal = false;
  double* dera1 = dm.dera_1.flat().data();
  int row = 0;
  tcal = tpost = tmat = 0.0;
  nblocks = nrows = 0;
  calc->refresh(m, false);
  const std::size_t nrun = std::size_t(calc->run_length());
  std::vector<vq::refine::HklRecord> todo;
  std::vector<int> index;
  for (std::size_t i0 = 0; i0 < s.refl.size(); i0 += nrun) {
    todo.clear();
    index.clear();
    // a refinement pass leaves the flagged reflections out
    for (std::size_t i = i0; i < std::min(s.refl.size(), i0 + nrun); ++i)
      if (s.refl[i].flag >= 0) {
        todo.push_back(s.refl[i]);
        index.push_back(int(i) + 1);
      }
    auto t0 = std::chrono::steady_clock::now();
    calc->compute(m, todo, index, false, s.phase);
    tcal += seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < todo.size(); ++k) {
      calc->take(m, k);
      vq::refine::weigh(m);
      vq::refine::resid(m, m.log.f2, todo[k].flag);
      for (int p = 0; p < nv; ++p) dera1[std::size_t(row) * std::size_t(dm.nov1) + std::size_t(p)] = m.deriv.dera(p + 1);
      dm.dsqrtw_1(row + 1) = m.rfactors.dsqrtw;
      dm.wdy_1(row + 1) = m.rfactors.wdy;
      ++nrows;
      if (++row == ld) {
        tpost += seconds_since(t0);
        t0 = std::chrono::steady_clock::now();
        vq::refine::matset(m, nv, row);
        tmat += seconds_since(t0);
        ++nblocks;
        row = 0;
        t0 = std::chrono::steady_clock::now();
      }
    }
    tpost += seconds_since(t0);
  }
  if (row > 0) {
    const auto t0 = std::chrono::steady_clock::now();
    vq::refine::matset(m, nv, row);
    tmat += seconds_since(t0);
    ++nblocks;
  }
}

}  // namespace bench
