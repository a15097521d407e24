// The refinement results in the CIF vq_fit.cif.
#pragma once

namespace vq::refine {

struct Model;

// Statistics the results output hands to the CIF writer.
struct FitStatistics {
  double gofw = 1.0;     // weighted goodness of fit
  double gof = 1.0;      // unweighted goodness of fit
  double nref_nv = 1.0;  // reflections per parameter
  int np = 0;            // parameters: independent variables less discarded directions
  int n = 0;             // independent variables as the solution left them
  int nsing = 0;         // directions the solution discarded
};

// Writes the refinement items, loops and references and closes the CIF.
void write_fit_cif(Model& m, const FitStatistics& st);

}  // namespace vq::refine
