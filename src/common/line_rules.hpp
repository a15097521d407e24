// What the numbers of an instruction line may hold.  A section reader keeps
// a table of each instruction's numbers (position on the line, the word its
// messages call it by, its range) beside the instruction, and tests the line
// against it as the parser left it, before any number is rounded, converted
// or used: no value then wraps round an integer, sizes an array or lands in
// a field too narrow for it.  The reader words the message in its own style
// from the fault.
#pragma once

#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/blkdat.hpp"

namespace vq {

struct NumberRule {
  enum Kind {
    value,  // tested as read
    count,  // rounded to the nearest integer first (as the reader rounds it)
    whole   // a whole number as read (a reader that truncates takes no other)
  };
  enum When {
    always,      // a missing number reads 0 and is tested as such
    given,       // the line must hold the number
    if_given,    // tested when the line holds it
    if_nonzero   // 0 (or a missing number) keeps the reader's default
  };
  int position = 1;       // among the numbers of the line, from 1
  std::string_view name;  // as the messages call it
  double lo = 0.0;
  double hi = std::numeric_limits<double>::infinity();
  Kind kind = value;
  When when = always;
  bool above_lo = false;  // lo itself lies outside
  // The only values a code may take (a method or tracer number; with kind
  // count as rounded), besides the range; empty: any value in the range.
  std::span<const double> choices = {};
};

// A number of the line outside its rule (or missing where it must be given).
struct NumberFault {
  const NumberRule* rule = nullptr;
  double value = 0.0;    // as read; 0 for a missing one
  bool missing = false;  // a number the rule needs is not on the line
};

// True when x lies within the rule's range (a count rounded first) and is
// one of its choices, when it has them.
bool number_admitted(double x, const NumberRule& rule);

// The first number of pl that breaks its rule, in the order of the rules.
std::optional<NumberFault> number_fault(const ParsedLine& pl, std::span<const NumberRule> rules);

// "<name> = <value>; at least <lo>, at most <hi>" (or "<name> is missing",
// or for a rule with choices "<name> = <value>; one of 2, 6, -6", or for a
// whole number "<name> = <value>; a whole number, at least <lo>, ..."): the
// fault as a message in mixed case words it.
std::string fault_text(const NumberFault& f);

// Two numbers of a line that bound a range (a window of distances, the
// extent of a plot), by their positions on the line: the lower may not lie
// above the upper, nor (strict) equal it.  With unless_zero a 0 at either
// place leaves the range out, and the pair is not compared.
struct NumberOrder {
  int lower = 1, upper = 2;
  std::string_view lower_name, upper_name;  // as the messages call them
  bool strict = false;
  bool unless_zero = false;
};

// A pair out of its order, with the two values as read.
struct OrderFault {
  const NumberOrder* order = nullptr;
  double lower = 0.0, upper = 0.0;
};

// True when lower and upper are in the order o asks for (a NaN is in none).
bool in_order(double lower, double upper, const NumberOrder& o);

// The first pair of pl out of its order (a missing number reads 0).
std::optional<OrderFault> order_fault(const ParsedLine& pl, std::span<const NumberOrder> orders);

// "<lower name> = <value> lies above <upper name> = <value>; the limits are
// out of order" (strict and equal: "... does not lie below ..."): the fault
// as a message in mixed case words it.
std::string fault_text(const OrderFault& f);

}  // namespace vq
