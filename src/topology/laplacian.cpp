// Critical points of the negative Laplacian of the density.
#include "topology/laplacian.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/accessors.hpp"
#include "topology/autosearch.hpp"
#include "topology/cluster.hpp"
#include "topology/conditions.hpp"
#include "topology/cpsteps.hpp"
#include "topology/cptable.hpp"
#include "topology/crystal.hpp"
#include "topology/linalg.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/paths.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStepCap = 0.1;      // largest step component of a search (bohr)
constexpr double kSamePoint = 1e-4;   // a point within this in x, y and z was found before (bohr)
// The 41 starts at steps of 0.025 run from t = 0 to t = 1 (40 x 0.025), so both ends of the line
// are starts too; changing one constant without the other shortens or overshoots the line.
constexpr int kLinePoints = 41;
constexpr double kLineStep = 0.025;

// Sphere radii of the AUTO search by atomic number (bohr), 1..92.
constexpr double kSphere[92] = {
    1.139, 0.64,  2.49,  1.59,  1.19,  0.94,  0.78,  0.66,  0.57,  0.5,    // 1-10
    3.44,  2.55,  2.08,  1.76,  1.52,  1.34,  1.2,   1.08,  4.938, 3.773,  // 11-20
    0.834, 0.779, 0.731, 0.691, 0.652, 0.618, 0.587, 0.559, 0.535, 0.51,   // 21-30
    0.487, 0.466, 2.175, 1.833, 1.652, 1.503, 5.516, 4.369, 1.204, 1.14,   // 31-40
    1.082, 1.031, 0.984, 0.94,  0.901, 0.865, 0.83,  0.802, 0.77,  0.74,   // 41-50
    0.713, 0.688, 2.228, 2.0,   0.0,   5.165, 0.0,   0.0,   0.0,   0.0,    // 51-60
    0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,    // 61-70
    0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   1.057,  // 71-80
    1.015, 0.971, 0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,   0.0,    // 81-90
    0.0,   0.0};                                                          // 91-92

// Positions are kept in bohr throughout the searches and are multiplied by kBohr only for the
// listing.
Vec3 angstrom(const Vec3& p) { return {p[0] * kBohr, p[1] * kBohr, p[2] * kBohr}; }

