// Merging of symmetry-equivalent reflections: standard indices, systematic
// absences and centric reflections, the counting sort, and the averaging
// into unique reflections with R(int).
#pragma once

#include <string>
#include <vector>

#include "hklstats/input.hpp"
#include "hklstats/reflectiondata.hpp"
#include "hklstats/symmetry.hpp"
#include "hklstats/unitcell.hpp"

namespace vq::hklstats {

struct AbsenceTest {
  int centric = 0;
  int absent = 0;
};

// Absent: the space group forbids h (the common systematic_absence over
// all operators, the centring copies included).  Centric: h R = -h for an
// operator other than the identity.
AbsenceTest systematicabsence(const Hkl& h, const Symmetry& sym);

// The equivalent of h with the largest (l, k, h), over the operators from
// the cards and, centrosymmetric, their negatives (so Friedel mates of a
// non-centrosymmetric structure stay apart).
Hkl standard_index(const Hkl& h, const Symmetry& sym);
void standardindex(std::vector<Hkl>& hkl, const Symmetry& sym);

// The lines of a reflection file in the layout of vq.hkl (the first line its
// header) without the records of systematic absences, each judged at its
// standard index as the merge judges its group; the header, the other
// records and any line that does not read as a record stay as they are.
// removed: the records left out.
std::vector<std::string> without_absences(const std::vector<std::string>& lines, const Symmetry& sym,
                                          long& removed);

// Stable counting sort: dst holds src's entries ordered by key(entry).
template <class Key>
void sorti(const std::vector<int>& src, std::vector<int>& dst, Key key);

// ind holds 0..n-1 ordered by ascending l, then k, then h of hkl; within
// equal indices in their order in hkl.  work is scratch of the same size.
void sort_by_index(const std::vector<Hkl>& hkl, std::vector<int>& ind, std::vector<int>& work);

// Replaces the indices by standard ones, groups and averages them into
// d.merged, lists the absences and R(int).  mode: 0 zero, 1 remove, 2 keep
// negative merged intensities.
void mergereflectiondata(ReflectionData& d, const Input& in, int mode, const UnitCell& cell, const Symmetry& sym,
                         int lunit, bool silent);

template <class Key>
void sorti(const std::vector<int>& src, std::vector<int>& dst, Key key) {
  const std::size_t n = src.size();
  dst.resize(n);
  if (n == 0) return;
  int lo = key(src[0]), hi = lo;
  for (int i : src) {
    lo = std::min(lo, key(i));
    hi = std::max(hi, key(i));
  }
  std::vector<std::size_t> start(std::size_t(hi - lo) + 2, 0);
  for (int i : src) ++start[std::size_t(key(i) - lo) + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  for (int i : src) dst[start[std::size_t(key(i) - lo)]++] = i;
}

}  // namespace vq::hklstats
