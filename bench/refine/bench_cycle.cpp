// One least-squares cycle of vqfit, its two costly parts timed apart, on a
// prepared set-up in the working directory (vq.mas, the parameter file and
// vq.hkl of a structure code):
//   - structure factors and derivatives: cal with log::fcal false for every
//     reflection that is not flagged, with the weights and residuals;
//   - the normal-matrix accumulation: matset over blocks of deriv_mat::iref_1
//     rows (the rows of the reflections that are not flagged).
// BM_cycle runs the whole pass; its counters give the seconds of each part
// per cycle, the rank-k flops rate of matset and the peak resident memory.
// BM_matset_block and BM_dsyrk_block time one full block of the same sizes
// (nv variables, iref_1 rows) with matset and with dsyrk alone, BM_copy_block
// and BM_dgemv_block matset's two other steps; BM_dsyrk_rows
// times dsyrk alone for other row counts (what a larger block would give).
//
//   bench_refine_cycle <cid> [benchmark options]
// (run bench/refine/run_cycle_bench.sh, which prepares the set-ups)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "cycle_setup.hpp"
#include "refine/blas.hpp"

namespace {

using namespace bench;

// flops of a rank-k update of the lower triangle of an n x n matrix
double syrk_flops(double n, double k) { return n * (n + 1.0) * k; }

void BM_cycle(benchmark::State& state) {
  Setup& s = setup();
  const int threads = int(state.range(0));
  const int per_thread = int(state.range(1));
  double tcal = 0, tpost = 0, tmat = 0, scal = 0, spost = 0, smat = 0;
  long nblocks = 0, nrows = 0;
  for (auto _ : state) {
    one_pass(s, threads, per_thread, tcal, tpost, tmat, nblocks, nrows);
    scal += tcal;
    spost += tpost;
    smat += tmat;
  }
  const double it = double(state.iterations());
  state.counters["nref"] = double(s.refl.size());
  state.counters["nv"] = s.nv;
  state.counters["rows"] = double(nrows);
  state.counters["threads"] = threads;
  state.counters["run_per_thread"] = per_thread;
  state.counters["sf_deriv_s"] = scal / it;
  state.counters["wt_rows_s"] = spost / it;
  state.counters["matset_s"] = smat / it;
  state.counters["matset_GFlops"] = syrk_flops(s.nv, double(nrows)) / (smat / it) * 1e-9;
  state.counters["peak_MiB"] = peak_rss_mib();
}

// A full block of weighted rows from the data (the last rows of a pass).
void fill_block(Setup& s) {
  static bool done = false;
  if (done) return;
  double tcal, tpost, tmat;
  long nb, nr;
  one_pass(s, 1, 64, tcal, tpost, tmat, nb, nr);
  done = true;
}

void BM_matset_block(benchmark::State& state) {
  Setup& s = setup();
  fill_block(s);
  const int ld = s.m.deriv_mat.iref_1;
  for (auto _ : state) vq::refine::matset(s.m, s.nv, ld);
  state.counters["n"] = s.nv;
  state.counters["k"] = ld;
  state.counters["GFlops"] =
      benchmark::Counter(syrk_flops(s.nv, ld) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// dsyrk alone on the matrix and the weighted rows that matset uses.
void BM_dsyrk_block(benchmark::State& state) {
  Setup& s = setup();
  fill_block(s);
  auto& dm = s.m.deriv_mat;
  const int ld = dm.iref_1, n = s.nv, ldc = s.m.deriv.nmat, lda = dm.nov1;
  const double one = 1.0;
  for (auto _ : state)
    dsyrk_("L", "N", &n, &ld, &one, dm.dv1.flat().data(), &lda, &one, s.m.deriv.am.flat().data(), &ldc, 1, 1);
  state.counters["n"] = n;
  state.counters["k"] = ld;
  state.counters["GFlops"] = benchmark::Counter(syrk_flops(n, ld) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// The two other steps of matset alone: the weighted copy into dv1 and the
// right-hand side dgemv.
void BM_copy_block(benchmark::State& state) {
  Setup& s = setup();
  fill_block(s);
  auto& dm = s.m.deriv_mat;
  const int ld = dm.iref_1, nv = s.nv;
  double* dv1 = dm.dv1.flat().data();
  const double* dera = dm.dera_1.flat().data();
  const double* sw = dm.dsqrtw_1.flat().data();
  for (auto _ : state) {
    for (int r = 0; r < ld; ++r) {
      const std::size_t col = std::size_t(r) * std::size_t(dm.nov1);
      for (int k = 0; k < nv; ++k) dv1[col + std::size_t(k)] = dera[col + std::size_t(k)] * sw[r];
    }
    benchmark::DoNotOptimize(dv1);
    benchmark::ClobberMemory();
  }
  state.counters["n"] = nv;
  state.counters["k"] = ld;
}

void BM_dgemv_block(benchmark::State& state) {
  Setup& s = setup();
  fill_block(s);
  auto& dm = s.m.deriv_mat;
  const int ld = dm.iref_1, nv = s.nv, inc = 1, lda = dm.nov1;
  const double one = 1.0;
  for (auto _ : state)
    dgemv_("N", &nv, &ld, &one, dm.dv1.flat().data(), &lda, dm.wdy_1.flat().data(), &inc, &one,
           s.m.deriv.v.flat().data(), &inc, 1);
  state.counters["n"] = nv;
  state.counters["k"] = ld;
}

// dsyrk alone with k rows per call, the same matrix order (k = state.range).
void BM_dsyrk_rows(benchmark::State& state) {
  Setup& s = setup();
  const int k = int(state.range(0)), n = s.nv, ldc = s.m.deriv.nmat;
  std::vector<double> a(std::size_t(k) * std::size_t(n), 1e-3);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = 1e-3 * double(i % 97);
  const double one = 1.0;
  for (auto _ : state) dsyrk_("L", "N", &n, &k, &one, a.data(), &n, &one, s.m.deriv.am.flat().data(), &ldc, 1, 1);
  state.counters["n"] = n;
  state.counters["k"] = k;
  state.counters["GFlops"] = benchmark::Counter(syrk_flops(n, k) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
}

// Threads 1, 2, 4, 8 with 64 reflections per thread and run; 16 and 256 per
// thread on 8 threads.
BENCHMARK(BM_cycle)
    ->Args({1, 64})
    ->Args({2, 64})
    ->Args({4, 64})
    ->Args({8, 64})
    ->Args({8, 16})
    ->Args({8, 256})
    ->Unit(benchmark::kSecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_matset_block)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsyrk_block)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_copy_block)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dgemv_block)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_dsyrk_rows)->Arg(35)->Arg(128)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: bench_refine_cycle <cid> [benchmark options]\n");
    return 1;
  }
  // the program sees only its structure code
  const char* prog_args[] = {argv[0], argv[1], nullptr};
  vq::set_command_line(2, prog_args);
  if (!prepare_reporting()) return 1;
  argv[1] = argv[0];
  int n = argc - 1;
  benchmark::Initialize(&n, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::fprintf(stderr, "peak resident memory: %.1f MiB\n", peak_rss_mib());
  return 0;
}
