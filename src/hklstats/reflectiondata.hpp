// The reflections of one run of the statistics program: what the loader
// read (in any of five file formats), and the merged set that the merge and
// the export leave behind.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "hklstats/unitcell.hpp"

namespace vq::hklstats {

using Hkl = std::array<int, 3>;

// Largest index magnitude a reflection may carry (the merged and exported
// files write indices in five columns).
inline constexpr int max_index = 9999;

struct Reflection {
  Hkl hkl{};       // as read; the merge replaces it by the standard index
  Hkl ohkl{};      // as read, never changed
  int batch = 0;
  float f = 0;     // intensity F^2, whatever the file held
  float sf = 0;    // its s.u., always above 0
  float stol = 0;  // sin(theta)/lambda
  float tb = 0;    // seventh vq.hkl column: path length, or the phase (NDAT -7)
  float wl = 0;    // eighth column of time-of-flight data (NDAT 8)
};

struct MergedReflection {
  Hkl hkl{};
  float f = 0, sf = 0, stol = 0, tb = 0;
  std::array<float, 6> dc{};
};

struct ReflectionData {
  std::vector<Reflection> refl;              // 1..nref as refl[0..nref-1]
  std::vector<std::array<float, 6>> dc;      // direction cosines, when ldcos
  int nref = 0;
  std::string format;                        // vq shelx sortav fcf cif; empty: not recognised
  int nf = 0;                                // NDAT of a vq.hkl header
  int lf2 = 0, ldcos = 0, lphase = 0, ltof = 0;
  std::string header;                        // vq.hkl header, upper-cased, 80 characters
  std::string cid;                           // its first 8 characters
  float lowcut = 0.25f;

  // Filled by the statistics, the merge and the export.
  std::vector<MergedReflection> merged;      // 1..nrefm
  std::vector<int> ind1, ind2;
  int nrefm = 0;
  long npred = 0;
  int nabs = 0;
  float rmerge = 0;
  int lmerge = 0;
  float stlmin = 0, stlmax = 0;

  // Reads the reflection file open on unit (formatted, sequential) and
  // closes it.  Records that do not read stop the run with the file and
  // line (status 1), and so does a file of no format the loader knows or one
  // that yields no reflection; see the source for the formats.  (lunit and
  // silent are kept for the driver's call: the loader writes no line.)
  void loadreflectiondata(int unit, int lunit, const UnitCell& cell, bool silent);
  void unloadreflectiondata();
};

}  // namespace vq::hklstats
