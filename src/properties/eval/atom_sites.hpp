// Atoms of the model that lie closer together than two nuclei of one
// structure can (the shortest bond, H-H, is 0.74 A).  Two such atoms whose
// occupancies add up to at most 1 are the alternatives of one disordered or
// mixed site: the crystal holds one or the other there, never both.  Two
// that do not are a fault of the model (an atom moved onto another).
#pragma once

#include <string_view>
#include <vector>

#include "density/model.hpp"

namespace vq::props {

inline constexpr double kCloseAtoms = 0.5;  // Angstrom
inline constexpr double kOneSite = 1e-4;    // Angstrom: two atoms on one site

// Whether two atoms of one site with these occupancies are alternatives
// (their occupancies add up to at most 1, to the precision they are refined to).
bool alternatives(double occupancy_a, double occupancy_b);

struct ClosePair {
  int a = 0, b = 0;       // atom numbers, a < b
  double distance = 0.0;  // Angstrom
  bool alternatives = false;
};

// The pairs of atoms of the atom mask closer than `limit` Angstrom, in atom
// order.
std::vector<ClosePair> close_atom_pairs(const density::Model& m, double limit = kCloseAtoms);

// The pair as the listing names it: labels, distance and occupancies.
std::string close_pair_text(const density::Model& m, const ClosePair& p);

// A warning (listing and screen) for every close pair of the atom mask that
// is no pair of alternatives; `who` names the instruction.
void warn_close_atoms(const density::Model& m, std::string_view who);

}  // namespace vq::props
