// What the wavefunction programs write for the rest of the suite and for
// outside programs: SHELX HKLF 4 records, the phased reflection file in the
// layout of vq.hkl, the formatted table, the head of the set-up engine's
// start file vq_set.inp, and the index batches for CRYSTAL03/06.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "wavefunction/reflist.hpp"
#include "wavefunction/section.hpp"

namespace vq::wave {

// sqrt(A^2 + B^2) and atan2(B, A) in (-pi, pi] (0 for F = 0).
double amplitude(double a, double b);
double phase(double a, double b);

// exp(-8 pi^2 Uiso s^2) for Uiso above 0, else 1.
double uiso_scale(double uiso, double s, WavProgram p);

// One HKLF 4 record of the scaled amplitude fs: I = fs^2 and sigma(I) =
// 0.015 I in single precision, in the narrowest of the fixed-column classes
// that holds both (vqwana also keeps sigma at 1.0E-6 at least).
std::string shelx_record(WavProgram p, int h, int k, int l, double fs);

// A record (of these writers and the start file's atoms) that would hold a
// value no reader takes back, asterisks, NaN or Infinity, is not written:
// the run stops naming the file, the reflection or atom and the value.

// The header and one record of vq_phased.hkl.
std::string phased_header(WavProgram p);
std::string phased_record(WavProgram p, int h, int k, int l, double fs, double phi);

// The column header and one record of the formatted table.
std::vector<std::string> table_header(WavProgram p);
std::string table_record(WavProgram p, long n, int h, int k, int l, double f, double a, double b, double s);

// TITL, CELL and LATT, the first three records of vq_set.inp.
void write_start_head(int unit, const std::string& title, const std::array<double, 6>& cell);

// One atom entry of vq_set.inp: the label and x, y, z, then six zeros.
void write_start_atom(int unit, const std::string& label, double x, double y, double z);

// The result files of a run take the places of older ones together, once
// the last is complete: each is written under a temporary name and parked
// when it is complete (or dropped when keep is false: a file the run has no
// use for after all), and result_files_in_place renames them all.  A file
// that cannot be completed, or cannot take its place, stops the run naming
// it; the older files stay as they were.
void finish_result(int unit, bool keep = true);
void result_files_in_place();

// The CRYSTAL03/06 batches: prop.input with all reflections when nbatch is
// not above 0 or above their number, else prop1.input, prop2.input, ... with
// nbatch reflections each (a count that is a multiple of nbatch ends with a
// file of size 0).  crystal_batches shows the screen lines and lays out the
// files (their size line and the reflections first .. first + count - 1 of
// the list); write_batches writes them, each a result file finished as
// above, so that they take their places with the other results of the run.
// A file that cannot be created stops the run naming it.  prcry does both.
struct CrystalBatch {
  std::string name;
  long size = 0;
  std::size_t first = 0, count = 0;
};
std::vector<CrystalBatch> crystal_batches(std::size_t n_reflections, int nbatch);
void write_batches(const std::vector<CrystalBatch>& batches, const std::vector<Hkl>& hkl, int unit);
void prcry(const std::vector<Hkl>& hkl, int nbatch, int unit);

}  // namespace vq::wave
