// Whole text files as lists of lines.
#include "common/textlines.hpp"

#include <filesystem>

#include "common/fileio.hpp"
#include "common/units.hpp"

namespace vq {

std::optional<std::vector<std::string>> read_text_lines(const std::string& name) {
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return std::nullopt;
  int unit = 0;
  std::string file = name;
  if (ofile(unit, "", "", "", "", 0, file, "OLD") != 0) return std::nullopt;
  std::vector<std::string> lines;
  while (std::optional<std::string> l = units().read_line(unit)) lines.push_back(std::move(*l));
  cfile(unit);
  return lines;
}

}  // namespace vq
