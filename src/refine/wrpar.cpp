#include "refine/wrpar.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholder until the parameter-file writer lands.
void wrpar(Model&) {}

}  // namespace vq::refine
