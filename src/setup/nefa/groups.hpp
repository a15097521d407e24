// Functional groups: a name for an atom from its bonding (elements,
// neighbour counts, neighbour elements, rings and planarity), by which
// equivalent atoms share kappa sets.
#pragma once

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Sets the exception flag and the group name of atom i (lower case as set;
// the local-axes pass shows them in capitals).
void detexcept(Nefa& nf, int i);

}  // namespace vq::nefa
