// Small numerical routines of the least-squares code, against LAPACK and
// closed forms: index sort and rank on ties, Jacobi against dsyev, the SVD
// against dgesvd and its reconstruction identities (rank-deficient matrices
// included), the singular-value cut, sparse storage round trips, the
// rigid-bond quantities against the Cartesian displacement tensor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "common/blkdat.hpp"
#include "lapack_ref.hpp"
#include "refine/lsqutil.hpp"
#include "refine/modules.hpp"
#include "refine/solve.hpp"

using namespace vq::refine;

namespace {

using Matrix = std::vector<double>;  // column-major

// Row i and column j count from 1, as the tested routines count them. ld is the distance between
// columns and may exceed the number of rows in use: with ld = 5, element (2, 3) sits at offset 1 +
// 2 * 5 = 11. Passing n where the array was laid out with np would read the wrong elements.
double& at(Matrix& a, int ld, int i, int j) { return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)]; }
double at(const Matrix& a, int ld, int i, int j) {
  return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(ld)];
}

// The generator comes in by reference and moves on with each entry, so a fixed seed gives the same
// matrices only while the calls keep their order. Changing one case changes the numbers of those
// after it.
Matrix random_matrix(std::mt19937& gen, int m, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix a(std::size_t(m) * std::size_t(n));
  for (double& x : a) x = u(gen);
  return a;
}

// m x n matrix of rank r: product of random m x r and r x n factors.
Matrix low_rank(std::mt19937& gen, int m, int n, int r) {
  // b is drawn before c. The rank is r only for r up to min(m, n); the inner sum over k is what
  // limits it.
  const Matrix b = random_matrix(gen, m, r), c = random_matrix(gen, r, n);
  Matrix a(std::size_t(m) * std::size_t(n), 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= m; ++i)
      for (int k = 1; k <= r; ++k) at(a, m, i, j) += at(b, m, i, k) * at(c, r, k, j);
  return a;
}

// The lower triangle is copied onto the upper one and the diagonal stays as drawn, so the symmetry
// is exact and not just within rounding.
Matrix random_symmetric(std::mt19937& gen, int n) {
  Matrix a = random_matrix(gen, n, n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i < j; ++i) at(a, n, i, j) = at(a, n, j, i);
  return a;
}

}  // namespace

TEST(LsqUtil, SortIndexAndRankOnTies) {
  // A single element, all values equal, and ties spread through the array.
  const std::vector<std::vector<double>> cases = {
      {3.0}, {2.0, 2.0, 2.0, 2.0}, {5.0, 1.0, 5.0, 3.0, 1.0, 3.0, 5.0}, {0.5, -1.0, 0.5, 7.0, -1.0, 0.0, 0.5, 2.0}};
  for (const auto& arr : cases) {
    const int n = int(arr.size());
    std::vector<int> indx(arr.size()), irank(arr.size());
    sort_index(n, arr, indx);
    std::vector<int> sorted = indx;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> expect(arr.size());
    // The index counts from 1, so a valid result sorted is 1 ... n, with no element lost or named
    // twice.
    std::iota(expect.begin(), expect.end(), 1);
    EXPECT_EQ(sorted, expect) << "not a permutation, n = " << n;
    // Only the values must ascend. The order among equal values is left open, so either index of a
    // tied pair may come first.
    for (int j = 1; j < n; ++j) EXPECT_LE(arr[std::size_t(indx[std::size_t(j - 1)] - 1)], arr[std::size_t(indx[std::size_t(j)] - 1)]);
    rank(n, indx, irank);
    // The rank is the inverse of the index. In the third case the two 1.0 are elements 2 and 5, so
    // they take ranks 1 and 2 in the order the index lists them.
    for (int j = 1; j <= n; ++j) EXPECT_EQ(irank[std::size_t(indx[std::size_t(j - 1)] - 1)], j);
  }
}

