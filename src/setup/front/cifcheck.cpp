// The CIF syntax check of the set-up.
#include "setup/front/cifcheck.hpp"

#include <array>

#include "setup/front/chainfiles.hpp"
#include "setup/front/commands.hpp"

namespace vq::front {

bool checkcifsyntax(const std::string& checker) {
  show("");
  const std::array<std::array<const char*, 2>, 2> kinds = {{{"vq.cif", "shelx.cif"}, {"vq.fcf", "shelx.fcf"}}};
  for (const auto& candidates : kinds) {
    for (const char* file : candidates) {
      if (!file_exists(file)) continue;
      // A report of an earlier run must not be taken for this one's.
      delete_file("vcif.out");
      const CommandStatus r = run_command(checker, file);
      if (r.exit == 0) {
        delete_file("vcif.out");
        break;
      }
      const auto report = read_lines("vcif.out");
      if (!report) continue;
      bool passed = false;
      for (const auto& l : *report) passed = passed || l.find("VCIF found 0 syntax") != std::string::npos;
      if (passed) {
        delete_file("vcif.out");
        break;
      }
      // The log holds the report as well: the set-up stops here.
      log_line("");
      for (const auto& l : *report) show_and_log(" " + l);
      delete_file("vcif.out");
      show_and_log("");
      show_and_log(" Please correct these syntax errors before proceeding");
      clean(2);
      return false;
    }
  }
  return true;
}

}  // namespace vq::front
