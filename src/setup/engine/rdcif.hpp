// The CIF structure reader (vq.cif or shelx.cif) and the reflections that go
// with it: a reflection CIF (vq.fcf or shelx.fcf) or the SHELX reflection
// list embedded in the structure CIF.
#pragma once

#include <string>
#include <vector>

#include "setup/engine/model.hpp"

namespace vq::setup {

// Reads one data block of the structure CIF (the one named wanted, else the
// first that is not GLOBAL) into the model: radiation, cell, wavelength,
// symmetry, atoms, dummy atoms and, when present, the multipole model with
// its local axes; writes the CELL, CELLSD, WAVE, LATT and SYMM cards of
// vq.mas, identifies the space group, then reads the reflections.  level: 1
// after the symmetry, 2 with atoms, 3 with reflections from a reflection
// CIF.  icifmod 1 when a multipole model was taken.  ierr 1 after a fatal
// message in ERROR.
void rdcif(SetupModel& s, int& level, int& icifmod, const std::string& wanted, int& ierr);

// Number of the operators 1..n of record sym that map x onto itself,
// positions compared modulo whole cells (0.001 in each coordinate).
int sitemult(const SetupModel& s, const Vec3& x, int n);

// The label in the engine's form from the CIF label and the element of the
// type symbol (leading letters: "O2-" gives O): C1 and C give C(1), Ca1 with
// type C gives C(a1); a label that would hold "()" takes the next number of
// serial (kept for the run).
std::string adjustlabel(const std::string& label, const std::string& type, long& serial);

// Reads the SHELX reflection list embedded in the structure CIF (the text
// field of _shelx_hkl_file); false when the file holds none.
bool rdshelxcif(SetupModel& s, const std::string& cifname);

// Lines of the embedded list (the lines of the CIF from first to end) that
// read as h k l F sigma ("(3i4,2f8.0)"), 0 0 0 lines included; 0 when the
// CIF has no _shelx_hkl_file.
int getsxcifreflncount(const std::vector<std::string>& lines, std::size_t& first, std::size_t& end);

// Lines of a reflection CIF that read free-form as three integers and two
// reals (0 when it cannot be opened).
int getfcfrefcount(const std::string& name);

}  // namespace vq::setup
