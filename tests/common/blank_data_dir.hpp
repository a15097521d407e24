// A data directory whose path holds a blank, for the programs' reading of
// VQ_DATADIR as a whole path: <base>/vq data holds the file name with the
// text given as whole, and <base>/vq, the path cut at the blank, the same
// file with the text given as cut; the data files of the shipped directory
// are linked into both.  A program that cut the path at its blank would
// read the other text.  Everything is removed with the object.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vqtest {

// The shipped databank's text.
inline std::string shipped_bank() {
  std::ifstream in(std::string(VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class BlankDataDir {
public:
  BlankDataDir(const std::string& name, const std::string& whole, const std::string& cut) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqdata.XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    base_ = tmpl;
    path = (base_ / "vq data").string();
    for (const auto& [dir, bank] : {std::pair{base_ / "vq data", whole}, std::pair{base_ / "vq", cut}}) {
      std::filesystem::create_directory(dir);
      for (const auto& e : std::filesystem::directory_iterator(VQ_TEST_DATADIR))
        if (e.path().filename() != name) std::filesystem::create_symlink(e.path(), dir / e.path().filename());
      std::ofstream(dir / name, std::ios::binary) << bank;
    }
  }
  ~BlankDataDir() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  BlankDataDir(const BlankDataDir&) = delete;
  BlankDataDir& operator=(const BlankDataDir&) = delete;

  std::string path;  // <base>/vq data

private:
  std::filesystem::path base_;
};

}  // namespace vqtest
