// The turn between two orientations of one molecule: Gaussian prints the
// normal modes in its standard orientation, which is the input orientation
// turned and moved, and prints no turn; it follows from the two position
// blocks by a least-squares fit.
#pragma once

#include <vector>

#include "common/geometry.hpp"

namespace vq::thermal {

// Two position blocks of one geometry agree to their printed digits (1e-6
// Angstrom) and to what Gaussian's symmetrising of a nearly symmetric input
// moves; blocks farther apart are two geometries.
inline constexpr double turn_misfit_limit = 1e-3;

struct Turn {
  Mat3 r{};             // to - centroid(to) = r (from - centroid(from)), r orthogonal
  double misfit = 0.0;  // the largest distance of a fitted position from its own (Angstrom)
  bool shift = false;   // the two differ by a shift alone: r is the identity
};

// The orthogonal turn that fits the positions `from` onto `to` (one
// position per atom, in the same order) best: the identity when the two
// differ by a shift alone, else the proper rotation of the quaternion fit
// (Horn, J. Opt. Soc. Am. A 4 (1987) 629), or the rotation-inversion when
// only that fits.
Turn fit_turn(const std::vector<Vec3>& from, const std::vector<Vec3>& to);

}  // namespace vq::thermal
