// Integration over atomic basins (the ATBP instruction): the settings the
// ATBP lines leave, the driver that integrates the selected atoms and
// non-nuclear attractors, the zero-flux surface along the integration rays
// (path-traced bisection on the basin membership of trial points, with the
// checkpoint fort.96, the start file fort.97 and the saved lengths fort.98),
// the product Gauss-Legendre quadrature in spherical coordinates, the ray
// files and the gradient-path classification.  Lengths in bohr unless a
// field says otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "topology/cpsteps.hpp"
#include "topology/evaluator.hpp"

namespace vq {
class WorkerPool;
}
namespace vq::density {
struct Model;
}

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;

// The threads of the basin integration, each with its evaluator state: the
// calling thread evaluates with the program's model, every other thread
// with a copy of its own, made when the object is built (the model must not
// change while it is in use).  The work is shared point by point or ray by
// ray and every result is kept by its index, so what the caller sums in
// index order does not depend on the number of threads.
class BasinWorkers {
public:
  BasinWorkers(Vqbas& v, int threads);
  ~BasinWorkers();
  BasinWorkers(const BasinWorkers&) = delete;
  BasinWorkers& operator=(const BasinWorkers&) = delete;

  int size() const { return int(states_.size()); }
  // work(state, i) for i = 0..n-1: on every thread when the evaluator
  // computes the model density (or the potential) without its debug lines,
  // else on the calling thread.  work must not write the listing.  The
  // points evaluated are added to v.evaluations.
  void run(std::size_t n, const std::function<void(PointEval&, std::size_t)>& work);

private:
  Vqbas& v_;
  std::vector<std::unique_ptr<density::Model>> copies_;
  std::vector<PointEval> states_;
  std::unique_ptr<vq::WorkerPool> pool_;
};

// A bond partner of an integrated atom: a Cartesian position (bohr) or a
// cell atom with its lattice translation.
struct BondLink {
  Vec3 xyz{};
  int atom = 0;
  std::array<int, 3> cell{};
};

// The settings of one integrated centre (a unique atom or a non-nuclear
// attractor), by serial number.
struct BasinCentre {
  int selected = 0;
  int izfs = 0;     // 1 two-step method (ZFS), 0 path-traced only (IZFS)
  int isave98 = 0, irest96 = 0, idebug = 0;
  int nnbr = 0;     // neighbours of the basin cluster
  int ir97 = 0;     // 1 fort.97 as first guess, -1 as final lengths, 0 none
  int nphi = 0, ntheta = 0, nrad = 0;
  int nbcp = 0;     // bond partners given
  int cartesian = 0;  // 1: the partners are positions
  std::vector<BondLink> links;
  // Working values set by the driver.
  double rbeta = 0.0;  // beta-sphere radius, also the capture radius
  double tstep = 0.025, rinc0 = 0.25, accur = 0.0, rmincheck = 9.0, rnoint = 10.0;
  int ibcp0 = 0;  // bond points of the list before this centre's own
};

// A non-nuclear attractor of the NNA lines.
struct NnaEntry {
  Vec3 xyz{};           // bohr, as given
  double radius = 0.0;  // beta-sphere radius, Angstrom
  BasinCentre set;
};

struct AtbpState {
  static constexpr int kMaxCentres = 1000;  // unique atoms plus attractors
  static constexpr int kMaxNna = 10;
  static constexpr int kMaxLinks = 200;
  static constexpr int kMaxOrder = 200;
  std::vector<double> radius;  // input beta-sphere radius per unique atom (Angstrom)
  bool spheres_given = false;
  int inner_phi = 48, inner_theta = 32;  // orders inside the beta sphere
  int irprint = 1;                       // 1: write the ray file of each atom
  std::array<double, 7> altgues{};       // the alternative guess's parameters
  int altswitch = 0;
  double precision = 0.0;  // precision of the surface (bohr), from the ATOMS line
  std::vector<BasinCentre> centres;  // centres[serial - 1]
  std::vector<NnaEntry> nna;
  std::vector<BondPoint> bcps;       // bond points of the two-step method
  // Per integrated centre: the cluster's neighbours with capture radii and
  // the attractors the paths reached.
  std::vector<Vec3> nbr_xyz;
  std::vector<double> nbr_radius;
  std::vector<int> nbr_reached;
  std::vector<int> nna_reached;  // by serial number
  std::array<double, 85> c1{};   // the integrated values of the current centre
  std::vector<std::array<double, 3>> sur;  // per ray: (first exit, re-entry, second exit)
  std::vector<double> theta, phi;           // the angular nodes of the current grid
  std::vector<double> wtheta, wphi;         // their Gauss-Legendre weights on (-1, 1)
  // The records of fort.96 and fort.98 of the centres this ATOMS line has
  // finished, written again before those of the next centre.
  std::vector<std::string> done96, done98;
  // The records of fort.96 as the ATOMS line found it, when a centre
  // restarts from it (none: no such file).
  std::optional<std::vector<std::string>> checkpoint;
};

// Start-of-section values.
void atbp_defaults(Vqbas& v);

// The ATBP lines (parsed in common().ff): SPHERES, PARAMS, ALTGUESS, NNA and
// ATOMS (which reads its bond-partner lines from `unit` and integrates).
class SectionReader;
void do_atbp(Vqbas& v, SectionReader& in);

// The driver: integrates every selected centre with the settings in force.
void inpint(Vqbas& v);

// Integrates one centre: beta sphere, surface, outer region, into c1.
void integr(Vqbas& v, int iat, BasinWorkers& w);

// Adds the integrals of region 0 (the beta sphere, on the inner grid) or 1
// (from the sphere to the surface sur, on the centre's grid) into c1; the
// phi nodes are shared among the threads of w and summed in order.
void basin_sums(Vqbas& v, int iat, int region, BasinWorkers& w);

// The surface of centre iat: sur for every ray of the current grid.
void inters(Vqbas& v, int iat, BasinWorkers& w);

// The direct step of the two-step method: rays that meet the triangulated
// interatomic surfaces of centre iat get their distances (d, ldone) and
// their up to three crossings in sur.
void surfac(Vqbas& v, int iat, const std::vector<Vec3>& dir, std::vector<double>& d, std::vector<int>& ldone);

// Classifies points by the attractor their gradient path climbs to: 1 when
// it ends in the beta sphere of iat, else 0.  nsub Euler sub-steps per step
// start the Adams-Bashforth-Moulton integration of order 6.  Each path is
// followed alone, the points shared among the threads of w.
std::vector<int> trudg3(Vqbas& v, const std::vector<Vec3>& points, int iat, BasinWorkers& w, int nsub = 5);

// Gauss-Legendre nodes of order n on (lo, hi), ascending, with the weights
// on (-1, 1).
void gauss_nodes(int n, double lo, double hi, std::vector<double>& x, std::vector<double>& w);

// The radial point count of an outer segment of length len (bohr); 0 for a
// negative length.
int radial_count(double len);

// Reads fort.96 into the checkpoint records (before a centre of the ATOMS
// line rewrites it), or notes that there is none.
void load_checkpoint(Vqbas& v);

// The ray-file name of unique atom iat: its label without parentheses,
// lower-cased, "_vqbas.rays" appended; when an earlier unique atom's label
// gives the same name, "_<serial>" goes before the suffix.
std::string ray_file_name(const Vqbas& v, int iat);

// The label a centre is listed with (a non-nuclear attractor: "PS" and its number).
std::string centre_label(const Vqbas& v, int iat);

}  // namespace vq::topology
