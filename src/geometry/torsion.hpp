// The torsion-angle table: bond pairs of two atoms that share a partner are
// joined into torsions A-B-C-D.
#pragma once

#include <vector>

#include "geometry/modules.hpp"

namespace vq::geom {

// Writes the torsion table (listing and CIF loop) from the bond-pair table
// of the search in mode 3.
void torsn(Dist& m, const std::vector<BondPair>& pairs);

// The torsion angle of the bond vectors and its approximate s.u. from the
// mean Cartesian variances ua..ud of the four atoms (each taken isotropic).
// w1 = X_A - X_B, w2 = X_C - X_B, w4 = X_D - X_C.
struct Torsion {
  double tau = 0.0;  // degrees, by the sign convention of IUPAC
  double su = 0.0;
  bool defined = false;  // false when A, B, C or B, C, D lie on a line
};
Torsion torsion_angle(const Vec3& w1, const Vec3& w2, const Vec3& w4, double ua, double ub, double uc, double ud);

}  // namespace vq::geom
