// 1-based views of column-major matrices and vectors, and two small numeric
// helpers, shared by the least-squares routines.
#pragma once

#include <cmath>
#include <cstddef>

namespace vq::refine {

// 1-based column-major view of a matrix with leading dimension ld.
template <class T>
struct Mat {
  T* p;
  int ld;
  T& operator()(int i, int j) const { return p[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)]; }
};

// 1-based view of a vector.
template <class T>
struct Vec {
  T* p;
  T& operator()(int i) const { return p[std::size_t(i - 1)]; }
};

// |a| with the sign of b.
inline double sign(double a, double b) { return b >= 0.0 ? std::abs(a) : -std::abs(a); }

// sqrt(a^2 + b^2) without destructive underflow or overflow.
inline double pythag(double a, double b) {
  const double absa = std::abs(a), absb = std::abs(b);
  if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
  return absb == 0.0 ? 0.0 : absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

}  // namespace vq::refine
