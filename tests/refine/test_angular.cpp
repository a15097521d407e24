// Transformed indices, displacement factors and the multipole angular
// functions, against independent evaluations (reciprocal metric, full
// Gram-Charlier tensor sums, associated Legendre functions, quadrature on the
// sphere) and finite differences.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "refine/angular.hpp"
#include "refine/cellmetric.hpp"
#include "refine/modules.hpp"

using namespace vq::refine;

namespace {

constexpr double pi = 3.141592653589793;
using Mat = std::array<std::array<double, 3>, 3>;

Model small_model() {
  Model m;
  m.setdefaults();
  vq::common().verbose = -1;
  Model::Limits lim;
  lim.nat = 2;
  lim.nzz = 1;
  lim.ntb = 1;
  lim.nfunc = 2;
  lim.nov = 20;
  lim.nref = 10;
  m.create(lim);
  m.vqfit_init();
  return m;
}

Mat inverse(const Mat& a) {
  Mat r{};
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (a[i1][j1] * a[i2][j2] - a[i1][j2] * a[i2][j1]) / det;
    }
  return r;
}

// Reciprocal lengths of a triclinic cell from the inverse of its direct metric.
std::array<double, 3> reciprocal_lengths(double a, double b, double c, double al, double be, double ga) {
  const double ca = std::cos(al * pi / 180), cb = std::cos(be * pi / 180), cg = std::cos(ga * pi / 180);
  const Mat g = {{{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}}};
  const Mat gs = inverse(g);
  return {std::sqrt(gs[0][0]), std::sqrt(gs[1][1]), std::sqrt(gs[2][2])};
}

// The cell scale factors of the monomials as the cell set-up lays them out.
Prt make_prt(const std::array<double, 3>& rs) {
  Prt prt;
  auto& p = prt.p;
  const double p3 = pi * pi * pi, p4 = p3 * pi;
  for (int i = 0; i < 3; ++i) {
    p[std::size_t(i)] = pi * rs[std::size_t(i)];
    p[std::size_t(3 + i)] = 2 * pi * pi * rs[std::size_t(i)] * rs[std::size_t(i)];
  }
  p[6] = 4 * pi * pi * rs[0] * rs[1];
  p[7] = 4 * pi * pi * rs[0] * rs[2];
  p[8] = 4 * pi * pi * rs[1] * rs[2];
  for (int k = 9; k < 12; ++k) p[std::size_t(k)] = 4.0 / 3.0 * p3 * 1e-3;
  for (int k = 12; k < 18; ++k) p[std::size_t(k)] = 4 * p3 * 1e-3;
  p[18] = 8 * p3 * 1e-3;
  for (int k = 19; k < 22; ++k) p[std::size_t(k)] = 2.0 / 3.0 * p4 * 1e-4;
  for (int k = 22; k < 28; ++k) p[std::size_t(k)] = 8.0 / 3.0 * p4 * 1e-4;
  for (int k = 28; k < 31; ++k) p[std::size_t(k)] = 4 * p4 * 1e-4;
  for (int k = 31; k < 34; ++k) p[std::size_t(k)] = 8 * p4 * 1e-4;
  return prt;
}

// Index triples / quadruples of the C and D coefficients in monomial order.
constexpr int cidx[10][3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 1}, {0, 1, 1},
                             {0, 0, 2}, {0, 2, 2}, {1, 1, 2}, {1, 2, 2}, {0, 1, 2}};
constexpr int didx[15][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 0, 1}, {0, 1, 1, 1},
                             {0, 0, 0, 2}, {0, 2, 2, 2}, {1, 1, 1, 2}, {1, 2, 2, 2}, {0, 0, 1, 1},
                             {0, 0, 2, 2}, {1, 1, 2, 2}, {0, 0, 1, 2}, {0, 1, 1, 2}, {0, 1, 2, 2}};

// Full symmetric tensors from the distinct coefficients (sorted index key).
double ctensor(const double* c, int i, int j, int k) {
  std::array<int, 3> s{i, j, k};
  std::sort(s.begin(), s.end());
  for (int n = 0; n < 10; ++n)
    if (s[0] == cidx[n][0] && s[1] == cidx[n][1] && s[2] == cidx[n][2]) return c[n];
  return 0;
}
double dtensor(const double* d, int i, int j, int k, int l) {
  std::array<int, 4> s{i, j, k, l};
  std::sort(s.begin(), s.end());
  for (int n = 0; n < 15; ++n)
    if (s[0] == didx[n][0] && s[1] == didx[n][1] && s[2] == didx[n][2] && s[3] == didx[n][3]) return d[n];
  return 0;
}

