// Test fixture of the thermal-motion tools: a fresh working directory, the
// programs run there with an argument vector, the committed reference values
// of the make_*.py scripts, and vq_mod2.res read back through the common
// readers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/parfile_model.hpp"
#include "../common/scratch_dir.hpp"
#include "../refine/run_program.hpp"
#include "common/blkdat.hpp"
#include "common/parmio.hpp"
#include "common/units.hpp"

namespace vqtest {

inline const std::string thermal_fixtures = std::string(VQ_FIXTURES_DIR) + "/thermal/";
inline const std::string roundtrip_fixtures = std::string(VQ_FIXTURES_DIR) + "/refine/roundtrip/";

class ThermalDir : public ScratchDir {
 public:
  // Runs a built program of the suite; the screen output stays in `screen`.
  RunResult run(const std::string& program, const std::vector<std::string>& args = {}) {
    RunResult r = run_program(std::string(VQ_BIN_DIR) + "/" + program, args);
    screen = r.out;
    return r;
  }
  static void copy(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }
  // Replaces the first occurrence of from in the file; fails the test when
  // there is none.
  static void replace_in(const std::string& file, const std::string& from, const std::string& to) {
    std::string text = get(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    text.replace(at, from.size(), to);
    put(file, text);
  }
  static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  std::string screen;
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) v.push_back(line);
  return v;
}

inline std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> v;
  std::istringstream in(line);
  for (std::string w; in >> w;) v.push_back(w);
  return v;
}

// Lines of a reference file that start with the key, split into words
// (the key dropped).
inline std::vector<std::vector<std::string>> reference_rows(const std::string& file, const std::string& key) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(ScratchDir::get(std::string(VQ_SOURCE_DIR) + "/tests/thermal/" + file))) {
    auto w = words_of(line);
    if (!w.empty() && w[0] == key) rows.emplace_back(w.begin() + 1, w.end());
  }
  return rows;
}

// vq_mod2.res read through the common readers (as vq.res, which it replaces).
inline ParModel read_mod2_result() {
  ThermalDir::copy("vq_mod2.res", "vq.res");
  return read_parfile(true);
}

}  // namespace vqtest
