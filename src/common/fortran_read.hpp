// Fortran-style formatted and list-directed READ shared by every program.
//
// Input files of the suite have fixed-column records read under edit
// descriptors, and free-form lines read list-directed.  Both follow a Fortran
// runtime's input rules (gfortran's where the language leaves a choice):
//
//   int n; double x, y;
//   vq::ff::read("(i5,2f10.4)", line, n, x, y);          // formatted, one record
//   vq::ff::read("(a8/3f10.5)", lines, label, v);        // several records
//
//   vq::ff::ListReader(line).read(a, b, c);              // read(line,*) a, b, c
//   vq::ff::ListReader in([&] { return next_line(); });  // read(unit,*) ...
//   in.read(n);  in.read(values);                        // each READ starts a new line
//
// Targets are int, long, long long, double, float, std::string, bool and
// contiguous ranges of these (std::vector, std::array, std::span: every
// element in turn, as an array in a Fortran input list).  Errors are vq::Error
// naming the text and the descriptor or item at fault.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vq::ff {

// Where one value of an input list goes.
using Target = std::variant<int*, long*, long long*, double*, float*, std::string*, bool*>;

class TargetList {
public:
  TargetList() = default;
  template <class... A> explicit TargetList(A&... a) { (add(a), ...); }

  void add(int& v) { t_.emplace_back(&v); }
  void add(long& v) { t_.emplace_back(&v); }
  void add(long long& v) { t_.emplace_back(&v); }
  void add(double& v) { t_.emplace_back(&v); }
  void add(float& v) { t_.emplace_back(&v); }
  void add(std::string& v) { t_.emplace_back(&v); }
  void add(bool& v) { t_.emplace_back(&v); }
  template <class T, std::size_t N> void add(std::array<T, N>& a) { for (auto& x : a) add(x); }
  template <class T> void add(std::vector<T>& a) { for (auto& x : a) add(x); }
  void add(std::vector<bool>&) = delete;  // no references to its elements
  template <class T, std::size_t N> void add(std::span<T, N> a) { for (auto& x : a) add(x); }

  const std::vector<Target>& targets() const { return t_; }

private:
  std::vector<Target> t_;
};

// Supplies the next input line, or nothing at the end of the input.
using NextLine = std::function<std::optional<std::string>()>;

// ------------------------------------------------------------ formatted --
//
// Formatted READ: fixed-column fields under `fmt`.  Blanks in numeric fields
// are ignored (BN; BZ makes them zeros), an all-blank field reads 0, a real
// without a decimal point is scaled by 10^-d (and by 10^-k under kP), exponents
// may be written 1.0E+03, 1.0D3 or 1.0+03, a comma ends a field early, short
// records are padded with blanks (a trailing carriage return is dropped), '/'
// and format reversion go to the next record.  Aw reads w characters (blank-padded past the end of the record);
// A without a width reads the rest of the record.  Running out of records is
// an error ("End of file").  Returns the number of records read.
std::size_t read_targets(std::string_view fmt, std::span<const std::string> records, const TargetList& t);
std::size_t read_targets(std::string_view fmt, const NextLine& next, const TargetList& t);

template <class... A>
std::size_t read(std::string_view fmt, std::string_view record, A&... a) {
  const std::string one(record);
  return read_targets(fmt, std::span<const std::string>(&one, 1), TargetList(a...));
}

template <class... A>
std::size_t read(std::string_view fmt, const std::vector<std::string>& records, A&... a) {
  return read_targets(fmt, std::span<const std::string>(records), TargetList(a...));
}

template <class... A>
std::size_t read(std::string_view fmt, const NextLine& next, A&... a) {
  return read_targets(fmt, next, TargetList(a...));
}

// ------------------------------------------------------- list-directed --

// How a list-directed READ ended.
struct ListStatus {
  std::size_t items = 0;  // list items done (given a value or left by a null value)
  bool slash = false;     // a '/' ended the list early
  bool end = false;       // the input ended before the list was satisfied
};

// List-directed (free-form) READ.  Values are separated by blanks, a comma or
// semicolon (with blanks around it) or the end of a line; '/' ends the list and leaves
// the remaining items unchanged; an empty value between commas (a null)
// leaves its item unchanged; r*c repeats c r times and r* gives r nulls.
// Reals take E, D and Q exponents; integers reject "1.5"; character values
// are quoted ('..' or "..", doubled quotes inside) or end at a separator;
// logicals are T, F, .TRUE., .false. ...
//
// A reader on one line reads that line only (each READ starts again at its
// beginning, as read(line,*) does); a reader on a NextLine source starts every
// READ on a new line and takes further lines while the list is not satisfied.
class ListReader {
public:
  explicit ListReader(std::string line);
  // `name` (a file name) and `lines_before` (lines of it already read) make
  // messages name the file and line at fault.
  explicit ListReader(NextLine next, std::string name = {}, std::size_t lines_before = 0);

  // One READ statement.  Running out of input is an error ("End of record"
  // for one line, "End of file" for a source).
  template <class... A> void read(A&... a) { read_targets(TargetList(a...)); }
  void read_targets(const TargetList& t);

  // One READ statement that reports the end of the input instead of throwing.
  template <class... A> ListStatus read_some(A&... a) { return read_some_targets(TargetList(a...)); }
  ListStatus read_some_targets(const TargetList& t);

  // Status of the last READ; lines taken from the source so far.
  const ListStatus& status() const { return status_; }
  std::size_t lines_read() const { return nlines_; }

private:
  struct Value;
  bool fetch();
  bool next_value(Value& v);
  void skip_blanks_in_record();
  void start_statement();
  std::string where() const;

  std::string line_;
  NextLine next_;
  std::string name_;
  std::size_t lines_before_ = 0;
  bool one_line_ = false;
  std::string rec_;
  std::size_t pos_ = 0;
  bool have_rec_ = false;
  bool at_end_ = false;
  bool comma_may_follow_ = false;  // the last value's separator had no comma yet
  std::size_t nlines_ = 0;
  ListStatus status_;
};

// read(line,*) a, b, ...: all items from one line, an error when it runs out.
template <class... A>
void read_list(std::string_view line, A&... a) {
  ListReader(std::string(line)).read(a...);
}

// One word (no blanks) read as a list-directed READ reads a real: an E, D or
// Q exponent, or a signed exponent without its letter (1.0+100, as an E
// edit descriptor writes three-digit exponents), NaN and Inf[inity];
// nothing when the word is no number.
std::optional<double> real_word(std::string_view word);

}  // namespace vq::ff
