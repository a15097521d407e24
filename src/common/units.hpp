// Fortran-style I/O channels 1..99.
//
// The suite's routines name their files by channel number, as the listings,
// master file, parameter file and scratch files are passed between routines
// by number.  A channel is open on one file in one of these ways:
//   - formatted sequential: read line by line, written record by record;
//   - unformatted sequential: records framed by their byte length
//     (see unformatted.hpp for the typed reader and writer);
//   - direct access: fixed-length records addressed by number (1-based);
//   - scratch: an unnamed file of any of the kinds above, removed on close.
// Channel 6 is the screen: standard output, unless a file is opened on it.
// Channel 5 reads standard input and channel 0 writes to standard error.
//
// A result file that replaces an older one can be opened with
// OpenOptions::replace: it is written under a temporary name in the same
// directory and renamed over the target when it is closed normally
// (close(), close_all()); when the program unwinds on an error the temporary
// file is removed and the older file is kept (abandon_all(), called by
// run_main).  The listing of a run (OpenOptions::run_listing) is such a
// file that a fatal stop completes as well, ending it with the reason, so
// that the listing of a failed run says that it failed and why; a signal or
// a listing that cannot be written leaves the older listing.
//
// Scratch files are made in the directory TMPDIR names (/tmp without it)
// and have no name from the start, so that nothing of them outlives the
// program.  A write that fails names the file and the system's reason, and
// so does a file that cannot be completed; a file opened on an existing one
// that may not be written is opened for reading only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fortran_format.hpp"

namespace vq {

constexpr int error_unit = 0;
constexpr int screen_unit = 6;
constexpr int keyboard_unit = 5;
constexpr int max_unit = 99;

enum class Status { old, new_file, unknown, scratch };
enum class Form { formatted, unformatted };

struct OpenOptions {
  Status status = Status::unknown;
  Form form = Form::formatted;
  int recl = 0;          // above 0: direct access with records of this length (bytes)
  bool replace = false;  // write under a temporary name, rename on a normal close
  // The run's listing: a replacement file that abandon_all() completes too,
  // after the closing lines it is given (implies replace).
  bool run_listing = false;
  // A named work file of the run: removed when a signal ends the program and
  // at its end (close_all(), abandon_all()) when it is still open.
  bool work_file = false;
};

// The options of a run's listing: formatted, created or replaced, completed
// by a fatal stop (run_listing).
inline OpenOptions listing_file() {
  OpenOptions o;
  o.run_listing = true;
  return o;
}

// The directory of scratch files: TMPDIR when it is set and not empty, else /tmp.
std::string scratch_directory();

// A binary scratch stream in scratch_directory(), without a name (removed
// when it is closed or the program ends), open for reading and writing; on
// failure nullptr with the reason in error (errno).
std::FILE* open_scratch_stream(int& error);

// One open channel.  Kept opaque; Units owns them.
struct Channel;

// The records a worker thread of a parallel loop writes, held back for the
// thread that runs the loop.  While a HoldOutput lives on a thread, every
// record that thread writes through Units (write_line, write_record,
// write_direct, and so vqtextio and vqexit) goes into its HeldOutput instead
// of its channel; the calling thread writes them later with release(), where
// one thread would have written them.  So no two threads ever write to one
// channel, and the screen, the listing and every file come out the same on
// any number of threads.  Only writes are held: a worker reads no channel.
class HeldOutput {
public:
  bool empty() const { return records_.empty(); }
  // Writes the records held, in the order they came (a write that fails
  // throws as it would have at first), and forgets them.
  void release();

private:
  friend class Units;
  enum class Kind : unsigned char { line, record, direct };
  struct Record {
    Kind kind;
    int unit;
    long rec;  // direct access: the record number
    std::string data;
  };
  std::vector<Record> records_;
};

class HoldOutput {
public:
  explicit HoldOutput(HeldOutput& into) noexcept;
  ~HoldOutput();
  HoldOutput(const HoldOutput&) = delete;
  HoldOutput& operator=(const HoldOutput&) = delete;

private:
  HeldOutput* outer_;  // the hold this one interrupts (nested loops), or none
};

// True while the writes of this thread are held (a HoldOutput lives on it).
bool output_held() noexcept;

class Units {
public:
  Units();
  ~Units();
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  // Opens file on unit.  Returns 0 on success, else a non-zero error code
  // (errno of the failing call; 1002 for a unit outside 1..99; EBUSY for a
  // unit already open on a file: it has to be closed first).
  int open(int unit, const std::string& file, const OpenOptions& opt);
  // Closes unit (keep=false deletes the file).  Returns 0 or an error code;
  // closing a unit that is not open is not an error.
  int close(int unit, bool keep = true);
  bool is_open(int unit) const;
  // The file name a unit was opened with ("" for scratch files and the screen).
  std::string name(int unit) const;

  // Formatted sequential.  read_line returns nullopt at the end of the file;
  // a line ends in LF, CR LF or a CR alone, and holds no line terminator; a
  // UTF-8 byte-order mark at the start of the file is no part of line 1.
  std::optional<std::string> read_line(int unit);
  void write_line(int unit, std::string_view text);
  void rewind(int unit);
  // Steps back over the last record read or written (formatted or unformatted).
  void backspace(int unit);

