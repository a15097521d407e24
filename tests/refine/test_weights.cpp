// Weights of every branch of the WEIGHT scheme against their closed forms,
// residual sums against direct summation, and the block accumulation of the
// normal equations against a plain scalar accumulation, for a large model
// also on several threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "refine/modules.hpp"
#include "refine/weights.hpp"

using namespace vq::refine;

namespace {

// Builds an empty model whose derivative block holds `block` rows (iref_1) of up to nov variables;
// matset takes its limits from these sizes. The limits go to create first, then vqfit_init runs on
// the created model, and the derivative block comes last. The caller still has to call
// creatematrix on m.deriv before matset, which otherwise throws.
Model small_model(int nov, int block, int nref) {
  Model m;
  m.setdefaults();
  vq::common().verbose = -1;
  Model::Limits lim;
  lim.nat = 1;
  lim.nzz = 1;
  lim.ntb = 1;
  lim.nfunc = 2;
  lim.nov = nov;
  lim.nref = nref;
  lim.iref_1 = block;
  m.create(lim);
  m.vqfit_init();
  m.deriv_mat.allocatederivmat(nov);  // the block the variable list makes for nov variables
  return m;
}

// Fills the current reflection as weigh and resid expect it, deriving the values on F from those
// on F^2. With fo2 = 400 and sfo2 = 12, fo is 20 and sfo is 12/40 = 0.3. fcs2 must not be
// negative, since its root is taken.
void set_obs(Model& m, double fo2, double sfo2, double fcs2, double s) {
  Refl& r = m.refl;
  r.fo2 = fo2;
  r.sfo2 = sfo2;
  // A negative Fo^2 keeps its sign on F: -50 gives about -7.07.
  r.fo = fo2 >= 0 ? std::sqrt(fo2) : -std::sqrt(-fo2);
  // The propagated sigma divides by Fo, so zero or negative intensities take sqrt(sigma(F^2))
  // instead.
  r.sfo = fo2 > 0 ? sfo2 / (2 * r.fo) : std::sqrt(sfo2);
  r.fcs2 = fcs2;
  r.fcs = std::sqrt(fcs2);
  r.sinthl = s;
  r.sinth2 = s * s;
}

// sigma(F) = sqrt(Fo^2 + 1/sw2) - Fo, the weight on F that goes with w2
double w1_of(double fo, double w2) {
  // For fo = 20 and w2 = 1/144, 1/sqrt(w2) is 12, sigma is sqrt(412) - 20 = 0.298 and the result
  // is about 11.28.
  const double sig = std::sqrt(fo * fo + 1.0 / std::sqrt(std::abs(w2))) - fo;
  return 1.0 / (sig * sig);
}

struct WeightCase {
  std::string name;
  std::array<double, 6> wght;
  double fo2, sfo2, fcs2, s;
  double w2;  // expected, from the closed form
};

TEST(Weights, EveryBranchAgainstClosedForms) {
  Model m = small_model(4, 2, 10);
  const double lambda = m.cnst.wave;
  // The same f goes into the closed form and into wght[5], so both sides mix Fo^2 and Fc^2 in
  // equal proportion.
  const double f = 0.33333298563957214;
  auto shelx = [&](double a, double b, double c, double d, double e, double fo2, double sfo2, double fcs2,
                   double s) {
    // For Fo^2 = 400 and Fc^2 = 380, P is about 386.67. With a = 0.05, b = 2.3 and sigma 12 the
    // denominator is 144 + 373.8 + 889.3 = 1407.1.
    const double P = f * std::max(fo2, 0.0) + (1 - f) * fcs2;
    double q = 1.0;
    // At s = 0.4, c = 1.5 gives exp(0.24) = 1.271 and c = -1.5 gives 1 - exp(-0.24) = 0.213, so
    // the first raises weights with angle and the second lowers them most at small angles.
    if (c > 0) q = std::exp(c * s * s);
    if (c < 0) q = 1 - std::exp(c * s * s);
    return q / (sfo2 * sfo2 + (a * P) * (a * P) + b * P + d + e * s * lambda);
  };
  const std::vector<WeightCase> cases = {
      {"scheme 0 0 0 0 0", {0, 0, 0, 0, 0, f}, 400, 12, 380, 0.4, 1.0 / (12.0 * 12.0)},
      {"a b", {0.05, 2.3, 0, 0, 0, f}, 400, 12, 380, 0.4, shelx(0.05, 2.3, 0, 0, 0, 400, 12, 380, 0.4)},
      {"a b c>0", {0.05, 2.3, 1.5, 0, 0, f}, 400, 12, 380, 0.4, shelx(0.05, 2.3, 1.5, 0, 0, 400, 12, 380, 0.4)},
      {"a b c<0", {0.05, 2.3, -1.5, 0, 0, f}, 400, 12, 380, 0.4, shelx(0.05, 2.3, -1.5, 0, 0, 400, 12, 380, 0.4)},
      {"d e", {0.02, 0, 0, 3.1, 7.5, f}, 90, 5, 95, 0.6, shelx(0.02, 0, 0, 3.1, 7.5, 90, 5, 95, 0.6)},
      // a weak reflection with a negative Fo^2: P takes max(Fo^2, 0)
      {"negative Fo2", {0.1, 5.0, 0, 0, 0, f}, -50, 2, 1, 0.3, shelx(0.1, 5.0, 0, 0, 0, -50, 2, 1, 0.3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m.misc.wght = c.wght;
    set_obs(m, c.fo2, c.sfo2, c.fcs2, c.s);
    weigh(m);
    const Refl& r = m.refl;
    EXPECT_NEAR(r.w2, c.w2, 1e-14 * c.w2);
    EXPECT_GT(r.w2, 0.0);
    EXPECT_NEAR(r.sw2, std::sqrt(c.w2), 1e-14);
    if (c.fo2 >= 0) {
      EXPECT_NEAR(r.w1, w1_of(r.fo, r.w2), 1e-10 * r.w1);
    } else {
      // Multiplying out 1/(sqrt(Fo^2 + 1/sw2) - Fo) gives Fo*sw2 + sqrt(sw2 + w2*Fo^2). With a
      // negative Fo^2 the root's argument t can fall below zero and the root is dropped. Here t is
      // about -6.4, so sw1 is about -2.61: negative, while w1, its square, stays positive.
      const double t = r.sw2 + r.w2 * c.fo2;
      EXPECT_NEAR(r.sw1, t > 0 ? r.fo * r.sw2 + std::sqrt(t) : r.fo * r.sw2, 1e-14);
    }
    EXPECT_NEAR(r.w1, r.sw1 * r.sw1, 1e-14 * r.w1);
    // r refers to m.refl, which weigh0 writes to, so the results of weigh are copied first. The
    // two routines must then agree exactly, not just within a tolerance.
    Refl keep = r;
    weigh0(m);
    EXPECT_EQ(m.refl.w2, keep.w2);
    EXPECT_EQ(m.refl.w1, keep.w1);
  }

  // unit weights
  m.misc.wght = {-1, 0.5, 0, 0, 0, f};
  set_obs(m, 400, 12, 380, 0.4);
  // The negative first constant selects unit weights, and the 0.5 given for b has no effect.
  weigh(m);
  EXPECT_EQ(m.refl.w1, 1.0);
  EXPECT_EQ(m.refl.w2, 1.0);
  EXPECT_EQ(m.refl.sw1, 1.0);
  EXPECT_EQ(m.refl.sw2, 1.0);

  // default scheme: 1/sigma^2, a zero sigma leaves the weight at 1
  m.misc.initialize_misc();
  // The reflection is still the one set for the unit weights, with sfo2 = 12 and sfo = 0.3.
  weigh(m);
  EXPECT_DOUBLE_EQ(m.refl.w2, 1.0 / 144.0);
  EXPECT_DOUBLE_EQ(m.refl.w1, 1.0 / (m.refl.sfo * m.refl.sfo));
  EXPECT_DOUBLE_EQ(m.refl.sw1, 1.0 / m.refl.sfo);
  m.refl.sfo = 0.0;
  m.refl.sfo2 = 0.0;
  weigh(m);
  EXPECT_EQ(m.refl.w1, 1.0);
  EXPECT_EQ(m.refl.w2, 1.0);

  // a scheme whose denominator is 0: w2 = sw2 = 1 and w1 from t = Fo^2
  m.misc.wght = {0, 0, 0, 0, 0, f};
  set_obs(m, 400, 0, 380, 0.4);
  weigh(m);
  EXPECT_EQ(m.refl.w2, 1.0);
  EXPECT_EQ(m.refl.sw2, 1.0);
  // Here t = sw2 + w2*Fo^2 = 1 + 400, so w1 is not 1 although w2 is, unlike the default scheme
  // with zero sigma.
  EXPECT_DOUBLE_EQ(m.refl.sw1, 20.0 + std::sqrt(401.0));
}

// Accepted, rejected and zero-weight reflections; F and F^2; a negative
// Fo^2 under the SHELX scheme leaves every sum finite and the weighted R
// factors real.
TEST(Weights, ResidualSumsAgainstDirectFormulas) {
  // A new model for each setting starts the sums from zero, because resid adds to what is there.
  for (bool f2 : {true, false}) {
    Model m = small_model(4, 2, 10);
    m.misc.wght = {0.1, 5.0, 0, 0, 0, 0.33333298563957214};
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double r1num0 = 0, r1den0 = 0, r2num0 = 0, r2den0 = 0, r1num = 0, r1den = 0, r2num = 0, r2den = 0;
    double sig0 = 0, r1wnum = 0, r1wden = 0, r2wnum = 0, r2wden = 0, sig = 0;
    for (int n = 0; n < 40; ++n) {
      const double fo2 = n % 9 == 4 ? -30.0 * u(gen) : 500.0 * u(gen) + 1.0;
      // C++ does not fix the order in which these arguments draw their numbers, so values may
      // differ between compilers. The checks still hold because they read the stored reflection.
      set_obs(m, fo2, 2.0 + 5.0 * u(gen), 500.0 * u(gen) + 0.5, 0.1 + 0.8 * u(gen));
      weigh(m);
      if (n % 7 == 3) m.refl.sw1 = m.refl.sw2 = m.refl.w1 = m.refl.w2 = 0.0;  // zero weight
      // The three periods overlap at n = 31, which is negative, zero-weighted and rejected at
      // once.
      const int code = n % 5 == 1 ? -2 : 0;
      resid(m, f2, code);
      const Refl& r = m.refl;
      const double dF = r.fo - r.fcs, dF2 = r.fo2 - r.fcs2;
      const double sw = f2 ? r.sw2 : r.sw1;
      // These three values describe the current reflection and are set for rejected and
      // zero-weight ones too.
      EXPECT_EQ(m.rfactors.dsqrtw, sw);
      EXPECT_DOUBLE_EQ(m.rfactors.wdy, sw * (f2 ? dF2 : dF));
      EXPECT_DOUBLE_EQ(m.rfactors.df, std::abs(dF));
      r1num0 += std::abs(dF);
      r1den0 += std::abs(r.fo);
      r2num0 += std::abs(dF2);
      r2den0 += std::abs(r.fo2);
      // The r1 and r2 sums ending in 0 take in every reflection, the others only accepted ones
      // with a weight. sig0 belongs to the second group despite its name.
      if (sw == 0.0 || code < 0) continue;
      r1num += std::abs(dF);
      r1den += std::abs(r.fo);
      r2num += std::abs(dF2);
      r2den += std::abs(r.fo2);
      sig0 += std::pow(f2 ? dF2 / r.sfo2 : dF / r.sfo, 2);
      r1wnum += r.w1 * dF * dF;
      r1wden += r.w1 * r.fo * r.fo;
      r2wnum += r.w2 * dF2 * dF2;
      r2wden += r.w2 * r.fo2 * r.fo2;
      sig += std::pow(sw * (f2 ? dF2 : dF), 2);
    }
    const Rfactors& rf = m.rfactors;
    const double tol = 1e-12;
    EXPECT_NEAR(rf.r1num0, r1num0, tol * r1num0);
    EXPECT_NEAR(rf.r1den0, r1den0, tol * r1den0);
    EXPECT_NEAR(rf.r2num0, r2num0, tol * r2num0);
    EXPECT_NEAR(rf.r2den0, r2den0, tol * r2den0);
    EXPECT_NEAR(rf.r1num, r1num, tol * r1num);
    EXPECT_NEAR(rf.r1den, r1den, tol * r1den);
    EXPECT_NEAR(rf.r2num, r2num, tol * r2num);
    EXPECT_NEAR(rf.r2den, r2den, tol * r2den);
    EXPECT_NEAR(rf.sig0, sig0, tol * sig0);
    EXPECT_NEAR(rf.r1wnum, r1wnum, tol * r1wnum);
    EXPECT_NEAR(rf.r1wden, r1wden, tol * r1wden);
    EXPECT_NEAR(rf.r2wnum, r2wnum, tol * r2wnum);
    EXPECT_NEAR(rf.r2wden, r2wden, tol * r2wden);
    EXPECT_NEAR(rf.sig, sig, tol * sig);
    EXPECT_LT(rf.r1num, rf.r1num0);
    EXPECT_GT(rf.r2wnum, 0.0);
    EXPECT_TRUE(std::isfinite(std::sqrt(rf.r2wnum / rf.r2wden)));
    EXPECT_TRUE(std::isfinite(std::sqrt(rf.r1wnum / rf.r1wden)));
  }
}

// A zero sigma adds nothing to the sum of (delta/sigma)^2.
TEST(Weights, ZeroSigmaKeepsSumsFinite) {
  Model m = small_model(4, 2, 10);
  set_obs(m, 100, 0, 90, 0.3);
  m.refl.sfo = 0.0;
  weigh(m);
  resid(m, true, 0);
  resid(m, false, 0);
  EXPECT_EQ(m.rfactors.sig0, 0.0);
  // Both calls add to the same sum with unit weights: (100 - 90)^2 = 100 on F^2 and (10 - 9.487)^2
  // = 0.263 on F.
  EXPECT_DOUBLE_EQ(m.rfactors.sig, 100.0 + std::pow(10.0 - std::sqrt(90.0), 2));
}

// Blocks of random rows, the last one partial (zero-padded or by row count),
// against the scalar sums; only the lower triangle of am changes.
TEST(Weights, MatsetAgainstScalarAccumulation) {
  // nv is smaller than nmat, so a mix-up between the variables in use and the stride of am would
  // show.
  const int nv = 9, block = 5, nmat = 12;
  Model m = small_model(20, block, 100);
  m.deriv.creatematrix(nmat, 1, 1);
  std::mt19937 gen(11);
  std::normal_distribution<double> g(0.0, 1.0);
  const double sentinel = 123.25;
  m.deriv.am.fill(sentinel);
  for (int j = 1; j <= nmat; ++j)
    for (int i = 1; i <= j; ++i) m.deriv.am((i - 1) * nmat + j) = 0.0;
  m.deriv.v.fill(0.0);
  std::vector<double> am(std::size_t(nv * nv), 0.0), v(std::size_t(nv), 0.0);
  DerivMat& dm = m.deriv_mat;
  const int nrefl = 2 * block + 3;
  int row = 0;
  bool padded = false;
  auto flush = [&](int rows) {
    if (padded) {
      // A row count of -1 makes matset use the whole block, so rows left from the previous block
      // must be cleared first: with 3 new rows, rows 4 and 5.
      for (int r = rows + 1; r <= block; ++r) {
        for (int k = 1; k <= dm.nov1; ++k) dm.dera_1(k, r) = 0.0;
        dm.dsqrtw_1(r) = dm.wdy_1(r) = 0.0;
      }
      matset(m, nv, -1);
    } else {
      matset(m, nv, rows);
    }
  };
  // am and v are not cleared between the passes, so the final comparison covers 26 rows.
  for (bool pad : {false, true}) {
    padded = pad;
    for (int n = 1; n <= nrefl; ++n) {
      ++row;
      std::vector<double> d(static_cast<std::size_t>(nv));
      for (int k = 1; k <= nv; ++k) d[std::size_t(k - 1)] = dm.dera_1(k, row) = g(gen);
      const double sw = std::abs(g(gen)), wdy = g(gen);
      dm.dsqrtw_1(row) = sw;
      dm.wdy_1(row) = wdy;
      for (int i = 0; i < nv; ++i) {
        // wdy already carries one factor sqrt(w), as resid produces it, so the derivative needs
        // only one more. The matrix takes one on each derivative.
        v[std::size_t(i)] += d[std::size_t(i)] * sw * wdy;
        for (int j = i; j < nv; ++j) am[std::size_t(i * nv + j)] += d[std::size_t(i)] * sw * d[std::size_t(j)] * sw;
      }
      if (row == block) {
        matset(m, nv);
        row = 0;
      }
    }
    ASSERT_EQ(row, 3);
    flush(row);
    row = 0;
  }
  for (int i = 1; i <= nv; ++i) {
    // The sums have mixed signs and may cancel, so the tolerance has an absolute part as well.
    EXPECT_NEAR(m.deriv.v(i), v[std::size_t(i - 1)], 1e-12 * (1 + std::abs(v[std::size_t(i - 1)])));
    for (int j = i; j <= nv; ++j) {
      const double want = am[std::size_t((i - 1) * nv + j - 1)];
      EXPECT_NEAR(m.deriv.am((i - 1) * nmat + j), want, 1e-12 * (1 + std::abs(want))) << i << " " << j;
    }
  }
  for (int j = 1; j <= nmat; ++j)
    for (int i = j + 1; i <= nmat; ++i) EXPECT_EQ(m.deriv.am((i - 1) * nmat + j), sentinel) << i << " " << j;
  for (int k = nv + 1; k <= 20; ++k) EXPECT_EQ(m.deriv.v(k), 0.0);
  EXPECT_GE(m.times.tmat[0], 0.0);
  EXPECT_EQ(m.times.tmat[1], 0.0);
  EXPECT_EQ(m.times.tmat[0], m.times.tmat[2]);

  // limits
  EXPECT_THROW(matset(m, 21, -1), vq::Error);
  // Three separate limits: 21 variables exceed the derivative block's 20, 6 rows exceed its 5, and
  // 13 variables fit the block but not the matrix of 12.
  EXPECT_THROW(matset(m, nv, block + 1), vq::Error);
  EXPECT_THROW(matset(m, nmat + 1, -1), vq::Error);
  Model fresh = small_model(20, block, 100);
  EXPECT_THROW(matset(fresh, nv, -1), vq::Error);
}

// A large model's update runs in tiles on the program's threads:
// against the scalar sums, the other triangle untouched, and to the last bit
// the same on one thread and on three.
TEST(Weights, LargeModelUpdateIsTheSameOnAnyNumberOfThreads) {
  const int nv = large_model_variables + 88, block = 24, nblocks = 3;
  std::mt19937 gen(5);
  std::normal_distribution<double> g(0.0, 1.0);
  // The data are drawn once, outside accumulate, so both thread counts work on identical input.
  std::vector<double> d(std::size_t(nv) * block * nblocks), sw(std::size_t(block) * nblocks), wdy(sw.size());
  for (double& x : d) x = g(gen);
  for (std::size_t r = 0; r < sw.size(); ++r) {
    sw[r] = std::abs(g(gen));
    wdy[r] = g(gen);
  }
  const double sentinel = -7.5;
  auto accumulate = [&](const char* threads) {
    ::setenv("OMP_NUM_THREADS", threads, 1);
    Model m = small_model(nv, block, 1000);
    m.deriv.creatematrix(nv, 1, 1);
    m.deriv.am.fill(sentinel);
    for (int j = 1; j <= nv; ++j)
      for (int i = j; i <= nv; ++i) m.deriv.am((j - 1) * nv + i) = 0.0;
    m.deriv.v.fill(0.0);
    for (int b = 0; b < nblocks; ++b) {
      for (int r = 1; r <= block; ++r) {
        const std::size_t row = std::size_t(b * block + r - 1);
        for (int k = 1; k <= nv; ++k) m.deriv_mat.dera_1(k, r) = d[row * std::size_t(nv) + std::size_t(k - 1)];
        m.deriv_mat.dsqrtw_1(r) = sw[row];
        m.deriv_mat.wdy_1(r) = wdy[row];
      }
      matset(m, nv);
    }
    ::unsetenv("OMP_NUM_THREADS");
    // The matrix is copied out because the model ends with this call.
    return std::vector<double>(m.deriv.am.flat().begin(), m.deriv.am.flat().begin() + std::ptrdiff_t(nv) * nv);
  };
  const auto one = accumulate("1"), three = accumulate("3");
  // Rounding depends on the order of additions, so each element must sum its rows in an order
  // independent of the thread count.
  EXPECT_TRUE(one == three);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nv; ++i) {
      const double got = one[std::size_t(j) * std::size_t(nv) + std::size_t(i)];
      if (i < j) {
        // ASSERT stops at the first bad element instead of reporting a whole triangle.
        ASSERT_EQ(got, sentinel) << i << " " << j;
        continue;
      }
      double want = 0.0;
      for (std::size_t r = 0; r < sw.size(); ++r)
        want += d[r * std::size_t(nv) + std::size_t(i)] * d[r * std::size_t(nv) + std::size_t(j)] * sw[r] * sw[r];
      ASSERT_NEAR(got, want, 1e-12 * (1.0 + std::abs(want))) << i << " " << j;
    }
}

}  // namespace
