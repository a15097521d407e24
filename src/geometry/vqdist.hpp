// vqdist: distances, angles and torsion angles with standard uncertainties,
// atom-site and population tables of a refined model, written to the
// listing vq_dis.out, the CIF vq_dis.cif, the LaTeX document vq.tex and, on
// request, the coordinate file vq_dis.cry for CRYSTAL03/06.
#pragma once

#include "geometry/modules.hpp"

namespace vq::geom {

// The whole run in the current directory; returns the exit status (0).
int run_vqdist(Dist& m);

// The CIF symmetry text of an operator ("+X,1/2+Y,-Z").
std::string symcif_text(const SymOp& op);

}  // namespace vq::geom
