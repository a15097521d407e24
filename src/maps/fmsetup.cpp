// Set-up of a vqmaps run from the master-file image.
#include "maps/fmsetup.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/getsym.hpp"
#include "common/loadmf.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::vqmaps {

namespace {

constexpr double deg_per_rad = 57.29577951308;
constexpr double rad_per_deg = 0.017453293;

}  // namespace

// Returns the axis numbers 1 to 3 from shortest to longest. The comparisons are >= throughout, so
// equal lengths keep their order: lengths 10, 20, 5 give {3, 1, 2}, and three equal ones give {1,
// 2, 3}.
std::array<int, 3> axis_order(double a, double b, double c) {
  if (b >= a) {
    if (c >= b) return {1, 2, 3};
    return c >= a ? std::array<int, 3>{1, 3, 2} : std::array<int, 3>{3, 1, 2};
  }
  if (c >= a) return {2, 1, 3};
  return c >= b ? std::array<int, 3>{2, 3, 1} : std::array<int, 3>{3, 2, 1};
}

// The six constants make the metric g, and its inverse gs gives the constants of the other cell; a
// reciprocal card is worked through as if it were direct and swapped at the end. The card is
// parsed into the shared parsed line, whose former content is lost.
void rdcl(MapsRun& run, std::string_view line) {
  const int iout = run.comunic.iout;
  ParsedLine& pl = common().ff;
  pl.line = std::string(line.substr(0, ParsedLine::line_length));
  freefm(pl);
  if (pl.nnum != 6) {
    write(iout, "(' * * *   Wrong number of numeric fields',                        'in master file CELL entry')");
    const std::string text = " * * * vq.mas: the CELL card \"" + trimmed(line) + "\" holds " +
                             std::to_string(pl.nnum) + " numbers, not the six constants of the cell";
    write_line(iout, text);
    vqexit(text);
  }
  // Direct values: a, b, c, cosines, angles; then the reciprocal ones.
  std::array<double, 9> d{}, r{};
  d[0] = pl.num[0];
  d[1] = pl.num[1];
  d[2] = pl.num[2];
  // The fourth number alone settles how all three are read, so angles and cosines cannot be mixed
  // on one card: 90 is an angle in degrees, 0 a cosine.
  const bool cosines = std::abs(pl.num[3]) < 1.0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double x = pl.num[3 + i];
    if (cosines) {
      d[3 + i] = x;
      d[6 + i] = std::acos(x) * deg_per_rad;
    } else {
      d[3 + i] = std::cos(x * rad_per_deg);
      d[6 + i] = x;
    }
  }
  Mat3 g{};
  g[0][0] = d[0] * d[0];
  g[1][1] = d[1] * d[1];
  g[2][2] = d[2] * d[2];
  // Each off-diagonal element takes the cosine of the angle between its two axes: a.b uses d[5]
  // (gamma), a.c uses d[4] (beta), b.c uses d[3] (alpha).
  g[0][1] = g[1][0] = d[0] * d[1] * d[5];
  g[0][2] = g[2][0] = d[0] * d[2] * d[4];
  g[1][2] = g[2][1] = d[1] * d[2] * d[3];
  Mat3 gs{};
  double det = 0.0;
  smi3(g, gs, det);
  // A negated comparison, so that a NaN determinant stops the run just as a zero or negative one
  // does; the divisions and square roots below rely on it.
  if (!(det > 0.0)) {
    write(iout, "(' * * *   The CELL entry gives a cell without volume: ',a)", trimmed(line));
    vqexit(" * * *   The CELL entry gives a cell without volume: " + trimmed(line));
  }
  r[0] = std::sqrt(gs[0][0]);
  r[1] = std::sqrt(gs[1][1]);
  r[2] = std::sqrt(gs[2][2]);
  r[3] = gs[1][2] / (r[1] * r[2]);
  r[4] = gs[0][2] / (r[0] * r[2]);
  r[5] = gs[0][1] / (r[0] * r[1]);
  for (std::size_t i = 0; i < 3; ++i) r[6 + i] = std::acos(r[3 + i]) * deg_per_rad;
  // With a reciprocal card g and d hold the reciprocal quantities up to here, so both pairs change
  // places. The determinants of a metric and its inverse are reciprocal: a det of 1e-6 becomes
  // 1e6, and the volume 1000.
  if (d[0] < 1.0) {
    std::swap(g, gs);
    std::swap(d, r);
    det = 1.0 / det;
  }
  run.g = g;
  run.gs = gs;
  run.comunic.vol = std::sqrt(det);
  write(iout, "(/' Direct cell parameters'/13x,'a',14x,'b',14x,'c',16x,           'alpha',11x,'beta',10x,'gamma')");
  write(iout, "(11x,f9.6,2F15.6,3F15.3/' ',47x,'cosine',f12.6,2F15.6)", d[0], d[1], d[2], d[6], d[7], d[8], d[3],
        d[4], d[5]);
  write(iout, "(' Reciprocal cell parameters'/13x,'a*',13x,'b*',13x,'c*',         14x,'alpha*',10x,'beta*',9x,'gamma*')");
  write(iout, "(11x,f9.6,2F15.6,3F15.3/' ',47x,'cosine',f12.6,2F15.6)", r[0], r[1], r[2], r[6], r[7], r[8], r[3],
        r[4], r[5]);
  run.comunic.cell = {d[0], d[1], d[2], d[3], d[4], d[5]};
  run.rcell = {r[0], r[1], r[2], r[3], r[4], r[5]};
}

