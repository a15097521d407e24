// CUBE throughput (grid points per second) on the 36-atom multipole model
// (bench_model.hpp) for the density (RHO), its Laplacian (D2RHO) and the
// exact electrostatic potential (ESP, EPMM as the CUBE instruction uses it
// through the property evaluator), on one thread and on several: a box of
// 16 x 16 x 16 points, step 0.5 A, around the two molecules' centre.  The
// counter "same" is 1 when the values of the threaded run equal those of
// one thread to the last bit.
//
//   bench_props_cube [benchmark options]     (OMP_NUM_THREADS sets the threads of the threaded runs)
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_model.hpp"
#include "common/workers.hpp"
#include "properties/eval/grid.hpp"

namespace {

struct Setup {
  vq::props::Eval ev;
  vq::props::GridFrame g;
};

Setup& setup() {
  static Setup* s = [] {
    auto* st = new Setup;
    vqbench::load_model(st->ev);
    const auto& at = st->ev.model.atoms;
    vq::props::Vec3 c{};
    for (int i = 1; i <= at.natoms; ++i) {
      c[0] += at.xa(i) / at.natoms;
      c[1] += at.ya(i) / at.natoms;
      c[2] += at.za(i) / at.natoms;
    }
    st->g.dim = 3;
    st->g.origin = c;
    st->g.axis = {vq::props::Vec3{1, 0, 0}, vq::props::Vec3{0, 1, 0}, vq::props::Vec3{0, 0, 1}};
    st->g.n = {16, 16, 16};
    st->g.step = {0.5, 0.5, 0.5};
    return st;
  }();
  return *s;
}

// code 3 RHO, 8 D2RHO, 35 ESP; threaded 0: one thread, 1: default_threads().
void BM_cube(benchmark::State& state) {
  Setup& s = setup();
  vq::density::Model& m = s.ev.model;
  const int code = int(state.range(0));
  const int threads = state.range(1) == 0 ? 1 : vq::default_threads();
  std::vector<double> values(std::size_t(s.g.points()));
  for (auto _ : state) {
    vq::props::calcmap(m, code, s.g, values, threads);
    benchmark::DoNotOptimize(values.data());
  }
  std::vector<double> one(values.size());
  vq::props::calcmap(m, code, s.g, one, 1);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(values.size()));
  state.counters["threads"] = threads;
  state.counters["same"] = one == values ? 1 : 0;
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"code", "threaded"});
  for (int code : {3, 8, 35})
    for (int t : {0, 1}) b->Args({code, t});
}

BENCHMARK(BM_cube)->Apply(args)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
