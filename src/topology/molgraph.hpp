// The molecular graph and the gradient trajectories of a plane map: the atoms
// near the map plane, the bond critical points between them with the
// gradient paths along their Hessian eigenvectors, and fans of downhill
// gradient paths around each atom, written as path files for MAPOUT.
#pragma once

#include <array>
#include <string>

namespace vq::topology {

struct Vqbas;

struct MolgraOptions {
  double thr = 0.0;                  // largest in-plane distance of a bonded pair, bohr
  std::array<double, 4> window{};    // x'min, x'max, y'min, y'max, bohr
  double tol1 = 0.0;                 // window margin, bohr
  double tol2 = 0.0;                 // slab half-thickness: the largest |z'|, bohr
  int iforce = 0;                    // 1: every path is kept in the plane
  int ntraj = 0;                     // trajectories per atom
  std::array<bool, 3> out{};         // TRAJGRAD, MOLGRAPH, TRAJMOLG switched on
  std::array<std::string, 3> files;  // their names
  std::array<int, 3> units{30, 31, 32};
};

// The paths of the plane of v.plots.frame; returns the number of atoms of
// the frame's list that were selected.
int molgra(Vqbas& v, const MolgraOptions& o);

// The density maximum next to the hydrogen atom `entry` of the frame's atom
// list, by steepest ascent from its plane position: its plane coordinates,
// or false (with a message) when it is not found within 201 steps.
bool hydro(Vqbas& v, int entry, double& xp, double& yp);

}  // namespace vq::topology
