// The derivative accessors on blocks of a function with known derivatives,
// the critical-point types, the symmetric eigen-decomposition, Gauss-Jordan
// inversion, the strided multiply-add and the token reader.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "topology/accessors.hpp"
#include "topology/evaluator.hpp"
#include "topology/linalg.hpp"
#include "topology/messages.hpp"

namespace {

using namespace vq::topology;

// The block of order n of f = exp(k . r) at r = 0 scaled by s: every
// derivative (a, b, c) is s kx^a ky^b kz^c.
std::vector<double> exp_block(int n, const Vec3& k, double s) {
  std::vector<double> b(std::size_t(block_size(n)));
  for (int a = 0; a <= n; ++a)
    for (int bb = 0; a + bb <= n; ++bb)
      for (int c = 0; a + bb + c <= n; ++c)
        b[std::size_t(block_slot(n, a, bb, c))] = s * std::pow(k[0], a) * std::pow(k[1], bb) * std::pow(k[2], c);
  return b;
}

TEST(Accessors, ReadTheBlocksOfEveryOrder) {
  const Vec3 k{0.7, -1.3, 0.4};
  const double s = 2.5, k2 = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
  // The layout: descending (a, b, c), the function last.
  EXPECT_EQ(block_slot(2, 2, 0, 0), 0);
  EXPECT_EQ(block_slot(2, 1, 1, 0), 1);
  EXPECT_EQ(block_slot(2, 1, 0, 0), 3);
  EXPECT_EQ(block_slot(2, 0, 0, 2), 7);
  EXPECT_EQ(block_slot(4, 0, 0, 0), 34);
  EXPECT_EQ(block_slot(3, 1, 1, 1), 5);

  for (int mode : {1, 2}) {
    double rho = 0, gnorm = 0;
    Vec3 g{};
    Mat3 h{};
    const auto b = exp_block(mode, k, s);
    hpgra(b, rho, g, h, mode);
    rhogra(b, gnorm, mode);
    EXPECT_DOUBLE_EQ(rho, s);
    EXPECT_NEAR(gnorm, s * std::sqrt(k2), 1e-12);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(g[std::size_t(i)], s * k[std::size_t(i)]);
      if (mode == 2) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(h[std::size_t(i + 3 * j)], s * k[std::size_t(i)] * k[std::size_t(j)], 1e-12);
      }
    }
  }
  double rho = 0;
  Vec3 g{9, 9, 9};
  Mat3 h{};
  hpgra(std::vector<double>{4.0}, rho, g, h, 0);
  EXPECT_EQ(rho, 4.0);
  EXPECT_EQ(g[0], 9.0);  // order 0: the value only

  // The negative Laplacian L = -k2 f: its gradient and Hessian.
  for (int mode : {3, 4}) {
    const auto b = exp_block(mode, k, s);
    double gnorm = 0, l = 0;
    Vec3 lg{};
    Mat3 lh{};
    lapgra(b, gnorm, mode);
    laphpg(b, l, lg, lh, mode);
    EXPECT_NEAR(gnorm, k2 * s * std::sqrt(k2), 1e-12);
    EXPECT_NEAR(l, -k2 * s, 1e-12);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(lg[std::size_t(i)], -k2 * s * k[std::size_t(i)], 1e-12);
      if (mode == 4) {
        for (int j = 0; j < 3; ++j)
          EXPECT_NEAR(lh[std::size_t(i + 3 * j)], -k2 * s * k[std::size_t(i)] * k[std::size_t(j)], 1e-12);
      }
    }
  }
}

TEST(Accessors, CriticalPointTypes) {
  struct Case {
    Vec3 eig;
    int type;
  };
  for (const Case& c : {Case{{-1e-9, 1, 2}, 4}, Case{{-2, -1, 3}, 2}, Case{{1, 2, 3}, 0}, Case{{-1, 2, 3}, 1},
                        Case{{-3, -2, -1}, 3}, Case{{-3, -2, 1e-8}, 4}, Case{{-3, -2, 1.1e-8}, 2}})
    EXPECT_EQ(crinat(c.eig), c.type) << c.eig[0] << " " << c.eig[1] << " " << c.eig[2];
}

