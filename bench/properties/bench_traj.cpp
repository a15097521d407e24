// Gradient paths per second on the 36-atom multipole model (bench_model.hpp),
// Cash-Karp Runge-Kutta (integrator 0) against Bulirsch-Stoer (1), at the
// default accuracy 1e-5 and first step 0.01 A:
//   kind 0: the downhill fans of TRAJPLT, 36 paths around each of the first
//           four atoms, traced to the edge of an 8 x 7 A window in the plane
//           of thpp's rings (or to a stop) and written to a scratch CGM
//           file;
//   kind 1: uphill paths to a nucleus (tracetraj, as the basin integration
//           follows them) from 64 points on shells of 0.6 to 1.2 A around
//           the first four atoms.
//
//   bench_props_traj [benchmark options]
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_model.hpp"
#include "properties/topo/trajplt.hpp"

namespace {

struct Setup {
  vq::props::Eval ev;
  vq::topo::TopoState st;
  vq::topo::PlotFrame frame;
  std::vector<vq::topo::Vec3> fans, shells;
};

Setup& setup() {
  static Setup* s = [] {
    auto* st = new Setup;
    vqbench::load_model(st->ev);
    auto& m = st->ev.model;
    m.for_vqbas = 1;
    vq::topo::TrajSettings& t = st->st.traj;
    t.atcor = {"C(10)   ", "C(4)    ", "C(1)    "};
    t.xgrid = {-3.5, 4.5};
    t.ygrid = {-3.0, 4.0};
    st->frame = vq::topo::getcoord(m, t, 0);
    vq::units().open(40, "traj.cgm", vq::OpenOptions{});
    for (int a = 1; a <= 4; ++a) {
      const vq::topo::Vec3 x = vq::topo::tofromplot(0, st->frame, {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)});
      for (int k = 0; k < 36; ++k) {
        const double th = k * 10.0 * M_PI / 180.0;
        st->fans.push_back(vq::topo::tofromplot(1, st->frame, {x[0] + 0.1 * std::sin(th), x[1] + 0.1 * std::cos(th), 0}));
      }
      for (int k = 0; k < 16; ++k) {
        const double r = 0.6 + 0.2 * (k % 4), th = M_PI * (k + 0.5) / 16, ph = 2.4 * k;
        st->shells.push_back({m.atoms.xa(a) + r * std::sin(th) * std::cos(ph), m.atoms.ya(a) + r * std::sin(th) * std::sin(ph),
                              m.atoms.za(a) + r * std::cos(th)});
      }
    }
    return st;
  }();
  return *s;
}

void BM_paths(benchmark::State& state) {
  Setup& s = setup();
  auto& m = s.ev.model;
  m.odesolv.integrator = int(state.range(0));
  const bool fans = state.range(1) == 0;
  const auto& starts = fans ? s.fans : s.shells;
  int reached = 0;
  for (auto _ : state) {
    vq::units().rewind(40);
    for (const auto& p : starts) {
      if (fans) {
        s.st.ode.iznak = 1;
        vq::topo::tracetrajplt(s.ev, s.st, p, s.frame, 3, 40, -0.5, 8.5, -0.5, 7.5, 1);
      } else {
        s.st.ode.iznak = -1;
        int n = 0;
        reached += vq::topo::tracetraj(s.ev, s.st.ode, p, 3, n, {}) > 0;
      }
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(starts.size()));
  if (!fans) state.counters["reached"] = double(reached) / double(state.iterations() * starts.size());
}

void args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"integrator", "kind"});
  for (int kind : {0, 1})
    for (int integrator : {0, 1}) b->Args({integrator, kind});
}

BENCHMARK(BM_paths)->Apply(args)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
