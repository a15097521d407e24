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

// An atom whose label was changed: its number and its label before.
struct Renamed {
  int atom = 0;
  std::string old;
};

// Gives every atom whose label an earlier atom has (labels[1..]) the label
// "X(k)" with the lowest k that no atom has, where "X(" is the label up to
// its "(" (or an element label alone and "("), and returns the atoms so
// renamed.  vq::Error when no such label fits the 8 characters of a label.
std::vector<Renamed> fixduplicates(std::vector<std::string>& labels);
// Positions (1-based) of the smallest and second smallest d[1..n] in (0, 10);
// 0 where there is none.  d[i1] is overwritten with 100.
void select(std::vector<double>& d, int n, int& i1, int& i2);

// B (idptyp 1) or BETA (idptyp 2) values of all atoms into U.
void convert(SetupModel& s);

}  // namespace vq::setup
