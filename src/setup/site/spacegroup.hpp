// Identification of the structure's space group among the settings of the
// space-group library, its crystal system, polar axes and special positions.
#pragma once

#include <array>

#include "setup/site/model.hpp"
#include "setup/site/symm.hpp"
#include "spacegroup/getspec.hpp"

namespace vq::site {

// Builds the full operator list, finds the first setting of the table whose
// group has exactly these operators and writes the space-group block to the
// listing and the console log.  No matching setting: the fatal line goes to
// WARNING and the program stops.  On return g is the matched group.
void getspacegroup(Model& m, Symm& s, sg::GetSpec& g);

// The card operators, their centrosymmetric partners when the lattice is
// centrosymmetric, and copies of both for each further lattice translation.
void expandtofullsymmetry(Symm& s);

// Polar axes: an axis is polar when every operator leaves its coordinate
// unchanged (diagonal element exactly 1).
void checkpolar(Symm& s);

// True when the full list and the library group (m operators, nl lattice
// translations) are the same set of operators, one to one.
bool checkrtmat(const Symm& s, int m, const std::array<sg::Mat3d, 48>& r, const std::array<sg::Vec3d, 48>& t, int nl,
                const std::array<sg::Vec3d, 4>& l);

void getcrystalsystem(const Model& m, Symm& s);
bool testrhomb(const Model& m);

}  // namespace vq::site
