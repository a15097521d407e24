// The Fourier file vq.fou as text and back: map2txt writes each record as a
// free-format line to map2txt.out, mapls lists the records in fixed columns
// in mapls.out and reports F(000), and txt2map turns lines of the map2txt.out
// kind into the binary file vq.fou.out.
#pragma once

#include <string>

#include "common/fourio.hpp"

namespace vq::util {

// The largest index magnitude of a reflection: the listing gives each index
// four columns, and the map programs sort on |h| up to this bound.
inline constexpr int max_fourier_index = 999;

// One record as a free-format line: h, k, l as plain digits and the seven
// values as 4-byte reals with nine significant digits (enough to restore
// each value exactly), each item followed by one blank.
std::string free_format_record(const FourierHkl& hkl, const FourierValues& v);

// The record to a channel, or to the screen for channel 0 or below.
void writerec(int channel, const FourierHkl& hkl, const FourierValues& v);

// A text line read as a record: h, k, l and seven values, free-form
// (further numbers are ignored).  Nothing when the line does not give ten
// numbers, an index lies beyond max_fourier_index or a value has no finite
// 4-byte value; why is left in `why`.
bool read_text_record(const std::string& line, FourierHkl& hkl, FourierValues& v, std::string& why);
// "" or why the values of a text record make no Fourier-file record the map
// programs take: a value beyond max_fourier_value or a negative sigma.
std::string fourier_value_fault(const FourierValues& v);

// The programs; each returns the exit status.  A damaged record (wrong
// length, cut short, a value without a finite value, an index beyond
// max_fourier_index), and for txt2map a line that is no comment and gives
// no reflection or a text without a reflection, fail the run before its
// output is put in place: an older one stays as it was.
int map2txt();
int mapls();
int txt2map();

}  // namespace vq::util
