// vqwgts: analysis of the weighting scheme of a finished refinement from
// the observed and calculated structure factors in vq.fco, the WEIGHT,
// SELECT, TITLE and WAVE cards of vq.mas and the number of refined
// parameters in the parameter file.  The listing is vq_wgts.out.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vq::companions {

inline constexpr int wgts_listing_unit = 30;
inline constexpr int wgts_fco_unit = 40;
inline constexpr int wgts_parameter_unit = 10;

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
};

// What the analysis takes from the master file and the parameter file.
struct WeightingSetup {
  std::string title;
  std::array<double, 6> cell{};
  double wave = wgts_default_wave;
  int npar = 0;          // refined parameters
  double threshold = 3.0;  // a reflection with delta/sig*S above it is discrepant
  std::array<double, 6> wt{0.0, 0.0, 0.0, 0.0, 0.0, wgts_default_f};  // a b c d e f
  int mode = 1;          // 1: refinement on F, 2: on F^2
};

// Reads the reflection records that follow the line holding
// "_refln_VQ_refine_code" and prints their count.  Reading stops at the end
// of the file or at the first record that does not read (with a note).
std::vector<FcoRecord> rdfco(const std::string& file);

// The master file (the scratch copy on channel 51, else vq.mas) and the
// header of vq.res (else vq.inp).  setup.wave is left alone unless a WAVE
// card gives one.
void rdvq(WeightingSetup& setup);

// The weight on F of one reflection under the SHELX-type scheme a to f
// (Sheldrick, SHELXL manual, WGHT) for a refinement on F (mode 1) or F^2
// (mode 2).
double wght(int mode, double fo, double fc, double sig2, const std::array<double, 6>& wt, double stl, double wave);

// One analysis into the listing: selection 1 all reflections, selection 2
// those used in the refinement (code 0).
void wgtab(int unit, int selection, const std::vector<FcoRecord>& refl);

// The program; returns the exit status.
int vqwgts();

}  // namespace vq::companions
