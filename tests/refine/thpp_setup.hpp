// The thpp data set (tests/fixtures/thpp) set up for refinement by vqseteng in
// the current directory, with edits of the master file it writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.hpp"

namespace vqtest {

// The CON lines that keep the shared N3/C3 site of thpp (EXYZ N3 C3 in the
// SHELX file; atoms 4 and 18 of the set-up) on one position and one Uiso,
// after the line they follow in the master file.
inline const std::pair<std::string, std::string> thpp_shared_site = {
    "KEEP     charge group1\n",
    "KEEP     charge group1\nCON 1 X/4 -1 X/18 = 0\nCON 1 Y/4 -1 Y/18 = 0\nCON 1 Z/4 -1 Z/18 = 0\n"
    "CON 1 U11/4 -1 U11/18 = 0\n"};

// Copies the SHELX files, runs vqseteng and replaces, in vq.mas, the first
// occurrence of each `from` by its `to`.
inline ::testing::AssertionResult setup_thpp(const std::vector<std::pair<std::string, std::string>>& edits = {}) {
  namespace fs = std::filesystem;
  const std::string dir = std::string(VQ_FIXTURES_DIR) + "/thpp/";
  fs::copy_file(dir + "thpp.ins", "shelx.ins", fs::copy_options::overwrite_existing);
  fs::copy_file(dir + "thpp.hkl", "shelx.hkl", fs::copy_options::overwrite_existing);
  const auto r = run_program(std::string(VQ_BIN_DIR) + "/vqseteng", {"THPP", "shelx"});
  if (r.status != 0) return ::testing::AssertionFailure() << "vqseteng: status " << r.status << "\n" << r.out;
  std::stringstream text;
  text << std::ifstream("vq.mas", std::ios::binary).rdbuf();
  std::string mas = text.str();
  for (const auto& [from, to] : edits) {
    const auto at = mas.find(from);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "not in vq.mas: " << from;
    mas.replace(at, from.size(), to);
  }
  std::ofstream("vq.mas", std::ios::binary) << mas;
  return ::testing::AssertionSuccess();
}

}  // namespace vqtest
