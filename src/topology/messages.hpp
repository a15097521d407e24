// The topology program's own messages, CPU-time lines and stops, and the
// token reader that the section decoders use for the parts of a line the
// free-format parser does not keep.
//
// Every message goes to the listing (channel 6: the screen, or the file the
// command line names).  A level-0 message ends the run with exit status 1.
#pragma once

#include <string_view>

namespace vq::topology {

// The listing channel of the program.
inline constexpr int kListing = 6;

// Level 0: " ERROR *** tag *** message", the "ERR" CPU line and the stop
// (status 1); level 1: " WARNING *** ..." and return; other levels
// " INFO *** ..." and return.
void erra(int level, std::string_view tag, std::string_view message);
// As erra with the integer value appended ("(...,A,I10)").
void erri(int level, int value, std::string_view tag, std::string_view message);

// The stops of the program: the CPU line with label "ERR     " (status 1),
// or "END     " (status 0).  Both throw vq::Stop.
[[noreturn]] void stoppe();
[[noreturn]] void stoppp(int status = 0);

// " TTT...T label CPU   seconds": the process CPU time so far.
void timcpu(std::string_view label);

// Start and end column (1-based) of the n-th blank-separated token of line.
// Only tokens that end before column 100 get an end column; a line with fewer
// than n tokens gives end 0.  A token starting in column 1 is reported as
// starting in column 2 (the callers ask for tokens 2 and later).
void read_char(std::string_view line, int n, int& start, int& end);

}  // namespace vq::topology
