// Electrostatic potential points per second on the 36-atom multipole model
// (bench_model.hpp): exact (EP), exact within 6 A and by atomic moments
// beyond (EPMM), and by atomic moments alone (aMM); potential only, and
// potential, field and field gradient.  Two point sets of 512 points: in
// the molecules' region (a box of 8 A around their centre) and on a shell
// 10 A from the centre, where EPMM takes every atom by its moments.
//
//   bench_props_esp [benchmark options]
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_model.hpp"
#include "properties/eval/mult.hpp"

namespace {

struct Setup {
  vq::props::Eval ev;
  std::vector<vq::props::Point3> near, far;
};

Setup& setup() {
  static Setup* s = [] {
    auto* st = new Setup;
    vqbench::load_model(st->ev);
    const auto& at = st->ev.model.atoms;
    vq::props::Point3 c{};
    for (int i = 1; i <= at.natoms; ++i) {
      c[0] += at.xa(i) / at.natoms;
      c[1] += at.ya(i) / at.natoms;
      c[2] += at.za(i) / at.natoms;
    }
    for (int i = 0; i < 8; ++i)
      for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
          st->near.push_back({c[0] - 4 + i * 8.0 / 7, c[1] - 4 + j * 8.0 / 7, c[2] - 4 + k * 8.0 / 7});
          const double th = M_PI * (i + 0.5) / 8, ph = 2 * M_PI * (8 * j + k) / 64;
          st->far.push_back({c[0] + 10 * std::sin(th) * std::cos(ph), c[1] + 10 * std::sin(th) * std::sin(ph),
                             c[2] + 10 * std::cos(th)});
        }
    return st;
  }();
  return *s;
}

// method 1 EP, 2 aMM, 4 EPMM; set 0 near, 1 far.
void BM_esp(benchmark::State& state) {
  Setup& s = setup();
  vq::density::Model& m = s.ev.model;
  m.epfg.method = int(state.range(0));
  m.epfg.rinner = 6.0;
  const int ipar = int(state.range(1));
  const auto& pts = state.range(2) == 0 ? s.near : s.far;
  double sum = 0.0;
  for (auto _ : state) {
    for (const auto& p : pts) {
      vq::props::Pfg v{};
      vq::props::smartpfg(m, p, 0, ipar, v);
      sum += v[0];
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(pts.size()));
  state.counters["atoms"] = m.atoms.natoms;
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"method", "ipar", "far"});
  for (int far : {0, 1})
    for (int method : {1, 4, 2})
      for (int ipar : {1, 3}) b->Args({method, ipar, far});
}

BENCHMARK(BM_esp)->Apply(args)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