double distance(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// Mat3 is stored by columns, so row 0 is elements 0, 3 and 6. Printing three rows below one
// another therefore shows each stored column as a vertical triple.
Vec3 row(const Mat3& m, int i) { return {m[std::size_t(i)], m[std::size_t(i + 3)], m[std::size_t(i + 6)]}; }

// The crystal's own label is used when the first attached atom is a valid 1-based cell index;
// otherwise the label stored with the entry serves. Both are padded to fill the A8 field.
std::string atom_label(const Vqbas& v, const CriticalPoint& c) {
  const int atom = c.attind[0];
  if (atom >= 1 && atom <= v.crystal.ncell) return padded(v.crystal.atom_labels(atom), 8);
  return padded(c.attlab[0], 8);
}

// One request (or AUTO centre) of the search: the table from entry 1, the
// count of points of the requested type, and whether nmax has ended it.
struct Run {
  // Zero means no limit.
  int nmax = 0;
  // Counts new points only; a start that falls back on a known point leaves it unchanged.
  int matching = 0;
  // The start loops test this before each further search, which is how the limit stops them.
  bool ended = false;
};

// The outcome of one single search: the entry reached (0: none), new or not.
struct Hit {
  int entry = 0;
  bool isnew = false;
};

// The conversion factors are applied only while printing; the values in p stay in the units of the
// analysis, as the table needs them.
void report(const Vqbas& v, const CpProperties& p) {
  const int io = kListing;
  const auto& c = v.par.convert;
  vq::write(io, "(1X,9(1H*)/)");
  vq::write(io, "(' CP TYPE                        :',2X,A6)", cp_type_text(p.type));
  vq::write(io, "(' COORD (ANG)  (X  Y  Z)         :',3f12.4)", angstrom(p.xyz));
  vq::write(io, "(' COORD FRACT. CONV. CELL        :',3f12.5)", tofra(v.crystal, p.xyz));
  vq::write(io, "(' PROPERTIES (-LAP,GLAP,RHO)     :',1P,3(E12.4))", p.lap * c[2], p.gnorm * c[3], p.rho * c[0]);
  vq::write(io, "(/' SPECTRAL DECOMP. OF THE HESSIAN OF -LAP(RHO)'/)");
  vq::write(io, "(' EIGENVALUES (L1 L2 L3)         :',1P,3(E12.4))", p.eig[0] * c[4], p.eig[1] * c[4], p.eig[2] * c[4]);
  vq::write(io, "(' EIGENVECTORS                   :',1P,3E12.4/33X,1P,3E12.4/33X,1P,3E12.4/)", row(p.vec, 0),
            row(p.vec, 1), row(p.vec, 2));
}

// The single search from start; a new point is stored, given its heading,
// report and atom step (centre: the unique atom of an AUTO search, for its
// geometry table), its atomic-graph lines when asked, and counted
// towards nmax.
Hit single_search(Vqbas& v, const Vec3& start, Run& run, int centre, const std::function<void(int)>& heading,
                  const std::function<void(int, const CpProperties&)>& atom_step) {
  const SearchRequest& r = v.req;
  const int debug = r.debug == 1 ? 1 : 0;
  // The search moves p in place from the start to the point it converges on; start itself stays
  // untouched.
  Vec3 p = start;
  int found = 0;
  // Any algorithm other than 0 or 1 runs no search, so found stays 0 and the result is an empty
  // Hit.
  if (r.algorithm == 0)
    newlap(v, p, found, r.maxstep, debug, kStepCap);
  else if (r.algorithm == 1)
    veclap(v, p, found, r.maxstep, debug, r.cptype, kStepCap);
  if (found == 0) return {};
  // Known points are sorted out before the analysis, so a repeat costs no report, no table entry
  // and no count. The test is per component, a box and not a sphere: offsets of 0.00009 in x, y
  // and z still match although the distance is about 0.00016.
  for (int i = 1; i <= v.cpt.count(); ++i) {
    const Vec3& q = v.cpt.at(i).cpxyz;
    if (std::abs(p[0] - q[0]) <= kSamePoint && std::abs(p[1] - q[1]) <= kSamePoint &&
        std::abs(p[2] - q[2]) <= kSamePoint)
      return {i, false};
  }
  const CpProperties cp = analyse_laplacian(v, p);
  if (centre > 0) geomto(v, p, centre);
  // The requested code and the type code run in opposite directions: a request of 1 counts points
  // of type 2, a request of 3 those of type 0. Points of other types are still stored and
  // reported, but do not bring the search nearer to nmax.
  if (r.cptype + cp.type == 3) ++run.matching;
  CriticalPoint e;
  e.rho = cp.rho;
  e.second = cp.lap;
  // The table prints this capped copy, while e.rho keeps the full value. The cap is applied before
  // the unit factor of the listing.
  e.cpval = std::min(cp.rho, 999.999);
  e.cplap = cap999(cp.lap);
  v.cpt.cp.push_back(e);
  // Entries are numbered from 1, so after the append the count is the new point's own number.
  const int n = v.cpt.count();
  store_cp(v.cpt, n, cp);
  // The entry has to be in the table by now, because the atom step may write the nearest atoms
  // into entry n.
  heading(n);
  report(v, cp);
  atom_step(n, cp);
  if (cp.type == kBond && r.attractors == 1) {
    traje(v, debug, 2, r.mode, r.algorithm);
    // Repeats the evaluator setting loclap made before the searches, so that the next start runs
    // under it again after the lines have been traced.
    echint(v, 4);
  }
  // Checked only after a new point, and with nmax 0 never true, so that all the starts are used.
  if (run.nmax != 0 && run.matching >= run.nmax) run.ended = true;
  return {n, true};
}

// The cluster around a point, listed; with keep its two nearest atoms
// become the entry's.
void cluster_step(Vqbas& v, int n, const Vec3& p, bool keep) {
  const std::vector<ClusterEntry> near = cbuild(v, p, kClusterLaplacian, 0);
  // Callers pass keep as false when the entry is not to carry atoms from this cluster; the cluster
  // is then built all the same.
  if (keep) take_nearest_atoms(v.cpt.at(n), near);
}

// Each point takes three lines: its values with the three eigenvalues, then the eigenvector
// components row by row, so that every vector reads downwards under its eigenvalue.
void lap_table(const Vqbas& v, bool with_atoms) {
  const int io = kListing;
  const auto& f = v.par.convert;
  vq::write(io, "(//6X,10(1H*),' C R I T I C A L  P O I N T S  F O U N D ',         10(1H*)//)");
  vq::write(io, "(4x,'N.',4x,'TYPE',9x,'-LAP',8x,'RHO',9x,'L1(V1)',          7x,'L2(V2)',8x,'L3(V3)'/)");
  vq::write(io, "(1X,79(1H*))");
  for (int n = 1; n <= v.cpt.count(); ++n) {
    const CriticalPoint& c = v.cpt.at(n);
    vq::write(io, "(/1x,i4,4x,a6,1x,f11.3,1x,f10.3,3(1x,f13.3)/)", n, cp_type_text(c.cptyp), c.cplap * f[2],
              c.cpval * f[0], c.cpeig[0] * f[4], c.cpeig[1] * f[4], c.cpeig[2] * f[4]);
    // The atom text is exactly 38 columns wide (16 up to the label's blank, 9 for the cell, 7 for
    // the distance, 6 for the unit), the same as the 38x of the other rows, which keeps the vector
    // columns aligned.
    if (with_atoms)
      vq::write(io, "(' ( ',I3,1x,a8,1X,3(I2,1X),F7.3,' ANG )',                         3F14.3)", c.attind[0],
                atom_label(v, c), c.attcell[0], c.pathlen[0] * kBohr, row(c.cpvec, 0));
    else
      vq::write(io, "(38x,3F14.3)", row(c.cpvec, 0));
    vq::write(io, "(38x,3F14.3)", row(c.cpvec, 1));
    vq::write(io, "(38x,3F14.3)", row(c.cpvec, 2));
  }
  vq::write(io, "(1X,79(1H*))");
}

void nmax_line(int nmax) {
  if (nmax != 0) vq::write(kListing, "(' NUMBER OF DIFF. CPS TO BE FOUND:',1X,I2)", nmax);
}

// ---- AUTO ----------------------------------------------------------------

void auto_search(Vqbas& v) {
  const SearchRequest& r = v.req;
  const int io = kListing;
  UniqueAtoms& u = v.lapuni;
  const int nuniq = u.nuniq;
  const int ncentres = int(r.centres.size());
  // The extra points take the places after the unique atoms, and nuniq is not raised: with 3
  // unique atoms and 5 centres, entries 4 and 5 are extra points 0 and 1. The list only grows, so
  // a repeated request reuses the places.
  if (int(u.atoms.size()) < ncentres) u.atoms.resize(std::size_t(ncentres));
  for (int c = nuniq + 1; c <= ncentres; ++c) u.at(c).symbol = "PS";
  for (int c = 1; c <= ncentres; ++c) {
    const LapCentre& lc = r.centres[std::size_t(c - 1)];
    // A centre that is not selected leaves the table of the previous one in place.
    if (lc.select == 0) continue;
    const bool extra = c > nuniq;
    // The request gives the radius in angstrom; the start points need bohr.
    double radius = lc.rstar / kBohr;
    if (extra) {
      u.at(c).xyz = r.extra.at(std::size_t(c - nuniq - 1));
      vq::write(io, "(//' ****** CP SEARCH FOR NON-NUCLEAR ATTRAC. ',            I3,1X,A2,1X,'******'/)", c - nuniq,
                std::string("PS"));
    } else {
      vq::write(io, "(//' ****** CP SEARCH FOR UNIQUE ATOM ',                    I3,1X,A8,1X,'******'/)", c,
                unique_label(v, c));
      // A radius of practically zero stands for the element's default, looked up by the rounded
      // nuclear charge. Extra points have no such default and use the radius as given.
      if (radius < 1e-14) radius = lap_sphere_radius(int(std::lround(u.at(c).z)));
    }
    vq::write(io, "(' SPHERE RADIUS (ANG)            :',f12.5)", radius * kBohr);
    nmax_line(lc.nmax);
    // Each centre starts with an empty table, so numbering, the check for known points and the
    // nmax count all apply to one centre alone.
    v.cpt.clear();
    Run run;
    run.nmax = lc.nmax;
    const Vec3 centre = u.at(c).xyz;
    auto heading = [&](int n) {
      if (extra)
        vq::write(io, "(/' CP N.',1X,I3,3X,'VSCC OF NON-NUC. ATTRAC.',I2,1X,A2)", n, c - nuniq, std::string("PS"));
      else
        vq::write(io, "(/' CP N.',1X,I3,3X,'VSCC OF NON-EQUIV. ATOM ',I3,1X,A8)", n, c, unique_label(v, c));
    };
    // An extra point has no geometry table, so its step lists the distance and the surrounding
    // cluster instead and returns early.
    auto atom_step = [&](int n, const CpProperties& p) {
      if (extra) {
        vq::write(io, "(' DISTANCE (ANG) FROM PSEUDOATOM :',1P,3(E12.4)/)", distance(p.xyz, centre) * kBohr);
        cluster_step(v, n, p.xyz, false);
        return;
      }
      vq::write(io, "(/' VECTORS FROM NUCLEI TO CP (LENGTHS AND ANGLES',                 ' MADE WITH PROJ. ONTO "
                    "YZ,XZ,XY)'/)");
      vq::write(io, "(/' ATOM',5X,'OLD',1X,' CELL',4X,'RX(ANG)',4X,'YZ',6X,'XZ',          6X,'XY')");
      const char* rowf = "(1X,A8,1X,I2,1X,3I2,2X,F8.4,3(2X,F6.2))";
      const auto cl = u.cluster_of(c);
      // Entry 0 of the geometry table is the centre itself and entry i is neighbour i - 1 of its
      // cluster. The table must therefore be the one made for this centre and hold at most one
      // entry more than the cluster.
      for (std::size_t i = 0; i < v.geome.size(); ++i) {
        const GeomEntry& g = v.geome[i];
        const int atom = i == 0 ? u.at(c).cell_atom : cl[i - 1].atom;
        vq::write(io, rowf, i == 0 ? unique_label(v, c) : padded(v.crystal.atom_labels(atom), 8), atom, g.cell,
                  g.dist * kBohr, g.angle);
      }
      cridis(v, n, int(cl.size()), c, kTlap);
    };
    // The grid leaves out the upper end of both angles: nphi = 8 gives phi = 0, 45, ... 315
    // degrees and ntheta = 4 gives theta = 0, 45, 90 and 135. At theta = 0 every phi yields the
    // same start, which the check for known points absorbs.
    for (int j = 1; j <= r.nphi && !run.ended; ++j) {
      const double phi = (j - 1) * 2.0 * kPi / r.nphi;
      for (int k = 1; k <= r.ntheta && !run.ended; ++k) {
        const double theta = (k - 1) * kPi / r.ntheta;
        const Vec3 p{centre[0] + radius * std::sin(theta) * std::cos(phi),
                     centre[1] + radius * std::sin(theta) * std::sin(phi), centre[2] + radius * std::cos(theta)};
        // Centre 0 keeps single_search from making a geometry table for an extra point.
        single_search(v, p, run, extra ? 0 : c, heading, atom_step);
      }
    }
    if (extra)
      vq::write(io, "(/' NON-NUCL. ATTR.',1X,A2,I3,'  NUMBER OF CPS FOUND:',I3)", std::string("PS"), c - nuniq,
                v.cpt.count());
    else
      vq::write(io, "(/' NON-EQUIV. ATOM',1X,A2,I3,'  NUMBER OF CPS FOUND:',I3)", u.at(c).symbol, c, v.cpt.count());
    if (v.cpt.count() != 0) lap_table(v, !extra);
  }
}

// ---- POINTS --------------------------------------------------------------

void point_search(Vqbas& v) {
  const SearchRequest& r = v.req;
  const int io = kListing;
  v.cpt.clear();
  Run run;
  run.nmax = r.lap_nmax;
  // starts and reached grow together, one element per given point, because the summary pairs them
  // by index.
  std::vector<Vec3> starts;
  std::vector<int> reached;
  auto heading = [&](int n) { vq::write(io, "(/' CP N.',1X,I3)", n); };
  auto atom_step = [&](int n, const CpProperties& p) { cluster_step(v, n, p.xyz, true); };
  for (int i = 0; i < r.nextra; ++i) {
    const Vec3& given = r.extra.at(std::size_t(i));
    // Kind 1 marks fractional coordinates, which are converted; other kinds are taken as
    // Cartesian.
    const Vec3 p = r.extra_kind.at(std::size_t(i)) == 1 ? tocar(v.crystal, given) : given;
    starts.push_back(p);
    reached.push_back(0);
    // Once nmax is reached the remaining points are no longer searched, but they still appear in
    // the summary, without a critical point.
    if (run.ended) continue;
    vq::write(io, "(/' *** CARTESIAN XYZ OF STARTING POINT (ANG) : ',3f10.3)", angstrom(p));
    // A start that ends on a known point gets that point's number, so several starts can share one
    // entry.
    reached.back() = single_search(v, p, run, 0, heading, atom_step).entry;
  }
  vq::write(io, "(//1X,6(1H*),' CP SEARCH SUMMARY  ',                              6(1H*)/)");
  vq::write(io, "('    STARTING POINT',19X,'CRITICAL POINT',                 /3X,'X',6X,'Y',6X,'Z',14X,'N.',6X,'X',"
                "5X,'Y',7X,'Z'/)");
  // The entry numbers are still valid here since the table has only been appended to during the
  // run.
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (reached[i] == 0)
      vq::write(io, "(3(F6.3,1X))", angstrom(starts[i]));
    else
      vq::write(io, "(3(F6.3,1X),10X,I2,3X,3(F6.3,1X))", angstrom(starts[i]), reached[i],
                angstrom(v.cpt.at(reached[i]).cpxyz));
  }
  if (v.cpt.count() == 0) {
    vq::write(io, "(/a,a)", std::string(" NO CPS FOUND MOVING FROM THE "), std::string("STARTING VALUES"));
    vq::write(io, "(/1X,79(1H*)/)");
    return;
  }
  lap_table(v, true);
}

