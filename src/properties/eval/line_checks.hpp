// Checks of what an instruction line of the VQEVAL section gives.  A value
// that cannot mean what the line asks for stops the run before anything is
// computed or written, with a message that quotes the line and names the
// value; a line that is read but does nothing says so in a warning.  Counts
// are checked as real numbers, before they are turned into integers.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/line_rules.hpp"
#include "common/strtools.hpp"
#include "density/model.hpp"

namespace vq::props {

// The current instruction line (common().ff.line) without its margins.
std::string line_text();

// A number as the messages show it (strtools.hpp).
using vq::number_text;

// An integer right-adjusted in `width` columns as an Iw edit descriptor
// writes it, but in full where Iw would write asterisks.
std::string wide_field(long long v, int width);

// Writes `text`, followed by the quoted instruction line, to the listing
// and the screen, and stops the program (status 1).
[[noreturn]] void stop_on_line(const density::Model& m, const std::string& text);

// Writes " WARNING: " and `text`, followed by the quoted instruction line,
// to the listing and the screen.
void warn_on_line(const density::Model& m, const std::string& text);

// A point given by numbers 1 to 3 of a line (Angstrom): within 9999 A of the
// origin along each axis, as the listings show coordinates (F12.6 and wider).
inline constexpr vq::NumberRule kPointNumbers[] = {{.position = 1, .name = "x (A)", .lo = -9999, .hi = 9999},
                                                   {.position = 2, .name = "y (A)", .lo = -9999, .hi = 9999},
                                                   {.position = 3, .name = "z (A)", .lo = -9999, .hi = 9999}};

// Stops with stop_on_line on the first number of the current line that
// breaks its rule (line_rules.hpp): " <name> = <value>; at least ..., at
// most ...".
void check_numbers(const density::Model& m, std::span<const vq::NumberRule> rules);

// Stops with stop_on_line on the first pair of limits of the current line
// out of its order (line_rules.hpp): " <lower> = <value> lies above <upper>
// = <value>; the limits are out of order".  Every pair of limits the VQEVAL
// lines take is judged by a table of this kind where its line is read.
void check_order(const density::Model& m, std::span<const vq::NumberOrder> orders);

// v rounded to the nearest integer when it lies within lo..hi; otherwise
// stop_on_line with "<what> = <v>" and the limits.
int count_in_range(const density::Model& m, double v, std::string_view what, int lo, int hi);

// v when lo <= v <= hi (lo < v with `above_lo`); otherwise stop_on_line
// with "<what> = <v>" and the limits.
double value_in_range(const density::Model& m, double v, std::string_view what, double lo, double hi,
                      bool above_lo = false);

}  // namespace vq::props
