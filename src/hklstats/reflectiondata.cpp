// Reflection-file readers of the statistics program.
//
// Formats, recognised from the first two non-blank lines and then from the
// file name (which wins):
//   vq      "NDAT" in the header; free-form h k l batch F sigma and |NDAT|-6
//           further columns (TB; TB and a wavelength; TB and six cosines)
//   shelx   a line that reads with (3i4,2f8.0); records (3i4,2f8.0,i4), with
//           six direction cosines (6f8.5) after them when the third line has some
//   sortav  ".SORTAV" in the name; free-form h k l F sigma batch
//   fcf     ".FCF" or ".FCO" in the name; the loop's item names give the columns
//   cif     ".CIF" in the name; the lines (3i4,2f8.2,i4) of the SHELX list in
//           its _shelx_hkl_file field
// Amplitudes are squared on loading (keeping the sign), so the arrays always
// hold intensities.  A file of none of these formats, or one that yields no
// reflection, stops the run naming the file and the reason: no statistics
// of nothing are reported as a run that succeeded.
#include "hklstats/reflectiondata.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <sstream>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/hklrecord.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::hklstats {

namespace {

// One record as a reader decoded it.
struct Record {
  Hkl hkl{};
  int batch = 0;
  double f = 0, sf = 0, tb = 0, wl = 0;
  std::array<double, 6> dc{};
};

// Columns of the FCF loop (1-based places among its recognised items; 0: none).
struct FcfColumns {
  int h = 0, k = 0, l = 0, f = 0, sf = 0, fc = 0;
  bool complete() const { return h > 0 && k > 0 && l > 0 && f > 0 && sf > 0 && fc > 0; }
};

// Where the reader is, for messages.
struct Place {
  std::string file;
  long line = 0;
};

[[noreturn]] void bad_record(const Place& at, const std::string& why, const std::string& record) {
  throw Error(" * * * " + why + " (" + at.file + ", line " + std::to_string(at.line) + "): " +
              record.substr(0, 80));
}

// A line holding bytes that no text file of reflections has (NUL and other
// control characters) marks a binary file.
void check_text(const Place& at, const std::string& line) {
  for (const char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 32 && c != '\t' && c != '\r' && c != '\f') || u == 127)
      bad_record(at, "Not a text file of reflections: a control byte " + std::to_string(unsigned(u)) + " in",
                 std::string());
  }
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

// A line whose first word starts like a number: a record, not a title.
bool starts_with_number(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && std::string_view("0123456789+-.").find(line[first]) != std::string_view::npos;
}

// The formats the loader knows, as the stop on a file of none of them names them.
constexpr const char* known_formats =
    "vq (a header line holding NDAT), shelx (records that read as (3i4,2f8.0)), sortav (.sortav in the file name), "
    "fcf (.fcf or .fco in the name) and cif (.cif in the name, with a _shelx_hkl_file list)";

template <class... A>
bool read_fixed(std::string_view fmt, const std::string& line, A&... a) {
  try {
    ff::read(fmt, line, a...);
    return true;
  } catch (const Error&) {
    return false;
  }
}

// Free-form numbers from the start of a line; false when fewer than n read.
bool read_free(const std::string& line, std::span<double> v) {
  try {
    ff::ListReader reader{line};
    return reader.read_some_targets(ff::TargetList(v)).items == v.size() && !reader.status().end;
  } catch (const Error&) {
    return false;
  }
}

// The nearest integer of an index value, halves away from zero; values
// beyond the index limit are reported.
int index_of(const Place& at, double x, const std::string& line) {
  if (!(std::fabs(x) <= max_index + 0.5))
    bad_record(at, ff::format("(a,i0,a)", "Index beyond the limit of ", max_index, " in"), line);
  return int(std::lround(x));
}

