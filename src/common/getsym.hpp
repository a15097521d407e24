// The LATT and SYMM cards of the master file's general part and the full
// list of symmetry operators they describe.
#pragma once

#include <array>
#include <optional>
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

// The first operator whose rotation R does not map the metric G of the cell
// a b c alpha beta gamma (Angstrom, degrees) onto itself (keeps_metric of
// geometry.hpp); nothing when all do (or the constants give no metric).
std::optional<std::size_t> operator_off_metric(const std::vector<SymOp>& ops, const std::array<double, 6>& cell);

// Stops, naming the operator, the cell and the file in the listing and on
// the screen, when an operator of ops does not fit the cell (a SYMM card of
// another lattice would give atoms and bonds that do not exist).
void check_symmetry_fits_cell(const std::vector<SymOp>& ops, const std::array<double, 6>& cell,
                              std::string_view file, int listing_unit);

// Reads the LATT card and the SYMM cards (from the master-file image when it
// is loaded, else from the master file open on master_unit) and lists them
// on listing_unit.  A list longer than capacity stops the program, and so
// does an operator that does not fit the cell of the general part's CELL
// card (when there is one that reads as six numbers).
SymmetryList xgetsym(int master_unit, int listing_unit, int capacity = vq_max_symops);

// Decodes a LATT card's centricity word (A or C) and lattice letter; an
// invalid word or a blank letter is reported on listing_unit and stops.
Lattice rdlatt(int listing_unit, std::string_view centricity, char letter);

}  // namespace vq
