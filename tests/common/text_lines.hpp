// Lines of a program's text output, for whole-program tests.
#pragma once

#include <algorithm>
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

}  // namespace vqtest
