// Conversion between atomic units and electrons and Angstrom.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// Bohr radius (Angstrom) of the properties and topology programs.
inline constexpr double vq_bohr = 0.529177249;

// result = value * vq_bohr^power.  label: " a.u." when au is non-zero, else
// the unit of kind (its first four characters: "dens", "pote" or "dist") for
// the power; another power of a known kind leaves label alone.  A kind
// "ener..." or any other kind stops the program.
void unit_convert(double value, double& result, int power, std::string& label, int au, std::string_view kind);

}  // namespace vq