// First pass over an FCF: the places of the items in the reflection loop.
// Every item name of a loop counts (a loop_ starts the count again), so
// that an item vqsta does not use moves the columns after it, as in the
// rows.
void rdfcf(int unit, FcfColumns& col, int& lf2) {
  units().rewind(unit);
  int items = 0;
  static const std::array<std::pair<const char*, int>, 9> names = {{{"_refln_index_h", 0},
                                                                    {"_refln_index_k", 1},
                                                                    {"_refln_index_l", 2},
                                                                    {"_refln_F_squared_meas", 3},
                                                                    {"_refln_F_meas", 3},
                                                                    {"_refln_F_squared_sigma", 4},
                                                                    {"_refln_F_sigma", 4},
                                                                    {"_refln_F_squared_calc", 5},
                                                                    {"_refln_F_calc", 5}}};
  while (auto rec = units().read_line(unit)) {
    std::istringstream words(*rec);
    for (std::string w; words >> w;) {
      if (w == "loop_") {
        items = 0;
        continue;
      }
      if (w[0] != '_') continue;
      ++items;
      for (const auto& [name, which] : names) {
        if (w != name) continue;
        int* slot[] = {&col.h, &col.k, &col.l, &col.f, &col.sf, &col.fc};
        *slot[which] = items;
        if (std::string_view(name).find("squared") != std::string_view::npos) lf2 = 1;
      }
    }
  }
  units().rewind(unit);
}

// The FCF loop must give h, k, l, the measured value, its sigma and the
// calculated value among its first six items: without them every row would
// be passed over.
void fcf_columns_fault(const Place& at, const FcfColumns& col) {
  std::string missing;
  const std::pair<int, const char*> items[] = {{col.h, "_refln_index_h"},
                                               {col.k, "_refln_index_k"},
                                               {col.l, "_refln_index_l"},
                                               {col.f, "_refln_F_squared_meas (or _refln_F_meas)"},
                                               {col.sf, "_refln_F_squared_sigma (or _refln_F_sigma)"},
                                               {col.fc, "_refln_F_squared_calc (or _refln_F_calc)"}};
  for (const auto& [place, name] : items)
    if (place == 0) missing += std::string(missing.empty() ? "" : ", ") + name;
  if (!missing.empty())
    throw Error(" * * * The reflection file " + at.file + " has no loop item " + missing +
                ": vqsta reads h, k, l, the measured value, its sigma and the calculated value of an FCF");
  for (const auto& [place, name] : items)
    if (place > 6)
      throw Error(" * * * The reflection file " + at.file + ": the item " + name + " is item " + std::to_string(place) +
                  " of its loop; vqsta reads the first six numbers of a row");
}

// One FCF data line: false when it is none.
bool rdfcf_rec(const Place& at, const std::string& line, const FcfColumns& col, Record& r) {
  if (!col.complete()) return false;
  std::array<double, 6> v{};
  if (!read_free(line, v)) return false;
  for (double x : v)
    if (!std::isfinite(x)) bad_record(at, "A value without a finite number in", line);
  for (int i = 0; i < 3; ++i) {
    const int c = i == 0 ? col.h : i == 1 ? col.k : col.l;
    if (c > 6) return false;
    r.hkl[std::size_t(i)] = index_of(at, v[std::size_t(c - 1)], line);
  }
  if (col.f > 6 || col.sf > 6) return false;
  r.f = v[std::size_t(col.f - 1)];
  r.sf = v[std::size_t(col.sf - 1)];
  r.batch = 1;
  return true;
}

// One line of the SHELX list inside a CIF: F and sigma carry two implied
// decimals when written without a point; a batch of 0 is 1.  A line that
// ends before the sigma field has lost it (fixed columns would read blanks
// as 0).
bool rdcif_rec(const std::string& line, Record& r) {
  float f = 0, sf = 0;
  int h = 0, k = 0, l = 0, b = 0;
  if (lenstr(line) <= 20 || !read_fixed("(3i4,2f8.2,i4)", line, h, k, l, f, sf, b)) return false;
  r.hkl = {h, k, l};
  r.f = f;
  r.sf = sf;
  r.batch = b == 0 ? 1 : b;
  return true;
}

// Where the SHELX list of a CIF stands: the lines after the opening ";" of
// the _shelx_hkl_file field, up to its closing ";" or a line holding
// _shelx_hkl_checksum (1-based line numbers; first 0 without such a field).
struct EmbeddedList {
  long first = 0, last = 0;
};

