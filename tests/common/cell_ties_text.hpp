// The ties of a cell written as the reference of make_su_reference.py writes
// them: for each of a, b, c, alpha, beta, gamma the free parameter it
// follows (its own name when it is free), or the angle at which the lattice
// fixes it.
#pragma once

#include <cmath>
#include <string>

#include "common/cellties.hpp"
#include "common/strtools.hpp"

namespace vqtest {

inline std::string tie_text(const vq::CellTies& t) {
  static const char* names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  std::string out;
  for (int p = 0; p < 6; ++p) {
    if (!out.empty()) out += " ";
    if (t.fixed(p)) {
      out += vq::number_text(std::round(t.lattice[std::size_t(p)] * 1e6) / 1e6);
      continue;
    }
    std::string f;
    for (int q : t.follows(p)) f += (f.empty() ? "" : "+") + std::string(names[q]);
    out += f;
  }
  return out;
}

}  // namespace vqtest
