// The exact electrostatic potential, field and field gradient of the
// pseudoatom model at a point: nuclei, spherical core and valence shells and
// the deformation multipoles of every active atom.
//
// The electronic terms are potentials of Slater-type densities r^n exp(-z r)
// times real harmonics of order l: with x = z R,
//   F_l(R) = R^-(l+1) int_0^R r^(n+l+2) e^(-z r) dr + R^l int_R^inf r^(n+1-l) e^(-z r) dr
// in closed form (the peripheral method) from RECRIT on, and G_l = F_l / R^l
// with its radial derivatives A = G'/R and B = A'/R as power series that stay
// finite at R = 0 (the central method) nearer to a nucleus.
//
// The PFG vector: [0] potential V (e/A), [1..3] field E = -grad V (e/A^2),
// [4..9] field gradient G = -d2V (e/A^3) in the order xx, xy, xz, yy, yz, zz.
// The level ipar asks for 1 the potential, 2 also the field, 3 also the
// gradient; entries beyond it stay zero.
#pragma once

#include <array>

#include "density/model.hpp"

namespace vq::props {

using Pfg = std::array<double, 10>;
using Point3 = std::array<double, 3>;

// Electronic plus nuclear terms of the active atoms (mask set).
void exactpfg(const density::Model& m, const Point3& p, int ipar, Pfg& out);
void exactelepfg(const density::Model& m, const Point3& p, int ipar, Pfg& out);
void exactnucpfg(const density::Model& m, const Point3& p, int ipar, Pfg& out);
// One atom's electronic terms (a level outside 1..3 stops the program) and
// its nucleus (nothing within RNCRIT).
void psatelepfg(const density::Model& m, int atom, const Point3& p, int ipar, Pfg& out);
void psatnucpfg(const density::Model& m, int atom, const Point3& p, int ipar, Pfg& out);

// Makes the density model's ESP and field property codes evaluate through
// exactpfg.
void install_electrostatics(density::Model& m);

// Terms of one spherical shell (1 core, 2 valence) of atom `atom`, exponents
// scaled by kappa; d = point - nucleus, R = |d|; central: the series forms.
void vsph(const density::Model& m, int atom, double kappa, double R, int shell, const Point3& d, int ipar, Pfg& out,
          bool central);

// Radial functions of the density r^n exp(-zeta r) of order l.
double fir(double R, double zeta, int n, int l);    // F_l, closed form
double fir_1(double R, double zeta, int n, int l);  // G_l = F_l / R^l, series
double dir(double R, double zeta, int n, int l, double dk);
double d2ir(double R, double zeta, int n, int l, double da, double db, bool same);
double polynom_ar(double R, double zeta, int n, int l);  // A = G_l'/R
double polynom_br(double R, double zeta, int n, int l);  // B = A'/R
double d2ir_1(double R, double zeta, int n, int l, double da, double db, bool same);

// Derivative helpers of the closed forms.
double dbetai(double zeta, double R, double dk, int i);
double d2betai(double c, int i, double R, double da, double db, bool same);
double d2exp(double zeta, double R, double da, double db, bool same);
double d2rn(double R, int n, double da, double db, bool same);
double drn(double R, int n, double dk);
double dir_1(double R, double zeta, int n, int l, double dk);
double d1exp(double zeta, double R, double dk);
double denslnorm(double kappa, double zeta, int n);  // (kappa zeta)^(n+3) / (n+2)!
double wfnslnorm(double zeta, int n);                // (2 zeta)^n sqrt(2 zeta / (2n)!)

// Solid harmonics llm(l, m) P_lm(x, y, z), l = 0..5 (l = 5 gives 0), their
// first derivatives (k 5 x, 6 y, 7 z) and second derivatives (k 1 xx, 2 xy,
// 3 xz, 4 yy, 5 yz, 6 zz).  Another l stops the program.
double ylm_1(int l, int m, double x, double y, double z);
double dylm_1(int l, int m, double x, double y, double z, int k);
double d2ylm_1(int l, int m, double x, double y, double z, int k);

// Potential, field and field gradient at atom i's own nucleus from its own
// density (spherical shells, deformation terms of orders 0 to 2), by the
// series forms; and the shell sum of those closed forms at the nucleus.
void centralpfg(const density::Model& m, int atom, Pfg& out);
double csphp(const density::Model& m, int atom, int shell, double kappa);

}  // namespace vq::props