// Real angular function of the table, from associated Legendre functions
// (no Condon-Shortley phase): coefficient c_lm times K^l P_l^m(cos theta)
// times cos(m phi) or sin(m phi).
struct Harm {
  int l, m;
  bool sine;
  double c;
};
constexpr Harm harm[24] = {{1, 1, false, 1},       {1, 1, true, 1},        {1, 0, false, 1},
                           {2, 0, false, 2},       {2, 1, false, 1. / 3},  {2, 1, true, 1. / 3},
                           {2, 2, false, 1. / 6},  {2, 2, true, 1. / 6},   {3, 0, false, 2},
                           {3, 1, false, 2. / 3},  {3, 1, true, 2. / 3},   {3, 2, false, 1. / 15},
                           {3, 2, true, 1. / 15},  {3, 3, false, 1. / 15}, {3, 3, true, 1. / 15},
                           {4, 0, false, 8},       {4, 1, false, 2. / 5},  {4, 1, true, 2. / 5},
                           {4, 2, false, 2. / 15}, {4, 2, true, 2. / 15},  {4, 3, false, 1. / 105},
                           {4, 3, true, 1. / 105}, {4, 4, false, 1. / 105}, {4, 4, true, 1. / 105}};

double legendre_form(int k, double K, double theta, double phi) {
  const Harm& h = harm[k];
  const double ang = h.sine ? std::sin(h.m * phi) : std::cos(h.m * phi);
  return h.c * std::pow(K, h.l) * std::assoc_legendre(unsigned(h.l), unsigned(h.m), std::cos(theta)) * ang;
}

}  // namespace

TEST(Angular, HkltransKeepsThePhase) {
  Sym sym;
  sym.rot[0] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // hexagonal x-y, x, z+1/6 and the screw -x, y+1/2, -z
  sym.rot[1] = {{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  sym.trans[1] = {0, 0, 1.0 / 6};
  sym.rot[2] = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  sym.trans[2] = {0, 0.5, 0};
  const std::array<int, 3> h{3, -2, 5};
  Monomials v{};
  double ht = -1;
  hkltrans(sym, 1, h, v, ht);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], -2);
  EXPECT_EQ(v[2], 5);
  EXPECT_EQ(ht, 0.0);
  hkltrans(sym, 3, h, v, ht);
  EXPECT_EQ(v[0], -3);
  EXPECT_EQ(v[1], -2);
  EXPECT_EQ(v[2], -5);
  EXPECT_DOUBLE_EQ(ht, -1.0);
  // h' . x + h . t = h . (R x + t) for any position
  const std::array<double, 3> x{0.13, 0.71, 0.42};
  hkltrans(sym, 2, h, v, ht);
  double lhs = ht, rhs = 0;
  for (int i = 0; i < 3; ++i) {
    lhs += v[std::size_t(i)] * x[std::size_t(i)];
    double xi = sym.trans[1][std::size_t(i)];
    for (int k = 0; k < 3; ++k) xi += sym.rot[1][std::size_t(i)][std::size_t(k)] * x[std::size_t(k)];
    rhs += h[std::size_t(i)] * xi;
  }
  EXPECT_NEAR(lhs, rhs, 1e-14);
  EXPECT_THROW(hkltrans(sym, 25, h, v, ht), vq::Error);
}

