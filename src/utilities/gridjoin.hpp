// mapjoin: up to ten grid files of equal size combined point by point.
//
// Each grid is raised to a power and multiplied by a coefficient; the terms
// are joined by +, -, * or / as the instruction file mapjoin.inp (or
// mapjoin.input) says.  A grid that divides enters as c g^-e: its
// coefficient multiplies the result, and 0 there is refused.  The result
// goes to vq_join.grd, a log to vq_join.out.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace vq::util {

inline constexpr int max_join_files = 10;
// An exponent this close to an integer is taken as that integer.
inline constexpr double join_integer_tolerance = 1e-4;

// One grid file of the instructions.
struct JoinFile {
  std::string name;   // as given ("" or a leading blank: the default name)
  double coef = 1.0;
  double expo = 1.0;
  char op = ' ';      // the operation joining this grid to the ones after it
  bool mult = false;  // set by "*" and "/"
};

// Applies the operations of files 1 to n-1: "-" negates the coefficient,
// "*" marks the file multiplicative, "/" marks it and negates the exponent.
// Returns the index of the first file with another symbol, or -1.
int apply_operations(std::vector<JoinFile>& files);

// Why a point could not be combined.
enum class JoinFault { none, negative_base, zero_negative_power, not_finite };

struct JoinPointResult {
  double value = 0.0;
  JoinFault fault = JoinFault::none;
  int file = -1;  // 0-based file of the fault (none for not_finite)
};

// The combination at one point: g holds grid i's value at the point for
// i = 0..n-1 and may be changed (a small negative value under a non-integer
// exponent is set to 0).  Files are taken from the last to the first:
// R = t(i) R for a multiplicative file, else t(i) + R, with t(i) = c(i)
// g(i)^e(i).
JoinPointResult join_point(std::span<const JoinFile> files, std::span<double> g);

// The program; returns the exit status.
int mapjoin();

}  // namespace vq::util
