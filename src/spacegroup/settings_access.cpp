// Accessors of the settings table.
#include "spacegroup/settings_table.hpp"

#include <algorithm>

namespace vq::sg {

std::string fit(std::string_view text, std::size_t len) {
  std::string s(text.substr(0, std::min(len, text.size())));
  s.resize(len, ' ');
  return s;
}

namespace {
// A row number outside the table reads as an empty row (blank texts, zeros).
const Setting& row(int n) {
  static const Setting none{"", "", "", "", 0, 0, 0};
  return n >= 1 && n <= static_cast<int>(sg_data.size()) ? sg_data[n - 1] : none;
}
}  // namespace

int sgdata() { return static_cast<int>(sg_data.size()); }
std::string sghallsymbol(int n, std::size_t len) { return fit(row(n).hall, len); }
std::string sghmsymbol2(int n, std::size_t len) { return fit(row(n).hm_long, len); }
std::string sghmsymbol1(int n, std::size_t len) { return fit(row(n).hm_short, len); }
std::string sgschoenflies(int n, std::size_t len) { return fit(row(n).schoenflies, len); }
int sgnum(int n) { return row(n).number; }
int sgset(int n) { return row(n).set; }
int sgmult(int n) { return row(n).mult; }

}  // namespace vq::sg
