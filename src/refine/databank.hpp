// Reader of one element's entry of a scattering-factor databank.
//
// A databank is a text file (120 significant characters a line) with, per
// element: the element line (symbol in columns 1-4, ':' in column 5, then
// Z, mass, f' f'' for the default radiation, f' f'' for Cu radiation, the
// neutron scattering length in fm, 0, the bonding radius in 0.01 A, 0); an
// optional SPH line with the 13 coefficients of the analytic spherical
// scattering factor; an optional SZ line with the single-zeta exponents of
// the 18 orbitals (12 of them, 18 when continued with '='); the orbital line
// (label, occupation, number of Slater functions per occupied orbital,
// continued with '='); then per orbital its (coefficient, exponent, n)
// triples, each orbital starting on a new line.  Lines with '!' are comments.
#pragma once

#include <array>
#include <string>

#include "refine/modules.hpp"

namespace vq::refine {

// Reads the entry of element (its first four characters are the symbol) of
// the databank bank (a key or name for obank) into scattering table t:
// wavefunctions, occupations, f', f'', scattering length, bonding radius,
// SPH coefficients, nval and the anomalous-scattering switch; sz receives
// the SZ exponents read (the others keep the caller's values), z the atomic
// number.  Sets m.log.cod when the databank has no entry for the element.
// An open failure, a damaged entry or an orbital with more functions than
// the limit NFUNC stops the run.
void rdwbn(Model& m, const std::string& bank, const std::string& element, int t, std::array<double, norb>& sz,
           int& z);

// The element symbol of a databank element line: the four characters before
// its first ':' (blank-padded; trailing blanks removed).
std::string bank_symbol(const std::string& line);

}  // namespace vq::refine
