// Plane maps (PL2D): the plot frame of three points A, B, C, the atoms
// around them in plot coordinates, and the map of a function of the density
// over a rectangle of the plane, written as a SURFER text grid, as a 2D grid
// for the graphics program vqplots, and as the information file that MAPOUT
// turns into a drawing; the trajectory map types hand the plane to the
// molecular-graph routine.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "topology/plots.hpp"

namespace vq::topology {

struct Vqbas;

// One PL2D map line with the request in v.plots.pl2d.
void pl2dfi(Vqbas& v);

// The Euler angles phi, theta, psi (degrees) of the frame whose first two
// axes lie along b and along the part of c normal to b, and the rotation
// rebuilt from them (rows: the plot x, y and z axes).  Throws vq::Error when
// b and c span no plane.
Vec3 euler_angles(const Vec3& b, const Vec3& c);
// radian: the factor from degrees to radians.
std::array<Vec3, 3> euler_rotation(const Vec3& angles, double radian = 0.017453292519943295);

// Cartesian point of the plane coordinates (x, y) of a frame.
Vec3 trcoor(const MapPlane& f, double x, double y);
// Plane coordinates X', Y', Z' of a Cartesian point.
Vec3 to_plane(const MapPlane& f, const Vec3& p);

// The evaluator's blocks (order 0..4, laid out as evaluator.hpp says) of the
// points, in calls of at most 400 points; sets the evaluator's order.
void evaluate_points(Vqbas& v, int order, std::span<const Vec3> points, std::vector<double>& values);

// One grid row of the SURFER file: the header first when `header` is not 1
// (the file is then opened on unit, replacing an older one).
void filsur(std::span<const double> values, int nx, int ny, double xmin, double xmax, double ymin, double ymax,
            double dx, double dy, const std::string& file, int& header, int unit);

}  // namespace vq::topology