TEST(LsqUtil, JacobiAgainstDsyev) {
  std::mt19937 gen(11);
  for (int n : {1, 2, 3, 6, 10}) {
    const int np = n + 2;  // leading dimension larger than the block
    const Matrix sym = random_symmetric(gen, n);
    // The -99 fills the rows and columns beyond n. A routine that took n for the leading dimension
    // would pull these values into its result.
    Matrix a(std::size_t(np) * std::size_t(np), -99.0), v(a.size());
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) at(a, np, i, j) = at(sym, n, i, j);
    const Matrix a0 = a;
    // The "+ 0" makes the argument an expression; without it the line would declare a function d
    // with a parameter n.
    std::vector<double> d(std::size_t(n) + 0), b(d), z(d);
    int nrot = -1;
    jacobi(a, n, np, d, v, nrot, b, z);

    Matrix ref = sym;
    const std::vector<double> w = lapack_ref::syev(ref, n);
    // A copy is sorted because d[k] belongs to column k of v, and the checks below need that
    // pairing.
    std::vector<double> ds = d;
    std::sort(ds.begin(), ds.end());
    for (int k = 0; k < n; ++k) EXPECT_NEAR(ds[std::size_t(k)], w[std::size_t(k)], 1e-12) << "n = " << n;
    // A v_k = d_k v_k, V orthogonal; diagonal and lower triangle untouched.
    for (int k = 1; k <= n; ++k)
      for (int i = 1; i <= n; ++i) {
        // av is row i of A times eigenvector k, taken from the untouched sym; vv is the dot
        // product of columns i and k of V.
        double av = 0.0, vv = 0.0;
        for (int j = 1; j <= n; ++j) {
          av += at(sym, n, i, j) * at(v, np, j, k);
          vv += at(v, np, j, i) * at(v, np, j, k);
        }
        EXPECT_NEAR(av, d[std::size_t(k - 1)] * at(v, np, i, k), 1e-12);
        EXPECT_NEAR(vv, i == k ? 1.0 : 0.0, 1e-12);
      }
    for (int j = 1; j <= n; ++j)
      for (int i = j; i <= n; ++i) EXPECT_EQ(at(a, np, i, j), at(a0, np, i, j));
  }
}

