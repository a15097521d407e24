// The result parameter file vq.res (and parameters.dat on RESET PARAMETERS).
#pragma once

namespace vq::refine {

struct Model;

void wrpar(Model& m);

}  // namespace vq::refine
