// The automatic critical-point search and the unique-atom clusters.
#include "topology/autosearch.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/geometry.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"
#include "common/units.hpp"
#include "density/misc.hpp"
#include "topology/cluster.hpp"
#include "topology/conditions.hpp"
#include "topology/cpsteps.hpp"
#include "topology/cptable.hpp"
#include "topology/crystal.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/paths.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// The triangle list of the ring stage was sized for the largest cluster
// (3000 atoms): 3000 x 2999 / 2 sums.
constexpr int kMaxTriangles = 4498500;

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

Vec3 midpoint(const Vec3& a, const Vec3& b) { return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2}; }

Vec3 angstrom(const Vec3& p) { return {p[0] * kBohr, p[1] * kBohr, p[2] * kBohr}; }

void stage_heading(const char* type) {
  vq::write(kListing, "(//1X,21(1H*)/,1X,'SEARCH FOR ',A6,' CPS'/,1X,21(1H*))", std::string(type));
}

void pair_heading(const Vqbas& v, int k) {
  vq::write(kListing, "(//' ********** CP SEARCH AMONG ATOM PAIRS WITH',' UNIQUE ATOM',I4,2X,A8,' **********'/)", k,
            unique_label(v, k));
}

// An atom pair of a seed-point cluster: entries i < j (0-based) and their distance.
struct Pair {
  int i, j;
  double d;
};

// The pairs of the seed cluster that are searched: those within the
// threshold, less a pair whose length (within 1e-8 bohr) and whose two
// parent atoms (in either order) have both been listed already.
std::vector<Pair> seed_pairs(const std::vector<ClusterEntry>& cl, double threshold) {
  std::vector<Pair> pairs;
  std::multiset<double> lengths;
  std::set<std::pair<int, int>> parents;
  for (int i = 0; i < int(cl.size()); ++i)
    for (int j = i + 1; j < int(cl.size()); ++j) {
      const double d = distance(cl[std::size_t(i)].xyz, cl[std::size_t(j)].xyz);
      if (d * kBohr > threshold) continue;
      const int pi = cl[std::size_t(i)].parent, pj = cl[std::size_t(j)].parent;
      const std::pair<int, int> key{std::min(pi, pj), std::max(pi, pj)};
      const auto near = lengths.lower_bound(d - 1e-8);
      if (near != lengths.end() && *near <= d + 1e-8 && parents.count(key) != 0) continue;
      pairs.push_back({i, j, d});
      lengths.insert(d);
      parents.insert(key);
    }
  return pairs;
}

// The symmetry images (bohr) of point p, every operator and lattice
// translation, that lie within reach of the point q, q itself left out.
std::vector<Vec3> images_near(const Vqbas& v, const Vec3& p, const Vec3& q, double reach) {
  const Crystal& c = v.crystal;
  const Vec3 fp = tofra(c, p), fq = tofra(c, q);
  const density::Vec3 h = density::cell_heights(v.model.cell);
  std::vector<Vec3> out;
  for (const vq::SymOp& op : v.model.vqsymm.ops) {
    const Vec3 y = vq::apply(op, fp);
    // The translations t with |y + t - q| <= reach along each axis.
    std::array<int, 3> lo{}, hi{};
    for (std::size_t a = 0; a < 3; ++a) {
      const double span = reach * kBohr / h[a];
      lo[a] = int(std::ceil(fq[a] - y[a] - span));
      hi[a] = int(std::floor(fq[a] - y[a] + span));
    }
    for (int t0 = lo[0]; t0 <= hi[0]; ++t0)
      for (int t1 = lo[1]; t1 <= hi[1]; ++t1)
        for (int t2 = lo[2]; t2 <= hi[2]; ++t2) {
          const Vec3 x = tocar(c, {y[0] + t0, y[1] + t1, y[2] + t2});
          const double d = distance(x, q);
          if (d > reach || d < kSamePoint) continue;
          const bool seen =
              std::any_of(out.begin(), out.end(), [&](const Vec3& z) { return distance(z, x) < kSamePoint; });
          if (!seen) out.push_back(x);
        }
  }
  return out;
}

