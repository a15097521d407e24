// Helpers of the tests of the cell's ties: the operators of SYMM cards, and
// the ties written as the reference of make_su_reference.py writes them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/cellties.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"

namespace vqtest {

// The identity and the operators of the cards (one operator each).
inline std::vector<vq::SymOp> rotations(const std::vector<std::string>& cards) {
  std::vector<vq::SymOp> ops{vq::SymOp::identity()};
  for (const std::string& c : cards) EXPECT_EQ(vq::symcrd(c, ops), 0) << c;
  return ops;
}

// For each of a, b, c, alpha, beta, gamma the free parameter it follows (its
// own name when it is free), or the angle at which the lattice fixes it.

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
