// Checks of the Fourier-file values of the map programs.
#include "maps/map_inputs.hpp"

#include <cmath>

#include "common/strtools.hpp"

namespace vq::maps {

// The first value beyond the limit, in the order of the names, decides the text; a negative sigma,
// v[1], is looked at only after the magnitudes of all values have passed.
std::string fourier_record_fault(const FourierValues& v) {
  static constexpr const char* names[7] = {"FOBS", "SIGFOBS", "PHASE", "AMOD1", "BMOD1", "AMOD2", "BMOD2"};
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (std::fabs(v[i]) > max_fourier_value)
      return std::string(names[i]) + " = " + number_text(v[i]) + " is beyond " + number_text(max_fourier_value) +
             " (no structure factor is that large)";
  }
  if (v[1] < 0.0) return "SIGFOBS = " + number_text(v[1]) + " is below 0";
  return "";
}

}  // namespace vq::maps
