// The automatic critical-point search of vqbas (TRHO CLUSTER) on thpp's
// refined model with its mixed N(3)/C(3) site held by one atom
// (tests/fixtures/topology/thpp): all three stages over the clusters of the
// 17 unique atoms, without and with the bond paths.  Reports the CPU time,
// the critical points found by type with their multiplicity in the unit
// cell (n - b + r - c must be 0), and the points the evaluator was asked for.
//
//   bench_topology_cpsearch [neighbours radius threshold]   (VQ_DATADIR must be set)
//   defaults: 30 neighbours, cluster radius 5.0 A, pair threshold 5.0 A
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/units.hpp"
#include "topology/autosearch.hpp"
#include "topology/crystal.hpp"
#include "topology/vqbas.hpp"

namespace {

namespace fs = std::filesystem;
using vq::topology::Vec3;
using vq::topology::Vqbas;

// thpp in a scratch directory, started as the program starts; the listing
// goes to a file there.
Vqbas* load() {
  std::string tmpl = (fs::temp_directory_path() / "vqbench.XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("no scratch directory");
  fs::current_path(tmpl);
  const fs::path src(VQ_SOURCE_DIR);
  fs::copy_file(src / "tests/fixtures/topology/thpp/vq.res", "vq.res");
  std::ifstream in(src / "tests/fixtures/properties/thpp/vq.mas");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string mas = ss.str();
  const auto a = mas.find("   MODULE VQBAS"), b = mas.find("   END  VQBAS");
  mas = mas.substr(0, a) + "   MODULE VQBAS\nSIZE nat 1000 napl 100\n" + mas.substr(b);
  std::ofstream("vq.mas") << mas;
  const char* const name[] = {"bench_topology_cpsearch"};
  vq::set_command_line(1, name);
  vq::units().close_all();
  vq::common().mf = {};
  vq::units().open(6, "listing.out", vq::OpenOptions{});
  auto* v = new Vqbas;
  vq::topology::preset(*v);
  vq::topology::vqprep(*v);
  vq::topology::vqint(*v);
  vq::units().close(v->model.files[0]);
  return v;
}

// Images of a fractional point under the space group, counted once per
// site of the unit cell.
int multiplicity(const Vqbas& v, const Vec3& f) {
  std::vector<Vec3> images;
  for (const auto& op : v.model.vqsymm.ops) {
    Vec3 q{};
    for (std::size_t i = 0; i < 3; ++i) {
      q[i] = op.rot[i][0] * f[0] + op.rot[i][1] * f[1] + op.rot[i][2] * f[2] + op.trans[i];
      q[i] -= std::floor(q[i]);
    }
    bool seen = false;
    for (const Vec3& p : images) {
      Vec3 d{};
      for (std::size_t i = 0; i < 3; ++i) d[i] = q[i] - p[i] - std::round(q[i] - p[i]);
      seen = seen || vq::topology::fdist(v, d[0], d[1], d[2]) < 0.02;
    }
    if (!seen) images.push_back(q);
  }
  return int(images.size());
}

void run(Vqbas& v, int attractors, int nneigh, double radius, double threshold) {
  v.req.nneigh = nneigh;
  v.req.cluster_radius = radius;
  v.evaluations = 0;
  const std::clock_t t0 = std::clock();
  vq::topology::lofaut(v, 40, 0, 0, -1, attractors, 0, threshold, 0, Vec3{});
  const double seconds = double(std::clock() - t0) / CLOCKS_PER_SEC;
  std::map<int, int> unique, cell;
  for (const auto& c : v.cpt.cp) {
    ++unique[c.cptyp];
    cell[c.cptyp] += multiplicity(v, vq::topology::tofra(v.crystal, c.cpxyz));
  }
  const int n = v.crystal.ncell;
  std::printf("TRHO CLUSTER, %d neighbours, radius %.1f A, threshold %.1f A, bond paths %s\n", nneigh, radius,
              threshold, attractors != 0 ? "yes" : "no");
  std::printf("  %.2f s CPU, %ld points evaluated, %d critical points (unique by value)\n", seconds, v.evaluations,
              v.cpt.count());
  std::printf("  (3,-1) %d [%d in the cell], (3,+1) %d [%d], (3,+3) %d [%d], (3,-3) %d; atoms in the cell %d\n",
              unique[2], cell[2], unique[1], cell[1], unique[0], cell[0], unique[3], n);
  std::printf("  n - b + r - c = %d\n", n - cell[2] + cell[1] - cell[0]);
}

}  // namespace

int main(int argc, char** argv) {
  const int nneigh = argc > 1 ? std::atoi(argv[1]) : 30;
  const double radius = argc > 2 ? std::atof(argv[2]) : 5.0;
  const double threshold = argc > 3 ? std::atof(argv[3]) : 5.0;
  Vqbas* v = load();
  run(*v, 0, nneigh, radius, threshold);
  run(*v, 1, nneigh, radius, threshold);
  vq::units().close_all();
  return 0;
}
