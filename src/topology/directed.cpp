// The directed critical-point searches and the density profile.
#include "topology/directed.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/autosearch.hpp"
#include "topology/cluster.hpp"
#include "topology/conditions.hpp"
#include "topology/cpsteps.hpp"
#include "topology/cptable.hpp"
#include "topology/crystal.hpp"
#include "topology/intline.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/paths.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Runs one directed request: locate prepares the neighbour data, clears the table of critical
// points and hands over to the search for pairs, given points, a line or a grid, or to the density
// profile. The searches share one path: a start point goes through single_search, a converged
// point through register_point, and a new entry gets its report. Pairs also take an analytic route
// that may yield several points at once. Positions and distances are held in bohr and turned into
// Angstrom for printing. The table in v.cpt is the shared result, so its count tells each search
// whether anything was found.
constexpr int kLinePoints = 41;     // start points along a line, both ends included
// 41 points make 40 steps, and 40 times 0.025 is 1, so the last start falls on the far end.
// Changing one constant requires changing the other.
constexpr double kLineStep = 0.025;  // their spacing as a fraction of the line

Vec3 angstrom(const Vec3& p) { return {p[0] * kBohr, p[1] * kBohr, p[2] * kBohr}; }

double distance(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

Vec3 along(const Vec3& a, const Vec3& b, double t) {
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

std::string cell_label(const Vqbas& v, int atom) { return padded(v.crystal.atom_labels(atom), 8); }

bool debugging(const Vqbas& v) { return v.req.debug == 1; }

// The outcome of one search: the table entry reached (0: none) and whether
// it is new, with the point's properties.
struct Hit {
  // An entry with isnew false is a point found before. Callers still use the number: point_search
  // for its summary, and pair_search to stop trying displaced starts.
  int entry = 0;
  bool isnew = false;
  CpProperties p;
};

// Registers the point a search converged to (the test for a point found
// before is by position for the analytic search and along lines).
Hit register_point(Vqbas& v, const Vec3& point) {
  const SearchRequest& r = v.req;
  Hit h;
  // The point is analysed first because the table lookup takes its density and Laplacian.
  // Properties are stored just for a new entry, so a repeated find does not overwrite those of the
  // first.
  h.p = analyse_point(v, point);
  int isnew = 0;
  h.entry = newcri(v.cpt, 1, h.p.rho, h.p.lap, r.algorithm, r.mode, point, isnew);
  if (isnew != 0) {
    store_cp(v.cpt, h.entry, h.p);
    h.isnew = true;
  }
  return h;
}

// One Newton-Raphson or eigenvector-following search from start; the
// analytic algorithm is no single search and finds nothing here.
Hit single_search(Vqbas& v, const Vec3& start) {
  const SearchRequest& r = v.req;
  // The search moves its argument, so it works on a copy; callers reuse their start for further
  // tries or for the summary.
  Vec3 p = start;
  int found = 0;
  if (r.algorithm == 0)
    newton(v, p, found, r.maxstep, r.debug == 1 ? 1 : 0, v.par.ethresh[1], 0.1);
  else if (r.algorithm == 1)
    vecfol(v, p, found, r.maxstep, r.debug == 1 ? 1 : 0, r.cptype, kStepCap[std::size_t(r.cptype)]);
  // No convergence gives an empty Hit with entry 0, and the table is not touched.
  if (found == 0) return {};
  return register_point(v, p);
}

// What a new point of POINTS, LINE and GRID gets after its heading: the
// report, the cluster around it (its two nearest atoms become the point's),
// and its bond path when asked.
void finish_point(Vqbas& v, const Hit& h) {
  // Call this for a new point: it reads the table entry by number, and an entry of 0 would name
  // none.
  write_cp_properties(v, h.p);
  write_cp_spectrum(v, h.p);
  const std::vector<ClusterEntry> near = cbuild(v, h.p.xyz, kClusterDensity, 0);
  take_nearest_atoms(v.cpt.at(h.entry), near);
  if (v.req.attractors == 1 && h.p.type == kBond) traje(v, debugging(v) ? 1 : 0, 1, v.req.mode, v.req.algorithm);
  echint(v, 2);
}

CpTableForm table_form(const Vqbas& v) {
  // The shorter form is for a line between two given points without path tracing. The mode is not
  // tested, so line_kind matters for the other searches as well.
  return v.req.line_kind == 1 && v.req.attractors == 0 ? CpTableForm::kDirectedNoAtoms : CpTableForm::kDirected;
}

void pair_form_heading(const Vqbas& v, int entry, int k, const ClusterEntry& e, double d) {
  // d is expected in bohr and is converted here.
  vq::write(kListing,
            "(/' CP N.',1X,I3,1X,'UNIQUE ATOM ',I3,1X,A8,' --- ',I3,1X,A8,' (',3(I2,1X),') = ',F7.3,' ANG')", entry,
            k, unique_label(v, k), e.atom, cell_label(v, e.atom), e.cell, d * kBohr);
}

// The unique atom and neighbour of a line request (atom line), checked.
const ClusterEntry& line_neighbour(const Vqbas& v) {
  const SearchRequest& r = v.req;
  const int nuniq = v.lapuni.nuniq;
  // The atom number is checked before its cluster is looked up with it. Both numbers count from 1.
  if (r.atom < 1 || r.atom > nuniq)
    erra(0, "LOCATE",
         "IA1.GT.THAN.TOTAL NUMBER OF UNIQUE ATOMS: IA1 = " + std::to_string(r.atom) + ", UNIQUE ATOMS = " +
             std::to_string(nuniq));
  const auto cl = v.lapuni.cluster_of(r.atom);
  if (r.neighbour < 1 || r.neighbour > int(cl.size()))
    erra(0, "LOCATE",
         "NEIGHBOR NUMBER " + std::to_string(r.neighbour) + " IS BEYOND THE " + std::to_string(cl.size()) +
             " ATOMS OF THE CLUSTER OF UNIQUE ATOM " + std::to_string(r.atom));
  // The result refers to the list held in v.lapuni, so it is valid for as long as that list is not
  // rebuilt.
  return cl[std::size_t(r.neighbour - 1)];
}

// ---- PAIRS --------------------------------------------------------------

// A point the pair search found for unique atom k and its cluster entry e
// (entry j of the cluster, 1-based); nucleus: the search from the atom
// itself; length: the interaction line's (analytic search).
void pair_point(Vqbas& v, const Hit& h, int k, const ClusterEntry& e, bool nucleus, double length) {
  // A point reached again from another pair is reported once, under the pair that found it first.
  if (!h.isnew) return;
  const SearchRequest& r = v.req;
  const int io = kListing;
  const UniqueAtoms& u = v.lapuni;
  const int nk = int(u.at(k).count);
  geomto(v, h.p.xyz, k);
  if (h.p.type == kBond && r.algorithm != 2) cridis(v, h.entry, nk, k, r.code);
  if (nucleus)
    vq::write(io, "(/' CP N.',1X,I3,1X,'UNIQUE ATOM ',I3,1X,A8,' --- ')", h.entry, k, unique_label(v, k));
  else
    pair_form_heading(v, h.entry, k, e, e.dist);
  write_cp_properties(v, h.p);
  // The path length is divided by the straight separation: a path of 2.10 between atoms 2.00 apart
  // gives 1.05.
  if (r.algorithm == 2 && h.p.type == kBond)
    vq::write(io, "(' BOND PATH LENGTH : ',f13.5,' ANG',/,' RATIO BPL / RAB  : ',f13.5,/)", length * kBohr,
              length / e.dist);
  const double ra = distance(h.p.xyz, u.at(k).xyz), rb = distance(h.p.xyz, e.xyz);
  if (h.p.type == kBond) {
    vq::write(io, "(' BONDED RADII (ANG) OF A AND B  :',1P,2(E12.4))", ra * kBohr, rb * kBohr);
    if (r.algorithm == 2) {
      CriticalPoint& c = v.cpt.at(h.entry);
      // The nearer atom goes into slot 0. With ra = 1.2 and rb = 0.9, ka is 1 and ea is 0, so the
      // neighbour comes first; at equal distances the unique atom does. The lengths stored are the
      // straight distances from the point to the nuclei, not lengths along a curved path.
      const std::size_t ka = rb < ra ? 1 : 0, ea = 1 - ka;
      c.attind[ka] = u.at(k).cell_atom;
      c.pathlen[ka] = ra;
      c.attlab[ka] = u.at(k).symbol;
      c.attcell[ka] = {0, 0, 0};
      c.attind[ea] = e.atom;
      c.pathlen[ea] = rb;
      c.attlab[ea] = e.symbol;
      c.attcell[ea] = e.cell;
    }
  } else if (h.p.type == kNuclear) {
    vq::write(io, "(' NNA: DIST. (ANG) TO NEIGHB.NUC.:',1P,2(E12.4))", ra * kBohr, rb * kBohr);
  }
  write_cp_spectrum(v, h.p);

  vq::write(io, "(/' VECTORS FROM NUCLEI TO CP (LENGTHS AND ANGLES',' MADE WITH PROJ. ONTO YZ,XZ,XY)'/)");
  vq::write(io, "(/' ATOM',5X,'OLD',2X,'CELL',4X,'RX(ANG)',4X,'YZ',6X,'XZ',6X,'XY')");
  const char* rowf = "(1X,A8,I3,1X,3I2,2X,F8.4,3(2X,F6.2))";
  // Entry 0 belongs to the unique atom and entry i + 1 to cluster entry i. The loop below stops at
  // the end of the shorter list, so the two need not match in size.
  const GeomEntry& g0 = v.geome.at(0);
  vq::write(io, rowf, unique_label(v, k), u.at(k).cell_atom, g0.cell, g0.dist * kBohr, g0.angle);
  const auto cl = u.cluster_of(k);
  for (std::size_t i = 0; i < cl.size() && i + 1 < v.geome.size(); ++i) {
    const GeomEntry& g = v.geome[i + 1];
    vq::write(io, rowf, cell_label(v, cl[i].atom), cl[i].atom, g.cell, g.dist * kBohr, g.angle);
  }
  if (h.p.type == kBond && r.attractors == 1) {
    traje(v, debugging(v) ? 1 : 0, 1, r.mode, r.algorithm);
    echint(v, 2);
  }
}

int pair_search(Vqbas& v, double threshold, double fraction) {
  const SearchRequest& r = v.req;
  const int io = kListing;
  const bool debug = debugging(v);
  const UniqueAtoms& u = v.lapuni;
  int investigated = 0;
  for (int k = 1; k <= u.nuniq; ++k) {
    vq::write(io, "(//' ********** CP SEARCH AMONG ATOM PAIRS WITH',' UNIQUE ATOM',I4,2X,A8,' **********'/)", k,
              unique_label(v, k));
    const Vec3 xk = u.at(k).xyz;
    // The cluster is copied so that the references taken in the loop do not depend on what the
    // calls given v do to the stored list.
    const std::vector<ClusterEntry> cl(u.cluster_of(k).begin(), u.cluster_of(k).end());
    for (std::size_t j = 0; j < cl.size(); ++j) {
      const ClusterEntry& e = cl[j];
      // Eigenvector following to maxima finds the atom's own nucleus first;
      // its first pair is then searched whatever its length.
      const bool nucleus_first = r.algorithm == 1 && r.cptype == 0 && j == 0;
      if (nucleus_first) {
        // The search starts on the nucleus itself with type 0 and its step cap. Control then goes
        // on to the midpoint of the same pair, which bypasses the duplicate and distance tests and
        // is not included in the returned count.
        Vec3 p = xk;
        int found = 0;
        vecfol(v, p, found, r.maxstep, debug ? 1 : 0, 0, kStepCap[0]);
        if (found != 0) pair_point(v, register_point(v, p), k, e, true, 0.0);
      } else {
        // Duplicate entries are skipped, and so are pairs longer than the threshold, which is in
        // Angstrom while the stored distance is in bohr.
        if (e.dup == 1 || e.dist * kBohr > threshold) continue;
        ++investigated;
      }
      const Vec3 mid = along(xk, e.xyz, 0.5);
      if (r.algorithm == 0) {
        Hit h = single_search(v, mid);
        // The midpoint is tried first, then the two displaced starts: a fraction of 0.4 gives 0.5,
        // 0.4 and 0.6 of the way from the unique atom. The tries end as soon as one converges,
        // even to a point already in the table.
        for (const double f : {fraction, 1.0 - fraction}) {
          if (h.entry != 0) break;
          if (debug)
            vq::write(io, "(a/a)", std::string(" SEARCH FOR CP BY DISPLACING THE STARTING POINT"),
                      std::string(" FROM THE MID-POINT OF THE INTERNUCLEAR AXIS"));
          h = single_search(v, along(xk, e.xyz, f));
        }
        if (h.entry == 0 && debug)
          vq::write(io, "(' NO CP FOUND BETWEEN UNIQUE. ATOM ',I4,A8/' AND NEIGHBOR ',I4,A2,' (',3(I2,1X),')',"
                        "' AT DIST.(ANG)',F8.3)",
                    k, unique_label(v, k), e.atom, e.symbol, e.cell, e.dist * kBohr);
        pair_point(v, h, k, e, false, 0.0);
      } else if (r.algorithm == 1) {
        pair_point(v, single_search(v, mid), k, e, false, 0.0);
      } else if (r.algorithm == 2) {
        int found = 0, count = 0;
        double length = 0.0;
        std::vector<Vec3> points;
        // One line between two nuclei can yield several points. They are registered one by one and
        // share the same path length.
        parequ(v, xk, e.xyz, found, r.maxstep, count, debug ? 1 : 0, points, length);
        for (int i = 0; i < count; ++i) pair_point(v, register_point(v, points[std::size_t(i)]), k, e, false, length);
      }
    }
  }
  return investigated;
}

// ---- POINTS, LINE, GRID ---------------------------------------------------

void point_search(Vqbas& v) {
  const SearchRequest& r = v.req;
  const int io = kListing;
  std::vector<Vec3> starts;
  std::vector<int> reached;
  for (const Vec3& given : r.points) {
    // Points not marked as fractional are taken as Cartesian bohr.
    const Vec3 p = r.frac_points == 1 ? tocar(v.crystal, given) : given;
    starts.push_back(p);
    vq::write(io, "(/a,3f10.3)", std::string(" ***** STARTING POINT CARTESIAN XYZ (ANG) : "), angstrom(p));
    const Hit h = single_search(v, p);
    // The entry is recorded before the loop moves on, also for a failed or repeated search, so
    // that reached and starts keep the same length and order for the summary.
    reached.push_back(h.entry);
    if (!h.isnew) continue;
    write_cp_heading(h.entry);
    finish_point(v, h);
  }
  if (v.cpt.count() == 0) {
    vq::write(io, "(//1X,5(1H*),' NO CRITICAL POINTS FOUND MOVING FROM THE',' STARTING POINTS ',5(1H*)//)");
    return;
  }
  vq::write(io, "(//1X,6(1H*),' CP SEARCH SUMMARY  ',6(1H*)/)");
  vq::write(io, "(' STARTING POINT (ANG)',13X,'CRITICAL POINT (ANG)',/3X,'X',6X,'Y',6X,'Z',12X,'N.',6X,'X',5X,'Y',"
                "7X,'Z'/)");
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // A start that converged nowhere is listed alone. Otherwise the position comes from the table,
    // so two starts that reached the same entry show identical coordinates.
    if (reached[i] == 0)
      vq::write(io, "(3(1F6.3,1X))", angstrom(starts[i]));
    else
      vq::write(io, "(3(1F6.3,1X),8X,I2,3X,3(1F6.3,1X))", angstrom(starts[i]), reached[i],
                angstrom(v.cpt.at(reached[i]).cpxyz));
  }
  vq::write(io, "(//' NUMBER OF ST. POINTS INVESTIGATED:',2X,I4/' NUMBER OF CRITICAL POINTS FOUND:',4X,I4)",
            int(starts.size()), v.cpt.count());
  write_cp_table(v, v.cpt, table_form(v));
}

void unique_count_and_table(Vqbas& v) {
  vq::write(kListing, "(//' NUMBER OF UNIQUE CRITICAL POINTS FOUND:',2X,I4)", v.cpt.count());
  write_cp_table(v, v.cpt, table_form(v));
}

// The ends of a line request in bohr, with their listing (search or profile).
void line_ends(Vqbas& v, bool profile, Vec3& a, Vec3& b, const ClusterEntry*& neighbour) {
  SearchRequest& r = v.req;
  const int io = kListing;
  // A null neighbour tells the caller that the line joins two given points and not an atom pair;
  // the headings are chosen by it.
  neighbour = nullptr;
  if (r.line_kind == 0) {
    neighbour = &line_neighbour(v);
    a = v.lapuni.at(r.atom).xyz;
    b = neighbour->xyz;
    vq::write(io,
              profile ? "(/,' PROFILE ALONG LINE: UNIQUE ATOM ',I3,1X,A8,' --- ',I3,1X,A8,' (',3I2,')')"
                      : "(/,' SEARCH ALONG LINE: UNIQUE ATOM ',I3,1X,A8,' --- ',I3,1X,A8,' (',3I3,' )')",
              r.atom, unique_label(v, r.atom), neighbour->atom, cell_label(v, neighbour->atom), neighbour->cell);
    return;
  }
  if (r.frac_line == 1) {
    vq::write(io,
              profile ? "(/,' PROFILE ALONG THE POINTS (FRACTIONAL):',/,31x,3(F12.6,2X),/,31x,3(F12.6,2X)/)"
                      : "(/,' SEARCH THROUGH POINTS (FRACTIONAL):',/,31x,3(F12.6,2X),/,31x,3(F12.6,2X))",
              r.a, r.b);
    // The converted ends replace the fractional ones in the request while frac_line keeps its
    // value, so call this once per request; a second call would convert bohr values again.
    r.a = tocar(v.crystal, r.a);
    r.b = tocar(v.crystal, r.b);
  }
  a = r.a;
  b = r.b;
  vq::write(io,
            profile ? "(/' PROFILE ALONG THE POINTS  (ANGSTROMS):',/,31x,3(F12.5,2X),/,31x,3(F12.5,2X))"
                    : "(/' SEARCH THROUGH POINTS  (ANGSTROMS):',/,31x,3(F12.5,2X),/,31x,3(F12.5,2X))",
            angstrom(a), angstrom(b));
}

void step_line(int kind, double percent) {
  vq::write(kListing, kind == 0 ? "(/' BOND LENGTH PERCENTAGE STEP = ',F4.1,' %')" : "(/' PERCENTAGE STEP    = ',F4.1,' %')",
            percent);
}

void line_search(Vqbas& v) {
  const SearchRequest& r = v.req;
  const int io = kListing;
  Vec3 a{}, b{};
  const ClusterEntry* nb = nullptr;
  line_ends(v, false, a, b, nb);
  const double d = distance(a, b);
  vq::write(io, "(/1X,A,F14.4,A)", std::string("DISTANCE = "), d * kBohr, std::string(" ANGSTROMS"));
  step_line(r.line_kind, 100 * kLineStep);
  double t = 0.0;
  // The loop is governed by the counter and not by t, so rounding in the repeated additions cannot
  // drop the start at the far end.
  for (int i = 1; i <= kLinePoints; ++i, t += kLineStep) {
    const Hit h = single_search(v, along(a, b, t));
    if (!h.isnew) continue;
    if (nb != nullptr)
      pair_form_heading(v, h.entry, r.atom, *nb, d);
    else
      write_cp_heading(h.entry);
    finish_point(v, h);
  }
  if (v.cpt.count() == 0) {
    if (nb != nullptr)
      vq::write(io, "(//' NO CPS FOUND ALONG THE LINE ','JOIN. UNIQUE ATOM ',I2,1X,A2,' AND NEIGHB. ',I2,1X,A2//)",
                r.atom, v.lapuni.at(r.atom).symbol, nb->atom, nb->symbol);
    else
      vq::write(io, "(//' NO CPS FOUND ALONG THE LINE JOINING THE TWO POINTS'//)");
  }
  unique_count_and_table(v);
}

// Points of one axis of the grid: the step count rounded half away from
// zero; a zero step or a range the wrong way round gives none.
int grid_steps(double lo, double hi, double step) {
  const double q = (hi - lo) / step;
  // A zero step makes the quotient infinite or undefined. The result -1 then means no points,
  // because the loops run to the step count plus one.
  if (!std::isfinite(q)) return -1;
  // The last point need not be hi: from 0 to 1 a step of 0.3 gives 3 steps and ends at 0.9, while
  // 0.6 gives 2 steps and ends at 1.2. Equal bounds with a non-zero step give one point. The clamp
  // keeps the conversion to int in range.
  return int(std::clamp(std::round(q), -1.0, 1e6));
}

void grid_search(Vqbas& v) {
  const SearchRequest& r = v.req;
  const int io = kListing;
  const auto& g = r.grid;
  vq::write(io, "(a)", std::string(" GRID DEFINITION (FRACTIONAL COORDINATES) : "));
  static constexpr const char* kAxis[3] = {"(2X,F8.4,' <= X <= ',F8.4,5X,'DELTA(X) = ',F8.4)",
                                           "(2X,F8.4,' <= Y <= ',F8.4,5X,'DELTA(Y) = ',F8.4)",
                                           "(2X,F8.4,' <= Z <= ',F8.4,5X,'DELTA(Z) = ',F8.4)"};
  for (std::size_t a = 0; a < 3; ++a) vq::write(io, kAxis[a], g[3 * a], g[3 * a + 1], g[3 * a + 2]);
  vq::write(io, "(' TOTAL NUMBER OF CONSTRAINTS              :',4X,I2)", 0);
  vq::write(io, "(a)", std::string("    "));
  const int nx = grid_steps(g[0], g[1], g[2]), ny = grid_steps(g[3], g[4], g[5]), nz = grid_steps(g[6], g[7], g[8]);
  double x = g[0];
  // z runs fastest, and y and z restart from their lower bounds on each outer step. Step counts of
  // 5, 5 and 5 mean 6 x 6 x 6 = 216 searches. An axis without points empties the whole grid.
  for (int ix = 1; ix <= nx + 1; ++ix, x += g[2]) {
    double y = g[3];
    for (int iy = 1; iy <= ny + 1; ++iy, y += g[5]) {
      double z = g[6];
      for (int iz = 1; iz <= nz + 1; ++iz, z += g[8]) {
        const Hit h = single_search(v, tocar(v.crystal, {x, y, z}));
        if (!h.isnew) continue;
        write_cp_heading(h.entry);
        finish_point(v, h);
      }
    }
  }
  if (v.cpt.count() == 0) {
    vq::write(io, "(//' NO CPS FOUND IN THE WHOLE ASYMMETRIC UNIT'//)");
    return;
  }
  unique_count_and_table(v);
}

// ---- PROFILE --------------------------------------------------------------

void profile(Vqbas& v) {
  const SearchRequest& r = v.req;
  const int io = kListing;
  Vec3 a{}, b{};
  const ClusterEntry* nb = nullptr;
  line_ends(v, true, a, b, nb);
  const double d = distance(a, b);
  const bool bohr = v.par.units != 0;
  const double factor = bohr ? 1.0 : kBohr;
  vq::write(io, "(/' DISTANCE = ',f14.4,a)", d * factor, std::string(bohr ? " AU" : " ANG"));
  // The request gives the step as a percentage of the line; s is the fraction.
  const double s = r.profile * 0.01;
  step_line(r.line_kind, s * 100);
  vq::write(io, "(/5x,'DISTANCE',14x,'RHO',13x,'LAP(RHO)',8x,'LAMBDA(3)'/)");
  // One row beyond B: the last row lies at t = (n - 1) s >= 1.
  const double rows = 1.0 / s + 2.0;
  // A step of 5 % gives s = 0.05 and 22 rows, with t running from 0 to 1.05. A zero step makes the
  // row count infinite, and no rows are written. The cap bounds the table for a tiny step.
  const int n = std::isfinite(rows) && rows >= 1.0 ? int(std::min(rows, 1e7)) : 0;
  const auto& f = v.par.convert;
  double t = 0.0;
  for (int i = 1; i <= n; ++i, t += s) {
    const CpProperties p = analyse_point(v, along(a, b, t));
    // The distance is computed from the row number, so it does not gather the rounding of t. The
    // Laplacian and the curvature are both second derivatives and share one conversion factor.
    const double x = (i - 1) * s * d * factor, rho = p.rho * f[0], lap = p.lap * f[2], l3 = p.eig[2] * f[2];
    // An F20.4 field leaves 15 places before the decimal point, and a minus sign takes one of
    // them, hence the limits 1e15 and -1e14. One value beyond them switches the whole row to
    // exponent form, since a fixed field would print asterisks.
    const bool huge = std::max({rho, lap, l3}) > 1e15 || std::min({rho, lap, l3}) < -1e14;
    vq::write(io, huge ? "( 1X,f12.4,1x,e16.9,2(1x,e20.12) )" : "( 1X,f12.4,1x,f16.4,2(1x,f20.4) )", x, rho, lap, l3);
  }
}

}  // namespace

