// The Fourier file vq.fou and its text form.
#pragma once

namespace vq::refine {

struct Model;

void wrfou(Model& m, bool lfour, bool ltext);

}  // namespace vq::refine
