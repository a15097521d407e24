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
#include "ciftbx/units.hpp"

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

// A fresh toolbox whose messages (unit 6) are collected in `messages`.
struct Toolbox : ::testing::Test {
  std::vector<std::string> messages;
  void SetUp() override {
    vq::cif::ciftbx_init();
    vq::cif::init_(1, 2, 3, 6);
    vq::cif::set_record_sink([this](int, std::string_view r) { messages.emplace_back(r); });
  }
  void TearDown() override {
    vq::cif::set_record_sink({});
    vq::cif::ciftbx_init();
  }
  bool warned(const std::string& text) const {
    for (const auto& m : messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }
  // Opens CIF text through a temporary file.
  std::string open_text(const std::string& text, const std::string& name = "t.cif") {
    const std::string path = write_temp(name, text);
    EXPECT_TRUE(vq::cif::ocif_(path));
    return path;
  }
};

}  // namespace cift
