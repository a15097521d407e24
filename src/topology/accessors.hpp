// What the searches, path tracers and integrators read from a block of the
// point evaluator: the value, gradient, its norm and the Hessian of the
// function, the same of the negative Laplacian L = -(xx + yy + zz), and the
// type of a critical point from its Hessian eigenvalues.  Blocks are laid
// out as the evaluator writes them (evaluator.hpp); Hessians are 3 x 3,
// column-major and symmetric.
#pragma once

#include <array>
#include <span>

namespace vq::topology {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;

// |grad f|: from an order-2 block when mode is 2, else from an order-1 block.
void rhogra(std::span<const double> block, double& gnorm, int mode);

// mode 1: rho and grad from an order-1 block; mode 2: rho, grad and hess
// from an order-2 block; any other mode: rho from an order-0 block.
void hpgra(std::span<const double> block, double& rho, Vec3& grad, Mat3& hess, int mode);

// |grad(laplacian)| from an order-3 block (mode 3) or an order-4 block.
void lapgra(std::span<const double> block, double& gnorm, int mode);

// L, grad L (mode 3, order-3 block) and also the Hessian of L (otherwise,
// order-4 block).
void laphpg(std::span<const double> block, double& lval, Vec3& lgrad, Mat3& lhess, int mode);

// Critical-point type from the ascending eigenvalues: 4 degenerate (some
// |eigenvalue| <= 1e-8), else the number of negative eigenvalues: 0 (3,+3),
// 1 (3,+1), 2 (3,-1), 3 (3,-3).
int crinat(const Vec3& eig);

}  // namespace vq::topology
