// Solution of the normal equations against direct LAPACK solutions: shifts,
// inverse and uncertainties in every solution mode, a linear constraint
// against the Lagrange (KKT) solution, damping, the switch to
// diagonalisation for a parameter without derivative, the eigenvalue cut,
// no variables at all, and the LSQ-matrix file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/units.hpp"
#include "lapack_ref.hpp"
#include "refine/lsqutil.hpp"
#include "refine/modules.hpp"
#include "refine/solve.hpp"

using namespace vq::refine;
namespace fs = std::filesystem;

namespace {

using Matrix = std::vector<double>;  // column-major, leading dimension n

double& at(Matrix& a, int n, int i, int j) { return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(n)]; }
double at(const Matrix& a, int n, int i, int j) {
  return a[std::size_t(i - 1) + std::size_t(j - 1) * std::size_t(n)];
}

// A well-conditioned normal matrix B^t B + I and a right-hand side.
Matrix spd(std::mt19937& gen, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix b(std::size_t(n) * std::size_t(n)), a(b.size(), 0.0);
  for (double& x : b) x = u(gen);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      for (int k = 1; k <= n; ++k) at(a, n, i, j) += at(b, n, k, i) * at(b, n, k, j);
      if (i == j) at(a, n, i, j) += 1.0;
    }
  return a;
}

std::vector<double> random_vector(std::mt19937& gen, int n) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(std::size_t(n) + 0);
  for (double& x : v) x = u(gen);
  return v;
}

// A refinement model holding just what the solution uses, run in a fresh
// directory with its listing open on channel 12.
class Solve : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vq_solve_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    vq::common().verbose = 3;
  }
  void TearDown() override {
    vq::units().close(12);
    fs::current_path(old_);
    fs::remove_all(dir_);
    vq::common().verbose = 0;
  }

  void setup(int nv, int ncon, int nov = 0) {
    if (nov == 0) nov = std::max(nv, 1) + 2;
    m_.setdefaults();
    m_.npar.nv = nv;
    m_.npar.ncon = ncon;
    m_.deriv.allocatederiv(nov);
    m_.deriv.creatematrix(nv, 0, 0);
    m_.con0.initialize_con0(nov);
    m_.solvetrtq.allocatesolvetrtq(nov);
    ASSERT_EQ(vq::units().open(12, "vq_fit.out", vq::OpenOptions{}), 0);
  }

  // The normal matrix as the accumulation leaves it: its lower triangle, the
  // rest holding values the solution must not use.
  void normal(const Matrix& a, const std::vector<double>& v) {
    const int nv = m_.npar.nv, nm = m_.deriv.nmat;
    m_.deriv.am.fill(1e30);
    for (int i = 1; i <= nv; ++i)
      for (int j = i; j <= nv; ++j) m_.deriv.am((i - 1) * nm + j) = at(a, nv, j, i);
    for (int i = 1; i <= nv; ++i) m_.deriv.v(i) = v[std::size_t(i - 1)];
  }

  // p = S p' + zco with S dense (nv x nv, null-space basis in its first
  // nv - ncon columns), stored as the constraint elimination stores it.
  void constraints(const Matrix& s, const std::vector<double>& zco) {
    const int nv = m_.npar.nv;
    int ierr = 0, kout = 0;
    m_.con0.createsparse(std::size_t(nv) * std::size_t(nv) + 1);
    sprsin(s, nv, nv, 1e-9, m_.con0.sqm.size(1), m_.con0.sqm.flat(), m_.con0.icop.flat(), ierr, kout);
    ASSERT_EQ(ierr, 0);
    for (int i = 1; i <= nv; ++i) m_.con0.zco(i) = zco[std::size_t(i - 1)];
  }

  std::string listing() {
    vq::units().close(12);
    std::ifstream f("vq_fit.out");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  double shift(int i) { return m_.deriv.v(i); }
  double ami(int i, int j) { return m_.con0.ami(i, j); }

  Model m_;
  fs::path dir_, old_;
};

}  // namespace

