#include "refine/startchecks.hpp"

#include "refine/modules.hpp"

namespace vq::refine {

// Placeholders until the start-up checks land.
void doresetmonopoles(Model&) {}
void checkchemcon(Model&) {}

}  // namespace vq::refine