TEST(Angular, HarmonicAndGramCharlierFactors) {
  Model m = small_model();
  const auto rs = reciprocal_lengths(7.1, 9.3, 11.2, 81.0, 97.5, 104.0);
  const Prt prt = make_prt(rs);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> uni(-1, 1);
  Parame& p = m.parame;
  const double U[6] = {0.021, 0.017, 0.030, 0.004, -0.003, 0.002};
  for (int k = 1; k <= 6; ++k) p.b2(1, k) = U[k - 1];
  double C[10], D[15];
  for (int k = 0; k < 10; ++k) p.b3(1, k + 1) = C[k] = 0.05 * uni(rng);
  for (int k = 0; k < 15; ++k) p.b4(1, k + 1) = D[k] = 0.02 * uni(rng);
  const std::array<int, 3> h{3, -4, 6};

  // Independent: U* = diag(a*) U diag(a*), T = exp(-2 pi^2 h^T U* h)
  const Mat Um = {{{U[0], U[3], U[4]}, {U[3], U[1], U[5]}, {U[4], U[5], U[2]}}};
  double q = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) q += h[std::size_t(i)] * rs[std::size_t(i)] * Um[i][j] * rs[std::size_t(j)] * h[std::size_t(j)];
  const double T0 = std::exp(-2 * pi * pi * q);
  // Full tensor sums of the Gram-Charlier series (C times 1e-3, D times 1e-4 stored)
  double sc = 0, sd = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        sc += ctensor(C, i, j, k) * h[std::size_t(i)] * h[std::size_t(j)] * h[std::size_t(k)];
        for (int l = 0; l < 3; ++l) sd += dtensor(D, i, j, k, l) * h[std::size_t(i)] * h[std::size_t(j)] * h[std::size_t(k)] * h[std::size_t(l)];
      }
  const double gc_re = 1 + std::pow(2 * pi, 4) / 24 * 1e-4 * sd, gc_im = -std::pow(2 * pi, 3) / 6 * 1e-3 * sc;

  for (int type = 2; type <= 4; ++type) {
    Monomials prh{};
    prh.fill(99.0);
    for (int i = 0; i < 3; ++i) prh[std::size_t(i)] = h[std::size_t(i)];
    double T, Tr, Ti;
    temp(p, prt, 1, type, prh, T, Tr, Ti);
    EXPECT_NEAR(T, T0, 1e-13 * T0) << type;
    if (type == 2) {
      EXPECT_EQ(Tr, 0.0);
      EXPECT_EQ(Ti, 0.0);
      EXPECT_EQ(prh[9], 0.0);   // beyond the type's order
      EXPECT_EQ(prh[33], 0.0);
    } else {
      const double re = type == 4 ? gc_re : 1.0;
      EXPECT_NEAR(Tr, T0 * re, 1e-12 * T0) << type;
      EXPECT_NEAR(Ti, T0 * gc_im, 1e-12 * T0) << type;
    }
  }

  // The cell set-up's own factors give the same displacement factor.
  const double cell[6] = {7.1, 9.3, 11.2, 81.0, 97.5, 104.0};
  for (int k = 0; k < 6; ++k) m.metric(k + 1) = cell[k];
  m.vqrevision = 5.0;  // coefficients of the Miller-index monomials already
  celm(m, 4, 0);
  for (int k = 1; k <= 34; ++k) EXPECT_NEAR(m.prt(k), prt(k), 1e-12 * std::abs(prt(k))) << "prt " << k;
  {
    Monomials w{};
    for (int i = 0; i < 3; ++i) w[std::size_t(i)] = h[std::size_t(i)];
    double t, tr, ti;
    temp(p, m.prt, 1, 4, w, t, tr, ti);
    EXPECT_NEAR(t, T0, 1e-12 * T0);
    EXPECT_NEAR(ti, T0 * gc_im, 1e-12 * T0);
  }

  // Derivatives from the scaled monomials left in prh: dT/dU_k = -q_k T,
  // dTi/dC_k = -c_k T, dTr/dD_k = d_k T; checked by central differences.
  Monomials prh{};
  for (int i = 0; i < 3; ++i) prh[std::size_t(i)] = h[std::size_t(i)];
  double T, Tr, Ti;
  temp(p, prt, 1, 4, prh, T, Tr, Ti);
  const Monomials scaled = prh;
  auto eval = [&](Array2<double>& arr, int k, double delta, int which) {
    const double keep = arr(1, k);
    arr(1, k) = keep + delta;
    Monomials w{};
    for (int i = 0; i < 3; ++i) w[std::size_t(i)] = h[std::size_t(i)];
    double t, tr, ti;
    temp(p, prt, 1, 4, w, t, tr, ti);
    arr(1, k) = keep;
    return which == 0 ? t : which == 1 ? tr : ti;
  };
  const double dh = 1e-6;
  for (int k = 1; k <= 6; ++k) {
    const double num = (eval(p.b2, k, dh, 0) - eval(p.b2, k, -dh, 0)) / (2 * dh);
    EXPECT_NEAR(-scaled[std::size_t(2 + k)] * T, num, 1e-6 * std::abs(num) + 1e-12) << "U" << k;
  }
  for (int k = 1; k <= 10; ++k) {
    const double num = (eval(p.b3, k, dh, 2) - eval(p.b3, k, -dh, 2)) / (2 * dh);
    EXPECT_NEAR(-scaled[std::size_t(8 + k)] * T, num, 1e-7 * std::abs(num) + 1e-12) << "C" << k;
  }
  for (int k = 1; k <= 15; ++k) {
    const double num = (eval(p.b4, k, dh, 1) - eval(p.b4, k, -dh, 1)) / (2 * dh);
    EXPECT_NEAR(scaled[std::size_t(18 + k)] * T, num, 1e-7 * std::abs(num) + 1e-12) << "D" << k;
  }
  EXPECT_THROW(temp(p, prt, 1, 1, prh, T, Tr, Ti), vq::Error);
}

