// The least-squares turn between two orientations of a molecule.
#include "thermal/turnfit.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "density/eigen.hpp"

namespace vq::thermal {

namespace {

std::vector<Vec3> centred(const std::vector<Vec3>& x) {
  Vec3 c{};
  for (const Vec3& p : x)
    for (std::size_t k = 0; k < 3; ++k) c[k] += p[k] / double(x.size());
  std::vector<Vec3> r = x;
  for (Vec3& p : r)
    for (std::size_t k = 0; k < 3; ++k) p[k] -= c[k];
  return r;
}

double misfit(const Mat3& r, const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Vec3 p = mul(r, a[i]);
    worst = std::max(worst, std::hypot(p[0] - b[i][0], p[1] - b[i][1], p[2] - b[i][2]));
  }
  return worst;
}

// The proper rotation r that minimises sum |r a_i - b_i|^2: the unit
// quaternion is the eigenvector of the largest eigenvalue of Horn's 4 x 4
// matrix of the sums S_kl = sum a_ik b_il.
Turn horn(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
  double s[3][3] = {};
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t k = 0; k < 3; ++k)
      for (std::size_t l = 0; l < 3; ++l) s[k][l] += a[i][k] * b[i][l];
  const double n[4][4] = {
      {s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
      {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
      {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
      {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]}};
  std::array<double, 16> z{};
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) z[i + 4 * j] = n[i][j];
  std::array<double, 4> d{}, e{};
  Turn t;
  if (density::rho_trace(z, d, e, 4) != 0) {
    t.misfit = std::numeric_limits<double>::infinity();
    return t;
  }
  // Eigenvalues ascending: the quaternion is the last column.
  const double q0 = z[12], q1 = z[13], q2 = z[14], q3 = z[15];
  t.r = {{{q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3, 2 * (q1 * q2 - q0 * q3), 2 * (q1 * q3 + q0 * q2)},
          {2 * (q2 * q1 + q0 * q3), q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3, 2 * (q2 * q3 - q0 * q1)},
          {2 * (q3 * q1 - q0 * q2), 2 * (q3 * q2 + q0 * q1), q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3}}};
  t.misfit = misfit(t.r, a, b);
  return t;
}

}  // namespace

Turn fit_turn(const std::vector<Vec3>& from, const std::vector<Vec3>& to) {
  const std::vector<Vec3> a = centred(from), b = centred(to);
  Turn t;
  t.r = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  t.misfit = misfit(t.r, a, b);
  // Gaussian's standard orientation is reached by a proper rotation; a
  // shift alone keeps the axes (and so the turn about the axis of a linear
  // molecule that the positions leave open).
  t.shift = t.misfit <= turn_misfit_limit;
  if (t.shift) return t;
  const Turn proper = horn(a, b);
  if (proper.misfit <= turn_misfit_limit) return proper;
  std::vector<Vec3> inverted = a;
  for (Vec3& p : inverted)
    for (double& x : p) x = -x;
  Turn improper = horn(inverted, b);
  for (Vec3& row : improper.r)
    for (double& x : row) x = -x;
  return improper.misfit < proper.misfit ? improper : proper;
}

}  // namespace vq::thermal
