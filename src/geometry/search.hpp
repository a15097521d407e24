// The neighbour search behind every distance table of vqdist: for each atom
// every symmetry-generated partner position within the search radius, the
// bonds kept with their s.u., Cartesian vectors and partner codes, the
// contacts printed as they are found, and the tables built from an atom's
// bonds: bond lengths, bond angles, the environment listing and the
// bond-pair table of the torsion angles.
#pragma once

#include <vector>

#include "geometry/modules.hpp"

namespace vq::geom {

// Search modes.
inline constexpr int mode_local = 0;      // LOC: environment of each atom
inline constexpr int mode_bonds = 1;      // BON
inline constexpr int mode_angles = 2;     // ANG
inline constexpr int mode_pairs = 3;      // TOR: the bond-pair table
inline constexpr int mode_contacts = -1;  // CON: contacts to transformed partners
inline constexpr int mode_nonbonded = -2; // NON: all non-bonded contacts

// The single-precision 0.01 A that stands for "no lower limit".
inline constexpr double rmin_default = 0.009999999776482582;

// The s.u. of a distance from the atoms' Cartesian positional covariances
// (xig): sqrt(g^T (T_i + T_j) g) / |g| for the Cartesian vector g between
// them; 0 below 0.0001 A^2.
double distance_su(const Vec3& g, const Atom& a, const Atom& b);

// Runs one table.  dm: search radius; rmax, rmin: bond limits; rl: the
// reciprocal lengths a*, b*, c*.  In mode 3 pairs receives the bond-pair
// table (cleared first).
void symm(Dist& m, double dm, double rmax, double rmin, const Vec3& rl, int mode, std::vector<BondPair>& pairs);

}  // namespace vq::geom
