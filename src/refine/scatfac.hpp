// Scattering factors and radial Fourier-Bessel transforms of the refinement.
//
// Tables hold 200 values at s = sin(theta)/lambda = 0, 0.01, ..., 1.99 per
// Angstrom (the step is the single-precision value of 0.01, as the tables
// have always been built).  Radial functions of order l are kept divided by
// (2s)^l, to match the angular functions, which are polynomials in the
// scattering vector in 1/Angstrom.  Slater functions R(r) = N r^n exp(-zeta r),
// normalised to one electron, are transformed in closed form (the terminating
// hypergeometric series of the Fourier-Bessel integral).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "refine/modules.hpp"

namespace vq::refine {

inline constexpr int ntab = 200;
inline constexpr double table_step = 0.009999999776482582;  // 0.01 in single precision

// Column col (1-based) of factor::fz for table t, as a 200-value span.
std::span<const double> fz_column(const Factor& factor, int col, int t);
std::span<double> fz_column(Factor& factor, int col, int t);

// Quadratic interpolation in a 200-point table at s/kappa, up to its last
// point (1.99); beyond it the last value.  f = Tab(s/kappa) (divided by
// kappa^n when n >= 1) and dfdk its derivative with respect to kappa.  A
// kappa that is not positive throws vq::Error: the radial function of a
// negative or zero expansion parameter has no meaning.
void inter(double s, std::span<const double> tab, double kappa, int n, double& f, double& dfdk);

// Analytic spherical scattering factor of table t: six Gaussians and a constant.
double sphsc(const Factor& factor, int t, double s);

// Coefficients of the terminating series of the normalised Slater transform
// of power n and order l (n >= l): coef(1) = (n+l+2)!/((n+2)!(2l+1)!!), then
// coef(j+1) = (-1)^j coef(1) (a)_j (b)_j / ((c)_j j!) with a = (l-n-1)/2,
// b = (l-n)/2, c = l + 3/2, up to the last non-zero term.
std::vector<double> slater_series(int n, int l);

// <j_l>(u) of the normalised Slater density of power n at u = K/zeta, from
// the given series, with udf = u d<j_l>/du.
void slater_transform(std::span<const double> coef, int n, int l, double u, double& f, double& udf);

// Closed-form transform of a Slater function: K = 4 pi s, zeta already
// multiplied by kappa'; f = <j_l>(K), zdf = zeta df/dzeta.  The series
// coefficients of table t (pr::coef) are used when they hold the whole series
// (n - l <= 8, five terms); longer series are formed here, so the result is
// exact for every power.
void sl(const Pr& pr, double K, int n, int l, double zeta, int t, double& f, double& zdf);

// Radial values of kappa sets first..last (tables settab(set)) at s into
// factor::fi(2, set) (valence monopole) and fi(l+3, set), l = 0..lmax, with
// their kappa derivatives in factor::dfdzz.  Kappas come from parame::z, or
// from zdummy::zdum while zdummy::lzdum is set.  A kappa that is not positive
// stops with vq::Error naming the kappa set.
void fnl(Factor& factor, const Pr& pr, const Parame& parame, const Zdummy& zdummy, double s,
         const Array1<int>& settab, int first, int last, int lmax);

// Fourier-Bessel transform of order `order` - 1 of the product of orbitals
// pair[0] and pair[1] (1..18) of table t, at the 200 grid points, into buffer
// (cleared first).  The orbitals are sums of normalised Slater primitives
// (wavefunction::bc, bx in 1/Angstrom, nr).  The expansion parameter is
// kappas[0] for order 1 and kappas[order] (kappa' of order l) above.  Mode 2
// returns at once without touching the buffer.
void orbscat(const Wavefunction& wf, int mode, int t, int order, const std::array<int, 2>& pair,
             const std::array<double, 6>& kappas, std::span<double> buffer);

// Radial integrals v(l) = int_0^inf r^N exp(-alpha r) j_l(t r) dr for
// l = 0..L-1 by the upward recurrence in the power (seeded for each order by
// the integral of power l+1); an order above N - 1 is 0 (orbital products
// carry r^N with N >= l + 1).  v holds at least L values; N at most 15.
void transo(int L, int N, double alpha, double t, std::span<double> v);

// Column l + 2 of factor::fz of table t divided by (2s)^l at points 2..200,
// point 1 extrapolated to s = 0; for l = 0 point 1 is rounded to the nearest
// integer.
void itpjl(Factor& factor, int t, int l);

}  // namespace vq::refine
