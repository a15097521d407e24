// Monomials of a vector up to fourth order.
#include "refine/angular.hpp"

namespace vq::refine {

void prod(std::span<double> v, int order) {
  if (order < 2) return;
  const double x = v[0], y = v[1], z = v[2];
  const double p2[6] = {x * x, y * y, z * z, x * y, x * z, y * z};
  for (std::size_t i = 0; i < 6; ++i) v[3 + i] = p2[i];
  if (order < 3) return;
  const double p3[10] = {x * x * x, y * y * y, z * z * z, x * x * y, x * y * y,
                         x * x * z, x * z * z, y * y * z, y * z * z, x * y * z};
  for (std::size_t i = 0; i < 10; ++i) v[9 + i] = p3[i];
  if (order < 4) return;
  const double p4[15] = {x * x * x * x, y * y * y * y, z * z * z * z, x * x * x * y, x * y * y * y,
                         x * x * x * z, x * z * z * z, y * y * y * z, y * z * z * z, x * x * y * y,
                         x * x * z * z, y * y * z * z, x * x * y * z, x * y * y * z, x * y * z * z};
  for (std::size_t i = 0; i < 15; ++i) v[19 + i] = p4[i];
}

}  // namespace vq::refine
