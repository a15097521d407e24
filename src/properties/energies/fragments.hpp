// The two fragments of the interaction and lattice energies: the atom lists
// of Model::interenpar (natf, nfrag), the atom mask made from them, and the
// electron count, net charge and electroneutral rescaling of the selected
// atoms.
#pragma once

#include <span>
#include <string_view>

#include "common/blkdat.hpp"
#include "density/model.hpp"

namespace vq::energ {

// Appends the atom entries of a fragment line to fragment f (1 or 2): an
// entry k > 0 is atom k, k <= 0 the atoms after the last one stored (after
// atom 0 when none is) up to -k.  Entries beyond the fragment store (the
// atom capacity), or an atom number beyond 10^9, stop the program with a
// message that names the limit, the line and `who`, the routine reporting.
void add_fragment_atoms(density::Model& m, int f, std::span<const double> entries, std::string_view who);

// Fragment-set codes of setfragmask.
inline constexpr int kFragment1 = 1, kFragment2 = 2, kBothFragments = 3;

// Clears the atom mask and selects the atoms of fragment 1, 2 or both (3).
// A code outside 1..3, or an atom outside the model, stops the program
// (naming the fragment and the atom).
void setfragmask(density::Model& m, int ifrag);

// The same test of the fragments' atoms, the mask left as it is.
void check_fragments(const density::Model& m);

// Electrons (pc + pv + P00) and net charge (cartesianmoments::ch) of the
// selected atoms.
struct FragCharge {
  double electrons = 0.0, charge = 0.0;
};
FragCharge calcfragcharge(const density::Model& m);

// Rescales the valence populations of the selected atoms so that they are
// neutral: the missing electrons per atom are added to each pv and taken
// from each charge.  iprint 1 lists the sums before and after.  Nothing is
// changed when no atom is selected.
void fragelneut(density::Model& m, int iprint);

// The method line of INTEREN and LATEN: nothing is run unless one of words
// 2 to 5 is starred (a warning says so); then the two zone radii are its
// first two numbers (for EPMM each within 0..10000 A) and the starred
// method word (EP, AMM, MMM, EPMM; EP when none) goes into
// Model::interenpar.  Returns whether the line asks for a run.
bool read_method_line(density::Model& m, const ParsedLine& pl);

}  // namespace vq::energ
