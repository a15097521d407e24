// The peak search driver of vqrsd: reads the map header, sets up symmetry
// and criteria, prints the instructions, finds peaks and holes, interprets
// them and prints the tables; removes map.bin at its end.
#pragma once

#include <string>

#include "maps/rsd_peaks.hpp"
#include "maps/rsd_run.hpp"

namespace vq::maps::rsd {

// The whole search on the map in map.bin.
void search(RsdRun& run);

// Reads the header and grid counts of map.bin into the state (centring
// vectors from the lattice code, rotations, metric); a failure is a
// vq::Error naming the file.
void read_map_header(SearchState& st, int unit);

// The values derived from the header: number of equivalent positions, the
// stereochemical criteria, the box of the merge distance, the half-map flag
// and the factor from map units to e/A^3.
void derive(SearchState& st);
// The box half-widths of the contact distance (clusters and tables).
void contact_box(SearchState& st);

// The peak counts from NPEAK and the expected number of atoms N: NPEAK (at
// most 200) for both, or for NPEAK below 0 n_use = (11 N + 13) / 9 and
// n_search = (3 N + 1) / 2, each at most 200.
void peak_counts(int npeak, int natexp, int& n_use, int& n_search);

// True when half of the b axis holds all the map has to show: a
// centrosymmetric crystal, an A, C, I or F lattice, or an operator y -> -y
// or y -> y + 1/2 with a diagonal rotation.
bool half_map(const SearchState& st);

// Appends the text of one row of an operator (coefficients of x, y, z and
// the translation) to text.
void crdout(std::string& text, const Vec3& row, double t);

}  // namespace vq::maps::rsd
