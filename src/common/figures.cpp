// Rounded figures that never read 0 for a value that is not 0.
#include "common/figures.hpp"

#include <cmath>
#include <cstdio>

#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"

namespace vq {

// Formatting and reading back with the same fmt makes the number agree with the printed text:
// 0.123456789 under "(f10.6)" gives 0.123457.
double rounded_as_written(double value, const std::string& fmt) {
  if (!std::isfinite(value)) return value;
  const std::string text = ff::format(fmt, value);
  if (text.find('*') != std::string::npos) return value;  // beyond the field: keep it
  double back = value;
  ff::read(fmt, text, back);
  return back;
}

double rounded_figure(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const double fixed = rounded_as_written(value, "(f30." + std::to_string(decimals) + ")");
  // A zero here is final only if value itself is 0; otherwise the decimals have lost it, as
  // 0.00004 at 3 decimals, and E12.4 keeps it.
  if (fixed != 0.0 || value == 0.0) return fixed;
  return rounded_as_written(value, "(e12.4)");
}

std::string figure_text(double value, int width, int decimals) {
  const std::string edit = "(f" + std::to_string(width) + "." + std::to_string(decimals) + ")";
  const std::string text = ff::format(edit, value);
  if (!std::isfinite(value)) return text;
  const bool stars = text.find('*') != std::string::npos;
  if (!stars && (value == 0.0 || rounded_as_written(value, edit) != 0.0)) return text;
  int d = decimals;
  // The decimals grow only for a value that rounds to nothing: 0.00004 with 3 decimals has
  // floor(log10) = -5, so d = 6 and the text is 0.000040. A value that is merely too wide keeps
  // its decimals.
  if (value != 0.0 && std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
    d = 1 - int(std::floor(std::log10(std::fabs(value))));
  char buf[64];
  // The width is a minimum for printf, so a long number widens the field where the Fortran edit
  // gives asterisks.
  std::snprintf(buf, sizeof buf, "%*.*f", width, d, value);
  return buf;
}

}  // namespace vq