const ParsedLine& select_line() {
  std::string line;
  int rewind = 1, notfound = 0;
  srchsp("SELECT", rewind, 2, line, notfound);
  ParsedLine& pl = common().ff;
  pl.line = line.substr(0, ParsedLine::line_length);
  freefm(pl);
  refuse_nonfinite(pl);
  return pl;
}

void refuse_nonfinite(const ParsedLine& pl) { vq::refuse_nonfinite(pl, "VQMAPS section of the master file"); }

void jcontr1(int iout, std::array<int, 4>& isst) {
  write(iout, "(/'***** SELECT')");
  const ParsedLine& pl = select_line();
  isst[1] = 0;
  // Word i sits at index i - 1, so the loop starts past the first word; min() keeps it within the
  // words parsed.
  for (int i = 2; i <= std::min(pl.nword, 10); ++i) {
    const std::size_t k = std::size_t(i - 1);
    if (pl.word[k] == "PRINT" && pl.star[k] == 1) {
      isst[1] = 1;
      write(iout, "(1x,a8)", padded("*" + pl.word_orig[k], 8));
      break;
    }
  }
  isst[0] = 1;
  // Zero for now: fsum puts the number of sections here once the maps are summed.
  isst[2] = 0;
  isst[3] = 1;
}

void jsetup(MapsRun& run) {
  Comunic& cm = run.comunic;
  const int iout = cm.iout;
  std::string line;
  int rewind = 1, notfound = 0;
  srchge("TITL", rewind, 1, line, notfound);
  cm.title = padded(notfound != 0 ? std::string() : line, 80);

  rewind = 1;
  srchge("CELL", rewind, 2, line, notfound);
  rdcl(run, line);
  // The wavelength is not used, but the card must be there (anywhere among
  // the general cards, as the other programs take it).
  std::string wave;
  rewind = 1;
  srchge("WAVE", rewind, 2, wave, notfound);

  // The operators must fit the cell: a CELL card of cosines or of the
  // reciprocal constants (the forms this program reads besides the plain
  // one) is judged by the direct cell it gives.
  std::optional<std::array<double, 6>> cell;
  // Parsed afresh into a local ParsedLine; `line` still holds the CELL card because the WAVE
  // search fills its own string.
  ParsedLine card;
  card.line = line.substr(0, ParsedLine::line_length);
  freefm(card);
  // The same two tests as in rdcl. For a plain card `cell` stays empty, and xgetsym is passed no
  // cell.
  if (std::abs(card.num[3]) < 1.0 || card.num[0] < 1.0) {
    // (To 1e-6 A and 1e-5 degrees, as a CELL card gives them.)
    cell.emplace();
    for (std::size_t i = 0; i < 3; ++i) {
      (*cell)[i] = std::round(cm.cell[i] * 1e6) / 1e6;
      (*cell)[3 + i] = std::round(std::acos(cm.cell[3 + i]) * deg_per_rad * 1e5) / 1e5;
    }
  }
  const SymmetryList s = xgetsym(cm.lunmas, iout, vq_max_symops, cell);
  run.symmop.nsym = s.ntot;
  run.symmop.ops = s.ops;
  run.symmop.latmod = 'P';
  run.symmop.centro = s.centric == 1 ? 1 : 0;

  jcontr1(iout, cm.isst);
  write(iout, "(/1x,'ISST =',3I5)", std::abs(cm.isst[0]), cm.isst[1], cm.isst[2]);
  // Needs the direct cell that rdcl stored. Element k of iperm is the crystal axis in place k,
  // counted from 1, so sort and fsum subtract 1 before indexing with it.
  cm.iperm = axis_order(cm.cell[0], cm.cell[1], cm.cell[2]);
  write(iout, "(1x,'Indices are permuted : ',3I2)", cm.iperm);
  write(iout, "(1x,'Fourier summation will be carried out'/)");
}

}  // namespace vq::vqmaps
