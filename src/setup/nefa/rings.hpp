// Ring search: a reduced connectivity table without the atoms that cannot
// lie on a ring, and a search over it that records every ring (simple cycle)
// whose size lies in the range of the RINGS keyword, whatever the order of
// the atoms; each ring is tested for planarity.
#pragma once

#include <vector>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// Builds the reduced table in elimination cycles (listed in the log and
// the console log).
void connect4rings(Nefa& nf);
// One elimination cycle; returns the number of entries kept.
int eliminate(Nefa& nf, int cycle);
void writeconn(const Nefa& nf);

// The search for rings; fills nf.rings.
void findrings(Nefa& nf);

// 1 when a ring of these members is stored already (any start, either direction).
int ichk_ring(const Nefa& nf, const std::vector<int>& members);

}  // namespace vq::nefa
