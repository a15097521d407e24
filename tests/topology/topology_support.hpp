// Shared set-up of the topology-program tests: fixtures written into a fresh
// working directory (hydrogen atoms in a cell of one's choice, or thpp's
// refined model) with the test's own VQBAS section, the program run as a
// whole, and the program's start-up run in process.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/run_program.hpp"
#include "../common/scratch_dir.hpp"
#include "../common/text_lines.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "topology/crystal.hpp"
#include "topology/evaluator.hpp"
#include "topology/vqbas.hpp"

namespace topotest {

namespace fs = std::filesystem;
using vq::topology::Vec3;

inline constexpr double kA0 = 0.529177249;
inline constexpr double kPi = 3.141592653589793;

// The cell constants of a fixture (Angstrom, degrees).
struct CellConstants {
  double a = 10, b = 10, c = 10, alpha = 90, beta = 90, gamma = 90;
};

using vqtest::lines;

inline std::vector<double> numbers(const std::string& line, std::size_t skip = 0) {
  std::istringstream in(line.substr(std::min(skip, line.size())));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// How often what stands in text.
inline std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The numbers after the last colon of every listing line that starts with key.
inline std::vector<std::vector<double>> values_after(const std::string& listing, const std::string& key) {
  std::vector<std::vector<double>> out;
  for (const std::string& l : lines(listing))
    if (l.rfind(key, 0) == 0) out.push_back(numbers(l.substr(l.rfind(':') + 1)));
  return out;
}

// The cell's vectors as the listing gives them (one line per vector):
// fractional coordinates from Cartesian ones (Angstrom) and lengths of
// fractional differences.
struct Cell {
  std::array<Vec3, 3> a{};
  Vec3 frac(const Vec3& x) const {
    // a is upper triangular in its transpose here (a along x, b along y):
    // solve column by column.
    const double c = x[2] / a[2][2];
    const double b = (x[1] - c * a[2][1]) / a[1][1];
    const double f = (x[0] - b * a[1][0] - c * a[2][0]) / a[0][0];
    return {f, b, c};
  }
  double length(const Vec3& d) const {
    Vec3 x{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) x[j] += d[i] * a[i][j];
    return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  }
  // The distance of two fractional points, the difference taken to its
  // nearest lattice vector.
  double separation(const Vec3& p, const Vec3& q) const {
    Vec3 d{};
    for (std::size_t i = 0; i < 3; ++i) d[i] = p[i] - q[i] - std::round(p[i] - q[i]);
    return length(d);
  }
};

inline Cell cell_of(const std::string& listing) {
  const auto l = lines(listing.substr(listing.find(" DIRECT SPACE LATTICE VECTOR COMPONENTS (ANGSTROMS)")));
  Cell c;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto v = numbers(l.at(i + 1));
    c.a[i] = {v.at(0), v.at(1), v.at(2)};
  }
  return c;
}

// A point of the density searches as its report block gives it: type,
// fractional coordinates, rho, |grad rho| and the Laplacian.
struct ReportedPoint {
  std::string type;
  Vec3 frac{};
  double rho = 0, grad = 0, lap = 0;
};

inline std::vector<ReportedPoint> reported_points(const std::string& listing) {
  std::vector<ReportedPoint> out;
  const auto l = lines(listing);
  for (std::size_t i = 0; i + 3 < l.size(); ++i) {
    if (l[i].rfind(" CP TYPE                        :", 0) != 0) continue;
    ReportedPoint p;
    p.type = l[i].substr(l[i].find(':') + 3, 6);
    const auto f = numbers(l[i + 2].substr(l[i + 2].find(':') + 1));
    const auto v = numbers(l[i + 3].substr(l[i + 3].find(':') + 1));
    if (f.size() != 3 || v.size() != 3) {
      ADD_FAILURE() << "a report block that does not read: " << l[i + 2] << "\n" << l[i + 3];
      continue;
    }
    p.frac = {f[0], f[1], f[2]};
    p.rho = v[0];
    p.grad = v[1];
    p.lap = v[2];
    out.push_back(p);
  }
  return out;
}

// The critical points of a crystal by the independent search of
// tests/topology/make_cp_reference.py: the counts of the cell and each set
// of symmetry images with its type, rho, Laplacian and images (fractional).
struct ReferenceSet {
  std::string type;
  double rho = 0, lap = 0;
  std::vector<Vec3> images;
};
struct CellReference {
  int n = 0, b = 0, r = 0, c = 0;
  std::vector<ReferenceSet> sets;
};

inline CellReference read_cp_reference(const std::string& name) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/topology/" + name);
  EXPECT_TRUE(in.good()) << name;
  CellReference ref;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string w;
    if (line.empty() || line[0] == '#' || !(s >> w)) continue;
    if (w == "cell") {
      std::string k;
      s >> k >> ref.n >> k >> ref.b >> k >> ref.r >> k >> ref.c;
    } else if (w[0] == '(') {
      ReferenceSet set;
      std::size_t count = 0;
      set.type = w;
      s >> set.rho >> set.lap >> count;
      for (std::size_t k = 0; k < count && std::getline(in, line); ++k) {
        const auto v = numbers(line);
        set.images.push_back({v.at(0), v.at(1), v.at(2)});
      }
      ref.sets.push_back(set);
    }
  }
  return ref;
}

