// Exact electrostatics of the pseudoatom model.
//
// The potential of a density rho(r) Y(direction), Y a real harmonic of
// order l, is 4 pi/(2l+1) Y F_l(R) (Laplace expansion of 1/|r - r'|; e.g.
// Jackson, Classical Electrodynamics, 3rd ed., section 4.1).
#include "properties/eval/elpot.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/vqtextio.hpp"
#include "density/misc.hpp"
#include "density/ylm_new.hpp"
#include "density/ylm_poly.hpp"

namespace vq::props {

namespace {

// Evaluates the electrostatic potential, field and field gradient of the pseudoatoms at a point.
// The total is a sum over masked atoms: Z/R for the nucleus, and for the electrons radial
// integrals F of core, valence and deformation terms, the last times a harmonic Y. Near a nucleus
// a central branch replaces F and Y by F/R^l and R^l Y, which avoids dividing by a vanishing R;
// both factors must come from the same branch. Entry 0 of a result is the potential, entries 1-3
// and 4-9 are minus its first and second derivatives, and ipar (1 to 3) says how far to go.
constexpr double kFourPi = 12.566370614359172;
constexpr double kSeriesTolerance = 1e-14;
constexpr int kMaxTerms = 2000;

// The six field-gradient pairs xx, xy, xz, yy, yz, zz.
constexpr int kPa[6] = {0, 0, 0, 1, 1, 2};
constexpr int kPb[6] = {0, 1, 2, 1, 2, 2};
// Their codes for the direction harmonics (density model) and the solid ones.
constexpr int kD2Dir[6] = {5, 8, 9, 6, 10, 7};

double fact(int k) {
  static const std::array<double, 171> table = [] {
    std::array<double, 171> t{};
    t[0] = 1.0;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * double(i);
    return t;
  }();
  // The table ends at 170 because 171! exceeds the largest double.
  if (k < 0 || k > 170) throw vq::Error("factorial of " + std::to_string(k) + " in the electrostatic integrals");
  return table[std::size_t(k)];
}

// x^k for an integer k by repeated multiplication (std::pow is the cost of
// the whole evaluation otherwise).
double ipow(double x, int k) {
  if (k < 0) return 1.0 / ipow(x, -k);
  double r = 1.0;
  for (double b = x; k > 0; k >>= 1, b *= b)
    if (k & 1) r *= b;
  return r;
}

// e_m(x) = sum_{k=0}^{m} x^k / k!.
double expsum(int m, double x) {
  double s = 0.0, t = 1.0;
  for (int k = 0; k <= m; ++k) {
    s += t;
    t *= x / double(k + 1);
  }
  return s;
}

// The outer integral carries r^(n+1-l), and its closed form takes the factorial of that power, so
// n may be no lower than l - 1.
void require_outer(int n, int l) {
  if (n - l + 1 < 0)
    throw vq::Error("electrostatic integrals: radial power n = " + std::to_string(n) + " below l - 1 for l = " +
                    std::to_string(l));
}

// int_0^R r^(n+l+2) e^(-z r) dr and int_R^inf r^(n+1-l) e^(-z r) dr.
double inner(double R, double z, int n, int l) {
  const double x = z * R;
  // For small x the bracket is a difference of nearly equal numbers: x = 0.01 with n = l = 0
  // leaves about 1.7e-7 out of 1. That loss of digits is why points near the nucleus take the
  // series of fir_1 instead.
  return fact(n + l + 2) * ipow(z, -(n + l + 3)) * (1.0 - std::exp(-x) * expsum(n + l + 2, x));
}
double outer(double R, double z, int n, int l) {
  require_outer(n, l);
  const double x = z * R;
  return fact(n - l + 1) * ipow(z, -(n - l + 2)) * std::exp(-x) * expsum(n - l + 1, x);
}

// F, dF/dR and d2F/dR2 of the closed form (the exponentials of the two
// integrals cancel in the first derivative).
struct Closed {
  double f, f1, f2;
};
// `order` is the highest derivative wanted; those above it stay 0. The terms divide by powers of
// R, so R must be greater than 0. In the second derivative the exponentials do not cancel but add
// up to -(2l+1) R^n e^(-zR), the source term of the radial Poisson equation.
Closed closed(double R, double z, int n, int l, int order) {
  const double in = inner(R, z, n, l), out = outer(R, z, n, l);
  Closed c{in / ipow(R, l + 1) + ipow(R, l) * out, 0.0, 0.0};
  if (order >= 1) c.f1 = -(l + 1) * in / ipow(R, l + 2) + l * ipow(R, l - 1) * out;
  if (order >= 2)
    c.f2 = (l + 1) * (l + 2) * in / ipow(R, l + 3) + l * (l - 1) * ipow(R, l - 2) * out -
           (2 * l + 1) * ipow(R, n) * std::exp(-z * R);
  return c;
}

// Radial values of one term: F, F_k (3), F_ab (6) by the method chosen.
struct Radial {
  double f = 0.0;
  std::array<double, 3> fk{};
  std::array<double, 6> fab{};
};

// The central branch returns G = F/R^l with its derivatives, the other one F itself. With a = G'/R
// and b = a'/R the gradient is a d_k, and the second derivatives are b d_a d_b plus a on the
// diagonal, so nothing here is divided by R.
Radial radial(double R, double z, int n, int l, const Point3& d, int ipar, bool central) {
  Radial r;
  if (central) {
    r.f = fir_1(R, z, n, l);
    if (ipar < 2) return r;
    const double a = polynom_ar(R, z, n, l);
    for (int k = 0; k < 3; ++k) r.fk[std::size_t(k)] = a * d[std::size_t(k)];
    if (ipar < 3) return r;
    const double b = polynom_br(R, z, n, l);
    for (int q = 0; q < 6; ++q)
      r.fab[std::size_t(q)] = b * d[std::size_t(kPa[q])] * d[std::size_t(kPb[q])] + (kPa[q] == kPb[q] ? a : 0.0);
    return r;
  }
  const Closed c = closed(R, z, n, l, ipar - 1);
  r.f = c.f;
  if (ipar < 2) return r;
  const double f1 = c.f1;
  for (int k = 0; k < 3; ++k) r.fk[std::size_t(k)] = f1 * d[std::size_t(k)] / R;
  if (ipar < 3) return r;
  const double f2 = c.f2;
  for (int q = 0; q < 6; ++q) {
    const double dd = d[std::size_t(kPa[q])] * d[std::size_t(kPb[q])];
    r.fab[std::size_t(q)] = f2 * dd / (R * R) + f1 * ((kPa[q] == kPb[q] ? 1.0 / R : 0.0) - dd / (R * R * R));
  }
  return r;
}

// Adds w times the radial values (l = 0) or, with the angular values, the
// product rule terms of Y F.
void add_term(Pfg& out, double w, const Radial& r, int ipar) {
  out[0] += w * r.f;
  if (ipar >= 2)
    for (int k = 0; k < 3; ++k) out[std::size_t(1 + k)] += w * r.fk[std::size_t(k)];
  if (ipar >= 3)
    for (int q = 0; q < 6; ++q) out[std::size_t(4 + q)] += w * r.fab[std::size_t(q)];
}

struct Angular {
  double y = 0.0;
  std::array<double, 3> yk{};
  std::array<double, 6> yab{};
};

// Gives solid harmonics R^l Y for the central branch and direction harmonics Y otherwise, to match
// what radial() returns. The second derivatives are numbered differently: d2ylm_1 counts 1 to 6 in
// pair order, while density::d2ylm takes the codes of kD2Dir.
Angular angular(const density::Model& m, int l, int mm, const Point3& d, int ipar, bool central) {
  Angular a;
  const density::NearNucleus nn = m.near_nucleus();
  if (central) {
    a.y = ylm_1(l, mm, d[0], d[1], d[2]);
    if (ipar >= 2)
      for (int k = 0; k < 3; ++k) a.yk[std::size_t(k)] = dylm_1(l, mm, d[0], d[1], d[2], 5 + k);
    if (ipar >= 3)
      for (int q = 0; q < 6; ++q) a.yab[std::size_t(q)] = d2ylm_1(l, mm, d[0], d[1], d[2], q + 1);
  } else {
    a.y = density::ylm(l, mm, d[0], d[1], d[2], nn);
    if (ipar >= 2)
      for (int k = 0; k < 3; ++k) a.yk[std::size_t(k)] = density::dylm(l, mm, d[0], d[1], d[2], 5 + k, nn);
    if (ipar >= 3)
      for (int q = 0; q < 6; ++q) a.yab[std::size_t(q)] = density::d2ylm(l, mm, d[0], d[1], d[2], kD2Dir[q], nn);
  }
  return a;
}

// The deformation terms of atom i up to order lmax, central or peripheral.
void deformation(const density::Model& m, int i, const Point3& d, double R, int ipar, bool central, int lmax,
                 Pfg& out) {
  const density::Multipoles& mp = m.multipoles;
  const int t = m.tables.isftb(i);
  for (int l = 0; l <= lmax; ++l) {
    const int n = mp.nxr(l, t);
    // Kappa slot 1 belongs to the valence shell, so order l uses slot l + 2.
    const double z = mp.kappa(i, l + 2) * mp.zeta(l, t);
    // Makes r^n e^(-zr) integrate to 1 with the weight r^2, since that integral is (n+2)!/z^(n+3).
    const double norm = ipow(z, n + 3) / fact(n + 2);
    const double f = kFourPi / double(2 * l + 1);
    bool any = false;
    for (int mm = -l; mm <= l; ++mm) any = any || mp.pjlm(i, l, mm) != 0.0;
    // An order without populations is skipped before radial(), which would throw for n below l - 1
    // even though nothing were to be added.
    if (!any) continue;
    const Radial r = radial(R, z, n, l, d, ipar, central);
    for (int mm = -l; mm <= l; ++mm) {
      const double p = mp.pjlm(i, l, mm);
      if (p == 0.0) continue;
      const double w = norm * p * f;
      const Angular a = angular(m, l, mm, d, ipar, central);
      out[0] += w * a.y * r.f;
      if (ipar >= 2)
        for (int k = 0; k < 3; ++k)
          out[std::size_t(1 + k)] += w * (a.y * r.fk[std::size_t(k)] + a.yk[std::size_t(k)] * r.f);
      if (ipar >= 3)
        for (int q = 0; q < 6; ++q) {
          const std::size_t ia = std::size_t(kPa[q]), ib = std::size_t(kPb[q]);
          out[std::size_t(4 + q)] += w * (a.y * r.fab[std::size_t(q)] + a.yk[ia] * r.fk[ib] + a.yk[ib] * r.fk[ia] +
                                           a.yab[std::size_t(q)] * r.f);
        }
    }
  }
}

Point3 displacement(const density::Model& m, int i, const Point3& p) {
  return {p[0] - m.atoms.xa(i), p[1] - m.atoms.ya(i), p[2] - m.atoms.za(i)};
}

double length(const Point3& d) { return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]); }

