// The covariance file vq.cov of the last refinement cycle and the table of
// large correlation coefficients.
//
// vq.cov (unformatted, framed records): (int32 nv, float32 S^2); the
// covariances ami(i,j) S^2 of the upper triangle row by row (float32); per
// variable the owner of its parameter (atom, minus the kappa set, 0 or minus
// the scale factor), its slot code 1..75, and the kappa set of its atom (0
// when the owner is not an atom).  The geometry and properties programs read
// it for the standard uncertainties of derived quantities.
#pragma once

namespace vq::refine {

struct Model;

// With SAVE *CORMAT writes vq.cov from con0::ami (the inverse normal matrix
// that solve left) and S = errwt; then, always, turns the lower triangle of
// ami into correlations ami(i,j) / (dera(i) dera(j)) (0 when an uncertainty
// is 0) and lists those with CMIN <= |c| <= CMAX in percent.
void cormat(Model& m, int nv, double errwt);

}  // namespace vq::refine
