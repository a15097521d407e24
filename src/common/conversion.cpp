// Conversion between atomic units and electrons and Angstrom.
#include "common/conversion.hpp"

#include "common/error.hpp"
#include "common/vqtextio.hpp"

#include <cmath>

namespace vq {

// The value is multiplied by a power of the Bohr radius before the label is chosen, so au affects
// the label and not the number.
void unit_convert(double value, double& result, int power, std::string& label, int au, std::string_view kind) {
  const std::string_view k = kind.substr(0, 4);
  if (k == "ener") vqexit("unit_convert :: energy is not supported yet");
  result = value * std::pow(vq_bohr, power);
  if (au != 0) {
    label = " a.u.";
    return;
  }
  if (k == "dens") {
    // For example, a density of 1 with power -3 becomes about 6.748 and is labelled " e/Ang^3";
    // power -2 is converted too, but the caller's label stays.
    if (power <= -3 && power >= -7) label = " e/Ang^" + std::to_string(-power);
  } else if (k == "pote") {
    if (power == -1) label = " e/Ang";
    else if (power == -2 || power == -3) label = " e/Ang^" + std::to_string(-power);
  } else if (k == "dist") {
    if (power == 1) label = " Ang.";
    else if (power == 2 || power == 3) label = " Ang^" + std::to_string(power);
  } else {
    vqtextio(" Error: Unrecognized unit conversion");
    throw Stop{1};
  }
}

}  // namespace vq
