// Start-up checks of the refinement: monopole reset for a neutral cell, the
// atoms on one site and the chemical-constraint pairs.
#pragma once

namespace vq::refine {

struct Model;

// With RESET PARAMETERS and a charge group: a net charge of the asymmetric
// unit between 1e-6 and 0.005 electrons is spread over the valence
// populations in proportion to the occupancies, and the screen says so.
void doresetmonopoles(Model& m);

// Stops (status 1), naming the atoms, when atoms on one site (their images
// included) have occupancies that add up to more than the site holds: two
// atoms where one can be, as the set-up refuses them.  A split or mixed
// site (occupancies up to 1) passes.  Needs the cell metrics (celm).
void checksites(Model& m);

// Stops (status 1) after listing every pair of atoms tied by CHEMCON whose
// site occupancies differ; returns when there is none.
void checkchemcon(Model& m);

}  // namespace vq::refine
