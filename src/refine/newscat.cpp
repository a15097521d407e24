#include "refine/newscat.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholder until the table rescaling lands.
void newscat(Model&, int, int, const Array1<int>&) {}

}  // namespace vq::refine