// First pass over a CIF: where its reflection list stands, the count of its
// lines, and the data kind from its HKLF line.
EmbeddedList rdcif(int unit, int& lf2, long& n) {
  units().rewind(unit);
  lf2 = 1;
  n = 0;
  EmbeddedList list;
  int hklf = 0;
  bool in_field = false, after_item = false;
  long line = 0;
  while (auto rec = units().read_line(unit)) {
    ++line;
    if (rec->rfind("HKLF", 0) == 0) {
      int code = 0;
      try {
        ff::ListReader(rec->substr(4)).read_some(code);
        hklf = code;
      } catch (const Error&) {
      }
    }
    if (list.first == 0 && rec->find("_shelx_hkl_file") != std::string::npos) {
      after_item = true;
      continue;
    }
    if (after_item && !in_field) {
      if (blank(*rec)) continue;
      if ((*rec)[0] != ';') {
        after_item = false;  // no text field follows the item
        continue;
      }
      in_field = true;
      list.first = line + 1;
      list.last = line;
      continue;
    }
    if (in_field) {
      if ((*rec)[0] == ';' || rec->find("_shelx_hkl_checksum") != std::string::npos) {
        in_field = false;
        after_item = false;
        continue;
      }
      list.last = line;
      if (!blank(*rec)) ++n;
    }
  }
  units().rewind(unit);
  if (hklf == 3) lf2 = 0;
  return list;
}

}  // namespace

