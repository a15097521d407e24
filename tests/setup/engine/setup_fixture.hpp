// Test fixture of the set-up engine: a fresh temporary working directory,
// the common library's records reset, and a runner for the built program.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/blkdat.hpp"
#include "common/units.hpp"
#include "../../common/text_lines.hpp"

namespace setuptest {

class WorkDir : public ::testing::Test {
public:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqsetup.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    vq::units().close_all();
    vq::common().oc = {};
    vq::common().ff = {};
    vq::common().verbose = -1;  // in-process tests keep the screen quiet
  }
  void TearDown() override {
    vq::units().close_all();
    vq::common().oc = {};
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  static void put(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }
  // Names of the files in the working directory, sorted.
  static std::vector<std::string> files() {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(".")) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
  static void copy_fixture(const std::string& fixture, const std::string& as) {
    std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/setup/" + fixture, as);
  }
  static std::vector<std::string> lines(const std::string& text) { return vqtest::lines(text); }
  static bool has_line(const std::string& text, const std::string& line) { return vqtest::has_line(text, line); }

  // Runs the built vqseteng with args in the working directory (screen
  // output to a file); returns its exit status.
  int run(const std::vector<std::string>& args) { return run_program("vqseteng", args); }

  // Runs a built program of the suite the same way.
  static int run_program(const std::string& program, const std::vector<std::string>& args) {
    const std::string exe = std::string(VQ_BIN_DIR) + "/" + program;
    const pid_t pid = ::fork();
    if (pid == 0) {
      FILE* out = std::freopen("screen.txt", "w", stdout);
      (void)out;
      ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(exe.c_str(), argv.data());
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path old_, dir_;
};

}  // namespace setuptest
