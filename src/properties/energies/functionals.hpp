// Closed-shell density functionals as energy densities: each takes the
// density rho (e/bohr^3, positive) and, for the gradient forms, sigma =
// |grad rho|^2 (e^2/bohr^8), and returns rho times the energy per electron
// (hartree/bohr^3).  Atomic units throughout.
#pragma once

namespace vq::energ {

// Slater-Dirac exchange, -(3/4)(3/pi)^(1/3) rho^(4/3).
double x_rks_s(double rho);
// Vosko-Wilk-Nusair correlation, parametrisation V (Can. J. Phys. 58 (1980)
// 1200), paramagnetic.
double c_rks_vwn5(double rho);
// Perdew-Zunger correlation (Phys. Rev. B 23 (1981) 5048).
double c_rks_pz81(double rho);
// Becke 88 exchange (Phys. Rev. A 38 (1988) 3098).
double x_rks_b88(double rho, double sigma);
// Gill 96 exchange (Mol. Phys. 89 (1996) 433).
double x_rks_g96(double rho, double sigma);
// Perdew 86 correlation on PZ81 (Phys. Rev. B 33 (1986) 8822).
double c_rks_p86(double rho, double sigma);
// Lee-Yang-Parr correlation (Phys. Rev. B 37 (1988) 785), closed shell.
double c_rks_lyp(double rho, double sigma);

// The Perdew family in one pass: PW86 exchange, PBE exchange and
// correlation (Phys. Rev. Lett. 77 (1996) 3865), PW91 exchange and
// correlation, on the PW92 local correlation.
struct PerdewTerms {
  double pw86x = 0.0, pbex = 0.0, pbec = 0.0, pw91x = 0.0, pw91c = 0.0;
};
PerdewTerms x_rks_perdew(double rho, double sigma);

// The PW92 interpolation G = -2A (1 + a1 rs) ln(1 + 1/(2A (b1 sqrt(rs) + b2 rs
// + b3 rs^(3/2) + b4 rs^2))), with rs12 = sqrt(rs).
double gcor2(double a, double a1, double b1, double b2, double b3, double b4, double rs12);

// Kinetic energy densities: Thomas-Fermi, von Weizsaecker, the second-order
// gradient expansion, Perdew's GGA and Lee-Lee-Parr.
struct KineticTerms {
  double tf = 0.0, vw = 0.0, t2 = 0.0, perdew = 0.0, llp = 0.0;
};
KineticTerms ts(double rho, double sigma);

}  // namespace vq::energ
