// The three writers of the set-up engine: the master-file template (vq.mas),
// the start parameter file (vq.inp) and the reflection file (vq.hkl).
#pragma once

#include <array>
#include <string>

#include "setup/engine/model.hpp"

namespace vq::setup {

// Appends the refinement section and the sections of the other programs to
// the master file open on inout.lunmas, and closes it.
void wrmas(SetupModel& s);

// The key row of atom i in the refinement section (also sets atom.ukey).
std::string key_row(SetupModel& s, int i);

// Writes vq.inp: every atom with the populations up to the model's level
// lmx.
void wrpar(SetupModel& s);

// sin(theta)/lambda of h k l from the six quarter reciprocal-metric values.
double snl(const std::array<double, 6>& g, int h, int k, int l);

// Whether reflection i goes into vq.hkl: one with an uncertainty below
// 0.001 is left out.
bool written_reflection(const Reff& r, int i);

// Writes vq.hkl (nothing when no reflection is held), optionally sorted;
// reflections with an uncertainty below 0.001 are left out.  false (message
// in ERROR) when no reflection is left to write.
bool wrref(SetupModel& s);

// The template's SKIP line: sin(theta)/lambda up to the refinement's
// default 2, or (tables_end) limited to the end of its scattering-factor
// tables, for X-ray data that reach beyond them.
std::string template_skip_line(bool tables_end);

}  // namespace vq::setup
