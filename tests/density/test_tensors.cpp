// Moment tensors: completion, traceless forms against Buckingham's
// definitions summed over point charges, permutation sort, vector length.
#include <gtest/gtest.h>

#include <random>

#include "density/tensors.hpp"

namespace {

using namespace vq::density;

// Checks the conversion of second, third and fourth moment tensors to traceless form, their
// completion from sorted-index elements, an integer sort and a vector length. Tensors are flat
// arrays whose first index runs fastest, and o3 and o4 turn an index tuple into an offset: o3(2,
// 1, 0) is 2 + 3 = 5. Expected values come from definitions summed over random points or from
// elements set by hand.
std::size_t o3(int i, int j, int k) { return std::size_t(i + 3 * j + 9 * k); }
std::size_t o4(int i, int j, int k, int l) { return std::size_t(i + 3 * j + 9 * k + 27 * l); }
double d(int a, int b) { return a == b ? 1.0 : 0.0; }

TEST(Tensors, TracelessFormsOfPointMomentsAreBuckinghamsDefinitions) {
  // The fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<std::array<double, 3>> pts(5);
  for (auto& p : pts) p = {u(gen), u(gen), u(gen)};
  Tensor2 q{}, qw{};
  Tensor3 o{}, ow{};
  Tensor4 h{}, hw{};
  for (const auto& r : pts) {
    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Raw moments of unit charges go into q, o and h for the routines to convert; qw, ow and
        // hw collect the traceless definitions directly.
        q[std::size_t(i + 3 * j)] += r[i] * r[j];
        qw[std::size_t(i + 3 * j)] += 0.5 * (3 * r[i] * r[j] - r2 * d(i, j));
        for (int k = 0; k < 3; ++k) {
          o[o3(i, j, k)] += r[i] * r[j] * r[k];
          ow[o3(i, j, k)] +=
              0.5 * (5 * r[i] * r[j] * r[k] - r2 * (r[i] * d(j, k) + r[j] * d(i, k) + r[k] * d(i, j)));
          for (int l = 0; l < 3; ++l) {
            h[o4(i, j, k, l)] += r[i] * r[j] * r[k] * r[l];
            hw[o4(i, j, k, l)] +=
                (35 * r[i] * r[j] * r[k] * r[l] -
                 5 * r2 *
                     (r[i] * r[j] * d(k, l) + r[i] * r[k] * d(j, l) + r[i] * r[l] * d(j, k) + r[j] * r[k] * d(i, l) +
                      r[j] * r[l] * d(i, k) + r[k] * r[l] * d(i, j)) +
                 r2 * r2 * (d(i, j) * d(k, l) + d(i, k) * d(j, l) + d(i, l) * d(j, k))) /
                8;
          }
        }
      }
  }
  // Only the sorted-index elements are read: spoil the others first.
  q[1] = 99;
  // The sorted counterpart (0, 1, 2) at offset 21 keeps the true moment, so reading this element
  // instead would shift the result far beyond the tolerance.
  o[o3(2, 1, 0)] = 99;
  h[o4(1, 0, 0, 0)] = 99;
  rm2trace(0, q);
  rm3trace(0, o);
  rm4trace(0, h);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(q[std::size_t(k)], qw[std::size_t(k)], 1e-13);
  for (int k = 0; k < 27; ++k) EXPECT_NEAR(o[std::size_t(k)], ow[std::size_t(k)], 1e-13);
  for (int k = 0; k < 81; ++k) EXPECT_NEAR(h[std::size_t(k)], hw[std::size_t(k)], 1e-12);
  // Traceless.
  EXPECT_NEAR(q[0] + q[4] + q[8], 0.0, 1e-13);
  // Contracting one index pair is enough, because the comparison with the symmetric ow has already
  // covered the other orderings.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(o[o3(i, 0, 0)] + o[o3(i, 1, 1)] + o[o3(i, 2, 2)], 0.0, 1e-13);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      EXPECT_NEAR(h[o4(i, j, 0, 0)] + h[o4(i, j, 1, 1)] + h[o4(i, j, 2, 2)], 0.0, 1e-12);
}

