// vqsta: statistics, lattice-centring test, merging and export of one
// reflection file, with the cell and symmetry of the master file.
#pragma once

#include <string>
#include <vector>

#include "hklstats/input.hpp"
#include "hklstats/reflectiondata.hpp"
#include "hklstats/symmetry.hpp"
#include "hklstats/unitcell.hpp"

namespace vq::hklstats {

struct Options {
  std::string file;   // reflection file named on the command line
  bool silent = false;
  int mopt = -1;      // -z 0, -r 1, -k 2; -1 when not given
};

// Arguments in order up to the first empty one: a word without a dash names
// the reflection file, one holding "silent" switches silent mode on (both
// for "silent"), exactly -z, -r or -k choose the treatment of negative
// intensities (the last one counts).
Options parse_command_line(const std::vector<std::string>& args);

// Everything a run holds.
struct Run {
  Options opt;
  Input input;
  UnitCell cell;
  Symmetry sym;
  ReflectionData data;
};

inline constexpr int listing_unit = 20;
inline constexpr int reflection_unit = 40;

// The banner that opens the listing.
void writeprogramheader(int unit, const std::string& program, const std::string& cid, const std::string& mid);

// The whole program; returns the exit status.
int vqsta(const Options& opt);

}  // namespace vq::hklstats
