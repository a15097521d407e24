// The refinement's covariance file vq.cov read into the model: the s.u. of
// coordinates, displacement parameters, populations and kappa values, the
// packed covariance matrix and the finite-difference increments of the
// numerical error propagation.
#pragma once

#include "geometry/modules.hpp"

namespace vq::geom {

// Reads vq.cov when it exists (m.have_cov); without it every s.u. stays 0
// and m.icorr becomes 0.  A file that does not read, or that is not of the
// model of the parameter file (m.parfile, m.par_nvar, the atoms and kappa
// sets), stops the program.  Also checks that every operator row names at
// least one and at most two coordinates.
void orffeb(Dist& m);

}  // namespace vq::geom
