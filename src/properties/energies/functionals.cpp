// Closed-shell density functionals (constants as published; see the header
// for the sources).
#include "properties/energies/functionals.hpp"

#include <cmath>

namespace vq::energ {

namespace {

// Evaluates energy densities at a single point from rho and sigma, without any state, so the
// functions can be called in any order. The gradient forms that work per spin share spin;
// c_rks_pz81 and c_rks_p86 share pz81_eps, and x_rks_perdew takes the local correlation for both
// PBE and PW91 from gcor2. Results are already multiplied by rho and can be integrated directly.
// rho must be positive, since logarithms and divisions by its powers occur throughout.
constexpr double kPi = 3.141592653589793;
constexpr double kSlater = -0.9305257363491001;   // -(3/2)(3/(4 pi))^(1/3)
constexpr double kTwoM13 = 0.7937005259840998;    // 2^(-1/3)
constexpr double kCx = -0.7385587663820224;       // -(3/4)(3/pi)^(1/3)
constexpr double kThreePi2 = 29.608813203268074;  // 3 pi^2
constexpr double kCF = 2.871234000188191;         // (3/10)(3 pi^2)^(2/3)

// rho_sigma = rho/2 and x_sigma = |grad rho_sigma| / rho_sigma^(4/3).
struct Spin {
  double rs43, x;
};
// Half the density has half the gradient, hence sigma / 4 for its square. Where r43 underflows to
// zero, x is set to 0 instead of dividing by it.
Spin spin(double rho, double sigma) {
  const double r = 0.5 * rho;
  const double r43 = std::pow(r, 4.0 / 3.0);
  return {r43, r43 > 0.0 ? std::sqrt(sigma / 4.0) / r43 : 0.0};
}

// Energy per electron, logarithmic at high density and rational at low density. The branches
// nearly meet at rs = 1: -0.05963 from the first and -0.0596 from the second.
double pz81_eps(double rs) {
  if (rs >= 1.0) return -0.1423 / (1.0 + 1.0529 * std::sqrt(rs) + 0.3334 * rs);
  return 0.0311 * std::log(rs) - 0.048 + 0.002 * rs * std::log(rs) - 0.0116 * rs;
}

}  // namespace

// Two spin densities of rho/2 give 2 (rho/2)^(4/3) = 2^(-1/3) rho^(4/3), so the product of the
// constants equals kCx.
double x_rks_s(double rho) { return kSlater * kTwoM13 * std::pow(rho, 4.0 / 3.0); }

double c_rks_vwn5(double rho) {
  // The radius of the sphere that holds one electron; the factor is (3/(4 pi))^(1/3).
  const double rs = 0.6203504908993995 / std::cbrt(rho);
  const double x = std::sqrt(rs);
  // The quadratic x^2 + b x + c; the 6.15199 in the arctangent is sqrt(4c - b^2) for the same b
  // and c.
  const double X = rs + 3.72744 * x + 12.9352;
  return rho * (0.0310907 * std::log(rs / X) + 0.0009690227711544374 * std::log((x + 0.10498) * (x + 0.10498) / X) +
                0.03878329487811301 * std::atan(6.15199081975908 / (2.0 * x + 3.72744)));
}

double c_rks_pz81(double rho) { return rho * pz81_eps(0.6203504908994 / std::cbrt(rho)); }

double x_rks_b88(double rho, double sigma) {
  const Spin s = spin(rho, sigma);
  // Written as a negation so that a NaN also returns 0.
  if (!(s.rs43 > 0.0)) return 0.0;
  // The leading 2 counts both spins. At zero gradient this reduces to x_rks_s.
  return 2.0 * s.rs43 * (kSlater - 0.0042 * s.x * s.x / (1.0 + 0.0252 * s.x * std::asinh(s.x)));
}

double x_rks_g96(double rho, double sigma) {
  const Spin s = spin(rho, sigma);
  return 2.0 * kSlater * s.rs43 - 2.0 * s.rs43 * std::pow(s.x, 1.5) / 137.0;
}

double c_rks_p86(double rho, double sigma) {
  const double rs = 0.6203504908994 / std::cbrt(rho);
  // As rs goes to 0, c tends to 0.001667 + 0.002568 = 0.004235, which makes the ratio in phi equal
  // to 1.
  const double c = 0.001667 + (0.002568 + 0.023266 * rs + 7.389e-6 * rs * rs) /
                                  (1.0 + 8.723 * rs + 0.472 * rs * rs + 0.07389 * rs * rs * rs);
  const double phi = 0.19195 * (0.004235 / c) * std::sqrt(sigma) / std::pow(rho, 7.0 / 6.0);
  // With sigma = 0 the PZ81 energy remains; for steep gradients the exponential damps the added
  // term.
  return rho * pz81_eps(rs) + c * std::exp(-phi) * sigma / std::pow(rho, 4.0 / 3.0);
}

double c_rks_lyp(double rho, double sigma) {
  // The closed-shell form of the spin-resolved expression of B. Miehlich,
  // A. Savin, H. Stoll and H. Preuss, Chem. Phys. Lett. 157 (1989) 200, with
  // rho_a = rho_b = rho/2 and |grad rho_a|^2 = sigma/4.
  constexpr double a = 0.04918, b = 0.132, c = 0.2533, d = 0.349;
  const double rm13 = 1.0 / std::cbrt(rho);
  const double den = 1.0 + d * rm13;
  const double omega = std::exp(-c * rm13) / den * std::pow(rho, -11.0 / 3.0);
  const double delta = c * rm13 + d * rm13 / den;
  const double ra = 0.5 * rho;
  // The first constant is 2^(11/3) kCF. Both spins have equal gradients, so their squares add up
  // to sigma / 2, and the density-weighted mean is sigma / 4.
  const double bracket = 36.46239897876487 * 2.0 * std::pow(ra, 8.0 / 3.0) + (47.0 / 18.0 - 7.0 * delta / 18.0) * sigma -
                         (2.5 - delta / 18.0) * (sigma / 2.0) - (delta - 11.0) / 9.0 * (sigma / 4.0);
  // The 11/24 collects the remaining gradient terms for equal spins: 2/3 - (2/3 - 1/4) / 2 =
  // 11/24.
  return -a * rho / den - a * b * omega * (rho * rho / 4.0 * bracket - 11.0 / 24.0 * rho * rho * sigma);
}

double gcor2(double a, double a1, double b1, double b2, double b3, double b4, double rs12) {
  const double rs = rs12 * rs12;
  // q1 is negative and the logarithm positive for rs12 > 0, so the result is a negative energy per
  // electron.
  const double q1 = -2.0 * a * (1.0 + a1 * rs);
  const double q2 = 2.0 * a * (b1 * rs12 + b2 * rs + b3 * rs * rs12 + b4 * rs * rs);
  return q1 * std::log(1.0 + 1.0 / q2);
}

PerdewTerms x_rks_perdew(double rho, double sigma) {
  PerdewTerms t;
  const double rs = std::pow(4.1887902047863905 * rho, -1.0 / 3.0);
  const double kf = std::cbrt(kThreePi2 * rho);
  const double g = std::sqrt(sigma);
  // The gradient is measured against the Fermi wave vector for exchange (s) and against the
  // screening wave vector for correlation (tt).
  const double s = g / (2.0 * kf * rho);
  const double ks = std::sqrt(4.0 * kf / kPi);
  const double tt = g / (2.0 * ks * rho);
  const double ex = kCx * std::pow(rho, 4.0 / 3.0);
  const double s2 = s * s;
  const double ec = gcor2(0.0310907, 0.2137, 7.5957, 3.5876, 1.6382, 0.49294, std::sqrt(rs));

  t.pw86x = ex * std::pow(1.0 + 1.296 * s2 + 14.0 * s2 * s2 + 0.2 * s2 * s2 * s2, 1.0 / 15.0);
  // The factor is 1 at s = 0 and rises towards 1.804, which bounds the enhancement over ex.
  t.pbex = ex * (1.804 - 0.804 / (1.0 + 0.27302857309019535 * s2));
  const double as = std::log(7.7956 * s + std::sqrt(1.0 + 60.771379360000005 * s2));
  t.pw91x = ex * (1.0 + 0.19645 * s * as + (0.2743 - 0.15084 * std::exp(-100.0 * s2)) * s2) /
            (1.0 + 0.19645 * s * as + 0.004 * s2 * s2);

  const double t2 = tt * tt, t4 = t2 * t2;
  {
    constexpr double gamma = 0.031090690869654894, bg = 2.1461263399673647;
    // ec is negative, so the exponential exceeds 1 and A is positive. For large t2 the fraction in
    // h tends to 1/A and h to -ec, so the correlation fades out; at t2 = 0, h is 0.
    const double A = bg / (std::exp(-ec / gamma) - 1.0);
    const double h = gamma * std::log(1.0 + bg * t2 * (1.0 + A * t2) / (1.0 + A * t2 + A * A * t4));
    t.pbec = rho * (ec + h);
  }
  {
    constexpr double delta = 2.697657734265871, b2a = 0.02473425362884567, beta = 0.06672455060314922;
    // Here delta / beta equals 1 / b2a, so h0 has the same two limits as the PBE term above.
    const double A = delta / (std::exp(-delta * ec / beta) - 1.0);
    const double h0 = b2a * std::log(1.0 + delta * t2 * (1.0 + A * t2) / (1.0 + A * t2 + A * A * t4));
    const double cc = 0.001667212 + (0.002568 + 0.023266 * rs + 7.389e-6 * rs * rs) /
                                        (1.0 + 8.723 * rs + 0.472 * rs * rs + 0.07389 * rs * rs * rs);
    const double h1 = 15.75592 * (cc - 0.004235 + 0.0007145194285714286) * t2 * std::exp(-100.0 * 0.663436444 * rs * t2);
    t.pw91c = rho * (ec + h0 + h1);
  }
  return t;
}

KineticTerms ts(double rho, double sigma) {
  KineticTerms k;
  k.tf = kCF * std::pow(rho, 5.0 / 3.0);
  k.vw = sigma / (8.0 * rho);
  // The added term is one ninth of vw.
  k.t2 = k.tf + sigma / (72.0 * rho);
  const double kf = std::cbrt(kThreePi2 * rho);
  const double s = std::sqrt(sigma) / (2.0 * kf * rho);
  const double s2 = s * s;
  // The prefactor 0.3 kf^2 rho is tf written another way, so a uniform density gives tf again.
  k.perdew = 0.3 * kf * kf * rho * (1.0 + 88.396 * s2 + 16.3683 * s2 * s2) / (1.0 + 88.2108 * s2);
  const Spin sp = spin(rho, sigma);
  const double r53 = std::pow(0.5 * rho, 5.0 / 3.0);
  // The constant is 2^(5/3) kCF, which offsets the halved density and again leaves tf at zero
  // gradient.
  k.llp = 9.115599744691192 * r53 * (1.0 + 0.0044188 * sp.x * sp.x / (1.0 + 0.0252 * sp.x * std::asinh(sp.x)));
  return k;
}

}  // namespace vq::energ
