// Field routines of the archive writer and the weighting analysis: a field
// left-justified in place, a number read from one word of a line, the data
// directory in front of a file name, blank publication flags, and the
// always-shown message line.
#pragma once

#include <string>
#include <string_view>

namespace vq::companions {

// Removes the leading blanks (and tabs) of field and fills the end with as many blanks,
// so that the field keeps its length.  A blank field stays as it is.
void trim(std::string& field);

// The word of length characters from column start (1-based) of line read as
// a number through the edit descriptor (f<length>.0): a word without a
// decimal point is read as a whole number.  length 0 leaves value 0; a length
// of 100 or more, a start outside the line or an unreadable word sets
// error 1 (and value 0).
void fformt1(std::string_view line, int start, int length, double& value, int& error);

// A blank value of one of the five publication-flag items becomes "?".
void checkstring(std::string_view name, std::string& value);

// The data directory (ending in "/") followed by the file name.
std::string filepath(std::string_view datadir, std::string_view name);

// One line on the screen, shown whatever the verbosity.
void prstr(std::string_view text);

}  // namespace vq::companions
