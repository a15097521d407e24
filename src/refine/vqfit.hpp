// The refinement program vqfit: start-up, sizing and creation of the model,
// the listing and the input stage.
#pragma once

#include "refine/modules.hpp"

namespace vq::refine {

// The program body; returns the exit status.
int run_vqfit(Model& m);

}  // namespace vq::refine