// The electronic terms of atom i before the sign change.
void electronic(const density::Model& m, int i, const Point3& p, int ipar, Pfg& out, bool central, int lmax) {
  const Point3 d = displacement(m, i, p);
  const double R = length(d);
  const int t = m.tables.isftb(i);
  Pfg shell{};
  if (m.atoms.iz(i) > 1) {
    // The core keeps kappa 1 and is not scaled by a population. vsph clears its output first, so
    // one buffer serves both shells.
    vsph(m, i, 1.0, R, 1, d, ipar, shell, central);
    for (std::size_t k = 0; k < shell.size(); ++k) out[k] += shell[k];
  }
  const int nval = m.wavef.nvalel(t);
  if (nval > 0) {
    vsph(m, i, m.multipoles.kappa(i, 1), R, 2, d, ipar, shell, central);
    // Scales the whole valence shell to the refined population: nval = 4 and Pv = 4.2 give 1.05.
    const double s = m.multipoles.pv(i) / nval;
    for (std::size_t k = 0; k < shell.size(); ++k) out[k] += s * shell[k];
  }
  deformation(m, i, d, R, ipar, central, lmax, out);
}

}  // namespace

// ------------------------------------------------------------ radial --

double fir(double R, double zeta, int n, int l) { return closed(R, zeta, n, l, 0).f; }

