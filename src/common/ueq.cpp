// U_eq and its standard uncertainty.
#include "common/ueq.hpp"

#include <algorithm>
#include <cmath>

namespace vq {

// Weights from the cell turn the six U into U_eq, and the same weights applied to their
// covariances give its variance, so all three arrays must share one order.
Usix ueq_coefficients(const std::array<double, 3>& length, const std::array<double, 3>& cosine,
                      const std::array<double, 3>& reciprocal) {
  const double a = length[0], b = length[1], c = length[2];
  const double as = reciprocal[0], bs = reciprocal[1], cs = reciprocal[2];
  // The mixed terms carry a 2 because U12 also stands for U21; its angle is gamma, hence
  // cosine[2].
  return {std::pow(as * a, 2) / 3.0,           std::pow(bs * b, 2) / 3.0,
          std::pow(cs * c, 2) / 3.0,           2.0 * as * bs * a * b * cosine[2] / 3.0,
          2.0 * as * cs * a * c * cosine[1] / 3.0, 2.0 * bs * cs * b * c * cosine[0] / 3.0};
}

Ueq ueq(const Usix& coefficients, const Usix& u, const UCovariance& covariance) {
  Ueq r;
  for (std::size_t k = 0; k < 6; ++k) r.value += coefficients[k] * u[k];
  double var = 0.0;
  for (std::size_t k = 0; k < 6; ++k)
    for (std::size_t l = 0; l < 6; ++l) var += coefficients[k] * coefficients[l] * covariance[k][l];
  // Rounding can push a variance near zero below it, and the root would then be NaN.
  r.su = std::sqrt(std::max(var, 0.0));
  if (r.su <= ueq_no_su) r.su = 0.0;
  return r;
}

}  // namespace vq
