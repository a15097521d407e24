// MAP and CUBE: a property of the density model on a plane (2D) or in a box
// (3D) of points, written as the suite's grid file (vq_<name>.grd), a
// Gaussian cube file (vq_<name>.cube, atomic units) and the grid-orientation
// matrix file of the graphics program (vqgrid_<d>D_<nam>.matrix).
//
// The grid is centred on its origin O, with orthonormal axes e1, e2, e3 and
// N points of step s along each (N3 = 1 for a plane): point (i, j, k) is
// O + a_i s e1 + b_j s e2 + c_k s e3, a_i = (i - 1) - (N - 1)/2.
#pragma once

#include <array>
#include <span>
#include <string>

#include "density/misc.hpp"
#include "properties/eval/eval.hpp"

namespace vq::props {

using density::Mat3;
using density::Vec3;

// The plane or box of one MAP or CUBE instruction.
struct GridFrame {
  int dim = 3;                      // 2 MAP, 3 CUBE
  Vec3 origin{};               // O, Angstrom
  std::array<Vec3, 3> axis{};  // e1, e2, e3
  std::array<int, 3> n{};           // points per axis
  std::array<double, 3> step{};     // Angstrom
  bool list_axes = true;            // the CENTRE and two-atom forms use the Cartesian axes unlisted

  double length(int i) const { return double(float(n[std::size_t(i)] - 1)) * step[std::size_t(i)]; }
  long long points() const { return (long long)n[0] * n[1] * n[2]; }
  // Grid point (i, j, k), 1-based, in the global frame.
  Vec3 point(int i, int j, int k) const;
  // Element of point (i, j, k) in the value array (0-based).
  std::size_t index(int i, int j, int k) const {
    return std::size_t(i - 1) + std::size_t(n[0]) * (std::size_t(j - 1) + std::size_t(n[1]) * std::size_t(k - 1));
  }
  // Grid-frame coordinates e_m . (r - O).
  Vec3 local(const Vec3& r) const;
};

// The smallest and largest value of a grid, and the range of its points.
struct GridRange {
  double vmin = double(1.0e30f), vmax = -double(1.0e30f);
  std::array<double, 6> minmax{};  // xmin, xmax, ymin, ymax, zmin, zmax
};

// MAP (dim 2) or CUBE (dim 3) on the current parsed line for property
// `code` with the 8-character name that names the files.
void do_grid(Eval& ev, int dim, int code, const std::string& name);

// Reads the grid definition of the current parsed line.  A definition that
// does not give a grid (unknown atoms, a form of CUBE on a MAP line, no
// points or step, coincident or collinear points) stops the program.
GridFrame read_grid(const density::Model& m, int dim);

// kcoord: column i of mat = u/|u|, column k = t (u x v) normalised, column j
// = t (column k x column i) normalised, t = 1 - 2 ((j - i + 2) mod 3).
// Columns are 1-based; mat is column-major.
void kcoord(const Vec3& u, const Vec3& v, Mat3& mat, int i, int j, int k);

// The property at every grid point (first axis fastest) into values, with
// Del2Rho (code 8) negated; threads > 1 shares the points among copies of
// the model (results identical to one thread).
GridRange calcmap(density::Model& m, int code, const GridFrame& g, std::span<double> values, int threads);

// The Gaussian cube file of a grid (vq_<name>.cube with the ids): the grid
// frame as cube frame with the grid corner at 0, the model's atoms, the
// values times scale.  Returns the file layer's status.
int wcube(const density::Model& m, const GridFrame& g, std::span<const Vec3> coord,
          std::span<const double> values, const std::string& name, double scale);

// Factor that converts a value of property `code` to atomic units in the
// cube file (the local source of the source function takes one more a0).
double cube_scale(int code);

}  // namespace vq::props
