// Atom definitions: unique labels in the form element(rest), scattering
// tables from the databank, atoms grouped by table, kappa sets, default local
// axes from the two nearest neighbours, displacement types, valence
// populations, and the side files disord.dat and muabs.dat.
#pragma once

#include <string>
#include <vector>

#include "setup/engine/model.hpp"

namespace vq::setup {

// Completes the raw atom list into the model the writers take.  icifmod 1:
// the multipole model came from a CIF.  ierr 1 when the databank cannot be
// read or a capacity is exceeded (message in ERROR), else 0.
void def(SetupModel& s, int icifmod, int& ierr);

// Rewrites label into element(rest) and returns in n the length of its
// element part (C1 -> C(1), FE12 -> Fe(12), O2-1 -> O2-(1)).
void convnam(std::string& label, int& n);

// Gives repeated "X(" labels the next free number; labels without "(" are
// left alone.
void fixduplicates(std::vector<std::string>& labels);
// Lists the labels that occur more than once in WARNING.
void checkforduplicates(const std::vector<std::string>& labels);
// Number (1-based) of the first atom after atom i with this label, or 0.
int isduplicate(const std::vector<std::string>& labels, int i, const std::string& label);

// Positions (1-based) of the smallest and second smallest d[1..n] in (0, 10);
// 0 where there is none.  d[i1] is overwritten with 100.
void select(std::vector<double>& d, int n, int& i1, int& i2);

// B (idptyp 1) or BETA (idptyp 2) values of all atoms into U.
void convert(SetupModel& s);

}  // namespace vq::setup
