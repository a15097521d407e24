// Results of one pass of the refinement cycle loop: goodness of fit, shifts
// and their standard uncertainties, the checks of the new model, the listing
// blocks, the new parameter file and the console line; after the final pass
// the residuals over all data and the refinement CIF.
#pragma once

namespace vq::refine {

struct Model;

// ic: the pass (1..nc refinement cycles, nc + 1 the final pass); n: the
// independent variables and nsing: the directions the solution discarded.
void output(Model& m, int ic, int n, int nsing);

}  // namespace vq::refine
