// The model listing: parameterisation of the asymmetric unit, global-frame
// populations, numerical integration checks of the core and valence shell
// densities, and the normalisation factors of the real harmonics.
#pragma once

#include <span>

#include "density/model.hpp"

namespace vq::density {

// Lists the model and runs pcheck with 1001 points; raises the verbosity to
// 2 when it is below.
void check(Model& m);

// Integrates the core and valence shells of one atom per distinct (Z,
// electron count) pair with npts points of f; warns when they miss the
// table's electron count ntotel(t) by more than 0.25.
void pcheck(Model& m, std::span<double> f, int npts, const FArray<int, 1>& ntotel);

void printnormalizationfactors(const Model& m);

}  // namespace vq::density
