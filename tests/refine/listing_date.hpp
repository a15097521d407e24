// The listing head carries the date and time of the run; whole-listing
// comparisons blank them.
#pragma once

#include <regex>
#include <string>

namespace vqtest {

inline std::string without_date(const std::string& listing) {
  static const std::regex head(R"((\n Compound ID: .{8}Model ID: .{8}      ).{9}   .{8})");
  return std::regex_replace(listing, head, "$1dd-Mon-yy   hh:mm:ss", std::regex_constants::format_first_only);
}

}  // namespace vqtest
