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
    if (l.size() < 150) break;
    CpRow r;
    r.n = std::stoi(l.substr(0, 6));
    r.a = trimmed_copy(l.substr(18, 5));
    r.b = trimmed_copy(l.substr(24, 5));
    const auto v = numbers(l, 40);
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

}  // namespace topotest