TEST_F(Solve, EveryModeAgainstLapack) {
  std::mt19937 gen(7);
  const int nv = 6;
  const Matrix a = spd(gen, nv);
  const std::vector<double> v = random_vector(gen, nv);
  std::vector<double> x = v;
  lapack_ref::gesv(a, x, nv, 1);
  const Matrix inv = lapack_ref::inverse(a, nv);
  double vx = 0.0;
  for (int i = 0; i < nv; ++i) vx += v[std::size_t(i)] * x[std::size_t(i)];

  for (int isolv : {1, -1, 2, -2}) {
    SCOPED_TRACE("isolv " + std::to_string(isolv));
    Model fresh;
    m_ = std::move(fresh);
    vq::units().close(12);
    setup(nv, 0);
    m_.npar.isolv = isolv;
    normal(a, v);
    int n = -1, nsing = -1;
    double sig = 10.0;
    solve(m_, 1, n, nsing, sig, 0);
    EXPECT_EQ(n, nv);
    EXPECT_EQ(nsing, 0);
    EXPECT_EQ(m_.npar.isolv, isolv);
    EXPECT_EQ(m_.misc.warnings[0], 0);
    for (int i = 1; i <= nv; ++i) {
      EXPECT_NEAR(shift(i), x[std::size_t(i - 1)], 1e-12);
      EXPECT_EQ(m_.deriv.derb(i), v[std::size_t(i - 1)]);
      EXPECT_NEAR(m_.deriv.dera(i), std::sqrt(at(inv, nv, i, i)), 1e-12);
      for (int j = 1; j <= nv; ++j) EXPECT_NEAR(ami(i, j), at(inv, nv, i, j), 1e-12);
    }
    EXPECT_NEAR(sig, 10.0 - vx, 1e-12);
  }
}

TEST_F(Solve, LinearConstraintAgainstLagrangeSolution) {
  // Restraint p1 + p2 = 0.3 on three variables: the shifts must minimise
  // x^t A x / 2 - v^t x on that plane.  Reference: the KKT system
  // [A Q^t; Q 0] [x; lambda] = [v; z].
  std::mt19937 gen(17);
  const int nv = 3;
  const Matrix a = spd(gen, nv);
  const std::vector<double> v = random_vector(gen, nv);
  Matrix kkt(16, 0.0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) at(kkt, 4, i, j) = at(a, 3, i, j);
  at(kkt, 4, 4, 1) = at(kkt, 4, 4, 2) = at(kkt, 4, 1, 4) = at(kkt, 4, 2, 4) = 1.0;
  std::vector<double> rhs = {v[0], v[1], v[2], 0.3};
  lapack_ref::gesv(kkt, rhs, 4, 1);

  setup(nv, 1);
  normal(a, v);
  const double r = 1.0 / std::sqrt(2.0);
  const Matrix s = {r, -r, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0};  // columns (1,-1,0)/sqrt2, (0,0,1), 0
  constraints(s, {0.15, 0.15, 0.0});
  int n = -1, nsing = -1;
  double sig = 0.0;
  solve(m_, 1, n, nsing, sig, 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(nsing, 0);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(shift(i), rhs[std::size_t(i - 1)], 1e-12) << i;
  EXPECT_NEAR(shift(1) + shift(2), 0.3, 1e-14);

  // Covariance of the constrained problem, Z (Z^t A Z)^-1 Z^t for another
  // basis Z of the plane: it does not depend on the basis.
  const Matrix z = {1.0, -1.0, 0.0, 1.0, -1.0, 2.0};  // 3 x 2
  Matrix red(4, 0.0);
  for (int k = 1; k <= 2; ++k)
    for (int l = 1; l <= 2; ++l)
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) at(red, 2, k, l) += at(z, 3, i, k) * at(a, 3, i, j) * at(z, 3, j, l);
  const Matrix rinv = lapack_ref::inverse(red, 2);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double c = 0.0;
      for (int k = 1; k <= 2; ++k)
        for (int l = 1; l <= 2; ++l) c += at(z, 3, i, k) * at(rinv, 2, k, l) * at(z, 3, j, l);
      EXPECT_NEAR(ami(i, j), c, 1e-12) << i << "," << j;
    }
  EXPECT_NEAR(m_.deriv.dera(1), m_.deriv.dera(2), 1e-12);  // p1 = 0.3 - p2: same uncertainty
}