void ReflectionData::loadreflectiondata(int unit, int /*lunit*/, const UnitCell& cell, bool /*silent*/) {
  *this = ReflectionData{};
  Place at{units().name(unit), 0};
  units().rewind(unit);

  // The head of the file: at most two non-blank lines are examined.
  long nonblank = 0, header_line = 0, first_shelx = 0;
  std::string first, third;
  while (auto rec = units().read_line(unit)) {
    ++at.line;
    check_text(at, *rec);
    if (blank(*rec)) continue;
    if (++nonblank == 3) {
      third = *rec;
      break;
    }
    if (nonblank == 1) first = *rec;
    const std::string line = upper_case(rec->substr(0, 255));
    if (line.find("F^2") != std::string::npos) lf2 = 1;
    if (const std::size_t p = line.find("NDAT"); p != std::string::npos) {
      format = "vq";
      header = padded(line, 80);
      cid = padded(line, 8);
      header_line = at.line;
      double ndat = 0;
      std::array<double, 1> v{};
      if (read_free(line.substr(p + 4), v)) ndat = v[0];
      if (!(std::fabs(ndat) >= 6 && std::fabs(ndat) <= 14) || ndat != std::trunc(ndat))
        bad_record(at, "NDAT of the header must be 6 to 14 or -6 to -14", *rec);
      nf = int(ndat);
      if (nf == -7) lphase = 1;
      if (nf == 8) ltof = 1;
      if (nf > 12) ldcos = 1;
      break;
    }
    int h = 0, k = 0, l = 0;
    float f = 0, s = 0;
    if (read_fixed("(3i4,2f8.0)", line, h, k, l, f, s)) {
      format = "shelx";
      if (first_shelx == 0) first_shelx = at.line;
    }
  }
  if (format == "shelx") {
    lf2 = 1;
    std::array<float, 6> c{};
    if (!third.empty() && read_fixed("(32x,6f8.5)", third, c))
      ldcos = std::fabs(c[0]) + std::fabs(c[1]) + std::fabs(c[2]) > 0.0f ? 1 : 0;
  }

  // The file name beats the content.
  const std::string uname = upper_case(at.file);
  for (const auto& [ext, fmt] : {std::pair{".SORTAV", "sortav"}, std::pair{".FCF", "fcf"}, std::pair{".FCO", "fcf"},
                                 std::pair{".CIF", "cif"}})
    if (uname.find(ext) != std::string::npos) format = fmt;

  // A file of no format the loader knows has no statistics to give: an
  // answer of 0 reflections would read as one about these data.
  if (format.empty()) {
    units().close(unit);
    throw Error(" * * * Unknown reflection file format: " + at.file + " is of no format vqsta reads (" +
                (first.empty() ? std::string("it holds no line of text") : "its first line: \"" + excerpt(first) + "\"") +
                "); the formats are " + known_formats);
  }

  // First pass: the count, an upper bound of the records stored.
  FcfColumns col;
  EmbeddedList list;
  long n = 0;
  units().rewind(unit);
  if (format == "fcf") {
    rdfcf(unit, col, lf2);
    fcf_columns_fault(at, col);
  } else if (format == "cif") {
    list = rdcif(unit, lf2, n);
    if (list.first == 0)
      throw Error(" * * * The reflection file " + at.file +
                  " holds no _shelx_hkl_file field with a SHELX reflection list, the reflections vqsta reads from a CIF");
  }
  if (format != "cif") {
    while (auto rec = units().read_line(unit))
      if (!blank(*rec)) ++n;
    units().rewind(unit);
  }
  refl.reserve(std::size_t(n));
  if (ldcos) dc.reserve(std::size_t(n));

  // Second pass.  Lines before the first record (titles, the vq.hkl header)
  // are passed over; once the records have started, a line that does not
  // read in the file's format is a damaged file, except after the end
  // record (0 0 0) of a SHELX file or of the list inside a CIF.  FCF files
  // hold text besides the rows: there a line counts once it starts with a
  // number; a CIF's list stands in its own field.
  const int nextra = std::abs(nf) - 6;
  bool started = format == "vq", shelx_end = false;
  at.line = 0;
  while (auto rec = units().read_line(unit)) {
    ++at.line;
    if (format == "cif" && (at.line < list.first || at.line > list.last || shelx_end)) continue;
    const std::string& line = *rec;
    check_text(at, line);
    if (blank(line)) continue;
    if (format == "vq" && at.line <= header_line) continue;
    Record r;
    bool ok = false;
    if (format == "shelx") {
      int h = 0, k = 0, l = 0, b = 0;
      float f = 0, s = 0;
      std::array<float, 6> c{};
      ok = ldcos ? read_fixed("(3i4,2f8.0,i4,6f8.5)", line, h, k, l, f, s, b, c)
                 : read_fixed("(3i4,2f8.0,i4)", line, h, k, l, f, s, b);
      if (ok && h == 0 && k == 0 && l == 0) {
        shelx_end = true;
        continue;
      }
      // Fixed columns pad a short line with blanks: a line that stops before
      // the sigma field has lost it.
      if (ok && lenstr(line) <= 20) ok = false;
      if (!ok && (shelx_end || at.line < first_shelx)) continue;
      r.hkl = {h, k, l};
      r.batch = b;
      r.f = f;
      r.sf = s;
      for (std::size_t i = 0; i < 6; ++i) r.dc[i] = c[i];
    } else if (format == "vq") {
      std::array<int, 4> iv{};
      std::array<double, 10> rv{};
      try {
        ok = parse_reflection(line, nextra, iv, rv);
      } catch (const Error& e) {
        bad_record(at, std::string("Reflection record: ") + e.what() + " in", line);
      }
      if (!ok)
        bad_record(at,
                   ff::format("(a,i0,a,i0,a)", "Reflection record without the ", 6 + nextra, " values NDAT = ", nf,
                              " asks for"),
                   line);
      for (std::size_t i = 0; i < 3; ++i) r.hkl[i] = iv[i];
      r.batch = iv[3];
      r.f = rv[0];
      r.sf = rv[1];
      if (nextra >= 1) r.tb = rv[2];
      if (nextra >= 2) r.wl = rv[3];
      if (ldcos)
        for (std::size_t i = 0; i < 6; ++i) r.dc[i] = rv[3 + i];
    } else if (format == "sortav") {
      // Title lines may stand before the records; a line that starts with
      // a number is a record, and one that does not read has lost a field.
      std::array<double, 6> v{};
      ok = read_free(line, v);
      if (!ok && !started && !starts_with_number(line)) continue;
      if (!ok) bad_record(at, "Reflection record without h k l F sigma batch", line);
      // h, k, l and the batch are whole numbers: 1.5 is a damaged field.
      for (std::size_t i = 0; i < 3; ++i) {
        if (v[i] != std::round(v[i]))
          bad_record(at, "An index " + number_text(v[i]) + " that is no whole number in", line);
        r.hkl[i] = index_of(at, v[i], line);
      }
      if (v[5] != std::round(v[5]) || !(std::fabs(v[5]) <= 1e9))
        bad_record(at, "A batch " + number_text(v[5]) + " that is no whole number from -1e9 to 1e9 in", line);
      r.f = v[3];
      r.sf = v[4];
      r.batch = int(v[5]);
    } else if (format == "fcf") {
      ok = rdfcf_rec(at, line, col, r);
      // Among the loop's rows, a row that starts with a number but holds
      // fewer than six has been cut short (the end of a damaged file).
      if (!ok && started && starts_with_number(line))
        bad_record(at, "Reflection row with fewer than six numbers in", line);
      if (!ok) continue;
    } else {
      ok = rdcif_rec(line, r);
      if (!ok) bad_record(at, "A line of the SHELX list that does not read as (3i4,2f8.2,i4)", line);
      if (r.hkl == Hkl{0, 0, 0}) {
        shelx_end = true;  // the end record: the rest of the field is no list
        continue;
      }
    }
    if (!ok) bad_record(at, "Reflection record that does not read as " + format, line);
    started = true;
    for (int h : r.hkl)
      if (std::abs(h) > max_index)
        bad_record(at, ff::format("(a,i0,a,i0,a)", "Index ", h, " beyond the limit of ", max_index, " in"), line);
    if (!std::isfinite(r.f) || !std::isfinite(r.sf) || !std::isfinite(r.tb) || !std::isfinite(r.wl))
      bad_record(at, "A value without a finite number in", line);
    for (double c : r.dc)
      if (!std::isfinite(c)) bad_record(at, "A direction cosine without a finite value in", line);

    Reflection x;
    x.hkl = r.hkl;
    x.ohkl = r.hkl;
    x.batch = r.batch;
    if (lf2 == 1) {
      x.f = float(r.f);
      x.sf = float(r.sf);
    } else {
      x.f = float(r.f * r.f);
      if (r.f < 0) x.f = -x.f;
      x.sf = float(std::fabs(2.0 * r.f * r.sf));
    }
    if (!std::isfinite(x.f) || !std::isfinite(x.sf)) bad_record(at, "An intensity beyond single precision in", line);
    // What a reflection file of the suite holds (F13.3), and a sigma that
    // weighs a measurement: an intensity more than 1e12 times its sigma
    // (more than vq.hkl's largest value over its smallest sigma, 0.001)
    // would give statistics beyond any field of the listing.
    if (!(std::fabs(x.f) < 1e8f) || !(x.sf < 1e8f))
      bad_record(at, "An intensity or sigma beyond the 1e8 that the reflection files hold in", line);
    if (x.sf > 0.0f && std::fabs(x.f) > 1e12f * x.sf)
      bad_record(at, "An intensity more than 1e12 times its sigma (no measurement) in", line);
    if (cell.cellloaded == 1) x.stol = cell.getsintl(r.hkl[0], r.hkl[1], r.hkl[2]);
    if (!(x.sf > 0.0f)) x.sf = 0.01f;
    if (std::abs(nf) > 6) x.tb = float(r.tb);
    if (ltof == 1) x.wl = float(r.wl);
    refl.push_back(x);
    if (ldcos == 1) {
      std::array<float, 6> c{};
      for (std::size_t i = 0; i < 6; ++i) c[i] = float(r.dc[i]);
      dc.push_back(c);
    }
  }
  units().close(unit);
  nref = int(refl.size());
  if (nref == 0)
    throw Error(" * * * The reflection file " + at.file + " holds no reflections (read as " + format +
                (format == "shelx" ? ", whose end record 0 0 0 closes the list" : "") + ")");
}

void ReflectionData::unloadreflectiondata() {
  refl.clear();
  refl.shrink_to_fit();
  dc.clear();
  dc.shrink_to_fit();
  if (lmerge == 1) {
    merged.clear();
    merged.shrink_to_fit();
    nrefm = 0;
  }
  ind1.clear();
  ind1.shrink_to_fit();
  ind2.clear();
  ind2.shrink_to_fit();
  nref = 0;
}

}  // namespace vq::hklstats
