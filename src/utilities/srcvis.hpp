// srcvis: how much each atomic basin contributes to the density at chosen
// reference points (the source function), from the basin integration in
// the properties program's listing.  It checks how well the contributions
// add up to the density at each point, writes a summary (screen and
// srcvis.out) and a POV-Ray scene srcvis.pov of the integrated atoms with
// one include file per reference point (file.001, ...), in which each atom
// is a sphere sized by its percentage contribution.
//
//   srcvis [-i<listing>] [-c<critical-point file>] [-b<bond tolerance>] [-t<1|2|3>]
//
// Source contributions: R.F.W. Bader and C. Gatti, Chem. Phys. Lett. 287,
// 233 (1998).
#pragma once

#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "utilities/povscene.hpp"

namespace vq::util {

inline constexpr int src_max_atoms = 2000;
inline constexpr int src_max_refs = 100;

// Unit factors of a listing in atomic units: bohr, bohr^3 and bohr^5 in
// Angstrom units.
inline constexpr float src_bohr = 0.52917725f;
inline constexpr float src_bohr3 = 0.14818473f;
inline constexpr float src_bohr5 = 0.04149596f;

struct SourceAtom {
  std::string label;  // left-adjusted, 10 characters at most
  Vec3f pos{};        // Cartesian, Angstrom
};

struct RefPoint {
  std::string name;  // blank until a critical-point line names it
  Vec3f pos{};
  float rho = 0.0f;
};

// Total, core and valence contribution of one integrated atom at each
// reference point.
using SourceRow = std::array<std::array<double, 3>, src_max_refs>;

struct SourceData {
  // Options.
  std::string listing = "vq_eval.out";
  std::string cpsfile = "vq_rho.cps";
  float bondtol = 0.3f;
  int type = 1;  // 1 total, 2 core, 3 valence

  // Units of the listing.
  float lfac = 1.0f, dfac = 1.0f, lagfac = 1.0f;

  std::vector<SourceAtom> atoms;   // the atom table of the listing
  std::vector<int> integrated;     // table index of each integrated atom, in the order found
  std::vector<SourceRow> sf;       // one row per integrated atom
  std::vector<RefPoint> refs;
  bool refs_from_listing = false;  // SOURCE refpoint lines settled the points
  int section_points = 0;          // points of the last source section
  bool found_section = false;

  // Statistics of the atom blocks.
  float sum_z = 0.0f;
  double sum_n = 0.0, sum_abs_l = 0.0, sum_l2 = 0.0, max_l = -1.0e30;

  Vec3f rotation{}, translation{};
  std::string date, time;  // for the scene header
};

// The date and time as "    Mon dd hh:mm:ss yyyy" (30 characters).
std::string mydate(const std::tm& t);

// The options among the first four arguments (args[0] is the first); a
// bond tolerance that is no number of 0 or more, or a type that is no
// integer, stops the program naming the option.
void src_options(const std::vector<std::string>& args, SourceData& d);

// The listing: units, SOURCE refpoint lines, atom table and source sections
// (steps that stop go through vqexit; a missing listing shows the usage).
// A number without a finite value, more than src_max_refs SOURCE refpoint
// lines, an atom-table row cut short, a source section cut short or with
// another number of points than the others stop it naming the line.
void read_listing(SourceData& d);

// Reference-point names, positions and densities from the critical-point
// file (when the listing gave no SOURCE refpoint lines); a reference point
// that no line of the file matches stops the program.
void read_cps(SourceData& d);

// The rotation and translation of rotate.dat, when it exists: two lines of
// three numbers each, else the program stops naming the line.
void read_rotate(SourceData& d);

// The element symbol of a label: the two characters after the first '_',
// else the first two; a second character that is no letter is dropped (C1,
// C(1): carbon; CL(2): chlorine).
std::string src_symbol(const std::string& label);

// Percentages of the chosen contribution for each integrated atom and
// point, relative to the summed total there (0 where that sum is 0).
std::vector<std::vector<double>> percentages(const SourceData& d);

// Centres the integrated atoms and the reference points, writes srcvis.out
// (left open: write_src_scene puts it in place with the scene) and the
// summary, and returns the percentages.  Sums or shares beyond the range
// of the numbers stop the program before a file is written.
std::vector<std::vector<double>> summary(SourceData& d);

// The include files, then srcvis.pov and srcvis.out put in place.
void write_src_scene(const SourceData& d, const std::vector<std::vector<double>>& pc);

// The program; returns the exit status.
int srcvis();

}  // namespace vq::util
