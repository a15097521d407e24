// RUREDA: integration over the topological atoms (zero-flux basins) of the
// density or of the electrostatic potential by rays.  For every selected
// atom one ray per direction of a Lebedev grid runs from the nucleus to the
// surface where the gradient paths stop ending at this nucleus (rays.hpp);
// the 400 basin integrands are integrated along every ray by a
// Gauss-Legendre rule and summed with the Lebedev weights, and the atom's
// properties, moments and volumes are listed (basin_report.hpp).  The beta
// sphere of a nucleus is the sphere within which every point belongs to
// it: gradient paths that enter it end there, and the rays start at 0.9 of
// its radius.  Its radii are given (RUREDA SPHERES) or taken as 0.95 of the
// distance from the nucleus to the nearest critical point.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "common/workers.hpp"
#include "properties/eval/eval.hpp"
#include "properties/integration/lebedev.hpp"
#include "properties/integration/rays.hpp"
#include "properties/topo/ode.hpp"

namespace vq::integ {

// The settings of the RUREDA lines of a run (Angstrom): the march step
// along a ray (0: the run's default 0.01), the accuracy of the surface, the
// longest ray, the nuclei of the cluster whose beta spheres end a path,
// and lss 1 once radii were given.
struct RuredaState {
  bool first = true;
  double step = 0.0;
  double accur = 0.001;
  double rmax = 5.0;
  int nmax = 20;
  int lss = 0;
};

// The rays and basin integrals of one atom after another, the rays shared
// among threads (every thread but the caller's traces on its own copy of
// the model, made when the object is built: the radii and the model must
// not change while it is in use).  Each ray is found and integrated alone
// and the integrals are summed in ray order, so the results do not depend
// on the number of threads.
class BasinRays {
public:
  // The Lebedev grid and Gauss-Legendre rule of m.quadpar (angular points
  // rounded to the grid size).
  BasinRays(props::Eval& ev, topo::OdeState& ode, int prop, const RaySettings& s, int threads);
  ~BasinRays();
  BasinRays(const BasinRays&) = delete;
  BasinRays& operator=(const BasinRays&) = delete;

  // The rays of atom a (its cluster of nuclei first itself); `shown` gets
  // each ray in order once its block is done, after what its search wrote
  // (and where its failure is rethrown), as one thread would meet them.
  // verbose: notes of the envelope bisections.
  void search(int a, std::span<const int> cluster, bool verbose,
              const std::function<void(std::size_t)>& shown = {});
  // The 400 basin integrals of the rays of atom a (after search).
  std::vector<double> integrate(int a);

  const AngularGrid& grid() const { return grid_; }
  const std::vector<Ray>& rays() const { return rays_; }
  Point3 direction(std::size_t j) const { return {grid_[j].x, grid_[j].y, grid_[j].z}; }

private:
  void parallel(std::size_t begin, std::size_t end,
                const std::function<void(props::Eval&, topo::OdeState&, std::size_t)>& work);

  props::Eval& ev_;
  topo::OdeState& ode_;
  int prop_;
  RaySettings settings_;
  AngularGrid grid_;
  std::vector<double> nodes_, weights_;
  std::vector<std::unique_ptr<props::Eval>> copies_;
  std::vector<topo::OdeState> odes_;
  std::unique_ptr<vq::WorkerPool> pool_;
  std::vector<Ray> rays_;
  std::vector<vq::Deferred> held_;  // the output and failure of each ray's search
  std::size_t block_ = 1;
};

// The nearest `nmax` nuclei of atom a among the atoms in use, a itself
// first (distance 0), listed at verbosity above 2.
std::vector<int> cluster_of(const density::Model& m, int a, int nmax);

// A RUREDA line (common().ff), prop the current property code:
//   RUREDA STEP step accur rmax nmax      settings (0 keeps a setting)
//   RUREDA SPHERES label r label r ...    beta-sphere radii, Angstrom
//   RUREDA ATOMS [*UNIQUE] [*SELECT ...]  selection, then the integration
// The first line of the run sets the settings, every atom's radius to 0.2
// and the selection to all atoms.  Ray traces use `ode` (its direction
// sign becomes -1: paths climb to the nuclei).
void dcoderureda(props::Eval& ev, topo::OdeState& ode, RuredaState& st, int prop);

// The integration of the selected atoms with the settings of st (defaults
// for unset values are written back).  A property other than 3 (RHO) or
// 35 (ESP) is reported and nothing is done.
void rureda(props::Eval& ev, topo::OdeState& ode, int prop, RuredaState& st);

// Beta-sphere radii of the unique atoms from critical-point searches
// between every pair of atoms in use: 0.95 of the distance from the
// nucleus to the nearest point found.  The critical-point list is left
// empty.
void detspheres(props::Eval& ev, int prop);

// The RUREDA SPHERES lines that give the current radii of the unique atoms.
void prtbetaspheres(const density::Model& m);

}  // namespace vq::integ
