// STOCKMOM: electron populations and electronic Cartesian moments up to rank
// 4 of stockholder (Hirshfeld) atoms of the total model density, integrated
// atom by atom with the 3D quadrature (quadrature.hpp), listed in the global,
// principal-axes and local frames, summed into the moments of the selected
// fragment, and exported as spherical tensors to the ORIENT and MIN16 files.
#pragma once

#include <span>

#include "density/model.hpp"
#include "properties/integration/quadrature.hpp"

namespace vq::integ {

// What STOCKMOM keeps from one of its lines to the next: the set-up of the
// first line of a run (both exports on, lmax 6, one molecule of all atoms,
// all atoms selected) happens once.
struct StockState {
  bool first = true;
};

// The STOCKMOM line (common().ff):
//   STOCKMOM ORIENT <any> lmax nmol n1 n2 ...  export settings (an unstarred
//                                             word switches its file off)
//   STOCKMOM ATOMS [*UNIQUE] [*SELECT labels]  sets the selection, integrates
// Any other second word does nothing beyond the first-line set-up.
void dcodestockmom(density::Model& m, StockState& state);

// The integration of the selected atoms (selectatoms), their listings, the
// fragment totals and the moment files.  Leaves the quadrature partition at
// stockholder, for_vqbas set and cartesianmoments holding the selected
// atoms' moments in the principal-axes frame.
void do_stockmom(density::Model& m);

// The 35-component integrand: the total model density rho (e/bohr^3) and
// -rho times the products of r = point - nucleus of atom w.propcent (bohr)
// up to rank 4, each rank's components with sorted indices in
// lexicographic order.
void rhomom(density::Model& w, const QuadAtom& atom, double x, double y, double z, std::span<double> f);

}  // namespace vq::integ
