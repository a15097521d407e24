// The directed searches of the density's critical points (TRHO PAIRS,
// POINTS, LINE and GRID: the user says where to start) and the density
// profile along a line (TRHO PROFILE).
#pragma once

namespace vq::topology {

struct Vqbas;

// What the directed searches keep over the run: the longest pair searched
// (Angstrom) and where along a pair the second Newton-Raphson start lies;
// a non-zero value of an instruction replaces them for the rest of the run.
struct DirectedState {
  double threshold = 5.0;
  double fraction = 0.4;
};

// One directed search as v.req asks (one call per PAIRS, POINTS or GRID
// instruction, per line request of LINE and PROFILE).  The table v.cpt
// holds the points found.
void locate(Vqbas& v);

}  // namespace vq::topology
