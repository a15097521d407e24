// The automatic search for the critical points of the density (TRHO SEED
// and TRHO CLUSTER): within a cluster of atoms, bond points from the
// midpoints of atom pairs, ring points from the centroids of atom triangles
// with an edge as long as a pair that gave a bond point, and cage points from
// the midpoints of pairs of ring points; every search is eigenvector
// following towards one type.  Also the preparation of the unique atoms and
// their clusters that every search of the program starts with, and the
// marking of equivalent atom pairs.
#pragma once

#include <array>
#include <vector>

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;

// Own state of the automatic search, kept over the run.
struct AutoSearchState {
  double threshold = 5.0;         // longest pair searched, Angstrom
  std::vector<double> bond_pairs;  // crsav: the pair distances that gave bond points (bohr)
  double current_pair = 0.0;       // the pair distance of the running search (bohr)
};

// Eigenvector-following step caps (bohr) by target type: (3,-3), (3,-1), (3,+1), (3,+3).
inline constexpr std::array<double, 4> kStepCap = {0.05, 0.2, 0.2, 0.2};

// The unique-atom table of v.lapuni from the unit cell; with listing != 0
// also the neighbours of the unique atoms and, for search modes 0, 2 and 4,
// one cluster per centre (code: the instruction, 1 TRHO, 2 TLAP, 4 ATBP).
// With listing 0 the cluster table of the previous build stays.
void neigat(Vqbas& v, int code, int mode, int listing);

// Marks the cluster entries whose pair (centre, atom) has the labels and,
// within 1e-5 bohr, the length of a pair before it; then lists the pairs.
void natuni(Vqbas& v);

// The automatic search: mode -2 one cluster around the seed point (frac 1:
// fractional, else Cartesian bohr), mode -1 the clusters of all unique
// atoms.  stage 1 stops after the bond points; threshold (Angstrom) 0 keeps
// the one in force.  The table v.cpt holds the points found.
void lofaut(Vqbas& v, int maxstep, int print, int stage, int mode, int attractors, int debug, double threshold,
            int frac, const Vec3& seed);

// One search from point towards target (1 (3,-1), 2 (3,+1), 3 (3,+3)): a
// new point is registered, reported and given its two nearest atoms, and
// its bond path traced when asked; found set to 1 when the search
// converged.  The evaluator is left at `order`.
void drisea(Vqbas& v, Vec3& point, double stepcap, int& found, int attractors, int maxstep, int debug, int target,
            int order, int print);

// The title line of the density searches.
void write_rho_title();

}  // namespace vq::topology
