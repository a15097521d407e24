// The files through which the set-up programs pass their work: reading and
// writing them whole, the clean-up, the copying of merged files onto vq.mas
// and vq.inp, and the reports of ERROR, WARNING and disord.dat.
//
// The set-up programs (vqseteng, vqnefa, vqsite) create ERROR at start and
// delete it on success, append their notes to WARNING (" * * * WARNING: " and
// " * * * COMMENT: " lines, continuation lines indented by seven blanks) and
// name disordered atoms in disord.dat; the front end shows and deletes them.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/units.hpp"

namespace vq::front {

// ---- channels -----------------------------------------------------------------

// A channel of 15..50 for one file, closed when it goes: a file opened to
// replace another is put in place only by close(), so a write cut short
// leaves the older file.  Open one channel before taking the next: each
// takes the first channel free when it is made.
class Channel {
public:
  Channel();
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool open(const std::string& name, const OpenOptions& opt);
  bool append(const std::string& name);
  // The error of the last open or close (0: none), and its text ("no
  // channel is free" when none was).
  int error() const { return error_; }
  std::string reason() const;
  int unit() const { return unit_; }
  // Closes now; false when the file could not be completed (a replacement
  // file not put in place).
  bool close();

private:
  int unit_;
  int error_ = 0;
  bool open_ = false;
  bool keep_ = true;
};

// ---- whole files --------------------------------------------------------------

// The lines of a text file, each cut to width characters; nothing when the
// file does not exist or cannot be read.
std::optional<std::vector<std::string>> read_lines(const std::string& name, std::size_t width = 1000);

// Writes the lines, trimmed, as the new contents of the file: under a
// temporary name, renamed over an older file when complete.  A file that
// cannot be written (a full disk, a directory of its name) throws vq::Error
// naming it and the reason; an older file is then unchanged.
void write_lines(const std::string& name, const std::vector<std::string>& lines);

// Appends the lines, trimmed, to the file (created when absent); vq::Error
// as write_lines.
void append_lines(const std::string& name, const std::vector<std::string>& lines);

// Removes the file when it exists; a missing file is no error.
void delete_file(const std::string& name);
bool file_exists(const std::string& name);
bool is_blank(std::string_view line);

// ---- screen and log -------------------------------------------------------------

// A line on the screen (through vqtextio: an empty text shows as an empty line).
void show(std::string_view line);
// Lines appended to the front end's log vqset.out.  A log that cannot be
// written stops the run naming it (vq::Error); once it has failed, later
// lines (those of the clean-up on the way out) are not tried again.
void log_lines(const std::vector<std::string>& lines);
void log_line(std::string_view line);
// Both.
void show_and_log(std::string_view line);

// ---- clean-up and renaming ------------------------------------------------------

// Deletes the chain's files: mode 0 at the start of a run, 1 for "-clean" or an
// engine error (also vq.mas, vq.inp and vq.hkl), 2 after CIF syntax errors,
// 3 after a failed engine run (the engine's vq.inp, vq.mas, vq.hkl).
void clean(int mode);
// Deletes the temporary files of the databank-transfer step.
void tidyfiles();
// Copies vq_<tag>.inp onto vq.inp and vq_<tag>.mas onto vq.mas (tag "nefa" or
// "site"), dropping blank lines, and deletes the sources; nothing when either
// source is missing.
void renamefiles(const std::string& tag);

// ---- reports --------------------------------------------------------------------

// The lines a program has put on the screen (trailing blanks aside), so
// that its message is not shown twice: the programs of the chain write a
// stop to the screen as well as into ERROR.
class ShownLines {
public:
  ShownLines() = default;
  explicit ShownLines(const std::vector<std::string>& lines);
  bool has(std::string_view line) const;

private:
  std::set<std::string> seen_;
};

// Shows the lines of ERROR that the program has not shown itself and
// deletes the file.  True when it held a message: the program `name` ended
// in error (" >>> Module <name> ends in error" shown).  said, when given,
// receives every line shown.
bool errmess(const std::string& name, const ShownLines& shown = {}, std::vector<std::string>* said = nullptr);
// Shows WARNING under its heading, appends it to vqset.out and deletes it.
void printwarnings();
// The disorder warning from disord.dat, appended to WARNING; disord.dat deleted.
void printdisorder(bool cif);
// The reflection count of the engine's listing vq_set.out (0 when none).
int getfilen();

// The label of a disordered site as the report shows it: upper case, the
// second character lower case when it is a letter (CL1 -> Cl1, C10 stays C10).
std::string disorder_label(std::string_view label);
// The labels laid out from column 8, one blank apart, a line written as soon
// as the next column would pass 79.
std::vector<std::string> disorder_lines(const std::vector<std::string>& labels);

}  // namespace vq::front
