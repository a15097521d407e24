// Symmetric tensor completion and traceless moment tensors.
#include "density/tensors.hpp"

#include <cmath>

namespace vq::density {

namespace {

// 1-based indices to the column-major offset.
constexpr std::size_t i2(int i, int j) { return std::size_t((i - 1) + 3 * (j - 1)); }
// For example (1,2,3) gives 0 + 3 + 18 = 21; an index of 0 would point at a wrong element or
// before the array.
constexpr std::size_t i3(int i, int j, int k) { return std::size_t((i - 1) + 3 * (j - 1) + 9 * (k - 1)); }
constexpr std::size_t i4(int i, int j, int k, int l) {
  return std::size_t((i - 1) + 3 * (j - 1) + 9 * (k - 1) + 27 * (l - 1));
}

}  // namespace

void permute(int n, const int* a, int* b) {
  for (int i = 0; i < n; ++i) b[i] = a[i];
  // Bubble sort: passes repeat until one makes no swap. Equal indices are not swapped, so repeated
  // values cannot keep the loop running.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i + 1 < n; ++i)
      if (b[i] > b[i + 1]) {
        std::swap(b[i], b[i + 1]);
        swapped = true;
      }
  }
}

void comp2tens(Tensor2& q) {
  q[i2(2, 1)] = q[i2(1, 2)];
  q[i2(3, 1)] = q[i2(1, 3)];
  q[i2(3, 2)] = q[i2(2, 3)];
}

void comp3tens(Tensor3& t) {
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k) {
        // Sorted elements are the sources and are skipped, so none is overwritten and completion
        // can work in place in any loop order.
        if (i <= j && j <= k) continue;
        const int a[3] = {i, j, k};
        int s[3];
        permute(3, a, s);
        // For example (3,1,2) at offset 11 takes the value of (1,2,3) at offset 21.
        t[i3(i, j, k)] = t[i3(s[0], s[1], s[2])];
      }
}

void comp4tens(Tensor4& t) {
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k)
        for (int l = 1; l <= 3; ++l) {
          if (i <= j && j <= k && k <= l) continue;
          const int a[4] = {i, j, k, l};
          int s[4];
          permute(4, a, s);
          t[i4(i, j, k, l)] = t[i4(s[0], s[1], s[2], s[3])];
        }
}

void rm2trace(int, Tensor2& q) {
  const double tr = q[i2(1, 1)] + q[i2(2, 2)] + q[i2(3, 3)];
  Tensor2 r{};
  for (int i = 1; i <= 3; ++i)
    for (int j = i; j <= 3; ++j) {
      // Diagonal elements 1, 2, 3 have trace 6 and become -1.5, 0, 1.5, which sum to zero;
      // off-diagonal elements are only scaled by 1.5.
      const double v = (3.0 * q[i2(i, j)] - (i == j ? tr : 0.0)) / 2.0;
      r[i2(i, j)] = v;
      r[i2(j, i)] = v;
    }
  q = r;
}

void rm3trace(int, Tensor3& o) {
  // Traces o(i, m, m) from the sorted-index elements.
  auto s = [&](int i, int j, int k) {
    int a[3] = {i, j, k}, b[3];
    permute(3, a, b);
    return o[i3(b[0], b[1], b[2])];
  };
  // Indexed 1..3 like the tensors; element 0 is not used.
  double tr[4];
  for (int i = 1; i <= 3; ++i) tr[i] = s(i, 1, 1) + s(i, 2, 2) + s(i, 3, 3);
  // The result is built apart from o because s still reads the input for later elements. Summing
  // over j = k gives 2.5 tr[i] - 0.5 (1 + 1 + 3) tr[i] = 0, so the factors 2.5 and 0.5 belong
  // together.
  Tensor3 r{};
  for (int i = 1; i <= 3; ++i)
    for (int j = i; j <= 3; ++j)
      for (int k = j; k <= 3; ++k)
        r[i3(i, j, k)] = 2.5 * s(i, j, k) -
                         0.5 * ((i == j ? tr[k] : 0.0) + (i == k ? tr[j] : 0.0) + (j == k ? tr[i] : 0.0));
  // The loops fill only i <= j <= k, so the other permutations have to be copied before the result
  // replaces o.
  comp3tens(r);
  o = r;
}

void rm4trace(int, Tensor4& h) {
  auto s = [&](int i, int j, int k, int l) {
    int a[4] = {i, j, k, l}, b[4];
    permute(4, a, b);
    return h[i4(b[0], b[1], b[2], b[3])];
  };
  double tr[4][4];
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) tr[i][j] = s(i, j, 1, 1) + s(i, j, 2, 2) + s(i, j, 3, 3);
  // Full contraction of the tensor, needed because taking out the single traces removes part of it
  // more than once; the 0.125 term puts that back.
  const double tt = tr[1][1] + tr[2][2] + tr[3][3];
  auto d = [](int a, int b) { return a == b ? 1.0 : 0.0; };
  // As in rm3trace, h must stay unchanged until all sums are done. With h(3,3,3,3) = 1 as the only
  // element, that element becomes 4.375 - 0.625 * 6 + 0.125 * 3 = 1.
  Tensor4 r{};
  for (int i = 1; i <= 3; ++i)
    for (int j = i; j <= 3; ++j)
      for (int k = j; k <= 3; ++k)
        for (int l = k; l <= 3; ++l)
          r[i4(i, j, k, l)] = 4.375 * s(i, j, k, l) -
                              0.625 * (d(i, j) * tr[k][l] + d(i, k) * tr[j][l] + d(i, l) * tr[j][k] +
                                       d(j, k) * tr[i][l] + d(j, l) * tr[i][k] + d(k, l) * tr[i][j]) +
                              0.125 * (d(i, j) * d(k, l) + d(i, k) * d(j, l) + d(i, l) * d(j, k)) * tt;
  comp4tens(r);
  h = r;
}

double rlen(const std::array<double, 3>& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace vq::density
