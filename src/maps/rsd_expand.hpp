// The first step of the residual-density map: the input files, the VQRSD
// section and the crystal cards, the grid, and the Fourier coefficients of
// vq.fou selected and expanded by symmetry into map.bin.
#pragma once

#include <cstdint>

#include "maps/rsd_run.hpp"

namespace vq::maps::rsd {

// Opens the listing, vq.fou, map.bin, vq_rsd.cif and the parameter file,
// reads the section and the cards, chooses the grid and expands the
// reflections.  Returns 0 when map.bin holds them, 1 when the map cannot be
// made (an input or output file did not open; the reason is on the listing
// and the screen).  Faulty input stops the run with a message.
int expand(RsdRun& run);

// Reads the VQRSD section from the master file open on run.ch.master.
void read_section(RsdRun& run);
// Reads the CELL, WAVE, LATT and SYMM cards (every line of the file).
void read_cards(RsdRun& run);

// Grid points along an axis of that length: the nearest count to
// length / step whose prime factors are 2, 3 and 5, raised until it is;
// even when asked.  A count of 0 or one beyond max_grid_count stops.
inline constexpr int max_grid_count = 1 << 21;
int grid_count(double length, double step, bool even, char axis);

// Where the grid step comes from, for the messages of a grid the program
// cannot hold: "the grid step 0.2 A of the line \"SELECT ...\" in the
// VQRSD section of vq.mas", or the default's.
std::string grid_step_text(const RsdOptions& o);

// One record of vq.fou: FOBS, SIGFOBS, the observed structure factor
// |FOBS| (cos PHASE, sin PHASE) and the two model structure factors.
struct FouRecord {
  Hkl h{};
  double fobs = 0.0, sigfobs = 0.0;
  double aobs = 0.0, bobs = 0.0;
  double a1 = 0.0, b1 = 0.0, a2 = 0.0, b2 = 0.0;
};
// The next record; false at the end of the file.  A damaged record stops
// the run with a message naming the record.
bool rdrec(int unit, FouRecord& r);

// The packed index of an expanded reflection in map.bin: 21 bits per index.
inline constexpr std::int64_t key_offset = std::int64_t(1) << 20;
inline constexpr std::int64_t key_base = std::int64_t(1) << 21;
inline std::int64_t pack_key(int h, int k, int l) {
  return ((h + key_offset) * key_base + (k + key_offset)) * key_base + (l + key_offset);
}
inline Hkl unpack_key(std::int64_t key) {
  return {int(key / (key_base * key_base) - key_offset), int((key / key_base) % key_base - key_offset),
          int(key % key_base - key_offset)};
}

// Reads every record of vq.fou, selects, expands and writes the blocks of
// map.bin, and reports the counts on the listing.
void expand_reflections(RsdRun& run);

}  // namespace vq::maps::rsd
