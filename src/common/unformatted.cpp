// Unformatted sequential records.
#include "common/unformatted.hpp"

#include "common/error.hpp"
#include "common/units.hpp"

#include <algorithm>

namespace vq {

namespace {

// Packs numbers and fixed-width text into the bytes of one record and unpacks them again, leaving
// framing and file access to the channel layer. A record carries no description of its items, so a
// reader must ask for the same types and widths in the order they were put.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Numbers are stored little-endian whatever the host.
void to_file_order(std::byte* p, std::size_t n) {
  // Reversing twice restores the bytes, so one routine serves both writing and reading.
  if constexpr (std::endian::native == std::endian::big) std::reverse(p, p + n);
}

}  // namespace

void RecordWriter::append(const void* p, std::size_t n) {
  if (n == 0) return;
  const std::size_t at = bytes_.size();
  bytes_.resize(at + n);
  std::memcpy(bytes_.data() + at, p, n);
  to_file_order(bytes_.data() + at, n);
}

RecordWriter& RecordWriter::put_text(std::string_view text, std::size_t width) {
  const std::size_t at = bytes_.size();
  // The blanks go in first and the text is copied over them: with width 4, "AB" keeps two trailing
  // blanks and "ABCDE" becomes "ABCD".
  bytes_.resize(at + width, std::byte{' '});
  if (const std::size_t n = std::min(width, text.size()); n > 0) std::memcpy(bytes_.data() + at, text.data(), n);
  return *this;
}

RecordReader::RecordReader(std::vector<std::byte> bytes, std::string where, long recno)
    : bytes_(std::move(bytes)), where_(std::move(where)), recno_(recno) {}

void RecordReader::take(void* p, std::size_t n) {
  // Tested before anything moves: with 2 bytes left, an 8-byte double throws and pos_ stays put.
  if (n > remaining()) {
    throw Error("Record " + std::to_string(recno_) + " of " + where_ + " holds " + std::to_string(bytes_.size()) +
                " bytes: reading " + std::to_string(n) + " bytes at byte " + std::to_string(pos_) +
                " goes past its end");
  }
  std::memcpy(p, bytes_.data() + pos_, n);
  to_file_order(static_cast<std::byte*>(p), n);
  pos_ += n;
}

std::string RecordReader::get_text(std::size_t width) {
  std::string s(width, ' ');
  if (width > remaining()) {
    throw Error("Record " + std::to_string(recno_) + " of " + where_ + " holds " + std::to_string(bytes_.size()) +
                " bytes: reading " + std::to_string(width) + " characters at byte " + std::to_string(pos_) +
                " goes past its end");
  }
  if (width > 0) std::memcpy(s.data(), bytes_.data() + pos_, width);
  pos_ += width;
  return s;
}

void write_record(int unit, const RecordWriter& rec) { units().write_record(unit, rec.bytes()); }

std::optional<RecordReader> read_record(int unit) {
  auto bytes = units().read_record(unit);
  if (!bytes) return std::nullopt;
  const std::string name = units().name(unit);
  const std::string where = name.empty() ? "scratch file on channel " + std::to_string(unit) : "file " + name;
  // The channel counted this record while reading it, so the first one is number 1.
  return RecordReader(std::move(*bytes), where, units().record_number(unit));
}

}  // namespace vq
