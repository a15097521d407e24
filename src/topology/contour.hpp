// Contour lines of a regular grid for the plane-map drawings: the levels of
// each plotted function, and the tracing of each level from grid edge to
// grid edge with linear interpolation, drawn through the plot primitives
// (negative levels dashed).
#pragma once

#include <span>
#include <vector>

#include "topology/plotprim.hpp"

namespace vq::topology {

// The levels of plot type `code` (single precision); twofile: 1 for the
// difference codes 9, 10 and 11, else 0.
std::vector<float> setcont(int code, int& twofile);

// Draws every level of the nx x ny grid (row j holds the values at x index
// 1..nx, rows from the bottom; node (i, j) at ((i-1) W/(nx-1), (j-1) H/(ny-1))
// cm).  The grid is changed: each level is subtracted from it in turn.
void contour(Plotter& p, std::span<double> grid, int nx, int ny, double width, double height,
             const std::vector<float>& levels);

// The contours of the level 0 of the grid (which holds the function minus
// the level; no node value is 0).  dashed: 0.1 cm dashes with pen 2.
void hunt(Plotter& p, std::span<const double> grid, int nx, int ny, double width, double height, bool dashed);

}  // namespace vq::topology
