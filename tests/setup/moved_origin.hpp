// The origin a set-up moved its structure to, read back from the engine's
// listing, for tests that compare positions with those of the input.
#pragma once

#include <array>
#include <sstream>
#include <string>

namespace setuptest {

// From the listing line " Origin: ... at (1/8,1/8,1/8) of the coordinates
// read" (zero without one).
inline std::array<double, 3> moved_origin(const std::string& listing) {
  std::array<double, 3> w{};
  const std::size_t line = listing.find(" Origin: ");
  if (line == std::string::npos) return w;
  const std::size_t open = listing.find(" at (", line) + 5, close = listing.find(')', open);
  std::istringstream in(listing.substr(open, close - open));
  for (double& c : w) {
    std::string f;
    std::getline(in, f, ',');
    const std::size_t slash = f.find('/');
    c = slash == std::string::npos ? std::stod(f) : std::stod(f.substr(0, slash)) / std::stod(f.substr(slash + 1));
  }
  return w;
}

}  // namespace setuptest
