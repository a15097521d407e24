// Results of one pass of the refinement cycle loop: goodness of fit, shifts
// and their standard uncertainties, the checks of the new model, the listing
// blocks, the new parameter file and the console line; after the final pass
// the residuals over all data and the refinement CIF.
#pragma once

#include <array>

namespace vq::refine {

struct Model;

// ic: the pass (1..nc refinement cycles, nc + 1 the final pass); n: the
// independent variables and nsing: the directions the solution discarded.
// An anisotropic extinction tensor that stays indefinite after taking
// absolute values stops the run (CycleStop, cycleguard.hpp) before the
// parameter file is written.
// Before anything of cycle ic is written: every shift and su of the
// solution is a number; otherwise the run stops (CycleStop) naming the
// cycle and the variable, and the cycle's parameter file is not written.
// output() itself stops in the same way, before the parameter file is
// written, when a new value is not a number or does not fit its field of
// that file.
void output(Model& m, int ic, int n, int nsing);
void check_solution(Model& m, int ic);

// Test of a symmetric 3 x 3 tensor t (t11 t22 t33 t12 t13 t23): flag 0 when
// it is positive semidefinite with a positive diagonal, else 1; det its
// determinant (0 when a diagonal element is not positive).
void posdef(const std::array<double, 6>& t, int& flag, double& det);

// Shift over su of variable index: su is floored to 1e-8 in magnitude,
// ratio = |shift / su|; a ratio strictly above largest replaces it and
// index becomes imax.
void shfpesd(double shift, double& su, double& ratio, double& largest, int index, int& imax);

}  // namespace vq::refine
