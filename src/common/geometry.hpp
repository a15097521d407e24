// Crystal geometry shared by the suite's programs: 3x3 matrices, the cell and
// its metric, fractional and Cartesian coordinates, distances, angles and
// torsions, operators applied to positions, the monomials of the displacement
// tensors, reduction into the cell and the index sort.
//
// Conventions: a Mat3 is indexed [row][column]; the orthogonalisation matrix
// M takes fractional to Cartesian coordinates (x_cart = M x_frac) with a
// along x and c* along z, so M is upper triangular.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "common/symtools.hpp"

namespace vq {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;  // [row][column]

// B = A^-1 by cofactors; det = the determinant of A (expanded along the
// first column).  A singular A gives det 0 and B unchanged.
void smi3(const Mat3& a, Mat3& b, double& det);

// C = A B.  (The suite's name for the product is the language keyword
// `double`, hence the trailing underscore.)
Mat3 double_(const Mat3& a, const Mat3& b);

// A T A^t.
Mat3 trm(const Mat3& t, const Mat3& a);

// A^t.
Mat3 transposed(const Mat3& a);

// A x.
Vec3 mul(const Mat3& a, const Vec3& x);

// The angle in degrees whose cosine is c; c outside [-1, 1] is first set to
// -1 or 1, also in the caller's variable; 90 for c = 0.  rad: pi/180.
double arccos(double& c, double rad);

// d = sqrt(d + v.G v); callers pass d = 0.
void dist(const Mat3& g, const Vec3& v, double& d);

// Unit vector of x in the metric g: n is made positive in place; column |n|
// of gx becomes g x; d = |x| in that metric.  When d > 1e-10, d takes the
// sign n had on entry, column |n| of u becomes x / d and column |n| of gx is
// divided by d; otherwise the unsigned length is returned and column |n| of
// u is left as it was.
void unit(const Vec3& x, const Mat3& g, Mat3& u, Mat3& gx, double& d, int& n);

// From v[0..2] = (x, y, z) forms in v[3..8] the products of order 2 (x^2, y^2,
// z^2, xy, xz, yz); with order >= 3 in v[9..18] those of order 3 (x^3, y^3,
// z^3, x^2y, xy^2, x^2z, xz^2, y^2z, yz^2, xyz); with order 4 in v[19..33]
// those of order 4 (x^4, y^4, z^4, x^3y, xy^3, x^3z, xz^3, y^3z, yz^3, x^2y^2,
// x^2z^2, y^2z^2, x^2yz, xy^2z, xyz^2).  Order below 2 changes nothing.
// v must hold 34 values.  This is also the order of U_ij, C_ijk and D_ijkl.
void prod(std::span<double> v, int order);

// x reduced into [0, 1).
double rnormx(double x);

// indx[1..n]: the permutation (1-based) that lists keys[1..n] in ascending
// order, by heap sort; keys is not changed.
void indexx(int n, const std::vector<double>& keys, std::vector<int>& indx);

// The operator applied to a fractional position: R x + t.
Vec3 apply(const SymOp& op, const Vec3& x);

// Two atoms of a structure that stand on one site: an image of atom j (under
// one of the operators and a lattice translation) within `within` Angstrom
// of atom i (0-based, i < j).
struct SitePair {
  std::size_t i = 0, j = 0;
  double distance = 0.0;
};

// Every such pair, the closest image for each.  ops: the complete operator
// list (lattice and inversion copies included); ortho: fractional to
// Cartesian.  Lattice translations are taken by rounding, exact for
// within up to half the smallest spacing of lattice planes.
std::vector<SitePair> atoms_on_one_site(const std::vector<Vec3>& x, const std::vector<SymOp>& ops, const Mat3& ortho,
                                        double within);

// Atoms closer than this stand on one site (Angstrom): no two atoms of a
// structure stand so close, but the parts of a split or mixed site do.
inline constexpr double one_site_distance = 0.5;
// The most that the occupancies of the atoms on one site may add up to (a
// split or mixed site, rounding allowed); more is two atoms where one can be.
inline constexpr double site_occupancy_limit = 1.001;

// The atoms that stand on one site together, with the sum of their
// occupancies; occupancy[i] is atom i's for its site (occupation factor
// times the order of the site's symmetry).  Two atoms within
// one_site_distance cannot both be there, so the occupancies of a set of
// atoms of which every two are that close (a clique of the pairs) add up to
// at most 1.  Atoms joined only through others (a C of one component of a
// disorder 0.43 A from an H of another, that H as close to an atom of a
// third) may all be there at once and are not added up.  The sites are the
// largest such sets (the maximal cliques; an atom may belong to several),
// ordered by their atoms.
struct SharedSite {
  std::vector<std::size_t> atoms;  // ascending
  std::vector<SitePair> pairs;     // every two of the atoms
  double occupancy = 0.0;
  bool crowded() const { return occupancy > site_occupancy_limit; }
};
std::vector<SharedSite> shared_sites(const std::vector<Vec3>& x, const std::vector<double>& occupancy,
                                     const std::vector<SymOp>& ops, const Mat3& ortho);
// The same from pairs found elsewhere (atoms 0-based, i < j, each pair once).
std::vector<SharedSite> shared_sites(std::size_t natoms, const std::vector<SitePair>& pairs,
                                     const std::vector<double>& occupancy);
// One line naming a shared site, for a stop or a warning:
//   O(1) and C(1) (0.000 Angstrom apart): occupancies 1.000 + 1.000 = 2.000
// (three or more atoms: "N(3), C(3) and X(1) (0.000 to 0.300 Angstrom apart)").
std::string shared_site_text(const SharedSite& site, const std::vector<std::string>& labels,
                             const std::vector<double>& occupancy);

// A unit cell and its metric.  Lengths in Angstrom, angles in degrees.
struct Cell {
  double a = 1, b = 1, c = 1, alpha = 90, beta = 90, gamma = 90;
  double volume = 1;
  double ar = 1, br = 1, cr = 1;               // a*, b*, c*
  double alphar = 90, betar = 90, gammar = 90;  // alpha*, beta*, gamma* in degrees
  Mat3 g{};   // direct metric tensor
  Mat3 gr{};  // reciprocal metric tensor
  Mat3 m{};   // orthogonalisation: x_cart = m x_frac
  Mat3 mi{};  // its inverse: x_frac = mi x_cart

