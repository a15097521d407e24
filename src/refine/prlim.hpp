// The model preliminaries of the refinement: dimension checks, the listing
// head, derived model settings, the model summary and the parameter map.
#pragma once

#include <string>
#include <string_view>

#include "common/strtools.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

// The whole preliminary step, between the input and the reflection reader.
// An input TEST ends it with a requested stop (vq::Stop{0}).
void prlim(Model& m);

// Stops (status 1) when a count exceeds the sizes of the pre-pass.
void checkdim(Model& m, int ntbl, int na, int nz, int nq, int nv, int ncon);

// Summary lines of model selection k (0, 1, 2) on unit.
void wrmodel(Model& m, int unit, int k);

// The parameter / variable map into the listing.
void printpar(Model& m);

// The 70-character text naming an extinction model.
std::string extstr(int iext, int itypex, int idistr, int imosaic);

// Net charges: group.grch(0) of the asymmetric unit, grch(g) of the charge
// groups; ifac 0 counts populations only, 1 also the nuclear charges.
void netchar(Model& m, int na, int ifac);

}  // namespace vq::refine