void locate(Vqbas& v) {
  SearchRequest& r = v.req;
  DirectedState& st = v.directed;
  neigat(v, r.code, r.mode, r.print_neigat);
  // Only the pair mode calls natuni, and it does so before the pairs are counted for the heading.
  if (r.mode == kPairs) natuni(v);
  echint(v, 2);
  // Zero means not given: the value kept in v.directed from an earlier request, or its initial
  // one, stays in force. A value given here also applies to later requests.
  if (r.start_fraction != 0.0) st.fraction = r.start_fraction;
  if (r.threshold != 0.0) st.threshold = r.threshold;
  write_rho_title();
  int considered = 0;
  if (r.mode == kPairs)
    for (const ClusterEntry& e : v.lapuni.cluster) considered += e.dup != 1 ? 1 : 0;
  trhoout(v, r.mode, r.algorithm, r.attractors, r.maxstep, r.nneigh, st.threshold, debugging(v) ? 1 : 0, considered,
          r.cptype);
  // Each request starts with an empty table, a profile included, so points of an earlier request
  // must be used before this call. The searches test the count against zero and rely on this.
  v.cpt.clear();
  switch (r.mode) {
    case kPairs: {
      const int investigated = pair_search(v, st.threshold, st.fraction);
      if (v.cpt.count() == 0) {
        vq::write(kListing, "(//1X,10(1H*),' NO CRITICAL POINTS FOUND ',10(1H*)//)");
        return;
      }
      vq::write(kListing, "(//' NUMBER OF ATOM PAIRS INVESTIGATED:',2X,I4/' NUMBER OF UNIQUE CRIT. PTS. FOUND:',2X,I4)",
                investigated, v.cpt.count());
      write_cp_table(v, v.cpt, table_form(v));
      break;
    }
    case kPoints: point_search(v); break;
    case kLine: line_search(v); break;
    case kGrid: grid_search(v); break;
    case kProfile: profile(v); break;
    default: break;
  }
}

}  // namespace vq::topology
