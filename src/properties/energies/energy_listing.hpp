// The printing routines of the interaction and lattice energies: one energy
// in five units, the block of atom-atom and total energies, the parts of the
// exact-potential energy, the electrostatic method with its zones, and the
// electrostatic energy by multipole rank pair.
//
// Each takes a channel first: channel 6 is the screen, where every record
// goes through vqtextio (silent below verbosity 0); any other channel is
// written to directly.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::energ {

inline constexpr double kBohr = 0.529177249;
inline constexpr double kHartreeKJ = 2625.5;  // kJ/mol per hartree

// Electrostatic energy by multipole rank pair (rank of the first
// fragment's moment first), hartree; entries (l1, l2) with l1 <= l2.
using ElmTable = std::array<std::array<double, 5>, 5>;

// The records of fmt on a channel, the screen through vqtextio.
template <class... A>
void put(int unit, std::string_view fmt, const A&... a) {
  for (const std::string& r : vq::ff::records(fmt, a...)) {
    if (unit == vq::screen_unit)
      vq::vqtextio(r);
    else
      vq::write_line(unit, r);
  }
}

// The 4- and 20-character texts of the electrostatic methods 1..4 (EP, aMM,
// mMM, EPMM); another number gives "????".
std::string method_code(int method);
std::string method_text(int method);

// The trimmed title and e (hartree) in hartree, kJ/mol, kcal/mol, eV and
// kelvin.
void prtenergy(int unit, std::string_view title, double e);

// Which atom-atom terms are on: the forms of repulsion, dispersion and
// induction (0 off) and the largest of them.
struct PotentialForms {
  int largest = 0, rep = 0, disp = 0, ind = 0;
};

// The atom-atom terms that are on, their sum, the electrostatic energy and,
// with any term on, the total (kJ/mol).
void prttoten(int unit, const PotentialForms& forms, double ees, double erep, double edisp, double eind,
              double etot);

// The exact-potential energy's parts (hartree): nuclei-nuclei, electrons of
// fragment 1 in the nuclei of fragment 2, electron-electron, electrons of
// fragment 2 in the nuclei of fragment 1.
void prtencontrib(int unit, const std::array<double, 4>& parts);

// The method and, for EPMM, its three zones with the two radii (Angstrom;
// bohr when atomic units are asked for).
void prteesmodel(int unit, int method, double rcrit1, double rcrit2);

// The contributions by rank pair up to lmax in unit iunit: 0 hartree,
// 1 kJ/mol, 2 kcal/mol, 3 eV; another unit stops the program.
void prtelm(int unit, const ElmTable& elm, int lmax, int iunit);

}  // namespace vq::energ
