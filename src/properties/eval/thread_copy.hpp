// A copy of a properties run for another thread: the density routines keep
// scratch values in the model, so every thread of a parallel loop evaluates
// on its own copy (the model as density::evaluation_copy makes it, with the
// exact electrostatics installed again, the run options and the source
// function).
#pragma once

#include <memory>

#include "properties/eval/eval.hpp"

namespace vq::props {

std::unique_ptr<Eval> thread_copy(Eval& ev);

}  // namespace vq::props
