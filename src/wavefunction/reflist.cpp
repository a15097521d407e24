// Reflection lists of the wavefunction programs.
#include "wavefunction/reflist.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/freefm.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/workers.hpp"
#include "wavefunction/section.hpp"

namespace vq::wave {

double cosd(double degrees) {
  const double q = degrees / 90.0;
  if (q == std::round(q)) {
    // The quarter turns modulo 4, taken in floating point (q may be beyond
    // the range of any integer type).
    const double n = std::fmod(std::fmod(q, 4.0) + 4.0, 4.0);
    return n == 0.0 ? 1.0 : n == 2.0 ? -1.0 : 0.0;
  }
  return std::cos(degrees * std::numbers::pi / 180.0);
}

double sind(double degrees) { return cosd(degrees - 90.0); }

RecipCell getcellmetrics(const std::array<double, 6>& cell) {
  RecipCell r;
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = cosd(cell[3]), cb = cosd(cell[4]), cg = cosd(cell[5]);
  const double sa = sind(cell[3]), sb = sind(cell[4]), sg = sind(cell[5]);
  r.volume = a * b * c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
  r.edge = {a, b, c};
  r.rcell[0] = b * c * sa / r.volume;
  r.rcell[1] = a * c * sb / r.volume;
  r.rcell[2] = a * b * sg / r.volume;
  r.rcell[3] = std::acos((cb * cg - ca) / (sb * sg)) / r.dtor;
  r.rcell[4] = std::acos((ca * cg - cb) / (sa * sg)) / r.dtor;
  r.rcell[5] = std::acos((ca * cb - cg) / (sa * sb)) / r.dtor;
  return r;
}

double getsintl(const RecipCell& rc, int h, int k, int l) {
  const auto& r = rc.rcell;
  const double hd = h, kd = k, ld = l;
  const double q = hd * hd * r[0] * r[0] + kd * kd * r[1] * r[1] + ld * ld * r[2] * r[2] +
                   2.0 * hd * kd * r[0] * r[1] * cosd(r[5]) + 2.0 * kd * ld * r[1] * r[2] * cosd(r[3]) +
                   2.0 * hd * ld * r[0] * r[2] * cosd(r[4]);
  return 0.5 * std::sqrt(std::max(q, 0.0));
}

namespace {

// Bytes that each program keeps per reflection: vqwana its indices and
// sin(theta)/lambda (with the vector's spare room); vqwnum its indices, the
// real and imaginary parts of F and a run of its plane waves (a list file in
// no order makes every reflection a run), with the same room.
std::size_t bytes_per_reflection(WavProgram p) { return p == WavProgram::num ? 96 : 48; }

// The machine's memory; where the system does not say, a machine of the
// smallest size the suite is built for.
double machine_memory() {
  const double m = physical_memory();
  return m > 0.0 ? m : 24.0 * 1024 * 1024 * 1024;
}

std::string count_text(long double n) {
  std::ostringstream t;
  t << std::fixed << std::setprecision(0) << n;
  return t.str();
}

// An estimate of a count, to three digits.
std::string about_text(long double n) {
  char text[48];
  std::snprintf(text, sizeof text, "about %.3Lg", n);
  return text;
}

std::string index_range() {
  return "the files hold indices from " + std::to_string(min_index) + " to " + std::to_string(max_index) +
         " only (the i4 columns of shelx.hkl and the table)";
}

// The largest index along axis of a reflection with s <= smax (smax above
// 0), and one more for rounding (the test of s decides): |h| = |r.a| <= 2
// smax a for a reciprocal vector r of length 2 s.  A shell whose extent is
// beyond the indices the files hold stops the run.
int index_extent(const RecipCell& rc, int axis, double smax) {
  static constexpr const char* names = "hkl";
  const long double reach = 2.0L * smax * rc.edge[std::size_t(axis)];
  if (!(reach <= max_index))
    vqexit(" Too many reflections to calculate: the shell to sin(theta)/lambda " + number_text(smax) + " reaches the index " +
           names[axis] + " = " + count_text(std::ceil(reach)) + " in this cell, and " + index_range());
  return int(reach) + 1;
}

// The first of a Friedel pair: the first non-zero index positive (and 0 0 0).
bool friedel_first(int h, int k, int l) { return h > 0 || (h == 0 && (k > 0 || (k == 0 && l >= 0))); }

// The shell's candidates h, k, l in order, h from 0, each row h, k only over
// the l that can lie within smax (the roots of the quadratic in l, widened
// by two for rounding), given to take(h, k, l, s) when smin <= s <= smax and
// the reflection is the first of its Friedel pair.
template <class Take>
void shell_candidates(const RecipCell& rc, double smin, double smax, int hmax, int kmax, int lmax, Take take) {
  const auto& r = rc.rcell;
  const double q_max = 4.0 * smax * smax;
  const double a = r[2] * r[2];
  for (int h = 0; h <= hmax; ++h) {
    for (int k = h == 0 ? 0 : -kmax; k <= kmax; ++k) {
      // q(l) = a l^2 + b l + c of getsintl, and q <= 4 smax^2.
      const double hd = h, kd = k;
      const double b = 2.0 * kd * r[1] * r[2] * cosd(r[3]) + 2.0 * hd * r[0] * r[2] * cosd(r[4]);
      const double c = hd * hd * r[0] * r[0] + kd * kd * r[1] * r[1] + 2.0 * hd * kd * r[0] * r[1] * cosd(r[5]) - q_max;
      const double centre = -b / (2.0 * a);
      const double half = std::sqrt(std::max(0.0, b * b - 4.0 * a * c)) / (2.0 * a);
      const double lo = std::max<double>(-lmax, std::floor(centre - half) - 2.0);
      const double hi = std::min<double>(lmax, std::ceil(centre + half) + 2.0);
      for (int l = int(lo); l <= int(hi); ++l) {
        if (!friedel_first(h, k, l)) continue;
        const double s = getsintl(rc, h, k, l);
        if (s < smin || s > smax) continue;
        take(h, k, l, s);
      }
    }
  }
}

}  // namespace

long max_reflections(WavProgram p) { return long(machine_memory() / double(bytes_per_reflection(p))); }

void check_reflection_count(long double n, WavProgram p, bool about) {
  const long most = max_reflections(p);
  if (n <= most) return;
  vqexit(" Too many reflections to calculate: " + (about ? about_text(n) : count_text(n)) +
         "; the memory of this machine (" + number_text(double(std::lround(machine_memory() / 1.0e8)) / 10.0) +
         " GB) holds the lists of at most " + std::to_string(most));
}

void check_cell_volume(const std::array<double, 6>& cell, WavProgram p) {
  const double ca = cosd(cell[3]), cb = cosd(cell[4]), cg = cosd(cell[5]);
  const double v2 = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  if (v2 >= 1.0e-12 && cell[0] > 0.0 && cell[1] > 0.0 && cell[2] > 0.0) return;
  std::string constants;
  for (const double x : cell) {
    constants += ' ';
    constants += number_text(x);
  }
  vqexit(std::string(p == WavProgram::num ? " Determinant is zero !" : "Cannot invert matrix INVRT") + "\n The cell" +
         constants + " (UCELL) has no volume");
}

Shell uniquedata(const RecipCell& rc, double stlmin, double stlmax, WavProgram p) {
  const double smin = std::min(stlmin, stlmax), smax = std::max(stlmin, stlmax);
  const long most = max_reflections(p);
  Shell out;
  int hmax = 0, kmax = 0, lmax = 0;
  long double about = 0.0L;
  if (smax > 0.0) {
    // The half sphere of radius 2 smax over the reciprocal cell: a shell
    // far beyond what the memory holds stops before anything is stored.
    about = 2.0L / 3.0L * std::numbers::pi * std::pow(2.0L * smax, 3) * rc.volume;
    if (about > 2.0L * most + 1000.0L) check_reflection_count(about, p, true);
    hmax = index_extent(rc, 0, smax);
    kmax = index_extent(rc, 1, smax);
    lmax = index_extent(rc, 2, smax);
  }
  const std::size_t room = std::size_t(std::min<long double>(about + 1000.0L, most));
  out.hkl.reserve(room);
  out.s.reserve(room);
  shell_candidates(rc, smin, smax, hmax, kmax, lmax, [&](int h, int k, int l, double s) {
    for (const int x : {h, k, l}) {
      if (x < min_index || x > max_index)
        vqexit(" Too many reflections to calculate: the shell to sin(theta)/lambda " + number_text(smax) + " holds " +
               std::to_string(h) + " " + std::to_string(k) + " " + std::to_string(l) + ", and " + index_range());
    }
    // Never more than the memory holds: the shell goes on beyond it.
    if (long(out.hkl.size()) == most) check_reflection_count(std::max<long double>(about, most + 1.0L), p, true);
    out.hkl.push_back({h, k, l});
    out.s.push_back(s);
  });
  return out;
}

std::vector<Hkl> index_box(const WavSection& s, WavProgram p) {
  const std::array<std::pair<const char*, int>, 6> limits{
      {{"HMIN", s.hmin}, {"HMAX", s.hmax}, {"KMIN", s.kmin}, {"KMAX", s.kmax}, {"LMIN", s.lmin}, {"LMAX", s.lmax}}};
  const long nh = std::max(0L, long(s.hmax) - s.hmin + 1);
  const long nk = std::max(0L, long(s.kmax) - s.kmin + 1);
  const long nl = std::max(0L, long(s.lmax) - s.lmin + 1);
  // At most 2^32 per range: the product stays within 64 bits.
  const long double n = (long double)nh * nk * nl;
  if (n < 1) {
    std::string empty;
    for (std::size_t i = 0; i < limits.size(); i += 2) {
      if (limits[i].second > limits[i + 1].second)
        empty += std::string("\n HKLIM ") + limits[i].first + " " + std::to_string(limits[i].second) + " " +
                 limits[i + 1].first + " " + std::to_string(limits[i + 1].second) + ": no index in between";
    }
    vqexit((p == WavProgram::num ? " No reflections to calculate !" : "No reflection indices to be calculated") + empty);
  }
  for (const auto& [word, x] : limits) {
    if (x < min_index || x > max_index)
      vqexit(std::string(" HKLIM ") + word + " = " + std::to_string(x) + ": " + index_range());
  }
  check_reflection_count(n, p);
  std::vector<Hkl> out;
  out.reserve(std::size_t(n));
  for (int h = s.hmin; h <= s.hmax; ++h) {
    for (int k = s.kmin; k <= s.kmax; ++k) {
      for (int l = s.lmin; l <= s.lmax; ++l) out.push_back({h, k, l});
    }
  }
  return out;
}

namespace {

// True when the last line of the file has no line end: a file cut in the
// middle of a record.
bool ends_within_a_line(const std::string& file) {
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in || in.tellg() <= 0) return false;
  in.seekg(-1, std::ios::end);
  char c = '\n';
  in.get(c);
  return c != '\n';
}

}  // namespace

