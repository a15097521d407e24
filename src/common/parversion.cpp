// The revision stamp of a parameter file.
#include "common/parversion.hpp"

#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace vq {

// Scans from the top for the revision mark, blanks what surrounds the number in a copy of that
// line and lets the list reader take the value; the unit stays after the last line read, so a
// caller must position it again.
double getvqver(int unit) {
  units().rewind(unit);
  for (int n = 0; n < 100; ++n) {
    std::optional<std::string> rec;
    try {
      rec = units().read_line(unit);
    } catch (const Error&) {
      return 0.0;
    }
    if (!rec) return 0.0;
    std::string line = rec->substr(0, 80);
    line.resize(80, ' ');
    ucstr(line);
    const std::size_t colon = line.find("$REVISION:");
    if (colon == std::string::npos) continue;
    const std::size_t after = colon + 10;  // the first column after the colon
    for (std::size_t c = 0; c <= after && c < line.size(); ++c) line[c] = ' ';
    // Blanked before the letter search, so that a letter inside parentheses never counts as the
    // suffix.
    if (const std::size_t paren = line.find('('); paren != std::string::npos)
      for (std::size_t c = paren; c < line.size(); ++c) line[c] = ' ';
    int letter = 0;
    for (char& ch : line) {
      // Only the first letter counts and is blanked: 2024.1C leaves 2024.1 with letter 3, giving
      // 2024.103.
      if (ch >= 'A' && ch <= 'Z') {
        letter = ch - 'A' + 1;
        ch = ' ';
        break;
      }
    }
    double v = 0.0;
    try {
      const auto st = ff::ListReader(line).read_some(v);
      // A mark without a number does not end the search.
      if (st.items < 1 || st.end) continue;
    } catch (const Error&) {
      continue;
    }
    return v + 0.001 * letter;
  }
  return 0.0;
}

}  // namespace vq