TEST_F(Solve, ParameterWithoutDerivativeIsDiagonalised) {
  // Variable 3 has no derivative: a zero row and column.
  std::mt19937 gen(23);
  const Matrix a2 = spd(gen, 2);
  Matrix a(9, 0.0);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) at(a, 3, i, j) = at(a2, 2, i, j);
  const std::vector<double> v = {0.4, -0.7, 0.0};
  std::vector<double> x = {0.4, -0.7};
  lapack_ref::gesv(a2, x, 2, 1);
  const Matrix inv = lapack_ref::inverse(a2, 2);

  setup(3, 0);
  normal(a, v);
  int n = -1, nsing = -1;
  double sig = 1.0;
  solve(m_, 1, n, nsing, sig, 0);
  EXPECT_EQ(m_.npar.isolv, -2);  // kept for the cycles that follow
  EXPECT_EQ(m_.misc.warnings[0], 1);
  EXPECT_EQ(nsing, 1);
  EXPECT_NEAR(shift(1), x[0], 1e-12);
  EXPECT_NEAR(shift(2), x[1], 1e-12);
  EXPECT_EQ(shift(3), 0.0);
  EXPECT_NEAR(m_.deriv.dera(1), std::sqrt(at(inv, 2, 1, 1)), 1e-12);
  EXPECT_EQ(m_.deriv.dera(3), 0.0);
  const std::string out = listing();
  EXPECT_NE(out.find("  !!!!! LSQ matrix cannot be inverted by Gauss-Jordan method !!!!!\n"
                     "        A solution will be obtained throught diagonalization\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  Singularities:  1"), std::string::npos) << out;
  EXPECT_NE(out.find("  Linear dependencies among unconstrained variables"), std::string::npos);
  // The dependency names variable 3: its eigenvector is the unit vector e3.
  EXPECT_NE(out.find("0.000E+00[   1] 0.000E+00[   2]"), std::string::npos) << out;
  EXPECT_NE(out.find("0.100E+01[   3]"), std::string::npos) << out;
}

TEST_F(Solve, DependencyUnderConstraintInFullParameterSpace) {
  // p1 + p2 = 0.2 and variable 3 without derivative: the reduced matrix is
  // singular along S e2 = e3, which the listing names in the full space.
  std::mt19937 gen(37);
  const Matrix a2 = spd(gen, 2);
  Matrix a(9, 0.0);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) at(a, 3, i, j) = at(a2, 2, i, j);
  const std::vector<double> v = {0.3, 0.1, 0.0};
  setup(3, 1);
  normal(a, v);
  const double r = 1.0 / std::sqrt(2.0);
  constraints({r, -r, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0}, {0.1, 0.1, 0.0});
  int n = -1, nsing = -1;
  double sig = 0.0;
  solve(m_, 1, n, nsing, sig, 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(nsing, 1);
  EXPECT_EQ(m_.npar.isolv, -2);
  // Along the plane p = (0.1 + t, 0.1 - t): t minimises q(t) of the 2 x 2 problem.
  const double a11 = at(a2, 2, 1, 1), a12 = at(a2, 2, 1, 2), a22 = at(a2, 2, 2, 2);
  const double t = ((v[0] - v[1]) - 0.1 * (a11 + a12) + 0.1 * (a12 + a22)) / (a11 - 2 * a12 + a22);
  EXPECT_NEAR(shift(1), 0.1 + t, 1e-12);
  EXPECT_NEAR(shift(2), 0.1 - t, 1e-12);
  EXPECT_NEAR(shift(3), 0.0, 1e-15);
  EXPECT_EQ(m_.deriv.dera(3), 0.0);
  const std::string out = listing();
  EXPECT_NE(out.find("0.000E+00[   1] 0.000E+00[   2]"), std::string::npos) << out;
  EXPECT_NE(out.find("0.100E+01[   3]"), std::string::npos) << out;
}

