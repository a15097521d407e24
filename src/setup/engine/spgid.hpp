// Identification of the space group: the structure's operator list compared
// with the operators of every setting of the space-group table.
#pragma once

#include <array>
#include <vector>

#include "setup/engine/model.hpp"
#include "spacegroup/getspec.hpp"

namespace vq::setup {

// Identifies the group of operators 1..nopsx of record sym and writes the
// result to channel lun.  lcif 1: the list is complete (a CIF list); 0: the
// lattice translations of record sym are added to every operator.  A group
// of the table in another origin is identified with that origin (symm.origin,
// said in the listing), and so is a centrosymmetric group whose inversion
// centre lies off the origin: the origin is then that of the row with the
// inversion at its origin (origin choice 2), which the refinement needs.
void getspacegroup(SetupModel& s, int nopsx, int nops, int lun, int lcif);

// The space group of a list given as LATT and SYMM cards: representatives
// 1..nops of record sym (the identity first; one made when there is none)
// with the lattice translations of record sym and, symm.icent 1, the
// inversion at the origin.  The list is expanded and identified
// (getspacegroup, the result to channel lun); then operators that do not
// close into a group give the text of the stop, naming where the operator
// at fault came from (sym.source), which the caller reports.  "" when they
// close.
std::string identify_representatives(SetupModel& s, int lun);

// Moves the structure to the origin of the identified row when symm.origin
// says it lies elsewhere: the operators (record sym and module symm), the
// atoms and dummy atoms together, and the LATT and SYMM cards made anew from
// the moved operators.  Said in the listing and in WARNING.
void move_origin(SetupModel& s);

// A LATT or SYMM card of vq.mas, held in s.symcards.
void symmetry_card(SetupModel& s, const std::string& card);
// Writes the cards held to vq.mas (before its BANK card), led by a LATT card:
// where none was given, the LATT C P that the refinement and the properties
// programs take for a missing card (vqsite reads no operator without one).
void write_symmetry_cards(SetupModel& s);

// Appends (-R, t) for each operator 1..nops; nopsx = 2 nops.
void expandtocentrosymmetry(SetupModel& s);

void transfermatricesfromshelx(SetupModel& s, int n);
void transfermatricesfromcif(SetupModel& s, int n);

// True when the module's operators are, one to one, the candidate group's nsg
// operators combined with its nlsg lattice translations.
bool checkrtmat(const Symm& m, int nsg, const std::array<sg::Mat3d, 48>& r, const std::array<sg::Vec3d, 48>& t,
                int nlsg, const std::array<sg::Vec3d, 4>& l);

void getcrystalsystem(Symm& m);
void checkforpolaraxis(Symm& m);

// Two operators (rotation and translation) agree within 1e-6, translations
// compared modulo whole cells.
bool meqrt(const SymOp& a, const SymOp& b);

// x reduced into [0, 1).
double rnormxr(double x);

}  // namespace vq::setup
