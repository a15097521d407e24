// Figures that result files give in a fixed number of decimals (CIF items
// without a standard uncertainty, figures inside CIF texts): rounded to the
// decimals, except that a value that is not 0 is never written as 0 (a
// refined R{F} of 0.00004 is not a perfect fit), and never as asterisks.
#pragma once

#include <string>

namespace vq {

// value written with the edit descriptor fmt ("(f10.6)") and read back:
// rounded as the text shows it.  A value beyond the field, or not finite,
// is returned as it is.
double rounded_as_written(double value, const std::string& fmt);

// value rounded to `decimals` decimals (written with F and read back); a
// non-zero value that this rounds to 0 keeps its first four significant
// digits instead (E12.4).  A value that is not finite is returned as it is.
double rounded_figure(double value, int decimals);

// The text of value written with the edit F<width>.<decimals>, except that
// a value too wide for the field is written in the field it needs, and a
// non-zero value that the edit shows as 0 gets as many decimals as show its
// first two significant digits.
std::string figure_text(double value, int width, int decimals);

}  // namespace vq
