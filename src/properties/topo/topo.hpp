// What the topology instructions keep for the run beside the critical-point
// table (model.cpgeom) and the bond-path buffers: whether the CPSEARCH
// banner has been written, the PLATON file of the bubble search, the state
// of the gradient-path integrators, the TRAJPLT settings and the PostScript
// driver.
#pragma once

#include <array>
#include <string>

#include "properties/eval/eval.hpp"
#include "properties/topo/cpwrit.hpp"
#include "properties/topo/ode.hpp"
#include "properties/topo/psdriv.hpp"

namespace vq::topo {

// TRAJPLT settings, kept for the run: the three points of the plot frame
// (atom positions or coordinates), the plot limits, and the drawing
// parameters.
struct TrajSettings {
  Vec3 xo{}, xx{}, yy{};                 // origin, X point, Y point (Angstrom)
  std::array<std::string, 3> atcor{std::string(8, ' '), std::string(8, ' '), std::string(8, ' ')};
  std::array<int, 3> lcora{1, 1, 1};     // 1: the point is the labelled atom's position
  std::array<double, 2> xgrid{}, ygrid{};  // Xdim1 Xdim2, Ydim1 Ydim2 from the origin
  int npath = 36;                        // trajectories around each atom
  double zcut = 0.0;                     // atoms and CPs farther from the plane are left out (0: none)
  double xytol = 0.0;                    // margin of the plot window
  int lplane = 1;                        // 1: trajectories stay in the plane
  double rdis = 0.1;                     // start distance of the trajectories from an atom
  double atrad = 0.05, cprad = 0.08;     // radii of the atom circles and CP discs
  double cpgrid = 0.3;                   // spacing of the CP search grid
  double cplim = 1e-4;                   // smallest |value| of a CP kept
};

struct TopoState {
  bool banner = false;       // the CPSEARCH banner is written once per run
  bool bubble_open = false;  // vq_bubble.spf open on kBubbleUnit
  int bubble_points = 0;     // points written to it so far
  OdeState ode;              // direction sign and Bulirsch-Stoer tables of the gradient paths
  TrajSettings traj;
  PsDriver ps;               // the PostScript driver (its colours persist between plots)
};

inline constexpr int kBubbleUnit = 10;

// A line on the screen while the molecular graph is not running (lmolg).
void show(const density::Model& m, const std::string& text);

// The label of atom a cut or padded to n characters; blank for a number
// that names no atom.
std::string label(const density::Model& m, int a, std::size_t n = 8);

}  // namespace vq::topo
