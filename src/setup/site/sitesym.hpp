// Which special position of the space group an atom occupies: its images
// under the full operator list are compared with the coordinate triplets of
// the positions of the right multiplicity.
#pragma once

#include <string>
#include <string_view>

#include "common/geometry.hpp"
#include "setup/site/model.hpp"
#include "setup/site/symm.hpp"

namespace vq::site {

// Each coordinate raised by whole cells while negative, then lowered while
// 0.99999 or more: reduced values lie in [-0.00001, 0.99999).
void nfrac(Vec3& p);

// p replaced by its image under operator g of the full list (no reduction).
void equivpos(const Symm& s, Vec3& p, int g);

// The value of a signed fraction "n/d" (0 when a part is missing or 0).
double interpret_fraction(std::string_view text);

// A coordinate triplet such as "x,2x+1/2,-x+y" evaluated at the point; a
// triplet that does not read stops the program with a message naming it.
Vec3 evaluate_triplet(std::string_view triplet, const Vec3& p);

// True when points a and b are the same site within s.tols, modulo whole
// cells: k = 1 when they coincide, else the first operator (2..nrx) that
// maps b onto a; 0 when neither.
bool sgtransform(const Symm& s, const Vec3& a, const Vec3& b, int& k);

// The triplet evaluated at the point and compared with it.
bool checkpos(const Symm& s, std::string_view triplet, const Vec3& point, int& k);

// The special position of atom `atom` (coordinates as read) among those of
// multiplicity mult: sets m.atosp(atom) and returns its site symbol ("?"
// when none fits) with the two operators found.
std::string getsitesymmetry(Model& m, const Symm& s, int atom, const Vec3& xyz, int mult, int& op1, int& op2);

}  // namespace vq::site
