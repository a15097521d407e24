// The density grid: generated once from the model over the unit cell (and
// written to fort.68 and fort.69) or read from a file, after which every
// density evaluation interpolates it.  The interpolant of a point is the
// tricubic polynomial sum c_pqr X^p Y^q Z^r (p, q, r = 0..3, Cartesian
// coordinates) through the 4 x 4 x 4 grid nodes around it.
#pragma once

#include <array>
#include <vector>

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;

// The 64 x 64 fitting system of a stencil is solved in coordinates relative
// to the stencil's centre and scaled per Cartesian axis: the same polynomial
// space, so the same interpolant, as in absolute coordinates, but a system
// whose condition does not grow with the distance from the origin.  Every
// stencil of a regular grid has the same relative geometry, so the system is
// factored once; the coefficients of the last stencil used are kept.
struct TricubicFit {
  bool ready = false;
  std::vector<double> inverse;  // 64 x 64, column-major: coefficients = inverse * node values
  Vec3 scale{};                 // bohr per unit of the scaled coordinates, per axis
  double rcond = 0.0;           // reciprocal condition number of the system
  std::array<int, 3> stencil{-1, -1, -1};  // first node (0-based) of the cached coefficients
  std::array<double, 64> coef{};
  Vec3 centre{};                // Cartesian bohr of the cached stencil's centre
};

// xgrid: origin (node (1,1,1)), nodes per axis, node values in atomic units
// (z fastest, x slowest).  Cartesian grids: origin and spacings in bohr once
// loaded; crystal grids: cell fractions.
struct XGrid {
  Vec3 xo{};
  std::array<int, 3> npx{};
  long long ip = 0;
  std::vector<double> fg;
  TricubicFit fit;

  // status 0, or 1 when already allocated, 2 when out of memory.
  void allocatexgrid(long long n, int& status);
  void deallocatexgrid();
};

// Reads or generates the grid, writes a generated one to fort.68 and
// fort.69, and switches the evaluator to it (lusegrd = 1).
void make_grid(Vqbas& v);

// The interpolated function at p (Cartesian bohr) for order n (0..2):
// f, df/dx, df/dy, df/dz, xx, yy, zz, xy, xz, yz in atomic units (n = 0:
// only f; n = 1: f and the gradient).  A point whose stencil leaves the grid
// is fatal.
void grid_rho(Vqbas& v, const Vec3& p, int n, std::array<double, 10>& res);

}  // namespace vq::topology
