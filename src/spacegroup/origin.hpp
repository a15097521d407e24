// A list of symmetry operators as a setting of the table, in the setting's
// own origin or in another one.
//
// Moving the origin to w (new coordinates x' = x - w) changes an operator
// (R, t) into (R, t - (I - R) w): the rotations stay, the translations of
// the operators whose rotation moves w change.  A structure published with
// its origin elsewhere than the table's (a two-fold axis at z = 1/3, the
// inversion centre of an origin-choice-1 group) thus has operators that no
// row gives as they are, although they are a tabulated group.  The search
// finds the row and the origin w: for every operator of the list the
// congruences (I - R) w = t - t_row (modulo the lattice) are solved from a
// few independent rows of them and the solution is checked on all.
#pragma once

#include <string>
#include <vector>

#include "common/symtools.hpp"
#include "spacegroup/getspec.hpp"

namespace vq::sg {

struct SettingMatch {
  int row = 0;       // 1..654; 0: no row has these operators in any origin
  Vec3d origin{};    // the row's origin in the coordinates of the list, each component in (-1/2, 1/2]
  bool moved() const { return origin != Vec3d{}; }
};

// The first row in table order whose group has exactly the operators of
// ops (every operator, the lattice copies included, each once; translations
// compared modulo whole cells within 1e-6); when none has them as they are,
// the first row whose group has them with its origin moved (origin then
// the simplest of the origins that do: fewest components off 0, then the
// smallest denominators).  With centre_at_origin, rows whose group does not
// hold the inversion at its origin are passed over while another row can
// serve, so that a centrosymmetric list comes out with its origin on an
// inversion centre (origin choice 2 for a list in origin choice 1).
SettingMatch find_setting(const std::vector<vq::SymOp>& ops, bool centre_at_origin);

// The operator in coordinates whose origin lies at w of the old ones
// (x' = x - w): (R, t - (I - R) w), the translation not reduced.
vq::SymOp moved_operator(const vq::SymOp& op, const Vec3d& w);

// A number as a fraction of the smallest denominator up to 48 ("1/8", "-1/3",
// "0", "5/4"), else in six decimals ("0.123457").
std::string fraction_text(double x);

// An operator or special position as text, "X+1/8,-X+1/4,Z" (the
// translation brought into [0, 1) and written by fraction_text; "0" for a
// row without terms).
std::string triplet_text(const Mat3d& R, const Vec3d& t);

// An origin as the listings give it: "(1/8,1/8,1/8)", "(0,0,-1/3)".
std::string origin_text(const Vec3d& w);

// The coordinates of a point in the moved origin, as a user reads them:
// "x-1/8, y-1/8, z-1/8" for w = (1/8, 1/8, 1/8), "x, y, z+1/3" for (0, 0, -1/3).
std::string moved_coordinates_text(const Vec3d& w);

}  // namespace vq::sg
