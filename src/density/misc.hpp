// Geometric services of the density model: the cell metric, 3 x 3 matrix
// operations, distances, small array helpers, symmetry images of atoms
// (APPLY), local frames and the rotation of multipole populations between
// frames with the real-harmonic rotation matrices.
//
// Matrices are 3 x 3, column-major (m[i + 3 j] is row i, column j).
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "density/model.hpp"

namespace vq::density {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;

// ---------------------------------------------------------------- cell --

// Angles in radians.  Fills the volume, M and M^-1 of `cell` (the constants
// themselves are stored by the caller).
void ucell(Cell& cell, double a, double b, double c, double alpha, double beta, double gamma);
// Cartesian = M fractional; fractional = M^-1 Cartesian.
void rabs(const Cell& cell, double xf, double yf, double zf, double& x, double& y, double& z);
void car2fra(const Cell& cell, double x, double y, double z, double& xf, double& yf, double& zf);

// The heights of the cell between its opposite faces (Angstrom): along a the
// distance between the two faces spanned by b and c, 1 / |a*|; then b and c.
Vec3 cell_heights(const Cell& cell);

// The fractional limits of a crystal block that holds every atom within
// `reach` (Angstrom) of a point of the unit cell: a point of the cell and an
// atom within reach of it differ by at most reach / height along an axis, so
// the block runs from -reach / height or below to 1 + reach / height or
// above.  Limits of `given` that already reach so far stay; the others move
// out to the bound rounded outward to 1e-4 (the digits the listings show).
Clim crystal_block(const Cell& cell, const Clim& given, double reach);

// ------------------------------------------------------------- matrices --

// The columns c1, c2, c3 replaced by the columns of the inverse (cofactors);
// left unchanged when the determinant is exactly 0.
void invert(Vec3& c1, Vec3& c2, Vec3& c3);
// ainv = a^-1; for a singular a, ainv = a.
void inverse(const Mat3& a, Mat3& ainv);
// c = b a (note the order).
void mmult(const Mat3& a, const Mat3& b, Mat3& c);
void transpose(Mat3& a);
double det(const Mat3& a);
// Cosine of the angle between u and v.
double arang(const Vec3& u, const Vec3& v);
double rdistan(double x1, double y1, double z1, double x2, double y2, double z2);

// ---------------------------------------------------------- small tools --

void copyarray(std::span<const double> a, std::span<double> b, int n);
int checkintarray(std::span<const int> iarr, int n, int ival);
double delta(int i, int j);
// The element part of an atom label: after the first '_' and before the first
// '(' (or blank), blank-padded or cut to `length` characters.
std::string atomtype(std::string_view label, std::size_t length);

// Symmetry images of the atoms named on the APPLY line held in the parsed
// line (common().ff): operator num(1), lattice translations num(2..4).  n is
// the running atom count (in and out).
void eqpos(Model& m, int& n);

// ---------------------------------------------- frames and populations --

// Populations P(l, m) of one atom, l = 0..6, m = -6..6.
struct PopSet {
  std::array<double, 7 * 13> p{};
  double& operator()(int l, int m) { return p[std::size_t(l + 7 * (m + 6))]; }
  double operator()(int l, int m) const { return p[std::size_t(l + 7 * (m + 6))]; }
};

void factal(std::array<double, 61>& factor);
double binom(const std::array<double, 61>& factor, int n, int k);

// Unit vectors of atom i's local X, Y and Z axes in global Cartesian components.
void locax(const Model& m, int i, Vec3& ex, Vec3& ey, Vec3& ez);
// The columns of M^-1 for atom i (local = M^-1 global); cached per atom.
void bufaxes(Model& m, int i, Vec3& c1, Vec3& c2, Vec3& c3);
// 'R' when ex x ey equals ez within 1e-5 in every component, else 'L'.
char handed(const Vec3& ex, const Vec3& ey, const Vec3& ez);
// Euler angles of R = Rz(alpha) Ry(beta) Rz(gamma), R with columns u, v, w.
void euler(const Vec3& u, const Vec3& v, const Vec3& w, double& alpha, double& beta, double& gamma);
// Reduced rotation function for the half angles held in `angles` (an exact 0
// is replaced there by 1e-10).
double clmpm(Angles& angles, const std::array<double, 61>& factor, int l, int mp, int m);
// Populations given in the frame with axes u, v, w (components in the target
// frame) become populations of the target frame, l = 1..lmax; P(0, 0) stays.
void mpolrot(Angles& angles, const std::array<double, 61>& factor, PopSet& p, const Vec3& u, const Vec3& v,
             const Vec3& w, int lmax);
// c = b a b^-1.
void simtran(const Mat3& a, const Mat3& b, Mat3& c);

}  // namespace vq::density