// Returns F/R^l, the factor that goes with a solid harmonic. The bracket of inner() is rewritten
// as the tail of the exponential series, x^j/j! from j = n+l+3 on, so no digits are lost by
// subtraction. At R = 0 the tail is 0 and the value is (n-l+1)!/zeta^(n-l+2).
double fir_1(double R, double zeta, int n, int l) {
  require_outer(n, l);
  const double x = zeta * R;
  double term = ipow(x, n - l + 2) / fact(n + l + 3), s = term;
  for (int j = 1; j < kMaxTerms; ++j) {
    term *= x / double(n + l + 3 + j);
    const double next = s + term;
    const bool done = std::abs(next - s) <= kSeriesTolerance;
    s = next;
    if (done) break;
  }
  const double e = std::exp(-x) * ipow(zeta, -(n - l + 2));
  return fact(n + l + 2) * e * s + fact(n - l + 1) * e * expsum(n - l + 1, x);
}

double dir(double R, double zeta, int n, int l, double dk) { return closed(R, zeta, n, l, 1).f1 * dk / R; }

double d2ir(double R, double zeta, int n, int l, double da, double db, bool same) {
  const Closed c = closed(R, zeta, n, l, 2);
  const double f1 = c.f1, f2 = c.f2;
  return f2 * da * db / (R * R) + f1 * ((same ? 1.0 / R : 0.0) - da * db / (R * R * R));
}

