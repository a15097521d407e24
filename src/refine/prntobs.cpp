#include "refine/prntobs.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholder until the observation listing lands.
void prntobs(Model&, int, int, int, int&) {}

}  // namespace vq::refine