// The angular functions are the associated-Legendre forms times the factors,
// in the atom's local frame given by atoms::d.
TEST(Angular, FunctionsInTheLocalFrame) {
  Model m = small_model();
  m.atoms.npol(1) = 4;
  // local axes: a rotation about (1, 2, 2)/3 by 0.7 rad
  const double ax[3] = {1. / 3, 2. / 3, 2. / 3}, c = std::cos(0.7), s = std::sin(0.7);
  Mat R{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      R[i][j] = (i == j ? c : 0) + (1 - c) * ax[i] * ax[j];
      const int k = 3 - i - j;
      if (i != j) R[i][j] += ((j == (i + 1) % 3) ? -1 : 1) * s * ax[k];
    }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.atoms.d(3 * i + j + 1, 1) = R[i][j];

  const double K = 1.37, theta = 1.1, phi = -2.3;
  const double loc[3] = {K * std::sin(theta) * std::cos(phi), K * std::sin(theta) * std::sin(phi), K * std::cos(theta)};
  Monomials v{};
  for (int j = 0; j < 3; ++j)  // v = R^T loc, so that R v = loc
    for (int i = 0; i < 3; ++i) v[std::size_t(j)] += R[i][j] * loc[i];
  angular(m.atoms, m.hklpro, 1, v);
  for (int k = 0; k < 24; ++k) {
    const double expect = m.hklpro.sphr[std::size_t(k < 3 ? 0 : k < 4 ? 1 : k < 8 ? 2 : k < 9 ? 3 : k < 11 ? 4 : k < 13 ? 5 : k < 15 ? 6 : k < 16 ? 7 : k < 18 ? 8 : k < 20 ? 9 : k < 22 ? 10 : 11)] *
                          legendre_form(k, K, theta, phi);
    EXPECT_NEAR(m.hklpro.anglm[std::size_t(k)], expect, 1e-12 * std::max(1.0, std::abs(expect))) << k + 1;
  }

  // Along the local z axis only anglm(3), (4), (9), (16) are non-zero.
  const double zl[3] = {0, 0, 0.9};
  v = {};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) v[std::size_t(j)] += R[i][j] * zl[i];
  angular(m.atoms, m.hklpro, 1, v);
  for (int k = 1; k <= 24; ++k) {
    if (k == 3 || k == 4 || k == 9 || k == 16)
      EXPECT_GT(std::abs(m.hklpro.anglm[std::size_t(k - 1)]), 1e-3) << k;
    else
      EXPECT_NEAR(m.hklpro.anglm[std::size_t(k - 1)], 0.0, 1e-14) << k;
  }

  // Order 1 fills only the dipoles.
  m.atoms.npol(1) = 1;
  m.hklpro.anglm.fill(42.0);
  angular(m.atoms, m.hklpro, 1, v);
  EXPECT_NE(m.hklpro.anglm[2], 42.0);
  EXPECT_EQ(m.hklpro.anglm[3], 42.0);
}

