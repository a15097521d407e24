// The marking of the basin grid (VZ3D): every node of a 100 x 100 x 100
// grid within the acceptance radius of a surface point is marked.
//
//   BM_mark_box/points     the nodes of the box around each point only
//                          (binary search of each axis), as vqbas does
//   BM_mark_all/points     every node tested against every point, the cheap
//                          per-axis tests first and marked nodes passed over
//
// The points lie on a sphere of 1 A about the grid's centre (the grid spans
// 4 A, the radius is the diagonal of a grid cell, 0.07 A).
//   bench_topology_viz3d [benchmark options]
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "topology/viz3d.hpp"

namespace {

constexpr int kNodes = 100;
constexpr double kStep = 4.0 / (kNodes - 1) * 1.0000001;

struct Case {
  std::vector<float> axis;
  std::vector<std::array<float, 3>> points;
  double radius = std::sqrt(3.0) * kStep;
};

Case make_case(int n) {
  Case c;
  c.axis = vq::topology::grid_axis(0.0, 4.0, kStep);
  std::mt19937 gen(7);
  std::normal_distribution<double> z(0.0, 1.0);
  for (int k = 0; k < n; ++k) {
    double u[3] = {z(gen), z(gen), z(gen)};
    const double r = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    c.points.push_back({float(2.0 + u[0] / r), float(2.0 + u[1] / r), float(2.0 + u[2] / r)});
  }
  return c;
}

void BM_mark_box(benchmark::State& state) {
  const Case c = make_case(int(state.range(0)));
  std::vector<float> marks(std::size_t(kNodes) * kNodes * kNodes);
  for (auto _ : state) {
    std::fill(marks.begin(), marks.end(), 0.0f);
    for (const auto& p : c.points) vq::topology::mark_nodes(c.axis, c.axis, c.axis, p, c.radius, marks);
    benchmark::DoNotOptimize(marks.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_mark_all(benchmark::State& state) {
  const Case c = make_case(int(state.range(0)));
  const std::size_t n = c.axis.size();
  std::vector<float> marks(n * n * n);
  for (auto _ : state) {
    std::fill(marks.begin(), marks.end(), 0.0f);
    for (const auto& p : c.points)
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
          for (std::size_t i = 0; i < n; ++i) {
            float& m = marks[i + n * (j + n * k)];
            if (m == 100.0f) continue;
            const double dx = c.axis[i] - p[0], dy = c.axis[j] - p[1], dz = c.axis[k] - p[2];
            if (std::abs(dx) > c.radius || std::abs(dy) > c.radius || std::abs(dz) > c.radius) continue;
            if (dx * dx + dy * dy + dz * dz <= c.radius * c.radius) m = 100.0f;
          }
    benchmark::DoNotOptimize(marks.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_mark_box)->Arg(400)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mark_all)->Arg(40)->Arg(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
