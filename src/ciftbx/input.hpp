// CIF input: the name tools, opening a CIF into its scratch copy, line
// reading, the tokenizer, number conversion and tab expansion.
#pragma once

#include <string>
#include <string_view>

namespace vq::cif {

// ---- name tools ---------------------------------------------------------------
int lastnb(std::string_view text);               // last non-blank, non-tab position; 1 if none
std::string caselo(std::string_view text);       // leading word lower-cased (A-Z only), 255 columns
void excat(std::string_view name, std::string& category, int& length);
void dcheck(std::string_view name, std::string_view type, bool& found, bool& typeok);

// ---- input (scratch copy and tokenizer) ---------------------------------------
bool ocif_(std::string_view name);
// The first line of the file ocif_ read last that holds a control byte (one
// other than tab and carriage return, which no CIF holds), 0 when none; and
// the code of that byte.
int ctrlrec_();
int ctrlbyte_();
// The first line of that file, among those read so far, whose quoted string
// is not closed on the line (the tokenizer takes the string to the line's
// end, with a warning), 0 when none.  CIF ends a quoted value on its line,
// so such a file is damaged: a program that must not read on refuses it.
int quoterec_();
void getlin(std::string& flag);
void getstr();
void ctonum();
void detab();

}  // namespace vq::cif
