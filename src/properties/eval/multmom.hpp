// Atomic and molecular multipole moments of the pseudoatom model: the
// Cartesian traceless moments of every atom (charge to hexadecapole, in the
// module cartesianmoments, atomic units), the moments of the active atoms
// about the origin of record `origin`, their listings and unit factors, and
// the rotation of moment tensors.
#pragma once

#include <array>
#include <string>

#include "density/misc.hpp"
#include "properties/eval/eval.hpp"
#include "properties/eval/moments.hpp"

namespace vq::props {

// The electrons of atom a: Pc + Pv + P00, or P00 alone when a NEWPOLES
// expansion carries the whole atom.
double electron_population(const density::Model& m, int a);

// Rebuilds cartesianmoments for all atoms and fills the active ones; print
// non-zero lists them on the listing channel.
void calccartmom(density::Model& m, int print);

// Signed radial moment factor of order (l, m) of a single-Slater deformation
// function of table t with expansion kappa (au non-zero: atomic units).
double radmomsz(const density::Model& m, int t, int l, int mm, double kappa, int au);
// The same for a deformation function built from the databank orbitals of
// table t (before the sign change and the conversion to atomic units).
double radmom(const density::Model& m, int l, int mm, int t, double kappa);

// The moments of the active atoms about the origin (listed on unit when it
// is not 0); dip the two halves of the dipole.
void molmom(density::Model& m, int unit, CartMoments& mol, std::array<double, 6>& dipcomponents);
void calcdip(const density::Model& m, const std::array<double, 3>& origin, std::array<double, 3>& dip,
             std::array<double, 6>& dipcomponents);
void calcqua(const density::Model& m, const std::array<double, 3>& origin, density::Tensor2& q);
void calcoct(const density::Model& m, const std::array<double, 3>& origin, density::Tensor3& o);
void calchex(const density::Model& m, const std::array<double, 3>& origin, density::Tensor4& h);

// Lists the molecular moments up to rank L on unit.
void prtmolmom(int unit, int L, const CartMoments& mol);
// The lines of one rank, in the units of momconvfact(0): the dipole with its
// length, the distinct components of ranks 2, 3 and 4 under their labels.
void write_dipole(int unit, const std::array<double, 3>& d);
void write2mom(int unit, const density::Tensor2& q);
void write3mom(int unit, const density::Tensor3& o);
void write4mom(int unit, const density::Tensor4& h);

// Unit factors of ranks 1..4: iuse 1 atomic units, 2 debye-based to atomic
// units, 3 atomic units to debye, debye A, debye A^2, debye A^3; 0 as 1 when
// atomic units are asked for (SELECT *AU), else as 3.
std::array<double, 4> momconvfact(int iuse);

// Rotations of moment tensors by R (x' = R x).
void m_2_v(const density::Mat3& r, const std::array<double, 3>& v, std::array<double, 3>& out);
void rot2mom(const density::Tensor2& t, const density::Mat3& r, density::Tensor2& out, int io = 0);
void rot3mom(const density::Tensor3& t, const density::Mat3& r, density::Tensor3& out);
void rot4mom(const density::Tensor4& t, const density::Mat3& r, density::Tensor4& out);
// Rotates the dipole to hexadecapole of jmom; the charge stays.
void rotmom(CartMoments& jmom, const density::Mat3& r, int io = 0);

// The local-axes matrix of an atom as the axis buffer holds it.
density::Mat3 tranloc(density::Model& m, int atom);
void wrmat(int unit, const density::Mat3& a, const std::string& title);

// The unit text of the moment listings: "Atomic Units" or the debye-based
// text given.
std::string moment_unit_text(const std::string& debye);

}  // namespace vq::props
