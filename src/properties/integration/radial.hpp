// One-dimensional quadrature rules for the radial part of atom-centred
// integration: nodes and weights on a reference interval, and the maps that
// turn them into radii (the element scales of the maps are the 3D
// quadrature's, quadrature.hpp).  No model state: this header and its
// library (vqquadrules) stand on the common library alone.
#pragma once

#include <vector>

namespace vq::integ {

// n nodes x and weights w (index 0 .. n-1); empty for n < 1.
struct RadialRule {
  std::vector<double> x, w;
};

// Gauss-Legendre: sum w f(x) approximates the integral of f over (-1, 1),
// exactly for polynomials of degree up to 2n - 1.  The roots of P_n in (0, 1)
// are found one after the other by Newton steps on P_n deflated by the roots
// already found, each started at Tricomi's estimate cos(pi (i - 1/4)/(n + 1/2))
// (a start at cos(pi (i - 1/4)/n) lets the deflated Newton steps jump to a
// root of the other sign from n = 40 on); the nodes run from the largest
// root down to its negative.  A root whose Newton iteration does not
// settle within 100 steps stops the program.
RadialRule gauleg(int n);

// Gauss-Chebyshev of the second kind in its transformed form (Perez-Jorda,
// San-Fabian and Moscardo, Comput. Phys. Commun. 70 (1992) 271), which
// integrates f(x) dx over (-1, 1) directly: theta_i = pi i / (n + 1),
// x_i = 1 - 2i/(n+1) + (2/pi)(1 + (2/3) sin^2 theta_i) sin theta_i cos theta_i,
// w_i = 16 sin^4 theta_i / (3 (n + 1)).  The nodes fall from near 1 to near -1.
RadialRule gaucheb(int n);

// Euler-Maclaurin (trapezoid) rule of the Mura-Knowles map (Mura and
// Knowles, J. Chem. Phys. 104 (1996) 9848): x_i = i/(n+1), node
// u_i = ln(1 - x_i^3) (negative, decreasing) and weight
// 3 x_i^2 u_i^2 / ((1 - x_i^3)(n + 1)), so that with r = -alpha u the full
// radial weight r^2 dr is alpha^3 w_i.
RadialRule emmk(int n);

// Radii r (bohr) and weights w of one atom's radial grid: sum w f(r)
// approximates the integral of f(r) dr over (0, infinity) (the 3D quadrature
// multiplies by 4 pi r^2 itself).
struct RadialGrid {
  std::vector<double> r, w;
};

// Becke's map (A. D. Becke, J. Chem. Phys. 88 (1988) 2547) of a rule on
// (-1, 1): r = rs (1 + x)/(1 - x), dr = 2 rs dx/(1 - x)^2.
RadialGrid becke_map(const RadialRule& q, double rs);

// The M4 map of Treutler and Ahlrichs (J. Chem. Phys. 102 (1995) 346) with
// exponent 0.6 of a rule on (-1, 1): r = (xi/ln 2)(1 + x)^0.6 ln(2/(1 - x)).
RadialGrid m4_map(const RadialRule& q, double xi);

// The Mura-Knowles map of the emmk rule: r = -alpha u, weight alpha^3 w / r^2.
RadialGrid mura_knowles_map(const RadialRule& q, double alpha);

}  // namespace vq::integ