void list_seed_cluster(const Vqbas& v, const std::vector<ClusterEntry>& cl, const std::vector<Pair>& pairs) {
  const int io = kListing;
  vq::write(io, "(/' UNIQUE ATOMS AROUND THE SEED POINT OR NUCLEUS',/,' NEW  OLD   CELL  ATOM',11X,'COORD.(ANG)',12X,"
                "' DISTANCE (ANG)')");
  std::set<int> seen;
  int n = 0;
  for (const ClusterEntry& e : cl) {
    if (!seen.insert(e.parent).second) continue;
    vq::write(io, "(I3,1X,I4,2x,3I2,2x,a8,3f8.3,3x,f12.3)", ++n, e.atom, e.cell, padded(v.crystal.atom_labels(e.atom), 8),
              angstrom(e.xyz), e.dist * kBohr);
  }
  vq::write(io, "(/' ATOM PAIRS CONSIDERED AROUND THE SEED POINT',' OR NUCLEUS',/,3X,'PAIR',4X,'----- ATOM I ----',"
                "4X,'----- ATOM J ----',5X,'DISTANCE (ANG)')");
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const ClusterEntry& a = cl[std::size_t(pairs[p].i)];
    const ClusterEntry& b = cl[std::size_t(pairs[p].j)];
    vq::write(io, "(3X,I3,4X,A8,I3,3I2,3X,'-',3x,A8,I3,3I2,3X,F11.3)", int(p) + 1,
              padded(v.crystal.atom_labels(a.atom), 8), a.atom, a.cell, padded(v.crystal.atom_labels(b.atom), 8),
              b.atom, b.cell, pairs[p].d * kBohr);
  }
}

}  // namespace

void write_rho_title() {
  vq::write(kListing, "(//1X,13(1H*),' T O P O L O G I C A L  A N A L Y S I S','  O F  R H O ',13(1H*)/)");
}

void neigat(Vqbas& v, int code, int mode, int listing) {
  UniqueAtoms& u = v.lapuni;
  const Crystal& c = v.crystal;
  u.nuniq = c.nuniq;
  if (int(u.atoms.size()) < u.nuniq) u.atoms.resize(std::size_t(u.nuniq));
  for (int k = 1; k <= u.nuniq; ++k) {
    const int atom = c.kfirst(k);
    if (atom == 0)
      erri(0, k, "NEIGAT", "NO ATOM OF THE UNIT CELL IS AN IMAGE OF THE ASYMMETRIC-UNIT ATOM NUMBER");
    UniqueAtom& a = u.at(k);
    a.xyz = {c.xyz(1, atom), c.xyz(2, atom), c.xyz(3, atom)};
    a.z = c.iz(atom);
    a.symbol = c.symbols(atom);
    a.cell_atom = atom;
  }
  if (listing == 0) return;
  u.cluster.clear();

  // The one atom whose lists a line request shows (mode 2), or 0 for all.
  const SearchRequest& r = v.req;
  const bool one = mode == kLine;
  const int shown = one && r.line_kind == 0 ? r.atom : 0;
  const int io = kListing;
  if (r.nneigh >= 1) {
    vq::write(io, "(/' NEIGHBORS OF THE NON-EQUIVALENT (UNIQUE) ATOMS',/,' NNB = NUMBER OF NEIGHBORS AT DISTANCE R')");
    vq::write(io, "(/'   N ATOM     NNB      R(ANG)   NEIGHBORS (CELL ATOM, LABEL, TRANSLATION)')");
  }
  Crystal& cw = v.crystal;
  for (int k = 1; k <= u.nuniq; ++k) {
    if (one && k != shown) continue;
    vq::write_line(io, "");
    cw.icur = u.at(k).cell_atom;
    cw.iatmode = 1;
    int count = 0;
    matvq(v, count, 3.0, 0.001, r.nneigh + 1);
    cw.iatmode = 0;
  }

  if (mode != kPairs && mode != kLine && mode != 4) return;
  int ncentres = u.nuniq;
  const std::string stars(79, '*');
  if (code == kTlap || code == kAtbp) {
    vq::write(io, "(1x,a)", stars);
    if (code == kAtbp) {
      vq::write(io, "(13x,a,a)", std::string("ATOMIC BASIN INTEGRATION : ATOMIC CLUSTERS"), std::string(" CONSIDERED"));
      ncentres = std::max(u.jen, u.nuniq);
    } else {
      vq::write(io, "(7x,a,a)", std::string("TOPOLOGICAL ANALYSIS OF -(LAP(RHO)) : ATOMIC"),
                std::string(" CLUSTERS CONSIDERED"));
    }
    vq::write(io, "(1x,a)", stars);
  }
  vq::write(io, "(/' CLUSTERS AROUND EACH OF THE UNIQUE ATOMS')");
  if (code == kAtbp) v.req.cluster_radius = 10.0;
  if (ncentres > 0) u.at(1).first = 1;
  for (int k = 1; k <= ncentres; ++k) {
    const bool quiet = mode == 4 || (one && k != shown);
    cbuild(v, k, code, quiet ? 1 : 0);
  }
}

