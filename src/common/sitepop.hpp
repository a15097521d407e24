// Multipole populations between the parameter file and a CIF.
//
// The parameter file (vq.inp, vq.res) holds the populations Pv, P00 and Plm
// of an atom multiplied by its site occupation factor as the file holds it
// (the factor that carries the site multiplicity and the chemical occupancy,
// as SHELX's does); the readers of the density divide by it to get the whole
// atom.  A CIF gives the populations of the whole atom (cif_rho), whatever
// its site: a CIF reader multiplies by the factor it writes to the parameter
// file, a CIF writer divides by it.
#pragma once

namespace vq {

// The population the parameter file holds for an atom population p of an
// atom whose site occupation factor in the file is sof.
inline double parameter_file_population(double p, double sof) { return p * sof; }

}  // namespace vq
