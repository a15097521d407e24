// Listing and file readers of the topology tests.
#pragma once

#include "../eval/eval_support.hpp"

namespace topotest {

using namespace evaltest;

inline std::string trimmed_copy(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A row of the critical-point list file.
struct CpRow {
  int n = 0, type = 0, prop = 0;
  std::string a, b, label;
  std::array<double, 3> x{};
  double rho = 0, dcp = 0;
  std::array<double, 3> ev{};
};

inline std::vector<CpRow> read_cps(const std::string& text) {
  std::vector<CpRow> rows;
  for (const auto& l : lines_of(text)) {
    if (l.size() < 161) break;
    CpRow r;
    r.n = std::stoi(l.substr(0, 6));
    r.a = trimmed_copy(l.substr(18, 8));
    r.b = trimmed_copy(l.substr(27, 8));
    const auto v = numbers(l, 46);
    if (v.size() < 10) {
      ADD_FAILURE() << "a row of the critical-point list that does not read back: " << l;
      break;
    }
    r.x = {v[0], v[1], v[2]};
    r.rho = v[3];
    r.ev = {v[4], v[5], v[6]};
    r.dcp = v[7];
    r.type = int(v[8]);
    r.prop = int(v[9]);
    rows.push_back(r);
  }
  return rows;
}

// Statements of a clear-text CGM file: comments (between percent signs)
// and quoted strings removed, each statement ended by ';'.  Returns the
// statement keywords in order; a fault makes the test fail.
inline std::vector<std::string> cgm_statements(const std::string& text) {
  std::string plain;
  char quote = 0;
  bool comment = false;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (comment) {
      if (c == '%') comment = false;
      continue;
    }
    if (c == '%') {
      comment = true;
    } else if (c == '"' || c == '\'') {
      quote = c;
      plain += " Q ";
    } else {
      plain += c == '\n' ? ' ' : c;
    }
  }
  EXPECT_EQ(quote, 0) << "an unclosed string";
  EXPECT_FALSE(comment) << "an unclosed comment";
  std::vector<std::string> words;
  std::size_t start = 0;
  for (std::size_t end = plain.find(';'); end != std::string::npos; end = plain.find(';', start)) {
    std::istringstream s(plain.substr(start, end - start));
    std::string w;
    EXPECT_TRUE(bool(s >> w)) << "an empty statement";
    words.push_back(w);
    start = end + 1;
  }
  std::istringstream rest(plain.substr(start));
  std::string w;
  EXPECT_FALSE(bool(rest >> w)) << "text after the last statement: " << w;
  return words;
}

}  // namespace topotest
