// The source function: reference points, the local source at points, along
// lines and on grids, and the summary of its basin integrals.
#include "properties/eval/source.hpp"

#include <cmath>
#include <new>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/grid.hpp"
#include "properties/eval/line.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::props {

namespace {

// Drops word 2 of the parsed line (SOURCE LINE ... becomes a LINE
// instruction for do_line): the words, their typed copies and their star
// flags move one place down together, so that starred options keep their
// stars.  The numbers stay.
void drop_second_word(ParsedLine& pl) {
  // Word 1 of the instruction, at index 0, stays in place. The loop stops one short of the end
  // because it reads item i + 1; the last slot is emptied by hand below.
  for (int k = 1; k + 1 < ParsedLine::max_items; ++k) {
    const auto i = std::size_t(k);
    pl.word[i] = std::move(pl.word[i + 1]);
    pl.word_orig[i] = std::move(pl.word_orig[i + 1]);
    pl.star[i] = pl.star[i + 1];
  }
  const auto last = std::size_t(ParsedLine::max_items - 1);
  pl.word[last].clear();
  pl.word_orig[last].clear();
  pl.star[last] = 0;
  if (pl.nword > 1) --pl.nword;
}

// The first SOURCE instruction of the run: what is computed and the
// heading of the reference-point echo lines.
void header(int io, const std::string& name) {
  vq::write_line(io, "");
  vq::write(io, "(' The Source Function of the property ',a,                 ' will be computed' )",
            vq::trimmed(name));
  vq::write_line(io, " R.F.W. Bader and C. Gatti, Chem. Phys. Lett. 287, 233 (1998)");
  vq::write_line(io, "");
  vq::write_line(io, " The following SF reference points will be used :");
  vq::write_line(io, std::string(27, ' ') + "x(Ang)" + std::string(5, ' ') + "y(Ang)" + std::string(6, ' ') +
                         "z(Ang)" + std::string(4, ' ') + "rho(eAng-3)");
}

}  // namespace

// Every code but 35 maps to the Laplacian; do_source has already turned away codes other than 3
// and 35 when it asks.
int source_code(int code) { return code == 35 ? 3 : 8; }

double get_propval(density::Model& m, int code, double x, double y, double z) {
  double v = 0.0;
  std::array<double, 3> g{};
  std::array<double, 9> h{};
  density::value(m, {x, y, z}, 2, v, g, h, code, code == 35 ? 1 : 0);
  return v;
}

// Evaluates the same code three times for each reference point, and only the switches in the model
// tell rhoxyz what to return. They are shared state of this model, so the order of setting and
// clearing them is part of the result.
void localsourcefunction(Eval& ev, const std::array<double, 3>& point, int code) {
  density::SourceSwitches& sw = ev.model.sourcefunction;
  const int ecode = source_code(code);
  // A part switch left on from before would turn the first column from the total into a core or
  // valence part.
  sw.lcore = 0;
  sw.lvalence = 0;
  sw.lsource = 1;
  for (int j = 1; j <= ev.sf.nref; ++j) {
    auto& row = ev.sf.source[std::size_t(j - 1)];
    // jref counts from 1, while the rows of sf.source and sw.ref count from 0.
    sw.jref = j;
    row[0] = density::rhoxyz(ev.model, point[0], point[1], point[2], ecode);
    sw.lcore = 1;
    row[1] = density::rhoxyz(ev.model, point[0], point[1], point[2], ecode);
    // Core has to go off before valence goes on, so that just one part is selected at a time.
    sw.lcore = 0;
    sw.lvalence = 1;
    row[2] = density::rhoxyz(ev.model, point[0], point[1], point[2], ecode);
    sw.lvalence = 0;
  }
  // With the switch left on, a later rhoxyz call for code 3 or 8 would still be taken as a local
  // source.
  sw.lsource = 0;
}

void allocatesource(SourceFunction& sf, int nbasin, int nref) {
  try {
    // Storage from an earlier integration is released first, so the arrays can be set up anew with
    // other sizes. The last index of theintsf is total, core, valence and, in column 4, the exact
    // value at the reference point that sourcesummary compares with.
    sf.theintsf.deallocate();
    sf.theintlagr.deallocate();
    sf.theintsf.allocate(nbasin, nref, 4);
    sf.theintlagr.allocate(nbasin);
  } catch (const std::bad_alloc&) {
    vq::vqexit("Fatal memory allocation for Source Function");
  }
}

