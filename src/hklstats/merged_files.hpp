// The merged files left for a refinement on the merged data: vq.hkl.merged
// (one batch), vq.inp.merged (one scale factor, their mean) and
// vq.mas.merged (SCALE lines reduced to one group).  Each replaces an older
// file only once it is complete.
#pragma once

#include <string>

#include "hklstats/reflectiondata.hpp"
#include "hklstats/unitcell.hpp"

namespace vq::hklstats {

inline constexpr int merged_unit = 30;

// Opens a result file of vqsta on unit, written under a temporary name; one
// that cannot be opened (its name taken by a directory, no room) stops the
// run naming it.
void open_replacement(int unit, const std::string& name);

// vq.hkl.merged from d.merged; false when none is written: direction-cosine
// data without duplicates (R(int) 0) have nothing to merge, and the merged
// file has no room for their cosines, so vq.hkl serves as it is (the reason
// goes to the listing lunit and, unless silent, the screen).
bool writemergeddatafile(int unit, ReflectionData& d, const UnitCell& cell, int lunit = 0, bool silent = true);

// vq.inp.merged from vq.res (else vq.inp), then vq.mas.merged.  A parameter
// file with one scale factor, or one that does not read, leaves neither
// (and removes older ones); the reason goes to the listing.  setup: the
// set-up's run (-silent), whose merged files go with the vq.inp it has just
// written, not with the vq.res an earlier refinement left.
void writevqparfile(const ReflectionData& d, int lunit, bool setup = false);
void writevqmasfile();

}  // namespace vq::hklstats
