// Multipole populations as the parameter file holds them and as a CIF
// publishes them.
//
// The parameter file keeps Pv, P00 and every Plm (and their s.u.) multiplied
// by the atom's site factor: its chemical occupancy over the number of
// site-symmetry operations, so that the sum over the operators of the
// structure factor counts the atom once (1/48 for an atom on the origin of
// Fm-3m; 0.5 for a half-occupied general site).  A CIF gives the populations
// of the atom itself (Pc + Pv + P00 = Z for a neutral atom) beside its
// occupancy.  Every CIF writer and reader of the suite converts through these
// two routines.
#pragma once

namespace vq {

// The population of the atom from the parameter file's value and the atom's
// site factor there; a site factor of 0 (a dummy atom) leaves the value.
double atom_population(double parfile_value, double site_factor);

// The inverse: the parameter file's value of an atom's population.
double parfile_population(double atom_value, double site_factor);

}  // namespace vq
