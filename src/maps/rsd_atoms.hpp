// The atoms of the parameter file for the residual-density map: labels,
// positions and displacements for the grid file and the peak search, and the
// element of each atom with its covalent radius.
#pragma once

#include <string>
#include <string_view>

#include "maps/rsd_run.hpp"

namespace vq::maps::rsd {

// The largest number of kappa sets the reader takes.
inline constexpr int max_kappa_sets = 1000;

// Empties the atom list.
void mdldat(RsdAtomList& model);

// Reads the atoms of the parameter file that opar has just opened on unit
// (listing lunit) into the list, the file read through to its last record.
// Returns 0, or 1 when its LIMITS give no atoms; the file is rewound.  A
// file that does not read to its end stops the run (the readers name the
// file and the line), and so do more than max_kappa_sets kappa sets.
int rdvq(RsdAtomList& model, int lunit, int unit);

// Element types of the atoms from their labels (the first two characters).
void elass(RsdAtomList& model);

// An element of the table by its symbol (one or two letters, any case; J
// is taken as I, D as deuterium, Q as a peak of carbon size).
struct RsdElement {
  int position = 0;     // atomic number; 0 for a symbol not in the table
  std::string symbol;   // as tabulated (Cl)
  double radius = 0.0;  // covalent radius in angstroms, 0 when unknown
};
RsdElement element(std::string_view symbol);

}  // namespace vq::maps::rsd
