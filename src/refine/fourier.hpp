// The Fourier file vq.fou (layout and access routines: common/fourio.hpp)
// and its text form vq_maps.lst, written at the end of a refinement run.
#pragma once

#include <string>

#include "common/fourio.hpp"

namespace vq::refine {

struct Model;

using vq::cfour;
using vq::FourierHkl;
using vq::FourierValues;
using vq::ofour;
using vq::ofours;
using vq::rfourk;
using vq::rfours;
using vq::wfourk;
using vq::wfours;

// The listing line of one record: "(1X, 3I4, F9.2, F7.2, F6.2, 4F9.2 )".
std::string fourier_line(const FourierHkl& hkl, const FourierValues& v);

// Observed amplitude with the anomalous part of the model taken out.  The
// observation Fo (sigma) is given the phase of the model F1 (with anomalous
// dispersion, |F1| = fc); the difference F1 - F2 of the two models is taken
// away: FOBS = |F2 + (Fo/fc - 1) F1|.  SIGFOBS propagates sigma through
// that expression: dFOBS/dFo = Re(conj(G) F1) / (|G| fc), G the vector above.
// With fc = 0 the observation is kept as it is; with FOBS = 0 the
// uncertainty is sigma (the bound of the derivative).
struct ObservedAmplitude {
  double fobs = 0.0, sigma = 0.0;
};
ObservedAmplitude remove_anomalous(double fo, double sigma, double fc, double a1, double b1, double a2, double b2);

// Writes vq.fou (lfour) and its listing vq_maps.lst (ltext) from the
// reflection scratch file and the final pass's per-reflection values, with
// the two map models of npar::mode columns 2 and 3 (clamped to the level and
// displacement of the refinement model; the clamped numbers stay).  A record
// for 0 0 0 carrying F(000) ends the file unless an accepted reflection was
// 0 0 0.
void wrfou(Model& m, bool lfour, bool ltext);

}  // namespace vq::refine
