// Populations per atom and per parameter-file site (see populations.hpp).
#include "common/populations.hpp"

namespace vq {

double atom_population(double parfile_value, double site_factor) {
  return site_factor == 0.0 ? parfile_value : parfile_value / site_factor;
}

double parfile_population(double atom_value, double site_factor) {
  return site_factor == 0.0 ? atom_value : atom_value * site_factor;
}

}  // namespace vq