void natuni(Vqbas& v) {
  UniqueAtoms& u = v.lapuni;
  // Pairs by their two labels (either order), with the lengths seen.
  std::map<std::pair<std::string, std::string>, std::vector<double>> seen;
  for (int k = 1; k <= u.nuniq; ++k) {
    const std::string lk = unique_label(v, k);
    for (ClusterEntry& e : u.cluster_of(k)) {
      const std::string la = padded(v.crystal.atom_labels(e.atom), 8);
      std::vector<double>& lengths = seen[std::minmax(lk, la)];
      for (const double d : lengths)
        if (std::abs(d - e.dist) <= 1e-5) {
          e.dup = 1;
          break;
        }
      lengths.push_back(e.dist);
    }
  }
  ucoup(v);
}

void drisea(Vqbas& v, Vec3& point, double stepcap, int& found, int attractors, int maxstep, int debug, int target,
            int order, int /*print*/) {
  vecfol(v, point, found, maxstep, debug, target, stepcap);
  if (found == 0) return;
  const CpProperties p = analyse_point(v, point);
  // A search that ends on a nucleus has met the cusp of the density there,
  // where the evaluator's gradient vanishes: no critical point.
  if (const int a = nucleus_at(v, point); a != 0) {
    const density::Model& m = v.model;
    vq::write(kListing, "(/' THE SEARCH ENDS ON THE NUCLEUS OF ',A,' (',3F10.4,' ANG): NO CRITICAL POINT IS ADDED')",
              vq::trimmed(m.labels.atlab(a)), Vec3{m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)});
    echint(v, order);
    return;
  }
  // A point found before, or a symmetry image of one, is no new point.
  int isnew = 0;
  const int n = equivalent_entry(v, v.cpt, point, p.eig, p.type) != 0
                    ? 0
                    : newcri(v.cpt, 1, p.rho, p.lap, 0, 0, point, isnew);
  if (isnew == 0 || n == 0) {
    echint(v, order);
    return;
  }
  if (p.type == kBond) v.autosearch.bond_pairs.push_back(v.autosearch.current_pair);
  store_cp(v.cpt, n, p);
  write_cp_report(v, n, p);
  const std::vector<ClusterEntry> near = cbuild(v, point, kClusterDensity, 0);
  take_nearest_atoms(v.cpt.at(n), near);
  if (attractors == 1 && p.type == kBond) traje(v, debug, 1, 0, 0);
  echint(v, order);
}

