#include "refine/fitcif.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholder until the refinement CIF lands.
void write_fit_cif(Model&, const FitStatistics&) {}

}  // namespace vq::refine