// Matches every reported point to the set of the reference that holds it
// (same type, an image within 0.002 A, rho and the Laplacian to the digits
// the report gives): each point must belong to a set and each set must be
// reported once.  Returns the number of the set of each point.
inline std::vector<int> match_reference(const Cell& cell, const std::vector<ReportedPoint>& points,
                                        const CellReference& ref) {
  std::vector<int> set_of;
  std::vector<int> times(ref.sets.size(), 0);
  for (const ReportedPoint& p : points) {
    int found = -1;
    for (std::size_t k = 0; k < ref.sets.size() && found < 0; ++k) {
      const ReferenceSet& s = ref.sets[k];
      if (s.type != p.type) continue;
      for (const Vec3& y : s.images)
        if (cell.separation(p.frac, y) < 0.002) found = int(k);
    }
    set_of.push_back(found);
    if (found < 0) {
      ADD_FAILURE() << p.type << " at " << p.frac[0] << " " << p.frac[1] << " " << p.frac[2] << " (rho " << p.rho
                    << ") is no critical point of the reference";
      continue;
    }
    ++times[std::size_t(found)];
    const ReferenceSet& s = ref.sets[std::size_t(found)];
    EXPECT_NEAR(p.rho, s.rho, 6e-5 * std::abs(s.rho) + 1e-6) << p.type << " " << s.images[0][0];
    EXPECT_NEAR(p.lap, s.lap, 6e-5 * std::abs(s.lap) + 1e-5) << p.type << " " << s.images[0][0];
  }
  for (std::size_t k = 0; k < ref.sets.size(); ++k)
    EXPECT_EQ(times[k], 1) << ref.sets[k].type << " rho " << ref.sets[k].rho << " at " << ref.sets[k].images[0][0]
                           << " " << ref.sets[k].images[0][1] << " " << ref.sets[k].images[0][2];
  return set_of;
}

// The counts of the unit cell that the automatic search writes after its
// table: N, B, R, C and N - B + R - C.
inline std::map<std::string, int> cell_counts(const std::string& listing) {
  static const std::pair<const char*, const char*> kKeys[] = {{" N  (3,-3) POINTS ", "n"},
                                                               {" B  (3,-1) POINTS ", "b"},
                                                               {" R  (3,+1) POINTS ", "r"},
                                                               {" C  (3,+3) POINTS ", "c"},
                                                               {" N - B + R - C ", "sum"}};
  std::map<std::string, int> out;
  for (const std::string& l : lines(listing))
    for (const auto& [key, name] : kKeys)
      if (l.rfind(key, 0) == 0) out[name] = int(numbers(l.substr(l.find(':') + 1)).at(0));
  return out;
}

class TopoDir : public vqtest::ScratchDir {
protected:
  // Hydrogen atoms (exact 1s densities, exponent 1/bohr) at the fractional
  // positions, in a P1 cell; `section` holds the lines of the VQBAS section.
  void hydrogens(const CellConstants& cell, const std::vector<Vec3>& frac, const std::string& section) {
    char buf[256];
    std::string mas = "TITLE H test of the topology program\n";
    std::snprintf(buf, sizeof buf, "CELL %.4f %.4f %.4f %.3f %.3f %.3f\n", cell.a, cell.b, cell.c, cell.alpha,
                  cell.beta, cell.gamma);
    mas += buf;
    mas += "WAVE 0.71073\nLATT A P\nBANK CR\nMODULE *VQFIT\nSCAT CORE SPHV DEFV  1S  2S  3S  4S  2P\n"
           "H    CHFW CHFW CSZD  -1   0   0   0   0\nEND SCAT\nEND VQFIT\n";
    // Small model arrays unless the section sizes them: start-up clears them all.
    const std::string size = section.find("SIZE") == std::string::npos ? "SIZE NAT 100 NAPL 50\n" : "";
    mas += "MODULE *VQBAS\n" + size + section + "END VQBAS\n";
    put("vq.mas", mas);

    const int n = int(frac.size());
    std::string inp = "VQPARFILE VERSION  2\n   H        MODEL   1  1  1  0\n";
    std::snprintf(buf, sizeof buf, "LIMITS nat %5d ntx  31 lmx  0 nzz   1 nto  0 nsc  99 ntb   1 nov      0\n", n);
    inp += buf;
    std::snprintf(buf, sizeof buf, "USAGE  %5d   2  0   1   0   1   0   0   1   1     0   0   0  0\n", n);
    inp += buf;
    inp += "  0.030000  0.040000  0.030000  0.040000  0.030000  0.040000  1.000000 0.000E+00\n"
           " -2.000000  0.000000  0.000000  0.000000  0.000000  0.333333\n";
    for (int i = 0; i < n; ++i) {
      const int other = n > 1 ? (i + 1) % n + 1 : 1;
      std::snprintf(buf, sizeof buf, "H(%d)%s 3 1 %3d %3d %3d 1  1  1 0   1   0 %12.8f %12.8f %12.8f 1.0000\n", i + 1,
                    i + 1 < 10 ? "     " : "    ", other, i + 1, other, frac[std::size_t(i)][0],
                    frac[std::size_t(i)][1], frac[std::size_t(i)][2]);
      inp += buf;
      inp += "  0.020000  0.000000  0.000000  0.000000  0.000000  0.000000\n  1.0000  0.0000\n";
    }
    inp += "  1  1.000000  1.000000  1.000000  1.000000  1.000000  1.000000\n"
           " 0.0000E+00 0.0000E+00 0.0000E+00  0.0000E+00  0.0000E+00  0.0000E+00 0.0000E+00\n"
           " 0.0000E+00\n 0.100000E+01\n";
    put("vq.inp", inp);
  }

