#include "refine/cormat.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholder until the covariance file lands.
void cormat(Model&, int, double) {}

}  // namespace vq::refine
