// Tensor symmetrisation over the operators of a site.
#include "setup/site/tensors.hpp"

#include <algorithm>
#include <cmath>

#include "setup/site/site_tables.hpp"

namespace vq::site {

namespace {

// Builds a full symmetric tensor of rank 2, 3 and 4 from a short table of unique values, carries
// it through each rotation handed in and adds up the results. Components that the rotations make
// cancel vanish, and tied ones keep their ratio. invariant_tensors drives this, then reduces each
// sum to its unique components and scales them. The index lists below set the component order both
// for filling and for reading back, so they must stay in step with generic_u, generic_c and
// generic_d.
constexpr std::array<std::array<int, 2>, 6> pairs = {{{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}}};
constexpr std::array<std::array<int, 3>, 10> triples = {
    {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 1, 1}, {0, 0, 2}, {0, 2, 2}, {1, 1, 2}, {1, 2, 2}, {0, 1, 2}}};
constexpr std::array<std::array<int, 4>, 15> quads = {{{0, 0, 0, 0},
                                                       {1, 1, 1, 1},
                                                       {2, 2, 2, 2},
                                                       {0, 0, 0, 1},
                                                       {0, 1, 1, 1},
                                                       {0, 0, 0, 2},
                                                       {0, 2, 2, 2},
                                                       {1, 1, 1, 2},
                                                       {1, 2, 2, 2},
                                                       {0, 0, 1, 1},
                                                       {0, 0, 2, 2},
                                                       {1, 1, 2, 2},
                                                       {0, 0, 1, 2},
                                                       {0, 1, 1, 2},
                                                       {0, 1, 2, 2}}};

std::size_t at3(int i, int j, int k) { return std::size_t(i + 3 * j + 9 * k); }
std::size_t at4(int i, int j, int k, int l) { return std::size_t(i + 3 * j + 9 * k + 27 * l); }

// Index of the unique component of a sorted index set.
template <std::size_t N, std::size_t M>
int unique_index(std::array<int, M> idx, const std::array<std::array<int, M>, N>& list) {
  // Sorting makes all permutations of an index set equal: {2, 0, 1} becomes {0, 1, 2} and is found
  // at position 9 of triples.
  std::sort(idx.begin(), idx.end());
  for (std::size_t u = 0; u < N; ++u) {
    if (list[u] == idx) return int(u);
  }
  // The callers use the result as an array index unchecked. That holds because triples has all 10
  // sorted sets of three indices from 0 to 2, and quads all 15 of four.
  return -1;
}

}  // namespace

Mat3 generic_tensor2() {
  Mat3 t{};
  for (std::size_t u = 0; u < 6; ++u) {
    const auto [i, j] = pairs[u];
    t[std::size_t(i)][std::size_t(j)] = t[std::size_t(j)][std::size_t(i)] = generic_u[u];
  }
  return t;
}

Tensor3 generic_tensor3() {
  Tensor3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        t[at3(i, j, k)] = generic_c[std::size_t(unique_index(std::array<int, 3>{i, j, k}, triples))];
  return t;
}

Tensor4 generic_tensor4() {
  Tensor4 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l)
          t[at4(i, j, k, l)] = generic_d[std::size_t(unique_index(std::array<int, 4>{i, j, k, l}, quads))];
  return t;
}

void mult3tensor(const Mat3& m, Tensor3& t) {
  // Each output component reads all 27 inputs, so writing straight into t would mix rotated and
  // unrotated values.
  Tensor3 r{};
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b)
      for (int c = 0; c < 3; ++c) {
        double s = 0.0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) s += m[a][i] * m[b][j] * m[c][k] * t[at3(i, j, k)];
        r[at3(a, b, c)] = s;
      }
  t = r;
}

