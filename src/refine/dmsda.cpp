#include "refine/dmsda.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholder until the rigid-bond analysis lands.
void dmsda(Model&) {}

}  // namespace vq::refine
