// Runge-Kutta steps of the gradient paths dy/dt = f(y), f the gradient of
// the density (ifun 1, evaluator order 1) or of L = -Lap(rho) (ifun 2,
// order 3): the right-hand side, one classical fourth-order step, and the
// adaptive step controlled by step doubling with fifth-order local
// extrapolation (Press, Teukolsky, Vetterling and Flannery, Numerical
// Recipes, 2nd ed., section 16.2).  The path parameter x is advanced by the
// straight distance the point moved, so that it sums to the path length.
// count is increased by one per evaluation.
#pragma once

#include <array>

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;

// dydx = grad rho (ifun 1) or grad L (ifun 2) at y; value = rho at y.
void chegra(Vqbas& v, const Vec3& y, Vec3& dydx, double& value, int ifun, long& count);

// One step of size h from y with dydx = f(y) (three evaluations).
Vec3 rk4(Vqbas& v, const Vec3& y, const Vec3& dydx, double h, int ifun, long& count);

// The adaptive step from (x, y), dydx = f(y): accepted when the largest
// difference between one full and two half steps, over yscal and eps, is at
// most 1; a rejected trial is retried with h 0.9 errmax^(-1/4).  hdid the
// step taken, hnext the next trial (0.9 h errmax^(-1/5), or 4 h when errmax
// is below 6e-4).  A trial whose error is not a number leaves y and x as
// they were, with hdid and hnext 0.
void rkqc(Vqbas& v, Vec3& y, const Vec3& dydx, const Vec3& yscal, double& x, double htry, double eps, double& hdid,
          double& hnext, int ifun, long& count);

}  // namespace vq::topology
