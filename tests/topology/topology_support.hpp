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
    std::string out;
    bool inside = false;
    for (const std::string& l : lines(get((dir / "vq.mas").string()))) {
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