// ---- LINE ----------------------------------------------------------------

void line_search(Vqbas& v) {
  const SearchRequest& r = v.req;
  const int io = kListing;
  const UniqueAtoms& u = v.lapuni;
  // Without extra points the line runs between atoms, and extra_kind then holds the unique atom's
  // number and the neighbour's number in its cluster instead of coordinate kinds.
  const bool atoms = r.nextra == 0;
  Vec3 a{}, b{};
  int ia1 = 0;
  const ClusterEntry* nb = nullptr;
  if (atoms) {
    ia1 = r.extra_kind.at(0);
    const int ia2 = r.extra_kind.at(1);
    // The atom number is checked first because the cluster, whose size limits the neighbour
    // number, is looked up with it.
    if (ia1 < 1 || ia1 > u.nuniq)
      erra(0, "LOCLAP",
           "IA1.GT.THAN.TOTAL NUMBER OF UNIQUE ATOMS: IA1 = " + std::to_string(ia1) + ", UNIQUE ATOMS = " +
               std::to_string(u.nuniq));
    const auto cl = u.cluster_of(ia1);
    if (ia2 < 1 || ia2 > int(cl.size()))
      erra(0, "LOCLAP",
           "NEIGHBOR NUMBER " + std::to_string(ia2) + " IS BEYOND THE " + std::to_string(cl.size()) +
               " ATOMS OF THE CLUSTER OF UNIQUE ATOM " + std::to_string(ia1));
    // The heading uses nb long after cl has gone out of scope, so it must point into storage that
    // outlives this block and is not reallocated during the search.
    nb = &cl[std::size_t(ia2 - 1)];
    a = u.at(ia1).xyz;
    b = nb->xyz;
    vq::write(io, "(/' *** SEARCH ALONG LINE: UNIQUE ATOM ',I3,1X,A8,          ' --- ',I3,1X,A8,' (',3I2,')')", ia1,
              unique_label(v, ia1), nb->atom, padded(v.crystal.atom_labels(nb->atom), 8), nb->cell);
  } else {
    // Both points are used as Cartesian bohr; their kinds are not consulted on this branch.
    a = r.extra.at(0);
    b = r.extra.at(1);
    vq::write(io, "(/,' SEARCH THROUGH POINTS   (ANG):',/,                              '                        "
                  "       ',3(F12.5,2X),/,                  '                               ',3(F12.5,2X))",
              angstrom(a), angstrom(b));
  }
  nmax_line(r.lap_nmax);
  vq::write(io, atoms ? "(/' BOND L. PERC. STEP ',F4.1,'%')" : "(/' PERCENTAGE STEP    ',F4.1,'%')", 100 * kLineStep);
  v.cpt.clear();
  Run run;
  run.nmax = r.lap_nmax;
  auto heading = [&](int n) {
    if (atoms)
      vq::write(io, "(//' CP N. ',I3,' BETWEEN UNIQUE ATOM ',                           I3,1X,A8,' AND NEIGHB. ',I3,"
                    "1X,A8,' (',3I2,')')",
                n, ia1, unique_label(v, ia1), nb->atom, padded(v.crystal.atom_labels(nb->atom), 8), nb->cell);
    else
      vq::write(io, "(/' CP N.',1X,I3)", n);
  };
  // Nearest atoms are kept in the entry only for a line between atoms.
  auto atom_step = [&](int n, const CpProperties& p) { cluster_step(v, n, p.xyz, atoms); };
  double t = 0.0;
  // t grows by repeated addition, so the last start meets b only to rounding. Neighbouring starts
  // often converge on one point, which is then stored once.
  for (int i = 1; i <= kLinePoints && !run.ended; ++i, t += kLineStep) {
    const Vec3 p{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    single_search(v, p, run, 0, heading, atom_step);
  }
  if (v.cpt.count() == 0) {
    if (atoms)
      vq::write(io, "(/' NO CRITICAL POINTS FOUND BETWEEN UNIQUE ATOM ',         I3,1X,A8,' AND NEIGHBOR ',I2,1X,A2)",
                ia1, unique_label(v, ia1), nb->atom, padded(v.crystal.atom_labels(nb->atom), 8));
    else
      vq::write(io, "(/' NO CRITICAL POINTS FOUND THROUGH THE TWO POINTS  ')");
    return;
  }
  lap_table(v, atoms || r.attractors == 1);
}

}  // namespace

