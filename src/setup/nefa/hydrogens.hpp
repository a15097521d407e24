// Hydrogen extension: a hydrogen atom moved along its X-H bond to the
// standard distance of its group, with the RESET BOND line and the riding
// constraints that hold it there in the refinement.
#pragma once

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Extends hydrogen h bonded to atom x; writes reset.inc and riding.con.
void extendh(Nefa& nf, int x, int h);

// h moved to x + (h - x) target / |h - x|; returns the old distance.
double extendbond(const Vec3& x, Vec3& h, double target);

}  // namespace vq::nefa
