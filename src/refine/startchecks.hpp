// Start-up checks of the refinement: monopole reset for a neutral cell and
// the chemical-constraint pairs.
#pragma once

namespace vq::refine {

struct Model;

void doresetmonopoles(Model& m);
void checkchemcon(Model& m);

}  // namespace vq::refine
