// Reflection lists of the wavefunction programs: the reciprocal cell and
// sin(theta)/lambda, the unique reflections of a resolution shell, an index
// box, and a list file.
#pragma once

#include <array>
#include <numbers>
#include <string>
#include <vector>

#include "wavefunction/section.hpp"

namespace vq::wave {

using Hkl = std::array<int, 3>;

// The indices that every file of the programs can show: shelx.hkl and the
// tables write h, k and l in i4 columns.
inline constexpr int min_index = -999, max_index = 9999;

// The most reflections whose lists fit the memory of this machine (its
// physical memory over the bytes that each program keeps per reflection:
// indices, sin(theta)/lambda, the real and imaginary parts of F and the runs
// of the plane waves).
long max_reflections(WavProgram p);

// Stops naming the limit when n reflections (about n: an estimate) are more
// than max_reflections.
void check_reflection_count(long double n, WavProgram p, bool about = false);

// Reciprocal constants of a cell (angstrom, degrees).
struct RecipCell {
  double dtor = std::numbers::pi / 180.0;
  double volume = 0.0;                // cubic angstrom
  std::array<double, 6> rcell{};      // a*, b*, c* (1/angstrom), alpha*, beta*, gamma* (degrees)
  std::array<double, 3> edge{};       // a, b, c (angstrom)
};

// Cosine and sine of an angle in degrees, exact at multiples of 90 degrees
// (a right angle gives 0, not 6e-17, so that a rectangular cell has no
// spurious cross terms).
double cosd(double degrees);
double sind(double degrees);

RecipCell getcellmetrics(const std::array<double, 6>& cell);

// sin(theta)/lambda (1/angstrom) of h k l.
double getsintl(const RecipCell& rc, int h, int k, int l);

// The unique reflections with smin <= s <= smax (limits in either order):
// one of each Friedel pair h, -h, the one whose first non-zero index is
// positive (h > 0; h = 0 and k > 0; h = k = 0 and l > 0), and 0 0 0 when
// smin is 0; in the order h, k, l (l fastest).  s[j] is the
// sin(theta)/lambda of hkl[j].  Every reflection of the shell is there
// whatever the cell's angles: the indices reach 2 smax times the cell's
// edges (an index h = r.a of a reciprocal vector r), not just the extents of
// the axial reflections, which an oblique cell exceeds.  The list is sized
// to the shell: a shell that the memory cannot hold (judged from its volume
// before anything is stored, and by its count as it is stored), or that
// reaches indices beyond min_index..max_index, stops the run naming the
// limit.  Only the candidates of each row h, k that can lie within smax are
// looked at.
struct Shell {
  std::vector<Hkl> hkl;
  std::vector<double> s;
};
Shell uniquedata(const RecipCell& rc, double stlmin, double stlmax, WavProgram p = WavProgram::ana);

// Every index of the box, h slowest and l fastest.  An empty range in any
// direction gives no reflection: vqwnum stops with " No reflections to
// calculate !", vqwana with "No reflection indices to be calculated".  A
// limit beyond min_index..max_index, or a box beyond max_reflections, stops
// the run naming it.
std::vector<Hkl> index_box(const WavSection& s, WavProgram p);

// The reflections of a list file, in file order: a line that does not yield
// three integers (read list-directed) is passed over.  vqwnum takes at most
// maxref of them when MAXREF is 1 or more, all of them otherwise (vqwana
// limits its loop over the list in the same way), and passes over lines
// starting with '!' or '#' only as unreadable lines; vqwana passes over blank lines and comment lines beginning with '!'
// or '#' and counts them all.  A file that cannot be opened stops naming it;
// so does an index beyond min_index..max_index (with the file and line), and
// for vqwnum a file that yields no reflection (" No reflections to calculate
// !").
std::vector<Hkl> read_list_file(const WavSection& s, WavProgram p, int unit);

// A cell whose constants leave it no volume (to one part in 10^6 of a b c,
// which also takes in angles that add up to 360 degrees within rounding)
// stops with the program's message (vqwnum " Determinant is zero !", vqwana
// "Cannot invert matrix INVRT") and the cell.
void check_cell_volume(const std::array<double, 6>& cell, WavProgram p);

}  // namespace vq::wave
