// Test fixture of the site-symmetry program: the set-up engine's working
// directory and program runner, with the site fixtures and the lines of a
// file.
#pragma once

#include "../engine/setup_fixture.hpp"

namespace sitetest {

class WorkDir : public setuptest::WorkDir {
public:
  static std::string fixture(const std::string& name) { return std::string(VQ_FIXTURES_DIR) + "/" + name; }
  static void copy_site(const std::string& name, const std::string& as) {
    std::filesystem::copy_file(fixture("site/" + name), as, std::filesystem::copy_options::overwrite_existing);
  }
  // Runs the built program with args in the working directory.
  static int run(const std::string& program, const std::vector<std::string>& args = {}) {
    return run_program(program, args);
  }
};

}  // namespace sitetest
