// A fast writer of reals under the edit descriptor Ew.d, for files of many
// numbers (grid files), with the output of the general formatter
// (fortran_format.hpp): 0.d1d2...dd (the 0 left out when only it does not
// fit), then E and a signed two-digit exponent,
// or a signed three-digit exponent without the E beyond +-99; right-aligned
// in w columns, asterisks when it does not fit.
#pragma once

#include <span>
#include <string>

namespace vq::ff {

// Writes x as Ew.d (d at most 30) into the w characters at dst; returns w.
std::size_t write_e(char* dst, double x, int w, int d);
// Appends x written as Ew.d.
void append_e(std::string& out, double x, int w, int d);

// Appends the records of a formatted write of values under "(nEw.d)": n
// values per record, each record ended by '\n'.
void append_e_records(std::string& out, std::span<const double> values, int per_record, int w, int d);

}  // namespace vq::ff
