// Polynomial kernels of the real spherical harmonics (generated, ylm_poly.cpp).
//
// P_lm are the solid-harmonic polynomials of degree l, l = 0..6, m = -l..l
// (m > 0 cosine type, m < 0 sine type).  Callers pass a valid (l, m).
#pragma once

namespace vq::density::detail {

// P_lm as written, with every r^2 taken as r2 (the clamped squared radius).
double ylm_poly(int l, int m, double x, double y, double z, double r2);

// P_lm with r^2 = x^2 + y^2 + z^2 expanded, and its gradient (x, y, z).
void ylm_poly_d1(int l, int m, double x, double y, double z, double& p, double g[3]);

// As ylm_poly_d1, plus the Hessian in the order xx, yy, zz, xy, xz, yz.
void ylm_poly_d2(int l, int m, double x, double y, double z, double& p, double g[3], double h[6]);

}  // namespace vq::density::detail
