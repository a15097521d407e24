// The critical points of the negative Laplacian L = -Lap(rho) (TLAP):
// searches started on spheres around unique atoms or extra points (AUTO),
// from given points (POINTS) or along a line (LINE); the (3,-3) points of L
// are the charge concentrations of the valence shells, the (3,+3) points
// the depletions.
#pragma once

namespace vq::topology {

struct Vqbas;

// The default radius (bohr) of the AUTO sphere for atomic number z: about
// the valence-shell charge concentration's; 0 for an element without one.
double lap_sphere_radius(int z);

// One Laplacian search as v.req asks (one call per AUTO or POINTS
// instruction, per line request of LINE).  The table v.cpt holds the points
// of the last request or centre.
void loclap(Vqbas& v);

}  // namespace vq::topology
