// The table of critical points that every search of the program fills, the
// registration of a point found (is it new?), the report block of a new
// point and the compact table at the end of a search, and the geometry of a
// point relative to a unique atom and its cluster.
//
// Positions are Cartesian bohr and values atomic units; the listings show
// Angstrom and the output units of the general parameters (convert).
#pragma once

#include <array>
#include <string>
#include <vector>

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;

// Type codes of the table (crinat): the number of negative curvatures.
enum CpType { kCage = 0, kRing = 1, kBond = 2, kNuclear = 3, kDegenerate = 4, kCusp = 5 };

// "(3,+3)", "(3,+1)", "(3,-1)", "(3,-3)", "DEGENE", or for 5 "N.CUSP" (a path
// that ends on a nucleus; never stored).
std::string cp_type_text(int code);

// A value of the table: magnitude capped at 999.999, sign kept.
double cap999(double x);

// One entry (cripol with cripo1).  The two atoms of a point: those of its
// search (the two nearest of its cluster), or for a (3,-1) point with a
// traced bond path the atoms at the ends of its two paths (path 1 the
// shorter); atom 0 with symbol "PS" is a non-nuclear attractor.
struct CriticalPoint {
  double cpval = 0.0;  // density, capped above at 999.999
  double cplap = 0.0;  // Laplacian (the second quantity), magnitude capped
  Vec3 cpeig{};        // Hessian eigenvalues, ascending, magnitudes capped
  Vec3 cpxyz{};
  std::array<std::string, 2> attlab{"  ", "  "};  // element symbols of the two atoms
  std::array<double, 2> pathlen{};                // their distances, or the path lengths, bohr
  Mat3 cpvec{};                                   // eigenvectors, one column per eigenvalue
  int cptyp = 0;
  std::array<std::array<int, 3>, 2> attcell{};    // lattice translations of the two atoms
  std::array<int, 2> attind{};                    // their places in the unit-cell list
  double rho = 0.0;     // uncapped density (or value)
  double second = 0.0;  // uncapped Laplacian (or second quantity)
};

// cripol: entries 1..count() in the order found.  Every search instruction
// starts it empty; it grows as far as the points found need.
struct CpTable {
  std::vector<CriticalPoint> cp;
  int count() const { return int(cp.size()); }
  CriticalPoint& at(int n) { return cp.at(std::size_t(n - 1)); }
  const CriticalPoint& at(int n) const { return cp.at(std::size_t(n - 1)); }
  void clear() { cp.clear(); }
};

// newcri: is the point new?  ifun 1 the density, 2 the negative Laplacian;
// mode1 and mode2 the caller's search-mode codes.  With ifun 2 or either
// mode 2 the test is by position (5e-5 bohr), otherwise by value (1e-7) and
// second quantity (1e-5); a value above 1000 matches an entry within 1.
// Returns the matching entry, or opens a new one (value and second stored)
// and sets isnew to 1; isnew is not changed for a match.
int newcri(CpTable& t, int ifun, double value, double second, int mode2, int mode1, const Vec3& point, int& isnew);

// The values of a point that its report shows, uncapped.
struct CpProperties {
  Vec3 xyz{};
  int type = 0;
  double rho = 0.0, gnorm = 0.0, lap = 0.0;
  Vec3 eig{};  // ascending
  Mat3 vec{};  // one column per eigenvalue
};

// Stores type, position, capped eigenvalues and eigenvectors in entry n.
void store_cp(CpTable& t, int n, const CpProperties& p);

// The report block of a new point: write_cp_heading (" CP N." and the
// number) or a heading of the caller's own, then write_cp_properties (type,
// position, fractional position, rho, |grad rho|, Laplacian), the caller's
// own lines, and write_cp_spectrum (eigenvalues, eigenvectors and, for a
// (3,-1) point, the ellipticity).  write_cp_report writes the plain block.
void write_cp_heading(int n);
void write_cp_properties(const Vqbas& v, const CpProperties& p);
void write_cp_spectrum(const Vqbas& v, const CpProperties& p);
void write_cp_report(const Vqbas& v, int n, const CpProperties& p);

// The compact table of entries 1..count: the automatic search's form, the
// directed searches' form, and the directed form without atom lines (point
// requests without bond paths).
enum class CpTableForm { kAutomatic, kDirected, kDirectedNoAtoms };
void write_cp_table(const Vqbas& v, const CpTable& t, CpTableForm form);

// ---- The points of the crystal and their symmetry images.
//
// A search of the density steers to a point where |grad rho| is at most the
// TRSH threshold; two searches of one critical point (from different starts,
// or of two of its symmetry images) land within a small distance of it: a
// few thousandths of an Angstrom where a far atom crosses the cut-off sphere
// between the two, the reach threshold / |flattest curvature| otherwise.

// Two points this close (bohr; 0.005 A) are one point whatever their types.
inline constexpr double kSamePoint = 0.005 / 0.529177249;

// The entry of t that holds the point p (bohr; with the Hessian eigenvalues
// eig and the type) or a symmetry image of it (every operator of the crystal,
// lattice translations included): within kSamePoint of it, or, of the same
// type, within kSamePoint and the reach of both searches.  0 when none.
int equivalent_entry(const Vqbas& v, const CpTable& t, const Vec3& p, const Vec3& eig, int type);

// The distinct images (fractional, in [0, 1)) in the unit cell of the point
// p (bohr) under every operator of the crystal: images closer than
// kSamePoint are one, so a point on a symmetry element counts once.
std::vector<Vec3> cell_images(const Vqbas& v, const Vec3& p);

// The points of the unit cell (fractional, in [0, 1)) that an operator
// leaves as its only fixed point: the inversion centres and the centres of
// the -3, -4 and -6 axes.  The operator maps the density gradient there onto
// itself, and as it fixes no direction the gradient vanishes: each is a
// critical point (or a nucleus) of every density of the crystal.
std::vector<Vec3> isolated_fixed_points(const Vqbas& v);

// The atom of the model whose nucleus lies within 0.001 A of p (bohr), or 0:
// the density has a cusp there, and no search that ends there has found a
// critical point.
int nucleus_at(const Vqbas& v, const Vec3& p);

// The points of the unit cell that the table stands for: each entry with
// the number of its images in the cell, the nuclei (distinct sites of the
// cell) and the counts n (nuclei and non-nuclear attractors), b, r and c of
// the cell with n - b + r - c, which vanishes for every periodic density.
void write_cell_count(const Vqbas& v, const CpTable& t);

// geome: entry 1 a unique atom, then the atoms of its cluster.
struct GeomEntry {
  double dist = 0.0;           // from the atom to the point, bohr
  std::array<double, 3> angle{};  // with the YZ, XZ and XY planes, degrees
  std::string symbol = "XX";
  std::array<int, 3> cell{};
};

// The geometry of point relative to unique atom k and its cluster (v.geome).
void geomto(Vqbas& v, const Vec3& point, int k);

// The two atoms of entry n nearest to its point among geome entries 1 to
// nneigh + 1 (only the nearest for instruction code 2); of equal distances
// the later wins.
void cridis(Vqbas& v, int n, int nneigh, int k, int code);

}  // namespace vq::topology
