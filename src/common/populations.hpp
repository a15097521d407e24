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
// routines, with the site factor as the parameter file holds it.
//
// The local axes of a CIF (cif_rho) are right-handed: the third axis
// completes the first two.  The parameter file may hold a left-handed frame
// (a negative ATOM0): its density is that of the right-handed frame with the
// first axis reversed when every population odd in that axis changes sign.
#pragma once

namespace vq {

// The site factor as the parameter file writes it (four decimals: 0.0208
// for 1/48, 0.0417 for 1/24): the factor its populations carry.  A writer
// takes it from the file; a reader that works the factor out of the site
// rounds it so first, so that a population written and read back is the
// parameter file's again.  A factor that four decimals would show as 0
// stays as it is.
double parfile_site_factor(double site_factor);

// The population of the atom from the parameter file's value and the atom's
// site factor there; a site factor of 0 (a dummy atom) leaves the value.
double atom_population(double parfile_value, double site_factor);

// The inverse: the parameter file's value of an atom's population.
double parfile_population(double atom_value, double site_factor);

// The frame a CIF gives for the frame of the parameter file: ax1 the first
// axis (1 X, 2 Y, 3 Z; negative: pointing from ATOM0 to the atom), left the
// parameter file's left-handed flag.  The CIF's first axis is ax1, reversed
// for a left-handed frame, and flip (1 to 3, 0 for none) the local axis in
// which the populations odd in it change sign.
struct CifFrame {
  int ax1 = 0;
  int flip = 0;
};
CifFrame cif_frame(int ax1, bool left);

// -1 when the real spherical harmonic y_lm (m > 0 the cosine-type, m < 0 the
// sine-type component) is odd in local coordinate axis (1 x, 2 y, 3 z),
// else +1; +1 for axis 0.
int parity_in_axis(int axis, int l, int m);

}  // namespace vq
