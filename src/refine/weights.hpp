// Weights of the reflections, their residuals with the R-factor sums, and
// the accumulation of blocks of weighted derivative rows into the normal
// equations.
#pragma once

#include "refine/modules.hpp"

namespace vq::refine {

// Weight of the reflection in refl from the WEIGHT parameters a .. f
// (misc::wght): refl::w1, sw1 (refinement on F) and w2, sw2 (on F^2, sw the
// square roots).  a = -1: unit weights; a < -1: 1/sigma^2; a > -1:
// w2 = q / [(aP)^2 + sigma(F^2)^2 + bP + d + e sin(theta)], q = exp(c s^2)
// (c > 0) or 1 - exp(c s^2) (c < 0), P = f max(Fo^2, 0) + (1 - f) Fc^2, and
// w1 the weight on F that corresponds to it.
void weigh(Model& m);
// The same weights (a second entry point kept with the routine's old name).
void weigh0(Model& m);

// Residual of the reflection in refl: rfactors::df = |Fo - Fc|,
// rfactors::dsqrtw (sw2 when f2, else sw1) and the weighted residual
// rfactors::wdy.  Every reflection adds to the sums over all reflections
// (r1num0 ...); an accepted one (code >= 0) of non-zero weight also to the
// sums of the refinement (r1num ..., sig, sig0).
void resid(Model& m, bool f2, int code);

// Adds the block of deriv_mat (reflections 1..nrows of dera_1, dsqrtw_1,
// wdy_1; all iref_1 when nrows < 0) to the normal equations: dv1 = the
// weighted derivatives (a column per reflection), deriv::v(1..nv) += dv1
// wdy_1, and the lower triangle of deriv::am (row j >= column i at
// (i-1) nmat + j) += dv1 dv1^T.  The matrix products run in BLAS, for
// large_model_variables or more on default_threads() threads (the same
// result on any number); their CPU time is added into times::tmat.
void matset(Model& m, int nv, int nrows = -1);

}  // namespace vq::refine
