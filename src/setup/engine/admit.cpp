// What the set-up engine's readers admit of the numbers they read.
#include "setup/engine/admit.hpp"

#include <cmath>

#include "common/parmio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/engine/model.hpp"

namespace vq::setup {

std::string wavelength_fault(double lambda) {
  // Written as the accepting case, so that a NaN, which fails both comparisons, falls through to
  // the refusal. Both limits themselves are taken.
  if (lambda >= min_wavelength && lambda <= max_wavelength) return {};
  return "the wavelength " + number_text(lambda) + " A lies outside " + number_text(min_wavelength) + " to " +
         number_text(max_wavelength) + " A";
}

std::string atom_fault(const Vec3& x, double occupancy, const std::array<double, 6>& u) {
  for (const double v : x) {
    if (!par_value_fits(par_field_xyz, v))
      return "the coordinate " + number_text(v) + " is beyond what the parameter file holds (" +
             std::string(par_field_xyz) + ")";
  }
  // An occupancy above 1 by no more than rounding of the last digit.
  if (!(occupancy >= 0.0 && occupancy <= 1.001))
    return "the occupancy " + number_text(occupancy) + " lies outside 0 to 1";
  for (const double v : u) {
    if (!par_value_fits(par_field_u, v))
      return "the displacement parameter " + number_text(v) + " is beyond what the parameter file holds (" +
             std::string(par_field_u) + ")";
  }
  // Exact zeros mark an isotropic atom. With any other component set, the sign of u[0] is not
  // judged here but left to definiteness_fault.
  const bool isotropic = u[1] == 0.0 && u[2] == 0.0 && u[3] == 0.0 && u[4] == 0.0 && u[5] == 0.0;
  if (isotropic && u[0] < 0.0)
    return "the isotropic displacement parameter " + number_text(u[0]) + " is negative (a mean-square displacement is 0 "
           "or more)";
  return {};
}

// Needs a full tensor: an isotropic value held as u[0] with the rest 0 gives m2 = 0 and would be
// reported.
std::string definiteness_fault(const std::array<double, 6>& u) {
  // Positive definite: every leading minor above 0.
  const double m1 = u[0];
  const double m2 = u[0] * u[1] - u[3] * u[3];
  // The determinant, expanded along the first row, with u[3] = 12, u[4] = 13 and u[5] = 23. For
  // 0.02 0.02 0.02 0.03 0 0, m2 is already 0.0004 - 0.0009 = -0.0005, so the tensor is refused.
  const double m3 = u[0] * (u[1] * u[2] - u[5] * u[5]) - u[3] * (u[3] * u[2] - u[5] * u[4]) +
                    u[4] * (u[3] * u[5] - u[1] * u[4]);
  // Strictly above 0: a minor of exactly 0 (an ellipsoid flattened to a disc or line) is refused,
  // as is a NaN.
  if (m1 > 0.0 && m2 > 0.0 && m3 > 0.0) return {};
  std::string list;
  for (const double v : u) list += " " + number_text(v);
  return "the displacement tensor" + list + " (11 22 33 12 13 23) is not positive definite";
}

void warn_indefinite(const std::string& subject, const std::array<double, 6>& u) {
  if (const std::string why = definiteness_fault(u); !why.empty())
    write(warning_channel, "(' * * * WARNING: ',a,': ',a/7x,a)", subject, why,
          "(no thermal ellipsoid; the refinement starts from it as it is)");
}

std::string reflection_fault(double h, double k, double l, double value, double sigma) {
  for (const double i : {h, k, l}) {
    // The negated size test also refuses a NaN. Wholeness is exact: 2.0 passes, 2.001 does not.
    if (!(std::abs(i) <= max_index) || i != std::round(i))
      return "the index " + number_text(i) + " is no whole number from -" + std::to_string(max_index) + " to " +
             std::to_string(max_index);
  }
  // What an F13.3 field of vq.hkl holds, judged by number (this runs for
  // every reflection): from -99999999.999 to 999999999.999 as rounded.
  const auto fits = [](double v) { return v > -99999999.9995 && v < 999999999.9995; };
  // A minus sign takes one of the 13 columns, hence eight digits before the point for negative
  // values and nine for positive ones.
  if (!fits(value))
    return "the value " + number_text(value) + " is beyond what vq.hkl holds (F13.3, -99999999.999 to 999999999.999)";
  if (!fits(sigma))
    return "the sigma " + number_text(sigma) + " is beyond what vq.hkl holds (F13.3, -99999999.999 to 999999999.999)";
  // With sigma 0.02 the limit is -20: -19 passes, -20.5 is refused as 1025 sigma below 0. Testing
  // sigma first also keeps the division in the message from a zero sigma.
  if (sigma > 0.0 && value < -max_negative_ratio * sigma)
    return "the value " + number_text(value) + " lies " + number_text(float(-value / sigma)) +
           " sigma below 0 (sigma " + number_text(sigma) + "; no measurement lies more than " +
           number_text(max_negative_ratio) + " sigma below 0)";
  return {};
}

std::string scale_fault(double scale) {
  // Zero, negative values and NaN all fail the lower bound, so they need no test of their own.
  if (scale >= 1e-30 && scale <= 1e30) return {};
  return "the scale factor " + number_text(scale) + " lies outside 1e-30 to 1e30 (a scale factor is above 0)";
}

std::string e_field_fault(double v) {
  // Zero is tested first because it would fail the lower bound. The upper bound is exclusive: 1e99
  // is written 0.1E+100, already a three-digit exponent.
  if (v == 0.0 || (std::abs(v) >= 1e-99 && std::abs(v) < 1e99)) return {};
  return "the value " + number_text(v) + " is beyond the E fields of the parameter file (1e-99 to 1e99 in size)";
}

}  // namespace vq::setup
