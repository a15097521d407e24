// The set-up engine's databank reader and the anomalous-dispersion terms.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "setup/engine/model.hpp"

namespace vq::setup {

// The element names the databank lists (itype), in file order.  ierr 1 when
// the databank cannot be opened (message in ERROR).
void bank(SetupModel& s, std::vector<std::string>& itype, int& ierr);

// Reads the databank entry of table itab (element tabnam[itab]) into the
// model: f', f'' (Cu, Mo, or from the dispersion program; none for neutron
// data), bn, rad, SPH
// numbers, orbital populations and Slater terms, nval; mu the absorption
// coefficient.  lcu: the Cu flag kept across tables.  nfound 0 when the
// entry line was found.  ierr 1 on an open or read error (message in ERROR).
void rdwbn(SetupModel& s, int itab, int& nfound, int& lcu, double& mu, int& ierr);

// The valence electrons of element's entry in the databank bank (a key or a
// file name, as the BANK card gives it): its negative orbital populations
// summed, sign reversed.  Nothing when the databank cannot be opened, does
// not list the element or its entry does not read.
std::optional<int> bank_valence(const std::string& bank, const std::string& element);

// Neutron data: table itab gets no f', f'' and, for a table of a hydrogen
// isotope, the isotope's scattering length; mu its absorption cross-section
// (barn) at the wavelength, 0 for time-of-flight data and for an element
// the neutron table has no values for.
void neutron_terms(SetupModel& s, int itab, double& mu);

// The source of f' and f'' for X-ray data at the model's wavelength.
void checkfp(SetupModel& s, const std::string& symbol, int& lcu, double& fp, double& fpp);
// Absorption coefficient of the element from the dispersion program (0
// without it, and for other than X-ray data).
void getmu(SetupModel& s, const std::string& symbol, double& mu);

// Looks for x-ray, neutron, electron, gamma in text; the last one found
// replaces text.
bool radfound(std::string& text);

// Runs the dispersion program (an executable regular file) with the element
// and the wavelength as arguments and waits for it; false when it cannot be
// started or is stopped by a signal.
bool run_vqano(const std::string& path, const std::string& symbol, double lambda);

}  // namespace vq::setup
