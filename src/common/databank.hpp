// One element's entry of a scattering-factor databank, read and checked in
// one place for every program that reads the databank (the refinement, the
// set-up engine, the density model, the geometry program and the wavefunction
// programs' free atoms).
//
// An entry, as the shipped bank writes it (data/README.md):
//   element line   "Fe  :" and ten numbers: Z, mass, f' f'' (Mo), f' f'' (Cu),
//                  the neutron scattering length, 0, the bonding radius and
//                  the van der Waals radius (both in 0.01 A)
//   SPH line       "SPH" and 13 coefficients (a line with neither SPH nor SZ
//                  here is passed over; an SZ line here is the next one)
//   SZ line        "SZ" and 12 exponents, 18 when continued with '='
//   orbital line   label, occupation (negative: valence), number of
//                  functions, for each orbital present; continued with '='
//   functions      per orbital with functions, in orbital order and from a
//                  new line, (coefficient, exponent, n) triples
// Lines holding '!' are never element lines.  Every value is checked: a
// number that is no finite value (NaN, Inf), an exponent or count that the
// radial functions cannot use, an entry cut short: each stops the reading
// with the file, the line and the value (BankError).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace vq {

struct BankFunction {
  double c = 0.0;     // coefficient
  double zeta = 0.0;  // exponent (1/bohr)
  int n = 0;          // principal quantum number: r^(n-1) exp(-zeta r)
};

struct BankEntry {
  static constexpr int orbitals = 18;  // in the order of orbital_labels (defSZ.hpp)

  std::string symbol;  // the element field of the element line, without blanks
  long line = 0;       // the element line's number in the file
  int z = 0;
  double mass = 0.0, fp = 0.0, fpp = 0.0, fp_cu = 0.0, fpp_cu = 0.0, bn = 0.0;
  int v8 = 0, rbond = 0, rvdw = 0;  // the three integers closing the element line
  bool sph_given = false;
  std::array<double, 13> sph{};
  int nsz = 0;  // exponents read: 0 (no SZ line), 12, or 18 from a continued line
  std::array<double, orbitals> sz{};
  std::array<int, orbitals> occ{};   // 0 empty, > 0 core, < 0 valence electrons
  std::array<int, orbitals> nfun{};  // functions of each orbital
  std::array<std::vector<BankFunction>, orbitals> functions;

  int valence() const;    // the valence electrons: the negative occupations summed, sign reversed
  int electrons() const;  // all of them
};

// A damaged entry: the file, the line and what is wrong (what() says all
// three); cut is set when the file ends inside the entry.
struct BankError : Error {
  BankError(std::string file, long line, std::string why, bool cut);
  std::string file;
  long line = 0;
  std::string why;
  bool cut = false;
};

// The symbol as the databank writes it: the first letter upper case, the
// others lower case, at most four characters, without blanks ("CL" -> "Cl").
std::string bank_element(std::string_view element);

// Reads on from the current position of the databank open on unit (the
// caller rewinds it or opens it afresh) to the element line of the element
// (bank_element of it; the text before the line's first ':' is compared) and
// reads its entry.  Nothing when the file ends first.  A damaged entry
// throws BankError.
std::optional<BankEntry> read_bank_entry(int unit, std::string_view element);

// The same for the first element line whose atomic number is z.
std::optional<BankEntry> read_bank_entry_z(int unit, int z);

}  // namespace vq
