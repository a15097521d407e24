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
//   cif     ".CIF" in the name and a _shelx_hkl_file item; lines (3i4,2f8.2,i4)
// Amplitudes are squared on loading (keeping the sign), so the arrays always
// hold intensities.
#include "hklstats/reflectiondata.hpp"

#include <algorithm>
#include <cmath>
#include <span>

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
    if (blank(*rec)) continue;
    if (rec->find("loop_") != std::string::npos) items = 0;
    for (const auto& [name, which] : names) {
      if (rec->find(name) == std::string::npos) continue;
      ++items;
      int* slot[] = {&col.h, &col.k, &col.l, &col.f, &col.sf, &col.fc};
      *slot[which] = items;
      if (std::string_view(name).find("squared") != std::string_view::npos) lf2 = 1;
    }
  }
  units().rewind(unit);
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
// decimals when written without a point; a batch of 0 is 1.
bool rdcif_rec(const std::string& line, Record& r) {
  float f = 0, sf = 0;
  int h = 0, k = 0, l = 0, b = 0;
  if (!read_fixed("(3i4,2f8.2,i4)", line, h, k, l, f, sf, b)) return false;
  r.hkl = {h, k, l};
  r.f = f;
  r.sf = sf;
  r.batch = b == 0 ? 1 : b;
  return true;
}

// First pass over a CIF: the count of lines that read as reflections (0
// without an embedded SHELX list) and the data kind from its HKLF code.
long rdcif(int unit, int& lf2) {
  units().rewind(unit);
  lf2 = 1;
  bool embedded = false;
  int hklf = 0;
  while (auto rec = units().read_line(unit)) {
    if (rec->find("_shelx_hkl_file") != std::string::npos) embedded = true;
    if (rec->rfind("HKLF", 0) == 0) {
      int code = 0;
      try {
        ff::ListReader(rec->substr(4)).read_some(code);
        hklf = code;
      } catch (const Error&) {
      }
    }
  }
  units().rewind(unit);
  if (!embedded) return 0;
  if (hklf == 3) lf2 = 0;
  long n = 0;
  Record r;
  while (auto rec = units().read_line(unit))
    if (!blank(*rec) && rdcif_rec(*rec, r)) ++n;
  units().rewind(unit);
  return n;
}

}  // namespace

void ReflectionData::loadreflectiondata(int unit, int lunit, const UnitCell& cell, bool silent) {
  *this = ReflectionData{};
  Place at{units().name(unit), 0};
  units().rewind(unit);

  // The head of the file: at most two non-blank lines are examined.
  long nonblank = 0, header_line = 0, first_shelx = 0;
  std::string third;
  while (auto rec = units().read_line(unit)) {
    ++at.line;
    check_text(at, *rec);
    if (blank(*rec)) continue;
    if (++nonblank == 3) {
      third = *rec;
      break;
    }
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

  if (format.empty()) {
    units().close(unit);
    if (!silent) vqtextio(" Unknown reflection file format");
    write(lunit, "(a)", " Unknown reflection file format");
    return;
  }

  // First pass: the count, an upper bound of the records stored.
  FcfColumns col;
  long n = 0;
  units().rewind(unit);
  if (format == "fcf") {
    rdfcf(unit, col, lf2);
  } else if (format == "cif") {
    n = rdcif(unit, lf2);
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
  // record (0 0 0) of a SHELX file.  FCF and CIF files hold text besides the
  // records: there only the lines that read as records count.
  const int nextra = std::abs(nf) - 6;
  bool started = format == "vq", shelx_end = false;
  at.line = 0;
  while (auto rec = units().read_line(unit)) {
    ++at.line;
    if (format == "cif" && long(refl.size()) >= n) break;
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
      std::array<double, 6> v{};
      ok = read_free(line, v);
      if (!ok && !started) continue;
      if (!ok) bad_record(at, "Reflection record without h k l F sigma batch", line);
      for (std::size_t i = 0; i < 3; ++i) r.hkl[i] = index_of(at, v[i], line);
      r.f = v[3];
      r.sf = v[4];
      r.batch = int(std::lround(std::clamp(v[5], -1.0e9, 1.0e9)));
    } else if (format == "fcf") {
      ok = rdfcf_rec(at, line, col, r);
      // Among the loop's rows, a row that starts with a number but holds
      // fewer than six has been cut short (the end of a damaged file).
      if (!ok && started) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && std::string_view("0123456789+-.").find(line[first]) != std::string_view::npos)
          bad_record(at, "Reflection row with fewer than six numbers in", line);
      }
      if (!ok) continue;
    } else {
      ok = rdcif_rec(line, r);
      if (!ok || (r.hkl == Hkl{0, 0, 0})) continue;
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
