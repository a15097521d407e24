// Properties of the whole model at a point: the 58 property codes summed over
// the active atoms (rhoxyz; after CRYSTAL at the point's image in the cell),
// the value, gradient and Hessian of the total or deformation density or of
// the nuclear or electrostatic potential (value), and the standard
// uncertainty of the density and its Laplacian from the covariance matrix of
// the populations (sigma).
//
// Derived properties (ELF, LOL, kinetic, potential and total energy
// densities, the one-electron potential, the reduced density gradient) are
// formed in atomic units from rho, its gradient and Laplacian, with the
// kinetic energy density of Abramov (Acta Cryst. A53, 264 (1997)).
#pragma once

#include <array>
#include <optional>

#include "density/model.hpp"

namespace vq::density {

// Bohr radius of the properties and topology programs.
inline constexpr double kBohrEval = 0.529177249;

// After CRYSTAL the model is a block of the crystal that holds every atom
// within RCUT of a point of the unit cell (CRYSTAL widens it so far); a
// point elsewhere may lie where the block ends, short of atoms within RCUT.
// The sums of the whole crystal (every atom active) take the density there
// at the point's image in the cell, a lattice translation away, where it is
// the crystal's: the point as it stands otherwise, and for a sum over some
// atoms only (a GROUP, the fragments of INTEREN), which is no periodic
// function.  Cartesian Angstrom.
std::array<double, 3> crystal_image(const Model& m, const std::array<double, 3>& p);

// Property `icode` (1..58) at (x, y, z), Angstrom.  Codes 15-25 switch the
// frame flag to the global frame for good.  Codes 35 and 36 need the
// model's electrostatics (Model::exactpfg) and throw vq::Error naming the
// code when there are none; codes 26 and 27 throw when sigma has no s.u.
// to give.
double rhoxyz(Model& m, double x, double y, double z, int icode);

// Value v, gradient g and Hessian h (column-major 3 x 3) at p for code 3
// (density), 4 (deformation density), 15 (nuclear potential) or 35
// (electrostatic potential; isign 1: gradient and Hessian of the potential,
// else field and field gradient).  nder 0, 1, 2: how much is formed (code 35
// always forms all).  Other codes give zeros.
void value(Model& m, const std::array<double, 3>& p, int nder, double& v, std::array<double, 3>& g,
           std::array<double, 9>& h, int icode, int isign);

// Standard uncertainty of rho (icode 26) or of its Laplacian (27) at the
// point, from the covariance matrix of the population parameters.  Every
// active atom and image counts the derivative of its density with respect to
// each parameter its populations follow (follows_parameter), so an atom that
// takes its populations from another contributes through the other's
// parameters.  0 without covariance data; nothing when the density does not
// come from the refined populations (a NEWPOLES expansion replaces them), so
// that no s.u. is shown rather than a false one.
std::optional<double> sigma(Model& m, double x, double y, double z, int icode);

// Whether the populations of atom a of the asymmetric unit follow parameter
// p of the covariance matrix: p is a's own, or belongs to the atom named in
// a's CHEMCON column, whose populations the refinement gives a.
bool follows_parameter(const Model& m, int a, int p);

// Whether atom a holds the refined populations the covariance matrix
// describes: an atom of the asymmetric unit while no NEWPOLES expansion has
// replaced them (an image holds its parent's turned into its own frame).
bool refined_populations(const Model& m, int a);

// (l, m) of a deformation-population type code 36-60; any other code is
// reported on channel 8 and gives (0, 0).
void lmtype(int itype, int& l, int& m);

// Simpson's rule over f[0..n-1] with spacing h (n odd; for n < 3 the
// trapezoid-like h/3 (f1 + fn)).
double simpsn(const double* f, int n, double h);

// Diagnostic comparison of the l <= 4 and l <= 6 harmonic families on
// channel 33: iflag 0 values, 1 first derivatives, 2 second derivatives
// (icode the component).  Any other iflag stops the program.
void debuglm(const Model& m, int iflag, int icode, int l, int mm, double x, double y, double z);

}  // namespace vq::density
