// The in-memory image of the master file: the general lines and the lines of
// one program's active section (common().mf), with key search and reading.
// Each line is stored as the logical-line reader returns it, its first word
// (the card's keyword) in upper case; a line the parsed line cannot take
// whole stops the program (card_line_fault, readmf.hpp).
#pragma once

#include <string>
#include <string_view>

namespace vq {

// Opens vq.mas on unit through the file layer, loads the image for the
// section key and closes it.  found becomes 1 when an active section of that
// key was met.  Returns 0, or the open error (reported on lunit; the image
// is then left alone).
int loadmf(int lunit, int unit, std::string_view key, int& found);
// The same on a channel already open (normally the scratch copy, 51): rewinds
// it and loads; the channel stays open.
void loadmf1(int lunit, int unit, std::string_view key, int& found);

// Next line starting with key (upper-cased; trailing blanks count) among the
// general, respectively section lines.  rewind non-zero searches from line 1
// and is reset to 0.  Not found: line blank, notfound 1, read pointer left
// alone; level 1 warns, level 2 or more stops, level 0 or below is silent.
void srchge(std::string_view key, int& rewind, int level, std::string& line, int& notfound);
void srchsp(std::string_view key, int& rewind, int level, std::string& line, int& notfound);

// Next general (section) line; atend 1 with a blank line once all were read.
void getge(std::string& line, int& atend);
void getsp(std::string& line, int& atend);
// One line back, not below line 1.
void backge();
void backsp();

bool didldmf();

// Resets the image, the channel table, the cycle state and the grid limits.
void set_vqlcmf();

}  // namespace vq
