// Key rows of the KEY table (which parameters the refinement refines, atom
// by atom) and the KEEP kappa lines.
#pragma once

#include <string>
#include <string_view>

#include "setup/nefa/nefa_data.hpp"

namespace vq::nefa {

// The 30-character multipole part allowed by a pseudo site symmetry
// ("" for a symbol outside the table).
std::string multipole_key(std::string_view symbol);

// The 68-character key row of atom i; sets its site-symmetry code.
std::string getkey(Nefa& nf, int i);

// "KEEP     kappa 1 2 ..." lines for kappa sets 1..n, twenty to a line.
void wrkeepk(int unit, int n);

}  // namespace vq::nefa
