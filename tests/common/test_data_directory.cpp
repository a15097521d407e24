// The data directory named by VQ_DATADIR is used whole by every program that
// reads the databank: with a path that holds a blank, where the path cut at
// the blank exists and holds no databank, the set-up (vqset and the chain it
// runs), vqfit, vqeval, vqdist and vqbas give the results they give with the
// shipped data directory (they read the other directory before, and vqset
// ended with status 0 on another databank).
#include "common/datadir.hpp"

#include "blank_data_dir.hpp"
#include "env_guard.hpp"
#include "run_program.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using DataDirectory = vqtest::ScratchDir;

struct ProgramCase {
  std::string program;
  std::vector<std::string> args;
  std::map<std::string, std::string> inputs;  // name and the fixture file it is copied from
  std::vector<std::string> results;            // compared between the two runs
};

// The results of one run in a fresh directory under the current one.
std::map<std::string, std::string> run_in(const std::string& dir, const ProgramCase& c) {
  fs::create_directory(dir);
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  for (const auto& [name, from] : c.inputs) fs::copy_file(fs::path(VQ_FIXTURES_DIR) / from, name);
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/" + c.program, c.args);
  EXPECT_EQ(r.status, 0) << c.program << " in " << dir << "\n" << r.out;
  std::map<std::string, std::string> out;
  for (const auto& f : c.results) {
    EXPECT_TRUE(fs::exists(f)) << c.program << ": " << f;
    out[f] = vqtest::ScratchDir::get(f);
  }
  fs::current_path(here);
  return out;
}

TEST_F(DataDirectory, PathsWithABlankAreUsedWhole) {
  // The path cut at its blank holds a file of the bank's name that is none.
  const vqtest::BlankDataDir data("vq.bnk_RHF_CR", vqtest::shipped_bank(), "no databank\n");
  const std::vector<ProgramCase> cases = {
      {"vqset", {"THPP", "shelx"}, {{"shelx.ins", "thpp/thpp.ins"}, {"shelx.hkl", "thpp/thpp.hkl"}}, {"vq.mas", "vq.inp", "vq.hkl"}},
      {"vqfit", {"FULL"}, {{"vq.mas", "bad/fit/vq.mas"}, {"vq.inp", "bad/fit/vq.inp"}, {"vq.hkl", "bad/fit/vq.hkl"}}, {"vq.fco"}},
      {"vqeval", {"THPP"}, {{"vq.mas", "properties/thpp/vq.mas"}, {"vq.res", "properties/thpp/vq.res"}}, {"vq_eval.out"}},
      {"vqdist", {"THPP"}, {{"vq.mas", "properties/thpp/vq.mas"}, {"vq.res", "properties/thpp/vq.res"}}, {"vq_dis.out"}},
      {"vqbas", {"bas.lis"}, {{"vq.mas", "properties/thpp/vq.mas"}, {"vq.res", "properties/thpp/vq.res"}}, {"bas.lis"}},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.program);
    std::map<std::string, std::string> shipped, blank;
    {
      vqtest::EnvGuard env("VQ_DATADIR", VQ_TEST_DATADIR);
      shipped = run_in(c.program + "-shipped", c);
    }
    {
      vqtest::EnvGuard env("VQ_DATADIR", data.path.c_str());
      blank = run_in(c.program + "-blank", c);
    }
    // Listings name the databank file and the time the run took: the lines
    // that name neither must agree.
    for (const auto& [name, text] : shipped) {
      auto kept = [&](const std::string& t) {
        std::string k;
        std::size_t from = 0;
        while (from < t.size()) {
          std::size_t end = t.find('\n', from);
          if (end == std::string::npos) end = t.size();
          const std::string line = t.substr(from, end - from);
          if (line.find(VQ_TEST_DATADIR) == std::string::npos && line.find(data.path) == std::string::npos &&
              line.find("time") == std::string::npos && line.find("TIME") == std::string::npos &&
              line.find("Time") == std::string::npos && line.find("CPU") == std::string::npos)
            k += line + "\n";
          from = end + 1;
        }
        return k;
      };
      EXPECT_EQ(kept(blank[name]), kept(text)) << name;
    }
  }
}

TEST_F(DataDirectory, TheVariableIsTheWholePath) {
  {
    vqtest::EnvGuard env("VQ_DATADIR", "/home/me/My data");
    EXPECT_EQ(vq::data_directory(), "/home/me/My data");
    EXPECT_EQ(vq::data_file("vq.bnk_RHF_CR"), "/home/me/My data/vq.bnk_RHF_CR");
  }
  {
    vqtest::EnvGuard env("VQ_DATADIR", "/data/");
    EXPECT_EQ(vq::data_file("x"), "/data/x");
  }
  for (const char* none : {"", "   "}) {
    vqtest::EnvGuard env("VQ_DATADIR", none);
    EXPECT_EQ(vq::data_directory(), "");
    EXPECT_EQ(vq::data_file("x"), "");
  }
}

}  // namespace
