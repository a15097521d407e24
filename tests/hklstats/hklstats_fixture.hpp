// Test fixture of the statistics program: the common scratch directory with
// helpers for the fixtures and listings, and a runner for the built vqsta.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "../refine/run_program.hpp"
#include "../common/text_lines.hpp"

namespace hklstatstest {

class WorkDir : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    vq::common().verbose = -1;  // in-process tests keep the screen quiet
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
    ::unsetenv("VQ_VERBOSE_LEVEL");
  }

  static bool exists(const std::string& name) { return std::filesystem::exists(name); }
  static std::string fixture(const std::string& rel) { return std::string(VQ_FIXTURES_DIR) + "/" + rel; }
  static void copy_fixture(const std::string& rel, const std::string& as) {
    std::filesystem::copy_file(fixture(rel), as, std::filesystem::copy_options::overwrite_existing);
  }
  static std::vector<std::string> lines(const std::string& text) { return vqtest::lines(text); }
  static bool has_line(const std::string& text, const std::string& line) { return vqtest::has_line(text, line); }
  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  // Lines of the committed cctbx reference that start with key, split into words.
  static std::vector<std::vector<std::string>> reference(const std::string& key) {
    std::vector<std::vector<std::string>> out;
    for (const auto& l : lines(get(std::string(VQ_SOURCE_DIR) + "/tests/hklstats/thpp_reference.txt"))) {
      std::istringstream in(l);
      std::vector<std::string> w;
      for (std::string x; in >> x;) w.push_back(x);
      if (!w.empty() && w[0] == key) out.push_back(w);
    }
    return out;
  }

  // Writes the master file name from text and opens it on unit 51, and the
  // listing list.out on unit 20 (other channels closed first).
  static void open_master(const std::string& name, const std::string& text) {
    vq::units().close_all();
    put(name, text);
    ASSERT_EQ(vq::units().open(51, name, {vq::Status::old, vq::Form::formatted}), 0);
    ASSERT_EQ(vq::units().open(20, "list.out", {vq::Status::unknown, vq::Form::formatted}), 0);
  }

  // Runs the built vqsta with args; its screen output goes to screen.txt.
  int run(const std::vector<std::string>& args) {
    const vqtest::RunResult r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqsta", args);
    put("screen.txt", r.out);
    return r.status;
  }
};

}  // namespace hklstatstest
