// The observation listing of the PRINT line: title block with the limits,
// one line per reflection that meets every active condition, and the counts
// after the last reflection.
#include "refine/prntobs.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/units.hpp"
#include "refine/modules.hpp"

namespace vq::refine {

namespace {

// Selects reflections by up to five limits on sin(theta)/lambda, observed value, difference,
// percentage difference and extinction, and prints them in blocks under repeated column headings.
// It is driven once per reflection: call 1 resets the line counter and writes the limits, each
// call tests its reflection, and the call numbered iref writes the totals. Between calls the state
// lives in the caller's count and in rfactors.lpref. One index order runs through the active
// flags, the limits, the tested values and the totals.
constexpr int ncond = 5;  // SINTHL, OBS, DELTA, DEL%, EXTCN
constexpr int lines_per_block = 53;

// A real value cut toward zero to an integer for an I edit descriptor; values
// beyond the integer range keep their sign and come out as asterisks.
int cut(double x) {
  constexpr double big = double(std::numeric_limits<int>::max());
  // NaN fails both comparisons below and its conversion to int is undefined, so it is caught first
  // and treated as an overflow.
  if (std::isnan(x)) return std::numeric_limits<int>::max();
  if (x >= big) return std::numeric_limits<int>::max();
  if (x <= -big) return -std::numeric_limits<int>::max();
  return int(x);
}

// One 12-character cell of the title rows: blank for an inactive condition,
// "-none-" for an infinite limit, otherwise the limit in the condition's
// edit descriptor.
std::string limit_cell(int k, bool active, double limit) {
  std::string c;
  if (active) {
    if (isinf(limit) != 0)
      c = "-none-";
    else if (k == 1)
      c = ff::format("(F7.4)", limit);
    else if (k == 2 || k == 3)
      c = ff::format("(1X,E11.5)", limit);
    else if (k == 4)
      c = ff::format("(I6)", cut(limit));
    else
      c = ff::format("(F6.1)", limit);
  }
  // Pads every kind of cell to the same width, so limit_row can cut 6 or 7 characters from it even
  // when the condition is inactive.
  c.resize(12, ' ');
  return c;
}

void limit_row(int nout, const char* label, const std::array<std::string, ncond>& cell) {
  std::string l = label;
  l.resize(12, ' ');
  write(nout, "(1x,a7,10x,a7,3x,a12,12x,a12,a6,a6)", l.substr(0, 7), cell[0].substr(0, 7), cell[1], cell[2],
        cell[3].substr(0, 6), cell[4].substr(0, 6));
}

void column_header(int nout, bool with_delpc) {
  if (with_delpc)
    write(nout,
          "(80('-')/'   NO.   H   K   L SINTHL SC     OBS        ',     'CALC    ','    DELTA    DEL%  EXTCN COD'/80('-'))");
  else
    write(nout,
          "(80('-')/'   NO.   H   K   L SINTHL SC     OBS        ',     'CALC    ','    DELTA    FLAG  EXTCN COD'/80('-'))");
}

}  // namespace

// With yo = 2 and delta = -36 the ratio is 18, which gives two stars. A NaN ratio fails each
// comparison and ends at the question marks.
std::string_view prntobs_flag(double yo, double delta) {
  static constexpr std::array<std::string_view, 6> text = {"    ", "   *", "  **", " ***", "****", "????"};
  if (yo == 0.0) return text[5];
  const double r = std::abs(delta) / yo;
  if (r < 10.0) return text[0];
  if (r < 15.0) return text[1];
  if (r < 20.0) return text[2];
  if (r < 25.0) return text[3];
  if (r < 30.0) return text[4];
  return text[5];
}

void prntobs(Model& m, int i, int code, int nout, int& count) {
  const Xprnt& xp = m.xprnt;
  // Leaves before count is touched, so the caller's counter keeps its value when no condition is
  // set.
  if (xp.nprt == 0) return;
  const auto& lp = xp.lprint;
  const bool with_delpc = lp[3];

  if (i == 1) {
    count = 0;
    write(nout, "(80('-'))");
    if (xp.labssc)
      write(nout, "(/1x,'Print observations (absolute scale) with the',         '  following condition(s):'/)");
    else
      write(nout, "(/16x,'Print observations with the following',               ' condition(s):'/)");
    std::array<std::string, ncond> lower, upper;
    for (int k = 1; k <= ncond; ++k) {
      const auto kk = std::size_t(k - 1);
      // Lower limits fill prt[0] to prt[4] and upper ones prt[5] to prt[9].
      lower[kk] = limit_cell(k, lp[kk], xp.prt[kk]);
      upper[kk] = limit_cell(k, lp[kk], xp.prt[kk + 5]);
    }
    limit_row(nout, "Minimum", lower);
    limit_row(nout, "Maximum", upper);
  }

  const Refl& r = m.refl;
  const bool f2 = m.log.f2;
  double yo = f2 ? r.fo2 : r.fo;
  double delta = yo - (f2 ? r.fcs2 : r.fcs);
  if (xp.labssc) {
    if (r.iq < 1 || r.iq > nsc)
      throw Error(ff::format("('Reflection ',i0,': scale group ',i0,' outside the limits 1 to ',i0)", i, r.iq, nsc));
    const double k = m.parame.sc[std::size_t(r.iq - 1)];
    // F^2 carries the scale factor squared: with k = 2 an observed F^2 of 400 becomes 100.
    // Dividing delta as well puts the calculated value, printed as yo - delta, on the same scale.
    const double ks = f2 ? k * k : k;
    yo /= ks;
    delta /= ks;
  }
  // An observed value of 0 would divide by zero; it counts as 999 percent, also when tested
  // against the DEL% limits.
  const double delpc = yo == 0.0 ? 999.0 : 100.0 * std::abs(delta) / yo;
  const double ext = 100.0 * r.extinc;
  const std::array<double, ncond> q = {r.sinthl, yo, delta, delpc, ext};

  bool listed = true;
  for (std::size_t k = 0; k < ncond; ++k) {
    if (!lp[k]) continue;
    // Values equal to a limit pass.
    if (q[k] < xp.prt[k] || q[k] > xp.prt[k + 5]) {
      listed = false;
      break;
    }
    // Testing stops at the first failure, so the counts are cumulative: a reflection that meets
    // OBS but fails DELTA adds to OBS only, and the last active condition counts the listed
    // reflections.
    ++m.rfactors.lpref[k];
  }

  if (listed) {
    ++count;
    if (count == 1) {
      column_header(nout, with_delpc);
    } else if (count > lines_per_block) {
      count = 1;
      column_header(nout, with_delpc);
    }
    const auto& h = r.ihkl;
    if (with_delpc)
      write(nout, "(I6,3(I4),f7.4,i3,3(1x,E11.5),i5,1X,f6.1,i3)", i, h[0], h[1], h[2], r.sinthl, r.iq, yo,
            yo - delta, delta, cut(delpc), ext, code);
    else
      write(nout, "(I6,3(I4),f7.4,i3,3(1x,E11.5),1X,A4,1X,f6.1,i3)", i, h[0], h[1], h[2], r.sinthl, r.iq, yo,
            yo - delta, delta, prntobs_flag(yo, delta), ext, code);
  }

  // Reached even when the last reflection itself is not listed.
  if (i == m.rfactors.iref) {
    write(nout, "(80('-'))");
    // Repeats the heading at the foot of the table, except when the last block has a single line
    // and its heading stands just above.
    if (count != 1) column_header(nout, with_delpc);
    std::array<std::string, ncond> cell;
    for (std::size_t k = 0; k < ncond; ++k) {
      if (lp[k]) cell[k] = ff::format("(i7)", m.rfactors.lpref[k]);
      cell[k].resize(7, ' ');
    }
    write(nout, "(' Condition(s) met:',a,5x,a,17x,a,1x,2a)", cell[0], cell[1], cell[2], cell[3], cell[4]);
  }
}

}  // namespace vq::refine
