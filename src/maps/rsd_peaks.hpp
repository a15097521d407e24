// Peaks and holes of the residual-density map and their interpretation:
// the shared state of the search and the small geometric routines that
// every step uses.
//
// The search streams map.bin section by section, finds maxima over 18
// neighbours, refines them by a quadratic fit and merges those related by
// symmetry or closer than 0.85 A; the interpretation joins the peaks and the
// atoms of the parameter file into clusters at bonding distance, reads each
// cluster as molecule fragments and prints tables and plots.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "maps/rsd_run.hpp"

namespace vq::maps::rsd {

// A peak, hole or atom: fractional position and a fourth value (map height
// in integer units during the search, e/A^3 after it, the marker 10000 for
// atoms of the parameter file, -10000 for a peak that coincides with one).
struct PeakRecord {
  Vec3 x{};
  double h = 0.0;
};

inline constexpr double atom_marker = 10000.0;
inline constexpr double coincident_marker = -10000.0;
// Peaks the search keeps at once, and the entries of the working list.
inline constexpr int search_capacity = 220;
inline constexpr int max_working = search_capacity - 20;

// A bond of the working list: entries i and j (1-based) and the distance in
// mA; each bonded pair is held twice, (i, j) and (j, i).
struct Bond {
  int i = 0, j = 0, d = 0;
  auto operator<=>(const Bond&) const = default;
};

// A contact of cluster c with itself through a symmetry image, p <= q.
struct CrossLink {
  int c = 0, p = 0, q = 0;
  auto operator<=>(const CrossLink&) const = default;
};

struct SearchState {
  // The map header.
  std::string title = std::string(72, ' ');
  int kind = 1;
  double scale = 0.0;  // map scale / V
  std::array<double, 6> cell{};
  int nsym = 1, centric = 0, latt = 1, natexp = 0;
  std::vector<Vec3> t;               // translations of the operators
  std::vector<Mat3> r;               // their rotations, R(i, j) the coefficient of x_j in x'_i
  int ncent = 1;
  std::array<Vec3, 4> cv{};          // centring vectors
  int na = 0, nb = 0, nc = 0;        // grid points along a, b, c

  // Metric and limits.
  Mat3 g{};
  Vec3 box{};  // box half-widths (fractions) for the current distance
  double score_factor = 2.0;
  double best_score = 0.0;

  // Settings.
  int n_search = 0, n_use = 0, n_holes = 0;
  int neq = 1;
  int lunit = 7;   // listing
  int punit = -1;  // peak file, negative when there is none
  double factor = 0.0;  // integer map unit to e/A^3
  int peaks_asked = 0, holes_asked = 0;  // before the search (its counts may come back lower)
  double cos_min_angle = 0.0, cos_max_angle = 0.0;
  double bmin2 = 0.0, bmax2 = 0.0, dtab2 = 0.0, merge2 = 0.0, contact2 = 0.0;
  double plot_factor = 6.0;
  bool include_holes = false;
  bool half = false;
  int natoms = 0;

  // The working list (1-based: entry 0 unused) and its labels.
  std::vector<PeakRecord> work = std::vector<PeakRecord>(1);
  std::vector<std::string> names = std::vector<std::string>(1);
  // Peaks and holes found, before the working list is assembled.
  std::vector<PeakRecord> found;
  std::vector<std::string> found_names;

  // Clusters (per working-list entry, 1-based).
  std::vector<int> cl, contact, earlier, frag, start_flag, deg;
  std::vector<int> cluster_size = std::vector<int>(1);  // 1-based
  int ncluster = 0, current = 0;
  std::vector<Bond> bonds;
  std::vector<CrossLink> cross;
  // Fragments of the current interpretation (1-based).
  std::vector<int> frag_size = std::vector<int>(1);
  int nfrag = 0;
  // Live bonds of the current cluster: for entry i the slots
  // adj_start[i] .. adj_start[i + 1] - 1, each second entry * 8192 + distance
  // in mA, 0 once removed.
  std::vector<int> adj_start, adj;

  // Sizes the per-entry arrays for n entries.
  void size_entries(int n);
};

// Sum over i, j of y_i G(i, j) x_j: with x = y = d the squared length in A^2.
double quad(const Vec3& x, const Vec3& y, const Mat3& g);

// The image of x under equivalent position k (1 .. neq): k - 1 = (s - 1) +
// nsym (m - 1) + nsym ncent u applies rotation and translation s, centring
// vector m and, with u = 1, the inversion of the rotated part.  Not reduced
// to the cell.
Vec3 oper(const SearchState& st, int k, const Vec3& x);

// Entry j of the working list under operator k, moved by whole cells next to
// entry i.  inside: the difference lies within the box half-widths on every
// axis (the later axes are not looked at once one is outside); d = x_i -
// image; shifts: 5 plus the cells added along each axis.
struct SymImage {
  bool inside = false;
  Vec3 image{};
  Vec3 d{};
  std::array<int, 3> shifts{5, 5, 5};
  bool plain(int k) const { return k == 1 && shifts == std::array<int, 3>{5, 5, 5}; }
};
SymImage jsymm(const SearchState& st, int i, int j, int k);

// Descending Shell sort of the first n records on component key (1..3 the
// coordinates, 4 the fourth value), in the pass and tie order that decides
// the label numbers of equal heights.
void sort(std::vector<PeakRecord>& v, int n, int key);

// Label k of kind 0 (PK(k)) or 2 (HL(k)), 8 characters.
std::string lbl(int k, int kind);

// A local maximum of the map (of minus the map for holes) at grid column x
// (1 .. na, na standing for 0), section m and row z (1 .. nc): its height in
// map units and its position refined by the quadratic fit.
struct GridMaximum {
  int x = 0, m = 0, z = 0;
  PeakRecord peak;
};

// Scans the sections of map.bin (open on unit, header as st) for local
// maxima of at least threshold (read again after every maximum reported),
// sign > 0 for the map, else for minus the map; only half the b axis when
// st.half.  Each maximum goes to found.
void scan_maxima(const SearchState& st, int unit, int sign, const int& threshold,
                 const std::function<void(const GridMaximum&)>& found);

// The threshold of scan attempt 0, 1, 2 in integer map units: 0, then
// -1 and -2 e/A^3 for a difference map (-10 and -20 for the others).
int lowered_threshold(const SearchState& st, int attempt);

// The peaks (n_search > 0) or holes (n_search < 0) of the map: sorted by
// height (integer units, positive for holes as well); n_search becomes the
// number found (with its sign) when fewer were found.
std::vector<PeakRecord> pksrch(const SearchState& st, int unit, int& n_search);

// " Only <found> <what>(s) found in the map, <asked> were searched for" on
// unit and the screen when the search found fewer than asked.
void short_list_note(int unit, std::string_view what, int found, int asked);

// Holes, comparison with the parameter-file atoms, the peak list, the peak
// file and the working list.
void getha(SearchState& st, const RsdRun& run, int unit);

}  // namespace vq::maps::rsd
