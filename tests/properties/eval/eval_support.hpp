// Shared set-up of the properties-program tests: fixtures copied into a
// fresh working directory with the test's own instructions in the VQEVAL
// section, the program run as a whole, the model read in process, and a
// covariance file written in the refinement's layout.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/scratch_dir.hpp"
#include "../../refine/run_program.hpp"
#include "common/fileio.hpp"
#include "common/gridio.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "density/init.hpp"
#include "properties/eval/eval.hpp"

namespace evaltest {

namespace fs = std::filesystem;

inline constexpr double kA0 = 0.529177249;
inline constexpr double kPi = 3.141592653589793;

// The 1s density of a hydrogen atom (exponent 1/bohr) at r Angstrom, e/A^3.
inline double h1s(double r) { return std::exp(-2.0 * r / kA0) / (kPi * kA0 * kA0 * kA0); }

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The numbers of a line after its first `skip` characters.
inline std::vector<double> numbers(const std::string& line, std::size_t skip = 0) {
  std::istringstream in(line.substr(std::min(skip, line.size())));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// Gauss-Legendre nodes and weights on [-1, 1].
inline std::vector<std::pair<double, double>> gauss_legendre(int n) {
  std::vector<std::pair<double, double>> w;
  for (int i = 1; i <= n; ++i) {
    double x = std::cos(kPi * (i - 0.25) / (n + 0.5)), dp = 0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (x * p1 - p0) / (x * x - 1);
      const double dx = p1 / dp;
      x -= dx;
      if (std::abs(dx) < 1e-15) break;
    }
    w.push_back({x, 2 / ((1 - x * x) * dp * dp)});
  }
  return w;
}

// The integral over all space of f(r) / |r - r0| times a function smooth but
// for a cusp at `centre`, on spherical coordinates about the centre with
// the polar axis towards r0: n-point Gauss-Legendre rules in r inside |r0 -
// centre| (r = d0 x^2, points gathered at the cusp) and outside it (r = d0 +
// scale x / (1 - x)), and in s with cos(theta) = 1 - 2 s^2, which takes up
// the near-singular 1/|r - r0| on the sphere through r0; four angles phi,
// exact for integrands symmetric about the axis.
using Point = std::array<double, 3>;
inline double integrate_about(const Point& c, const Point& r0, double scale, int n,
                              const std::function<double(const Point&)>& f) {
  const auto gl = gauss_legendre(n);
  Point e3{r0[0] - c[0], r0[1] - c[1], r0[2] - c[2]};
  const double d0 = std::sqrt(e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2]);
  for (double& x : e3) x /= d0;
  Point u{-e3[1], e3[0], 0};
  const double nu = std::hypot(u[0], u[1]);
  for (double& x : u) x /= nu;
  const Point v{e3[1] * u[2] - e3[2] * u[1], e3[2] * u[0] - e3[0] * u[2], e3[0] * u[1] - e3[1] * u[0]};
  double total = 0;
  for (int part = 0; part < 2; ++part)
    for (const auto& [t, wt] : gl) {
      const double x = 0.5 * (t + 1);
      const double r = part == 0 ? d0 * x * x : d0 + scale * x / (1 - x);
      const double dr = part == 0 ? d0 * x : 0.5 * scale / ((1 - x) * (1 - x));
      for (const auto& [ts, ws] : gl) {
        const double s = 0.5 * (ts + 1), cs = 1 - 2 * s * s, sn = std::sqrt(std::max(0.0, 1 - cs * cs));
        for (int k = 0; k < 4; ++k) {
          const double phi = kPi / 2 * k;
          Point p{};
          for (std::size_t q = 0; q < 3; ++q)
            p[q] = c[q] + r * (sn * std::cos(phi) * u[q] + sn * std::sin(phi) * v[q] + cs * e3[q]);
          total += wt * dr * ws * 0.5 * 4 * s * (kPi / 2) * r * r * f(p);
        }
      }
    }
  return total;
}

