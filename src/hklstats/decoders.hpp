// Field decoders of the statistics program: one word of a card, given by its
// start column and length (as vq::parse returns them), read through an edit
// descriptor built from its length, with a diagnostic that shows the line
// under a column ruler when the word does not read.
#pragma once

#include <string>
#include <string_view>

namespace vq::hklstats {

// The word read with F<length>.0 (a point or exponent in the word is
// honoured).  error 1 when it does not read, or reads as no finite number;
// the value is then 0.  quiet 0 prints the diagnostic.
float fformt1(std::string_view line, int start, int length, int& error, int quiet = 0);
double dformt(std::string_view line, int start, int length, int& error, int quiet = 0);

// The word as a key of width characters: a longer word keeps its last
// characters, a shorter one is blank-padded.
std::string aformt_key(std::string_view line, int start, int length, std::size_t width);

// The four-line diagnostic (kind 1 integer, 2 real, 3 character, 4 double);
// nothing for a blank line.
void parseerrormessage(int kind, int start, std::string_view line);

// Leading blanks removed.
std::string trim(std::string_view text);

}  // namespace vq::hklstats