TEST(Tensors, IsotropicQuadrupoleAndTheQuotedComponents) {
  Tensor2 q{2, 0, 0, 0, 2, 0, 0, 0, 2};
  // On the diagonal this is 0.5 * (3 * 2 - 6) = 0 in exact arithmetic, hence the strict
  // comparison.
  rm2trace(0, q);
  for (double v : q) EXPECT_EQ(v, 0.0);
  Tensor4 h{};
  h[o4(0, 0, 0, 0)] = 1;  // h1111
  h[o4(0, 0, 1, 1)] = 2;  // h1122
  h[o4(0, 0, 2, 2)] = 3;  // h1133
  h[o4(1, 1, 1, 1)] = 5;  // h2222
  h[o4(1, 1, 2, 2)] = 7;  // h2233
  h[o4(2, 2, 2, 2)] = 11; // h3333
  comp4tens(h);
  Tensor4 t = h;
  rm4trace(0, t);
  // The coefficients follow from the fourth-order definition: h1111 gets (35 - 30 + 3) / 8 = 1 and
  // h1122 gets (-30 + 6) / 8 = -3.
  EXPECT_DOUBLE_EQ(t[o4(0, 0, 0, 0)], 1 - 3 * 2 - 3 * 3 + 0.375 * 5 + 0.75 * 7 + 0.375 * 11);
  // Here h1133 gets (35 - 10 + 2) / 8 = 3.375 and h1111 gets (-5 + 1) / 8 = -0.5.
  EXPECT_DOUBLE_EQ(t[o4(0, 0, 2, 2)], 3.375 * 3 - 0.5 * 1 - 0.5 * 11 - 0.375 * 2 - 0.375 * 7 + 0.125 * 5);
  EXPECT_DOUBLE_EQ(t[o4(2, 2, 0, 0)], t[o4(0, 0, 2, 2)]);
}

TEST(Tensors, CompletionPermuteAndLength) {
  Tensor3 t{};
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j)
      for (int k = j; k < 3; ++k) t[o3(i, j, k)] = 100 * i + 10 * j + k + 1;
  comp3tens(t);
  EXPECT_EQ(t[o3(2, 0, 1)], t[o3(0, 1, 2)]);
  EXPECT_EQ(t[o3(0, 1, 2)], 13.0);
  Tensor4 h{};
  h[o4(0, 0, 0, 1)] = 4;
  comp4tens(h);
  EXPECT_EQ(h[o4(1, 0, 0, 0)], 4.0);
  EXPECT_EQ(h[o4(0, 0, 0, 1)], 4.0);
  // The sorted elements (0, 1), (0, 2) and (1, 2) sit at offsets 3, 6 and 7; completion must copy
  // 2, 4 and 5 to offsets 1, 2 and 5.
  Tensor2 q{1, 0, 0, 2, 3, 0, 4, 5, 6};
  comp2tens(q);
  EXPECT_EQ(q[1], 2.0);
  EXPECT_EQ(q[2], 4.0);
  EXPECT_EQ(q[5], 5.0);
  // The sort is ascending, keeps duplicates and writes to b while a stays as it was; with a count
  // of 0, b is left untouched.
  int a[4] = {3, 1, 2, 1}, b[4] = {0, 0, 0, 0};
  permute(4, a, b);
  EXPECT_EQ((std::array<int, 4>{b[0], b[1], b[2], b[3]}), (std::array<int, 4>{1, 1, 2, 3}));
  EXPECT_EQ(a[0], 3);
  permute(1, a, b);
  EXPECT_EQ(b[0], 3);
  b[0] = 7;
  permute(0, a, b);
  EXPECT_EQ(b[0], 7);
  EXPECT_EQ(rlen({3, 4, 0}), 5.0);
}

}  // namespace