namespace {

// sum_{i>=0} c_i (-x)^i / i!  with c_i given, at least `first` terms, then
// until two partial sums agree within the tolerance.
template <class Coef>
double alternating(double x, int first, Coef c) {
  double s = 0.0, p = 1.0;  // p = (-x)^i / i!
  for (int i = 0; i < kMaxTerms; ++i) {
    const double next = s + c(i) * p;
    // The tolerance is absolute and the terms alternate in sign, so the sum suits the small x of
    // the central branch.
    const bool done = i + 1 >= first && std::abs(next - s) <= kSeriesTolerance;
    s = next;
    if (done) break;
    p *= -x / double(i + 1);
  }
  return s;
}

}  // namespace

// Gives G'/R for G = F/R^l. Only the inner integral survives the differentiation, and expanding
// its exponential yields the series. For n = l = 0 and R = 0 the value is -1/3; the three diagonal
// second derivatives then add up to -1, which times 4 pi is Poisson's equation for a density of 1.
double polynom_ar(double R, double zeta, int n, int l) {
  const double x = zeta * R;
  const double s = alternating(x, 2, [&](int i) { return 1.0 / double(n + l + 3 + i); });
  return -(2 * l + 1) * ipow(R, n - l) * s;
}

// Differentiates the series of polynom_ar term by term and divides by R; each power R^(e+i) brings
// down a factor e + i.
double polynom_br(double R, double zeta, int n, int l) {
  const int e = n - l;
  const double x = zeta * R;
  const double c = 2 * l + 1;
  if (e >= 2) {
    const double s = alternating(x, 2, [&](int i) { return double(e + i) / double(n + l + 3 + i); });
    return -c * ipow(R, e - 2) * s;
  }
  // Series over w of (-x)^w / ((2l+5+w) (w+1)!), weighted by (w + 2) for e = 1.
  const double s = alternating(x, 2, [&](int w) {
    return (e == 1 ? double(w + 2) : 1.0) / (double(2 * l + 5 + w) * double(w + 1));
  });
  // For e below 2 the leading term goes as 1/R and is split off from the series. It can be dropped
  // at R = 0 because the callers multiply it by two components of d, and that product tends to 0.
  if (e == 1) return (R > 0.0 ? -c / ((2 * l + 4) * R) : 0.0) + c * zeta * s;
  if (e == 0) return (R > 0.0 ? c * zeta / ((2 * l + 4) * R) : 0.0) - c * zeta * zeta * s;
  return 0.0;
}

double d2ir_1(double R, double zeta, int n, int l, double da, double db, bool same) {
  return polynom_br(R, zeta, n, l) * da * db + (same ? polynom_ar(R, zeta, n, l) : 0.0);
}

// Gradient component of (zeta R)^i. At R = 0 the factor R^(i-2) is infinite for i below 2, hence
// the stop.
double dbetai(double zeta, double R, double dk, int i) {
  if (R == 0.0 && i < 2) vq::vqexit(" Error in dbetai :: i < 2");
  return i * ipow(zeta, i) * ipow(R, i - 2) * dk;
}

// Here c is the value of the whole term at R, not its coefficient: with c = R^2 and i = 2 the
// result is 2 on the diagonal and 0 elsewhere.
double d2betai(double c, int i, double R, double da, double db, bool same) {
  return c * i / ipow(R, 4) * (R * R * (same ? 1.0 : 0.0) + (i - 2) * da * db);
}

double d2exp(double zeta, double R, double da, double db, bool same) {
  return zeta * std::exp(-zeta * R) / (R * R * R) * ((zeta * R + 1.0) * da * db - (same ? R * R : 0.0));
}

