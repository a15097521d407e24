// MOLGR: the molecular graph of a property - its bond, ring and cage
// critical points (from earlier searches or, with *AUTO, searched between
// atom pairs, then from atom triads or over a grid), the bond path of every
// bond critical point, the Poincare-Hopf check and, for the density, a
// table of bond properties with energy densities.  A file killvqjobsect in
// the working directory ends a long search.
#pragma once

#include <array>

#include "properties/eval/point.hpp"
#include "properties/topo/topo.hpp"

namespace vq::topo {

void do_molgr(props::Eval& ev, TopoState& st, CurveBuffers& buf, int iprop);

// Poincare-Hopf sum Nat - nBCP + nRCP - nCCP over the active atoms, listed
// (mode 0) or reported during a search (mode < 0, level 1 only); returned
// in mode.
void poincare(const density::Model& m, int& mode, int level);

// Newton searches from every point of a grid with the given step over the
// atoms' bounding box; ends when the kill file appears.
void thebigsearch(props::Eval& ev, int iprop, double step);

// 1 when the kill file existed (it is deleted), else 0.
int killvqjobsect();

// The table of critical-point properties (property 3 only).
void molgr_summary(const density::Model& m, int iprop);

// Energy densities from rho (e/A^3) and its Laplacian (e/A^5): G, G/rho, V
// and E = G + V in hartree/A^3 (Abramov, Acta Cryst. A53, 264 (1997)).
struct EnergyDensities {
  double g = 0.0, g_rho = 0.0, v = 0.0, e = 0.0;
};
EnergyDensities getgv(double rho, double lap);

// True when |a - b| is below rmin or above rmax.
bool disr(const props::Vec3& a, const props::Vec3& b, double rmin, double rmax);

}  // namespace vq::topo
