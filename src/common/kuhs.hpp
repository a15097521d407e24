// Kuhs' rule for the data resolution that anharmonic displacement parameters
// need: Gram-Charlier coefficients of order n can be refined only from
// reflections out to sin(theta)/lambda = sqrt(n ln 2 / pi) / (2 pi sqrt(u)),
// u the mean-square displacement (W. F. Kuhs, Acta Cryst. A48 (1992) 80-98).
#pragma once

#include <cmath>
#include <numbers>

namespace vq {

// sin(theta)/lambda (1/Angstrom) for order n at u (Angstrom squared, > 0).
inline double kuhs(int n, double u) {
  return std::sqrt(double(n) * std::numbers::ln2 / std::numbers::pi) / std::sqrt(u) / (2.0 * std::numbers::pi);
}

}  // namespace vq
