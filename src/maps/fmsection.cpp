// Blocks of the section file.
#include "maps/fmsection.hpp"

#include <cstdint>
#include <optional>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::vqmaps {

namespace {

// Writes and reads the section file as a sequence of unformatted records. wrgrid appends a block;
// rdgrid has tposn find the block and consume its title, then reads the remaining records from
// there. The order and types of the fields put here must match those taken by rdgrid, and the
// record sequence must match skip_rest.
constexpr std::size_t section_title_length = 60;
constexpr std::size_t label_length = 4;

// The records of one block after its title.
bool skip_rest(int lun) {
  auto head = read_record(lun);
  if (!head) return false;
  // The atom count leads the header record and tells how many atom records to pass; the last two
  // records are the grid size and the values.
  const int n = head->get<std::int32_t>();
  for (int i = 0; i < n; ++i) {
    if (!read_record(lun)) return false;
  }
  return read_record(lun) && read_record(lun);
}

}  // namespace

void wrgrid(const std::string& title, double xlen, double ylen, std::span<const std::string> labels,
            std::span<const double> xpl, std::span<const double> ypl, int nx, int ny, std::span<const double> values,
            int lun) {
  RecordWriter t;
  t.put_text(title, section_title_length);
  write_record(lun, t);
  RecordWriter h;
  h.put(std::int32_t(labels.size())).put(xlen).put(ylen);
  write_record(lun, h);
  // xpl and ypl must be at least as long as labels.
  for (std::size_t i = 0; i < labels.size(); ++i) {
    RecordWriter a;
    a.put_text(labels[i], label_length).put(xpl[i]).put(ypl[i]);
    write_record(lun, a);
  }
  RecordWriter d;
  d.put(std::int32_t(nx)).put(std::int32_t(ny));
  write_record(lun, d);
  RecordWriter v;
  // Only the first nx x ny values are written, so the span must hold at least that many.
  v.put(values.first(std::size_t(nx) * std::size_t(ny)));
  write_record(lun, v);
}

int tposn(int iblock, int lun, std::string& title) {
  auto missing = [&] {
    // Running out of file at block 0 or 1 gives no message here, only the return code.
    if (iblock >= 2) {
      vqtextio(" ");
      vqtextio(" T P O S N    Warning : ");
      vqtextio(ff::format("(a,i0)", " END-OF-FILE encountered on FILE", lun));
      vqtextio(ff::format("(a,i0)", " when searching for grid block No. ", iblock));
    }
    return 1;
  };
  // With iblock 0 the channel stays where it is, which must be the start of a block. Otherwise the
  // search starts from the top: block 3 is reached by passing the title and rest of two blocks.
  if (iblock >= 1) {
    units().rewind(lun);
    for (int b = 1; b < iblock; ++b) {
      if (!read_record(lun) || !skip_rest(lun)) return missing();
    }
  }
  auto rec = read_record(lun);
  if (!rec) return missing();
  title = rec->get_text(section_title_length);
  return 0;
}

int rdgrid(SectionBlock& s, int lun, int iblock) {
  if (tposn(iblock, lun, s.title) != 0) {
    vqtextio("Warning : RDGRID");
    vqtextio(ff::format("(a,i0,a,i0)", "Segment no.", iblock, " not found on file no. ", lun));
    return 1;
  }
  auto head = read_record(lun);
  if (!head) return 1;
  const int n = head->get<std::int32_t>();
  s.xlen = head->get<double>();
  s.ylen = head->get<double>();
  // The caller may reuse s for several blocks, so atoms of the previous one are dropped before
  // appending.
  s.labels.clear();
  s.xpl.clear();
  s.ypl.clear();
  for (int i = 0; i < n; ++i) {
    auto a = read_record(lun);
    if (!a) return 1;
    s.labels.push_back(a->get_text(label_length));
    s.xpl.push_back(a->get<double>());
    s.ypl.push_back(a->get<double>());
  }
  auto d = read_record(lun);
  if (!d) return 1;
  s.nx = d->get<std::int32_t>();
  s.ny = d->get<std::int32_t>();
  auto v = read_record(lun);
  if (!v) return 1;
  // The record's own length gives the count, which must equal nx x ny: a 51 x 51 section needs
  // 2601 values. A mismatch throws, whereas a missing record returns 1 with s partly filled.
  const std::size_t count = v->size() / sizeof(double);
  if (s.nx < 0 || s.ny < 0 || std::size_t(s.nx) * std::size_t(s.ny) != count)
    throw Error("section file: block of " + std::to_string(s.nx) + " x " + std::to_string(s.ny) + " points holds " +
                std::to_string(count) + " values");
  s.values.resize(count);
  v->get(std::span<double>(s.values));
  return 0;
}

}  // namespace vq::vqmaps
