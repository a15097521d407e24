// The probability-density program vqprb: the Gram-Charlier density of one
// atom's thermal motion on a grid or plane around it (vq_prb.grd), with the
// resolution that Kuhs' rule asks for before anharmonic terms are refined
// (vq_prb.out).
//
// Steps: the parameter file (rdpar), the VQPRB section and CELL card of the
// master file (rdprbsec), the resolution table (prbtable), the atoms, cell
// and grid (pdfmap) and the map itself (pdfcalc); pdfplan, pdfcord and
// pdfwrpl lay a plane through three points, pdfwgrh writes the grid header.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.hpp"
#include "thermal/gramcharlier.hpp"

namespace vq::thermal {

struct PrbAtom {
  std::string label;  // upper case, at most 8 characters
  Vec3 x{};           // fractional
  Tensor2 u{};
  Tensor3 c{};
  Tensor4 d{};  // parameter-file order
};

// The listing's channel.
inline constexpr int prb_listing = 12;

// Points of a row (and of a map axis) the program holds at once.
inline constexpr int max_row = 1030301;

// The words of the LIMITS lines: lower and upper limit and number of points
// of the first, second and third grid axis.
inline constexpr std::array<std::array<std::string_view, 3>, 3> limit_words = {
    {{"XMIN", "XMAX", "NX"}, {"YMIN", "YMAX", "NY"}, {"ZMIN", "ZMAX", "NZ"}}};

// Grid modes.
enum class GridMode { none = 0, crystal = 1, plane = 2 };

// What the VQPRB section and the CELL card ask for.
struct PrbSection {
  std::string atom;  // SELECT ATOM: the mapped atom, first point of a plane
  std::array<std::string, 2> point_label = {"CENTER", "CENTER"};  // ATOM LABEL of points 2 and 3
  std::array<Vec3, 2> point_xyz{};                                // ATOM XYZ of points 2 and 3
  int atom_lines = 0;
  double scale = 1.0;
  bool ang = false;             // values per cubic Angstrom
  bool ort = false;             // grid on Cartesian axes
  std::array<bool, 3> order{};  // second, third, fourth order mapped
  GridMode mode = GridMode::none;
  std::array<double, 3> lo = {-0.5, -0.5, 0.0};  // XMIN YMIN ZMIN
  std::array<double, 3> hi = {0.5, 0.5, 0.0};    // XMAX YMAX ZMAX
  std::array<int, 3> np = {50, 50, 1};           // NX NY NZ
  bool have_cell = false;
  std::array<double, 6> cell{};
};

// The grid numbers of one axis: intervals per unit length and the first and
// last point index.
struct GridAxis {
  int n = 0, first = 0, last = 0;
  int points() const { return last - first + 1; }
};

// The plane through three points (fractional coordinates).
struct Plane {
  Vec3 origin{}, step1{}, step2{}, e2{};
  double j = 0.0, len1 = 0.0, len2 = 0.0;  // projection of point 3 on the first vector, the two lengths
  int na = 0, nb = 0;
  bool error = false;
};

struct PrbRun {
  std::string cid, mid, date, time;
  int listing = prb_listing, grid = 13;
  double revision = 0.0;  // of the parameter file, 0 without a stamp
  std::vector<PrbAtom> atoms;
  PrbSection sec;
  // After pdfmap: the cell, the three points, the grid numbers along a, b, c.
  Cell cell;
  std::array<Vec3, 3> points{};
  std::array<Vec3, 3> axis_objects{};  // 1.2 Angstrom along a, b, c (Cartesian)
  std::array<GridAxis, 3> axes{};
  int orient = 0;  // 0; 1 for a section perpendicular to b; 3 perpendicular to a
};

// The fatal stop of the program: " VQPRB Error : " and the message on the
// screen; the grid file is not kept.
[[noreturn]] void pdfexit(std::string_view message);

// Reads the parameter file (vq.res, else vq.inp) into run.atoms and its
// revision stamp.
void rdpar(PrbRun& run);

// Reads the VQPRB section and the CELL card of vq.mas.
void rdprbsec(PrbRun& run);

// The resolution table of every anisotropic atom.
void prbtable(const PrbRun& run);

// Atoms, points, cell and grid of the section, then the map.
void pdfmap(PrbRun& run);

// The map of one atom (run.atoms[selected]); order: 1 harmonic only, 2 with
// C, 3 with D.
void pdfcalc(PrbRun& run, const PrbAtom& atom, int order);

// The plane of three points: steps of na and nb intervals from point 1
// along point 2 and along the part of point 3 at right angles to it; the
// origin at the first indices i1 and i2.
Plane pdfplan(const Vec3& p1, const Vec3& p2, const Vec3& p3, int na, int nb, int i1, int i2, const Mat3& g);
// Point number counter (from 0, x fastest) of a plane with np1 points per row.
Vec3 pdfcord(const Plane& plane, int np1, long counter);
// The plane's description in the listing (a degenerate plane stops).
void pdfwrpl(const Plane& plane, const std::array<Vec3, 3>& p, int listing);

// Records 1 to 8 of vq_prb.grd.
void pdfwgrh(const PrbRun& run, int np1, int np2, int np3, bool threed);

// The program.
int run_vqprb();

}  // namespace vq::thermal
