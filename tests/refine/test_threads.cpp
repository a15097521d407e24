// The structure-factor pass on several threads gives the same refinement to
// the last bit as on one: every file of a thpp refinement and of the
// multipole round-trip refinement (Gram-Charlier terms, kappa sets,
// constraints) is compared byte for byte, the listing with its time and date
// lines masked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "run_program.hpp"
#include "thpp_setup.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::stringstream s;
  s << std::ifstream(p, std::ios::binary).rdbuf();
  return s.str();
}

// Times and dates differ from run to run: lines of the time table, the
// elapsed-time line and lines with a date or a time of day are masked.
std::string masked(const std::string& text) {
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
std::map<std::string, std::string> refine_with(const std::string& cid, const char* threads) {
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

void expect_same(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [name, text] : a) {
    ASSERT_TRUE(b.count(name)) << name;
    EXPECT_TRUE(text == b.at(name)) << name << " differs between one and eight threads";
  }
}

class Threads : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    vqtest::ScratchDir::SetUp();
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  }
};

TEST_F(Threads, ThppRefinementIsTheSameOnOneAndEightThreads) {
  ASSERT_TRUE(vqtest::setup_thpp({{"cycle -10", "cycle 3"},
                                  {"SAVE  deriv lsqmat *cormat", "SAVE  *deriv *lsqmat *cormat"},
                                  vqtest::thpp_shared_site}));
  const auto one = refine_with("THPP", "1"), eight = refine_with("THPP", "8");
  EXPECT_TRUE(one.count("vq.res") && one.count("vq.fco") && one.count("vq.cov") && one.count("vq.der"));
  expect_same(one, eight);
}

TEST_F(Threads, MultipoleRoundTripIsTheSameOnOneAndEightThreads) {
  vqtest::make_roundtrip_data(7);
  ASSERT_FALSE(HasFatalFailure());
  const auto one = refine_with("RTRIP", "1"), eight = refine_with("RTRIP", "8");
  expect_same(one, eight);
}

}  // namespace
