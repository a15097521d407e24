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

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "common/blkdat.hpp"
#include "common/units.hpp"
#include "common/workers.hpp"
#include "density/init.hpp"
#include "properties/eval/eval.hpp"
#include "properties/integration/quadrature.hpp"
#include "properties/integration/stockmom.hpp"

namespace {

// thpp's refined model with `copies` copies of its molecule 7 A apart
// along x, every atom given multipole populations to l = 4 in frames
// parallel to the global axes (fixed seed, |P_lm| <= 0.1).
std::unique_ptr<vq::props::Eval> load(int copies) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "vqbench.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no scratch directory");
  fs::current_path(tmpl);
  const fs::path fix = fs::path(VQ_SOURCE_DIR) / "tests/fixtures/properties/thpp";
  fs::copy_file(fix / "vq.res", "vq.res");
  std::ifstream in(fix / "vq.mas");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string mas = ss.str();
  const auto a = mas.find("   MODULE VQEVAL"), b = mas.find("   END VQEVAL");
  mas = mas.substr(0, a) + "   MODULE VQEVAL\nSIZE NAT " + std::to_string(18 * copies + 2) + "\n" + mas.substr(b);
  std::ofstream("vq.mas") << mas;

  auto ev = std::make_unique<vq::props::Eval>();
  vq::density::Model& m = ev->model;
  m.io = 8;
  m.files = {51, 12};
  m.zprog = "V Q E V A L";
  vq::units().close_all();
  vq::units().open(8, "vq_eval.out", vq::OpenOptions{});
  vq::common().verbose = -1;
  vq::density::vqinit(m);
  vq::common().verbose = -1;
  vq::density::init(m);
  const int n = m.atoms.natoms;
  for (int c = 1; c < copies; ++c)
    for (int i = 1; i <= n; ++i) {
      const int k = c * n + i;
      m.atoms.xa(k) = m.atoms.xa(i) + 7.0 * c;
      m.atoms.ya(k) = m.atoms.ya(i);
      m.atoms.za(k) = m.atoms.za(i);
      m.atoms.iz(k) = m.atoms.iz(i);
      m.atoms.amass(k) = m.atoms.amass(i);
      m.atoms.jmask(k) = 1;
      m.atoms.idef(k) = m.atoms.idef(i);
      m.tables.isftb(k) = m.tables.isftb(i);
      m.occupancies.occ(k) = m.occupancies.occ(i);
      m.multipoles.pv(k) = m.multipoles.pv(i);
      m.multipoles.pc(k) = m.multipoles.pc(i);
      m.multipoles.kappa(k, 1) = m.multipoles.kappa(i, 1);
      m.labels.atlab(k) = m.labels.atlab(i);
    }
  m.atoms.natoms = copies * n;
  m.vqaply1.nasym = copies * n;
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-0.1, 0.1);
  m.parms.lmax = 4;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    m.multipoles.lmax(i) = 4;
    for (int p = 1; p <= 3; ++p)
      for (int q = 1; q <= 3; ++q) m.axbuf.dtsi(p, q, i) = m.axbuf.dts(p, q, i) = p == q ? 1.0 : 0.0;
    m.axbuf.dset(i) = 1;
    for (int l = 0; l <= 4; ++l) {
      m.multipoles.kappa(i, l + 2) = 1.0;
      for (int mm = -l; mm <= l; ++mm) m.multipoles.pjlm(i, l, mm) = m.plocal.pilm(i, l, mm) = u(gen);
    }
  }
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
