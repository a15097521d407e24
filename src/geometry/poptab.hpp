// Population tables of the multipole model: the CIF loops of populations,
// kappa values and radial functions and of the local coordinate systems,
// the LaTeX document of the population coefficients, and the listing tables
// with s.u. and net atomic charges.
#pragma once

#include "geometry/modules.hpp"

namespace vq::geom {

// The populations and their s.u. of the parameter file (multiplied by the
// site factor) replaced by those of the atom, which the CIF, the LaTeX
// document and the listing tables give.
void atom_populations(Dist& m);

// The two CIF loops and the LaTeX document (on m.ntex).
void poptab(Dist& m);

// The five listing tables.
void statab(Dist& m);

// The s.u. text "(n)" of a value with s.u. u in the listing tables: n the
// s.u. in units of 0.001; empty below 0.001.
std::string milli_su(double u);

}  // namespace vq::geom
