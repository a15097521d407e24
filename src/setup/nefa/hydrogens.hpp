// Hydrogen extension: a hydrogen atom moved along its X-H bond to the
// standard distance of its group, with the RESET BOND line and the riding
// constraints that hold it there in the refinement.
#pragma once

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Extends hydrogen h bonded to atom x; writes reset.inc and riding.con.
void extendh(Nefa& nf, int x, int h);

// Warns, on the console and in WARNING, of each hydrogen atom of the input
// that lies closer than short_xh to a bonded atom other than hydrogen: no
// X-H bond is that short (the shortest, in H-F, is 0.92 Angstrom), so the
// position or the label is wrong, and the extension would move the atom
// along that direction all the same.
inline constexpr double short_xh = 0.75;
void warn_short_xh(const Nefa& nf);

// The summary of the extension, on the console and in WARNING: how many
// hydrogen atoms were moved, with the largest change, and how many were
// left where the structure file has them (their X-H group not identified,
// disordered, or without a parent), with their labels.
void hydrogen_summary(const Nefa& nf);

// h moved to x + (h - x) target / |h - x|; returns the old distance.
double extendbond(const Vec3& x, Vec3& h, double target);

}  // namespace vq::nefa