void mult4tensor(const Mat3& m, Tensor4& t) {
  // Index by index: four passes of one matrix each.
  for (int pass = 0; pass < 4; ++pass) {
    // One pass transforms one index, 3 products for each of 81 components: 972 in four passes,
    // where the direct sum has 6561 terms. The next pass needs the finished result, hence the copy
    // back into t.
    Tensor4 r{};
    for (int i0 = 0; i0 < 3; ++i0)
      for (int i1 = 0; i1 < 3; ++i1)
        for (int i2 = 0; i2 < 3; ++i2)
          for (int i3 = 0; i3 < 3; ++i3) {
            std::array<int, 4> out{i0, i1, i2, i3};
            double s = 0.0;
            for (int x = 0; x < 3; ++x) {
              std::array<int, 4> in = out;
              in[std::size_t(pass)] = x;
              s += m[std::size_t(out[std::size_t(pass)])][std::size_t(x)] * t[at4(in[0], in[1], in[2], in[3])];
            }
            r[at4(i0, i1, i2, i3)] = s;
          }
    t = r;
  }
}

Mat3 rotated2(const Mat3& r) { return trm(generic_tensor2(), r); }

Tensor3 rotated3(const Mat3& r) {
  Tensor3 t = generic_tensor3();
  mult3tensor(r, t);
  return t;
}

Tensor4 rotated4(const Mat3& r) {
  Tensor4 t = generic_tensor4();
  mult4tensor(r, t);
  return t;
}

void normaliseu(std::span<double> v) {
  if (v.empty()) return;
  if (std::fabs(v[0]) > 1e-6) {
    // Tried on a copy, because v must be unchanged if a ratio reaches 100. {2, -4, 0} becomes {1,
    // -2, 0}, signs kept; {0.01, 2, -4} would reach 200, so it is divided by 4 instead and gives
    // {0.0025, 0.5, -1}.
    std::vector<double> w(v.begin(), v.end());
    bool small = true;
    for (double& x : w) {
      x /= std::fabs(v[0]);
      if (std::fabs(x) >= 100.0) small = false;
    }
    if (small) {
      std::copy(w.begin(), w.end(), v.begin());
      return;
    }
  }
  double big = 0.0;
  for (double x : v) big = std::max(big, std::fabs(x));
  // An all-zero list, or one holding just rounding residue, stays as it is instead of being scaled
  // up to look like a real pattern.
  if (big > 1e-6) {
    for (double& x : v) x /= big;
  }
}

std::array<double, 6> b2u(const Mat3& t) {
  std::array<double, 6> u{};
  for (std::size_t k = 0; k < 6; ++k) u[k] = t[std::size_t(pairs[k][0])][std::size_t(pairs[k][1])];
  normaliseu(u);
  return u;
}

std::array<double, 10> b3u(const Tensor3& t) {
  std::array<double, 10> u{};
  for (std::size_t k = 0; k < 10; ++k) u[k] = t[at3(triples[k][0], triples[k][1], triples[k][2])];
  normaliseu(u);
  return u;
}

std::array<double, 15> b4u(const Tensor4& t) {
  std::array<double, 15> u{};
  for (std::size_t k = 0; k < 15; ++k) u[k] = t[at4(quads[k][0], quads[k][1], quads[k][2], quads[k][3])];
  normaliseu(u);
  return u;
}

// A plain sum is enough, as normalising removes the common factor. With the identity and diag(-1,
// -1, 1), the (0, 2) and (1, 2) components of rank 2 cancel and the other four double. The
// identity with the inversion cancels rank 3 entirely, since the sign enters three times.
InvariantTensors invariant_tensors(const std::vector<Mat3>& rotations) {
  Mat3 s2{};
  Tensor3 s3{};
  Tensor4 s4{};
  for (const Mat3& r : rotations) {
    const Mat3 t2 = rotated2(r);
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) s2[i][j] += t2[i][j];
    const Tensor3 t3 = rotated3(r);
    for (std::size_t i = 0; i < 27; ++i) s3[i] += t3[i];
    const Tensor4 t4 = rotated4(r);
    for (std::size_t i = 0; i < 81; ++i) s4[i] += t4[i];
  }
  return {b2u(s2), b3u(s3), b4u(s4)};
}

}  // namespace vq::site
