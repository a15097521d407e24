// Helpers shared by the toolbox tests: temporary CIF files, captured messages
// and a fresh toolbox for every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ciftbx/ciftbx.hpp"
#include "common/units.hpp"

namespace cift {

namespace fs = std::filesystem;

inline fs::path temp_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vq_ciftbx_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

inline std::string write_temp(const std::string& name, const std::string& text) {
  const fs::path p = temp_dir() / name;
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> r;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);) r.push_back(l);
  return r;
}

// A fresh toolbox whose messages go to a file on channel 40.
struct Toolbox : ::testing::Test {
  static constexpr int msgunit = 40;
  std::string captured, msgfile;
  void SetUp() override {
    vq::cif::ciftbx_init();
    msgfile = (temp_dir() / "messages.txt").string();
    captured.clear();
    open_messages();
    vq::cif::init_(1, 2, 3, msgunit);
  }
  void TearDown() override {
    vq::cif::ciftbx_init();
    vq::units().close(msgunit);
  }
  void open_messages() {
    fs::remove(msgfile);
    ASSERT_EQ(vq::units().open(msgunit, msgfile, vq::OpenOptions{}), 0);
  }
  // Everything written to the message channel so far.
  std::string messages() {
    vq::units().close(msgunit);
    captured += read_file(msgfile);
    open_messages();
    return captured;
  }
  bool warned(const std::string& text) { return messages().find(text) != std::string::npos; }
  // Opens CIF text through a temporary file.
  std::string open_text(const std::string& text, const std::string& name = "t.cif") {
    const std::string path = write_temp(name, text);
    EXPECT_TRUE(vq::cif::ocif_(path));
    return path;
  }
};

}  // namespace cift
