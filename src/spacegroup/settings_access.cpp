// Accessors of the settings table.
#include "spacegroup/settings_table.hpp"

#include <algorithm>

namespace vq::sg {

std::string fit(std::string_view text, std::size_t len) {
  std::string s(text.substr(0, std::min(len, text.size())));
  s.resize(len, ' ');
  return s;
}

int sgdata() { return static_cast<int>(sg_data.size()); }
std::string sghallsymbol(int n, std::size_t len) { return fit(sg_data[n - 1].hall, len); }
std::string sghmsymbol2(int n, std::size_t len) { return fit(sg_data[n - 1].hm_long, len); }
std::string sghmsymbol1(int n, std::size_t len) { return fit(sg_data[n - 1].hm_short, len); }
std::string sgschoenflies(int n, std::size_t len) { return fit(sg_data[n - 1].schoenflies, len); }
int sgnum(int n) { return sg_data[n - 1].number; }
int sgset(int n) { return sg_data[n - 1].set; }
int sgmult(int n) { return sg_data[n - 1].mult; }

}  // namespace vq::sg
