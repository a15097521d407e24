// The run state of the residual-density map program vqrsd: the options of
// its master-file section, the crystal, the grid, the expansion counts, the
// map statistics and the atom list of the parameter file.  One RsdRun lives
// for the whole run and is passed to every step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/geometry.hpp"

namespace vq::maps::rsd {

using Vec3 = vq::Vec3;
using Mat3 = vq::Mat3;
using Hkl = std::array<int, 3>;

// Reals of the map pass's work array (complex values take two).
inline constexpr long work_size = 2999999;
// Expanded reflections per record of map.bin.
inline constexpr int block_size = 100;
// The map file between the expansion, the map pass and the peak search.
inline constexpr const char* map_file_name = "map.bin";

// Channels of the run.
struct RsdChannels {
  int list = 7;     // vq_rsd.out
  int fou = 11;     // vq.fou
  int cif = 12;     // vq_rsd.cif
  int map = 13;     // map.bin
  int par = 22;     // vq.res or vq.inp
  int master = 51;  // the scratch copy of vq.mas
  int grd = 99;     // vq_rsd.grd
  int pks = 83;     // vq_rsd.pks
};

// Map type: the coefficient of the map.
enum class MapType { fobs = 1, fmod1 = 2, fmod2 = 3, fobs_fmod1 = 4, fobs_fmod2 = 5, fmod1_fmod2 = 6 };

// The VQRSD section (SELECT lines) and its defaults.
struct RsdOptions {
  MapType type = MapType::fobs_fmod1;
  int kind = 1;  // 1 difference map, 3 observed-amplitude map, 4 model map
  double sig = 3.0;
  double snlmin = 0.0;
  double snlmax = 2.0;
  double phase = 0.0;
  double step = 0.1;  // grid step in angstroms
  std::string step_line;  // the SELECT line that set it (empty: the default)
  int npeak = 20;
  int nhole = 20;
  bool neutron = false;
  bool peakf = false;
  bool gridf = false;
};

// A symmetry operator of the SYMM cards: x' = rot x + trans.  irot is the
// rotation taken as 0 or +-1 per element; a reflection h goes to h irot.
struct RsdOperator {
  Mat3 rot{};
  Vec3 trans{};
  std::array<std::array<int, 3>, 3> irot{};
};

struct RsdCrystal {
  std::array<double, 6> cell{};  // a, b, c (angstroms), alpha, beta, gamma (degrees)
  double wave = 0.0;
  std::vector<RsdOperator> ops;  // the identity first
  int ncent = 1;                 // centring vectors, the first (0,0,0)
  std::array<Vec3, 4> centring{};
  int centric = 0;  // 1 for LATT C
  int latt = 1;     // 1 P, 2 A, 3 B, 4 C, 5 I, 6 F, 7 R
  vq::Cell metric;  // volume, direct and reciprocal metric of the cell
  int natexp = 0;   // expected atoms in the asymmetric unit
};

// Grid points along a, b and c.
struct RsdGrid {
  int nx = 0, ny = 0, nz = 0;
};

// Counts of the reflection expansion.
struct RsdExpansion {
  long accepted = 0;     // input records taken into the map
  long stored = 0;       // expanded reflections written to map.bin (one per index)
  long outside = 0;      // records outside the sin(theta)/lambda limits
  long phase_cut = 0;    // records dropped by the PHASE cutoff
  long sig_cut = 0;      // records below the SIG cutoff
  long absent = 0;       // records the space group forbids (systematic absences)
  double f000 = 0.0;
  std::array<int, 3> hklmax{};  // largest |h|, |k|, |l| stored
  double amplitude_sum = 0.0;
};

// Scale and statistics of the map.  A Fourier sum times `scale` is the
// density times `scale0` (10 or 100), the map unit of the listing.  The
// integer sections of map.bin hold the density times `per_rho`, which the
// map pass sets from the largest value the coefficients can give, so that
// the peak search resolves a flat map as finely as a steep one.
struct RsdMapScale {
  double scale0 = -1.0;
  double scale = -1.0;
  double offset = 0.0;
  double per_rho = 0.0;  // integers of map.bin per e/A^3
  double rhomin = 0.0;   // in map units (density times scale0)
  double rhomax = 0.0;
  double rms = 0.0;      // in electrons per cubic angstrom
};

// One atom of the parameter file.
struct RsdAtom {
  std::string label;
  Vec3 x{};
  double occ = 1.0;
  std::array<double, 6> u{0.05, 0.0, 0.0, 0.0, 0.0, 0.0};
  int type = 0;  // element type, 1-based
};

struct RsdElementType {
  std::string symbol;  // two characters, the second may be blank
  double radius = 0.0; // covalent radius, angstroms
};

struct RsdAtomList {
  std::vector<RsdAtom> atoms;
  std::vector<RsdElementType> types;
};

// CPU seconds of the stages of the map (for the benchmark and the listing
// at verbosity above 1).
struct RsdTimings {
  double expansion = 0.0;  // reading, selecting and expanding the reflections
  double pass1 = 0.0;      // slabs of h planes: map.bin read, transform along b, scratch file
  double pass2 = 0.0;      // blocks of y rows: scratch file read, transforms along a and c
  double map_file = 0.0;   // scaling, extremes and the integer sections of map.bin
  double grid_file = 0.0;  // the text grid file
  double search = 0.0;     // peaks, holes and their interpretation
};

struct RsdRun {
  std::string cid, mid, date, time;
  RsdChannels ch;
  RsdOptions opt;
  RsdCrystal xtal;
  RsdGrid grid;
  RsdExpansion exp;
  RsdMapScale map;
  RsdAtomList model;
  RsdTimings timing;
  bool listing_open = false;
  bool cif_open = false;
  std::string cif_name;
  bool remove_old_cif = false;  // a map without CIF items: an older vq_rsd.cif goes at a good end
};

}  // namespace vq::maps::rsd
