// The block of search conditions that a critical-point search writes to the
// listing before it starts: trhoout for the density searches (TRHO),
// tlapout for the searches of the negative Laplacian (TLAP).
#pragma once

namespace vq::topology {

struct Vqbas;

// mode, algorithm and cptype are the codes of the search request;
// threshold in Angstrom; npairs the atom pairs the search considers.
void trhoout(const Vqbas& v, int mode, int algorithm, int attractors, int maxstep, int nneigh, double threshold,
             int debug, int npairs, int cptype);

// nneigh: the neighbouring atoms listed per critical point; ntheta and nphi
// the angle intervals of the AUTO search.
void tlapout(const Vqbas& v, int mode, int algorithm, int attractors, int maxstep, int nneigh, int debug, int cptype,
             int ntheta, int nphi);

}  // namespace vq::topology
