// The parameter file as the site-symmetry program reads and writes it, the
// absorption table muabs.dat, and the number of decimals of the input
// coordinates that sets the program's tolerances.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/fortran_format.hpp"
#include "setup/site/model.hpp"

namespace vq::site {

// Reads vq_nefa.inp, else vq.inp, into the model: 0 on success, 1 with the
// reason in m.errmess.
int rdvqpar(Model& m);
// Reads the LIMITS and USAGE lines; true on failure.
bool rdvqpar1(Model& m, std::string_view limits, std::string_view usage);
// Writes the whole parameter file on unit (open for writing).
void wrvqpar(Model& m, int unit);
// muabs.dat into m.abscoef (m.muabs_missing when there is none; one that
// cannot be read stops; m.muabs_none when it holds no coefficient, with its
// comment lines in m.muabs_note).  The file stays: the driver removes it once the
// run's results are in place, so that a run that stops leaves it for the next.
void rdabscoef(Model& m);
// Lowers m.intol to the number of decimals typed in the coordinates of one
// atom line.
void getintol(Model& m, std::string_view line);

}  // namespace vq::site
