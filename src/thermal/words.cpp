// Ranges of the section words of the thermal-motion programs.
#include "thermal/words.hpp"

#include <cmath>

#include "common/strtools.hpp"

namespace vq::thermal {

// Tests a value against the rules of its word in a fixed order and words the first one broken.
// Finiteness comes first because NaN compares false with both bounds and would otherwise pass
// them.
std::string out_of_range(const WordRange& r, double v) {
  std::string unit;
  if (!r.unit.empty()) unit.append(" ").append(r.unit);
  const std::string head = std::string(r.word).append(" = ").append(number_text(v)).append(unit);
  if (!std::isfinite(v)) return head + " is no finite number";
  if (r.whole && v != std::floor(v)) return head + " is no whole number";
  // With lo = 0, a value of 0 stops here.
  if (r.above_lo && !(v > r.lo)) return head + " is not above " + number_text(r.lo) + unit;
  if (v < r.lo) return head + " is below " + number_text(r.lo) + unit;
  if (v > r.hi) return head + " is above " + number_text(r.hi) + unit;
  return "";
}

}  // namespace vq::thermal
