// vqrev: writes the version line of the suite.  It needs no data directory
// and prints no banner.
//
// A file named on the command line receives the version line; a file that
// holds anything else (a parameter file named by mistake, say) is never
// overwritten, and one that cannot be written (a directory's name) stops
// the run naming it.
#include "companions/version.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

#include "common/error.hpp"
#include "common/fileio.hpp"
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
  // A file that cannot take the version stops the run naming it: the line
  // on the screen would leave the caller to take the file as written.
  if (!replaceable_by_version(name))
    throw Error("vqrev: " + name + " holds other data and is not overwritten with the version");
  constexpr int unit = 10;
  OpenOptions opt;
  opt.replace = true;  // a complete file replaces the older one
  if (const int rc = units().open(unit, name, opt); rc != 0)
    throw Error("vqrev: the version cannot be written to " + name + ": " + std::strerror(rc));
  write(unit, "(a)", line);
  cfile_result(unit);
  return 0;
}

}  // namespace vq::companions
