// MOLGR *AUTO at levels 1 and 2 on the 36-atom multipole model
// (bench_model.hpp, the minor components of thpp's two disordered sites left
// out of the mask: 32 active atoms), window 0.5 to 2.0 A, tracer 6: the
// whole instruction (pair search, triad search, bond paths) once per level,
// with the number of Newton searches it starts (pairs in the window, then
// the triads the level visits) and their rate.  The searches run on
// OMP_NUM_THREADS threads (counter `threads`).
//
//   bench_props_molgr [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "bench_model.hpp"
#include "common/blkdat.hpp"
#include "common/freefm.hpp"
#include "common/workers.hpp"
#include "properties/topo/molgr.hpp"

namespace {

double dist(const vq::density::Model& m, int i, int j) {
  return std::hypot(m.atoms.xa(i) - m.atoms.xa(j), m.atoms.ya(i) - m.atoms.ya(j), m.atoms.za(i) - m.atoms.za(j));
}

// Newton searches the instruction starts: pairs of active atoms (not both
// hydrogen) in the window, then every triad (level 2) or the triads whose
// three distances lie in the window (level 1).
long searches(const vq::density::Model& m, int level, double d1, double d2) {
  const int n = m.atoms.natoms;
  long s = 0;
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j)
      if (m.atoms.jmask(i) != 0 && m.atoms.jmask(j) != 0 && dist(m, i, j) >= d1 && dist(m, i, j) <= d2) ++s;
  auto in = [&](int i, int j) { return dist(m, i, j) >= d1 && dist(m, i, j) <= d2; };
  for (int a = 1; a <= n; ++a)
    for (int b = a + 1; b <= n; ++b)
      for (int c = b + 1; c <= n; ++c)
        if (level == 2 || (in(a, b) && in(a, c) && in(b, c))) ++s;
  return s;
}

void BM_molgr(benchmark::State& state) {
  const int level = int(state.range(0));
  long newton = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    vq::props::Eval ev;
    vqbench::load_model(ev);
    vq::density::Model& m = ev.model;
    const int n = m.atoms.natoms / 2;
    for (int i = 1; i <= m.atoms.natoms; ++i) {
      const std::string lab = vq::density::findatom(m, "C(3)") == (i - 1) % n + 1 ||
                                      vq::density::findatom(m, "C(7B)") == (i - 1) % n + 1
                                  ? "masked"
                                  : "";
      m.atoms.jmask(i) = lab.empty() ? 1 : 0;
    }
    vq::common().ff.line = "MOLGR *AUTO " + std::to_string(level) + " 0.5 2.0 6";
    vq::freefm(vq::common().ff);
    newton = searches(m, level, 0.5, 2.0);
    vq::topo::TopoState st;
    vq::topo::CurveBuffers buf;
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    vq::topo::do_molgr(ev, st, buf, 3);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["cps"] = m.cpgeom.ncp;
    state.counters["bond_paths"] = double(buf.ncurve()) / 2;
  }
  state.counters["threads"] = vq::default_threads();
  state.counters["searches"] = double(newton);
  state.counters["searches_per_s"] = double(newton) / seconds;
}

BENCHMARK(BM_molgr)->ArgName("level")->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
