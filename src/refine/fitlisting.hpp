// The blocks of the refinement listing vq_fit.out written after each pass:
// data counts, residuals and goodness of fit, the variable listings, the
// mean and largest shift/su, group net charges and the extinction summary.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vq::refine {

struct Model;

// Goodness-of-fit figures of one pass.
struct FitFigures {
  int np = 0;            // parameters: independent variables less discarded directions
  int d = 0;             // degrees of freedom kref - np
  double gofw = 1.0;     // sqrt(|S / d|), S the weighted sum of squared residuals of the pass
  double gof = 1.0;      // sqrt(|S0 / d|), S0 the sum of (Delta / sigma)^2
  double nref_nv = 1.0;  // kref / np (not listed when np is 0)
};

// Names of the owners of the variables, indexed from -u to newnat
// (u = max(nz, nq)): 0 blank, i (1..na) the atom label right-justified in 8
// columns, -k the number k in I8 (kappa set or scale factor).
class OwnerLabels {
public:
  // Stops with "Atlab allocation error" when the table cannot be had.
  explicit OwnerLabels(const Model& m);
  // The owner of item, blank when it lies outside -u..na.
  const std::string& operator()(int item) const;

private:
  int lo_ = 0, na_ = 0;
  std::vector<std::string> e_;
  std::string blank_ = std::string(8, ' ');
};

// "C(1)/X", "2/K1", "SCALE": an owner (atom label, kappa set or scale factor
// number, blank for the global items; blanks around it dropped) and the
// label of slot (1..75, else "?").
std::string parameter_name(const Model& m, std::string_view owner, int slot);

// The power of ten of a shift/su ratio as the S/E column shows it: the
// exponent of the ratio in the edit descriptor E6.1, less 1.
int se_figure(double ratio);

// Extinction parameter x (or a principal value of the extinction tensor) as
// mosaic spread (seconds) and domain size (centimetres); both 0 for x <= 0.
void philis(const Model& m, double x, double& mosaic, double& domain);

void write_rule(int unit);
void write_data_counts(const Model& m);
// all_data: the final structure-factor pass, "Residuals after final cycle"
// with the Rall values; else "Residuals at the start of cycle ic".
void write_residuals(const Model& m, int ic, const FitFigures& g, bool all_data);
void write_no_error_calculation(const Model& m);

// The full listing of the final refinement cycle, block by block.
void write_final_heading(const Model& m);
void write_atom_heading(const Model& m, int i);
void write_parameter_heading(const Model& m);
void write_kappa_heading(const Model& m);
// One parameter line: refined (k > 0) with old value, shift, new value, su,
// variable and S/E figure, or fixed with its value twice.
void write_parameter_line(const Model& m, std::string_view label, double old, double shift, double su, int k,
                          double ratio);
void write_fixed_line(const Model& m, std::string_view label, double value);
// A kappa line names its kappa set: several sets may share one scattering
// table, and a set is what the KEY table and KEEP kappa refer to.
void write_kappa_line(const Model& m, std::string_view label, int set, double old, double shift, double su, int k,
                      double ratio);
void write_kappa_fixed_line(const Model& m, std::string_view label, int set, double value);

// One row (up to five variables) of the compact variable table of the other
// refinement cycles; ks the variable numbers of the row, ratios their
// shift/su.  The shifts are applied already: par1 holds the new values.
void write_compact_heading(const Model& m, int ic);
void write_compact_row(const Model& m, const OwnerLabels& owners, const std::vector<int>& ks,
                       const std::vector<double>& ratios);

void write_shift_summary(const Model& m, double mean, double largest, std::string_view owner,
                         std::string_view label);
void write_group_charges(const Model& m);

// The extinction model text; after the checks, the mosaic-spread and
// domain-size block (isotropic) or the principal axes and the equivalent
// isotropic pair (anisotropic).
void write_extinction_model(const Model& m);
void write_mosaic_block(const Model& m);

}  // namespace vq::refine
