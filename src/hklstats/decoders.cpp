// Field decoders of the statistics program.
#include "hklstats/decoders.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/vqtextio.hpp"
#include "common/words.hpp"

namespace vq::hklstats {

namespace {

// Turns one word of a line, given by its 1-based start and its length, into a number or a
// fixed-width key. The two real decoders share read_real and differ in the type read and in the
// kind number that picks the routine's name in the diagnostic. A failed real comes back as 0 with
// error set, whereas a failed key comes back blank and is reported on the listing alone.
constexpr int max_field = 99;

template <class T>
T read_real(std::string_view line, int start, int length, int& error, int quiet, int kind) {
  error = 0;
  if (length == 0) return T(0);
  // The start is checked first because substr throws for a position past the end; a field that
  // runs over the end is just cut short.
  if (length <= max_field && start >= 1 && std::size_t(start - 1) < line.size()) {
    // Length 5 gives "(f 5.0)". F4.1 holds at most 99.0, hence max_field.
    const std::string fmt = ff::format("('(f',f4.1,')')", double(length));
    T value = 0;
    try {
      ff::read(fmt, line.substr(std::size_t(start - 1), std::size_t(length)), value);
      if (std::isfinite(value)) return value;
    } catch (const Error&) {
    }
  }
  // Reached by a field out of range, a failed read and a non-finite value alike.
  if (quiet == 0) parseerrormessage(kind, start, line);
  error = 1;
  return T(0);
}

}  // namespace

float fformt1(std::string_view line, int start, int length, int& error, int quiet) {
  return read_real<float>(line, start, length, error, quiet, 2);
}

double dformt(std::string_view line, int start, int length, int& error, int quiet) {
  return read_real<double>(line, start, length, error, quiet, 4);
}

std::string aformt_key(std::string_view line, int start, int length, std::size_t width) {
  std::string word;
  int status = 0;
  aformt(line, start, length, word, status);
  if (status != 0) {
    parseerrormessage(3, start, line);
    word.clear();
  }
  // With width 4, "ABCDEF" becomes "CDEF".
  if (word.size() > width) word = word.substr(word.size() - width);
  return padded(word, width);
}

void parseerrormessage(int kind, int start, std::string_view line) {
  if (lenstr(line) == 0) return;
  static constexpr const char* routine[] = {"integer decoding routine IFORMT", "floating point decoding routine FFORMT",
                                            "character decoding routine AFORMT",
                                            "double precision decoding routine DFORMT"};
  // A kind outside 1 to 4 leaves the routine name blank instead of indexing past the table.
  const std::string what = kind >= 1 && kind <= 4 ? routine[kind - 1] : "";
  vqtextio(ff::format("(a,a)", " Error from ", padded(what, 40)));
  vqtextio(padded(" Unexpected character in field starting at character " + ff::format("(i3)", start) +
                      " in this line :",
                  80));
  vqtextio(line.substr(0, 79));
  std::string ruler;
  while (ruler.size() < 79) ruler += "1234567890";
  // Cut to the same 79 columns as the line above it, so that the digit under a character is its
  // column modulo 10.
  vqtextio(ruler.substr(0, 79));
}

std::string trim(std::string_view text) {
  const std::size_t p = text.find_first_not_of(' ');
  return p == std::string_view::npos ? std::string() : std::string(text.substr(p));
}

}  // namespace vq::hklstats
