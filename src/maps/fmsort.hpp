// The expanded terms sorted by reflection and folded into one record per
// octant reflection: the coefficient tape that the summation reads.
//
// Coefficient tape: a title record (80 characters); one record per octant
// reflection in ascending order of H, K, L (all >= 0: the magnitudes of the
// first and second permuted index and the third index), int32 each, then
// A1 A2 A3 A4 B1 B2 B3 B4 (float32); an end record with H = 999 and K = -1.
// With X = 2 pi H x, Y = 2 pi K y, Z = 2 pi L z along the permuted axes,
// the four sign variants (+-H, +-K) of the reflection contribute
//   A1 cX cY cZ + A2 cX sY sZ + A3 sX cY sZ + A4 sX sY cZ
// + B1 cX cY sZ + B2 cX sY cZ + B3 sX cY cZ + B4 sX sY sZ
// to the sum of A cos(phi) + B sin(phi) over the terms.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "maps/fmrun.hpp"

namespace vq::vqmaps {

struct OctantRecord {
  std::array<int, 3> hkl{};
  std::array<float, 8> c{};  // A1..A4, B1..B4
};

void write_octant(int unit, const OctantRecord& r);
void write_octant_end(int unit);
// The next record; false at the end record.  A tape that ends without it is
// an error.
bool read_octant(int unit, OctantRecord& r);
void write_tape_title(int unit, const std::string& title);
std::string read_tape_title(int unit);

// A term of the sort: signed H and K, L, coefficient.
struct SortTerm {
  int h = 0, k = 0, l = 0;
  double a = 0.0, b = 0.0;
};

// Folds the terms of one reflection (equal |H|, |K|, L) into its octant
// record: each sign class (H >= 0, K >= 0), (H < 0, K >= 0), (H >= 0, K < 0),
// (H < 0, K < 0) takes the mean of its terms; the eight coefficients
// combine the class means.
OctantRecord fold(const std::vector<SortTerm>& group);

// The whole step: the expansion tape (ltape1) sorted through the key tape
// (ltape2, open), the run file (lscr) and the merge tape (lmerge, open) into
// the coefficient tape on ltape1, left rewound; the key and merge tapes are
// closed.
void sort(MapsRun& run);

}  // namespace vq::vqmaps
