// Export of the unique reflection indices of a sin(theta)/lambda shell, for
// the structure factors of a periodic wavefunction (the XFAC input of the
// PROPERTIES program of CRYSTAL03/06): prop.input, or prop1.input,
// prop2.input, .. in batches of NBATCH indices.
#pragma once

#include "hklstats/input.hpp"
#include "hklstats/reflectiondata.hpp"
#include "hklstats/symmetry.hpp"
#include "hklstats/unitcell.hpp"

namespace vq::hklstats {

// Indices generated in the export's box at the most.
inline constexpr long max_export_box = 20000000;

// Generates the indices of the shell from the cell and symmetry (absences
// left out, equivalents reduced to their standard index), lists the count
// and writes the batch files.  A box beyond max_export_box stops the run.
void uniquedatacry(ReflectionData& d, Input& in, const UnitCell& cell, const Symmetry& sym, int lunit, bool silent);

// The batch files from d.merged.
void prcry(const ReflectionData& d, const Input& in, bool silent);

}  // namespace vq::hklstats
