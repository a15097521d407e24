// One record of the reflection file vq.hkl: h k l, the batch (scale group),
// the value and its sigma, then the extra columns that the header's NDAT
// announces.  Shared by the refinement's reader and the statistics program.
#pragma once

#include <array>
#include <string_view>

namespace vq {

// The refinement's scattering-factor tables run from sin(theta)/lambda 0 to
// 1.99 per Angstrom (200 points 0.01 apart, in single precision): no X-ray
// refinement reads a reflection beyond.
inline constexpr double scattering_table_smax = double(1.99f);

// Splits one reflection record into h k l ISC value sigma and nextra extra
// values (fields separated by blanks or commas); false when the record does
// not yield them all.  A number without a finite value (1e999, NaN) throws
// vq::Error: such a record is damaged, not one to pass over.
bool parse_reflection(std::string_view line, int nextra, std::array<int, 4>& ints, std::array<double, 10>& reals);

}  // namespace vq
