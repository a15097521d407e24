// Symmetric eigen-solver (Householder tridiagonalisation + implicit QL).
#include "density/eigen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/error.hpp"
#include "common/householder.hpp"

namespace vq::density {

namespace {

// 1-based column-major access to an n x n matrix.
struct Mat {
  std::span<double> a;
  int n;
  double& operator()(int i, int j) const { return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(n)]; }
};

// Pass j = 0 for an element of a vector; the message then names the one index i.
[[noreturn]] void not_finite(const char* routine, const char* what, int i, int j, double v) {
  char buf[160];
  if (j > 0)
    std::snprintf(buf, sizeof buf, "%s: %s element (%d,%d) is not a finite number: %g", routine, what, i, j, v);
  else
    std::snprintf(buf, sizeof buf, "%s: %s element %d is not a finite number: %g", routine, what, i, v);
  throw vq::Error(buf);
}

// std::max keeps a negative n from turning into a huge unsigned size; the n < 1 test then rejects
// it.
void check_size(const char* routine, int n, std::size_t d, std::size_t e, std::size_t z) {
  const std::size_t nn = std::size_t(std::max(n, 0));
  if (n < 1 || d < nn || e < nn || z < nn * nn)
    throw vq::Error(std::string(routine) + ": arrays too small for order " + std::to_string(n));
}

// The relative precision of the convergence test, the single-precision
// value of 1.6e-12 widened to double.
constexpr double kEps = 1.599999971922672e-12;
constexpr int kMaxSweeps = 30;

}  // namespace

void rho_tredig(int n, std::span<double> dv, std::span<double> ev, std::span<double> zv) {
  check_size("rho_tredig", n, dv.size(), ev.size(), zv.size());
  const Mat z{zv, n};
  // Only the lower triangle is tested, because that is the part the caller has to fill.
  for (int j = 1; j <= n; ++j)
    for (int i = j; i <= n; ++i)
      if (!std::isfinite(z(i, j))) not_finite("rho_tredig", "matrix", i, j, z(i, j));
  tred2(zv, n, n, dv, ev);
}

int rho_tqlgrm(int n, std::span<double> dv, std::span<double> ev, std::span<double> zv) {
  check_size("rho_tqlgrm", n, dv.size(), ev.size(), zv.size());
  const Mat z{zv, n};
  auto d = [&](int i) -> double& { return dv[std::size_t(i - 1)]; };
  auto e = [&](int i) -> double& { return ev[std::size_t(i - 1)]; };
  for (int i = 1; i <= n; ++i) {
    if (!std::isfinite(d(i))) not_finite("rho_tqlgrm", "diagonal", i, 0, d(i));
    if (!std::isfinite(e(i))) not_finite("rho_tqlgrm", "subdiagonal", i, 0, e(i));
  }

  // On entry e(i) couples rows i-1 and i. After the shift e(i) couples i and i+1, and e(n) = 0
  // closes the last block.
  for (int i = 2; i <= n; ++i) e(i - 1) = e(i);
  e(n) = 0.0;
  double f = 0.0;
  double b = 0.0;
  for (int l = 1; l <= n; ++l) {
    int sweeps = 0;
    // The threshold b only grows with l, so an off-diagonal element is judged against the largest
    // |d| + |e| met so far.
    const double hl = kEps * (std::abs(d(l)) + std::abs(e(l)));
    b = std::max(b, hl);
    int m = l;
    while (m < n && !(std::abs(e(m)) <= b)) ++m;
    if (m > l) {
      // Written so that anything not provably converged (a NaN included)
      // counts against the sweep limit.
      do {
        if (sweeps == kMaxSweeps) return l;
        ++sweeps;
        double g = d(l);
        // The shift h comes from the 2 x 2 block at l. For d = (2, 2) and coupling 1: p = 0, r =
        // 1, d(l) = 1 and h = 1. One sweep then leaves d = (0, 2), and adding f = 1 gives the
        // eigenvalues 1 and 3.
        double p = (d(l + 1) - g) / (2.0 * e(l));
        // For a huge p the 1 under the root no longer counts, and squaring p could overflow, so p
        // itself is taken.
        double r = std::abs(p * kEps) > 1.0 ? p : std::sqrt(p * p + 1.0);
        d(l) = e(l) / (p + std::copysign(std::abs(r), p));
        double h = g - d(l);
        for (int i = l + 1; i <= n; ++i) d(i) -= h;
        // f sums the shifts and is not reset between eigenvalues: the entries beyond l still lack
        // them until their own turn adds f back.
        f += h;

        p = d(m);
        double c = 1.0;
        double s = 0.0;
        for (int i = m - 1; i >= l; --i) {
          g = c * e(i);
          h = c * p;
          // Dividing by the larger of the two magnitudes keeps the ratio at most 1, so its square
          // cannot overflow.
          if (std::abs(p) >= std::abs(e(i))) {
            c = e(i) / p;
            r = std::sqrt(c * c + 1.0);
            e(i + 1) = s * p * r;
            s = c / r;
            c = 1.0 / r;
          } else {
            c = p / e(i);
            r = std::sqrt(c * c + 1.0);
            e(i + 1) = s * e(i) * r;
            s = 1.0 / r;
            c = c / r;
          }
          p = c * d(i) - s * g;
          d(i + 1) = h + s * (c * g + s * d(i));
          // The same rotation acts on columns i and i+1 of z, which builds up the eigenvectors.
          for (int k = 1; k <= n; ++k) {
            h = z(k, i + 1);
            z(k, i + 1) = s * z(k, i) + c * h;
            z(k, i) = c * z(k, i) - s * h;
          }
        }
        e(l) = s * p;
        d(l) = c * p;
      } while (!(std::abs(e(l)) <= b));
    }
    d(l) += f;
  }

  // Ascending order; ties keep their order of appearance.
  for (int i = 1; i < n; ++i) {
    int k = i;
    for (int j = i + 1; j <= n; ++j)
      if (d(j) < d(k)) k = j;
    if (k != i) {
      std::swap(d(i), d(k));
      // The columns move with the values, so column k still belongs to d(k).
      for (int r = 1; r <= n; ++r) std::swap(z(r, i), z(r, k));
    }
  }
  return 0;
}

int rho_trace(std::span<double> a, std::span<double> d, std::span<double> e, int n) {
  rho_tredig(n, d, e, a);
  return rho_tqlgrm(n, d, e, a);
}

void rho_diag(std::array<double, 9>& a, std::array<double, 3>& ev) {
  // Working on a copy leaves a untouched if a check throws; when the iterations fail, a is still
  // overwritten.
  std::array<double, 9> w = a;
  std::array<double, 3> d{}, e{};
  const int ierr = rho_trace(w, d, e, 3);
  a = w;
  ev = ierr == 0 ? d : std::array<double, 3>{0.0, 0.0, 0.0};
}

}  // namespace vq::density
