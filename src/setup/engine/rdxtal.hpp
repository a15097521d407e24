// The XTAL structure and reflection reader: xtal.inp, xtal.atm, xtal.hkl.
#pragma once

#include "setup/engine/model.hpp"

namespace vq::setup {

// Reads the control file (cell, lattice, symmetry, wavelength, data kind,
// reflection columns), the atom file and the reflections into the model and
// writes the CELL, WAVE, LATT and SYMM cards to vq.mas.  level: 1 after the
// control file, 2 with atoms, 3 with reflections.  ierr 1 after a fatal
// message in ERROR.
void rdxtal(SetupModel& s, int& level, int& ierr);

// The number of non-blank lines of the file open on channel lun, which is
// then rewound.
int getgenrefcount(int lun);

}  // namespace vq::setup
