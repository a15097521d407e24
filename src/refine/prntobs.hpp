// The observation listing of the PRINT line.
#pragma once

namespace vq::refine {

struct Model;

// Lists reflection i (file order, rejected ones counted) with scratch code
// code on channel nout when the PRINT conditions hold; count is the line
// counter the program body keeps between calls.
void prntobs(Model& m, int i, int code, int nout, int& count);

}  // namespace vq::refine