TEST(LinearAlgebra, EigenDecompositionOfASymmetricMatrix) {
  // Leading dimension 4 for a 3 x 3 matrix.
  const std::array<double, 9> m{4, 1, -2, 1, 2, 0.5, -2, 0.5, 3};
  std::vector<double> a(12, 99.0), v(12, 0.0), d(3), work(3);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) a[std::size_t(i + 4 * j)] = m[std::size_t(i + 3 * j)];
  diagat(3, 4, a, v, d, work);
  EXPECT_LE(d[0], d[1]);
  EXPECT_LE(d[1], d[2]);
  EXPECT_NEAR(d[0] + d[1] + d[2], 9.0, 1e-12);  // the trace
  for (int k = 0; k < 3; ++k) {
    double norm = 0;
    for (int i = 0; i < 3; ++i) {
      double mv = 0;
      for (int j = 0; j < 3; ++j) mv += m[std::size_t(i + 3 * j)] * v[std::size_t(j + 4 * k)];
      EXPECT_NEAR(mv, d[std::size_t(k)] * v[std::size_t(i + 4 * k)], 1e-12);
      norm += v[std::size_t(i + 4 * k)] * v[std::size_t(i + 4 * k)];
    }
    EXPECT_NEAR(norm, 1.0, 1e-12);
  }
}

TEST(LinearAlgebra, GaussJordanInverseAndASingularMatrix) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-1, 1);
  const int n = 5, ld = 6;
  std::vector<double> a(std::size_t(ld * n)), orig;
  for (double& x : a) x = u(gen);
  orig = a;
  std::vector<int> piv(2 * n), row(n), col(n);
  std::vector<double> work(n);
  int ierr = -1;
  inv(a, n, piv, row, col, work, ld, ierr);
  ASSERT_EQ(ierr, 0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = 0;
      for (int k = 0; k < n; ++k) s += orig[std::size_t(i + ld * k)] * a[std::size_t(k + ld * j)];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << j;
    }
  // The best pivot left after the first step is 1e-21: one warning, ierr 1.
  std::vector<double> s{2.0, 0.0, 0.0, 1e-21};
  testing::internal::CaptureStdout();
  inv(s, 2, piv, row, col, work, 2, ierr);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(out, " WARNING FROM INV: MATRIX IS SINGULAR\n");
}

TEST(LinearAlgebra, StridedMultiplyAdd) {
  // A (3 x 2) by rows (column stride 2, row stride 1), B (2 x 4) by columns
  // with a zero, R (3 x 4) by columns with leading dimension 5.
  const std::vector<double> a{1, 2, 3, 4, 5, 6};
  const std::vector<double> b{1, 0, 2, 1, -1, 3, 0.5, 0.25};
  std::vector<double> r(20, 1.0);
  mxmb(a, 2, 1, b, 1, 2, r, 1, 5, 3, 2, 4);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) {
      double want = 1.0;
      for (int j = 0; j < 2; ++j) want += a[std::size_t(2 * i + j)] * b[std::size_t(j + 2 * k)];
      EXPECT_DOUBLE_EQ(r[std::size_t(i + 5 * k)], want) << i << k;
    }
  EXPECT_EQ(r[3], 1.0);  // outside the rows
  std::vector<double> zero(8, 0.0), same(20, 1.0);
  mxmb(a, 2, 1, zero, 1, 2, same, 1, 5, 3, 2, 4);
  EXPECT_EQ(same, std::vector<double>(20, 1.0));
}

TEST(Tokens, StartAndEndColumns) {
  int s = 0, e = 0;
  read_char("DGRD *use *gen fra gstep 0.2 0.2 0.2 read *ascii fort.69", 11, s, e);
  EXPECT_EQ(s, 50);
  EXPECT_EQ(e, 56);
  read_char("DGRD *use", 1, s, e);
  EXPECT_EQ(s, 2);  // a token in column 1 is reported from column 2
  EXPECT_EQ(e, 4);
  read_char("COMT", 2, s, e);
  EXPECT_EQ(e, 0);
  read_char(std::string(95, ' ') + "abcdefgh", 1, s, e);
  EXPECT_EQ(s, 96);
  EXPECT_EQ(e, 0);  // ends beyond column 99
}

}  // namespace
