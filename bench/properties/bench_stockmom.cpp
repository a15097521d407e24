// STOCKMOM's work per atom: the stockholder quadrature of the 35-component
// moment integrand around one atom (what STOCKMOM does for every selected
// atom), on models of 1, 2 and 4 copies of thpp's molecule (18, 36, 72 atoms,
// multipoles to l = 4) at 50 x 194, 75 x 302 and 100 x 590 points, on one
// thread and on OMP_NUM_THREADS threads.  Each point costs the model density
// (all atoms) and the promolecule (all atoms), so the time per atom grows
// with the atom count and STOCKMOM over all atoms with its square.  The
// counter "same" is 1 when the threaded moments equal the single-thread ones
// to the last bit.
//
//   bench_props_stockmom [benchmark options]
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "bench_model.hpp"
#include "common/workers.hpp"
#include "properties/integration/quadrature.hpp"
#include "properties/integration/stockmom.hpp"

namespace {

// thpp's refined model with `copies` copies of its molecule 7 A apart
// along x, every atom given multipole populations to l = 4 (bench_model.hpp).
std::unique_ptr<vq::props::Eval> load(int copies) {
  auto ev = std::make_unique<vq::props::Eval>();
  vq::units().close_all();
  vqbench::read_thpp(*ev, 18 * copies + 2);
  vq::density::Model& m = ev->model;
  vqbench::copy_atoms(m, copies, [](int c, const std::array<double, 3>& p) {
    return std::array<double, 3>{p[0] + 7.0 * c, p[1], p[2]};
  });
  vqbench::add_multipoles(m);
  m.for_vqbas = 1;
  return ev;
}

vq::density::Model& model(int copies) {
  static std::map<int, std::unique_ptr<vq::props::Eval>> models;
  auto& e = models[copies];
  if (!e) e = load(copies);
  return e->model;
}

constexpr int kGrid[3][2] = {{50, 194}, {75, 302}, {100, 590}};

std::vector<double> integrate(vq::density::Model& m, int grid, int threads) {
  m.quadpar = {2, kGrid[grid][0], kGrid[grid][1], 2};
  m.propcent = 1;
  m.integrateatoms.naint = 1;
  m.integrateatoms.ninta(1) = 1;
  std::vector<double> v;
  vq::integ::quad3dint(m, vq::integ::rhomom, 35, v, threads);
  return v;
}

// copies 1, 2, 4; grid 0, 1, 2; threaded 0: one thread, 1: default_threads().
void BM_stockmom_atom(benchmark::State& state) {
  vq::density::Model& m = model(int(state.range(0)));
  const int grid = int(state.range(1));
  const int threads = state.range(2) == 0 ? 1 : vq::default_threads();
  std::vector<double> v;
  for (auto _ : state) {
    v = integrate(m, grid, threads);
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["atoms"] = m.atoms.natoms;
  state.counters["points"] = kGrid[grid][0] * kGrid[grid][1];
  state.counters["threads"] = threads;
  state.counters["same"] = threads == 1 || integrate(m, grid, 1) == v ? 1 : 0;
}

BENCHMARK(BM_stockmom_atom)
    ->ArgsProduct({{1, 2, 4}, {0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
