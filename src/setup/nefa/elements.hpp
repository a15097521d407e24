// Element data of vqnefa: symbols, covalent radii (Angstrom) and the
// valence-electron counts of the three kinds of pseudoatom databank.
#pragma once

#include <string>
#include <string_view>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Fills atsym and covrad from the element table.
void eldat(Nefa& nf);

// Symbol -> atomic number and radius when symbol is not blank (0 and 0 for
// an unknown symbol; J is read as I); atomic number -> symbol and radius
// when symbol is blank and z is not 0.
void element(std::string& symbol, int& z, double& radius);

// Atomic number of the element an atom label names by the characters in
// front of its '(' (D counts as H); 0 when it names none.
int iatnum(std::string_view label);

// Valence electrons of element z for the databank key (CR, BBB, SCM, VM);
// 0 for another key or z outside 1..98.
double pval(std::string_view bank, int z);

}  // namespace vq::nefa
