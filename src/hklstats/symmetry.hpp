// Symmetry operators of the statistics program: the LATT and SYMM cards of
// the master file (searched over the whole file, sections included), the
// operator list expanded by the centre of symmetry and the lattice centring,
// and its listing.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/symtools.hpp"

namespace vq::hklstats {

inline constexpr int max_symops = 192;

struct Symmetry {
  // ops[0 .. ns-1] from the cards (ops[0] the identity), then the generated
  // ones up to nslat.
  std::vector<SymOp> ops;
  int ns = 0;
  int nslat = 0;
  int nt = 0;      // centring vectors: 1 to 4 from a LATT card, 0 without one
  int icent = 1;   // 1 centrosymmetric (flag C), 0 not (flag A)
  int lcent = 1;
  int latt = 1;    // P 1, I 2, R 3, F 4, A 5, B 6, C 7; negative when non-centrosymmetric
  char lattc = 'P';

  // Reads the cards from the master file open on unit; messages go to
  // lunit.  file names the master file.  A LATT or SYMM card that does not
  // read, or an operator that does not fit the cell (a b c alpha beta
  // gamma; the program passes the CELL card's), stops the run naming the
  // card.
  void load(int unit, int lunit, const std::string& file, bool silent,
            const std::optional<std::array<double, 6>>& cell = std::nullopt);
  void print(int lunit) const;
  // h R of operator n (0-based), each component rounded to the nearest integer.
  std::array<int, 3> image(const std::array<int, 3>& h, int n) const;
};

}  // namespace vq::hklstats
