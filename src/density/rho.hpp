// The density of one pseudoatom and its derivatives (Hansen-Coppens model):
//
//   rho(d) = rho_core(r) + Pv/Nval kappa^3 rho_val(kappa r)
//            + sum_l R_l(kappa'_l; r) sum_m P_lm y_lm(d),
//
// with the core and valence shells built from the databank's Slater
// orbitals and density matrices.  Lengths in Angstrom, densities in e/A^3.
//
// Property codes understood here: 1 core, 2 valence, 3 total, 4 deformation
// density, 5-7 gradient, 8 Laplacian, 9-14 second derivatives (xx, yy, zz,
// xy, xz, yz), 15-24 the nuclear potential Z/r with its derivatives, 25 the
// point-charge plus point-dipole potential, 26-34 the gradient and second
// derivatives of the deformation density.  Other codes give 0.
#pragma once

#include <array>

#include "density/model.hpp"

namespace vq::density {

// Value, d/dx, d/dy, d/dz, xx, yy, zz, xy, xz, yz.
using Derivs10 = std::array<double, 10>;

// A normalised Slater orbital N r^(n-1) exp(-z r).  r is raised to rmin when
// not above it (with a warning unless for_vqbas is set) and written back.
// Computes the value always, the gradient for iprop > 4, xx for 8 or 9, yy
// for 8 or 10, zz for 8 or 11, the mixed ones for iprop > 11; other entries of
// out are left alone.
void sto(Model& m, int iprop, int n, double z, double& r, double x, double y, double zc, Derivs10& out);

// One shell density of atom iat's table (ishell 1 core, 2 valence), every
// exponent scaled by `scale`; with the rhopi switch set, the radial function
// of deformation order rhopi[0] from newpij instead (without the 1/(4 pi)).
double rhowfn(Model& m, int iprop, int ishell, int iat, double scale, double x, double y, double z);

// Normalised single-Slater radial function N r^n exp(-kappa zeta r), N =
// a^(n+3)/(n+2)!, with the derivatives the code needs.
void radlfn(const Model& m, int iprop, int n, double zeta, double kappa, double x, double y, double z, Derivs10& out);

// Atom iat at displacement (x, y, z) = point - nucleus, global frame; iz the
// atomic number for the nuclear codes; r returns the distance (raised to
// rmin) unless for_vqbas is set.  A NEWPOLES expansion with radial functions
// per (l, m) is summed along the atom's local axes, where its radial
// functions and populations belong, and its derivatives turned back.
double rhoj(Model& m, int iat, double x, double y, double z, int iz, int iprop, double& r);

// Value, gradient and (nder 2) second derivatives of the total density of
// atom iat at once, in the Derivs10 order: what rhoj gives for codes 3, 5-7
// and 9-14, to the last bit, at the cost of little more than one of them
// (each orbital and harmonic is formed once).  nder 0: the value only.
void rhoj_derivs(Model& m, int iat, double x, double y, double z, int iz, int nder, Derivs10& out);

// Gathers the shells of every scattering table (Model::shellterms) from the
// density matrices as they stand: rhoj_derivs then forms only the orbitals
// and products that a shell's matrix needs, with the same operations in the
// same order (the same values to the last bit).  Call it again after a
// density matrix has changed.
void gather_shells(Model& m);

// The local-frame variant: the displacement is turned into the atom's local
// axes and the local-frame populations are used.  Derivatives are with
// respect to the local axes; deformation terms for codes 2-8 only.  After
// NEWPOLES the expansion is the whole atom, as in rhoj: no core or valence
// shell, the radial functions of the expansion.
double rhoi(Model& m, int iat, double x, double y, double z, int iprop, double& r);

}  // namespace vq::density
