// Figures of a vqfit listing, for the set-up tests that refine what they set
// up.
#pragma once

#include <sstream>
#include <string>

namespace setuptest {

// R{F^2} of the last residuals block of a vqfit listing, -1 without one.
inline double final_r_f2(const std::string& listing) {
  const std::string key = "R{F^2} =";
  const std::size_t at = listing.rfind(key);
  if (at == std::string::npos) return -1.0;
  std::istringstream in(listing.substr(at + key.size()));
  double v = -1.0;
  in >> v;
  return v;
}

}  // namespace setuptest
