// Building groups from the settings table: what a structure's space-group
// identification costs (it may build every row), and the special-position search.
#include <benchmark/benchmark.h>

#include "spacegroup/getspec.hpp"
#include "spacegroup/settings_table.hpp"

using namespace vq::sg;

// One iteration rebuilds the same GetSpec for every table row, so gsphall must run before gspnsym
// is asked about that row's group.
static void BM_BuildAllSettings(benchmark::State& state) {
  GetSpec g;
  for (auto _ : state) {
    int total = 0;
    // Rows count from 1 and sgdata() is itself the last row, hence <=.
    for (int row = 1; row <= sgdata(); ++row) {
      g.gsphall(sghallsymbol(row));
      total += g.gspnsym();
    }
    benchmark::DoNotOptimize(total);
  }
  // Items are settings, not passes over the table, so the reported rate is settings per second.
  state.SetItemsProcessed(state.iterations() * sgdata());
}
BENCHMARK(BM_BuildAllSettings)->Unit(benchmark::kMillisecond);

static void BM_BuildAllSettingsWithTriplets(benchmark::State& state) {
  GetSpec g;
  for (auto _ : state) {
    std::size_t total = 0;
    for (int row = 1; row <= sgdata(); ++row) {
      g.gsphall(sghallsymbol(row));
      // Adding up the sizes makes the sum depend on every result.
      total += g.gspsymxyz(g.gspnsym(), 20).size();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * sgdata());
}
BENCHMARK(BM_BuildAllSettingsWithTriplets)->Unit(benchmark::kMillisecond);

// Each row pays for gsphall too; subtracting the BM_BuildAllSettings time roughly isolates the
// search.
static void BM_SpecialPositionsAllSettings(benchmark::State& state) {
  GetSpec g;
  for (auto _ : state) {
    int total = 0;
    for (int row = 1; row <= sgdata(); ++row) {
      g.gsphall(sghallsymbol(row));
      total += g.gspnspecpos();
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * sgdata());
}
BENCHMARK(BM_SpecialPositionsAllSettings)->Unit(benchmark::kMillisecond);

static void BM_SpecialPositionsFm3m(benchmark::State& state) {
  GetSpec g;
  // Built once before the loop, so only gspnspecpos is timed.
  g.gsphall("-F 4 2 3");
  for (auto _ : state) benchmark::DoNotOptimize(g.gspnspecpos());
}
BENCHMARK(BM_SpecialPositionsFm3m)->Unit(benchmark::kMicrosecond);
