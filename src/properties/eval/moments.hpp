// One atom's (or a molecule's) Cartesian multipole moments, charge to
// hexadecapole, as full symmetric arrays (first index fastest), and the work
// records the moment routines share.
#pragma once

#include <array>

#include "density/tensors.hpp"

namespace vq::props {

struct CartMoments {
  double q = 0.0;
  std::array<double, 3> mu{};
  density::Tensor2 theta{};
  density::Tensor3 omega{};
  density::Tensor4 hex{};
};

// Records shared by the moment routines of a run: jmom, the one atom's
// tensors that rotmom and the spherical conversion work on, and
// dipcomponents, the two halves of the last molecular dipole (sum of the
// atomic dipoles, then sum of q d).
struct MomentWork {
  CartMoments jmom;
  std::array<double, 6> dipcomponents{};
};

// The distinct components of ranks 2, 3 and 4: index tuples (0 x, 1 y,
// 2 z) with non-decreasing indices, in lexicographic order.
inline constexpr int kSorted2[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
inline constexpr int kSorted3[10][3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 1}, {0, 1, 2},
                                        {0, 2, 2}, {1, 1, 1}, {1, 1, 2}, {1, 2, 2}, {2, 2, 2}};
inline constexpr int kSorted4[15][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 1, 1}, {0, 0, 1, 2},
                                        {0, 0, 2, 2}, {0, 1, 1, 1}, {0, 1, 1, 2}, {0, 1, 2, 2}, {0, 2, 2, 2},
                                        {1, 1, 1, 1}, {1, 1, 1, 2}, {1, 1, 2, 2}, {1, 2, 2, 2}, {2, 2, 2, 2}};

// Element access by indices 0..2.
inline double& at2(density::Tensor2& t, int i, int j) { return t[std::size_t(i + 3 * j)]; }
inline double& at3(density::Tensor3& t, int i, int j, int k) { return t[std::size_t(i + 3 * (j + 3 * k))]; }
inline double& at4(density::Tensor4& t, int i, int j, int k, int l) {
  return t[std::size_t(i + 3 * (j + 3 * (k + 3 * l)))];
}
inline double at2(const density::Tensor2& t, int i, int j) { return t[std::size_t(i + 3 * j)]; }
inline double at3(const density::Tensor3& t, int i, int j, int k) { return t[std::size_t(i + 3 * (j + 3 * k))]; }
inline double at4(const density::Tensor4& t, int i, int j, int k, int l) {
  return t[std::size_t(i + 3 * (j + 3 * (k + 3 * l)))];
}

}  // namespace vq::props
