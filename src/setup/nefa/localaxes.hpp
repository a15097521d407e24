// The local-axes pass: for every atom of the parameter file two
// axis-defining points, a pseudo site symmetry, a kappa set and the
// integers of its parameter-file record, from its bonding; writes the
// new master file vq_new.mas.
#pragma once

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// The whole pass over atoms 1..natom, with the new master file.
void localdef(Nefa& nf);

// Local axes, symmetry and kappa set of atom i; writes its atom record.
void defloc(Nefa& nf, int i);

}  // namespace vq::nefa