void lofaut(Vqbas& v, int maxstep, int print, int stage, int mode, int attractors, int debug, double threshold,
            int frac, const Vec3& seed) {
  const int io = kListing;
  AutoSearchState& st = v.autosearch;
  UniqueAtoms& u = v.lapuni;
  echint(v, 2);
  debug = debug == 1 ? 1 : 0;
  if (threshold != 0.0) st.threshold = threshold;
  const double thr = st.threshold;
  v.cpt.clear();

  std::vector<Pair> pairs;
  int considered = 0;
  if (mode == kSeed) {
    const Vec3 centre = frac == 1 ? tocar(v.crystal, seed) : seed;
    vq::write(io, "(/a)", std::string(" COORDINATES OF THE SEED POINT "));
    vq::write(io, "(3x,a,3F12.5)", std::string("FRACTIONAL      : "), tofra(v.crystal, centre));
    vq::write(io, "(3x,a,3F12.4)", std::string("CARTESIAN (ANG) : "), angstrom(centre));
    neigat(v, kTrho, kPairs, 0);
    std::vector<ClusterEntry> cl = cbuild(v, centre, kClusterAuto, 0);
    if (int(cl.size()) > UniqueAtoms::kMaxEntries) erra(0, "CBUILD", "INCREASE LOCAL PARAMETER NTOMAX");
    u.cluster = std::move(cl);
    pairs = seed_pairs(u.cluster, thr);
    list_seed_cluster(v, u.cluster, pairs);
    considered = int(pairs.size());
  } else {
    neigat(v, kTrho, kPairs, 1);
    natuni(v);
    considered = int(std::count_if(u.cluster.begin(), u.cluster.end(), [](const ClusterEntry& e) { return e.dup != 1; }));
  }
  // The searches below build the clusters of their points apart: the table stays.
  const std::vector<ClusterEntry>& cluster = u.cluster;

  write_rho_title();
  trhoout(v, mode, 1, attractors, maxstep, v.req.nneigh, thr, debug, considered, 1);

  auto search = [&](const Vec3& start, int target) {
    Vec3 p = start;
    int found = 0;
    drisea(v, p, kStepCap[std::size_t(target)], found, attractors, maxstep, debug, target, 2, print);
  };

  // Bond points.
  stage_heading("(3,-1)");
  st.bond_pairs.clear();
  int investigated = 0;
  if (mode == kSeed) {
    for (const Pair& pr : pairs) {
      st.current_pair = pr.d;
      search(midpoint(cluster[std::size_t(pr.i)].xyz, cluster[std::size_t(pr.j)].xyz), 1);
    }
    investigated = int(pairs.size());
  } else {
    for (int k = 1; k <= u.nuniq; ++k) {
      pair_heading(v, k);
      const UniqueAtom& a = u.at(k);
      for (int e = a.first; e < a.first + a.count; ++e) {
        const ClusterEntry& c = cluster[std::size_t(e - 1)];
        if (c.dup == 1 || c.dist * kBohr > thr) continue;
        ++investigated;
        st.current_pair = c.dist;
        search(midpoint(a.xyz, c.xyz), 1);
      }
    }
  }

  if (stage != 1) {
    // Ring points: triangles with an edge as long as a pair that gave a
    // bond point; a triangle whose distance sum was met before is the same
    // ring seen again.
    stage_heading("(3,+1)");
    std::unordered_set<double> sums;
    const int n = int(cluster.size());
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) {
        const Vec3& xi = cluster[std::size_t(i)].xyz;
        const Vec3& xj = cluster[std::size_t(j)].xyz;
        const double dij = distance(xi, xj);
        if (std::none_of(st.bond_pairs.begin(), st.bond_pairs.end(),
                         [&](double b) { return std::abs(b - dij) <= 1e-6; }))
          continue;
        for (int k = j + 1; k < n; ++k) {
          const Vec3& xk = cluster[std::size_t(k)].xyz;
          const Vec3 c{(xi[0] + xj[0] + xk[0]) / 3, (xi[1] + xj[1] + xk[1]) / 3, (xi[2] + xj[2] + xk[2]) / 3};
          const double ri = distance(xi, c), rj = distance(xj, c), rk = distance(xk, c);
          if (!(ri < 12.0 && rj < 12.0 && rk < 12.0)) continue;
          if (!(std::abs(ri - rj) < 4.0 && std::abs(ri - rk) < 4.0 && std::abs(rj - rk) < 4.0)) continue;
          const double s = ri + rj + rk;
          if (int(sums.size()) + 1 >= kMaxTriangles) erri(0, kMaxTriangles, "LOFAUT", " INCREASE LOCAL PARAMETER NTOM ");
          if (!sums.insert(s).second) continue;
          search(c, 2);
        }
      }

    // The points symmetry fixes: each is a critical point (or a nucleus) of
    // the crystal's density; the search there confirms it and classifies it.
    if (mode == kCluster) {
      vq::write(io, "(//1X,39(1H*)/,1X,'SEARCH AT THE POINTS FIXED BY SYMMETRY'/,1X,39(1H*))");
      st.current_pair = 0.0;
      for (const Vec3& f : isolated_fixed_points(v)) {
        const Vec3 start = tocar(v.crystal, f);
        if (nucleus_at(v, start) != 0) continue;
        const CpProperties here = analyse_point(v, start);
        // crinat's code is the number of negative curvatures; the target of
        // the search counts them the other way round.
        if (here.type == kDegenerate) continue;
        search(start, 3 - here.type);
      }
    }

    // Cage points: midpoints of pairs of ring points.  The table holds one
    // point of each set of symmetry images, so the pairs are those of every
    // ring point with the images of the ring points (itself included) within
    // the pair threshold.
    stage_heading("(3,+3)");
    std::vector<Vec3> rings;
    for (int i = 1; i <= v.cpt.count(); ++i)
      if (v.cpt.at(i).cptyp == kRing) rings.push_back(v.cpt.at(i).cpxyz);
    for (std::size_t i = 0; i < rings.size(); ++i)
      for (std::size_t j = i; j < rings.size(); ++j)
        for (const Vec3& image : images_near(v, rings[j], rings[i], thr / kBohr))
          search(midpoint(rings[i], image), 3);
    if (v.cpt.count() == 0) {
      vq::write(io, "(//1X,10(1H*),' NO CRITICAL POINTS FOUND ',10(1H*)//)");
      return;
    }
  }

  vq::write(io, "(//' NUMBER OF ATOM PAIRS INVESTIGATED:',2X,I4/' NUMBER OF UNIQUE CRIT. PTS. FOUND:',2X,I4)",
            investigated, v.cpt.count());
  write_cp_table(v, v.cpt, CpTableForm::kAutomatic);
  // The clusters of all unique atoms cover the cell: its points in full.
  if (mode == kCluster && stage != 1) write_cell_count(v, v.cpt);
}

}  // namespace vq::topology
