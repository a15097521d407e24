// Atom clusters of the topology program.
#include "topology/cluster.hpp"

#include <algorithm>
#include <cmath>

#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/crystal.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Builds lists of crystal atoms around a centre, nearest first, and prints them. Both cbuild
// overloads go through neighbours, which runs the crystal search and copies its result out of
// v.crystal. The overload for centre k appends to the shared table v.lapuni.cluster and records
// first and count, through which cluster_of and then ucoup find the entries; the one for a point
// returns its list and leaves the table alone. The centres therefore have to be built before ucoup
// lists their pairs.
constexpr const char* kColumns = "' NEW  OLD   CELL  ATOM',11X,'COORD.(ANG)',12X,' DISTANCE',       ' (ANG)'";
// Atoms this near the centre of a unique atom's cluster are the atom itself (bohr).
constexpr double kSelf = 0.001;

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The crystal atoms nearest to centre (bohr), at most nwant within the
// cluster radius, by increasing distance: entries of the neighbour list.
std::vector<ClusterEntry> neighbours(Vqbas& v, const Vec3& centre, int nwant) {
  std::vector<ClusterEntry> list;
  if (nwant < 1) return list;
  Crystal& c = v.crystal;
  c.iatmode = 0;
  // Column 1 of nbxyz carries the centre into the search and is read back below as the first atom
  // found. Each search thus overwrites the one before, so the hits are copied into entries of
  // their own.
  for (int a = 1; a <= 3; ++a) c.nbxyz(a, 1) = centre[std::size_t(a - 1)];
  int count = 0;
  // The neighbour search keeps at least two entries; one atom is the nearest of two.
  matvq(v, count, v.req.cluster_radius, -1e-10, std::max(nwant, 2));
  // The search may return more than was asked for: with nwant 1 and count 2 only entry 1 is taken.
  for (int i = 1; i <= std::min(count, nwant); ++i) {
    ClusterEntry e;
    e.atom = c.nbpar(i);
    e.cell = {c.nbtr(1, i), c.nbtr(2, i), c.nbtr(3, i)};
    e.xyz = {c.nbxyz(1, i), c.nbxyz(2, i), c.nbxyz(3, i)};
    e.dist = distance(e.xyz, centre);
    e.symbol = c.symbols(e.atom);
    e.parent = c.parent(e.atom);
    list.push_back(e);
  }
  return list;
}

void list_line(const Vqbas& v, int number, const ClusterEntry& e) {
  vq::write(kListing, "(2(I3,2X),3I2,2X,A8,3F8.3,3X,F12.3)", number, e.atom, e.cell, padded(v.crystal.atom_labels(e.atom), 8),
            Vec3{e.xyz[0] * kBohr, e.xyz[1] * kBohr, e.xyz[2] * kBohr}, e.dist * kBohr);
}

}  // namespace

// first is 1-based: first 11 and count 3 give the vector elements 10 to 12. The span points into
// the vector, so it goes stale when a later cbuild makes the table reallocate.
std::span<ClusterEntry> UniqueAtoms::cluster_of(int k) {
  const UniqueAtom& u = at(k);
  return std::span<ClusterEntry>(cluster).subspan(std::size_t(u.first - 1), std::size_t(u.count));
}

std::span<const ClusterEntry> UniqueAtoms::cluster_of(int k) const {
  const UniqueAtom& u = at(k);
  return std::span<const ClusterEntry>(cluster).subspan(std::size_t(u.first - 1), std::size_t(u.count));
}

// An extra centre has cell_atom 0 and so no place in the unit-cell labels; its symbol, filled to
// the same 8 characters, stands in.
std::string unique_label(const Vqbas& v, int k) {
  const int atom = v.lapuni.at(k).cell_atom;
  return atom > 0 ? padded(v.crystal.atom_labels(atom), 8) : padded(v.lapuni.at(k).symbol, 8);
}

void echint(Vqbas& v, int order) { v.dergr = order; }

