// The refinement results in the CIF vq_fit.cif: refinement details, the
// atom-site, displacement and multipole loops, written through the CIF
// toolbox after the final structure-factor pass.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "refine/cellmetric.hpp"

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

// Writes the refinement items, loops and references and closes the CIF.  The
// CIF was opened and its data block started by the program body; the
// per-atom table parame::par (na atoms) and the su of eparameter are those
// of the final cycle (all su 0 after a run without refinement cycles).
void write_fit_cif(Model& m, const FitStatistics& st);

// Multiplicity of the position x (fractional) in the cell: the number of
// general positions (operators, doubled for a centrosymmetric structure,
// times the lattice translations) over the number of those operators that
// map x onto itself within 0.001 in each coordinate (differences taken
// modulo a cell translation).
int sgmult(const Model& m, const Vec3& x);

// The coefficients of U11 .. U23 in U_eq for the cell of the filled metric
// record.
std::array<double, 6> ueq_coefficients(const Metric& met);

// Equivalent isotropic displacement of U11 U22 U33 U12 U13 U23 in the cell
// of the filled metric record, rounded to three decimals (a value that is
// not 0 to its first four significant digits rather than to 0).
double uiso(const Metric& met, const std::array<double, 6>& u);

// A value without su (su exactly 0) rounded to six decimals (one that is not
// 0 to its first four significant digits rather than to 0); others unchanged.
void setpar(double& value, double su);

// The value written with the edit descriptor fmt (F15.3, F15.5, F15.6) and
// read back: rounded as the text shows it.
double rounded(double value, const char* fmt);

// _refine_ls_extinction_method for the extinction descriptors of npar.
std::string extinction_method(int iext, int itypex, int idistr);

// The lines of _refine_ls_weighting_details for the WEIGHT parameters
// a .. f (empty for unit weights).
std::vector<std::string> weighting_details(const std::array<double, 6>& wght, bool f2);

}  // namespace vq::refine
