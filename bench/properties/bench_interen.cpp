// INTEREN's cost: the electrostatic interaction energy of two 20-atom
// fragments (400 atom pairs) by the exact potential (EP: the quadratures
// around both atoms of each pair) and by EPMM (EP for the pairs closer than
// 4 A, the atomic moments for the others), at 50 x 194 points on one thread
// and on OMP_NUM_THREADS threads, and at 75 x 302 points on OMP_NUM_THREADS
// threads.  The fragments: thpp's molecule with copies of F(1) and F(2) 6 A
// away along z (20 atoms), and its image through a point 3.5 A from its
// centre along x; multipoles to l = 4 on every atom (bench_model.hpp).
// Counters: the pairs integrated, the wall time per pair (pair_ms) and per
// integrated pair (ep_ms), the energy (kJ/mol) and "same", 1 when the
// threaded energy equals the single-thread one to the last bit.
//
//   bench_props_interen [benchmark options]
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench_model.hpp"
#include "common/workers.hpp"
#include "properties/energies/interen.hpp"

namespace {

struct Setup {
  vq::props::Eval ev;
  vq::energ::EnergyState st;
};

std::unique_ptr<Setup> load() {
  auto s = std::make_unique<Setup>();
  vq::units().close_all();
  vqbench::read_thpp(s->ev, 44);
  vq::density::Model& m = s->ev.model;
  vqbench::copy_atoms(m, 2, [](int, const std::array<double, 3>& p) {
    return std::array<double, 3>{p[0], p[1], p[2] + 6.0};
  });
  m.atoms.natoms = m.vqaply1.nasym = 20;  // thpp and the copies of its first two atoms
  double c[3] = {0, 0, 0};
  for (int i = 1; i <= 20; ++i) {
    c[0] += m.atoms.xa(i) / 20;
    c[1] += m.atoms.ya(i) / 20;
    c[2] += m.atoms.za(i) / 20;
  }
  c[0] += 3.5;
  vqbench::copy_atoms(m, 2, [&](int, const std::array<double, 3>& p) {
    return std::array<double, 3>{2 * c[0] - p[0], 2 * c[1] - p[1], 2 * c[2] - p[2]};
  });
  vq::props::install_electrostatics(m);
  vqbench::add_multipoles(m);
  m.interenpar.natf = {20, 20};
  for (int j = 1; j <= 20; ++j) {
    m.interenpar.nfrag(1, j) = j;
    m.interenpar.nfrag(2, j) = 20 + j;
  }
  // The centres for the silent mode: the geometric centres.
  std::array<double, 3> c1{}, c2{};
  for (int j = 1; j <= 20; ++j) {
    c1[0] += m.atoms.xa(j) / 20, c1[1] += m.atoms.ya(j) / 20, c1[2] += m.atoms.za(j) / 20;
    c2[0] += m.atoms.xa(20 + j) / 20, c2[1] += m.atoms.ya(20 + j) / 20, c2[2] += m.atoms.za(20 + j) / 20;
  }
  m.origin.x = c1[0], m.origin.y = c1[1], m.origin.z = c1[2];
  s->st.xm = c2;
  return s;
}

Setup& setup() {
  static std::unique_ptr<Setup> s = load();
  return *s;
}

constexpr int kGrid[2][3] = {{2, 50, 194}, {3, 75, 302}};

// method 1 (EP) or 4 (EPMM); grid 0, 1; threaded 0: one thread, 1: OMP_NUM_THREADS.
double energy(int method, int grid, int threads) {
  Setup& s = setup();
  vq::density::Model& m = s.ev.model;
  m.quadpar = {kGrid[grid][0], kGrid[grid][1], kGrid[grid][2], 0};
  m.interenpar.imeth = method;
  m.interenpar.rcrit1 = 4.0;
  m.interenpar.rcrit2 = 15.0;
  s.st.energies.r = vq::density::rdistan(m.origin.x, m.origin.y, m.origin.z, s.st.xm[0], s.st.xm[1], s.st.xm[2]);
  vq::energ::interen(s.ev, s.st, 1, threads);
  return s.st.energies.ees;
}

void BM_interen(benchmark::State& state) {
  const int method = int(state.range(0)), grid = int(state.range(1));
  const int threads = state.range(2) == 0 ? 1 : vq::default_threads();
  double e = 0;
  for (auto _ : state) e = energy(method, grid, threads);
  const double pairs = 400;
  const int integrated = setup().st.energies.integrated;
  state.counters["integrated"] = integrated;
  // Wall time per integrated pair (ms).
  state.counters["ep_ms"] = benchmark::Counter(integrated * 1e-3, benchmark::Counter::kIsRate |
                                                                      benchmark::Counter::kInvert);
  state.counters["pair_ms"] = benchmark::Counter(pairs * 1e-3, benchmark::Counter::kIsRate |
                                                                   benchmark::Counter::kInvert);
  state.counters["kJ/mol"] = e;
  state.counters["threads"] = threads;
  state.counters["same"] = threads == 1 || energy(method, grid, 1) == e ? 1 : 0;
}

BENCHMARK(BM_interen)
    ->Args({1, 0, 0})
    ->Args({1, 0, 1})
    ->Args({1, 1, 1})
    ->Args({4, 0, 0})
    ->Args({4, 0, 1})
    ->Args({4, 1, 1})
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
