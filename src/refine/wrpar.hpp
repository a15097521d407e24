// The result parameter file vq.res (and parameters.dat on RESET PARAMETERS).
#pragma once

namespace vq::refine {

struct Model;

// vq.res under the write-cycle number of the cycle file (none without one).
void wrpar(Model& m);
// The same under the cycle number given (the file of a cycle written again).
void wrpar(Model& m, int cycle_number);

}  // namespace vq::refine
