// The master file read sequentially, and its scratch copy with the INCLUDE
// files expanded.
//
// editmas copies vq.mas to a scratch file on channel 51 (INCLUDE files on
// channels 52 and up, one per level of nesting, at most 16 levels) and sets
// the atomic-units flags (common().au).  readmf reads the next logical line
// of a channel into the parsed line; srchl looks for a record by its key.
#pragma once

#include <string>
#include <string_view>

namespace vq {

inline constexpr int vq_master_unit = 50;   // vq.mas while it is copied
inline constexpr int vq_scratch_unit = 51;  // the scratch copy
inline constexpr int vq_max_include_depth = 16;

// Builds the scratch copy on channel 51, left open at its start.  Without a
// readable vq.mas nothing is created and nothing printed.  A missing INCLUDE
// file or nesting deeper than 16 levels stops the program, and so does a
// logical line that the readers cannot take whole (card_line_fault), naming
// the file and the line it stands on (in vq.mas or an INCLUDE file).
void editmas();

// "vq.mas, line 12" (or "riding.con, line 3" for an INCLUDE file): where
// record `record` of the scratch copy stands; "vq.mas" for a record the copy
// does not hold.
std::string master_place(long record);

// What is wrong with a logical line of the master file as the line reader
// returns it (gathered: the characters it holds, comments left out), or ""
// when the parsed line takes it whole: more than 255 characters, or more
// than 80 words and numbers.  Cut, the line would lose its end without a
// word.
std::string card_line_fault(std::string_view line, int gathered);

// Copies file name (opened on channel unit + 1) to outunit, expanding its
// INCLUDE lines recursively.
void rdinclude(int unit, int outunit, std::string_view name);

// Stops the program (naming the channel's file and its line) when
// card_line_fault finds fault with a line just read from unit.
void refuse_card_line(int unit, std::string_view line, int gathered);

// Next logical line of unit into the parsed line (common().ff), parsed and
// then upper-cased; eof 1 at the end of the file.  A line that the parsed
// line cannot take whole stops the program (card_line_fault).
void readmf(int lunit, int unit, int& eof);

// Reads records of unit (no comment or continuation handling) until one
// starts with key (upper-cased, trailing blanks count); line holds it as
// read.  rewind non-zero rewinds first and is reset.  eof 1 at the end.
void srchl(int unit, std::string_view key, int& rewind, std::string& line, int& eof);

}  // namespace vq
