#include "refine/output.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholder until the results output lands.
void output(Model&, int, int, int) {}

}  // namespace vq::refine
