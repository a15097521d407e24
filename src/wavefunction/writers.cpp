// Reflection, table, start-file and CRYSTAL batch writers.
#include "wavefunction/writers.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::wave {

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
  for (const Class& c : classes) {
    const char* fmt = p == WavProgram::num ? c.num : c.ana;
    if (fmt != nullptr && fi <= c.limit && sig <= c.limit) return ff::format(fmt, h, k, l, fi, sig, 1);
  }
  const char* fmt = p == WavProgram::num ? "(3i4,2i8,i4,6f8.5)" : "(3i4,2i8,i4)";
  return ff::format(fmt, h, k, l, std::lround(double(fi)), std::lround(double(sig)), 1);
}

std::string phased_header(WavProgram p) {
  return p == WavProgram::num ? " VQ       F   NDAT  -7" : " vq     F   NDAT  -7";
}

std::string phased_record(WavProgram p, int h, int k, int l, double fs, double phi) {
  if (p == WavProgram::num) return ff::format("(3i5,i3,f12.5,f4.1,f10.6)", h, k, l, 1, fs, 1.0, phi);
  return ff::format("(3i5,i2,f12.5,f4.1,f9.5)", h, k, l, 1, fs, 1.0, phi);
}

std::vector<std::string> table_header(WavProgram p) {
  if (p == WavProgram::num)
    return ff::records("(6x,'nref',6x,'h   k   l',10x,'F',15x,'A',15x,'B'            10x, 'stl'/)");
  return ff::records("(6x,'nref',6x,'h   k   l',10x,'F',15x,'A',15x,'B',           10x, 'stl'/)");
}

std::string table_record(long n, int h, int k, int l, double f, double a, double b, double s) {
  return ff::format("(2x,i8,3x,3i4,3f16.6,2f9.4)", n, h, k, l, f, a, b, s);
}

void write_start_head(int unit, const std::string& title, const std::array<double, 6>& cell) {
  write(unit, "(a,a)", "TITL  VQ  ", title);
  write(unit, "(a,2x,6f10.3)", "CELL", cell);
  write(unit, "(a)", "LATT   A  P");
}

void write_start_atom(int unit, const std::string& label, double x, double y, double z) {
  write(unit, "(a,3f12.6/6f12.6)", padded(label, 8), x, y, z, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
}

void prcry(const std::vector<Hkl>& hkl, int nbatch, int unit) {
  const long n = long(hkl.size());
  const long b = nbatch;
  const bool single = b > n || b <= 0;
  if (single) {
    vqtextio(" Writing HKL list for input to CRYSTAL03/06");
  } else {
    vqtextio(ff::format("(' Writing HKL list for input to CRYSTAL03/06 in batches',   ' of ',i0,' reflections.')", b));
  }
  vqtextio(" ");

  int file = 1;
  auto open = [&](long size) {
    const std::string name = single ? std::string("prop.input") : ff::format("(a,i0,a)", "prop", file, ".input");
    if (units().open(unit, name, {Status::unknown, Form::formatted, 0, true}) != 0) return false;
    write(unit, "(a/i0)", "XFAC", size);
    return true;
  };
  auto close = [&]() {
    const std::string name = units().name(unit);
    write_line(unit, "END");
    if (units().close(unit) != 0) throw Error("Cannot complete the CRYSTAL batch file " + name);
  };
  long size = single ? n : b;
  long remaining = n;
  long in_file = 0;
  if (!open(size)) return;
  for (const Hkl& h : hkl) {
    write(unit, "(3i5)", h);
    if (single || ++in_file < size) continue;
    close();
    remaining -= b;
    size = std::min(b, remaining);
    if (size < 0) return;
    ++file;
    in_file = 0;
    if (!open(size)) return;
  }
  close();
}

}  // namespace vq::wave