  // Unformatted sequential records (the framing: see unformatted.hpp).
  void write_record(int unit, const std::vector<std::byte>& bytes);
  // nullopt at a clean end of file; throws vq::Error on a truncated or
  // inconsistent record, naming the file and the record number.
  std::optional<std::vector<std::byte>> read_record(int unit);
  // Number of the last record read or written on a sequential unit (1-based).
  long record_number(int unit) const;

  // Direct access: record rec (1-based) of recl bytes.  A shorter text is
  // padded with blanks (formatted) or zero bytes (unformatted).
  void write_direct(int unit, long rec, std::string_view data);
  // Throws vq::Error when the record does not exist.
  std::string read_direct(int unit, long rec);

  // At the normal end of a program: closes every unit (replacement files are
  // renamed into place) and returns a message for each file that could not
  // be completed, now or at an earlier close whose result the caller did not
  // act on (a write or close that failed), so that no lost result passes as
  // a success.  abandon_all: at an error exit, closes every unit and removes
  // replacement files, keeping the files they were to replace; a run's
  // listing gets the closing lines, unless its last line already says
  // `said`, and takes its place.
  std::vector<std::string> close_all();
  void abandon_all(const std::vector<std::string>& closing = {}, const std::string& said = {});

  // What the last open that was to create a file found it could not write
  // ("the working directory /data/x cannot be written (Permission denied)"),
  // "" when none was refused so.
  const std::string& write_refusal() const { return refusal_; }
  // The screen unit writes to a file (a program's listing), not to the screen.
  bool screen_is_file() const;
  // The lines written so far on a formatted file being written (a
  // replacement read under its temporary name); none for the screen.
  std::vector<std::string> written_lines(int unit);
  // The message of the write that failed on unit ("" when none did), for a
  // caller that was given only a status.
  std::string write_failure(int unit) const;

  // Completes a replacement file without putting it in place: the file keeps
  // its temporary name until commit_parked() renames it (close_all() does so
  // too), and abandon_all() or a signal removes it.  A program whose results
  // are several files, more than it could hold open at once, parks each as
  // it is written and puts them all in place together once the last one is
  // complete.  Returns 0 or the error of completing the file (the temporary
  // is then removed).  A unit that is no replacement is closed.
  int park(int unit);
  // Renames the parked files into place in the order they were parked; a
  // message for each that could not take its place.
  std::vector<std::string> commit_parked();

  // A named work file the program has made and removes itself (a copy that
  // another routine opens by its name): a signal removes it too, and so does
  // the end of the program (close_all(), abandon_all()).
  void add_work_file(const std::string& name);

  // From now on each record written on unit (a listing that a user follows
  // while the program runs) is flushed as it is written; the screen always is.
  void set_line_flush(int unit);

  // Unit is a listing that a user reads: a number that write() gives a field
  // too narrow for it is written wider (ff::Overflow::widen) rather than as
  // asterisks.  A run's listing (OpenOptions::run_listing) and the screen are
  // such listings without being named here.  Files that programs read by
  // columns keep the asterisks, for their writers to refuse.
  void set_listing(int unit);
  ff::Overflow overflow(int unit) const;

private:
  Channel& get(int unit, const char* what);
  const Channel* find(int unit) const;
  std::array<std::unique_ptr<Channel>, max_unit + 1> ch_;
  struct Parked {
    std::string temporary, name;
  };
  std::vector<Parked> parked_;
  std::vector<std::string> failures_;  // files that could not be completed, not yet reported
  std::vector<std::string> work_files_;
  std::string refusal_;
};

// The message of a file that cannot be completed: "Cannot complete the file
// vq.fco (channel 31): No space left on device".
std::string completion_failure(const std::string& name, int unit, int error);

// The program's channels (they live in the program-wide records, blkdat.hpp).
Units& units();

// Removes the temporaries of the replacement files still being written or
// parked, leaving the files they were to replace untouched, and the work
// files.  Safe in a signal handler (it only calls unlink); the channels are
// not closed.
void remove_unfinished_files() noexcept;

// One text record on unit (the screen for unit 6).
inline void write_line(int unit, std::string_view text) { units().write_line(unit, text); }

// A formatted WRITE: the records of `fmt` (a Fortran edit descriptor) on unit.
template <class... A>
void write(int unit, std::string_view fmt, const A&... a) {
  for (const auto& r : ff::records(fmt, ff::ItemList(a...), units().overflow(unit))) units().write_line(unit, r);
}
inline void write(int unit, std::string_view fmt, const ff::ItemList& items) {
  for (const auto& r : ff::records(fmt, items, units().overflow(unit))) units().write_line(unit, r);
}

// A formatted WRITE of a record that its readers split into words or read
// as a free list: no number runs into the text or value before it
// (ff::Overflow::apart), on any unit.
template <class... A>
void write_apart(int unit, std::string_view fmt, const A&... a) {
  for (const auto& r : ff::records(fmt, ff::ItemList(a...), ff::Overflow::apart)) units().write_line(unit, r);
}
inline void write_apart(int unit, std::string_view fmt, const ff::ItemList& items) {
  for (const auto& r : ff::records(fmt, items, ff::Overflow::apart)) units().write_line(unit, r);
}

// A list-directed WRITE (write(unit,*) ...).
template <class... A>
void write_list(int unit, const A&... a) {
  units().write_line(unit, ff::list(a...));
}

}  // namespace vq
