// What the atom-by-atom integrations (stockholder atoms, topological atoms)
// share around their integrals: the atom selection of their ATOMS lines,
// the listing of the selection, an atom's moments listed in the global,
// principal-axes and local frames, and the totals of the selected fragment
// with its moment files.
#pragma once

#include <string>

#include "density/model.hpp"
#include "properties/integration/moment_tensors.hpp"

namespace vq::integ {

// The moment work records of a run for the atoms of the model: xcar and
// sphericalmoments taken anew, cartesianmoments taken when missing and
// widened (keeping its rows) when atoms were added since it was taken.
// release_moment_records gives back the first two.
void take_moment_records(density::Model& m);
void release_moment_records(density::Model& m);

// The selection options of an ATOMS line (common().ff) of `instruction`:
// a starred SELECT as word 4 or 5 selects the atoms named from word 2 on,
// in the order of the words (words that are no label are skipped, a label
// given twice is selected twice); then a starred word 3 or 4 beginning
// with UNIQ selects the unique atoms 1..nasym.  Without either option the
// selection stays.  More labels than the list holds, or a selection left
// empty, stop the program.
void select_from_atoms_line(density::Model& m, const std::string& instruction);

// " Integrate ALL UNIQUE atoms", " Integrate ALL atoms" or the labels of
// the selected atoms.
void list_selection(const density::Model& m, int io);

// Atom a's Cartesian and spherical moments in the global frame (its
// spherical moments are stored), in the principal-axes frame `rot` and in
// its local frame.  A local frame its defining atoms cannot give (two of
// them on one site) is reported and that block left out.
void list_atom_frames(density::Model& m, int a, const Mat3& rot, int io);

// The fragment's population and net charge after the dash rule.
void list_fragment_sums(const density::Model& m, double population, double charge, int io);

// The total moments of the selected atoms about the moment origin in the
// global frame and in the principal-axes frame `rot` (xcar filled for all
// atoms), unabridged, traceless and spherical, then the moment files of
// the EXPORT settings.
void list_fragment_moments(density::Model& m, FragmentMoments& totals, const Mat3& rot, int io);

}  // namespace vq::integ
