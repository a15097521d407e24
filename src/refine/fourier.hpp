// The Fourier file vq.fou and its text form vq_maps.lst.
//
// vq.fou holds, per reflection of the refinement, h k l (int32) and seven
// float32 values: FOBS, SIGFOBS, PHASE (radians) and the real and imaginary
// parts of two map models (AMOD1 BMOD1 AMOD2 BMOD2), 40 bytes per record.
// The sequential form frames every record by its length (unformatted.hpp);
// the direct-access form stores the bare 40-byte records.  The access
// routines below are those the Fourier-map programs read the file with.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vq::refine {

struct Model;

using FourierHkl = std::array<int, 3>;
// FOBS, SIGFOBS, PHASE, AMOD1, BMOD1, AMOD2, BMOD2.
using FourierValues = std::array<double, 7>;

inline constexpr int fourier_record_length = 40;

// Opens vq.fou (default name for the compound and model id, extension fou)
// on unit (0: a free channel, returned): sequential unformatted (ofours) or
// direct access with 40-byte records (ofour).  status "ANYWAY" replaces the
// file (written under a temporary name until cfour), "OLD" reads it.  An
// open failure writes its message to the listing nout and stops (status 1).
void ofours(int nout, int& unit, std::string_view cid, std::string_view mid, std::string_view status);
void ofour(int nout, int& unit, std::string_view cid, std::string_view mid, std::string_view status);

// One sequential record; the values are narrowed to 32 bits.  Returns 0, or
// the I/O status of a failed write.
int wfours(int unit, const FourierHkl& hkl, const FourierValues& v);
// The next sequential record, widened to 64 bits.  At the end of the file
// end = 1 and the outputs are left unchanged, else end = 0.  Returns 0; a
// damaged record (wrong length, truncated framing) throws vq::Error naming
// the file and the record.
int rfours(int unit, FourierHkl& hkl, FourierValues& v, int& end);
// Record n of a direct-access file.  Return 0; a missing record throws.
int wfourk(int unit, long n, const FourierHkl& hkl, const FourierValues& v);
int rfourk(int unit, long n, FourierHkl& hkl, FourierValues& v);
// Closes the file (a replaced file takes its final name now).
void cfour(int nout, int unit);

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
