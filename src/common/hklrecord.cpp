// One record of the reflection file vq.hkl.
#include "common/hklrecord.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/error.hpp"

namespace vq {

namespace {

bool is_sep(char c) { return c == ' ' || c == ',' || c == '\t'; }

// Next field of line from pos; empty at the end.
std::string_view next_field(std::string_view line, std::size_t& pos) {
  while (pos < line.size() && is_sep(line[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < line.size() && !is_sep(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

bool to_int(std::string_view f, int& v) {
  if (!f.empty() && f.front() == '+') f.remove_prefix(1);
  if (f.empty()) return false;
  const auto r = std::from_chars(f.data(), f.data() + f.size(), v);
  return r.ec == std::errc() && r.ptr == f.data() + f.size();
}

// A number written out in full that has no finite value (1e999, NaN, Inf)
// is no record to pass over but a damaged file.
Error not_finite(std::string_view f) {
  return Error("the value " + std::string(f.substr(0, 40)) + " has no finite value");
}

bool to_real(std::string_view f, double& v) {
  if (f.empty()) return false;
  std::string s(f);
  for (char& c : s)
    if (c == 'd' || c == 'D') c = 'e';
  const char* b = s.data();
  if (*b == '+') ++b;
  const auto r = std::from_chars(b, s.data() + s.size(), v);
  if (r.ptr != s.data() + s.size()) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // An underflow is a (tiny) value; an overflow has none.
    v = std::strtod(b, nullptr);
    if (!std::isfinite(v) || std::abs(v) == HUGE_VAL) throw not_finite(f);
    return true;
  }
  if (r.ec != std::errc()) return false;
  if (!std::isfinite(v)) throw not_finite(f);
  return true;
}

}  // namespace

bool parse_reflection(std::string_view line, int nextra, std::array<int, 4>& ints, std::array<double, 10>& reals) {
  std::size_t pos = 0;
  for (int i = 0; i < 4; ++i)
    if (!to_int(next_field(line, pos), ints[std::size_t(i)])) return false;
  for (int i = 0; i < 2 + nextra; ++i)
    if (!to_real(next_field(line, pos), reals[std::size_t(i)])) return false;
  return true;
}

}  // namespace vq
