// Rays from a nucleus to the zero-flux surface of its atomic basin: the
// search for the surface along one ray by gradient paths, the lengths at
// which the density falls to the 0.002 and 0.001 au envelopes, the radial
// integrals of the basin integrands along a ray, and the small tools the
// basin integration shares (the unit-cell map, the distance sort, the
// Gauss-Legendre rule on an interval).  The atom is a topological atom in
// the sense of Bader (Atoms in Molecules, Oxford 1990): the region whose
// gradient paths of the density (or of the electrostatic potential) end at
// its nucleus.
//
// Lengths along rays in Angstrom; integrals in atomic units.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "properties/eval/eval.hpp"
#include "properties/topo/ode.hpp"

namespace vq::integ {

using Point3 = std::array<double, 3>;

// Slots of the basin integrand vector (0-based: slot s of the table of
// integrands is index s - 1).
inline constexpr int kBasinValues = 400;
inline constexpr int kSourceSlot = 100;  // index of slot 101, the first of the source function

// Bohr radius and its powers of the basin integration.
inline constexpr double kA0 = 0.529177249;
inline constexpr double kA03 = 0.14818474347690475;
inline constexpr double kA04 = 0.07841599489687914;
inline constexpr double kA05 = 0.04149596045712854;
inline constexpr double kA06 = 0.021958718199316062;

// The n-point Gauss-Legendre rule on [x1, x2] (n >= 1): nodes from x1 to x2.
void gauleg_1(double x1, double x2, std::vector<double>& x, std::vector<double>& w, int n);

// Sorts dist ascending by passes of neighbour exchanges (only where the
// left value is strictly greater), carrying idx along; equal distances keep
// their order.
void sortdist(std::span<int> idx, std::span<double> dist);

// The Cartesian point (Angstrom) mapped into the unit cell of the model:
// each fractional coordinate f < 0 becomes f + |trunc(f)| + 1, then each f
// >= 1 becomes f - trunc(f).
Point3 xyz2ucell(const density::Cell& cell, const Point3& p);

// What the basin integrands read beyond the model: the atom integrated,
// the property whose basins they are (3 RHO, 35 ESP, for the source-function
// scale), and whether points are mapped into the unit cell (CRYSTAL).
struct BasinIntegrand {
  int atom = 0;
  int prop = 3;
  bool crystal = false;
};

// The 400 basin integrands at point p (Angstrom) for the atom: slot 1 rho,
// 2-35 -rho times the products of the displacement from the nucleus up to
// rank 4, 36 -Laplacian/4, 37-40 the attraction and force of the own
// nucleus, 41-44 of the other nuclei, 45-49 rho r^n, 50-53 the gradient
// terms, 54 -rho ln rho, 55 the volume, and from 100 the local source
// function of the reference points of ev.sf (total, core, valence).
void qtamprop(props::Eval& ev, const BasinIntegrand& b, const Point3& p, std::span<double> values);
// Two integrands: rho and 1 (the envelope volumes).
void qtampr12(props::Eval& ev, const BasinIntegrand& b, const Point3& p, std::span<double> values);

using BasinFunction = void (*)(props::Eval&, const BasinIntegrand&, const Point3&, std::span<double>);

// The integrals (atomic units) of `nvalues` integrands along the ray from
// the nucleus in direction u up to `length` (Angstrom), times 4 pi r^2:
// the Gauss-Legendre rule of `nodes` and `weights` (nrad points on [0, 1],
// scaled to the ray).  result is resized to nvalues.
void radint(props::Eval& ev, BasinFunction f, const BasinIntegrand& b, const Point3& nucleus, double length,
            const Point3& u, std::span<const double> nodes, std::span<const double> weights, int nvalues,
            std::vector<double>& result);

// The settings of a ray search (Angstrom): the march step, the accuracy of
// the surface position, the longest ray.
struct RaySettings {
  double step = 0.01;
  double accur = 0.001;
  double rmax = 8.0;
};

// One ray: its length, the two envelope lengths, the counts of forward,
// backward and bisection steps, whether the surface was found, and the
// lines the search had to show (in order).
struct Ray {
  double length = 0.0;
  double r001 = 0.0, r002 = 0.0;
  int forward = 0, back = 0, bisect = 0;
  bool settled = true;
  std::vector<std::string> notes;
};

// The length of the ray from the nucleus of atom `atom` in direction u:
// the march starts at 0.9 of the beta-sphere radius b (at most rmax) and goes out in
// steps, tracing the gradient path of property `prop` from every point
// (tracetraj with the nuclei of `cluster`), until a path ends elsewhere;
// the last step is then bisected to `accur`.  No ray is longer than
// rmax.  A start whose path ends elsewhere moves back towards the
// nucleus one step at a time; a start that would pass the nucleus ends the
// search unsettled, with length 0 (the atom owns nothing in that
// direction).
Ray ray_length(props::Eval& ev, topo::OdeState& ode, int prop, int atom, const Point3& u, double b,
               const RaySettings& s, std::span<const int> cluster);

// The lengths R001 and R002 at which the density (atomic units, of the
// points as the integrands take them) along the ray falls below 0.001 and
// 0.002; each is the ray length when the density stays above it.
// verbose: the bisection brackets are noted (verbosity above 2).
void rays4volumes(props::Eval& ev, const BasinIntegrand& b, const Point3& nucleus, const Point3& u, Ray& ray,
                  bool verbose);

// The length between lo and hi at which the density along the ray equals
// target, by bisection to |rho - target| < tol.  Without a crossing between
// the ends (both above or both below) the warning is noted and lo is
// returned; a bisection that does not settle within 200 halvings (the
// density too steep for tol) is noted and its midpoint returned.
double refint(props::Eval& ev, const BasinIntegrand& b, const Point3& nucleus, const Point3& u, double lo,
              double hi, double tol, double target, double rho_caller, Ray& ray, bool verbose);

// The rays file `name` of an atom: the ray ends relative to the nucleus
// and the positions of all atoms.  Written under a temporary name and
// renamed; a file that cannot be opened is skipped in silence.
void wrrays(const density::Model& m, int atom, const std::string& name, std::span<const Point3> ends,
            std::span<const double> lengths);

// The rays file names of the atoms of the model (index a - 1 for atom a):
// the label up to its last non-blank without '(', ')', '/' and '\',
// lower-cased, then "_rureda.rays".  A name an earlier atom has taken gets
// "_" and the atom number added until it is free, so that no two atoms
// share a file (C(1) and C1).
std::vector<std::string> rays_file_names(const density::Model& m);

}  // namespace vq::integ
