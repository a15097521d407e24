// vqwnum's numerical quadrature over all space: each centre's share of the
// integrand (Becke fuzzy cells, stockholder weights or none) on a product of
// a radial rule (Gauss-Legendre with Becke's map, Gauss-Chebyshev with the
// Treutler-Ahlrichs M4 map, Euler-Maclaurin with the Mura-Knowles map) and a
// Lebedev-Laikov angular grid.  Lengths in bohr.
//
// A. D. Becke, J. Chem. Phys. 88, 2547 (1988); O. Treutler and R. Ahlrichs,
// J. Chem. Phys. 102, 346 (1995); M. E. Mura and P. J. Knowles, J. Chem.
// Phys. 104, 9848 (1996); V. I. Lebedev and D. N. Laikov, Dokl. Math. 59,
// 477 (1999).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/geometry.hpp"
#include "properties/integration/lebedev.hpp"
#include "properties/integration/radial.hpp"

namespace vq::wave {

// The most radial points of one rule.
inline constexpr int max_radial_points = 200;

// The quadrature settings of the INT3D line: radial rule (1, 2, 3), radial
// points, angular points, partition (0 none, 1 Becke, 2 stockholder).
struct QuadPar {
  int iqt = 1, nr = 70, nom = 590, ipart3d = 1;
  bool lprt = false;
};

// The Lebedev-Laikov grid size used for n requested points: the smallest of
// the 32 sizes 6 ... 5810 not below n (6 for n of 6 or less, 5810 above 5294).
int lebedev_check(int n);

// The unit vectors and weights (summing to 1) of the Lebedev-Laikov grid of
// exactly n points; any other n stops with " Fatal error in LEBEDEV quadrature".
integ::AngularGrid lebedev(int n);

// Element scales of the radial maps: Becke's radius R (bohr; half the
// Bragg-Slater radius, all of it for hydrogen, 0.70 angstrom above Z 52; Z
// of 0 or less and helium stop the run), the Mura-Knowles alpha and the
// Treutler-Ahlrichs xi (1.5 above Z 36).
double sbradius(int z);
double getalpha(int z);
double zetam4(int z);

// The nr nodes of the radial rule iqt (1 Gauss-Legendre, 2 Gauss-Chebyshev
// of the second kind, 3 Euler-Maclaurin), and the radii and weights (dr,
// without 4 pi r^2) of one centre's grid from them: Becke's map of radius
// bragg, the M4 map of scale xi, the Mura-Knowles map of scale alpha.
// Another rule stops the run with " Quad3DInt:: Unknown radial quadrature type".
integ::RadialRule radial_rule(int iqt, int nr);
integ::RadialGrid radial_grid(int iqt, const integ::RadialRule& rule, double bragg, double xi, double alpha);

// One centre of the quadrature.
struct QuadCentre {
  Vec3 r{};
  double charge = 0.0;
  std::string name;
};

// An integrand with nprop components: add() adds weight times its value at
// point p (bohr) to acc.
class Integrand {
public:
  virtual ~Integrand() = default;
  virtual void add(const Vec3& p, double weight, std::span<double> acc) = 0;
};

// The share of centre a (0-based) at point p; weights of all centres add up
// to 1 everywhere (or, with no partition, each is 1).
class Partition {
public:
  virtual ~Partition() = default;
  virtual double weight(int a, const Vec3& p) = 0;
};

class NoPartition : public Partition {
public:
  double weight(int, const Vec3&) override { return 1.0; }
};

// Becke's fuzzy cells, boundaries half-way between the centres (no size
// adjustment).  Two centres at one place stop the run naming them.
class BeckePartition : public Partition {
public:
  explicit BeckePartition(const std::vector<QuadCentre>& centres);
  double weight(int a, const Vec3& p) override;
  // Distance of centres i and j (0-based), bohr.
  double rab(int i, int j) const { return rab_[std::size_t(i) * centres_.size() + std::size_t(j)]; }

private:
  std::vector<Vec3> centres_;
  std::vector<double> rab_, inv_rab_;
  std::vector<double> d_, t_, cell_;  // work of one point
};

// The Euclidean distance of two points.
double rdist(const Vec3& a, const Vec3& b);

// result (cleared first) receives the integral over all space of fn: the
// sum over the centres of ninta (0-based, in list order) of their shares.
void quad3dint(const QuadPar& q, const std::vector<QuadCentre>& centres, std::span<const int> ninta,
               Partition& partition, Integrand& fn, std::span<double> result);

}  // namespace vq::wave
