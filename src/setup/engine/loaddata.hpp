// Atoms and reflections given in no supported structure-file format: the
// LOADPAR and LOADREF keywords, inline in vq_set.inp or from a FILE, free
// form or under a FORMAT.
#pragma once

#include "setup/engine/keyfile.hpp"
#include "setup/engine/model.hpp"

namespace vq::setup {

// The keyword line is in the shared parsed line: number 1 the count of
// reflections, number 2 the record kind (columns; 0 means 6), word 2 "F^2"
// for F squared data.  ierr 1 after a message in ERROR.
void loadref(SetupModel& s, KeyFile& kf, int& ierr);

// The keyword line is in the shared parsed line: number 1 the count of
// atoms, number 2 the values per formatted atom record, word 2 "UIJSX" for
// the SHELX order of the anisotropic U.  ierr 1 after a message in ERROR.
void loadpar(SetupModel& s, KeyFile& kf, int& ierr);

}  // namespace vq::setup
