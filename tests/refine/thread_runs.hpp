// vqfit run in copies of the working directory with given thread counts,
// and the comparison of every file they write, times and dates masked.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "run_program.hpp"

namespace vqtest {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// Times and dates differ from run to run: lines of the time table, the
// elapsed-time line and lines with a date or a time of day are masked.
inline std::string masked(const std::string& text) {
  static const std::regex stamp(R"(\d\d-[A-Z][a-z][a-z]-\d\d|\d\d:\d\d:\d\d)");
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const bool time = line.rfind(" | ", 0) == 0 || line.find("Elapsed CPU time") != std::string::npos ||
                      (line.size() < 300 && std::regex_search(line, stamp));
    out += time ? "<time>" : line;
    out += '\n';
  }
  return out;
}

// Runs vqfit in a copy of the current directory with the given thread count
// and returns its files.
inline std::map<std::string, std::string> refine_with(const std::string& cid, const char* threads) {
  const fs::path here = fs::current_path(), run = here / (std::string("threads_") + threads);
  fs::create_directory(run);
  for (const auto& e : fs::directory_iterator(here))
    if (e.is_regular_file()) fs::copy_file(e.path(), run / e.path().filename());
  fs::current_path(run);
  ::setenv("OMP_NUM_THREADS", threads, 1);
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {cid});
  ::unsetenv("OMP_NUM_THREADS");
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(run)) files[e.path().filename().string()] = masked(slurp(e.path()));
  fs::current_path(here);
  EXPECT_EQ(r.status, 0) << r.out;
  files["(screen)"] = masked(r.out);
  return files;
}

inline void expect_same(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, text] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_TRUE(text == b.at(name)) << name << " differs between the thread counts";
  }
}

}  // namespace vqtest
