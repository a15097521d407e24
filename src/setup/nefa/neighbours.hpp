// Covalent neighbours: the atoms within the sum of the covalent radii plus
// the bond tolerance (or within a given radius), grouped by element; the
// neighbour table of every atom of the fragment; bond angles.
#pragma once

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Candidates of atom i into nf.neig, nearest first: every atom within rmax
// when rmax > 0, else the covalently bonded ones.  disordered: 1 when an
// accepted atom is disordered.
void getnei(Nefa& nf, int i, double rmax, int& disordered);
// getnei, then the element groups (increasing atomic number); listed when
// nf.iprint is 1.
void findnei(Nefa& nf, int i, double rmax);
// The neighbour table of all atoms, listed in the log.
void findallneighbors(Nefa& nf);
// The neighbours of atom k into nf.isn, heaviest element first.
void sortnei(Nefa& nf, int k);
void prtatomnei(const Nefa& nf, int k, int unit);

// Angle p1-p2-p3 at p2 in degrees.
double calcang(const Vec3& p1, const Vec3& p2, const Vec3& p3);
void prtang(const Nefa& nf, int unit, int i, int j, int k, double angle);

}  // namespace vq::nefa
