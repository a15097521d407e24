// Shared set-up of the utilities' tests: a fresh working directory, the
// programs run as a whole, the thpp fixtures made by the suite, small grid
// files written in process, and the checks of damaged inputs (the results
// of a good run stay as they were, files hold only numbers that read back).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/bad_input_table.hpp"
#include "../common/run_program.hpp"
#include "../common/scratch_dir.hpp"
#include "common/fileio.hpp"
#include "common/gridio.hpp"

namespace utiltest {

namespace fs = std::filesystem;

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

inline bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// How often `what` occurs in text.
inline int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// A fixture file's text (tests/fixtures/utilities/thpp unless another folder
// is named).
inline std::string fixture_text(const std::string& name, const std::string& dir = "utilities/thpp") {
  std::ifstream in(fs::path(VQ_FIXTURES_DIR) / dir / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The grid files of the suite's writers (tests/fixtures/utilities/grids):
// the file and the identifier its header gives.
struct WriterGrid {
  const char* file;
  const char* tag;
};
inline const WriterGrid writer_grids[] = {{"vqrsd.grd", "fft"},      {"vqprb.grd", "pdf"},
                                          {"vqbas_plane.grd", "fou"}, {"vqbas_box.grd", "rho"},
                                          {"vqbas_basin.grd", "tes"}};

// A grid file as its text holds it, read without the suite's reader: the
// numbers after "! Values", the objects (label and position) and the point
// counts.
struct GridText {
  std::vector<double> values;
  std::vector<std::pair<std::string, std::array<double, 3>>> objects;
  std::string counts;
};

inline GridText grid_text(const std::string& text) {
  GridText g;
  const auto l = lines_of(text);
  g.counts = l.at(4);
  std::size_t i = 0;
  while (l.at(i).rfind("! Objects", 0) != 0) ++i;
  const int nobj = std::stoi(l.at(i + 1));
  for (int k = 0; k < nobj; ++k) {
    std::istringstream in(l.at(i + 2 + std::size_t(k)));
    std::pair<std::string, std::array<double, 3>> o;
    in >> o.first >> o.second[0] >> o.second[1] >> o.second[2];
    g.objects.push_back(o);
  }
  while (l.at(i).rfind("! Values", 0) != 0) ++i;
  for (++i; i < l.size(); ++i) {
    std::istringstream in(l[i]);
    for (double x; in >> x;) g.values.push_back(x);
  }
  return g;
}

class UtilDir : public vqtest::ScratchDir {
protected:
  static vqtest::RunResult run(const std::string& program, const std::vector<std::string>& args = {}) {
    return vqtest::run_program(std::string(VQ_BIN_DIR) + "/" + program, args);
  }

  // A file of tests/fixtures/utilities/thpp (or another fixture folder)
  // copied into the working directory.
  static void fixture(const std::string& name, const std::string& as = "", const std::string& dir = "utilities/thpp") {
    fs::copy_file(fs::path(VQ_FIXTURES_DIR) / dir / name, as.empty() ? name : as,
                  fs::copy_options::overwrite_existing);
  }

  static vq::GridFile read_grid(const std::string& name) {
    int unit = 0;
    std::string file = name;
    EXPECT_EQ(vq::ofile(unit, "", "", "", "", 0, file, "OLD"), 0) << name;
    vq::GridFile g = vq::rgrid(unit);
    vq::cfile(unit);
    return g;
  }

  // A grid file of nx x ny x nz values (a tag of up to 3 characters names it
  // vq_<tag>.grd unless it is renamed).
  static void write_grid(const std::string& name, int nx, int ny, int nz, const std::vector<double>& values,
                         std::array<double, 3> origin = {0, 0, 0}, const std::string& title = "test grid",
                         std::vector<vq::GridObject> objects = {}) {
    int unit = 0, ierr = 0;
    vq::wgrid(unit, "TEST", "", title, "tst", values, 0, nx, ny, nz, origin, {1, 1, 1}, objects, {}, ierr);
    ASSERT_EQ(ierr, 0);
    fs::rename("vq_tst.grd", name);
  }
};

}  // namespace utiltest