// The range test guards the table index: z = 8 reads element 7, 0.66, while z = 0 or 93 gives 0.
double lap_sphere_radius(int z) { return z >= 1 && z <= 92 ? kSphere[z - 1] : 0.0; }

// The neighbour listing, the evaluator setting and the parameter listing come first, then the
// search for the mode; another mode ends after the listings.
void loclap(Vqbas& v) {
  SearchRequest& r = v.req;
  // The neighbour listing of a line request shows its own unique atom.
  const int kind = r.line_kind, atom = r.atom;
  if (r.mode == kLine) {
    r.line_kind = r.nextra == 0 ? 0 : 1;
    r.atom = r.nextra == 0 && !r.extra_kind.empty() ? r.extra_kind[0] : 0;
  }
  neigat(v, kTlap, r.mode, r.print_neigat);
  // The two fields were changed only for the neighbour listing; the request has its own values
  // back before the search reads it.
  r.line_kind = kind;
  r.atom = atom;
  echint(v, 4);
  vq::write(kListing, "(//1x,78(1H*)//' T O P O L O G I C A L  A N A L Y S ',      'I S  O F - (L A P L A C I A N  O F "
                      "  R H O) '//1x,78(1H*)/)");
  tlapout(v, r.mode, r.algorithm, r.attractors, r.maxstep, r.nneigh, r.debug == 1 ? 1 : 0, r.cptype, r.ntheta,
          r.nphi);
  switch (r.mode) {
    case 0: auto_search(v); break;
    case 1: point_search(v); break;
    case 2: line_search(v); break;
    default: break;
  }
}

}  // namespace vq::topology
