// The lattice-centring test and the statistics of the loaded reflections in
// nine resolution shells of equal counts.
#pragma once

#include <string>

#include "hklstats/reflectiondata.hpp"
#include "hklstats/symmetry.hpp"
#include "hklstats/unitcell.hpp"

namespace vq::hklstats {

// Compares the mean I/sigma of the reflections each centring would
// extinguish with that of all; writes the table and the suggested lattice
// (the screen too unless silent).  Returns the verdict's name.
std::string checklatticecenter(const ReflectionData& d, int lunit, bool silent);

// The shell table, the totals and the ranges on lunit; sets d.stlmin,
// d.stlmax and d.npred.
void reflectionstatistics(ReflectionData& d, const UnitCell& cell, const Symmetry& sym, int lunit, bool silent);

// Unique reflections predicted up to sin(theta)/lambda = smax: the lattice
// points in the sphere of radius 2 smax over the number of operators.
long uniquedata(const UnitCell& cell, const Symmetry& sym, float smax);

}  // namespace vq::hklstats
