// Derivative accessors of the evaluator's blocks.
#include "topology/accessors.hpp"

#include <cmath>

#include "topology/evaluator.hpp"

namespace vq::topology {

namespace {

// d^(a+b+c) / dx^a dy^b dz^c from a block of `order`.
double at(std::span<const double> block, int order, int a, int b, int c) {
  // The slot depends on the order as well as the exponents, so order must be the one the block was
  // evaluated with.
  return block[std::size_t(block_slot(order, a, b, c))];
}

double norm(const Vec3& g) { return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]); }

// The gradient of the Laplacian: d/dx (xx + yy + zz) and so on.
Vec3 laplacian_gradient(std::span<const double> b, int order) {
  return {at(b, order, 3, 0, 0) + at(b, order, 1, 2, 0) + at(b, order, 1, 0, 2),
          at(b, order, 2, 1, 0) + at(b, order, 0, 3, 0) + at(b, order, 0, 1, 2),
          at(b, order, 2, 0, 1) + at(b, order, 0, 2, 1) + at(b, order, 0, 0, 3)};
}

}  // namespace

void rhogra(std::span<const double> block, double& gnorm, int mode) {
  const int order = mode == 2 ? 2 : 1;
  gnorm = norm({at(block, order, 1, 0, 0), at(block, order, 0, 1, 0), at(block, order, 0, 0, 1)});
}

void hpgra(std::span<const double> block, double& rho, Vec3& grad, Mat3& hess, int mode) {
  if (mode != 1 && mode != 2) {
    // Only rho is set here; grad and hess keep the caller's values.
    rho = block[0];
    return;
  }
  const int order = mode;
  rho = at(block, order, 0, 0, 0);
  grad = {at(block, order, 1, 0, 0), at(block, order, 0, 1, 0), at(block, order, 0, 0, 1)};
  // In mode 1 hess stays as the caller left it.
  if (mode != 2) return;
  const double xx = at(block, 2, 2, 0, 0), xy = at(block, 2, 1, 1, 0), xz = at(block, 2, 1, 0, 1);
  const double yy = at(block, 2, 0, 2, 0), yz = at(block, 2, 0, 1, 1), zz = at(block, 2, 0, 0, 2);
  hess = {xx, xy, xz, xy, yy, yz, xz, yz, zz};
}

void lapgra(std::span<const double> block, double& gnorm, int mode) {
  // The norm is the same for the Laplacian and its negative, so no sign change is needed.
  gnorm = norm(laplacian_gradient(block, mode == 3 ? 3 : 4));
}

void laphpg(std::span<const double> block, double& lval, Vec3& lgrad, Mat3& lhess, int mode) {
  const int order = mode == 3 ? 3 : 4;
  // Second derivatives -2, -3 and 1 give L = 4.
  lval = -(at(block, order, 2, 0, 0) + at(block, order, 0, 2, 0) + at(block, order, 0, 0, 2));
  const Vec3 g = laplacian_gradient(block, order);
  lgrad = {-g[0], -g[1], -g[2]};
  // An order-3 block holds no fourth derivatives, so lhess is left untouched.
  if (order == 3) return;
  // Each entry the negated sum of the three fourth derivatives that add the
  // Laplacian's xx + yy + zz to it.
  auto entry = [&](int a, int b, int c) {
    // For xy, entry(1, 1, 0) is -(f310 + f130 + f112), the digits being the x, y and z exponents.
    return -(at(block, 4, a + 2, b, c) + at(block, 4, a, b + 2, c) + at(block, 4, a, b, c + 2));
  };
  const double xx = entry(2, 0, 0), xy = entry(1, 1, 0), xz = entry(1, 0, 1);
  const double yy = entry(0, 2, 0), yz = entry(0, 1, 1), zz = entry(0, 0, 2);
  lhess = {xx, xy, xz, xy, yy, yz, xz, yz, zz};
}

// The near-zero test runs first, so the sign tests see only clear signs. They rely on the
// ascending order: the first positive eigenvalue means all later ones are positive, and its index
// is the count of negative ones. For example, -0.5, -0.3, 0.8 returns 2.
int crinat(const Vec3& eig) {
  for (const double e : eig)
    if (std::abs(e) <= 1e-8) return 4;
  if (eig[0] > 0.0) return 0;
  if (eig[1] > 0.0) return 1;
  if (eig[2] > 0.0) return 2;
  return 3;
}

}  // namespace vq::topology