class EvalDir : public vqtest::ScratchDir {
protected:
  // Copies the fixture tests/fixtures/properties/<name> and puts `section`
  // (instruction lines) into its VQEVAL section, after the SIZE line when
  // there is one.
  void setup(const std::string& name, const std::string& section) {
    const fs::path dir = fs::path(VQ_FIXTURES_DIR) / "properties" / name;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() != ".sh") fs::copy_file(e.path(), e.path().filename(), fs::copy_options::overwrite_existing);
    set_section(section);
  }

  // Replaces the instructions of the VQEVAL section of vq.mas.
  void set_section(const std::string& section) {
    std::vector<std::string> out;
    bool inside = false;
    for (const std::string& l : lines_of(get("vq.mas"))) {
      std::istringstream in(l);
      std::string w1, w2;
      in >> w1 >> w2;
      if (!inside && (w2 == "VQEVAL" || w2 == "*VQEVAL")) {
        inside = true;
        out.push_back(l);
        continue;
      }
      if (inside && w1.rfind("END", 0) == 0) {
        inside = false;
        out.push_back(section + l);
        continue;
      }
      if (inside && w1 != "SIZE") continue;
      out.push_back(l);
    }
    std::string text;
    for (const auto& l : out) text += l + "\n";
    put("vq.mas", text);
  }

  vqtest::RunResult vqeval(const std::vector<std::string>& args = {}) {
    return vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqeval", args);
  }

  // Lines of a file (the listing by default) that contain `text`.
  std::vector<std::string> grep(const std::string& text, const std::string& file = "vq_eval.out") {
    std::vector<std::string> out;
    for (const auto& l : lines_of(get(file)))
      if (l.find(text) != std::string::npos) out.push_back(l);
    return out;
  }
  bool has(const std::string& text, const std::string& file = "vq_eval.out") {
    return get(file).find(text) != std::string::npos;
  }

  // A grid or path file of the working directory.
  static vq::GridFile read_grid_file(const std::string& name) {
    int unit = 0;
    std::string file = name;
    EXPECT_EQ(vq::ofile(unit, "", "", "", "", 0, file, "OLD"), 0) << name;
    vq::GridFile g = vq::rgrid(unit);
    vq::cfile(unit);
    return g;
  }

  // The Cartesian positions of the atoms as the listing gives them.
  std::map<std::string, std::array<double, 3>> listed_positions() {
    std::map<std::string, std::array<double, 3>> xyz;
    for (const auto& l : lines_of(get("vq_eval.out"))) {
      std::istringstream in(l);
      int n = 0;
      std::string label;
      std::array<double, 6> v{};
      if (in >> n >> label >> v[0] >> v[1] >> v[2] >> v[3] >> v[4] >> v[5] && xyz.count(label) == 0)
        xyz[label] = {v[3], v[4], v[5]};
    }
    return xyz;
  }

  // Each section, put into the fixture, stops the program with status 1
  // and its message on the screen.
  struct Fatal {
    const char* section;
    const char* message;
  };
  void expect_fatal(const std::string& fixture, std::initializer_list<Fatal> cases) {
    for (const Fatal& c : cases) {
      setup(fixture, c.section);
      const auto r = vqeval();
      EXPECT_EQ(r.status, 1) << c.section << r.out;
      EXPECT_NE(r.out.find(c.message), std::string::npos) << c.section << r.out;
    }
  }

  // The model of the working directory read as the program reads it (the
  // listing on channel 8), screen output swallowed.
  static void load(vq::props::Eval& ev) {
    vq::density::Model& m = ev.model;
    m.io = 8;
    m.files = {51, 12};
    m.zprog = "V Q E V A L";
    ASSERT_EQ(vq::units().open(8, "vq_eval.out", vq::OpenOptions{}), 0);
    vq::common().oc.isopen[8] = 1;
    testing::internal::CaptureStdout();
    vq::density::vqinit(m);
    vq::density::init(m);
    testing::internal::GetCapturedStdout();
  }

  // The covariance file as the refinement writes it: n parameters, the upper
  // triangle row by row, and each parameter's atom, type and kappa set.
  static void write_cov(const std::vector<std::vector<double>>& upper, const std::vector<int>& atom,
                        const std::vector<int>& type, const std::string& name = "vq.cov") {
    const int n = int(atom.size());
    int unit = 75;
    std::string file = name;
    ASSERT_EQ(vq::ofile(unit, "", "", "", "", 0, file, "UNKNOWN,UNFORMATTED"), 0);
    vq::RecordWriter head, tri, a, t, k;
    head.put(std::int32_t(n)).put(float(1.25));
    for (int i = 0; i < n; ++i)
      for (int j = i; j < n; ++j) tri.put(float(upper[std::size_t(i)][std::size_t(j)]));
    for (int i = 0; i < n; ++i) {
      a.put(std::int32_t(atom[std::size_t(i)]));
      t.put(std::int32_t(type[std::size_t(i)]));
      k.put(std::int32_t(1));
    }
    for (const auto* r : {&head, &tri, &a, &t, &k}) vq::write_record(unit, *r);
    vq::cfile(unit);
    // The covariance is of the model of the parameter file: it counts n
    // refined variables (USAGE item 11).
    const std::string par = fs::exists("vq.res") ? "vq.res" : "vq.inp";
    if (fs::exists(par)) set_usage_item(par, 11, n);
  }

  // Item `item` of the USAGE record of a parameter file set to value, in
  // the columns the item had.
  static void set_usage_item(const std::string& file, int item, int value) {
    std::ifstream in(file);
    std::string text, line;
    while (std::getline(in, line)) {
      if (line.rfind("USAGE", 0) == 0) {
        std::size_t end = 5, begin = 5;  // the field of the item: after the item before, to its last character
        for (int k = 0; k < item && end != std::string::npos; ++k) {
          begin = end;
          const std::size_t start = line.find_first_not_of(' ', end);
          end = start == std::string::npos ? std::string::npos : std::min(line.find(' ', start), line.size());
        }
        if (end != std::string::npos) {
          std::string v = std::to_string(value);
          if (v.size() < end - begin) v.insert(0, end - begin - v.size(), ' ');
          else v.insert(0, " ");
          line.replace(begin, end - begin, v);
        }
      }
      text += line + "\n";
    }
    in.close();
    std::ofstream(file) << text;
  }
};

}  // namespace evaltest
