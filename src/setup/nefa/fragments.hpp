// Complete fragments: symmetry images of the atoms read are added behind
// them until every covalently bonded fragment is whole within the cell range
// of NCELLS, so that bonds across symmetry elements are seen like any other.
#pragma once

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Extends nf.atoms with the images; lists the fragment in the log and
// writes complete.ang when an image was added.
void gencompletefrags(Nefa& nf);

}  // namespace vq::nefa
