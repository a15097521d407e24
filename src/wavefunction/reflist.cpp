// Reflection lists of the wavefunction programs.
#include "wavefunction/reflist.hpp"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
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

void check_reflection_count(long double n) {
  if (n <= max_reflections) return;
  std::ostringstream count;
  count << std::fixed << std::setprecision(0) << n;
  vqexit(" Too many reflections to calculate: " + count.str() + " (at most " + std::to_string(max_reflections) + ")");
}

Shell uniquedata(const RecipCell& rc, double stlmin, double stlmax) {
  const double smin = std::min(stlmin, stlmax), smax = std::max(stlmin, stlmax);
  // Axis extents: the first axial reflection at or beyond smax.
  auto extent = [&](int axis) {
    if (!(smax > 0.0)) return 0;
    for (int n = 1;; ++n) {
      Hkl h{0, 0, 0};
      h[std::size_t(axis)] = n;
      if (getsintl(rc, h[0], h[1], h[2]) >= smax) return n;
    }
  };
  const int hmax = extent(0), kmax = extent(1), lmax = extent(2);
  Shell out;
  for (int h = 0; h <= hmax + 1; ++h) {
    for (int k = -(kmax + 1); k <= kmax + 1; ++k) {
      for (int l = -(lmax + 1); l <= lmax + 1; ++l) {
        if (h == 0 && k < 0 && l < 0) continue;
        const double s = getsintl(rc, h, k, l);
        if (s < smin || s > smax) continue;
        out.hkl.push_back({h, k, l});
        out.s.push_back(s);
        check_reflection_count(long(out.hkl.size()));
      }
    }
  }
  return out;
}

std::vector<Hkl> index_box(const WavSection& s, WavProgram p) {
  const long nh = std::max(0L, long(s.hmax) - s.hmin + 1);
  const long nk = std::max(0L, long(s.kmax) - s.kmin + 1);
  const long nl = std::max(0L, long(s.lmax) - s.lmin + 1);
  // At most 2^32 per range: the product stays within 64 bits.
  const long double n = (long double)nh * nk * nl;
  if (n < 1) vqexit(p == WavProgram::num ? " No reflections to calculate !" : "No reflection indices to be calculated");
  check_reflection_count(n);
  std::vector<Hkl> out;
  out.reserve(std::size_t(n));
  for (int h = s.hmin; h <= s.hmax; ++h) {
    for (int k = s.kmin; k <= s.kmax; ++k) {
      for (int l = s.lmin; l <= s.lmax; ++l) out.push_back({h, k, l});
    }
  }
  return out;
}

std::vector<Hkl> read_list_file(const WavSection& s, WavProgram p, int unit) {
  const bool num = p == WavProgram::num;
  if (num && s.maxref < 1) vqexit(" No reflections to calculate !");
  if (num) check_reflection_count(s.maxref);
  const std::string name = checked_name(s.reflnfile, "reflection list file");
  if (units().open(unit, name, {Status::old, Form::formatted}) != 0)
    vqexit(" Cannot open reflection listfile " + name);
  std::vector<Hkl> out;
  long number = 0;
  while (const auto line = units().read_line(unit)) {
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
      continue;
    }
    if (num && long(out.size()) == s.maxref) break;
    out.push_back(h);
    check_reflection_count(long(out.size()));
  }
  units().close(unit);
  return out;
}

}  // namespace vq::wave
