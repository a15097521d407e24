// The alternative multipole expansion of the NEWPOLES instruction: per atom,
// local-frame populations up to l = 6 and radial functions that are short
// sums of normalised Slater functions, one per (l, m) (m-dependent, inrf 1)
// or one per l (m-independent, inrf 2), read from a text file of its own.
#pragma once

#include <string>

#include "density/rho.hpp"

namespace vq::density {

// NEWPOLES *... lmax nslmax file: loads the file named last on the
// instruction line (the parsed line, common().ff.line) into the model.
void get_new_mult(Model& m, int lmax, int nslmax);

// Reads the open NEWPOLES file on `channel` from its first line.
void read_new_mult(Model& m, int channel, int lmax, int nslmax);

// Blanks every blank-separated word of text that does not read as a number.
void readline(std::string& text);
// Columns (1-based) of the n-th blank-separated word; 0 when there is none.
void readchar(const std::string& text, int n, int& first, int& last);
// Words of text: positions p < length with a non-blank at p and a blank at p + 1.
void dnumline(const std::string& text, int& count);
// m of the i-th population of order l in the file order (l = 1: 1, -1, 0;
// l >= 2: 0, 1, -1, 2, -2, ...).
int maux(int l, int i);

// Radial function of (atom, l, m') and its derivatives for the code, at the
// displacement (x, y, z) in Angstrom.
void calcnewr(const Model& m, int atom, double x, double y, double z, int code, int l, int mp, Derivs10& out);

// l-th radial moment factor of (atom, l, m), negative for the electrons; in
// atomic units when au is non-zero, else in Angstrom.
double radmommz(const Model& m, int atom, int l, int mm, int au);

}  // namespace vq::density
