// The free-format line parser.
//
// freefm splits common().ff.line into blank-separated tokens; a token that
// reads as a number (digits, an optional point, an optional D or E exponent;
// +INF and -INF stand for +-1.2E34) is a number, anything else a word.  A
// leading '*' marks a word as selected.  The result replaces the whole
// parsed line (ParsedLine in blkdat.hpp), whose `typed` keeps the line in
// the case it was parsed in.
#pragma once

#include <functional>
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

// The checked reading of a card's numbers.  freefm takes every token that
// does not read as a number for a word, so a number gone wrong (the letter O
// for a zero, a decimal comma, 0; or a character pasted with it, such as
// the no-break space of a copy from a PDF) leaves the numbers of the line,
// which the readers take by their order, one short: those after it move
// into its place.  A card whose reader takes its numbers so hands its own
// words to stray_word, and stops on any other word (number_word_text says
// what is wrong with it).
//
// The index (1-based) of the first word from word `first` on that own(word,
// index) does not take, 0 when there is none.
int stray_word(const ParsedLine& pl, int first, const std::function<bool(const std::string& word, int index)>& own);
// A word that may be a name (a keyword of a card): it begins with a letter
// and holds neither a comma nor a character outside ASCII.  Any other word
// where a card takes names and numbers is a number gone wrong.
bool name_word(const std::string& word);
// Token t (0-based, in the order written) of pl: true with the word index
// (1-based) when it is a word, false with the number index (1-based).
bool token_is_word(const ParsedLine& pl, int t, int& index);
// The text a message shows for a word as typed: bytes that are no printable
// ASCII as <A0> (so a pasted no-break space shows where it stands).
std::string shown_word(std::string_view word);
// "\"O\" is no number" (with a hint for a decimal comma or a pasted
// character): what the stop on a word that stands for a number says of it
// (word as typed).
std::string number_word_text(std::string_view word);

// 1 for a value that stands for +infinity, -1 for -infinity, else 0.
int isinf(double x);

inline void r8zero(std::span<double> a, int n) {
  for (int i = 0; i < n && std::size_t(i) < a.size(); ++i) a[std::size_t(i)] = 0.0;
}
inline void i4zero(std::span<int> a, int n) {
  for (int i = 0; i < n && std::size_t(i) < a.size(); ++i) a[std::size_t(i)] = 0;
}

}  // namespace vq
