// The free-format line parser.
//
// freefm splits common().ff.line into blank-separated tokens; a token that
// reads as a number (digits, an optional point, an optional D or E exponent;
// +INF and -INF stand for +-1.2E34) is a number, anything else a word.  A
// leading '*' marks a word as selected.  The result replaces the whole
// parsed line (ParsedLine in blkdat.hpp), whose `typed` keeps the line in
// the case it was parsed in.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/blkdat.hpp"

namespace vq {

// The value that stands for infinity in instruction lines.
inline constexpr double vq_infinity = 1.2e34;

// Parses common().ff.line.  unit is accepted and not used; ierr is always 0.
void freefm(int unit, int& ierr);
void freefm();
// Parses line into pl (the shared record is one such ParsedLine).
void freefm(ParsedLine& pl);

// True with the value when token (no trailing blanks) is a number.
bool isnum(std::string_view token, double& value);

// True when token spells a number without a finite value (NaN, Inf,
// 1e999, 1d999): freefm takes it for a word, so that it would shift the
// numbers after it.
bool nonfinite_number(std::string_view token);

// Stops (vq::Error naming `where` and the line) when a word of a parsed line
// spells a number without a finite value: it would shift the values that
// follow it.
void refuse_nonfinite(const ParsedLine& pl, std::string_view where);

// True when token is no number but numbers written against each other, each
// joined to the one before by its sign ("-3-11.0305", "2-1"): what a value
// that fills its fixed field leaves in a record read as words.
bool runs_together(std::string_view token);

// The first word of a parsed line that runs together so, as typed ("" for
// none): a reader of numbers stops on it rather than take the numbers after
// it for the ones before.
std::string run_together_word(const ParsedLine& pl);

// What is wrong with a card whose keyword takes n numbers right after it
// (CELL a b c alpha beta gamma): "" when the n blank-separated tokens after
// the keyword are finite numbers, else which of them is not (a word in
// their place would shift the numbers after it) or how many there are.
std::string leading_numbers_fault(const ParsedLine& pl, int n);

// 1 for a value that stands for +infinity, -1 for -infinity, else 0.
int isinf(double x);

inline void r8zero(std::span<double> a, int n) {
  for (int i = 0; i < n && std::size_t(i) < a.size(); ++i) a[std::size_t(i)] = 0.0;
}
inline void i4zero(std::span<int> a, int n) {
  for (int i = 0; i < n && std::size_t(i) < a.size(); ++i) a[std::size_t(i)] = 0;
}

}  // namespace vq
