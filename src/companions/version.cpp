// vqrev: writes the version line of the suite.  It needs no data directory
// and prints no banner.
//
// A file named on the command line receives the version line; a file that
// holds anything else (a parameter file named by mistake, say) is never
// overwritten: the version goes to the screen with a note on standard error.
#include "companions/version.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string_view>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::companions {

std::string version_line() { return padded(getvqversion(), 40); }

bool replaceable_by_version(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return true;  // missing (or unreadable, in which case the open fails later)
  std::string first;
  if (!std::getline(in, first)) return true;  // empty
  if (!first.starts_with("$Revision:")) return false;
  std::string rest;
  while (std::getline(in, rest)) {
    if (lenstr(rest) != 0) return false;
  }
  return true;
}

int vqrev(const std::string& arg) {
  const std::string line = version_line();
  std::string name = arg.substr(0, std::min<std::size_t>(arg.size(), 255));
  chchar(name, '"', ' ');
  name = trimmed(name);
  if (name.empty()) {
    write(screen_unit, "(a)", line);
    return 0;
  }
  if (!replaceable_by_version(name)) {
    std::fprintf(stderr, " vqrev: %s holds other data and is not overwritten\n", name.c_str());
    write(screen_unit, "(a)", line);
    return 0;
  }
  constexpr int unit = 10;
  OpenOptions opt;
  opt.replace = true;  // a complete file replaces the older one
  if (units().open(unit, name, opt) != 0) {
    write(screen_unit, "(a)", line);
    return 0;
  }
  write(unit, "(a)", line);
  if (units().close(unit) != 0) write(screen_unit, "(a)", line);
  return 0;
}

}  // namespace vq::companions
