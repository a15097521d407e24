// The point evaluator of vqbas on thpp's refined model (P 1 21/n 1, 18 atoms
// in the asymmetric unit), every crystal atom given multipole populations
// up to l = 4 (fixed seed, |P_lm| <= 0.1) so that the deformation terms cost
// what a refined multipole model costs:
//
//   BM_points/order/block   512 random points of the cell per call, derivative
//                           order 0, 1, 2 or 4; block 0: CGEN -0.1..1.1 on each
//                           axis (103 atoms), 1: CGEN -1..2 (1837 atoms)
//   BM_grid_points/order    the same points interpolated from the grid
//   BM_make_grid/step       generation of the crystal grid of spacing 0.1 or
//                           0.05 cell (4 096 or 17 576 nodes) on the default
//                           block (CGEN -0.5..1.5, 545 atoms), fort.68 and
//                           fort.69 written
//
//   bench_topology_eval [benchmark options]      (VQ_DATADIR must be set)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/units.hpp"
#include "topology/evaluator.hpp"
#include "topology/grid.hpp"
#include "topology/vqbas.hpp"

namespace {

namespace fs = std::filesystem;
using vq::topology::Vec3;
using vq::topology::Vqbas;

// thpp in a scratch directory of its own with `section` as the VQBAS section,
// started as the program starts; the listing goes to a file there.
Vqbas* load(const std::string& section) {
  std::string tmpl = (fs::temp_directory_path() / "vqbench.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no scratch directory");
  fs::current_path(tmpl);
  const fs::path fix = fs::path(VQ_SOURCE_DIR) / "tests/fixtures/properties/thpp";
  fs::copy_file(fix / "vq.res", "vq.res");
  std::ifstream in(fix / "vq.mas");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string mas = ss.str();
  const auto a = mas.find("   MODULE VQBAS"), b = mas.find("   END  VQBAS");
  mas = mas.substr(0, a) + "   MODULE VQBAS\nSIZE nat 3000 napl 300\n" + section + mas.substr(b);
  std::ofstream("vq.mas") << mas;

  // The model reads the compound and model ids from the command line: give it none.
  const char* const name[] = {"bench_topology_eval"};
  vq::set_command_line(1, name);
  vq::units().close_all();
  vq::common().mf = {};
  vq::units().open(6, "listing.out", vq::OpenOptions{});
  auto* v = new Vqbas;
  vq::topology::preset(*v);
  vq::topology::vqprep(*v);
  vq::topology::vqint(*v);
  vq::units().close(v->model.files[0]);

  vq::density::Model& m = v->model;
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(-0.1, 0.1);
  m.parms.lmax = 4;
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    m.multipoles.lmax(i) = 4;
    for (int l = 0; l <= 4; ++l) {
      m.multipoles.kappa(i, l + 2) = 1.0;
      for (int mm = -l; mm <= l; ++mm) m.multipoles.pjlm(i, l, mm) = u(gen);
    }
  }
  return v;
}

Vqbas& model(int block) {
  static std::map<int, Vqbas*> runs;
  if (!runs.count(block))
    runs[block] = load(block == 0 ? "CGEN -0.1 1.1 -0.1 1.1 -0.1 1.1\n" : "CGEN -1 2 -1 2 -1 2\n");
  return *runs[block];
}

// 512 points spread over the cell, bohr.
const std::vector<Vec3>& points(const Vqbas& v) {
  static std::vector<Vec3> p = [&] {
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<Vec3> out;
    for (int i = 0; i < 512; ++i) out.push_back(vq::topology::tocar(v.crystal, {u(gen), u(gen), u(gen)}));
    return out;
  }();
  return p;
}

void BM_points(benchmark::State& state) {
  Vqbas& v = model(int(state.range(1)));
  v.dergr = int(state.range(0));
  const auto& p = points(v);
  std::vector<double> values(p.size() * std::size_t(vq::topology::block_size(v.dergr)));
  for (auto _ : state) {
    vq::topology::echgravq(v, values, p);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(p.size()));
  state.counters["atoms"] = v.model.atoms.natoms;
}

void BM_make_grid(benchmark::State& state) {
  static Vqbas* v = nullptr;
  const double step = state.range(0) == 10 ? 0.1 : 0.05;
  for (auto _ : state) {
    state.PauseTiming();
    delete v;
    char line[80];
    std::snprintf(line, sizeof line, "DGRD *use *gen *fra gstep %.2f %.2f %.2f\n", step, step, step);
    v = load(line);
    state.ResumeTiming();
    vq::topology::make_grid(*v);
  }
  state.counters["nodes"] = double(v->xgrid.ip);
  state.counters["atoms"] = v->model.atoms.natoms;
}

void BM_grid_points(benchmark::State& state) {
  static Vqbas* v = [] {
    Vqbas* g = load("DGRD *use *gen *fra gstep 0.05 0.05 0.05\n");
    vq::topology::make_grid(*g);
    return g;
  }();
  v->dergr = int(state.range(0));
  const auto& p = points(*v);
  std::vector<double> values(p.size() * std::size_t(vq::topology::block_size(v->dergr)));
  for (auto _ : state) {
    vq::topology::echgravq(*v, values, p);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(p.size()));
}

BENCHMARK(BM_points)
    ->ArgNames({"order", "block"})
    ->ArgsProduct({{0, 1, 2, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_make_grid)->ArgName("step_x100")->Arg(10)->Arg(5)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_grid_points)->ArgName("order")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
