// The Gram-Charlier probability density.
#include "thermal/gramcharlier.hpp"

#include <cmath>
#include <numbers>

#include "common/vqtextio.hpp"

namespace vq::thermal {

const std::array<std::array<int, 3>, 10> c_indices = {
    {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {1, 1, 2}, {1, 2, 2}, {1, 1, 3}, {1, 3, 3}, {2, 2, 3}, {2, 3, 3}, {1, 2, 3}}};

const std::array<std::array<int, 4>, 15> d_indices = {{{1, 1, 1, 1},
                                                       {2, 2, 2, 2},
                                                       {3, 3, 3, 3},
                                                       {1, 1, 1, 2},
                                                       {1, 1, 1, 3},
                                                       {1, 1, 2, 2},
                                                       {1, 1, 2, 3},
                                                       {1, 1, 3, 3},
                                                       {1, 2, 2, 2},
                                                       {1, 2, 2, 3},
                                                       {1, 2, 3, 3},
                                                       {1, 3, 3, 3},
                                                       {2, 2, 2, 3},
                                                       {2, 2, 3, 3},
                                                       {2, 3, 3, 3}}};

namespace {

// How often each element stands in the full symmetric tensor.
constexpr std::array<double, 10> c_weight = {1, 1, 1, 3, 3, 3, 3, 3, 3, 6};
// The weights follow the order of d_indices and count the distinct permutations: 1112 has 4, 1122
// has 6, 1123 has 12. They add up to 81 = 3^4, as those of c_weight add up to 27 = 3^3.
constexpr std::array<double, 15> d_weight = {1, 1, 1, 4, 4, 6, 12, 6, 4, 12, 12, 4, 4, 6, 4};

// Working position (1-based) of element n of the file order.
constexpr std::array<int, 15> d_position = {1, 2, 3, 4, 9, 5, 12, 13, 15, 6, 8, 14, 7, 10, 11};

// Both overloads take axis numbers from 1 to 3 as the index tables hold them, and check no bounds.
double at(const Mat3& m, int i, int j) { return m[std::size_t(i - 1)][std::size_t(j - 1)]; }
double at(const Vec3& w, int i) { return w[std::size_t(i - 1)]; }

}  // namespace

double u2c(double value, int order, const Vec3& rl, int i, int j, int k, int l) {
  // The lookup runs only for the axes that the chosen order uses, so callers may pass 0 for the
  // rest.
  auto r = [&](int n) { return rl[std::size_t(n - 1)]; };
  switch (order) {
    case 2:
      return two_pi_squared * r(i) * r(j) * value;
    case 3:
      return r(i) * r(j) * r(k) * value;
    case 4:
      return r(i) * r(j) * r(k) * r(l) * value;
    default:
      return 0.0;
  }
}

Tensor4 reorder_d(const Tensor4& d) {
  Tensor4 w{};
  // The positions are a permutation of 1 to 15, so each element of w is set once. A second pass
  // over the result would scramble it.
  for (std::size_t n = 0; n < 15; ++n) w[std::size_t(d_position[n] - 1)] = d[n];
  return w;
}

void pdfrejig(const Tensor2& u, Tensor3& c, Tensor4& d, const Vec3& rl, double revision, Tensor2& beta) {
  static constexpr std::array<std::array<int, 2>, 6> pairs = {{{1, 1}, {2, 2}, {3, 3}, {1, 2}, {1, 3}, {2, 3}}};
  for (std::size_t n = 0; n < 6; ++n) beta[n] = u2c(u[n], 2, rl, pairs[n][0], pairs[n][1], 0, 0);
  // This must come before the scaling below, which pairs d[n] with d_indices[n] in the working
  // order. As it changes d in place, pdfrejig may run only once on a given tensor.
  d = reorder_d(d);
  // Newer files already hold cumulants, so their C stays untouched and their D is only reordered.
  if (revision > old_style_revision) return;
  vqtextio(" ");
  vqtextio(" NOTE : old style VQ parameter file assumed !");
  vqtextio(" Uijk/Uijkl tensors converted to Cijk/Dijkl .....");
  vqtextio(" ");
  for (std::size_t n = 0; n < 10; ++n) {
    const auto& x = c_indices[n];
    c[n] = u2c(c[n], 3, rl, x[0], x[1], x[2], 0);
  }
  for (std::size_t n = 0; n < 15; ++n) {
    const auto& x = d_indices[n];
    d[n] = u2c(d[n], 4, rl, x[0], x[1], x[2], x[3]);
  }
}

bool pdfinv(const Tensor2& beta, Mat3& m, double& n0) {
  // beta is stored as 11 22 33 12 13 23 and is spread here over both triangles.
  const Mat3 b = {{{beta[0], beta[3], beta[4]}, {beta[3], beta[1], beta[5]}, {beta[4], beta[5], beta[2]}}};
  // Positive definite: every leading minor above 0.
  const double m1 = b[0][0], m2 = b[0][0] * b[1][1] - b[0][1] * b[1][0];
  Mat3 inv{};
  double det = 0.0;
  smi3(b, inv, det);
  // The determinant is the third leading minor. The negated comparisons also reject NaN, and m and
  // n0 keep their old values on failure.
  if (!(m1 > 0.0) || !(m2 > 0.0) || !(det > 0.0)) return false;
  for (auto& row : inv)
    for (auto& x : row) x *= two_pi_squared;
  m = inv;
  n0 = pi_three_halves / std::sqrt(det);
  return true;
}

void pdfherm(const Vec3& w, const Mat3& m, const Tensor3& c, const std::array<bool, 10>& cs, bool third,
             const Tensor4& d, const std::array<bool, 15>& ds, bool fourth, double& t3, double& t4) {
  // Both sums are cleared first, so an order that is switched off adds nothing in the caller.
  t3 = 0.0;
  t4 = 0.0;
  if (third) {
    for (std::size_t n = 0; n < 10; ++n) {
      if (!cs[n]) continue;
      const int i = c_indices[n][0], j = c_indices[n][1], k = c_indices[n][2];
      // Third-order Hermite polynomial: the product of the w less each w times the M element of
      // the other two axes. For 111 with w1 = 2 and M11 = 1 it is 8 - 3 * 2 = 2.
      const double h =
          at(w, i) * at(w, j) * at(w, k) - (at(w, i) * at(m, j, k) + at(w, j) * at(m, i, k) + at(w, k) * at(m, i, j));
      t3 += c_weight[n] * c[n] * h;
    }
    // C is kept as 1000 times the cumulant, and D below as 10000 times.
    t3 *= 0.001;
  }
  if (fourth) {
    for (std::size_t n = 0; n < 15; ++n) {
      if (!ds[n]) continue;
      const int i = d_indices[n][0], j = d_indices[n][1], k = d_indices[n][2], l = d_indices[n][3];
      const double wi = at(w, i), wj = at(w, j), wk = at(w, k), wl = at(w, l);
      // Fourth-order polynomial: six pairs of w are subtracted and the three pairings of M are
      // added. For 1111 with w1 = 2 and M11 = 1 it is 16 - 24 + 3 = -5.
      const double h = wi * wj * wk * wl -
                       (wi * wj * at(m, k, l) + wi * wk * at(m, j, l) + wi * wl * at(m, j, k) + wj * wk * at(m, i, l) +
                        wj * wl * at(m, i, k) + wk * wl * at(m, i, j)) +
                       (at(m, i, j) * at(m, k, l) + at(m, i, k) * at(m, j, l) + at(m, i, l) * at(m, j, k));
      t4 += d_weight[n] * d[n] * h;
    }
    t4 *= 0.0001;
  }
}

double GcDensity::operator()(const Vec3& u) const {
  // w serves twice, for the quadratic form t and as the argument of the Hermite polynomials.
  const Vec3 w = mul(m, u);
  const double t = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
  // At t = 84 the exponential is exp(-42), about 6e-19; the cut drops the anharmonic terms with
  // it.
  if (t >= 84.0) return 0.0;
  double p = n0 * std::exp(-0.5 * t);
  if (anharmonic()) {
    double t3 = 0.0, t4 = 0.0;
    pdfherm(w, m, c, cs, third, d, ds, fourth, t3, t4);
    // The divisors are 3! and 4! of the series. The Hermite sums can be negative, so the density
    // can fall below 0.
    p *= d2 + t3 / 6.0 + t4 / 24.0;
  }
  return p;
}

}  // namespace vq::thermal
