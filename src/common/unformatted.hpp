// Unformatted sequential records: the binary files passed between programs
// (Fourier, covariance, matrix and scratch files).
//
// Each record is framed by its length in bytes as a 4-byte little-endian
// integer before and after it.  A RecordWriter collects the items of one
// record (numbers in little-endian byte order, text as fixed-length fields);
// a RecordReader takes them back in the same order.  A truncated or
// inconsistent file, or a read past the end of a record, is a vq::Error that
// names the file and the record number.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vq {

class RecordWriter {
public:
  template <class T>
    requires std::is_arithmetic_v<T>
  RecordWriter& put(T v) {
    append(&v, sizeof v);
    return *this;
  }
  template <class T>
    requires std::is_arithmetic_v<T>
  RecordWriter& put(std::span<const T> v) {
    for (const T& x : v) put(x);
    return *this;
  }
  template <class T>
    requires std::is_arithmetic_v<T>
  RecordWriter& put(const std::vector<T>& v) {
    return put(std::span<const T>(v));
  }
  // Text as a field of width characters, blank-padded or cut.
  RecordWriter& put_text(std::string_view text, std::size_t width);

  const std::vector<std::byte>& bytes() const { return bytes_; }

private:
  void append(const void* p, std::size_t n);
  std::vector<std::byte> bytes_;
};

class RecordReader {
public:
  // where names the file ("file vq.fou") for messages; recno is 1-based.
  RecordReader(std::vector<std::byte> bytes, std::string where, long recno);

  template <class T>
    requires std::is_arithmetic_v<T>
  T get() {
    T v{};
    take(&v, sizeof v);
    return v;
  }
  template <class T>
    requires std::is_arithmetic_v<T>
  void get(std::span<T> out) {
    for (T& x : out) x = get<T>();
  }
  std::string get_text(std::size_t width);

  std::size_t size() const { return bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  long record_number() const { return recno_; }

private:
  void take(void* p, std::size_t n);
  std::vector<std::byte> bytes_;
  std::string where_;
  long recno_;
  std::size_t pos_ = 0;
};

// Writes one record on an unformatted sequential unit.
void write_record(int unit, const RecordWriter& rec);
// Reads the next record; nullopt at a clean end of the file.
std::optional<RecordReader> read_record(int unit);

}  // namespace vq
