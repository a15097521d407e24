// Reflection, table, start-file and CRYSTAL batch writers.
#include "wavefunction/writers.hpp"

#include <cmath>
#include <cstring>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::wave {

namespace {

std::string indices(int h, int k, int l) {
  return std::to_string(h) + " " + std::to_string(k) + " " + std::to_string(l);
}

// A record that would hold a value that no reader takes back (the asterisks
// of a value too wide for its columns, NaN, Infinity) stops the run naming
// the file, the reflection or atom and the value.
// (what() says which, only when it is needed.)
template <class What>
std::string readable(std::string record, std::string_view file, What what) {
  if (record.find('*') == std::string::npos && record.find("NaN") == std::string::npos &&
      record.find("Inf") == std::string::npos)
    return record;
  throw Error(std::string(file) + ": " + what() + " cannot be written in the columns of its record");
}

// The records of a file read as free lists: each must fit its columns as
// readable() says, and is written with a blank in front of a value that
// fills its field (ff::Overflow::apart), so that no two values run together.
template <class What>
std::vector<std::string> apart_records(std::string_view fmt, const ff::ItemList& items, std::string_view file,
                                       What what) {
  for (const std::string& r : ff::records(fmt, items)) readable(r, file, what);
  return ff::records(fmt, items, ff::Overflow::apart);
}

}  // namespace

double amplitude(double a, double b) { return std::sqrt(a * a + b * b); }

double phase(double a, double b) {
  // +0.0 for a zero imaginary part: a negative real F has the phase +pi.
  return std::atan2(b == 0.0 ? 0.0 : b, a);
}

double uiso_scale(double uiso, double s, WavProgram p) {
  if (!(uiso > 0.0)) return 1.0;
  const double eight_pi2 = p == WavProgram::num ? 78.95683520871486 : 78.95684;
  return std::exp(-eight_pi2 * uiso * s * s);
}

std::string shelx_record(WavProgram p, int h, int k, int l, double fs) {
  const float f = float(fs);
  const float fi = f * f;
  float sig = 0.015f * fi;
  if (p == WavProgram::ana && sig < 1.0e-6f) sig = 1.0e-6f;
  struct Class {
    float limit;
    const char* num;
    const char* ana;
  };
  static constexpr Class classes[] = {
      {99.99999f, nullptr, "(3i4,2f8.5,i4)"},
      {999.9999f, "(3i4,2f8.4,i4,6f8.5)", "(3i4,2f8.4,i4)"},
      {9999.999f, "(3i4,2f8.3,i4,6f8.5)", "(3i4,2f8.3,i4)"},
      {99999.99f, "(3i4,2f8.2,i4,6f8.5)", "(3i4,2f8.2,i4)"},
      {999999.9f, "(3i4,2f8.1,i4,6f8.5)", "(3i4,2f8.1,i4)"},
  };
  auto what = [&] { return "the reflection " + indices(h, k, l) + " with I = F^2 = " + number_text(double(fi)); };
  for (const Class& c : classes) {
    const char* fmt = p == WavProgram::num ? c.num : c.ana;
    if (fmt != nullptr && fi <= c.limit && sig <= c.limit)
      return readable(ff::format(fmt, h, k, l, fi, sig, 1), "shelx.hkl", what);
  }
  // Beyond the eight columns of the last class (or no number at all).
  if (!(double(fi) < 99999999.5))
    throw Error("shelx.hkl: " + what() + " cannot be written in the columns of its record");
  const char* fmt = p == WavProgram::num ? "(3i4,2i8,i4,6f8.5)" : "(3i4,2i8,i4)";
  return readable(ff::format(fmt, h, k, l, std::lround(double(fi)), std::lround(double(sig)), 1), "shelx.hkl", what);
}

std::string phased_header(WavProgram p) {
  return p == WavProgram::num ? " VQ       F   NDAT  -7" : " vq     F   NDAT  -7";
}

std::string phased_record(WavProgram p, int h, int k, int l, double fs, double phi) {
  auto what = [&] { return "the reflection " + indices(h, k, l) + " with F = " + number_text(fs); };
  const ff::ItemList items(h, k, l, 1, fs, 1.0, phi);
  const char* fmt = p == WavProgram::num ? "(3i5,i3,f12.5,f4.1,f10.6)" : "(3i5,i2,f12.5,f4.1,f9.5)";
  return apart_records(fmt, items, "vq_phased.hkl", what).front();
}

