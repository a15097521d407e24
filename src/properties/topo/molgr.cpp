// The molecular graph.
#include "properties/topo/molgr.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/topo/bpath.hpp"
#include "properties/topo/cpsearch.hpp"
#include "properties/topo/searchpool.hpp"

namespace vq::topo {

namespace {

using props::Vec3;

// Atom numbers run from 1 to natoms throughout, so 0 can stand for "no atom" in the table.
Vec3 pos(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }
double dist(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

constexpr const char* kKillFile = "killvqjobsect";

// The numbers of the MOLGR line: the search level (0 is level 1), the window
// of interatomic distances (Angstrom; 0 leaves the search out), the bond-path
// tracer (2, 6 or -6; 0, an absent number, is 2) and, for the -6 tracer, its
// step.
constexpr vq::NumberRule kMolgrNumbers[] = {
    {.position = 1, .name = "MOLGR level", .lo = 0, .hi = 3, .kind = vq::NumberRule::count},
    {.position = 2, .name = "MOLGR rmin (A)", .lo = 0, .hi = 1000},
    {.position = 3, .name = "MOLGR rmax (A)", .lo = 0, .hi = 1000},
    {.position = 4, .name = "MOLGR path algorithm", .lo = -6, .hi = 6, .kind = vq::NumberRule::count,
     .choices = kTracerCodes}};
// A window with both limits given runs from rmin to rmax.
constexpr vq::NumberOrder kMolgrWindow[] = {
    {.lower = 2, .upper = 3, .lower_name = "MOLGR rmin (A)", .upper_name = "MOLGR rmax (A)", .unless_zero = true}};
// Kept apart from kMolgrNumbers because do_molgr checks it only once the tracer is known to be -6.
constexpr vq::NumberRule kMolgrStep[] = {{.position = 5, .name = "MOLGR step of the -6 tracer (A)", .lo = 0, .hi = 1,
                                          .when = vq::NumberRule::if_given, .above_lo = true}};

void stop_empty(const density::Model& m) {
  if (m.cpgeom.ncp == 0) vq::vqexit(" No critical points found !");
}

// True while the kill file is there (it is left for killvqjobsect).
bool kill_file_present() {
  // With the error_code overload a failed lookup counts as "no file" instead of throwing in the
  // middle of a search.
  std::error_code ec;
  return std::filesystem::exists(kKillFile, ec);
}

// The counts of bond, ring and cage points in the table.
void count_types(density::CPgeom& cp) {
  // Counting starts from zero each time, so repeated calls do not add up. Type 1 points are not
  // counted, since poincare takes the number of atoms in their place.
  cp.nbcp = cp.nrcp = cp.nccp = 0;
  for (int k = 1; k <= cp.ncp; ++k) {
    const int t = cp.itypcp(k);
    if (t == 2) ++cp.nbcp;
    if (t == 3) ++cp.nrcp;
    if (t == 4) ++cp.nccp;
  }
}

// Counts of the table by type, and the atoms of every bond point.
void recount(density::Model& m) {
  density::CPgeom& cp = m.cpgeom;
  count_types(cp);
  for (int k = 1; k <= cp.ncp; ++k) {
    const int t = cp.itypcp(k);
    // Reset for each row, so ring and cage points are listed with 0 0 and never with the pair of
    // the bond point before them.
    int a = 0, b = 0;
    if (t == 2) {
      whichtwo(m, {cp.xcp(k), cp.ycp(k), cp.zcp(k)}, a, b);
      cp.iatcp(k) = a;
      cp.jatcp(k) = b;
    }
    vq::vqtextio(vq::ff::format("(3x,a7,3f10.5, 2i5)", m.prplab(t + 54).substr(0, 7), cp.xcp(k), cp.ycp(k), cp.zcp(k),
                                a, b));
  }
}

// Starts one Newton search from the centroid of each atom triad. The triads are walked twice with
// the same window tests: first to list the start points for the pool, then to take the results in
// order. A change to one walk must be made in the other too, or results are paired with the wrong
// triads.
void triads(props::Eval& ev, int iprop, int level, double d1, double d2) {
  density::Model& m = ev.model;
  vq::vqtextio(" Now searching for missing ring/cage cp's ...");
  vq::vqtextio(" ");
  vq::write_line(m.io, "");
  const int n = m.atoms.natoms;
  // All triads count here, also those the window leaves out: n = 4 gives 4*3*2/6 = 4. The
  // percentage can reach 100 only because skipped triads are added to count as well.
  const long total = long(n) * (n - 1) * (n - 2) / 6;
  vq::vqtextio(vq::ff::format("(3x,'A total of ',i0,' atom triads will be searched')", total));
  vq::vqtextio(" ");
  if (n < 3) return;
  long count = 0;
  auto progress = [&] {
    if (count % 100 == 0)
      vq::vqtextio(vq::ff::format("(i10,' atom triad searches complete - ',f5.1,                ' % of total')", count,
                                  100.0 * double(count) / double(total)));
  };
  auto outside = [&](int i, int j) {
    const double d = dist(pos(m, i), pos(m, j));
    return d < d1 || d > d2;
  };
  // The triads searched, in visiting order (at level 1 those inside the
  // window), so that their searches can run ahead.
  std::vector<std::array<int, 3>> searched;
  for (int a = 1; a <= n - 2; ++a)
    for (int b = a + 1; b <= n - 1; ++b) {
      // Only level 1 applies the window, and all three sides of the triad must lie in it. Higher
      // levels search every triad.
      if (level == 1 && outside(a, b)) continue;
      for (int c = b + 1; c <= n; ++c)
        if (level != 1 || !(outside(a, c) || outside(b, c))) searched.push_back({a, b, c});
    }
  SearchPool searches(ev, iprop, searched.size(), [&](std::size_t k) {
    const auto& t = searched[k];
    const Vec3 pa = pos(m, t[0]), pb = pos(m, t[1]), pc = pos(m, t[2]);
    return Vec3{(pa[0] + pb[0] + pc[0]) / 3, (pa[1] + pb[1] + pc[1]) / 3, (pa[2] + pb[2] + pc[2]) / 3};
  });
  // The pool gets the test that leaves the file in place. killvqjobsect deletes it, so a pool
  // calling that would swallow the request before the loop below saw it.
  searches.set_hold(kill_file_present);
  std::size_t next = 0;
  for (int a = 1; a <= n - 2; ++a)
    for (int b = a + 1; b <= n - 1; ++b) {
      if (level == 1 && outside(a, b)) {
        // The whole run of c from b+1 to n is skipped at once, which is n - b triads: with n = 10
        // and b = 4, six of them.
        count += n - b;
        continue;
      }
      for (int c = b + 1; c <= n; ++c) {
        if (level == 1 && (outside(a, c) || outside(b, c))) {
          ++count;
          progress();
          continue;
        }
        // take_search adds at most one row, so a larger ncp afterwards means this triad gave a new
        // point. The sum needs testing only then.
        const int before = m.cpgeom.ncp;
        // next moves on only for triads that passed the window, which keeps it in step with the
        // list built above.
        take_search(ev, searches.get(next++), "RING", iprop, 0, 0);
        if (m.cpgeom.ncp > before) {
          // A negative mode asks poincare for the short level 1 message, and the call replaces it
          // with the sum. It therefore has to be set again before each call.
          int s = -1;
          poincare(m, s, level);
          if (level == 1 && s == 1) return;
        }
        ++count;
        progress();
        // Tested after the result is taken, so the point of the current triad is kept when the
        // user stops the search.
        if (killvqjobsect() == 1) return;
      }
    }
}

}  // namespace

// Removing the file uses up the request: one file ends one section, and the next call returns 0
// unless the file is still there or has been made again.
int killvqjobsect() {
  if (!kill_file_present()) return 0;
  std::error_code ec;
  std::filesystem::remove(kKillFile, ec);
  vq::vqtextio(" ");
  vq::vqtextio(">>> Exit from current job section by user request");
  return 1;
}

// mode goes in as the kind of report (0 full, negative the short one at level 1, otherwise silent)
// and comes out as atoms - bonds + rings - cages, which is 1 for a consistent graph. Benzene gives
// 12 - 12 + 1 - 0 = 1. Without one bond point and the ring point it is 12 - 11 + 0 - 0 = 1 as
// well, so a sum of 1 does not prove the graph complete. The counts in cpgeom must be current.
void poincare(const density::Model& m, int& mode, int level) {
  const density::CPgeom& cp = m.cpgeom;
  int nat = 0;
  // Only atoms with their mask set take part in the density and so bring a maximum to the sum.
  for (int i = 1; i <= m.atoms.natoms; ++i)
    if (m.atoms.jmask(i) != 0) ++nat;
  const int s = nat - cp.nbcp + cp.nrcp - cp.nccp;
  if (mode == 0) {
    vq::vqtextio(" ");
    vq::vqtextio(vq::ff::format("('   Topology check : Nat = ',i0,'  nBCP = ',i0,             '  nRCP = ',i0,'  nCCP = "
                                "',i0)",
                                nat, cp.nbcp, cp.nrcp, cp.nccp));
    vq::vqtextio(s == 1 ? "   Poincare-Hopf rule is satisfied - molecular graph could be complete ?"
                        : "   Poincare-Hopf rule is NOT satisfied - molecular graph is incomplete !");
    vq::vqtextio(" ");
  } else if (mode < 0 && level == 1) {
    vq::vqtextio(s == 1 ? "   Poincare-Hopf rule is satisfied - CP search now finishes."
                        : "   Poincare-Hopf rule is still not satisfied - CP search continues.");
    vq::vqtextio(" ");
  }
  mode = s;
}

void thebigsearch(props::Eval& ev, int iprop, double step) {
  density::Model& m = ev.model;
  vq::vqtextio(" Exhaustive grid search for any missing ring/cage cp's ...");
  vq::vqtextio(" ");
  Vec3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  for (int i = 1; i <= m.atoms.natoms; ++i)
    for (int k = 0; k < 3; ++k) {
      lo[std::size_t(k)] = std::min(lo[std::size_t(k)], pos(m, i)[std::size_t(k)]);
      hi[std::size_t(k)] = std::max(hi[std::size_t(k)], pos(m, i)[std::size_t(k)]);
    }
  int n[3];
  // An extent of 2.4 A with a step of 0.05 gives 48 points. They start one step above the lower
  // limit, so the last one falls on the upper limit.
  for (int k = 0; k < 3; ++k) n[k] = int(std::lround((hi[std::size_t(k)] - lo[std::size_t(k)]) / step));
  vq::vqtextio(vq::ff::format("(3x,'Cartesian grid with dimensions x = ',f8.4,' -> ',f8.4)", lo[0], hi[0]));
  vq::vqtextio(vq::ff::format("(3x,'                               y = ',f8.4,' -> ',f8.4)", lo[1], hi[1]));
  vq::vqtextio(vq::ff::format("(3x,'                               z = ',f8.4,' -> ',f8.4)", lo[2], hi[2]));
  const long total = long(n[0]) * n[1] * n[2];
  vq::vqtextio(vq::ff::format("(3x,'A total of ',i0,' grid points will be searched')", total));
  vq::vqtextio(" ");
  // Grid point number `count` (1, 2, ...), x outermost and z innermost.
  auto point = [&](long count) {
    // Worked example with ny = 3 and nz = 4: count 6 gives c = 5, hence i = 1, j = 2, k = 2.
    const long c = count - 1, ny = n[1], nz = n[2];
    const int i = int(c / (ny * nz)) + 1, j = int(c / nz % ny) + 1, k = int(c % nz) + 1;
    return Vec3{lo[0] + i * step, lo[1] + j * step, lo[2] + k * step};
  };
  // The pool numbers its searches from 0 and point() from 1, hence the + 1 here and the count - 1
  // below.
  SearchPool searches(ev, iprop, std::size_t(std::max(total, 0L)), [&](std::size_t k) { return point(long(k) + 1); });
  searches.set_hold(kill_file_present);
  for (long count = 1; count <= total; ++count) {
    if (count % 1000 == 0)
      vq::vqtextio(vq::ff::format("(i10,' grid points searched - ',f5.1,' % of total')", count,
                                  100.0 * double(count) / double(total)));
    // Tested before the result is taken, unlike in triads, so the grid point at hand adds nothing
    // once the user has asked to stop.
    if (killvqjobsect() == 1) return;
    take_search(ev, searches.get(std::size_t(count - 1)), "RING", iprop, 0, 0);
  }
}

// rho and lap come in Angstrom units and are divided into atomic units; the factor 6.748 turns the
// results into Hartree per cubic Angstrom. The exponent and the last factor are 5/3 and 1/6 in
// single precision, so exact fractions would shift the last digits. V follows from the local
// virial relation: for lap = 0, V = -2G and E = -G. rho must be positive, as it is raised to a
// broken power and divides G.
EnergyDensities getgv(double rho, double lap) {
  const double rho_au = rho / 6.748000144958496, l_au = lap / 24.100000381469727;
  const double g = 2.8712343075577498 * std::pow(rho_au, 1.6666666269302368) + l_au * 0.1666666716337204;
  EnergyDensities e;
  e.g = 6.748000144958496 * g;
  e.g_rho = e.g / rho;
  e.v = 6.748000144958496 * (l_au / 4.0 - 2.0 * g);
  e.e = e.g + e.v;
  return e;
}

// True outside the window. Both limits belong to it, so a distance equal to rmax gives false.
bool disr(const Vec3& a, const Vec3& b, double rmin, double rmax) {
  const double d = dist(a, b);
  return d < rmin || d > rmax;
}

void molgr_summary(const density::Model& m, int iprop) {
  if (iprop != 3) return;
  const int io = m.io;
  const density::CPgeom& cp = m.cpgeom;
  vq::write_line(io, "");
  vq::write(io, "(a)", "  Table of Critical Point Properties in Molecular Graph :");
  vq::write(io, "(a)", "   Kinetic energy densities (Gb) estimated according to Abramov");
  vq::write(io, "(a)", "   (Yu. A. Abramov, Acta Cryst. A53, 264 (1997))");
  vq::write(io, "(a)", "   Gb, Vb, Eb are in Hartrees A-3; d1/d2 are nearest two distances to CP");
  vq::write_line(io, "");
  vq::write(io, "(17x,'A  -  B',11x,'d1',6x,'d2',6x,'f',4x,'del2f',4x,'l1',5x,'l2',5x,'l3',5x,'ell',4x,'Gb',4x,"
                "'Gb/f',4x,'Vb',5x,'Eb')");
  for (int k = 1; k <= cp.ncp; ++k) {
    const bool bond = cp.itypcp(k) == 2;
    const int a = cp.iatcp(k), b = cp.jatcp(k);
    const Vec3 x{cp.xcp(k), cp.ycp(k), cp.zcp(k)};
    // Stays 0 unless the row has both atoms; d1 is not worked out here but read from the table.
    const double d2 = a != 0 && b != 0 && b <= m.atoms.natoms ? dist(x, pos(m, b)) : 0.0;
    // The eigenvalues ascend and the first two are negative at a bond point, so the ratio is at
    // least 1: -12 and -10 give 0.2.
    const double ell = bond ? cp.evalcp(k, 1) / cp.evalcp(k, 2) - 1.0 : 0.0;
    const EnergyDensities e = getgv(cp.prcp(k), cp.d2prcp(k));
    vq::write(io, "(i5,a7,2x,a8,'-',a8,2f8.4,2f7.2,8f7.2)", k, m.prplab(cp.itypcp(k) + 54).substr(0, 7),
              bond ? label(m, a) : std::string(8, ' '), bond ? label(m, b) : std::string(8, ' '), cp.dcp(k), d2,
              cp.prcp(k), cp.d2prcp(k), cp.evalcp(k, 1), cp.evalcp(k, 2), cp.evalcp(k, 3), ell, e.g, e.g_rho, e.v,
              e.e);
  }
}

// Runs in three stages: fill the table (AUTO with a window) or reuse the one at hand, trace a path
// from each bond point into buf, then report the final sum and the property table. A user stop
// inside triads or thebigsearch ends only that search; tracing goes on with the points found so
// far.
void do_molgr(props::Eval& ev, TopoState& st, CurveBuffers& buf, int iprop) {
  density::Model& m = ev.model;
  density::CPgeom& cp = m.cpgeom;
  ParsedLine& pl = vq::common().ff;
  // Off during the instruction, which keeps the Newton step tables off the screen, and set again
  // at the end.
  cp.lmolg = false;
  // The Poincare-Hopf sum counts every point of the table, those of earlier
  // instructions too; the searches below add theirs.
  count_types(cp);
  props::check_numbers(m, kMolgrNumbers);
  props::check_order(m, kMolgrWindow);
  const int mtr = std::round(pl.num[3]) == 0.0 ? 2 : int(std::round(pl.num[3]));
  if (mtr == -6) props::check_numbers(m, kMolgrStep);
  // The window, level and extra numbers are copied out now because the AUTO branch overwrites the
  // start of pl.num.
  const double d1 = pl.num[1], d2 = pl.num[2];
  const int level = std::max(int(std::lround(pl.num[0])), 1);
  std::vector<double> extra;
  // Everything from the fifth number on goes to the tracer untouched; for -6 the first of these is
  // its step.
  for (int k = 4; k < pl.nnum; ++k) extra.push_back(pl.num[std::size_t(k)]);
  const bool automatic = pl.word[1] == "AUTO" && pl.star[1] != 0;

  bool searched = false;
  if (!automatic) {
    vq::vqtextio(" ");
    vq::vqtextio(" Processing MOLGR instruction ....");
    vq::vqtextio(" ");
    stop_empty(m);
    vq::vqtextio(" Using the CP's found in a previous search");
    vq::vqtextio(" ");
  } else {
    vq::vqtextio(" Processing MOLGR instruction ....");
    vq::vqtextio(" ");
    vq::vqtextio(" Fully automatic search for the molecular graph");
    if (d1 > 0.0 && d2 > 0.0) {
      searched = true;
      // do_cpsearch reads the parsed line itself, so the line is rewritten into the form of a BOND
      // search: the word RMIN, then the window as the first two numbers, where MOLGR had its
      // level.
      pl.word[2] = "RMIN";
      if (pl.nword < 3) pl.nword = 3;
      pl.num[0] = d1;
      pl.num[1] = d2;
      do_cpsearch(ev, st, iprop, "BOND");
      int s = 0;
      poincare(m, s, level);
      // Level 3 runs the grid whatever the sum, level 2 always runs the triads, and level 1 runs
      // them only while the sum is not yet 1.
      if (level == 3)
        thebigsearch(ev, iprop, 0.05);
      else if (!(level == 1 && s == 1))
        triads(ev, iprop, level, d1, d2);
    }
  }
  // Also reached by AUTO without a full window, which then works on the points of earlier
  // instructions.
  if (!searched) {
    stop_empty(m);
    recount(m);
  }

  // Needed again because the automatic search may have found nothing.
  stop_empty(m);
  vq::vqtextio(" ");
  vq::vqtextio(vq::ff::format("(' Now connecting the ',i0,' bond critical points ...')", cp.nbcp));
  vq::vqtextio(" ");
  int traced = 0;
  for (int k = 1; k <= cp.ncp; ++k) {
    if (cp.itypcp(k) != 2) continue;
    // A bond point an earlier search stored without its atoms gets them now.
    if (cp.iatcp(k) == 0 || cp.jatcp(k) == 0) whichtwo(m, {cp.xcp(k), cp.ycp(k), cp.zcp(k)}, cp.iatcp(k), cp.jatcp(k));
    // The number shown counts bond points only, while bpathx is given the table row k.
    vq::vqtextio(vq::ff::format("('   Tracing bond path for bcp ',i0)", ++traced));
    bpathx(ev, buf, mtr, k, extra);
  }
  int s = 0;
  poincare(m, s, level);
  molgr_summary(m, iprop);
  cp.lmolg = true;
}

}  // namespace vq::topo
