// Becker-Coppens extinction (Acta Cryst. A30 (1974) 129, 148; A31 (1975) 417):
// types I (mosaic spread), II (particle size) and general with primary
// extinction, Gaussian or Lorentzian mosaic distribution, isotropic or
// anisotropic parameters, polarisation average for X-rays.
#pragma once

#include "refine/modules.hpp"

namespace vq::refine {

// The wavelength of a reflection with ndat extra values dat: its own where
// vq.hkl carries one (LAM of NDAT 8, the last column of NDAT 14), else wave
// (the WAVE card's).
double reflection_wavelength(int ndat, const std::array<double, 8>& dat, double wave);

// f(x; A, B, c) = [1 + c x + A x^2 / (1 + B x)]^(-1/2).
double bcfactor(double a, double b, double c, double x);

// z = (1/f) df/dx of the factor above.
double zzfunc(double a, double b, double c, double x);

// Extinction of the reflection in hand (refl::fcs, fcs2 before extinction):
// sets refl::extinc (y), refl::extink = d(F^2 y)/d(F^2) (the factor on the
// structural derivatives) and, at the numbers |parame::kec(k)|, the
// derivatives of the observable (F^2 y when f2, else |F| sqrt(y)) with respect
// to the extinction parameters.  A reflection that cannot be corrected
// (anisotropic sum not positive or no direction cosines, sin 2theta = 0,
// rho = 0 or g = 0 in the general type, no path length)
// gets y = 1, extink = 1 and zero extinction derivatives.
void philip2(Model& m, bool f2);

}  // namespace vq::refine