std::vector<std::string> table_header(WavProgram p) {
  if (p == WavProgram::num)
    return ff::records("(6x,'nref',6x,'h   k   l',10x,'F',15x,'A',15x,'B'            10x, 'stl'/)");
  return ff::records("(6x,'nref',6x,'h   k   l',10x,'F',15x,'A',15x,'B',           10x, 'stl'/)");
}

std::string table_record(WavProgram p, long n, int h, int k, int l, double f, double a, double b, double s) {
  return readable(ff::format("(2x,i8,3x,3i4,3f16.6,2f9.4)", n, h, k, l, f, a, b, s),
                  p == WavProgram::num ? "vq_wnum.dat" : "vq_wana.dat", [&] {
                    return "the reflection " + indices(h, k, l) + " with F = " + number_text(f) + ", A = " + number_text(a) +
                           ", B = " + number_text(b);
                  });
}

void write_start_head(int unit, const std::string& title, const std::array<double, 6>& cell) {
  write(unit, "(a,a)", "TITL  VQ  ", title);
  write(unit, "(a,2x,6f10.3)", "CELL", cell);
  write(unit, "(a)", "LATT   A  P");
}

void write_start_atom(int unit, const std::string& label, double x, double y, double z) {
  auto what = [&] {
    return "the atom " + trimmed(label) + " at x, y, z = " + number_text(x) + ", " + number_text(y) + ", " + number_text(z) +
           " (fractions of the cell edges)";
  };
  const std::string name = padded(label, 8);
  const ff::ItemList items(name, x, y, z, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  for (const std::string& r : apart_records("(a,3f12.6/6f12.6)", items, "vq_set.inp", what)) write_line(unit, r);
}

std::vector<CrystalBatch> crystal_batches(std::size_t n_reflections, int nbatch) {
  const long n = long(n_reflections);
  const long b = nbatch;
  const bool single = b > n || b <= 0;
  if (single) {
    vqtextio(" Writing HKL list for input to CRYSTAL03/06");
  } else {
    vqtextio(ff::format("(' Writing HKL list for input to CRYSTAL03/06 in batches',   ' of ',i0,' reflections.')", b));
  }
  vqtextio(" ");
  if (single) return {CrystalBatch{"prop.input", n, 0, std::size_t(n)}};

  // Each file as full as its size line says; the next one's size is the
  // smaller of b and what remains, and a negative remainder ends them.
  auto name = [](int file) { return ff::format("(a,i0,a)", "prop", file, ".input"); };
  std::vector<CrystalBatch> out{CrystalBatch{name(1), b, 0, 0}};
  long remaining = n;
  for (std::size_t j = 0; j < n_reflections; ++j) {
    if (long(++out.back().count) < out.back().size) continue;
    remaining -= b;
    const long size = std::min(b, remaining);
    if (size < 0) break;
    out.push_back(CrystalBatch{name(int(out.size()) + 1), size, j + 1, 0});
  }
  return out;
}

void finish_result(int unit, bool keep) {
  const std::string name = units().name(unit);
  const int rc = keep ? units().park(unit) : units().close(unit, false);
  if (rc != 0) throw Error("Cannot complete the file " + name + ": " + std::strerror(rc));
}

void result_files_in_place() {
  const std::vector<std::string> failed = units().commit_parked();
  if (!failed.empty()) throw Error(failed.front().substr(failed.front().find_first_not_of(" *")));
}

void write_batches(const std::vector<CrystalBatch>& batches, const std::vector<Hkl>& hkl, int unit) {
  for (const CrystalBatch& f : batches) {
    if (const int rc = units().open(unit, f.name, {Status::unknown, Form::formatted, 0, true}); rc != 0)
      throw Error("Cannot create the CRYSTAL batch file " + f.name + ": " + std::strerror(rc));
    write(unit, "(a/i0)", "XFAC", f.size);
    for (std::size_t j = f.first; j < f.first + f.count; ++j) write(unit, "(3i5)", hkl[j]);
    write_line(unit, "END");
    finish_result(unit);
  }
}

void prcry(const std::vector<Hkl>& hkl, int nbatch, int unit) {
  write_batches(crystal_batches(hkl.size(), nbatch), hkl, unit);
}

}  // namespace vq::wave
