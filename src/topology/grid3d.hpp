// Three-dimensional grids (PL3D): the density, its Laplacian, the negative
// Laplacian and the gradient magnitude on a box of points, each written as
// a SciAn SY file and, for a box given in Cartesian coordinates, as a 3D grid
// for the graphics program vqplots and a SciAn STF file.  The atoms of a box
// (write_atoms) also go into the basin grid of VZ3D.
#pragma once

#include <array>
#include <span>
#include <string>

namespace vq::topology {

struct Vqbas;

// The box of the grid being written (fsci): points per axis and the lower
// corner, upper corner and steps (Cartesian, bohr).
struct GridBox {
  std::array<int, 3> nxyz{};
  std::array<double, 3> blo{}, bhi{}, bstep{};
};

// One PL3D PLOT line with the request in v.plots.pl3d.
void pl3dfi(Vqbas& v);

// One row of box.nxyz[0] values; the file is opened on unit and its header
// written first when `header` is not 1.  The function code of the headers is
// characters 3 to 6 of the file name.
void fscian(const GridBox& box, std::span<const double> values, const std::string& file, int& header, int unit);
void fscian_stf(const GridBox& box, std::span<const double> values, const std::string& file, int& header, int unit);
void fvqplots(Vqbas& v, const GridBox& box, std::span<const double> values, const std::string& file, int& header,
              int unit);

// The objects section of a 3D grid file: the number of model atoms inside the
// box (faces included; corners in bohr), then each atom's label and position
// relative to the box centre (Angstrom).
void write_atoms(const Vqbas& v, int unit, double xu, double xl, double yu, double yl, double zu, double zl);

}  // namespace vq::topology