TEST_F(Solve, SingularMatrixWithFullDiagonalFallsBackFromGaussJordan) {
  // Two identical columns: the diagonal test passes, the elimination meets a
  // zero pivot and the solution switches to diagonalisation.
  const Matrix a = {1.0, 1.0, 1.0, 1.0};
  setup(2, 0);
  normal(a, {1.0, 1.0});
  int n = -1, nsing = -1;
  double sig = 5.0;
  solve(m_, 1, n, nsing, sig, 0);
  EXPECT_EQ(m_.npar.isolv, -2);
  EXPECT_EQ(nsing, 1);
  EXPECT_EQ(m_.misc.warnings[0], 1);
  // Minimum-norm solution of x1 + x2 = 1.
  EXPECT_NEAR(shift(1), 0.5, 1e-12);
  EXPECT_NEAR(shift(2), 0.5, 1e-12);
  EXPECT_NEAR(sig, 4.0, 1e-12);
}

TEST_F(Solve, EigenvalueCutRemovingEverything) {
  std::mt19937 gen(29);
  const int nv = 4;
  setup(nv, 0);
  m_.npar.isolv = 2;
  m_.cnst.ecut = 2.0;  // every eigenvalue lies below twice the largest
  normal(spd(gen, nv), random_vector(gen, nv));
  int n = -1, nsing = -1;
  double sig = 3.0;
  solve(m_, 1, n, nsing, sig, 0);
  EXPECT_EQ(nsing, nv);
  for (int i = 1; i <= nv; ++i) {
    EXPECT_EQ(shift(i), 0.0);
    EXPECT_EQ(m_.deriv.dera(i), 0.0);
  }
  EXPECT_EQ(sig, 3.0);
}

TEST_F(Solve, NegativeCutKeepsNegativeEigenvalues) {
  // Eigenvalues 3 and -1 with EIGCUT -0.5: nothing is cut, and the inverse
  // holds the negative eigenvalue's part with its sign (its diagonal is
  // negative: uncertainties 0 with the warning).
  setup(2, 0);
  m_.npar.isolv = 2;
  m_.cnst.ecut = -0.5;
  normal({1.0, 2.0, 2.0, 1.0}, {1.0, -2.0});
  int n = -1, nsing = -1;
  double sig = 0.0;
  testing::internal::CaptureStdout();
  solve(m_, 1, n, nsing, sig, 0);
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_EQ(nsing, 0);
  const double inv[2][2] = {{-1.0 / 3.0, 2.0 / 3.0}, {2.0 / 3.0, -1.0 / 3.0}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) EXPECT_NEAR(ami(i, j), inv[i - 1][j - 1], 1e-14) << i << "," << j;
  EXPECT_NEAR(shift(1), -5.0 / 3.0, 1e-14);
  EXPECT_NEAR(shift(2), 4.0 / 3.0, 1e-14);
  EXPECT_EQ(m_.deriv.dera(1), 0.0);
  EXPECT_NE(screen.find("ami(i,i) < zero"), std::string::npos) << screen;
}

TEST_F(Solve, Damping) {
  std::mt19937 gen(31);
  const int nv = 5;
  const Matrix a = spd(gen, nv);
  const std::vector<double> v = random_vector(gen, nv);
  for (double damp : {1.0, 100.0}) {
    SCOPED_TRACE("DAMPLSQ " + std::to_string(damp));
    Model fresh;
    m_ = std::move(fresh);
    vq::units().close(12);
    setup(nv, 0);
    m_.cnst.damplsq = damp;
    normal(a, v);
    Matrix ad = a;
    if (damp > 1.0)
      for (int i = 1; i <= nv; ++i) at(ad, nv, i, i) *= 1.1;
    std::vector<double> x = v;
    lapack_ref::gesv(ad, x, nv, 1);
    int n = -1, nsing = -1;
    double sig = 0.0;
    solve(m_, 1, n, nsing, sig, 0);
    for (int i = 1; i <= nv; ++i) EXPECT_NEAR(shift(i), x[std::size_t(i - 1)], 1e-12);
  }
}