  // thpp's refined model with `section` as its VQBAS section (SIZE kept);
  // `model` names the fixture folder of its parameter file.
  void thpp(const std::string& section, const std::string& model = "properties/thpp") {
    const fs::path dir = fs::path(VQ_FIXTURES_DIR) / "properties" / "thpp";
    fs::copy_file(fs::path(VQ_FIXTURES_DIR) / model / "vq.res", "vq.res", fs::copy_options::overwrite_existing);
    put("vq.mas", get((dir / "vq.mas").string()));
    set_vqbas_section(section);
  }

  // The structure of tests/fixtures/topology/<name> as its set-up left it
  // (vq.mas, vq.inp and the files they include), with `section` as its
  // VQBAS section.
  void topology_fixture(const std::string& name, const std::string& section) {
    for (const auto& e : fs::directory_iterator(fs::path(VQ_FIXTURES_DIR) / "topology" / name))
      if (e.path().extension() != ".sh" && e.path().extension() != ".ins")
        fs::copy_file(e.path(), e.path().filename(), fs::copy_options::overwrite_existing);
    set_vqbas_section(section);
  }

  // Replaces the lines of the VQBAS section of vq.mas by `section`.
  void set_vqbas_section(const std::string& section) {
    std::string out;
    bool inside = false;
    for (const std::string& l : lines(get("vq.mas"))) {
      std::istringstream in(l);
      std::string w1, w2;
      in >> w1 >> w2;
      if (!inside && (w2 == "VQBAS" || w2 == "*VQBAS")) {
        inside = true;
        out += l + "\n" + section;
        continue;
      }
      if (inside && w1.rfind("END", 0) == 0) inside = false;
      if (inside) continue;
      out += l + "\n";
    }
    put("vq.mas", out);
  }

  vqtest::RunResult vqbas(const std::vector<std::string>& args = {"vqbas.out"}) {
    return vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqbas", args);
  }

  // The program's start-up in process: preparation and crystal tables; the
  // listing (channel 6) is swallowed.
  static void start_steps(vq::topology::Vqbas& v, bool grid = false) {
    // The program takes its compound and model ids from the command line:
    // the test runner's arguments are none of those.
    const char* const name[] = {"vqbas"};
    vq::set_command_line(1, name);
    vq::topology::preset(v);
    vq::topology::vqprep(v);
    vq::topology::vqint(v);
    if (grid) vq::topology::make_grid(v);
  }
  static void start(vq::topology::Vqbas& v, bool grid = false) {
    testing::internal::CaptureStdout();
    try {
      start_steps(v, grid);
    } catch (...) {
      std::printf("%s", testing::internal::GetCapturedStdout().c_str());
      throw;
    }
    testing::internal::GetCapturedStdout();
  }

  // The evaluator's block at one point (bohr) for order n.
  static std::vector<double> evaluate(vq::topology::Vqbas& v, const Vec3& p, int n) {
    v.dergr = n;
    std::vector<double> out(std::size_t(vq::topology::block_size(n)));
    const std::array<Vec3, 1> pts{p};
    vq::topology::echgravq(v, out, pts);
    return out;
  }

  // The message of a fatal stop inside f, from the listing it wrote.
  template <class F>
  static std::string fatal(F&& f) {
    testing::internal::CaptureStdout();
    bool stopped = false;
    try {
      f();
    } catch (const vq::Stop& s) {
      stopped = s.status == 1;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(stopped) << out;
    return out;
  }
};

}  // namespace topotest
