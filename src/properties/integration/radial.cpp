// Radial quadrature rules: Gauss-Legendre, transformed Gauss-Chebyshev of the
// second kind, Euler-Maclaurin of the Mura-Knowles map.
#include "properties/integration/radial.hpp"

#include <cmath>

#include "common/fortran_format.hpp"
#include "common/vqtextio.hpp"

namespace vq::integ {

namespace {
// Builds radial grids in two steps: gauleg, gaucheb and emmk give nodes and weights on a reference
// interval, and the map functions stretch them to radii for one atom. The maps for (-1, 1) accept
// either Gauss rule, while mura_knowles_map fits only the output of emmk, whose weights already
// contain a factor r^2. No node falls on an end of its interval, where the maps or the logarithm
// would diverge.
constexpr double kPi = 3.141592653589793;
constexpr int kMaxNewton = 100;
}  // namespace

RadialRule gauleg(int n) {
  RadialRule r;
  if (n < 1) return r;
  r.x.assign(std::size_t(n), 0.0);
  r.w.assign(std::size_t(n), 0.0);
  // The roots come in pairs of opposite sign, so only half are searched for. With n = 5, m is 3
  // and the third root is the middle one, set to exactly 0; it still passes through the recurrence
  // because its weight needs the derivative pp.
  const int m = (n + 1) / 2;
  for (int i = 1; i <= m; ++i) {
    const bool middle = (n % 2 == 1 && i == m);
    double z = middle ? 0.0 : std::cos(3.141592654 * (double(i) - 0.25) / (double(n) + 0.5));
    double z1 = z, pp = 0.0;
    for (int iter = 0;; ++iter) {
      if (iter == kMaxNewton)
        vq::vqexit(vq::ff::format("(' GauLeg :: root ',i0,' of the Legendre polynomial of degree ',i0,"
                                  "' not found in ',i0,' Newton steps')",
                                  i, n, kMaxNewton));
      // P_n(z), P_{n-1}(z) by the three-term recurrence, then P_n'(z).
      double p1 = 1.0, p2 = 0.0;
      for (int j = 1; j <= n; ++j) {
        const double p3 = p2;
        p2 = p1;
        p1 = j == 1 ? z : (2.0 - 1.0 / j) * z * p2 - (1.0 - 1.0 / j) * p3;
      }
      pp = double(n) * (p2 - z * p1) / (1.0 - z * z);
      if (middle) {
        z1 = z;
        break;
      }
      // Newton step on P_n / D, D the product of (z - z_k) over the roots found.
      double d = 1.0, dd = 0.0;
      // Builds D and its derivative by the product rule, so dd must be updated before d. For the
      // first root the loop is empty and the step is plain Newton.
      for (int k = 1; k < i; ++k) {
        const double t = z - r.x[std::size_t(k - 1)];
        dd = dd * t + d;
        d *= t;
      }
      const double f = p1 / d;
      z1 = z - f / ((pp - f * dd) / d);
      if (std::abs(z1 - z) <= 1e-15 * std::abs(z1)) break;
      z = z1;
    }
    r.x[std::size_t(i - 1)] = z1;
    r.x[std::size_t(n - i)] = -z1;
    const double w = 2.0 / ((1.0 - z1 * z1) * pp * pp);
    r.w[std::size_t(i - 1)] = w;
    r.w[std::size_t(n - i)] = w;
  }
  return r;
}

RadialRule gaucheb(int n) {
  RadialRule r;
  if (n < 1) return r;
  r.x.resize(std::size_t(n));
  r.w.resize(std::size_t(n));
  const double np1 = double(n + 1);
  // For n = 3 the weights are 1/3, 4/3 and 1/3, which add up to 2, the length of the interval, and
  // the nodes are about 0.924, 0 and -0.924.
  for (int i = 1; i <= n; ++i) {
    const double th = kPi * double(i) / np1;
    const double s = std::sin(th), c = std::cos(th);
    r.x[std::size_t(i - 1)] = 1.0 - 2.0 * double(i) / np1 + (2.0 / kPi) * (1.0 + (2.0 / 3.0) * s * s) * s * c;
    r.w[std::size_t(i - 1)] = 16.0 * s * s * s * s / (3.0 * np1);
  }
  return r;
}

RadialRule emmk(int n) {
  RadialRule r;
  if (n < 1) return r;
  r.x.resize(std::size_t(n));
  r.w.resize(std::size_t(n));
  const double np1 = double(n + 1);
  for (int i = 1; i <= n; ++i) {
    // x stays strictly between 0 and 1, so u is finite and non-zero, as the division by r^2 in
    // mura_knowles_map requires.
    const double x = double(i) / np1;
    const double x3 = x * x * x;
    const double u = std::log(1.0 - x3);
    r.x[std::size_t(i - 1)] = u;
    r.w[std::size_t(i - 1)] = 3.0 * x * x * u * u / ((1.0 - x3) * np1);
  }
  return r;
}

RadialGrid becke_map(const RadialRule& q, double rs) {
  RadialGrid g;
  for (std::size_t i = 0; i < q.x.size(); ++i) {
    const double x = q.x[i];
    g.r.push_back(rs * (1.0 + x) / (1.0 - x));
    g.w.push_back(2.0 * rs * q.w[i] / ((1.0 - x) * (1.0 - x)));
  }
  return g;
}

RadialGrid m4_map(const RadialRule& q, double xi) {
  constexpr double ln2 = 0.6931471805599453;
  RadialGrid g;
  for (std::size_t i = 0; i < q.x.size(); ++i) {
    const double x = q.x[i];
    const double l = std::log(2.0 / (1.0 - x));
    const double r = (xi / ln2) * std::pow(1.0 + x, 0.6) * l;
    g.r.push_back(r);
    // This is dr/dx written as r times the derivative of ln r. At x = 0 the logarithm is ln 2, so
    // r = xi and the factor is 1/ln 2 + 0.6 = 2.043.
    g.w.push_back(r * q.w[i] * (1.0 / ((1.0 - x) * l) + 0.6 / (1.0 + x)));
  }
  return g;
}

RadialGrid mura_knowles_map(const RadialRule& q, double alpha) {
  RadialGrid g;
  for (std::size_t i = 0; i < q.x.size(); ++i) {
    const double r = -alpha * q.x[i];
    g.r.push_back(r);
    // Takes out the r^2 that emmk built in, because the 3D quadrature multiplies by r^2 for all
    // rules alike.
    g.w.push_back(alpha * alpha * alpha * q.w[i] / (r * r));
  }
  return g;
}

}  // namespace vq::integ
