// Test fixture of the refinement companions: each test in a fresh temporary
// working directory, with helpers that run a built program there (standard
// input from a text, standard output and error collected) and handle files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/process.hpp"
#include "../common/env_guard.hpp"
#include "../common/run_program.hpp"

namespace vqtest {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

inline std::string fixture(const std::string& rel) { return std::string(VQ_FIXTURES_DIR) + "/companions/" + rel; }
inline std::string program(const std::string& name) { return std::string(VQ_BIN_DIR) + "/" + name; }

class WorkDir : public ::testing::Test {
public:
  void SetUp() override {
    old_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "vqcomp.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
    vq::units().close_all();
    vq::common().verbose = 0;
  }
  void TearDown() override {
    vq::units().close_all();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // Runs a program of the suite here; input is its standard input.
  static RunResult run(const std::string& name, const std::vector<std::string>& args = {},
                        const std::string& input = "") {
    write_file(".stdin", input);
    const vq::ProcessStatus st = vq::run_process(name.find('/') == std::string::npos ? program(name) : name, args,
                                                 {".stdin", ".stdout"});
    RunResult r{st.status, read_file(".stdout")};
    fs::remove(".stdin");
    fs::remove(".stdout");
    return r;
  }

  static void copy(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  }
  static bool exists(const std::string& name) { return fs::exists(name); }

  fs::path old_, dir_;
};

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) v.push_back(l);
  return v;
}

// The text with the trailing blanks of every line removed.
inline std::string without_trailing_blanks(const std::string& text) {
  std::string out;
  for (const std::string& l : lines_of(text)) {
    const auto end = l.find_last_not_of(' ');
    out += (end == std::string::npos ? std::string() : l.substr(0, end + 1)) + "\n";
  }
  return out;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace vqtest
