// A CIF's full operator list against the master file's LATT and SYMM cards:
// the centrosymmetry and lattice letters and centring translations found in
// the list, the representatives that remain once inverted and centred copies
// are taken out, and operator rows as text.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "setup/engine/model.hpp"

namespace vq::setup {

// |a - b| modulo whole cells, in [0, 1/2].
double cell_gap(double a, double b);

// What a full operator list says about its lattice.
struct ListLattice {
  char centric = 'A';  // 'C': the inversion at the origin is in the list
  char letter = 'P';   // P, I, R, F, A, B or C
  int nlat = 1;        // lattice translations, the null vector included
};

// The letters of operators 1..n of record sym, which may come in any order;
// the centring translations go to sym.tlat[0..nlat-1] (and sym.nlt).  The
// translations are the differences of operators with equal rotations, taken
// modulo whole cells.  Throws vq::Error for an operator listed twice or a
// translation that is no centring of the lattice types P, I, R (obverse), F,
// A, B, C.
ListLattice getlatt(SetupModel& s, int n);

// Numbers (1-based, the identity first) of the operators among 1..n of record
// sym that stay once the pure translations, the inversion at the origin, and
// the inverted (centric lattices) and centred copies of operators kept
// earlier are taken out, whatever the order of the list.  Needs the
// translations of getlatt.
std::vector<int> cif_representatives(const SetupModel& s, int n, bool centric);

// One SYMM card per representative but the identity.
std::vector<std::string> cif_symcards(const SetupModel& s, int n, bool centric);
// Writes those cards to channel lun.
void cif_symout(const SetupModel& s, int n, bool centric, int lun);

// One row of an operator as card text, appended at the end of buffer: the
// translation as a fraction (" 1/2"), then " + X", " - 2.0Y" ...  The
// translation is brought into [0, 1) first; one that is no multiple of 1/2,
// 1/3, 1/4 or 1/6 is written as a decimal (" 0.123400").
void scout(std::string& buffer, const std::array<double, 3>& coef, double trans);
// The compact form of a row ("1/2+Y", "-X", "+2.0X").
void opcif(std::string& buffer, const std::array<double, 3>& coef, double trans);
// "SYMM" and the three compact rows of an operator.
std::string symline(const SymOp& op);
// A SYMM card of twelve numbers: for each row the translation and the
// coefficients of x, y, z, blank-separated ("SYMM   0.500000  -1.0   0.0 ...").
std::string numeric_card(const SymOp& op);

}  // namespace vq::setup
