// Rigid-bond analysis of the displacement parameters.
#pragma once

namespace vq::refine {

struct Model;

void dmsda(Model& m);

}  // namespace vq::refine
