// vqwgts: analysis of the weighting scheme of a finished refinement from
// the observed and calculated structure factors in vq.fco, the WEIGHT,
// SELECT, TITLE and WAVE cards of vq.mas, the refinement's number of
// independent variables (vq_fit.cif, checked to be of the refinement of
// vq.fco and vq.res) and its scale factors (the parameter file).  The
// listing is vq_wgts.out.  With a model id k1 (vqwgts cid k1) the model's
// files are vq_k1.fco, vq_k1_fit.cif, vq_k1.res and vq_k1_wgts.out; vq.mas
// and vq.hkl are shared.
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

// The files of one model, named by the default-name rule from the ids of
// the command line.
struct WgtsFiles {
  std::string cid, mid;
  std::string fco, cif, res, inp, listing;
  static WgtsFiles of(std::string_view cid, std::string_view mid);
};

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

// What vq_fit.cif says of its refinement: the independent variables, the
// reflections used and three R factors (as written, for their decimals).
struct RefinementCif {
  bool found = false;
  std::optional<long> npar, nref;
  std::array<std::optional<std::string>, 3> r;  // _refine_ls_R_factor_gt, _R_factor_all, _R_Fsqd_factor
};

// What the analysis takes from the master file, the parameter file and the
// refinement's CIF.
struct WeightingSetup {
  WgtsFiles files = WgtsFiles::of("", "");
  std::string title;
  std::array<double, 6> cell{};
  double wave = wgts_default_wave;
  int npar = 0;          // independent variables of the refinement (vq_fit.cif)
  int nvar = 0;          // the variables of the parameter file's USAGE line
  std::string parameter_file;               // vq.res, else vq.inp
  std::array<double, 8> rvalues{-1, -1, -1, -1, -1, -1, -1, -1};  // its R-value line
  RefinementCif cif;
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
// header and R values of the model's vq.res (else vq.inp) and the items of
// its refinement CIF (setup.files): setup.npar is the CIF's
// _refine_ls_number_parameters, the refinement's independent variables
// (constraints and singular directions taken off), without it the
// variables of the USAGE line (nvar).  setup.wave is left alone unless a
// WAVE card gives one.
void rdvq(WeightingSetup& setup);

// Why the refinement CIF cannot give the parameters of the refinement whose
// vq.fco has `used` reflections of code 0 and whose parameter file is
// setup's: it is missing, has no number of parameters, counts other
// reflections, or gives other R factors than the parameter file.  Empty
// when it is the CIF of that refinement.
std::string foreign_cif(const WeightingSetup& setup, long used);

// The value of an item of a CIF written by the suite (the name first on its
// line, the value after it or first on the next line); nullopt when the
// file or the item is missing.
std::optional<std::string> cif_value(const std::string& file, std::string_view name);
// The same value as a whole number; nullopt when it is none.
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
// parameter file (setup.files), by the scale group vq.hkl gives each record when there is
// more than one.  Nothing is read for a scheme that does not depend on the
// scale.  A note on the screen and in the listing (unit) says when the
// groups cannot be matched and the first factor stands for all.
void assign_scales(int unit, std::vector<FcoRecord>& refl, const WeightingSetup& setup);

// One analysis into the listing: selection 1 all reflections, selection 2
// those used in the refinement (code 0), of the model whose files are given.
void wgtab(int unit, int selection, const std::vector<FcoRecord>& refl, const WgtsFiles& files = WgtsFiles::of("", ""));

// The program; returns the exit status.
int vqwgts();

}  // namespace vq::companions