TEST(LsqUtil, JacobiDiagonalMatrixNeedsNoRotation) {
  // v starts at 5.0 throughout, so the identity expected below has to be written by jacobi itself,
  // even when it has nothing to rotate.
  Matrix a = {3.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 2.0}, v(9, 5.0);
  std::vector<double> d(3), b(3), z(3);
  int nrot = -1;
  jacobi(a, 3, 3, d, v, nrot, b, z);
  EXPECT_EQ(nrot, 0);
  // Exact comparison holds as no arithmetic mixes the entries, and the order 3, -1, 2 shows that
  // jacobi does not sort.
  EXPECT_EQ(d, (std::vector<double>{3.0, -1.0, 2.0}));
  EXPECT_EQ(v, (Matrix{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(LsqUtil, TridiagonalQlAgainstDsyev) {
  std::mt19937 gen(5);
  const int n = 7, np = 9;
  const Matrix sym = random_symmetric(gen, n);
  Matrix a(std::size_t(np) * std::size_t(np), 0.0);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) at(a, np, i, j) = at(sym, n, i, j);
  std::vector<double> d(std::size_t(n) + 0), e(d);
  // The two calls form one solver: tred2 reduces a to tridiagonal form in d and e and leaves the
  // transformation in a, which tqli then turns into eigenvectors in its columns. Hence sym is kept
  // apart for the checks.
  tred2(a, n, np, d, e);
  tqli(d, e, n, a, np);
  Matrix ref = sym;
  const std::vector<double> w = lapack_ref::syev(ref, n);
  for (int k = 1; k <= n; ++k) {
    for (int i = 1; i <= n; ++i) {
      double av = 0.0;
      for (int j = 1; j <= n; ++j) av += at(sym, n, i, j) * at(a, np, j, k);
      EXPECT_NEAR(av, d[std::size_t(k - 1)] * at(a, np, i, k), 1e-12);
    }
  }
  // Sorting d in place breaks its pairing with the columns of a, so it has to come after the
  // eigenvector check.
  std::sort(d.begin(), d.end());
  for (int k = 0; k < n; ++k) EXPECT_NEAR(d[std::size_t(k)], w[std::size_t(k)], 1e-12);
}

TEST(LsqUtil, QlIterationStopsOnNonNumbers) {
  // Without an iteration limit the QL sweep never ends on a NaN.
  vq::common().verbose = -1;
  const int n = 4;
  Matrix a(16, 0.0);
  for (int i = 1; i <= n; ++i) at(a, n, i, i) = i;
  at(a, n, 2, 1) = at(a, n, 1, 2) = 0.5;
  // The NaN goes into both halves, so it takes part whichever triangle tred2 reads.
  at(a, n, 3, 2) = at(a, n, 2, 3) = std::nan("");
  std::vector<double> d(4), e(4);
  tred2(a, n, n, d, e);
  EXPECT_THROW(tqli(d, e, n, a, n), vq::Error);
  // EXPECT_THROW does not leave the test on failure, so the shared verbosity is put back either
  // way.
  vq::common().verbose = 0;
}

TEST(LsqUtil, SvdAgainstDgesvdAndIdentities) {
  std::mt19937 gen(2024);
  struct Case {
    int m, n, rank;
  };
  for (const Case c : {Case{5, 5, 5}, Case{8, 5, 5}, Case{6, 6, 3}, Case{7, 4, 2}, Case{3, 5, 3}, Case{4, 4, 0},
                       Case{1, 1, 1}}) {
    // mp is at least n + 1, so a wide matrix has spare rows below its m: 3 x 5 gets mp = 6. It
    // also differs from np = 7, which shows up a mix-up of the two leading dimensions.
    const int mp = std::max(c.m, c.n) + 1, np = c.n + 2;
    const Matrix a0 = c.rank == 0 ? Matrix(std::size_t(c.m) * std::size_t(c.n), 0.0) : low_rank(gen, c.m, c.n, c.rank);
    Matrix a(std::size_t(mp) * std::size_t(c.n), 0.0), v(std::size_t(np) * std::size_t(np), 0.0);
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= c.m; ++i) at(a, mp, i, j) = at(a0, c.m, i, j);
    std::vector<double> w(std::size_t(c.n) + 0), rv1(w);
    // a is overwritten by U, so the input survives only in a0, which has leading dimension m and
    // not mp.
    svdcmp1(a, c.m, c.n, mp, np, w, v, rv1);
    const std::string where = std::to_string(c.m) + "x" + std::to_string(c.n) + " rank " + std::to_string(c.rank);

    for (double x : w) EXPECT_GE(x, 0.0) << where;
    // Reconstruction a = U diag(w) V^t.
    for (int j = 1; j <= c.n; ++j)
      for (int i = 1; i <= c.m; ++i) {
        double s = 0.0;
        for (int k = 1; k <= c.n; ++k) s += at(a, mp, i, k) * w[std::size_t(k - 1)] * at(v, np, j, k);
        EXPECT_NEAR(s, at(a0, c.m, i, j), 1e-12) << where;
      }
    // V orthogonal; the columns of U of non-zero singular values orthonormal.
    const double wmax = *std::max_element(w.begin(), w.end());
    for (int k = 1; k <= c.n; ++k)
      for (int l = 1; l <= c.n; ++l) {
        double vv = 0.0, uu = 0.0;
        for (int j = 1; j <= c.n; ++j) vv += at(v, np, j, k) * at(v, np, j, l);
        for (int i = 1; i <= c.m; ++i) uu += at(a, mp, i, k) * at(a, mp, i, l);
        EXPECT_NEAR(vv, k == l ? 1.0 : 0.0, 1e-12) << where;
        if (w[std::size_t(k - 1)] > 1e-10 * wmax && w[std::size_t(l - 1)] > 1e-10 * wmax) {
          EXPECT_NEAR(uu, k == l ? 1.0 : 0.0, 1e-12) << where;
        }
      }
    // Singular values as LAPACK finds them; the rank as the count above the cut.
    std::vector<double> ws = w;
    // Reverse iterators sort in descending order, the order in which LAPACK lists singular values.
    std::sort(ws.rbegin(), ws.rend());
    const std::vector<double> ref = lapack_ref::singular_values(a0, c.m, c.n);
    // A 3 x 5 matrix has min(m, n) = 3 singular values in LAPACK's sense, while w has n = 5. The
    // loop follows the reference list, and the count above the cut covers the rest.
    for (std::size_t k = 0; k < ref.size(); ++k) EXPECT_NEAR(ws[k], ref[k], 1e-12) << where;
    const int above = int(std::count_if(w.begin(), w.end(), [&](double x) { return x > 1e-12 * wmax; }));
    EXPECT_EQ(above, c.rank) << where;
  }
}

TEST(LsqUtil, SingularValueCut) {
  struct Case {
    std::vector<double> d;
    double cut;
    int nsing;
    double rc;
    std::vector<double> after;
  };
  // rc is the smallest kept value over the largest. In the first case the limit is 4 * 1e-12, two
  // values fall below it, and rc = 2 / 4 = 0.5. The kept values stay in their places.
  const std::vector<Case> cases = {
      {{4.0, 1e-14, 2.0, 1e-20}, 1e-12, 2, 0.5, {4.0, 0.0, 2.0, 0.0}},
      // A value exactly at cut * dmax is cut.
      {{10.0, 1.0, 5.0}, 0.1, 1, 0.5, {10.0, 0.0, 5.0}},
      // Everything cut: nsing = n, rc = 0.
      {{3.0, 1.0}, 2.0, 2, 0.0, {0.0, 0.0}},
      // dmax = 0: every value cut, rc = 1.
      {{0.0, 0.0, 0.0}, 1e-12, 3, 1.0, {0.0, 0.0, 0.0}},
      // Negative eigenvalues lie below any positive cut.
      {{-2.0, 8.0, 4.0}, 1e-12, 1, 0.5, {0.0, 8.0, 4.0}},
  };
  for (const auto& c : cases) {
    std::vector<double> d = c.d;
    const int n = int(d.size());
    std::vector<int> indx(d.size());
    // exsv takes the index of the values as they stand before the cut, so the sort has to come
    // first.
    sort_index(n, d, indx);
    int nsing = -1;
    double rc = -1.0;
    exsv(d, n, c.cut, nsing, indx, rc);
    EXPECT_EQ(nsing, c.nsing);
    EXPECT_DOUBLE_EQ(rc, c.rc);
    EXPECT_EQ(d, c.after);
  }
}

TEST(LsqUtil, SparseStorageRoundTrip) {
  const int n = 4, np = 5;
  Matrix a(std::size_t(np) * std::size_t(np), 0.0);
  // The entries probe the threshold 1e-9: one equal to it, one off-diagonal below it (5e-10), a
  // zero on the diagonal and a diagonal 1e-12.
  const double vals[4][4] = {{2.0, 1e-9, 0.0, -3.0}, {0.0, 0.0, 5e-10, 0.0}, {0.25, 0.0, -1.0, 0.0}, {0.0, 7.0, 0.0, 1e-12}};
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) at(a, np, i, j) = vals[i - 1][j - 1];
  std::vector<double> sa(20, -1.0);
  std::vector<int> ija(20, -1);
  int ierr = -1, kout = 0;
  sprsin(a, n, np, 1e-9, 20, sa, ija, ierr, kout);
  ASSERT_EQ(ierr, 0);
  // The first n + 1 slots are set aside for the diagonal and one extra, so the off-diagonal
  // elements start at slot 6, counted from 1.
  EXPECT_EQ(ija[0], n + 2);
  EXPECT_EQ(kout, n + 1 + 4);  // 1e-9 (kept: exactly the threshold), -3, 0.25, 7
  // Back to dense through S x for the unit vectors, and S^t x against the transpose.
  for (int j = 1; j <= n; ++j) {
    std::vector<double> x(4, 0.0), b(4), bt(4);
    // A unit vector picks out column j of the stored matrix through sprsax and row j through
    // sprstx, so the loop over j visits every element.
    x[std::size_t(j - 1)] = 1.0;
    sprsax(sa, ija, x, b, n, 12);
    sprstx(sa, ija, x, bt, n, 12);
    for (int i = 1; i <= n; ++i) {
      const double full = vals[i - 1][j - 1];
      // The diagonal is stored whatever its size, so 1e-12 at (4, 4) must come back although it is
      // below the threshold.
      const double kept = (i == j || std::abs(full) >= 1e-9) ? full : 0.0;
      EXPECT_EQ(b[std::size_t(i - 1)], kept) << i << "," << j;
      const double fullt = vals[j - 1][i - 1];
      EXPECT_EQ(bt[std::size_t(i - 1)], (i == j || std::abs(fullt) >= 1e-9) ? fullt : 0.0) << i << "," << j;
    }
  }
  // Too small a store: error flag, no write beyond it.
  std::vector<double> sa2(7, -1.0);
  std::vector<int> ija2(7, -1);
  sprsin(a, n, np, 1e-9, 7, sa2, ija2, ierr, kout);
  EXPECT_EQ(ierr, 1);
}

TEST(LsqUtil, SparseProductRejectsForeignMatrix) {
  vq::common().verbose = -1;
  std::vector<double> sa = {1.0, 1.0, 0.0}, x = {1.0, 2.0}, b(2);
  // The first entry is n + 2 and so tells the order of the stored matrix: 5 means 3, while a
  // product with n = 2 expects 4.
  std::vector<int> ija = {5, 4, 4};  // stored for n = 3, used with n = 2
  EXPECT_THROW(sprsax(sa, ija, x, b, 2, 99), vq::Stop);
  EXPECT_THROW(sprstx(sa, ija, x, b, 2, 99), vq::Stop);
  vq::common().verbose = 0;
}

TEST(LsqUtil, AdatRebuildsFromEigenDecomposition) {
  std::mt19937 gen(3);
  const int n = 5, np = 6;
  // The matrix is not orthogonal, so the product A D A^t is tested for general columns, and d
  // brings in a negative and a zero factor. The spare row and column hold random numbers too.
  Matrix a = random_matrix(gen, np, np);
  const Matrix a0 = a;
  const std::vector<double> d = {1.0, -2.0, 0.0, 3.5, 0.25};
  std::vector<double> w(5);
  adat(a, d, w, n, np);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0.0;
      // The sum uses a0 because adat writes its result over a.
      for (int k = 1; k <= n; ++k) s += at(a0, np, i, k) * d[std::size_t(k - 1)] * at(a0, np, j, k);
      EXPECT_NEAR(at(a, np, i, j), s, 1e-13);
    }
}

