// String tools of the suite and the command-line ids.
//
// Text that Fortran held in blank-filled fixed-length fields is a std::string
// here; a trailing blank never changes a result, and the "trimmed length" is
// the position of the last non-blank character.  Only ASCII letters change case.
#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace vq {

void ucstr(std::string& text);
void lcstr(std::string& text);
std::string upper_case(std::string_view text);  // upper-cased copy
std::string lower_case(std::string_view text);  // lower-cased copy

// Replaces every occurrence of old by new_char.
void chchar(std::string& text, char old, char new_char);

int lenstr(std::string_view text);  // position of the last non-blank (0 when all blank)
std::string trimmed(std::string_view text);             // text up to its last non-blank
std::string padded(std::string_view text, std::size_t n);  // cut or blank-filled to n characters,
                                                          // as a character variable of length n
int ils(std::string_view text);     // the same
int ifs(std::string_view text);     // position of the first non-blank (0 when all blank)
int lennbl(std::string_view text);  // length of the first word (0 when text starts with a blank)

// A character that separates words: a blank, or a tab (an editor's blanks).
// A carriage return (the end of a DOS line) counts as one too.
constexpr bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of a line: the runs of characters between blanks (is_blank).
std::vector<std::string_view> blank_words(std::string_view line);

// A number as a message quotes a value read from input: a whole number in
// full (below 1e15), any other value in the fewest digits that read back as
// the same value ("1e+20", "0.125", "1234567.891", "nan", "-inf").  The float
// form gives a single-precision value its own shortest digits.
std::string number_text(double v);
std::string number_text(float v);
template <std::integral T>
std::string number_text(T v) {
  return std::to_string(v);
}

// Ascending whole numbers as the runs they form, as a message lists them:
// "2-50", "2, 5, 7-9".
std::string number_ranges(const std::vector<int>& numbers);

// Text of an input line as a message shows it: control bytes (and DEL) as
// '?', so that the screen shows the line rather than their effect.
std::string printable(std::string_view text);

// An input line as a message quotes it: without its blank margins, cut to 80
// characters ("..." marks the cut), printable.
std::string excerpt(std::string_view line);

// Split modes, to be added.
inline constexpr int split_trim = 1;
inline constexpr int split_upper = 2;
inline constexpr int split_lower = 4;

// Cuts line at each occurrence of sep into at most nmax fields of at most
// width characters each.  Each returned string is the field's text; its size
// is the field's length.  The line counts over its whole length, trailing
// blanks included.  A blank separator also cuts at tabs (is_blank).  With
// trimming and a blank, TAB or NUL separator, runs of separators give no
// empty fields.
std::vector<std::string> split(std::string_view line, char sep, int nmax, std::size_t width, int mode);

// Removes every blank (text of at most 255 characters; longer stops).
void rmblanks(std::string& text);

// Compound id and model id from command-line arguments 1 and 2, cut to 8
// characters and upper-cased; blank ("") when missing.
void getcmid(std::string& cid, std::string& mid);

// Opens file on unit.  status "OLD", "NEW", "UNKNOWN", "ANYWAY" (= UNKNOWN),
// "SCRATCH"; form "FORMATTED" or "UNFORMATTED"; recl above 0 asks for direct
// access.  A failing NEW open is retried as UNKNOWN (the existing file is
// taken over).  Returns 0 or the platform's error code; prints nothing.
// replace, listing, work: OpenOptions::replace, run_listing and work_file
// (units.hpp).
int vqopen(int unit, const std::string& file, std::string_view status, std::string_view form, int recl,
           bool replace = false, bool listing = false, bool work = false);

// Site-symmetry code <-> symbol.  With code not 0 on entry, symbol receives
// the symbol of the code (blank for 78, 79 and codes out of range, which
// also come back as 0); with code 0 the symbol is looked up (a pseudo-symmetry
// symbol is written with a leading blank).
void getsitesymmcode(std::string& symbol, int& code);

}  // namespace vq
