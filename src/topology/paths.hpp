// Gradient-path tracing from a (3,-1) point: the two paths that leave it
// along the eigenvector of its positive curvature, one each way, followed
// uphill to their attractors (for the density the bond path between two
// nuclei; for L = -Lap(rho) the atomic-graph lines to two charge
// concentrations).
#pragma once

namespace vq::topology {

struct Vqbas;

// Traces the paths of the last entry of v.cpt (a (3,-1) point of the
// density, ifun 1, or of L, ifun 2).  Each attractor is located (the
// nucleus, a Newton search, or the end point itself), reported with the
// cluster around it, and a (3,-3) attractor not yet in the table is added
// (mode1 and mode2: the caller's search modes, passed to newcri).  For the
// density the saddle's entry receives the two path lengths and the atoms at
// the ends (path 1 the shorter; "PS" and atom 0 for a non-nuclear
// attractor), and the bond path length, the distance of the two ends and
// their ratio are listed.  Leaves the evaluator at order 2 (4 for ifun 2).
void traje(Vqbas& v, int debug, int ifun, int mode1, int mode2);

}  // namespace vq::topology
