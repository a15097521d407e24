// Structure factor of the pseudoatom model for one reflection, with the
// derivatives of the observable (|F| or F^2) with respect to every refined
// parameter, and the structure factor of a map model without derivatives.
//
// Model: Hansen & Coppens, Acta Cryst. A34 (1978) 909: per atom a core (or
// whole-atom) factor with occupancy and f', f'', a valence monopole Pv with
// kappa, deformation terms P00 and P_lm (l = 1..4) with kappa'(l) on the
// angular functions of angular.hpp; harmonic and Gram-Charlier displacements;
// scale per group, overall displacement factor, Becker-Coppens extinction and
// a solvent correction.
//
// Centrosymmetric structures: the operator list holds one operator of each
// pair related by the inversion (centre at the origin).  The missing partners
// double the sums; that factor 2 sits in npar::amult when the structure has
// anomalous scatterers (B then holds the f'' terms) and is applied to the
// observable here otherwise (B = 0).
#pragma once

#include "refine/modules.hpp"

namespace vq::refine {

// Structure factor of the reflection in refl (ihkl, iq, sinthl, sinth2 =
// sinthl^2, dat) into refl::a0, b0, akeep, bkeep, fcs, fcs2, phase, extinc,
// extink.  With log::fcal false the derivatives of the observable go to
// deriv::dera(1..nv) (derb is work space); with log::fcal set the final-pass
// values are stored at position ir of deriv_focd.  lphase non-zero: phase
// restraint, the observable is the projection of F on the observed phase
// dat(1).
void cal(Model& m, int ir, int lphase);

// True when the model holds an atom whose scattering table carries anomalous
// dispersion (the lattice multiplicity npar::amult is then doubled for a
// centrosymmetric structure).
bool has_anomalous_atoms(const Model& m);

// Structure factor of the prepared model for refl::sinthl and ihkl without
// derivatives, with the scattering kind of model column k (0 refinement
// model, 1 and 2 the map models): level -4 neutron scattering lengths, -2
// the analytic spherical factors, otherwise the interpolated tables.  Sets
// refl::sinth2, akeep, bkeep (without dispersion), a0, b0 (with f', f''),
// all multiplied by the factor returned: the lattice multiplicity, times
// exp(-to s^2) when to is not 0, doubled for a centrosymmetric structure.
double strfc(Model& m, int k = 0);

}  // namespace vq::refine
