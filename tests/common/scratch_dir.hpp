// Test fixture: runs each test in a fresh temporary working directory with
// the common library's program-wide records reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "common/blkdat.hpp"

namespace vqtest {

// The common library's program-wide records start afresh, as in a new run.
inline void reset_program_records() {
  vq::units().close_all();
  vq::common().mf = {};
  vq::common().oc = {};
  vq::common().file = {};
  vq::common().au = {};
  vq::common().ff = {};
}

class ScratchDir : public ::testing::Test {
public:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqtest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
    reset_program_records();
    vq::common().verbose = 0;
  }
  void TearDown() override {
    vq::units().close_all();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  static void put(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Names of the files in the working directory, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  std::filesystem::path old_, dir_;
};

}  // namespace vqtest
