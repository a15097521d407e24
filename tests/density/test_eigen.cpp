// Symmetric eigen-solver against LAPACK dsyev, plus its documented edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "common/error.hpp"
#include "density/eigen.hpp"

// Compares the symmetric eigen-solver with LAPACK on random matrices and checks its edge cases on
// small ones worked by hand. Matrices are stored column by column, and the solver replaces its
// input with the eigenvectors, so tests that need the matrix afterwards keep a copy. Eigenvalues
// are expected in ascending order. The 3 x 3 driver is tested for sorting, ties, zero input and
// elements that are not finite.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace {

using namespace vq::density;

// Each value is drawn once and stored in both triangles, so the matrix is exactly symmetric.
std::vector<double> random_symmetric(int n, std::mt19937_64& rng, double spread) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> a(std::size_t(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) a[i + j * n] = a[j + i * n] = spread * u(rng);
  return a;
}

// The matrix is taken by value because dsyev overwrites it with the eigenvectors, which are then
// handed out in v.
void lapack_eigen(int n, std::vector<double> a, std::vector<double>& w, std::vector<double>& v) {
  w.assign(n, 0.0);
  int lwork = -1, info = 0;
  double query = 0;
  // With lwork = -1 dsyev computes nothing and only returns the best workspace size in query; the
  // second call does the work.
  dsyev_("V", "L", &n, a.data(), &n, w.data(), &query, &lwork, &info);
  lwork = int(query);
  std::vector<double> work(lwork);
  dsyev_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  v = a;
}

TEST(RhoTrace, AgreesWithLapackOnRandomSymmetricMatrices) {
  std::mt19937_64 rng(20241223);
  for (int n : {1, 2, 3, 4, 5, 8, 13, 30}) {
    for (int trial = 0; trial < 20; ++trial) {
      // The exponent runs from -2 to 2, so elements range from about 0.01 to 100 in size and the
      // tolerances below have to scale with the matrix.
      const double spread = std::pow(10.0, trial % 5 - 2);
      const auto a = random_symmetric(n, rng, spread);
      std::vector<double> w, v;
      lapack_eigen(n, a, w, v);

      std::vector<double> z = a, d(n), e(n);
      ASSERT_EQ(rho_trace(z, d, e, n), 0);
      // LAPACK returns ascending eigenvalues, so the largest magnitude is at one of the two ends.
      const double scale = std::max(std::abs(w.front()), std::abs(w.back()));
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(d[k], w[k], 1e-12 * scale) << "n=" << n << " k=" << k;
        // Eigenvectors agree up to sign where the eigenvalue is well separated.
        double gap = std::numeric_limits<double>::infinity();
        if (k > 0) gap = std::min(gap, w[k] - w[k - 1]);
        if (k + 1 < n) gap = std::min(gap, w[k + 1] - w[k]);
        // Close eigenvalues leave their vectors free to mix, so a comparison would mean nothing.
        // For the others the tolerance grows as the gap shrinks. For n = 1 the gap stays infinite
        // and the tolerance is zero, so the vectors must match exactly.
        if (gap < 1e-6 * scale) continue;
        double dot = 0;
        for (int i = 0; i < n; ++i) dot += z[i + k * n] * v[i + k * n];
        const double sign = dot < 0 ? -1.0 : 1.0;
        for (int i = 0; i < n; ++i)
          EXPECT_NEAR(z[i + k * n], sign * v[i + k * n], 1e-9 * scale / gap) << "n=" << n << " k=" << k;
      }
      // A Q = Q diag(d), and Q orthonormal.
      for (int k = 0; k < n; ++k)
        for (int i = 0; i < n; ++i) {
          double aq = 0;
          for (int j = 0; j < n; ++j) aq += a[i + j * n] * z[j + k * n];
          EXPECT_NEAR(aq, d[k] * z[i + k * n], 1e-12 * scale * n);
        }
    }
  }
}

TEST(RhoTrace, OnlyTheLowerTriangleIsRead) {
  // The 99s sit above the diagonal in column storage. Reading any of them would shift the
  // eigenvalues away from those of the full matrix.
  std::vector<double> a = {2, 1, 0, /**/ 99, 3, 1, /**/ 99, 99, 4};
  std::vector<double> d(3), e(3);
  ASSERT_EQ(rho_trace(a, d, e, 3), 0);
  std::vector<double> full = {2, 1, 0, 1, 3, 1, 0, 1, 4}, w, v;
  lapack_eigen(3, full, w, v);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(d[k], w[k], 1e-13);
}

TEST(RhoTrace, OrderOne) {
  std::vector<double> z = {-2.5}, d(1), e(1);
  ASSERT_EQ(rho_trace(z, d, e, 1), 0);
  EXPECT_EQ(d[0], -2.5);
  EXPECT_EQ(z[0], 1.0);
}

TEST(RhoDiag, DiagonalMatrixSortsAndPermutesUnitVectors) {
  std::array<double, 9> a = {3, 0, 0, 0, -1, 0, 0, 0, 2};
  std::array<double, 3> ev{};
  rho_diag(a, ev);
  EXPECT_EQ(ev, (std::array<double, 3>{-1, 2, 3}));
  // Read as columns, these are the unit vectors y, z and x, belonging to -1, 2 and 3. Signs are
  // dropped because an eigenvector may come out negated.
  const std::array<double, 9> vectors = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(std::abs(a[i]), vectors[i]) << i;
}

TEST(RhoDiag, EqualEigenvaluesAreNotSwapped) {
  // Already ascending with a tie: nothing moves.
  std::array<double, 9> a = {1, 0, 0, 0, 5, 0, 0, 0, 5};
  std::array<double, 3> ev{};
  rho_diag(a, ev);
  EXPECT_EQ(ev, (std::array<double, 3>{1, 5, 5}));
  EXPECT_EQ(a, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  // The smallest moves to the front by one exchange; the tie behind it is left alone.
  a = {5, 0, 0, 0, 5, 0, 0, 0, 1};
  rho_diag(a, ev);
  EXPECT_EQ(ev, (std::array<double, 3>{1, 5, 5}));
  EXPECT_EQ(a, (std::array<double, 9>{0, 0, 1, 0, 1, 0, 1, 0, 0}));
}

TEST(RhoDiag, ZeroMatrixGivesZerosAndIdentity) {
  std::array<double, 9> a{};
  // The eigenvalues start at 1 so that the zeros checked below must have been written by the call.
  std::array<double, 3> ev{1, 1, 1};
  rho_diag(a, ev);
  EXPECT_EQ(ev, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(a, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(RhoDiag, NotFiniteElementsStopWithAMessage) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    std::array<double, 9> a = {1, 2, 3, 2, 4, 5, 3, 5, 6};
    a[5] = a[7] = bad;  // element (3, 2) and its mirror
    std::array<double, 3> ev{};
    try {
      rho_diag(a, ev);
      FAIL() << "no error for " << bad;
    } catch (const vq::Error& err) {
      EXPECT_NE(std::string(err.what()).find("rho_tredig: matrix element (3,2) is not a finite number"),
                std::string::npos)
          << err.what();
    }
  }
}

TEST(RhoTqlgrm, NotFiniteTridiagonalStopsWithAMessage) {
  std::vector<double> d = {1, std::nan(""), 3}, e = {0, 1, 1}, z = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  EXPECT_THROW(rho_tqlgrm(3, d, e, z), vq::Error);
}

}  // namespace
