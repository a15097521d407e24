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
// cannot be read stops).  The file stays: the driver removes it once the
// run's results are in place, so that a run that stops leaves it for the next.
void rdabscoef(Model& m);
// Lowers m.intol to the number of decimals typed in the coordinates of one
// atom line.
void getintol(Model& m, std::string_view line);

// The records of a formatted write, with one blank put in front of any value
// that fills its field and would otherwise touch the text before it, so that
// a free-form reader always finds the values apart.  Values that leave a
// blank in their field are written exactly as the edit descriptor says.
std::vector<std::string> spaced_records(std::string_view fmt, const ff::ItemList& items);

template <class... A>
void write_spaced(int unit, std::string_view fmt, const A&... a);

}  // namespace vq::site

#include "common/units.hpp"

template <class... A>
void vq::site::write_spaced(int unit, std::string_view fmt, const A&... a) {
  for (const std::string& r : spaced_records(fmt, ff::ItemList(a...))) write_line(unit, r);
}
