// Symmetry of vqnefa: the SYMM cards of the master file, the inverted
// operators of a centrosymmetric structure, the centring translations, the
// polar axes and the operator listings.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Result code of a SYMM card that cannot be read.
inline constexpr int symm_card_error = 1021;

// Reads every SYMM card of the master file open on master_unit (from its
// start) into nf.symm after the identity and lists them on log_unit.
void getsym(Nefa& nf, int master_unit, int log_unit);

// Appends the operators of one card (symbolic rows separated by commas or
// blanks, or twelve numbers t1 R11 R12 R13 t2 ...; up to three operators
// separated by ';').  Returns 0, or 1021 for an operator that cannot be read
// (it is not stored, nor are the operators after it on the card).
int symcard(Nefa& nf, std::string_view line);

// One row of a symbolic operator (such as -X+1/2 or X-Y): the coefficients
// of x, y, z and the translation.
void symopp(std::string_view text, std::array<double, 3>& coef, double& trans);

// Adds (-R, t) for every operator (R, t).
void addcentsymm(Nefa& nf, int log_unit);
// Adds the centring translations of the lattice letter; an unknown letter
// is reported on the console log and changes nothing.
void nonp(Nefa& nf, char letter, int log_unit);
// Translation components of 1 or more (or -1 or less) lose their integer part.
void checkts(Nefa& nf);
// polax: 0 for an axis along which every operator keeps the coordinate
// (only for a structure without a centre of symmetry).
void checkpolar(Nefa& nf);

void prsymopp(const Nefa& nf, int log_unit);
void symmout(const Nefa& nf, int log_unit, int m);

}  // namespace vq::nefa
