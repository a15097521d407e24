// The file layer: channels chosen by extension, default file names, the
// logical-line reader and the cycle file.
//
// Files opened through ofile are recorded in common().oc; the cycle state in
// common().file.  Default names: "vq", then _cid when the cycle file asks for
// it, _mid, _tag, .ext and .NN for a cycle (".nan" from 10000), lower-cased.
#pragma once

#include <string>
#include <string_view>

namespace vq {

// Result codes of the file layer.
inline constexpr int vq_err_unit_range = 1002;  // channel outside 1 to 99
inline constexpr int vq_err_unit_busy = 1003;   // channel in use, or none free

// The default file name for the ids, program tag, extension and cycle
// ("" when nothing but "vq" would be left).
std::string vq_default_name(std::string_view cid, std::string_view mid, std::string_view tag, std::string_view ext,
                            int cycle);

// The default channel of an extension (0 when it has none).
int vq_unit_of_extension(std::string_view ext);

// Opens a file.  unit 0 asks for a channel (by extension, else the lowest
// free one of 31..70) and returns it.  A filename that is empty or starts
// with a blank asks for the default name, which is returned in filename.
// options: comma-separated FORMATTED, UNFORMATTED, OLD, NEW, UNKNOWN, ANYWAY,
// DIRECT=<record length>, REPLACE (write under a temporary name, renamed
// over the file on cfile; see units.hpp), LISTING (the run's listing: a
// replacement file that a fatal stop completes with its reason) and WORK (a
// work file, removed when a signal or the end of the program finds it open).
// Returns 0, 1002, 1003 or the platform's open error.
int ofile(int& unit, std::string_view cid, std::string_view mid, std::string_view tag, std::string_view ext,
          int cycle, std::string& filename, std::string_view options);

// Closes unit: 0, the close error, or 1002 for a channel outside 1 to 99.
int cfile(int unit);
// Like cfile for a replacement file that is to take its place later,
// together with others (Units::park, Units::commit_parked).
int pfile(int unit);

// Closes a result file: one that cannot be completed (its name taken by a
// directory, a full disk) throws vq::Error naming it and the reason, and a
// file it was to replace stays as it was.
void cfile_result(int unit);
// Parks a result file (pfile): complete under its temporary name, it takes
// its place with the program's other results at the normal end (or at
// Units::commit_parked).  One that cannot be completed throws vq::Error
// naming it and the reason, and the file it was to replace stays as it was.
void pfile_result(int unit);

// The first byte of a record that no text file holds (a control character
// other than tab and carriage return), or -1 when there is none.
int control_byte(std::string_view record);

// Reads the next logical line of unit into line ('!' comments removed,
// records ending in '\' joined, control bytes as blanks, blank lines
// skipped), cut at field characters.  Returns the number of characters
// gathered, which exceeds field when the text was cut.  At the end of the
// file: with eof 0 on entry, eof becomes 1; otherwise the program stops.
// With text_only a record holding a control byte is refused instead: a
// vq::Error naming the file, the line and the byte.
int rline(int unit, std::string& line, int& eof, std::size_t field = 255, bool text_only = false);

// The cycle file (vq.cyc): read it, rewrite it, advance the generations.
void ldcycle(int lunit, std::string_view cid, std::string_view mid);
void stcycle(int unit, std::string_view cid, std::string_view mid);
void adcycle();

}  // namespace vq
