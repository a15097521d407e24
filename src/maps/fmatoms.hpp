// The atoms of the vqmaps plots: read from the parameter file, with the
// symmetry copies that APPLY lines of the VQMAPS section ask for.
#pragma once

#include <string>

#include "maps/fmrun.hpp"

namespace vq::vqmaps {

// Reads the atoms (labels and fractional coordinates) of vq.res, else vq.inp,
// on channel lpar into molpar.
void readpar(MapsRun& run, int iout, int lpar);

// APPLY n [t1 t2 t3] with atom labels or ALL in words 3 to 10: each named
// atom of the parameter file is copied by operator n and shifted by the cell
// translation (t1, t2, t3); the copy is labelled with the first six
// characters of the label and n in two columns.  An operator outside
// 1..nsym is reported on the listing and its line ignored.
void doapply(MapsRun& run);

// The label of atom i (0-based) matches word when they are equal apart from
// case and trailing blanks, or when word is ALL.
bool label_matches(const std::string& word, const std::string& label);

}  // namespace vq::vqmaps
