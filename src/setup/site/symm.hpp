// What the site-symmetry program knows about the structure's symmetry (module
// symm): the operators of the SYMM cards, the lattice of the LATT card, the
// full operator list built from them, the space group matched to that list
// and its special positions.
//
// Operators are held as read (vq::SymOp, rot[j][k] the coefficient of
// coordinate k in row j: the natural orientation x' = R x + t); operator
// numbers g are 1-based, operator 1 of the card list is the identity.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.hpp"

namespace vq::site {

// Operators the card list may hold after the centrosymmetric doubling.
inline constexpr int max_card_ops = 192;

struct Symm {
  // Card list.
  int nsym = 0;
  std::vector<SymOp> rs;  // rs[g-1] is operator g
  // Lattice.
  int nt = 0;                    // lattice translations (0: no LATT card)
  std::array<Vec3, 4> tt{};      // tt[0] the zero vector
  int latt = 0;                  // 1 P, 2 I, 3 R, 4 F, 5 A, 6 B, 7 C; negative when acentric
  int icent = 0;                 // 1 centrosymmetric
  // Full operator list and the group found for it.
  std::vector<SymOp> rx;  // rx[g-1] is operator g
  int ispgr = 0;
  int nsp = 0;
  std::vector<std::string> sppos;  // triplets, lower case (sppos[i-1] is position i)
  std::vector<std::string> spsit;  // site symbols, lower case, left-adjusted
  std::vector<int> spmul;
  std::string cent;                // "Y" or "N"
  std::string crystalsystem;
  int icryst = 0;
  int lhex = 0;
  std::array<bool, 3> lpolar{};
  std::string cpolar = "none";
  std::array<int, 3> polarkey{1, 1, 1};
  double tols = 0.0;

  int nrx() const { return int(rx.size()); }
  const SymOp& card(int g) const { return rs.at(std::size_t(g - 1)); }
  const SymOp& full(int g) const { return rx.at(std::size_t(g - 1)); }

  void symminit() { *this = Symm{}; }

  // Adds the operators of one SYMM card; returns 0, or 1021 when the card
  // holds an operator that cannot be read (the operators before it stay),
  // with what is wrong in fault.
  int rdsym(std::string_view card_text, std::string& fault);
  int rdsym(std::string_view card_text) {
    std::string fault;
    return rdsym(card_text, fault);
  }
  // The LATT card's centricity letter (A or C) and lattice letter; an
  // invalid letter stops the program.
  void rdlatt(char centricity, char lattice);
  // Operator g of the card list as one listing line on unit.
  void symout(int unit, int g) const;
  // Appends (-R, t) for every card operator and doubles nsym.
  void expandtocentrosymmetry();

  // Rotation of card operator g, and of full-list operator g.
  Mat3 getrotmat(int g) const { return card(g).rot; }
  Mat3 getrotmat1(int g) const { return full(g).rot; }
};

}  // namespace vq::site
