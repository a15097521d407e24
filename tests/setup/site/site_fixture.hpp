// Test fixture of the site-symmetry program: the set-up engine's working
// directory and program runner, with the site fixtures and the lines of a
// file.
#pragma once

#include "../engine/setup_fixture.hpp"

namespace sitetest {

class WorkDir : public setuptest::WorkDir {
public:
  static std::string fixture(const std::string& name) { return std::string(VQ_FIXTURES_DIR) + "/" + name; }
  // A file of tests/fixtures (path below it) copied into the working directory.
  static void copy_from(const std::string& path, const std::string& as) {
    std::filesystem::copy_file(fixture(path), as, std::filesystem::copy_options::overwrite_existing);
  }
  static void copy_site(const std::string& name, const std::string& as) { copy_from("site/" + name, as); }
  // Runs the built program with args in the working directory.
  static int run(const std::string& program, const std::vector<std::string>& args = {}) {
    return run_program(program, args);
  }
};

}  // namespace sitetest
