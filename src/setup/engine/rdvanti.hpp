// The VANTI structure reader: vanti.inp, vanti.par, vanti.hkl.
#pragma once

#include "setup/engine/model.hpp"

namespace vq::setup {

// Reads the complete multipole model of a VANTI structure (counts, symmetry,
// cell, dummy atoms, atoms with local axes, displacements, populations,
// kappa sets, extinction) and its reflections; writes the CELL, WAVE, LATT
// and SYMM cards to vq.mas.  level: 1 after vanti.inp, 2 after vanti.par, 3
// with reflections.  ierr 1 after a fatal message in ERROR.
void rdvanti(SetupModel& s, int& level, int& ierr);

}  // namespace vq::setup
