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

#include "properties/eval/eval.hpp"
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
