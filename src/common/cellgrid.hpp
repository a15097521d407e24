// Points sorted into cubes of a fixed edge, so that those within the edge of
// a position lie in its cube and the 26 around it: a search for near
// neighbours in a large cluster looks at these alone, not at every point.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/geometry.hpp"

namespace vq {

class CellGrid {
public:
  // edge: the longest distance a search looks for (a non-positive edge is
  // taken as 1).
  explicit CellGrid(double edge) : edge_(edge > 0.0 ? edge : 1.0) {}

  // Point number n at x (a position that is no finite number is left out:
  // no distance to it is within reach).
  void add(int n, const Vec3& x) {
    if (const auto c = cell(x)) cells_[*c].push_back(n);
  }

  // visit(n) for each point in the cubes around x, cube by cube.
  template <class F>
  void for_each_around(const Vec3& x, F&& visit) const {
    const auto c = cell(x);
    if (!c) return;
    for (long dx = -1; dx <= 1; ++dx)
      for (long dy = -1; dy <= 1; ++dy)
        for (long dz = -1; dz <= 1; ++dz) {
          const auto it = cells_.find({(*c)[0] + dx, (*c)[1] + dy, (*c)[2] + dz});
          if (it != cells_.end())
            for (const int n : it->second) visit(n);
        }
  }

  // The numbers of the points in the cubes around x, in increasing order.
  std::vector<int> around(const Vec3& x) const {
    std::vector<int> out;
    for_each_around(x, [&out](int n) { out.push_back(n); });
    std::sort(out.begin(), out.end());
    return out;
  }

private:
  using Key = std::array<long, 3>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::size_t(k[0]) * 73856093u ^ std::size_t(k[1]) * 19349663u ^ std::size_t(k[2]) * 83492791u;
    }
  };
  std::optional<Key> cell(const Vec3& x) const {
    Key k{};
    for (std::size_t i = 0; i < 3; ++i) {
      const double q = std::floor(x[i] / edge_);
      if (!(std::abs(q) < 1e15)) return std::nullopt;
      k[i] = long(q);
    }
    return k;
  }
  double edge_;
  std::unordered_map<Key, std::vector<int>, KeyHash> cells_;
};

}  // namespace vq
