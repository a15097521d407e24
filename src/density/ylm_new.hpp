// Real spherical harmonics of the multipole expansion, density-normalised:
//
//   y_lm(x, y, z) = llm(l, m) P_lm(x, y, z) / r^l,   r = max(|(x, y, z)|, rmin),
//
// with P_lm the solid-harmonic polynomials (m > 0 cosine type, m < 0 sine
// type) and llm the stored normalisation factors, so that the integral of
// |y_lm| over the unit sphere is 2 (1 for l = 0).  Two families: ylm, dylm,
// d2ylm for l = 0..4 and ylm2, dylm2, d2ylm2 (and ylm1) for l = 0..6; they
// agree for l <= 4.  Derivative selector k: 5, 6, 7 = x, y, z for first
// derivatives; 5..10 = xx, yy, zz, xy, xz, yz for second derivatives; any
// other k gives 0.  An unsupported l throws vq::Error.
#pragma once

namespace vq::density {

// What the harmonics need of the model's shared records: the smallest radius
// and the switch that silences the "point too close" warning (topology runs).
struct NearNucleus {
  double rmin = 1e-9;
  int for_vqbas = 0;
};

double ylm(int l, int m, double x, double y, double z, const NearNucleus& nn);
double dylm(int l, int m, double x, double y, double z, int k, const NearNucleus& nn);
double d2ylm(int l, int m, double x, double y, double z, int k, const NearNucleus& nn);

double ylm2(int l, int m, double x, double y, double z, const NearNucleus& nn);
double dylm2(int l, int m, double x, double y, double z, int k, const NearNucleus& nn);
double d2ylm2(int l, int m, double x, double y, double z, int k, const NearNucleus& nn);
double ylm1(int l, int m, double x, double y, double z, const NearNucleus& nn);

}  // namespace vq::density