TEST(LsqUtil, RigidBondAgainstCartesianTensor) {
  // A triclinic cell: M (fractional to Cartesian) and N = (M D)^t M with
  // D = diag(a*, b*, c*), as the cell record holds them.
  const double pi = std::acos(-1.0), rad = pi / 180.0;
  const double a = 7.1, b = 9.3, c = 11.2, al = 81.0 * rad, be = 97.5 * rad, ga = 103.0 * rad;
  const double ca = std::cos(al), cb = std::cos(be), cg = std::cos(ga), sg = std::sin(ga);
  const double vol = a * b * c * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  // The a axis lies along x and b in the xy plane, which makes M upper triangular; its last
  // element is the cell's height, volume over base area.
  double M[3][3] = {{a, b * cg, c * cb}, {0, b * sg, c * (ca - cb * cg) / sg}, {0, 0, vol / (a * b * sg)}};
  const double as = b * c * std::sin(al) / vol, bs = a * c * std::sin(be) / vol, cs = a * b * sg / vol;
  const double D[3] = {as, bs, cs};
  double A[3][3], N[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] = M[i][j] * D[j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      N[i][j] = 0.0;
      for (int k = 0; k < 3; ++k) N[i][j] += A[k][i] * M[k][j];
    }
  Model m;
  m.parame.allocateparame(2, 1, 99, 10);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Both matrices are stored by columns in the cell record: M[0][1] goes to 42 + 0 + 3 = 45
      // and N[2][1] to 66 + 2 + 3 = 71. Swapping i and j would hand rgb the transposes.
      m.metric.m[std::size_t(42 + i + 3 * j)] = M[i][j];
      m.metric.m[std::size_t(66 + i + 3 * j)] = N[i][j];
    }
  const double x1[3] = {0.11, 0.23, 0.31}, x2[3] = {0.25, 0.18, 0.40};
  // The order is U11, U22, U33, U12, U13, U23, as the tensor in msd below unpacks it.
  const double u1[6] = {0.021, 0.030, 0.025, 0.004, -0.002, 0.003}, u2[6] = {0.018, 0.026, 0.033, -0.001, 0.005, 0.002};
  for (int k = 1; k <= 3; ++k) {
    m.parame.xyz(1, k) = x1[k - 1];
    m.parame.xyz(2, k) = x2[k - 1];
  }
  for (int k = 1; k <= 6; ++k) {
    m.parame.b2(1, k) = u1[k - 1];
    m.parame.b2(2, k) = u2[k - 1];
  }
  // Mean-square displacement along the bond: n^t (A U A^t) n.
  double p[3] = {0, 0, 0};
  // The vector points from atom 2 to atom 1. Its sign drops out of the displacement, where it
  // enters twice.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) p[i] += M[i][j] * (x1[j] - x2[j]);
  const double dd = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  auto msd = [&](const double* u) {
    const double U[3][3] = {{u[0], u[3], u[4]}, {u[3], u[1], u[5]}, {u[4], u[5], u[2]}};
    double s = 0.0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // A takes the tensor to Cartesian axes: it scales each index by the reciprocal length
        // before applying M.
        double ucart = 0.0;
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l) ucart += A[i][k] * U[k][l] * A[j][l];
        s += p[i] / dd * ucart * p[j] / dd;
      }
    return s;
  };
  std::array<double, 6> cw{};
  double dist = 0, dist2 = 0, dmsd = 0;
  rgb(m, 1, 2, cw, dist, dist2, dmsd);
  EXPECT_NEAR(dist, dd, 1e-12);
  EXPECT_NEAR(dist2, dd * dd, 1e-12);
  // The difference is signed, atom 1 minus atom 2, so exchanging the atoms would change its sign.
  EXPECT_NEAR(dmsd, msd(u1) - msd(u2), 1e-14);
  // Equal displacement parameters: no difference.
  for (int k = 1; k <= 6; ++k) m.parame.b2(2, k) = u1[k - 1];
  rgb(m, 1, 2, cw, dist, dist2, dmsd);
  // Exact zero is expected: both atoms now pass the same numbers through the same arithmetic along
  // the same bond.
  EXPECT_EQ(dmsd, 0.0);
}
