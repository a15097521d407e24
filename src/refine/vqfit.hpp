// The refinement program vqfit: start-up, sizing and creation of the model,
// the listing, the input stage and the final structure-factor pass.
#pragma once

#include "refine/modules.hpp"

namespace vq::refine {

// The size pre-pass on the master file's scratch copy (with the parameter
// file of the model id m.ch3.mid), then the data groups created to its
// dimensions and cleared.
void size_and_create(Model& m);

// The program body; returns the exit status.
int run_vqfit(Model& m);

// t = (s, 0, s) with s the CPU seconds since the program started; returns s.
double etimer(Times::Triple& t);

// The closing advice on the screen after a problem of the equation solver
// (misc::warnings(1) = 1), else nothing.
void vqwarn(const Model& m);

}  // namespace vq::refine