void cbuild(Vqbas& v, int k, int mode, int quiet) {
  UniqueAtoms& u = v.lapuni;
  UniqueAtom& centre = u.at(k);
  const bool nucleus = k <= u.nuniq;
  // One more is requested because a unique atom finds itself too. With nneigh 6 the search is
  // asked for 7 and at most 6 remain; an extra centre drops nothing and may keep all 7.
  const int nwant = (mode == kClusterBasin ? centre.nnbr : v.req.nneigh) + 1;
  // The atom itself is left out of its own cluster.
  std::vector<ClusterEntry> kept;
  for (const ClusterEntry& e : neighbours(v, centre.xyz, nwant))
    if (!nucleus || e.dist > kSelf) kept.push_back(e);
  if (quiet == 0) {
    if (nucleus)
      vq::write(kListing,
                std::string("(/1X,'UNIQUE ATOM',1X,I3,1X,A8,1X,                         '(N.',I3,' IN UNIT CELL), "
                            "CLUSTER OF ',I3,' ATOMS',/,             ") +
                    kColumns + ")",
                k, unique_label(v, k), centre.cell_atom, int(kept.size()));
    else
      vq::write(kListing,
                std::string("(/'PSEUDO-ATOM',2X,I2,1X,A2,                               ' CLUSTER OF ',I2,' "
                            "ATOMS',/,                                     ") +
                    kColumns + ")",
                k, centre.symbol, int(kept.size()));
  }
  // The cluster starts behind whatever the table holds. Nothing is cleared here, so building a
  // centre twice appends a second cluster and moves first to it, while the old entries still count
  // towards kMaxEntries.
  centre.first = int(u.cluster.size()) + 1;
  centre.count = 0;
  for (ClusterEntry e : kept) {
    if (quiet == 0) list_line(v, centre.count + 1, e);
    if (int(u.cluster.size()) >= UniqueAtoms::kMaxEntries) erra(0, "CBUILD", "INCREASE LOCAL PARAMETER NTOMAX");
    e.dup = 0;
    // The count test keeps the first entry from being compared with the last one of the previous
    // centre. Equality is exact: distances 2.0, 2.0, 2.0, 3.5 give dup 0, 1, 1, 0.
    if (mode == kClusterDensity && centre.count > 0 && e.dist == u.cluster.back().dist) e.dup = 1;
    u.cluster.push_back(e);
    ++centre.count;
  }
  // Centres are built in order: the next one starts behind this one.
  if (std::size_t(k) < u.atoms.size()) u.at(k + 1).first = int(u.cluster.size()) + 1;
}

std::vector<ClusterEntry> cbuild(Vqbas& v, const Vec3& point, int mode, int quiet) {
  const int nwant = mode == kClusterPath ? 4 : v.req.nneigh;
  std::vector<ClusterEntry> listed = neighbours(v, point, nwant);
  if (quiet == 0) {
    const char* title = mode == kClusterAuto   ? "(/' CLUSTER OF ATOMS AROUND THE SEED POINT OR NUCLEUS ',/, "
                        : mode == kClusterPath ? "(/' CLUSTER OF ATOMS AROUND THE TERMINUS OF THE PATH ',/,  "
                                               : "(/' CLUSTER OF ATOMS AROUND THE CP ',/,                    ";
    vq::write(kListing, std::string(title) + kColumns + ")");
    for (std::size_t i = 0; i < listed.size(); ++i) list_line(v, int(i) + 1, listed[i]);
  }
  if (mode == kClusterPath) {
    // Reset first, so that a path end with no atom within the radius leaves atom 0 and not the
    // result of an earlier path.
    v.trajec = NearestAtom{};
    if (!listed.empty()) {
      const ClusterEntry& e = listed.front();
      v.trajec = {e.xyz, e.dist, e.atom, e.cell, e.symbol};
    }
    vq::write(kListing, "(/)");
  }
  return listed;
}

void ucoup(const Vqbas& v) {
  const int io = kListing;
  vq::write(io, "(1X,79(1H*))");
  vq::write(io, "(9X,'TOPOLOGICAL ANALYSIS OF RHO : UNIQUE ATOM PAIRS',      ' CONSIDERED')");
  vq::write(io, "(1X,79(1H*))");
  const UniqueAtoms& u = v.lapuni;
  for (int k = 1; k <= u.nuniq; ++k) {
    vq::write(io, "(/' UNIQUE ATOM',2X,I2,2X,A8)", k, unique_label(v, k));
    const auto cl = u.cluster_of(k);
    // True for an empty cluster as well as for one with nothing but repeats, so the column heading
    // is never printed without a line below it.
    if (std::none_of(cl.begin(), cl.end(), [](const ClusterEntry& e) { return e.dup != 1; })) continue;
    vq::write(io, "(/2X,'NEW',3X,'ATOM',6X,'OLD',3X,'CELL',                    10X,'COORD. (ANG)',9X,'DISTANCE (ANG)')");
    for (std::size_t i = 0; i < cl.size(); ++i) {
      const ClusterEntry& e = cl[i];
      if (e.dup == 1) continue;
      // The number is the place in the cluster, not a running count, so skipped repeats leave
      // gaps: dup 0, 1, 0 prints 1 and 3.
      vq::write(io, "(1X,I3,4X,A7,2X,I3,3X,3I2,3X,3F8.3,2X,F12.3)", int(i) + 1,
                padded(v.crystal.atom_labels(e.atom), 8).substr(0, 7), e.atom, e.cell,
                Vec3{e.xyz[0] * kBohr, e.xyz[1] * kBohr, e.xyz[2] * kBohr}, e.dist * kBohr);
    }
  }
}

}  // namespace vq::topology
