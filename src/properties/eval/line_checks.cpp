// Checks of what an instruction line gives, and the messages that quote it.
#include "properties/eval/line_checks.hpp"

#include <cmath>

#include "common/blkdat.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::props {

namespace {

// Tail shared by stops and warnings, so that both quote the instruction line in the same words.
std::string quoted_line() { return " (line \"" + line_text() + "\" of the VQEVAL section)"; }

// A message after a blank line of the listing, when the listing is open.
void to_listing(const density::Model& m, const std::string& message) {
  // With the listing closed the message is dropped here and still reaches the screen through the
  // caller.
  if (!vq::units().is_open(m.io)) return;
  vq::write_line(m.io, "");
  vq::write_line(m.io, message);
}

}  // namespace

std::string line_text() { return vq::trimmed(vq::common().ff.line); }

// 7 in width 3 becomes two blanks and a 7, while 12345 stays whole. The sizes are compared first
// because their difference is unsigned and would wrap for a longer text.
std::string wide_field(long long v, int width) {
  const std::string text = std::to_string(v);
  return text.size() < std::size_t(width) ? std::string(std::size_t(width) - text.size(), ' ') + text : text;
}

void stop_on_line(const density::Model& m, const std::string& text) {
  const std::string message = text + quoted_line();
  // The listing comes first because vqexit does not return.
  to_listing(m, message);
  vq::vqexit(message);
}

void warn_on_line(const density::Model& m, const std::string& text) {
  const std::string message = " WARNING: " + text + quoted_line();
  to_listing(m, message);
  vq::vqtextio(message);
}

// The numbers are looked up in the shared parsed line, so this must run while the instruction's
// own line is still the current one.
void check_numbers(const density::Model& m, std::span<const vq::NumberRule> rules) {
  if (const auto f = vq::number_fault(vq::common().ff, rules)) stop_on_line(m, " " + vq::fault_text(*f));
}

void check_order(const density::Model& m, std::span<const vq::NumberOrder> orders) {
  if (const auto f = vq::order_fault(vq::common().ff, orders)) stop_on_line(m, " " + vq::fault_text(*f));
}

int count_in_range(const density::Model& m, double v, std::string_view what, int lo, int hi) {
  const vq::NumberRule r{.name = what, .lo = double(lo), .hi = double(hi), .kind = vq::NumberRule::count};
  // The real number is judged before the cast, so a huge value is refused rather than converted to
  // an int that cannot hold it.
  if (!vq::number_admitted(v, r)) stop_on_line(m, " " + vq::fault_text({&r, v}));
  return static_cast<int>(std::round(v));
}

double value_in_range(const density::Model& m, double v, std::string_view what, double lo, double hi,
                      bool above_lo) {
  const vq::NumberRule r{.name = what, .lo = lo, .hi = hi, .above_lo = above_lo};
  if (!vq::number_admitted(v, r)) stop_on_line(m, " " + vq::fault_text({&r, v}));
  return v;
}

}  // namespace vq::props
