// Local atomic coordinate systems.
//
// Cross products of two contravariant vectors give covariant components,
// which gs turns back into contravariant ones; with unit metrics (Cartesian
// components) the distinction vanishes.
#include "common/localaxes.hpp"

#include <cstdlib>

namespace vq {

void crosuv(const Vec3& u, const Vec3& v, Vec3& w) {
  w[0] = u[1] * v[2] - u[2] * v[1];
  w[1] = u[2] * v[0] - u[0] * v[2];
  w[2] = u[0] * v[1] - u[1] * v[0];
}

std::string cif_dummy_label(int k) { return "DUM" + std::to_string(k - 1); }

bool local_axes(const Vec3& v1, const Vec3& v2, int ax1, int ax2, bool left, const Mat3& g, const Mat3& gs, Mat3& axes,
                double& d1, double& d2) {
  const int k1 = std::abs(ax1), k2 = ax2, k3 = 6 - k1 - k2;
  const double s1 = ax1 < 0 ? -1.0 : 1.0;
  Vec3 r1{};
  for (std::size_t c = 0; c < 3; ++c) r1[c] = s1 * v1[c];
  // +1 when (k1, k2, k3) is a cyclic order of (1, 2, 3), else -1.
  const int t = 2 * ((k2 - k1 + 2) % 3) - 1;
  Vec3 n{};
  crosuv(v2, r1, n);
  for (auto& x : n) x *= t;
  Mat3 p = axes, q{};
  double len = 0.0;
  int kk = k3;
  unit(n, gs, q, p, len, kk);
  if (len <= double(1e-10f)) return false;
  kk = k1;
  unit(r1, g, p, q, d1, kk);
  kk = k2;
  unit(v2, g, p, q, d2, kk);
  // The second axis again, now perpendicular to the first.
  Vec3 c3{}, w{};
  for (std::size_t r = 0; r < 3; ++r) c3[r] = p[r][std::size_t(k3 - 1)];
  crosuv(r1, c3, w);
  kk = t * k2;
  unit(w, gs, q, p, len, kk);
  if (left)
    for (std::size_t r = 0; r < 3; ++r) p[r][std::size_t(k3 - 1)] = -p[r][std::size_t(k3 - 1)];
  axes = p;
  return true;
}

}  // namespace vq