std::vector<Hkl> read_list_file(const WavSection& s, WavProgram p, int unit) {
  const bool num = p == WavProgram::num;
  const std::string name = checked_name(s.reflnfile, "reflection list file");
  if (units().open(unit, name, {Status::old, Form::formatted}) != 0)
    vqexit(" Cannot open reflection listfile " + name);
  std::vector<Hkl> out;
  long number = 0;
  std::string unread;  // the last line, when it did not read as h k l
  while (const auto line = units().read_line(unit)) {
    unread.clear();
    ++number;
    // Lines of other text are passed over; a binary file, or a line whose
    // indices a cut at 255 characters could change, is refused.
    const std::string at = " " + name + ", line " + std::to_string(number) + ": ";
    if (const int b = control_byte(*line); b >= 0)
      vqexit(at + "control byte " + std::to_string(b) + " in the line: this is no text file");
    if (line->size() > 255) vqexit(at + "the line is longer than 255 characters");
    if (lenstr(*line) == 0) continue;
    if (!num && ((*line)[0] == '!' || (*line)[0] == '#')) continue;
    Hkl h{};
    try {
      ff::read_list(line->substr(0, 255), h[0], h[1], h[2]);
    } catch (const Error&) {
      unread = *line;
      // Lines of text are comments; a line that starts with a number is a
      // reflection record that does not read, and is named.
      const std::size_t b = line->find_first_not_of(" \t");
      const std::size_t e = line->find_first_of(" \t,", b);
      if (double v = 0.0; isnum(upper_case(line->substr(b, e == std::string::npos ? e : e - b)), v))
        vqtextio(" WARNING:" + at + "\"" + printable(trimmed(*line)) +
                 "\" does not read as three integers h k l; the line is passed over");
      continue;
    }
    if (num && s.maxref >= 1 && long(out.size()) == s.maxref) break;
    for (const int x : h) {
      if (x < min_index || x > max_index)
        vqexit(at + "the reflection " + std::to_string(h[0]) + " " + std::to_string(h[1]) + " " + std::to_string(h[2]) +
               " cannot be written: " + index_range());
    }
    out.push_back(h);
    if ((out.size() & 0xffff) == 0) check_reflection_count(long(out.size()), p);
  }
  units().close(unit);
  // Lines of other text are comments, but a last line cut short is the end
  // of a file that was cut.
  if (!unread.empty() && ends_within_a_line(name))
    vqexit(" " + name + ", line " + std::to_string(number) + ": the file ends within this line, which holds no h k l: " +
           printable(trimmed(unread)) + " (is the file cut short?)");
  if (num && out.empty())
    vqexit(" No reflections to calculate !\n " + name + " holds no line with three indices h k l");
  return out;
}

}  // namespace vq::wave
