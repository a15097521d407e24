// The atom-site tables of vqdist: coordinates, occupancy, site multiplicity
// and the isotropic or equivalent displacement parameter of every atom, the
// dummy atoms of the local axes and the anisotropic displacement parameters,
// each with its s.u., in the listing and the CIF.
#pragma once

#include <vector>

#include "common/parmio.hpp"
#include "geometry/modules.hpp"

namespace vq::geom {

// rl: the reciprocal lengths a*, b*, c*; the header gives the dummy atoms.
void pubs(Dist& m, const Vec3& rl, const ParHeader& header);

// The number of operators of the list that leave the position in place, the
// positions compared modulo whole cells within 0.001.
int sgmult(const std::vector<SymOp>& ops, const Vec3& x);

// U_eq of an atom and its s.u. from the covariance of its Uij.
void ueq(const Dist& m, const Vec3& rl, int i, double& u, double& su);

}  // namespace vq::geom
