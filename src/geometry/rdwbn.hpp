// The geometry program's reader of one element's entry of the scattering-
// factor databank: atomic number, covalent and van der Waals radii,
// dispersion terms, SPH values, single-zeta exponents, orbital occupations
// and the Slater basis, and from them the default radial functions.
#pragma once

#include <string>

#include "geometry/modules.hpp"

namespace vq::geom {

// Reads the entry of element (its first four characters, as "Cl  ") for
// scattering table t (1-based) from the databank open on unit into
// m.tables[t-1]; dispersion not 0 takes the second pair of f', f'' of the
// element line.  z, rvdw and rcov: the atomic number and the radii in
// picometres.  The element line is the first line without '!' whose symbol
// field (the text before its first ':') is the element, so C never matches
// Cl or Ca.  label names the atom the element was taken from in messages.
// A missing element or an unreadable entry stops the program.
void rdwbn(Dist& m, int unit, const std::string& element, const std::string& label, int t, int dispersion, int& z,
           int& rvdw, int& rcov);

// The 4-character search symbol of an element: first letter upper case,
// the others lower case, blank-padded.
std::string bank_search_symbol(const std::string& element);

}  // namespace vq::geom
