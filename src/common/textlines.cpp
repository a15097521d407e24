// Whole text files as lists of lines.
#include "common/textlines.hpp"

#include <filesystem>

#include "common/blkdat.hpp"
#include "common/units.hpp"

namespace vq {

std::optional<std::vector<std::string>> read_text_lines(const std::string& name) {
  std::error_code ec;
  if (name.empty() || !std::filesystem::is_regular_file(name, ec)) return std::nullopt;
  // A channel that neither the file layer nor a direct open holds; it is
  // given back before the function returns.
  Units& u = units();
  int unit = 0;
  for (int k = max_unit; k > screen_unit && unit == 0; --k)
    if (!u.is_open(k) && common().oc.isopen[std::size_t(k)] == 0) unit = k;
  OpenOptions old;
  old.status = Status::old;
  if (unit == 0 || u.open(unit, name, old) != 0) return std::nullopt;
  std::vector<std::string> lines;
  while (std::optional<std::string> l = u.read_line(unit)) lines.push_back(std::move(*l));
  u.close(unit);
  return lines;
}

}  // namespace vq
