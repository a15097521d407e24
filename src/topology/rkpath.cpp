// Runge-Kutta steps of the gradient paths.
#include "topology/rkpath.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "topology/accessors.hpp"
#include "topology/cpsteps.hpp"
#include "topology/evaluator.hpp"

namespace vq::topology {

void chegra(Vqbas& v, const Vec3& y, Vec3& dydx, double& value, int ifun, long& count) {
  ++count;
  const auto b = evaluate_at(v, y);
  if (ifun == 2) {
    double l = 0.0;
    Mat3 unused{};
    laphpg(std::span<const double>(b).first(20), l, dydx, unused, 3);
    value = b[19];
  } else {
    Mat3 unused{};
    hpgra(std::span<const double>(b).first(4), value, dydx, unused, 1);
  }
}

Vec3 rk4(Vqbas& v, const Vec3& y, const Vec3& dydx, double h, int ifun, long& count) {
  const double hh = 0.5 * h;
  Vec3 yt{}, k2{}, k3{}, k4{}, out{};
  double value = 0.0;
  for (std::size_t i = 0; i < 3; ++i) yt[i] = y[i] + hh * dydx[i];
  chegra(v, yt, k2, value, ifun, count);
  for (std::size_t i = 0; i < 3; ++i) yt[i] = y[i] + hh * k2[i];
  chegra(v, yt, k3, value, ifun, count);
  for (std::size_t i = 0; i < 3; ++i) yt[i] = y[i] + h * k3[i];
  chegra(v, yt, k4, value, ifun, count);
  for (std::size_t i = 0; i < 3; ++i) out[i] = y[i] + h / 6.0 * (dydx[i] + 2.0 * (k2[i] + k3[i]) + k4[i]);
  return out;
}

void rkqc(Vqbas& v, Vec3& y, const Vec3& dydx, const Vec3& yscal, double& x, double htry, double eps, double& hdid,
          double& hnext, int ifun, long& count) {
  const Vec3 ysav = y, dysav = dydx;
  const double xsav = x;
  double h = htry, errmax = 0.0;
  Vec3 delta{};
  for (;;) {
    const double hh = 0.5 * h;
    const Vec3 half = rk4(v, ysav, dysav, hh, ifun, count);
    x = xsav + hh;
    Vec3 dhalf{};
    double value = 0.0;
    chegra(v, half, dhalf, value, ifun, count);
    y = rk4(v, half, dhalf, hh, ifun, count);
    x = xsav + h;
    const Vec3 full = rk4(v, ysav, dysav, h, ifun, count);
    errmax = 0.0;
    bool finite = true;
    for (std::size_t i = 0; i < 3; ++i) {
      delta[i] = y[i] - full[i];
      const double e = std::abs(delta[i] / yscal[i]);
      finite = finite && std::isfinite(e);
      errmax = std::max(errmax, e);
    }
    errmax /= eps;
    if (!finite || !std::isfinite(errmax)) {
      // No step size would help: give the caller a step of zero.
      y = ysav;
      x = xsav;
      hdid = hnext = 0.0;
      return;
    }
    if (errmax <= 1.0) break;
    h = 0.9 * h * std::pow(errmax, -0.25);
  }
  hdid = h;
  hnext = errmax > 6e-4 ? 0.9 * h * std::pow(errmax, -0.2) : 4.0 * h;
  for (std::size_t i = 0; i < 3; ++i) y[i] += delta[i] / 15.0;
  x = xsav + std::sqrt((y[0] - ysav[0]) * (y[0] - ysav[0]) + (y[1] - ysav[1]) * (y[1] - ysav[1]) +
                       (y[2] - ysav[2]) * (y[2] - ysav[2]));
}

}  // namespace vq::topology
