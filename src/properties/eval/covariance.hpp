// The covariance matrix of the refined parameters, as the refinement wrote it
// to the covariance file (vq.cov with the ids), for the standard
// uncertainties of densities, Laplacians and d-orbital populations.
//
// The file: five unformatted records - n (int32) and the goodness of fit
// (float); the upper triangle row by row, n(n+1)/2 floats; then the atom, the
// parameter type and the kappa set of each parameter (int32 each).
#pragma once

#include "properties/eval/eval.hpp"

namespace vq::props {

// SELECT *ESD: reads the file into model.varcov, sets the uncertainty flag
// and rescales the matrix by the occupancies of the parameters' atoms.  A
// second call leaves the matrix read first and says so on the listing.  A
// missing file stops the program; a short or missing record, and a file of
// another model than the parameter file's (its count of variables, atoms
// or kappa sets), are errors that name the file and the record.
void rdcov(Eval& ev);

// Atomic number and mass of atom `atom` from the databank open on `bank`:
// the entry whose element symbol is the element part of the atom's label
// (the characters before '_' or '(').  A missing entry or an unreadable
// element line stops the program.
void rbnkm(density::Model& m, int bank, int atom);

}  // namespace vq::props
