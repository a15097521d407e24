#include "refine/fourier.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholder until the Fourier file lands.
void wrfou(Model&, bool, bool) {}

}  // namespace vq::refine
