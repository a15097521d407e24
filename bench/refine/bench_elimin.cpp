// Constraint elimination with 50 constraint rows over nv variables, most of
// them untouched by any row: the time must grow with nv far slower than nv^3.
#include <benchmark/benchmark.h>

#include <random>

#include "common/blkdat.hpp"
#include "common/units.hpp"
#include "refine/modules.hpp"
#include "refine/var.hpp"

namespace {

void BM_elimin(benchmark::State& state) {
  const int nv = int(state.range(0));
  const int ncon = 50;
  vq::common().verbose = -1;
  for (auto _ : state) {
    state.PauseTiming();
    vq::refine::Model m;
    m.setdefaults();
    vq::refine::Model::Limits lim;
    lim.nat = nv / 15 + 1;
    lim.nzz = 2;
    lim.ntb = 1;
    lim.nfunc = 11;
    lim.nov = nv;
    lim.ncst = ncon;
    lim.ngp = 1;
    m.create(lim);
    vq::units().open(m.nparame.nout, "bench_elimin.out", {});
    m.deriv.creatematrix(nv, lim.nat, lim.nzz);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(1, nv);
    for (int c = 1; c <= ncon; ++c) {
      for (int t = 0; t < 4; ++t) m.deriv.amtmp(c, pick(rng)) = t % 2 == 0 ? 1.0 : -1.0;
      m.con0.zco(c) = 0.0;
    }
    int n = ncon;
    state.ResumeTiming();
    vq::refine::elimin(m, nv, 1e-12, false, n);
    state.PauseTiming();
    vq::units().close(m.nparame.nout);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_elimin)->Arg(500)->Arg(1000)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
