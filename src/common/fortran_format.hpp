// Fortran-style formatted and list-directed I/O shared by every program of the suite.
//
// Listings and files have fixed column layouts written as Fortran edit
// descriptors; we keep the descriptor text in the code exactly as it is quoted
// in the file formats and render it the way a Fortran runtime (gfortran) does:
//
//   vq::ff::format("(i6,11x,3f8.4)", n, x, y, z)     -> one or more records joined by '\n'
//   vq::ff::records("(/a/)", text)                   -> the records as a vector
//   vq::ff::list(" Elapsed", t)                      -> one list-directed record (write(*,*))
//
// Arguments may be integers, reals (double or float), text (std::string,
// std::string_view, const char*), bool, and contiguous ranges of these
// (std::vector, std::array, std::span), which expand to their elements as a
// Fortran array in an output list does.  A parsed format is cached by its text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vq::ff {

// One item of an output list.  float is kept apart from double because
// list-directed output shows a 4-byte real with fewer digits.
using Item = std::variant<std::int64_t, double, float, std::string_view, bool>;

class ItemList {
public:
  ItemList() = default;
  template <class... A> explicit ItemList(const A&... a) { (add(a), ...); }

  void add(bool v) { items_.emplace_back(v); }
  void add(char c) = delete;  // a single char is ambiguous; pass std::string(1, c)
  void add(int v) { items_.emplace_back(std::int64_t(v)); }
  void add(long v) { items_.emplace_back(std::int64_t(v)); }
  void add(long long v) { items_.emplace_back(std::int64_t(v)); }
  void add(unsigned v) { items_.emplace_back(std::int64_t(v)); }
  void add(unsigned long v) { items_.emplace_back(std::int64_t(v)); }
  void add(double v) { items_.emplace_back(v); }
  void add(float v) { items_.emplace_back(v); }
  void add(const char* s) { items_.emplace_back(std::string_view(s)); }
  void add(const std::string& s) { items_.emplace_back(std::string_view(s)); }
  void add(std::string_view s) { items_.emplace_back(s); }
  template <class T, std::size_t N> void add(const std::array<T, N>& a) { for (const auto& x : a) add(x); }
  template <class T> void add(const std::vector<T>& a) { for (const auto& x : a) add(x); }
  template <class T, std::size_t N> void add(std::span<T, N> a) { for (const auto& x : a) add(x); }

  const std::vector<Item>& items() const { return items_; }

private:
  std::vector<Item> items_;
};

// How a finite number too wide for the field its descriptor gives is
// written: as the asterisks of a Fortran runtime (files that other programs
// read by columns), or, in a listing that a user reads (widen), in the
// narrowest field that holds it after one blank, so that the value is not
// lost; there a number that fills its field right after the field of
// another number gets a blank in front of it too (two counts of 1000000
// under 2I7 read "1000000 1000000", not as one figure), except in a field of
// one column or an Iw.m field, which are joined on purpose (flags, the parts
// of a date).
// apart: a record that its readers split into words or read as a free list
// (the SCAT rows of vq.mas, the free lists of a parameter file): every
// number stands apart from what is before it.  A number that fills its
// field right after text or another value gets one blank in front of it
// (the fields after it move one column on), and one too wide for its field
// is widened as for a listing; a number that leaves a blank in its field is
// written exactly as the descriptor says.  So -11.0305 under F8.4 after an
// I4 of -3 gives "  -3 -11.0305", not "  -3-11.0305", which reads as a word.
enum class Overflow { stars, widen, apart };

// Records written by a formatted WRITE of `items` under `fmt`.  Throws
// vq::Error on a malformed format or an item that does not fit its descriptor
// kind (as a Fortran runtime would stop).
std::vector<std::string> records(std::string_view fmt, const ItemList& items, Overflow overflow = Overflow::stars);

template <class... A>
std::vector<std::string> records(std::string_view fmt, const A&... a) {
  return records(fmt, ItemList(a...));
}

// The records joined with '\n' (no trailing newline).
std::string format(std::string_view fmt, const ItemList& items, Overflow overflow = Overflow::stars);

template <class... A>
std::string format(std::string_view fmt, const A&... a) {
  return format(fmt, ItemList(a...));
}

// format() for a line that a user reads (the screen, a line of a listing
// put together before it is written): a number too wide for its field is
// written wider, not as asterisks (Overflow::widen).
template <class... A>
std::string format_shown(std::string_view fmt, const A&... a) {
  return format(fmt, ItemList(a...), Overflow::widen);
}

// A real in w columns of a file that programs read both by its columns and
// as a free list (the critical-point list): under Fw.d when that shows it
// with a blank in front of it, else in the E form of the same width, again
// with a blank in front (Ew.(w-8), or Ew.(w-9)E3 beyond an exponent of 99),
// so that the columns stay where they are and no value becomes asterisks or
// runs into the one before it.  A value too large even for that takes the
// narrowest wider E form.  Throws vq::Error for a value without a finite
// value, which no reader takes.
std::string fixed_or_e(double v, int w, int d);

// True when `fmt` holds the '$' edit descriptor: the statement leaves its last
// record open (a terminal prompt), so the caller writes no newline after it.
bool no_advance(std::string_view fmt);

// One list-directed output record, as gfortran's `write(u,*)` writes it
// (leading blank, gfortran's widths for integers and reals).
std::string list(const ItemList& items);

template <class... A>
std::string list(const A&... a) {
  return list(ItemList(a...));
}

// The parsed form of a format, shared with the formatted READ of
// fortran_read.hpp.
namespace detail {

enum class Edit : std::uint8_t {
  I, B, O, Z, F, E, EN, ES, D, G, A, L,  // data edit descriptors
  X, T, TL, TR, Slash, Colon, P, S, SP, SS, BN, BZ, Lit, Group,
  Dollar  // '$': the last record is not ended (a prompt)
};

inline bool is_data(Edit k) { return k <= Edit::L; }

struct Descriptor {
  Edit kind = Edit::Lit;
  int rep = 1;                          // repeat count (of a group, a data descriptor or '/')
  int w = -1, d = -1, e = -1, m = -1;   // -1: not given; w is the count of X/T/TL/TR and k of kP
  std::string text;                     // literal text (quoted or Hollerith)
  std::vector<Descriptor> items;        // contents of a group
};

struct ParsedFormat {
  std::string text;
  std::vector<Descriptor> top;
  std::size_t reversion = 0;  // index in top of the last top-level group (0: the whole format)
  bool has_data = false;
  bool no_advance = false;    // the format has '$'
};

// The parsed format for `text`, parsed once and cached by its text.  Throws
// vq::Error naming the format and the column at fault.
const ParsedFormat& parsed_format(std::string_view text);

// "F8.3", "I5", "A" ... for messages.
std::string descriptor_name(const Descriptor& d);

}  // namespace detail

}  // namespace vq::ff
