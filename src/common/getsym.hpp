// The LATT and SYMM cards of the master file's general part and the full
// list of symmetry operators they describe.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/symtools.hpp"

namespace vq {

// A decoded LATT card.
struct Lattice {
  int nlat = 1;                                   // centring vectors, the first (0,0,0)
  std::array<std::array<double, 3>, 4> vec{};
  int centric = 1;                                // 1 centrosymmetric, 0 not
  int code = 1;                                   // +-n: P 1, I 2, R 3, F 4, A 5, B 6, C 7
};

// The full operator list: operators 1..nsym from the cards (identity first),
// then the inversion and centring copies up to ntot.
struct SymmetryList {
  int nsym = 0;
  int ntot = 0;
  std::vector<SymOp> ops;
  int latt = 1;
  int centric = 1;
  char letter = 'P';
};

// The operators most programs provide room for.
inline constexpr int vq_max_symops = 192;

// Appends to ops (the operators from the cards, identity first) the
// inverted copies when the lattice is centrosymmetric (translations mapped
// to 1 - t, or -t), then for each centring vector c the copies (R, t + c)
// and, centrosymmetric, (-R, c - t), their translations brought once into
// [0, 1).
void expand_symmetry(std::vector<SymOp>& ops, const Lattice& lat);

// True when the space group forbids the reflection h (a systematic absence
// of the lattice centring, a screw axis or a glide plane): some operator of
// the full list (R, t), centring and inversion copies included, maps h onto
// itself (h R = h) with a phase h.t that is no whole number, so that
// F(h) = F(h) exp(-2 pi i h.t) holds only for F(h) = 0.  Reflections that an
// atom on a special position leaves without intensity are not forbidden.
// The phase is judged to 0.02 of a turn, so a translation written with four
// decimals (0.3333) counts as the third it stands for.
bool systematic_absence(const std::array<int, 3>& h, std::span<const SymOp> ops);

// The first operator whose rotation R does not map the metric G of the cell
// a b c alpha beta gamma (Angstrom, degrees) onto itself (keeps_metric of
// geometry.hpp); nothing when all do (or the constants give no metric).
std::optional<std::size_t> operator_off_metric(const std::vector<SymOp>& ops, const std::array<double, 6>& cell);

// What the programs that read the general cards judge of them, each a
// reason ("" when the card can be taken).  A LATT card: a centricity other
// than A or C, or a lattice type other than one of the letters P, A, B, C,
// I, F, R (either case; lattice is what the reader takes for the letter,
// the first letter of the word, or the whole word where a longer one is
// refused).  A SYMM card: symm_card_fault of symtools.hpp.
std::string latt_card_fault(std::string_view centricity, std::string_view lattice);
// An operator that does not map the cell onto itself (an operator of
// another lattice would give atoms and bonds that do not exist): its text
// and the cell; "" also when the constants give no cell, which is the cell
// reader's to refuse.
std::string operator_cell_fault(const SymOp& op, const std::array<double, 6>& cell);

// The stop on a card that cannot be taken:
//   * * * vq.mas: the card "LATT  C Q" does not read: <fault>
//   * * * vq.mas: the card "SYMM -Y,X,Z": <fault of operator_cell_fault>
std::string unread_card_text(std::string_view file, std::string_view card, std::string_view fault);
std::string misfit_card_text(std::string_view file, std::string_view card, std::string_view fault);

// "" when every operator fits the cell, else misfit_card_text for the card of
// the first that does not; cards[n] is the SYMM card operator n came from.
std::string symmetry_cell_refusal(const std::vector<SymOp>& ops, const std::vector<std::string>& cards,
                                  const std::array<double, 6>& cell, std::string_view file);

// Operators that do not close into a space group: ops holds the
// representatives (the identity first, one per card), lat the centring
// vectors and whether the inversion at the origin belongs to the group.
// "" when they form one: no representative is another one or the identity
// again (up to a centring vector, or the inversion of a centrosymmetric
// lattice), each rotation maps the centring vectors onto centring vectors,
// and the product of any two is one of the operators up to the same, as is
// each applied after the inversion of a centrosymmetric lattice.  Else
// the reason, and at becomes the number (into ops) of the operator to name,
// the later of the two a product is made of.
std::string group_fault(const std::vector<SymOp>& ops, const Lattice& lat, std::size_t& at);

// Writes text into the listing (when listing_unit is an open channel) and
// stops the run with it: throws vq::Error, which main reports on the screen
// (status 1) and a program's own error path takes into its files.
[[noreturn]] void refuse_card(int listing_unit, const std::string& text);

// Reads the LATT card and the SYMM cards (from the master-file image when it
// is loaded, else from the master file open on master_unit) and lists them
// on listing_unit.  A list longer than capacity stops the program, and so
// do a LATT card or a SYMM card that does not read and an operator that does
// not fit the cell: that of cell when given (a program that reads the CELL
// card in a form of its own), else that of the general part's CELL card
// when there is one that reads as six numbers.  Each stop names the file and
// the card, in the listing and on the screen.
SymmetryList xgetsym(int master_unit, int listing_unit, int capacity = vq_max_symops,
                     const std::optional<std::array<double, 6>>& cell = std::nullopt);

// Decodes a LATT card's centricity word (A or C) and lattice letter.  What
// latt_card_fault refuses writes " * * * invalid centricity: " or " * * *
// invalid lattice type: " with the word into the listing and stops the run
// naming the file and the card as typed (refuse_card).
Lattice rdlatt(int listing_unit, std::string_view centricity, std::string_view lattice, std::string_view card,
               std::string_view file);

}  // namespace vq
