// CRYSTAL: a crystal fragment in place of the asymmetric unit.  Every
// symmetry equivalent (all operators, lattice translations included) of
// every unique atom whose fractional position lies within limits per axis
// is appended to the model through the APPLY step, so that it carries
// rotated populations and local axes; from then on the basin integrands
// take the density at points mapped into the unit cell, where the
// fragment around the cell gives the density of the crystal.
#pragma once

#include "density/model.hpp"

namespace vq::integ {

// The CRYSTAL line (common().ff): up to six numbers replace the limits
// amin, amax, bmin, bmax, cmin, cmax in order (later numbers are ignored,
// with a note); a pair given the wrong way round is exchanged; then the
// atoms are generated.  The crystal flag stays set for the run.
void do_crystal(density::Model& m);

// After CRYSTAL the density sums the atoms within RCUT of a point, and the
// basin integrands take their points in the unit cell: the limits must hold
// every atom within RCUT of the cell.  Limits that do not are widened as far
// as that needs (the listing and the screen say so) and the atoms of the
// wider block generated.  CRYSTAL does it, and so does a SELECT RCUT after
// it; with nothing to widen nothing happens.
void reach_cutoff(density::Model& m);

// The generation with the current limits: images within [min, max) on
// every axis that lie no closer than 1e-4 (fractional) to an atom of the
// model are appended; then the count and the atoms of the unit cell are
// listed.  At verbosity above 2 every candidate is traced in geneq.out.
void geneq(density::Model& m);

}  // namespace vq::integ
