// Tests of the numbers of an instruction line against a reader's table.
#include "common/line_rules.hpp"

#include <algorithm>
#include <cmath>

#include "common/strtools.hpp"

namespace vq {

// A count is tested after rounding, so 2.6 passes a rule that allows only 3, while a whole number
// must arrive without a fraction. Choices are compared exactly, and only once the range test has
// passed.
bool number_admitted(double x, const NumberRule& r) {
  // NaN fails both tests.
  const double t = r.kind == NumberRule::count ? std::round(x) : x;
  if (r.kind == NumberRule::whole && !(t == std::floor(t))) return false;
  const bool low_ok = r.above_lo ? t > r.lo : t >= r.lo;
  if (!(low_ok && t <= r.hi)) return false;
  return r.choices.empty() || std::find(r.choices.begin(), r.choices.end(), t) != r.choices.end();
}

// The fault returned points into rules, so the table must outlive it.
std::optional<NumberFault> number_fault(const ParsedLine& pl, std::span<const NumberRule> rules) {
  for (const NumberRule& r : rules) {
    const bool present = r.position >= 1 && r.position <= pl.nnum;
    const double x = present ? pl.num[std::size_t(r.position - 1)] : 0.0;
    if (!present && r.when == NumberRule::given) return NumberFault{&r, 0.0, true};
    if (!present && r.when == NumberRule::if_given) continue;
    // A missing number was set to 0 above, so this skips it as well as a 0 typed on the line.
    if (x == 0.0 && r.when == NumberRule::if_nonzero) continue;
    if (!number_admitted(x, r)) return NumberFault{&r, x, false};
  }
  return std::nullopt;
}

std::string fault_text(const NumberFault& f) {
  const NumberRule& r = *f.rule;
  if (f.missing) return std::string(r.name) + " is missing";
  // A rule with choices is reported by its list alone, even when the range test was what failed.
  if (!r.choices.empty()) {
    std::string list;
    for (const double c : r.choices) list += (list.empty() ? "" : ", ") + number_text(c);
    return std::string(r.name) + " = " + number_text(f.value) + "; one of " + list;
  }
  // An infinite bound is left out of the text; value, not its rounded form, is shown for a count.
  std::string limits = r.kind == NumberRule::whole ? "a whole number" : "";
  auto add = [&limits](const std::string& part) { limits += (limits.empty() ? "" : ", ") + part; };
  if (std::isfinite(r.lo)) add((r.above_lo ? "above " : "at least ") + number_text(r.lo));
  if (std::isfinite(r.hi)) add("at most " + number_text(r.hi));
  return std::string(r.name) + " = " + number_text(f.value) + "; " + limits;
}

bool in_order(double lower, double upper, const NumberOrder& o) {
  if (o.unless_zero && (lower == 0.0 || upper == 0.0)) return true;
  // Both comparisons are false for a NaN, which therefore counts as out of order unless the zero
  // test above has already let the pair pass.
  return o.strict ? lower < upper : lower <= upper;
}

std::optional<OrderFault> order_fault(const ParsedLine& pl, std::span<const NumberOrder> orders) {
  auto at = [&pl](int p) { return p >= 1 && p <= pl.nnum ? pl.num[std::size_t(p - 1)] : 0.0; };
  for (const NumberOrder& o : orders) {
    const double lo = at(o.lower), hi = at(o.upper);
    if (!in_order(lo, hi, o)) return OrderFault{&o, lo, hi};
  }
  return std::nullopt;
}

std::string fault_text(const OrderFault& f) {
  const NumberOrder& o = *f.order;
  // Equal values under a strict order, such as 5 and 5, take the second wording, and so does a
  // NaN.
  const char* relation = f.lower > f.upper ? " lies above " : " does not lie below ";
  return std::string(o.lower_name) + " = " + number_text(f.lower) + relation + std::string(o.upper_name) + " = " +
         number_text(f.upper) + "; the limits are out of order";
}

}  // namespace vq
