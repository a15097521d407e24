// Plane waves of a reflection list at a point, and the structure-factor integrand.
#include "wavefunction/planewave.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vq::wave {

namespace {

// Every anchor-th power is taken from its own cosine and sine, so that the
// rounding of the products does not grow with the index.
constexpr int anchor = 16;

}  // namespace

void PlaneWaves::AxisTable::fill(double x) {
  const double two_pi = 2.0 * std::numbers::pi;
  const double c = std::cos(two_pi * x), s = std::sin(two_pi * x);
  const std::size_t zero = std::size_t(-lo);
  re[zero] = 1.0;
  im[zero] = 0.0;
  for (int n = 1; n <= hi; ++n) {
    const std::size_t i = zero + std::size_t(n);
    if (n % anchor == 0) {
      re[i] = std::cos(two_pi * (n * x));
      im[i] = std::sin(two_pi * (n * x));
    } else {
      re[i] = re[i - 1] * c - im[i - 1] * s;
      im[i] = re[i - 1] * s + im[i - 1] * c;
    }
  }
  for (int n = -1; n >= lo; --n) {
    const std::size_t i = zero - std::size_t(-n);
    if (n % anchor == 0) {
      re[i] = std::cos(two_pi * (n * x));
      im[i] = std::sin(two_pi * (n * x));
    } else {
      re[i] = re[i + 1] * c + im[i + 1] * s;
      im[i] = im[i + 1] * c - re[i + 1] * s;
    }
  }
}

PlaneWaves::PlaneWaves(const std::vector<Hkl>& hkl) : n_(hkl.size()) {
  for (std::size_t j = 0; j < hkl.size(); ++j) {
    const auto [h, k, l] = hkl[j];
    for (std::size_t a = 0; a < 3; ++a) {
      axes_[a].lo = std::min(axes_[a].lo, hkl[j][a]);
      axes_[a].hi = std::max(axes_[a].hi, hkl[j][a]);
    }
    if (!runs_.empty()) {
      Run& r = runs_.back();
      if (r.h == h && r.k == k && long(r.l0) + r.count == l && r.j0 + std::size_t(r.count) == j) {
        ++r.count;
        continue;
      }
    }
    runs_.push_back(Run{h, k, l, 1, j});
  }
  for (AxisTable& t : axes_) {
    t.re.assign(std::size_t(t.hi - t.lo + 1), 0.0);
    t.im.assign(std::size_t(t.hi - t.lo + 1), 0.0);
  }
}

void PlaneWaves::add(const Vec3& x, double c, std::span<double> acc) {
  for (std::size_t a = 0; a < 3; ++a) axes_[a].fill(x[a]);
  const AxisTable& t1 = axes_[0];
  const AxisTable& t2 = axes_[1];
  const AxisTable& t3 = axes_[2];
  double* const re_acc = acc.data();
  double* const im_acc = acc.data() + n_;
  for (const Run& r : runs_) {
    const std::size_t i1 = std::size_t(r.h - t1.lo), i2 = std::size_t(r.k - t2.lo);
    // c exp(2 pi i (h x1 + k x2)), then times exp(2 pi i l x3) along the run.
    const double gr = c * (t1.re[i1] * t2.re[i2] - t1.im[i1] * t2.im[i2]);
    const double gi = c * (t1.re[i1] * t2.im[i2] + t1.im[i1] * t2.re[i2]);
    const double* er = t3.re.data() + (r.l0 - t3.lo);
    const double* ei = t3.im.data() + (r.l0 - t3.lo);
    double* a = re_acc + r.j0;
    double* b = im_acc + r.j0;
    for (int t = 0; t < r.count; ++t) {
      a[t] += gr * er[t] - gi * ei[t];
      b[t] += gr * ei[t] + gi * er[t];
    }
  }
}

void StructureFactorIntegrand::add(const Vec3& p, double weight, std::span<double> acc) {
  const double c = weight * ato_.ato(6, 1, p);
  if (c == 0.0) return;
  waves_.add(mul(rinv_, p), c, acc);
}

}  // namespace vq::wave