double d2rn(double R, int n, double da, double db, bool same) {
  if (R == 0.0 && n < 2) vq::vqexit("Error in d2rn :: n < 2");
  return n * ((same ? ipow(R, n - 2) : 0.0) + (n - 2) * da * db * ipow(R, n - 4));
}

double drn(double R, int n, double dk) {
  if (R == 0.0 && n < 2) vq::vqexit("Error in drn :: n < 2");
  return n * dk * ipow(R, n - 2);
}

double dir_1(double R, double zeta, int n, int l, double dk) { return dk * polynom_ar(R, zeta, n, l); }

double d1exp(double zeta, double R, double dk) { return -zeta * std::exp(-zeta * R) * dk / R; }

double denslnorm(double kappa, double zeta, int n) { return ipow(kappa * zeta, n + 3) / fact(n + 2); }

// Normalizes r^(n-1) e^(-zeta r): n = 1 and zeta = 1 give 2, the 1s function 2 e^(-r).
double wfnslnorm(double zeta, int n) { return ipow(2.0 * zeta, n) * std::sqrt(2.0 * zeta / fact(2 * n)); }

// ---------------------------------------------------- solid harmonics --

namespace {

// Order 5 passes the stop but yields false, so its harmonics come back as 0, as do those with |m|
// above l.
bool solid_order(int l, int m) {
  if (l < 0 || l > 5) vq::vqexit(" Ylm_1 :: l < 0 or l > 4");
  return l <= 4 && m >= -l && m <= l;
}

double llm(int l, int m) {
  return density::NormalizationFactors::at(density::normalizationfactors().llm, l, m);
}

}  // namespace

// The coordinates are not reduced to a unit vector, so the result carries the factor R^l that
// fir_1 leaves out.
double ylm_1(int l, int m, double x, double y, double z) {
  if (!solid_order(l, m)) return 0.0;
  double p = 0.0, g[3], h[6];
  density::detail::ylm_poly_d2(l, m, x, y, z, p, g, h);
  return llm(l, m) * p;
}

double dylm_1(int l, int m, double x, double y, double z, int k) {
  if (!solid_order(l, m) || k < 5 || k > 7) return 0.0;
  double p = 0.0, g[3];
  density::detail::ylm_poly_d1(l, m, x, y, z, p, g);
  return llm(l, m) * g[k - 5];
}

double d2ylm_1(int l, int m, double x, double y, double z, int k) {
  if (!solid_order(l, m) || k < 1 || k > 6) return 0.0;
  double p = 0.0, g[3], h[6];  // h: xx, yy, zz, xy, xz, yz
  density::detail::ylm_poly_d2(l, m, x, y, z, p, g, h);
  static constexpr int kOrder[6] = {0, 3, 4, 1, 5, 2};  // xx, xy, xz, yy, yz, zz
  return llm(l, m) * h[kOrder[k - 1]];
}

// ------------------------------------------------------------ shells --

void vsph(const density::Model& m, int atom, double kappa, double R, int shell, const Point3& d, int ipar, Pfg& out,
          bool central) {
  out.fill(0.0);
  const int t = m.tables.isftb(atom);
  const int nb = m.orbitals.nbas(t);
  std::vector<double> z(std::size_t(nb) + 1), norm(std::size_t(nb) + 1);
  for (int i = 1; i <= nb; ++i) {
    // Kappa scales the exponent before the normalization, so contracting or expanding a shell does
    // not change its charge.
    z[std::size_t(i)] = kappa * m.orbitals.zbas(t, i);
    norm[std::size_t(i)] = wfnslnorm(z[std::size_t(i)], m.orbitals.nqbas(t, i));
  }
  for (int i = 1; i <= nb; ++i)
    for (int j = i; j <= nb; ++j) {
      const double pij = m.densitymatrix.pij(t, i, j, shell);
      if (pij == 0.0) continue;
      // The loop takes j from i on, so a mixed product counts twice. No 4 pi appears, because it
      // cancels the 1/(4 pi) of a spherical shell density.
      const double w = (i == j ? 1.0 : 2.0) * pij * norm[std::size_t(i)] * norm[std::size_t(j)];
      const int n = m.orbitals.nqbas(t, i) + m.orbitals.nqbas(t, j) - 2;
      add_term(out, w, radial(R, z[std::size_t(i)] + z[std::size_t(j)], n, 0, d, ipar, central), ipar);
    }
}

