// vqwgts: analysis of the weighting scheme of a finished refinement from
// the observed and calculated structure factors in vq.fco, the WEIGHT,
// SELECT, TITLE and WAVE cards of vq.mas, the refinement's number of
// independent variables (vq_fit.cif, else the parameter file) and its scale
// factors (the parameter file).  The listing is vq_wgts.out.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vq::companions {

inline constexpr int wgts_listing_unit = 30;
inline constexpr int wgts_fco_unit = 40;
inline constexpr int wgts_parameter_unit = 10;
inline constexpr const char* wgts_fit_cif = "vq_fit.cif";  // the refinement's CIF

// The wavelength (Mo K-alpha) and the f of the weighting scheme when the
// master file gives none: the single-precision values of 0.71073 and 1/3.
inline constexpr double wgts_default_wave = double(0.71073f);
inline constexpr double wgts_default_f = double(1.0f / 3.0f);

// One reflection of vq.fco.
struct FcoRecord {
  std::array<int, 3> hkl{};
  double fc2 = 0.0;   // F^2 calc
  double fo2 = 0.0;   // F^2 meas
  double sig2 = 0.0;  // sigma(F^2 meas)
  double stl = 0.0;   // sin(theta)/lambda
  int code = 0;       // 0: used in the refinement
  // The scale factor of the reflection's scale group: vq.fco holds the
  // observations divided by its square, the refinement weighs them before.
  double scale = 1.0;
};

// What the analysis takes from the master file and the parameter file.
struct WeightingSetup {
  std::string title;
  std::array<double, 6> cell{};
  double wave = wgts_default_wave;
  int npar = 0;          // independent variables of the refinement
  bool npar_from_cif = false;  // npar read from vq_fit.cif (else the USAGE line)
  double threshold = 3.0;  // a reflection with delta/sig*S above it is discrepant
  std::array<double, 6> wt{0.0, 0.0, 0.0, 0.0, 0.0, wgts_default_f};  // a b c d e f
  int mode = 1;          // 1: refinement on F, 2: on F^2
};

// Reads the reflection records that follow the line holding
// "_refln_VQ_refine_code" and prints their count.  A file without that
// line or without records after it, and a record that does not read (cut
// short, a value that is no number, an index out of range), stop the
// program naming the file and line.
std::vector<FcoRecord> rdfco(const std::string& file);

// The master file (the scratch copy on channel 51, else vq.mas), the
// header of vq.res (else vq.inp) and the refinement's CIF vq_fit.cif:
// setup.npar is its _refine_ls_number_parameters, the refinement's
// independent variables (constraints and singular directions taken off),
// and only without that item the variables of the USAGE line.  setup.wave
// is left alone unless a WAVE card gives one.
void rdvq(WeightingSetup& setup);

// A whole number item of a CIF written by the suite (the name first on its
// line, the value after it or first on the next line); nullopt when the
// file or the item is missing or the value is no whole number.
std::optional<long> cif_whole_number(const std::string& file, std::string_view name);

// The weights of one reflection as the refinement forms them, on its own
// scale: w1, sw1 on F and w2, sw2 on F^2 (sw the square roots).  a = -1:
// unit weights; a < -1: 1/sigma^2; a > -1: the scheme of SHELXL (Sheldrick,
// SHELXL-97 manual, WGHT), w2 = q / [(aP)^2 + sigma^2(Fo^2) + bP + d + e
// sin(theta)/lambda lambda], P = f max(Fo^2, 0) + (1 - f) Fc^2, q = exp(c s^2)
// or 1 - exp(c s^2), and w1 the weight on F that corresponds to it.
struct Weights {
  double w1 = 1.0, sw1 = 1.0, w2 = 1.0, sw2 = 1.0;
};
Weights wght(const std::array<double, 6>& wt, double fo, double fo2, double sfo, double sfo2, double fc2, double stl,
             double wave);

// The refinement's weighted residual of one reflection, sw2 (Fo^2 - Fc^2)
// on F^2 (mode 2) or sw1 (Fo - Fc) on F (mode 1), with the observations
// and Fc^2 of vq.fco brought back to the refinement's scale.
double weighted_residual(int mode, const FcoRecord& x, const std::array<double, 6>& wt, double wave);

// Whether the weighted residuals depend on the scale of the observations:
// on F always, on F^2 for all schemes but the sigma weights (a < -1) and
// those without the b, d and e terms.
bool scale_dependent(int mode, const std::array<double, 6>& wt);

// Puts each reflection's scale factor into refl: the factors of the
// parameter file, by the scale group vq.hkl gives each record when there is
// more than one.  Nothing is read for a scheme that does not depend on the
// scale.  A note on the screen and in the listing (unit) says when the
// groups cannot be matched and the first factor stands for all.
void assign_scales(int unit, std::vector<FcoRecord>& refl, const WeightingSetup& setup);

// One analysis into the listing: selection 1 all reflections, selection 2
// those used in the refinement (code 0).
void wgtab(int unit, int selection, const std::vector<FcoRecord>& refl);

// The program; returns the exit status.
int vqwgts();

}  // namespace vq::companions
