// Lines of a program's text output, for whole-program tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace vqtest {

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// True when text holds the line (trailing blanks of the text's lines ignored).
inline bool has_line(const std::string& text, const std::string& line) {
  auto v = lines(text);
  for (auto& l : v) l.erase(l.find_last_not_of(' ') + 1);
  return std::find(v.begin(), v.end(), line) != v.end();
}

// The 64-bit FNV-1a hash of a text, in 16 hexadecimal digits, as the
// reference scripts (tests/hklstats/make_thpp_reference.py) write it.
inline std::string fnv(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace vqtest
