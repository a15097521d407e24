/*
 * Reduces a symmetric matrix in two passes. The first takes rows n down to 2, clearing each left
 * of its subdiagonal with a reflection kept in a, while d(i) holds its h and e doubles as work
 * space. The second runs upward and multiplies the reflections out in place, so it relies on d and
 * a as the first pass left them.
 */
#include "common/householder.hpp"

#include <cmath>
#include <cstddef>

namespace vq {

void tred2(std::span<double> as, int n, int np, std::span<double> ds, std::span<double> es) {
  auto a = [&](int i, int j) -> double& { return as[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(np)]; };
  auto d = [&](int i) -> double& { return ds[std::size_t(i - 1)]; };
  auto e = [&](int i) -> double& { return es[std::size_t(i - 1)]; };
  for (int i = n; i >= 2; --i) {
    const int l = i - 1;
    double h = 0.0;
    if (l > 1) {
      double scale = 0.0;
      for (int k = 1; k <= l; ++k) scale += std::abs(a(i, k));
      if (scale == 0.0) {
        e(i) = a(i, l);
      } else {
        for (int k = 1; k <= l; ++k) {
          a(i, k) /= scale;
          h += a(i, k) * a(i, k);
        }
        double f = a(i, l);
        // g takes the sign opposite to f so that f - g cannot cancel: a row 3, 4 gives scale 7, f
        // = 4/7, g = -5/7 and e(i) = -5.
        double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
        e(i) = scale * g;
        h -= f * g;
        a(i, l) = f - g;
        f = 0.0;
        for (int j = 1; j <= l; ++j) {
          a(j, i) = a(i, j) / h;
          g = 0.0;
          for (int k = 1; k <= j; ++k) g += a(j, k) * a(i, k);
          for (int k = j + 1; k <= l; ++k) g += a(k, j) * a(i, k);
          e(j) = g / h;
          f += e(j) * a(i, j);
        }
        const double hh = f / (h + h);
        for (int j = 1; j <= l; ++j) {
          f = a(i, j);
          g = e(j) - hh * f;
          e(j) = g;
          for (int k = 1; k <= j; ++k) a(j, k) -= f * e(k) + g * a(i, k);
        }
      }
    } else {
      e(i) = a(i, l);
    }
    d(i) = h;
  }
  if (n >= 1) {
    d(1) = 0.0;
    e(1) = 0.0;
  }
  for (int i = 1; i <= n; ++i) {
    const int l = i - 1;
    // Zero h marks a row that needed no reflection.
    if (d(i) != 0.0) {
      for (int j = 1; j <= l; ++j) {
        double g = 0.0;
        for (int k = 1; k <= l; ++k) g += a(i, k) * a(k, j);
        for (int k = 1; k <= l; ++k) a(k, j) -= g * a(k, i);
      }
    }
    d(i) = a(i, i);
    a(i, i) = 1.0;
    for (int j = 1; j <= l; ++j) a(j, i) = a(i, j) = 0.0;
  }
}

}  // namespace vq
