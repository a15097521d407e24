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
// lattice translations of record sym are added to every operator.
void getspacegroup(SetupModel& s, int nopsx, int nops, int lun, int lcif);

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