// Reference points collect in ev.sf and the model from one instruction to the next, so REFPOINT
// has to come before the forms that use them; with none defined, POINT and LINE loop zero times.
void do_source(Eval& ev, int code, const std::string& name) {
  density::Model& m = ev.model;
  SourceFunction& sf = ev.sf;
  const int io = m.io;
  ParsedLine& pl = vq::common().ff;
  if (++sf.isource == 1) header(io, name);
  if (code != 3 && code != 35) {
    vq::write(io, "(' The Source Function for the property ', a,' is not available')", vq::trimmed(name));
    vq::write(io, "(' The Source Function is available only for RHO and ESP')");
    vq::vqexit(" The Source Function is available only for RHO and ESP");
  }
  const int ecode = source_code(code);
  // The local source is a Laplacian (e/A^5) or a density (e/A^3) divided by a distance, hence one
  // more inverse Angstrom.
  sf.unit = code == 35 ? "e/A^4   " : "e/A^6   ";
  density::SourceSwitches& sw = m.sourcefunction;
  sw.lsource = 1;

  // Has to be a copy: drop_second_word overwrites pl.word[1], and MAP is still told from CUBE
  // after that call.
  const std::string form = pl.word[1];
  if (form == "REFPOINT" || form == "POINT") check_numbers(m, kPointNumbers);
  if (form == "REFPOINT") {
    if (sf.nref == SourceFunction::kMaxRef)
      warn_on_line(m, "SOURCE REFPOINT: the " + std::to_string(SourceFunction::kMaxRef) +
                          " reference points the source function holds are taken; this one is passed over");
    if (sf.nref < SourceFunction::kMaxRef) {
      const std::array<double, 3> p{pl.num[0], pl.num[1], pl.num[2]};
      sw.ref[std::size_t(sf.nref)] = p;
      const double v = get_propval(m, code, p[0], p[1], p[2]);
      // Stored per bohr, while the echo line below lists v per Angstrom. A density of 1 e/A^3 is
      // stored as about 0.148 e/bohr^3.
      sf.ref_rho[std::size_t(sf.nref)] = code == 35 ? kBohr * v : kBohr3 * v;
      ++sf.nref;
      vq::write(io, "(i3,' SOURCE refpoint  ',4f12.6)", sf.nref, p, v);
    }
  } else if (form == "POINT") {
    const std::array<double, 3> p{pl.num[0], pl.num[1], pl.num[2]};
    // Also clears lsource; the listing that follows reads only the stored rows.
    localsourcefunction(ev, p, code);
    for (int j = 0; j < sf.nref; ++j) {
      const auto ju = std::size_t(j);
      vq::write_line(io, "");
      vq::write_line(io, std::string(15, ' ') + "Reference Point" + std::string(20, ' ') + "local point" +
                             std::string(15, ' ') + "Local Source Function" + " core " + " valence " + sf.unit);
      vq::write(io, "(6f12.4,10x,3f12.4)", sw.ref[ju], p, sf.source[ju]);
    }
  } else if (form == "LINE") {
    // Done once, ahead of the loop: a second call would remove a real option of the line. Each
    // pass of do_line then starts from the same shortened line.
    drop_second_word(pl);
    for (int j = 1; j <= sf.nref; ++j) {
      sw.jref = j;
      do_line(ev, ecode, "SOURCE");
      vq::write_line(io, "");
      vq::write(io, "(15x,a)", "Reference Point");
      vq::write(io, "(3f12.5)", sw.ref[std::size_t(j - 1)]);
      vq::write_line(io, std::string(64, '-'));
    }
  } else if (form == "MAP" || form == "CUBE") {
    drop_second_word(pl);
    // A grid is formed for one reference point only, the one defined last; earlier ones do not
    // enter.
    sw.jref = sf.nref;
    do_grid(ev, form == "MAP" ? 2 : 3, ecode, "SOURCE");
  }
  sw.lsource = 0;
}

