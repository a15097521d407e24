// Atom clusters: the unique atoms of the asymmetric unit with the clusters of
// crystal atoms around them (the table every search of the program works
// on), the cluster around a point (a seed point, a critical point, the end
// of a gradient path), the list of the atom pairs a pair search considers,
// and the evaluator's derivative order.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;

// One atom of a cluster.  atom is a place in the unit-cell list (its label
// is the cell atom's label); cell the lattice translation of this image.
struct ClusterEntry {
  int atom = 0;
  std::array<int, 3> cell{};
  double dist = 0.0;  // from the cluster's centre, bohr
  Vec3 xyz{};         // Cartesian, bohr
  std::string symbol = "XX";
  // 1: the pair (centre, this atom) repeats a pair listed before (an atom at
  // exactly the distance of the one before it, or a pair of the same two
  // labels and length); such pairs are not searched.
  int dup = 0;
  int parent = 0;  // the unique atom this atom is an image of
};

// A centre of the cluster table: a unique atom, or an extra centre after
// them (a non-nuclear attractor of the basin integration).
struct UniqueAtom {
  Vec3 xyz{};          // Cartesian, bohr
  double z = 0.0;      // atomic number
  std::string symbol = "XX";
  int cell_atom = 0;   // place in the unit-cell list (0 for an extra centre)
  int first = 1;       // place of its first cluster entry (1-based)
  int count = 0;       // entries of its cluster
  int nnbr = 0;        // neighbours the basin integration considers
};

// lapuni: the centres and the cluster table, the clusters one after the
// other in the order of their centres.
struct UniqueAtoms {
  static constexpr int kMaxEntries = 2999;  // cluster-table entries
  int nuniq = 0;  // unique atoms
  int jen = 0;    // centres of the basin integration (unique atoms and attractors)
  std::vector<UniqueAtom> atoms;       // atoms[k - 1]: centre k
  std::vector<ClusterEntry> cluster;   // the cluster table

  UniqueAtom& at(int k) { return atoms.at(std::size_t(k - 1)); }
  const UniqueAtom& at(int k) const { return atoms.at(std::size_t(k - 1)); }
  std::span<ClusterEntry> cluster_of(int k);
  std::span<const ClusterEntry> cluster_of(int k) const;
};

// trajec: the atom nearest to the end of a path.
struct NearestAtom {
  Vec3 xyz{};         // bohr
  double dist = 0.0;  // from the point, bohr
  int atom = 0;       // cell atom
  std::array<int, 3> cell{};
  std::string symbol = "XX";
};

// Cluster-builder callers: the automatic search, the density searches, the
// Laplacian searches, the basin integration, the end of a path.
enum ClusterMode { kClusterAuto = -1, kClusterDensity = 1, kClusterLaplacian = 2, kClusterBasin = 4, kClusterPath = 6 };

// The label of the unique atom k (8 characters).
std::string unique_label(const Vqbas& v, int k);

// Sets the evaluator's derivative order.
void echint(Vqbas& v, int order);

// The cluster of centre k of lapuni, appended to the cluster table: the
// neighbour count of the search request plus one atoms (the unique atom's
// neighbour count of the basin integration plus one in mode 4) within the
// cluster radius, the centre itself left out; listed unless quiet.  In mode
// 1 an atom at exactly the distance of the one before it is marked dup.
// More than 2999 table entries stop the program.
void cbuild(Vqbas& v, int k, int mode, int quiet);

// The cluster around a point, nothing left out: the neighbour count of the
// search request (4 in mode 6) atoms within the cluster radius, listed
// unless quiet.  Mode 6 (the end of a path) leaves the nearest in v.trajec.
std::vector<ClusterEntry> cbuild(Vqbas& v, const Vec3& point, int mode, int quiet);

// Lists the pairs of every unique atom with the atoms of its cluster that
// are not marked dup.
void ucoup(const Vqbas& v);

}  // namespace vq::topology
