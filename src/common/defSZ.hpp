// Default single-zeta radial functions of the deformation density: one Slater
// exponent and the powers n(l), l = 0 to 4, for a scattering-factor table,
// from its orbital populations and the orbital exponents of the databank.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace vq {

// The orbital order of every population row, exponent list and databank entry.
inline constexpr int n_orbitals = 18;
inline constexpr std::array<std::string_view, n_orbitals> orbital_labels = {
    "1S", "2S", "3S", "4S", "2P", "3P", "4P", "3D", "4D", "4F", "5S", "5P", "6S", "6P", "5D", "7S", "6D", "5F"};

// Principal quantum number of orbital o (0-based in the order above).
constexpr int principal_n(int o) { return orbital_labels[std::size_t(o)][0] - '0'; }

// A population row: 0 empty, p > 0 a core population, -p a valence population p.
using PopulationRow = std::array<int, n_orbitals>;

// zeta: the exponent for l = 0 to 4 (all equal); sz: the orbital exponents;
// nl: the powers; nval: valence electrons of the table; nel: all electrons;
// pop: the population rows, itab the table (1-based); lunit: the listing;
// z: the atomic number; element: its symbol.  An occupied orbital without an
// exponent, or a table without valence electrons whose electron count is not
// a noble-gas configuration, stops the program.
void defaultsz(std::array<double, 5>& zeta, const std::array<double, n_orbitals>& sz, std::array<int, 5>& nl,
               int nval, int nel, std::span<const PopulationRow> pop, int itab, int lunit, int z,
               std::string_view element);

}  // namespace vq