void sourcesummary(const Eval& ev, int unit, const std::string& title) {
  const density::Model& m = ev.model;
  const SourceFunction& sf = ev.sf;
  const int nsel = m.selectatoms.nsel;
  std::vector<std::string> label;
  try {
    // A negative count is raised to 0, since converted to std::size_t it would become a huge
    // request.
    label.reserve(std::size_t(std::max(nsel, 0)));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (int k = 1; k <= nsel; ++k) {
    const std::string l = vq::trimmed(m.labels.atlab(m.selectatoms.nselat(k)));
    // Right-justified to the a8 field: "C1" gets six leading blanks, and a longer label keeps its
    // first eight characters.
    label.push_back(l.size() >= 8 ? l.substr(0, 8) : std::string(8 - l.size(), ' ') + l);
  }
  auto t = [&](int k, int j, int c) { return sf.theintsf(k, j, c); };

  vq::write(unit, "(/1x,79('-')//                                                     17x,'INTEGRATED SOURCE FUNCTION SUMMARY (',a,')'//                ' NOTE : percentages are calculated relative to exact',           ' density at ref. point'/                                         '        (except for relative core/valence total',               ' contributions')",
            vq::trimmed(title));
  // Three basins to a line: label, value and percentage of the exact value.
  auto basins = [&](int j, int column) {
    vq::ff::ItemList items;
    for (int k = 1; k <= nsel; ++k) {
      items.add(label[std::size_t(k - 1)]);
      items.add(t(k, j, column));
      // Column 4 is the exact value, so a basin giving 0.5 where the exact density is 2.0 is
      // listed as 25%.
      items.add(100.0 * t(k, j, column) / t(k, j, 4));
    }
    vq::write(unit, "(3(a8,f10.6,f7.2,'%'))", items);
  };
  double sum_abs = 0.0;
  float sum_pct = 0.0f;
  for (int j = 1; j <= sf.nref; ++j) {
    vq::write(unit, "(/' Summary of source function at ref. point no. ',i0,       ' :',3f9.4//                                                     ' Source contributions from individual atomic basins :')",
              j, m.sourcefunction.ref[std::size_t(j - 1)]);
    basins(j, 1);
    vq::write(unit, "(/1x,a,' contributions from individual atomic basins :')", "Core");
    basins(j, 2);
    vq::write(unit, "(/1x,a,' contributions from individual atomic basins :')", "Valence");
    basins(j, 3);
    double s = 0.0, c = 0.0, v = 0.0;
    for (int k = 1; k <= nsel; ++k) {
      s += t(k, j, 1);
      c += t(k, j, 2);
      v += t(k, j, 3);
    }
    // The exact value belongs to the reference point, not to a basin, so the entry of the first
    // selected atom stands for all. With no atom selected there is no such entry to read.
    const double e = nsel > 0 ? t(1, j, 4) : 0.0;
    const double d = s - e;
    vq::write(unit, "(/' Total rho from source (exact rho):',f9.4,'(',f9.4,       ') Del = ',f8.4,f7.2,'%')", s, e,
              d, 100.0 * d / e);
    // These shares are relative to the integrated sum s, not to the exact value as in the basin
    // lines: c = 0.19 of s = 1.9 is 10%.
    vq::write(unit, "(' Total contributions from core :',f8.4,f7.2,               '%     valence :',f8.4,f7.2,'%'/)", c,
              100.0 * c / s, v, 100.0 * v / s);
    sum_abs += std::abs(d);
    sum_pct += float(std::abs(100.0 * d / e));
  }
  const double n = double(sf.nref);
  vq::write(unit, "(1x,'Mean absolute discrepancy of rho from source and',               ' exact rho  :',f8.4,f7.2,'%'/)",
            sum_abs / n, double(sum_pct) / n);
  // The starting limits lie far outside the expected range, so the first atom replaces both.
  double lmax = -1e10, lmin = 1e10, lsum = 0.0, lsq = 0.0;
  for (int k = 1; k <= nsel; ++k) {
    const double l = std::abs(sf.theintlagr(k));
    lmax = std::max(lmax, l);
    lmin = std::min(lmin, l);
    lsum += l;
    lsq += l * l;
  }
  // The last figure is the root mean square: for 3e-4 and 4e-4 the mean is 3.5e-4 and the root
  // mean square about 3.54e-4.
  vq::write(unit, "(1x,'Maximum absolute atomic Lagrangian : ',1p,e24.14/1x,             'Minimum absolute atomic Lagrangian : ',1p,e24.14/1x,             'Mean    absolute atomic Lagrangian : ',1p,e24.14/1x,             'Lerr (Acta Cryst. (2000) A56, 24)  : ',1p,e24.14)",
            lmax, lmin, lsum / nsel, std::sqrt(lsq / nsel));
}

}  // namespace vq::props
