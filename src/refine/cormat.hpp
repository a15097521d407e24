// The covariance file vq.cov of the last refinement cycle.
#pragma once

namespace vq::refine {

struct Model;

void cormat(Model& m, int nv, double errwt);

}  // namespace vq::refine
