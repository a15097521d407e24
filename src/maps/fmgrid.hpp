// The plot grid of vqmaps: the crystal-axes grid (plot axes along a, b, c,
// limits in fractions) or a grid on the plane of three points (atoms or
// coordinates, axes of 1 Angstrom), moved, turned, limited and permuted by
// the command lines of the GRID part of the VQMAPS section; and the plot
// atoms in plot coordinates.
#pragma once

#include <string_view>

#include "common/geometry.hpp"

#include "maps/fmrun.hpp"

namespace vq::vqmaps {

// Defines gridef and plotat from the GRID part of the section (defaults
// without one) and lists the grid.
void plotco(MapsRun& run);

// Unit vectors (metric g, its inverse gs) in fractional components as the
// columns i, j, k of e: i along p, k along the normal of the plane of p and
// q, j = k x i (the in-plane axis on the side of q).  Stops when p and q do
// not span a plane, with `points` (the points that gave them) in the message.
void coord(const Mat3& g, const Mat3& gs, const Vec3& p, const Vec3& q, Mat3& e, int i, int j, int k,
           std::string_view points);

// Turns rows i and j (1-based) of m by angle degrees: row i to
// c row i + s row j, row j to c row j - s row i.
void rotaxi(Mat3& m, double angle, int i, int j);

// a and b equal to a relative 1e-7 (or both below 1e-7 in magnitude).
bool realeq(double a, double b);

// The first position p from i1 towards i2 (1-based, either direction) where
// (string(p) == c) equals mode (1: c found, 0: another character), or -1000.
int srchar(int i1, int i2, std::string_view string, char c, int mode);

}  // namespace vq::vqmaps
