// Property profiles along lines.
#include "properties/eval/line.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <vector>

#include "common/blkdat.hpp"
#include "common/dataio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/init.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::props {

namespace {

// The points of one line, at most.
constexpr double kMaxLinePoints = 1e6;

}  // namespace

// Reads two end points or two atoms, divides the way between them into n - 1 equal steps and
// evaluates the property with rhoxyz at each of the n points. The numbers are range-checked and
// both ends settled before the first evaluation. Each point is listed at once and also kept in
// rows, which wdata writes to the data file after the last one. Too few points or equal given
// points end only the instruction; unknown or coinciding atoms end the run.
void do_line(Eval& ev, int code, const std::string& name) {
  density::Model& m = ev.model;
  const int io = m.io;
  const ParsedLine& pl = vq::common().ff;
  const std::string label9 = vq::padded(name, 9);
  vq::write(io, "(/'                  ** Property = ',a9,' along a line **')", label9);

  const bool points = pl.word[1] == "POINTS";
  // The points of the line (cut to an integer; fewer than 2 draw nothing).
  const vq::NumberRule npts{.position = points ? 7 : 1, .name = "LINE npts",
                            .lo = -std::numeric_limits<double>::infinity(), .hi = kMaxLinePoints};
  // The rule has no lower limit, so a count such as 0 or -5 passes here and ends the instruction
  // below with a listing message instead of stopping the run.
  check_numbers(m, std::span(&npts, 1));
  // The ends of a POINTS line (Angstrom; the listing shows them in F8.3).
  static constexpr vq::NumberRule kEnds[] = {{.position = 1, .name = "LINE x1 (A)", .lo = -999, .hi = 999},
                                             {.position = 2, .name = "LINE y1 (A)", .lo = -999, .hi = 999},
                                             {.position = 3, .name = "LINE z1 (A)", .lo = -999, .hi = 999},
                                             {.position = 4, .name = "LINE x2 (A)", .lo = -999, .hi = 999},
                                             {.position = 5, .name = "LINE y2 (A)", .lo = -999, .hi = 999},
                                             {.position = 6, .name = "LINE z2 (A)", .lo = -999, .hi = 999}};
  if (points) check_numbers(m, kEnds);
  const double count = std::trunc(points ? pl.num[6] : pl.num[0]);
  // The cut above goes towards zero: 2.9 gives 2 points, 1.9 gives 1 and is refused. Values below
  // -2e9 are replaced first, because converting a double that does not fit an int is undefined.
  const int n = count < -2e9 ? -2000000000 : int(count);
  if (n <= 1) {
    vq::write(io, "( ' *** Too few grid points requested:', I8  /                      '     please set at least: npts 2')",
              n);
    return;
  }
  std::array<double, 3> p1{}, p2{}, d{};
  int a1 = 0, a2 = 0;
  // n points enclose n - 1 intervals: 4 points from x = 0 to x = 3 give a step of 1. n is at least
  // 2 here, so the divisor cannot be zero.
  const double steps = double(float(n - 1));
  if (points) {
    p1 = {pl.num[0], pl.num[1], pl.num[2]};
    p2 = {pl.num[3], pl.num[4], pl.num[5]};
    for (int k = 0; k < 3; ++k) d[std::size_t(k)] = (p2[std::size_t(k)] - p1[std::size_t(k)]) / steps;
    if (std::abs(d[0]) + std::abs(d[1]) + std::abs(d[2]) == 0.0) {
      vq::write(io, "(' The points defining the line were not specified')");
      return;
    }
  } else {
    a1 = density::findatom(m, pl.word[1]);
    a2 = density::findatom(m, pl.word[2]);
    if (a1 * a2 < 1) {
      vq::vqtextio(vq::ff::list(vq::padded(pl.word[1], 120), a1));
      vq::vqtextio(vq::ff::list(vq::padded(pl.word[2], 120), a2));
      vq::vqexit("LINE - error specifying atoms");
    }
    const std::array<double, 3> x1{m.atoms.xa(a1), m.atoms.ya(a1), m.atoms.za(a1)};
    p2 = {m.atoms.xa(a2), m.atoms.ya(a2), m.atoms.za(a2)};
    for (int k = 0; k < 3; ++k) d[std::size_t(k)] = (p2[std::size_t(k)] - x1[std::size_t(k)]) / steps;
    // One atom named twice, or two atoms on one site: no line joins them.
    if (x1 == p2)
      vq::vqexit("LINE - atoms " + vq::trimmed(pl.word[1]) + " and " + vq::trimmed(pl.word[2]) +
                 " lie at one place: a line needs two distinct end points");
    // The start moves by 1e-4 of a step, so the first point does not sit exactly on atom 1. The
    // whole line shifts with it: for atoms 1 A apart and n = 11 the step is 0.1 A and the shift
    // 0.00001 A, and the last point lies as far beyond atom 2.
    for (int k = 0; k < 3; ++k) p1[std::size_t(k)] = x1[std::size_t(k)] + 1e-4 * d[std::size_t(k)];
  }

  vq::write(io, "(/' Property = ',a9,' along a line, in ',a,' steps')", label9, wide_field(n, 3));
  if (points)
    vq::write(io, "(' Between point ',3f8.3,' and ',3f8.3,': '/)", p1, p2);
  else
    vq::write(io, "(' Between atoms ',a8,' and ',a8,': '/)", vq::padded(m.labels.atlab(a1), 8),
              vq::padded(m.labels.atlab(a2), 8));
  vq::write(io, "('     Distance           x         y         z        ',       '   Property'/)");

  std::vector<double> rows;
  try {
    // Five values per point are reserved before the loop, so a lack of memory stops the run before
    // any property is evaluated.
    rows.reserve(std::size_t(n) * 5);
  } catch (const std::bad_alloc&) {
    vq::vqexit("DO_LINE :: Memory allocation error");
  } catch (const std::length_error&) {
    vq::vqexit("DO_LINE :: Memory allocation error");
  }
  const double step = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  std::array<double, 3> p = p1;
  double t = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double v = density::rhoxyz(m, p[0], p[1], p[2], code);
    // This order must match names below, which labels the five columns for wdata.
    rows.insert(rows.end(), {v, t, p[0], p[1], p[2]});
    vq::write(io, "(3x,f10.5,4x,3f10.3,4x,f13.4)", t, p, v);
    for (int k = 0; k < 3; ++k) p[std::size_t(k)] += d[std::size_t(k)];
    t += step;
  }
  const std::array<std::string, 5> names{vq::lower_case(vq::padded(name, 8)), "dist", "x", "y", "z"};
  int unit = 10, status = 0;
  vq::wdata(unit, m.labels.cid, m.labels.mid, m.labels.title, 5, names, n, rows, status);
  if (status != 0) vq::write_list(vq::screen_unit, "Error ", status, " while writing data file.");
}

}  // namespace vq::props
