// The search requests that the section interpreter decodes from the TRHO and
// TLAP lines and the critical-point searches read: the search conditions,
// the start points, the current line request, the grid of start points and
// the Laplacian request.  Values a line does not set keep what the previous
// line left.  Lengths are bohr unless a field says otherwise.
#pragma once

#include <array>
#include <vector>

namespace vq::topology {

using Vec3 = std::array<double, 3>;

// Instruction codes of the section (loc_com's first field).
enum InstructionCode { kTrho = 1, kTlap = 2, kInsp = 3, kAtbp = 4, kPl2d = 5, kPl3d = 6 };

// Search modes: TRHO SEED -2, CLUSTER -1, PAIRS 0, POINTS 1, LINE 2, GRID 3,
// PROFILE 4; TLAP AUTO 0, POINTS 1, LINE 2.
enum SearchMode { kSeed = -2, kCluster = -1, kPairs = 0, kPoints = 1, kLine = 2, kGrid = 3, kProfile = 4 };

// Per centre of a Laplacian search (the unique atoms, then the extra points).
struct LapCentre {
  int select = 0;      // 1: search around this centre
  int nmax = 0;        // critical points of the requested type after which the search ends (0: no limit)
  double rstar = 0.0;  // radius, Angstrom
};

struct SearchRequest {
  // loc_com: the search conditions.
  int code = 0;          // instruction code
  int mode = kPairs;     // search mode
  int algorithm = 0;     // 0 Newton-Raphson, 1 eigenvector following, 2 analytic
  int maxstep = 0;       // steps of one search
  int print = 0;         // print level (0; no instruction changes it)
  int attractors = 0;    // 1: trace the bond paths (atomic-graph lines) of the (3,-1) points found
  double threshold = 0;  // interatomic distance threshold, Angstrom (0: the searcher's own)
  int debug = 0;         // 1: list the steps of every search
  // loc_0: where a Newton-Raphson search starts along a pair (0: the
  // searcher's own), and the type wanted by eigenvector following: 0 (3,-3),
  // 1 (3,-1), 2 (3,+1), 3 (3,+3) (for TLAP the same codes of -Lap(rho)).
  double start_fraction = 0.0;
  int cptype = 0;
  // loc_1: the start points of TRHO POINTS (bohr, or fractional with frac_points 1).
  int frac_points = 0;
  std::vector<Vec3> points;
  // loc_2_4: the current line or profile request.
  int line_kind = 0;  // 0 atom line, 1 point line
  int atom = 0;       // unique atom
  int neighbour = 0;  // its neighbour (1 = the nearest)
  int frac_line = 0;  // 1: a and b are fractional
  Vec3 a{}, b{};
  double profile = 0.0;
  // loc_3: minimum, maximum and step of x, y and z of TRHO GRID (as given).
  std::array<double, 9> grid{};
  // locl_1: the Laplacian request.  centres: the unique atoms, then the
  // extra points; extra: the extra points (bohr), extra_kind 0 CAR, 1 FRA
  // (a LINE request keeps the unique atom in extra_kind[0] and the
  // neighbour number in extra_kind[1]).
  std::vector<LapCentre> centres;
  std::vector<Vec3> extra;
  std::vector<int> extra_kind;
  int nextra = 0;    // extra points of the request
  int lap_nmax = 0;  // nmax of a POINTS or LINE request
  int ntheta = 0, nphi = 0;  // angle intervals of TLAP AUTO
  // print_neigat: 1 lets the searches list the neighbours of their atoms.
  int print_neigat = 1;
  // parinf: neighbour count; cbuil: cluster radius (Angstrom).
  int nneigh = 4;
  double cluster_radius = 0.0;
};

}  // namespace vq::topology