// Each factor is 4 pi times the density normalisation (integral of |d_lm| over
// the sphere = 2, Hansen & Coppens 1978) with the sign of i^l, given the
// Legendre forms checked above; and the 24 functions are mutually orthogonal
// (Gauss-Legendre in cos theta, uniform in phi: exact for these polynomials).
TEST(Angular, FactorsNormaliseTheDensityFunctions) {
  Model m = small_model();
  const int sidx[24] = {0, 0, 0, 1, 2, 2, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 9, 10, 10, 11, 11};
  for (int k = 0; k < 24; ++k) {
    const Harm& h = harm[k];
    const int n = 400000;
    double sum = 0;
    for (int i = 0; i < n; ++i)
      sum += std::abs(std::assoc_legendre(unsigned(h.l), unsigned(h.m), -1 + (i + 0.5) * 2.0 / n));
    const double phi_int = h.m == 0 ? 2 * pi : 4.0;  // integral of |cos m phi| or |sin m phi|
    const double S = m.hklpro.sphr[std::size_t(sidx[k])];
    EXPECT_NEAR(std::abs(S) * h.c * sum * 2.0 / n * phi_int / (4 * pi), 2.0, 2e-6) << k + 1;
    EXPECT_GT((h.l == 1 || h.l == 4 ? 1 : -1) * S, 0.0) << k + 1;  // real sign of i^l
  }

  m.atoms.npol(1) = 4;
  for (int i = 0; i < 3; ++i) m.atoms.d(4 * i + 1, 1) = 1.0;
  // 12-point Gauss-Legendre nodes
  const int ng = 12, np = 24;
  std::array<double, ng> xg{}, wg{};
  for (int i = 0; i < ng; ++i) {
    double x = std::cos(pi * (i + 0.75) / (ng + 0.5)), dp = 0;
    for (int it = 0; it < 50; ++it) {
      const double p = std::legendre(ng, x), p1 = std::legendre(ng - 1, x);
      dp = ng * (x * p - p1) / (x * x - 1);
      x -= p / dp;
    }
    xg[std::size_t(i)] = x;
    wg[std::size_t(i)] = 2 / ((1 - x * x) * dp * dp);
  }
  std::array<std::array<double, 24>, 24> gram{};
  Monomials v{};
  for (int it = 0; it < ng; ++it) {
    const double ct = xg[std::size_t(it)], st = std::sqrt(1 - ct * ct);
    for (int ip = 0; ip < np; ++ip) {
      const double ph = ip * 2 * pi / np;
      v[0] = st * std::cos(ph);
      v[1] = st * std::sin(ph);
      v[2] = ct;
      angular(m.atoms, m.hklpro, 1, v);
      const auto& a = m.hklpro.anglm;
      for (int k = 0; k < 24; ++k)
        for (int j = 0; j <= k; ++j)
          gram[std::size_t(k)][std::size_t(j)] += wg[std::size_t(it)] * a[std::size_t(k)] * a[std::size_t(j)];
    }
  }
  for (int k = 0; k < 24; ++k)
    for (int j = 0; j < k; ++j)
      EXPECT_NEAR(gram[std::size_t(k)][std::size_t(j)], 0.0, 1e-11 * gram[std::size_t(k)][std::size_t(k)])
          << k + 1 << "," << j + 1;
}

// mulpol against a direct sum over the associated-Legendre forms.
TEST(Angular, MulpolSumsMatchDirectEvaluation) {
  Model m = small_model();
  for (int i = 0; i < 3; ++i) m.atoms.d(4 * i + 1, 1) = 1.0;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> uni(-0.3, 0.3);
  for (int k = 1; k <= 26; ++k) m.parame.pa(1, k) = k <= 2 ? 4.1 - 3 * (k - 1) : uni(rng);
  const std::array<double, 7> F{9.0, 0.71, 0.55, 0.31, 0.18, 0.09, 0.04};
  const double K = 0.83, theta = 0.6, phi = 2.2;
  Monomials v{};
  v[0] = K * std::sin(theta) * std::cos(phi);
  v[1] = K * std::sin(theta) * std::sin(phi);
  v[2] = K * std::cos(theta);
  const int first[5] = {0, 0, 3, 8, 15};
  const int sidx[24] = {0, 0, 0, 1, 2, 2, 2, 2, 3, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 9, 10, 10, 11, 11};
  for (int npol = -1; npol <= 4; ++npol) {
    m.atoms.npol(1) = npol;
    double w = -5, e = 0.25;
    mulpol(m.atoms, m.parame, m.hklpro, 1, v, F, w, e);
    double we = npol >= 0 ? 4.1 * F[1] + 1.1 * F[2] : 0.0, ee = 0.25;
    for (int l = 1; l <= std::max(npol, 0); ++l) {
      double vl = 0;
      for (int mm = 0; mm <= 2 * l; ++mm) {
        const int k = first[l] + mm;
        vl += m.parame.pa(1, l * l + 2 + mm) * m.hklpro.sphr[std::size_t(sidx[k])] * legendre_form(k, K, theta, phi);
      }
      (l % 2 ? ee : we) += F[std::size_t(l + 2)] * vl;
    }
    EXPECT_NEAR(w, we, 1e-13) << npol;
    EXPECT_NEAR(e, ee, 1e-13) << npol;
  }
}
