// The basin grid (VZ3D): the ends of the integration rays of the ray files
// are the points of the atoms' zero-flux surfaces; every node of a box grid
// within an acceptance radius of a surface point of a chosen atom is marked
// 100 (all others 0) and the grid is written as basin.grd for the graphics
// program vqplots.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace vq::topology {

struct Vqbas;

// One VZ3D block with the files of v.viz3dfiles and the box and atoms of
// v.plots.
void viz3d(Vqbas& v);

// Reads every ray file into v.xyzdata (Angstrom); returns the unique atom
// of each atom block read, in file order.
std::vector<int> read_rays(Vqbas& v);

// The box of v.plots.range from the surface points of the atoms to draw.
void det_range(Vqbas& v);

// The node coordinates of one axis: lower, lower + step, ... by repeated
// addition in single precision, while they do not exceed upper.
std::vector<float> grid_axis(double lower, double upper, double step);

// Marks 100 every node of the grid (x fastest) within distance r of p: per
// axis |g - p| <= r and |G - P| <= r, bounds included.  Only the nodes of
// the box around p are visited; nodes marked already are passed over.
void mark_nodes(std::span<const float> gx, std::span<const float> gy, std::span<const float> gz,
                const std::array<float, 3>& p, double r, std::span<float> marks);

}  // namespace vq::topology
