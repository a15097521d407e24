// RUREDA's work per atom on thpp's molecule (18 atoms, multipoles to l = 4,
// bench_model.hpp) at 194 x 50 points: the ray search (a gradient path
// traced from every march point of every ray, then the bisection of the
// last step) and the basin integration (the 400 integrands at 50 points of
// every ray), for a terminal atom (F(1)) and a central one (C(9)), on one
// thread and on OMP_NUM_THREADS threads.  Beta spheres from the critical
// points of all atom pairs; march step 0.05 A, accuracy 0.001 A, rays of
// at most 5 A, clusters of all atoms.  The counter "same" is 1 when the
// threaded rays and integrals equal the single-thread ones to the last bit.
//
//   bench_props_rureda [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <vector>

#include "bench_model.hpp"
#include "common/workers.hpp"
#include "properties/integration/rureda.hpp"

namespace {

struct Setup {
  vq::props::Eval ev;
  vq::topo::OdeState ode;
};

Setup& setup() {
  static Setup* s = [] {
    auto* st = new Setup;
    vqbench::read_thpp(st->ev, 20);
    vq::density::Model& m = st->ev.model;
    vqbench::add_multipoles(m);
    m.for_vqbas = 1;
    m.quadpar = {2, 50, 194, 2};
    m.betaspheres.allocatebetaspheres(m.atoms.natoms);
    vq::integ::detspheres(st->ev, 3);
    st->ode.iznak = -1;
    return st;
  }();
  return *s;
}

struct Result {
  std::vector<double> lengths, integrals;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// atom: 1 F(1), 7 C(9); threaded 0: one thread, 1: default_threads().
void BM_rureda_atom(benchmark::State& state) {
  static std::map<int, Result> single;
  Setup& s = setup();
  const int atom = int(state.range(0));
  const int threads = state.range(1) == 0 ? 1 : vq::default_threads();
  const vq::integ::RaySettings rs{0.05, 0.001, 5.0};
  Result r;
  double ray_s = 0.0, integ_s = 0.0;
  for (auto _ : state) {
    vq::integ::BasinRays work(s.ev, s.ode, 3, rs, threads);
    const std::vector<int> cluster = vq::integ::cluster_of(s.ev.model, atom, s.ev.model.atoms.natoms);
    auto t0 = std::chrono::steady_clock::now();
    work.search(atom, cluster, false);
    ray_s = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    r.integrals = work.integrate(atom);
    integ_s = seconds_since(t0);
    r.lengths.clear();
    for (const auto& ray : work.rays()) r.lengths.push_back(ray.length);
  }
  if (threads == 1) single[atom] = r;
  const auto it = single.find(atom);
  state.counters["threads"] = threads;
  state.counters["ray_s"] = ray_s;
  state.counters["integ_s"] = integ_s;
  state.counters["N"] = r.integrals.at(0);
  state.counters["L"] = r.integrals.at(35);
  state.counters["same"] = it != single.end() && it->second.lengths == r.lengths &&
                                   it->second.integrals == r.integrals
                               ? 1
                               : 0;
}

BENCHMARK(BM_rureda_atom)
    ->ArgsProduct({{1, 7}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