TEST_F(Solve, NoVariables) {
  setup(0, 0);
  int n = -1, nsing = -1;
  double sig = 2.0;
  EXPECT_NO_THROW(solve(m_, 1, n, nsing, sig, 0));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(nsing, 0);
  EXPECT_EQ(sig, 2.0);
}

TEST_F(Solve, EveryVariableFixedByConstraints) {
  setup(2, 2);
  normal({2.0, 0.5, 0.5, 1.0}, {1.0, 1.0});
  constraints(Matrix(4, 0.0), {0.25, -0.5});
  int n = -1, nsing = -1;
  double sig = 2.0;
  solve(m_, 1, n, nsing, sig, 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(nsing, 0);
  EXPECT_EQ(shift(1), 0.25);
  EXPECT_EQ(shift(2), -0.5);
  EXPECT_EQ(m_.deriv.dera(1), 0.0);
}

TEST_F(Solve, MatrixHoldingNonNumbersStops) {
  setup(3, 0);
  Matrix a = {2.0, 0.1, 0.2, 0.1, 3.0, 0.3, 0.2, 0.3, 4.0};
  at(a, 3, 3, 2) = std::nan("");
  normal(a, {1.0, 1.0, 1.0});
  int n = -1, nsing = -1;
  double sig = 0.0;
  EXPECT_THROW(solve(m_, 1, n, nsing, sig, 0), vq::Error);
}

TEST_F(Solve, LsqMatrixFileHoldsTheEquationsBeforeConstraints) {
  setup(2, 1);
  m_.ch3.cid = "";
  m_.ch3.mid = "";
  m_.cnst.damplsq = 100.0;
  normal({2.0, 0.5, 0.5, 1.0}, {1.5, -0.25});
  const double r = 1.0 / std::sqrt(2.0);
  constraints({r, r, 0.0, 0.0}, {0.1, -0.1});
  int n = -1, nsing = -1;
  double sig = 0.0;
  solve(m_, 3, n, nsing, sig, 1);
  std::ifstream f("vq.mat", std::ios::binary);
  ASSERT_TRUE(f) << "vq.mat not written";
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::size_t pos = 0;
  auto record = [&]() {
    std::int32_t len = 0, len2 = 0;
    std::memcpy(&len, bytes.data() + pos, 4);
    std::vector<char> rec(bytes.begin() + long(pos) + 4, bytes.begin() + long(pos) + 4 + len);
    std::memcpy(&len2, bytes.data() + pos + 4 + std::size_t(len), 4);
    EXPECT_EQ(len, len2);
    pos += 8 + std::size_t(len);
    return rec;
  };
  auto d = [](const std::vector<char>& rec, int k) {
    double x;
    std::memcpy(&x, rec.data() + 8 * k, 8);
    return x;
  };
  const auto head = record();
  ASSERT_EQ(head.size(), 4u);
  std::int32_t nv = 0;
  std::memcpy(&nv, head.data(), 4);
  EXPECT_EQ(nv, 2);
  const auto r1 = record(), r2 = record();
  ASSERT_EQ(r1.size(), 16u);
  ASSERT_EQ(r2.size(), 24u);
  EXPECT_EQ(d(r1, 0), 2.0);
  EXPECT_EQ(d(r1, 1), 1.5);
  EXPECT_EQ(d(r2, 0), 0.5);
  EXPECT_EQ(d(r2, 1), 1.0);
  EXPECT_EQ(d(r2, 2), -0.25);
  EXPECT_EQ(pos, bytes.size());
}