// Sums the integrals of the orbital products over 1/r, which is the shell's potential at its own
// nucleus before the sign change. A single function with n = 1, exponent 1 and pij = 1 gives 2 * 2
// * 1!/2^2 = 1.
double csphp(const density::Model& m, int atom, int shell, double kappa) {
  const int t = m.tables.isftb(atom);
  double s = 0.0;
  for (int i = 1; i <= m.orbitals.nbas(t); ++i)
    for (int j = i; j <= m.orbitals.nbas(t); ++j) {
      const double pij = m.densitymatrix.pij(t, i, j, shell);
      if (pij == 0.0) continue;
      const int ni = m.orbitals.nqbas(t, i), nj = m.orbitals.nqbas(t, j);
      const double zi = kappa * m.orbitals.zbas(t, i), zj = kappa * m.orbitals.zbas(t, j);
      s += (i == j ? 1.0 : 2.0) * pij * wfnslnorm(zi, ni) * wfnslnorm(zj, nj) * fact(ni + nj - 1) /
           ipow(zi + zj, ni + nj);
    }
  return s;
}

// -------------------------------------------------------------- atoms --

void psatnucpfg(const density::Model& m, int atom, const Point3& p, int ipar, Pfg& out) {
  out.fill(0.0);
  const Point3 d = displacement(m, atom, p);
  const double R = length(d);
  // Z/R has no finite value on the nucleus, so within rncrit this atom adds 0 to every entry.
  if (R <= m.rpf.rncrit) return;
  const double Z = m.atoms.iz(atom);
  out[0] = Z / R;
  if (ipar == 1) return;
  for (int k = 0; k < 3; ++k) out[std::size_t(1 + k)] = -Z * drn(R, -1, d[std::size_t(k)]);
  if (ipar == 2) return;
  for (int q = 0; q < 6; ++q)
    out[std::size_t(4 + q)] = -Z * d2rn(R, -1, d[std::size_t(kPa[q])], d[std::size_t(kPb[q])], kPa[q] == kPb[q]);
}

void psatelepfg(const density::Model& m, int atom, const Point3& p, int ipar, Pfg& out) {
  if (ipar < 1 || ipar > 3) vq::vqexit("PsAtEPF:: 3 < iPar < 1");
  out.fill(0.0);
  const double R = length(displacement(m, atom, p));
  const int lmax = std::min({m.parms.lmax, m.multipoles.lmax(atom), 4});
  electronic(m, atom, p, ipar, out, R < m.rpf.recrit, lmax);
  // Only the potential changes sign for the negative charge. The other entries are minus the
  // derivatives of -F, which are the derivatives of F already stored.
  out[0] = -out[0];
}

void centralpfg(const density::Model& m, int atom, Pfg& out) {
  out.fill(0.0);
  const Point3 nucleus{m.atoms.xa(atom), m.atoms.ya(atom), m.atoms.za(atom)};
  // Orders above 2 cannot contribute here: R^l Y and its first two derivatives vanish at zero
  // displacement.
  electronic(m, atom, nucleus, 3, out, true, std::min({m.parms.lmax, m.multipoles.lmax(atom), 2}));
  out[0] = -out[0];
}

void exactelepfg(const density::Model& m, const Point3& p, int ipar, Pfg& out) {
  out.fill(0.0);
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    Pfg a{};
    psatelepfg(m, i, p, ipar, a);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] += a[k];
  }
}

void exactnucpfg(const density::Model& m, const Point3& p, int ipar, Pfg& out) {
  out.fill(0.0);
  for (int i = 1; i <= m.atoms.natoms; ++i) {
    if (m.atoms.jmask(i) == 0) continue;
    Pfg a{};
    psatnucpfg(m, i, p, ipar, a);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] += a[k];
  }
}

void exactpfg(const density::Model& m, const Point3& p, int ipar, Pfg& out) {
  Pfg nuc{};
  exactelepfg(m, p, ipar, out);
  // Both sums clear their output first, so the nuclear part needs a buffer of its own.
  exactnucpfg(m, p, ipar, nuc);
  for (std::size_t k = 0; k < out.size(); ++k) out[k] += nuc[k];
}

void install_electrostatics(density::Model& m) {
  // The lambda captures nothing and works on the model passed to it, so the hook keeps no
  // reference to m.
  m.exactpfg = [](const density::Model& w, double x, double y, double z, int mode, std::array<double, 10>& out) {
    exactpfg(w, {x, y, z}, mode, out);
  };
}

}  // namespace vq::props
