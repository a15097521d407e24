// The Fourier file vq.fou: its layout and access routines.
//
// vq.fou holds, per reflection of the refinement, h k l (int32) and seven
// float32 values: FOBS, SIGFOBS, PHASE (radians) and the real and imaginary
// parts of two map models (AMOD1 BMOD1 AMOD2 BMOD2), 40 bytes per record.
// The sequential form frames every record by its length (unformatted.hpp);
// the direct-access form stores the bare 40-byte records.  The refinement
// writes the file, the record 0 0 0 of F(000) last; the Fourier-map programs
// read it with these routines.
#pragma once

#include <array>
#include <string_view>

namespace vq {

using FourierHkl = std::array<int, 3>;
// FOBS, SIGFOBS, PHASE, AMOD1, BMOD1, AMOD2, BMOD2.
using FourierValues = std::array<double, 7>;

inline constexpr int fourier_record_length = 40;

// The largest magnitude of a value of vq.fou that the map programs take, and
// txt2map writes: far beyond any structure factor in electrons (F(000) of a
// cell of 10^9 A^3), and far enough below the 4-byte reals that sums of a
// reflection's symmetry copies stay finite.
inline constexpr double max_fourier_value = 1e9;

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
// damaged record (wrong length, truncated framing, a value that is no finite
// number) throws vq::Error naming the file and the record, and so does the
// end of a file of records none of which is 0 0 0 (one cut short at a
// record boundary).
int rfours(int unit, FourierHkl& hkl, FourierValues& v, int& end);
// Record n of a direct-access file.  Return 0; a missing record throws.
int wfourk(int unit, long n, const FourierHkl& hkl, const FourierValues& v);
int rfourk(int unit, long n, FourierHkl& hkl, FourierValues& v);
// Closes the file (a replaced file takes its final name now).  A file that
// cannot be completed (its final name taken by a directory, a full disk)
// throws vq::Error naming it: the older file stays.
void cfour(int nout, int unit);

}  // namespace vq
