// Populations per atom and per parameter-file site (see populations.hpp).
#include "common/populations.hpp"

#include <cstdlib>
#include <string>

#include "common/figures.hpp"
#include "common/parmio.hpp"

namespace vq {

double parfile_site_factor(double site_factor) {
  const double written = rounded_as_written(site_factor, "(" + std::string(par_field_occupancy) + ")");
  return written == 0.0 ? site_factor : written;
}

double atom_population(double parfile_value, double site_factor) {
  return site_factor == 0.0 ? parfile_value : parfile_value / site_factor;
}

double parfile_population(double atom_value, double site_factor) {
  return site_factor == 0.0 ? atom_value : atom_value * site_factor;
}

CifFrame cif_frame(int ax1, bool left) {
  if (!left) return {ax1, 0};
  return {-ax1, std::abs(ax1)};
}

int parity_in_axis(int axis, int l, int m) {
  const int am = std::abs(m);
  // y_lm ~ P_l^|m|(z/r) cos(|m| phi) or sin(|m| phi): reversing z gives
  // (-1)^(l+|m|); reversing x (phi -> pi - phi) gives (-1)^|m| for the
  // cosine and -(-1)^|m| for the sine; reversing y (phi -> -phi) changes
  // the sine alone.
  auto sign = [](int k) { return k % 2 == 0 ? 1 : -1; };
  switch (axis) {
    case 1: return m >= 0 ? sign(am) : -sign(am);
    case 2: return m < 0 ? -1 : 1;
    case 3: return sign(l + am);
    default: return 1;
  }
}

}  // namespace vq