  // The cell of the constants; a cell without volume (or with a non-positive
  // length) throws vq::Error naming the constants.
  static Cell from_constants(double a, double b, double c, double alpha, double beta, double gamma);

  Vec3 to_cartesian(const Vec3& f) const { return mul(m, f); }
  Vec3 to_fractional(const Vec3& x) const { return mul(mi, x); }
  // Length of a fractional difference vector.
  double length(const Vec3& df) const;
  // Distance of two fractional positions (no lattice translation applied).
  double distance(const Vec3& f1, const Vec3& f2) const;
  // Angle f1-f2-f3 at f2 in degrees (0 when a leg has no length).
  double angle(const Vec3& f1, const Vec3& f2, const Vec3& f3) const;
  // Torsion f1-f2-f3-f4 in degrees, in (-180, 180], by the IUPAC sign
  // convention (clockwise seen along f2 -> f3 is positive); 0 when undefined.
  double torsion(const Vec3& f1, const Vec3& f2, const Vec3& f3, const Vec3& f4) const;
  // sin(theta)/lambda of the reflection h.
  double stol(const std::array<int, 3>& h) const;
};

// The longest cell edge the suite takes, in Angstrom (its listings and the
// cards of vq.mas hold the cell in fields of this size).
inline constexpr double max_cell_edge = 1000.0;

// Why six constants a, b, c (Angstrom), alpha, beta, gamma (degrees) are no
// cell the suite takes, "" when they are one: an edge not above 0 or not
// below max_cell_edge, or angles of no parallelepiped (no volume, as
// Cell::from_constants judges it).  The text quotes the constants.
std::string cell_fault(const std::array<double, 6>& c);

// Why six standard uncertainties su of the cell c are none the suite takes,
// "" when they are: each at least 0 and below its value (an angle's below
// 90 degrees).  The text quotes the s.u. and its constant.
std::string cellsd_fault(const std::array<double, 6>& c, const std::array<double, 6>& su);

// Relative tolerance of the metric test below: each element of R^t G R - G
// against sqrt(G_ii G_jj).  It takes a cell refined freely within a few
// tenths of a degree or a few parts in a thousand of its lattice's (an angle
// 90.2 for 90, a = 10.00 b = 10.02 for a = b) and refuses a rotation of
// another lattice (an orthorhombic twofold axis in a cell with beta 91, a
// four-fold axis in a monoclinic cell).
inline constexpr double symmetry_metric_tolerance = 0.01;

// True when the rotation r of an operator (x' = r x + t on fractional
// coordinates, r[J][k] the coefficient of x_k in row J) maps the cell's
// metric g onto itself, R^t g R = g within the tolerance: an operator of the
// lattice's symmetry rather than one of another crystal system.
bool keeps_metric(const Mat3& r, const Mat3& g);
inline bool keeps_metric(const SymOp& op, const Mat3& g) { return keeps_metric(op.rot, g); }

}  // namespace vq
