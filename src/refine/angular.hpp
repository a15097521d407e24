// Monomials of a vector up to fourth order, in the order of the displacement
// parameters (U11 U22 U33 U12 U13 U23) and of the Gram-Charlier coefficients.
#pragma once

#include <span>

namespace vq::refine {

// From v[0..2] = (x, y, z) forms in v[3..8] the products of order 2 (x^2, y^2,
// z^2, xy, xz, yz); with order >= 3 in v[9..18] those of order 3 (x^3, y^3,
// z^3, x^2y, xy^2, x^2z, xz^2, y^2z, yz^2, xyz); with order 4 in v[19..33]
// those of order 4 (x^4, y^4, z^4, x^3y, xy^3, x^3z, xz^3, y^3z, yz^3, x^2y^2,
// x^2z^2, y^2z^2, x^2yz, xy^2z, xyz^2).  Order below 2 changes nothing.
// v must hold 34 values.
void prod(std::span<double> v, int order);

}  // namespace vq::refine
