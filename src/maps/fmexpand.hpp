// Coefficients of a vqmaps run: which map (observed, model, difference), the
// sin(theta)/lambda window, the reading of vq.fou and the expansion of each
// reflection over the operators into its distinct equivalents in one Friedel
// half, written in blocks to the expansion tape.
//
// Expansion-tape record (one per block of 200 terms): the first, second and
// third permuted indices H(200), K(200), L(200) as int32, then A(200), B(200)
// as float32.  The entry after the last term is the end mark: H = 999 and
// L = -1 (a term always has L >= 0, so no term can be taken for the mark).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fourio.hpp"
#include "maps/fmrun.hpp"

namespace vq::vqmaps {

inline constexpr int terms_per_block = 200;
inline constexpr std::int32_t end_mark_h = 999;
inline constexpr std::int32_t end_mark_l = -1;

// One block of the expansion tape.
struct TermBlock {
  std::array<std::int32_t, terms_per_block> h{}, k{}, l{};
  std::array<float, terms_per_block> a{}, b{};

  bool is_end_mark(std::size_t i) const { return h[i] == end_mark_h && l[i] == end_mark_l; }
};
void write_block(int unit, const TermBlock& blk);
// The next block; false at the end of the tape.
bool read_block(int unit, TermBlock& blk);

// The coefficients of the SELECT line: the code (20 FOBS, 22 FMOD1, 23 FMOD2,
// 25 FOBS - FMOD1, 26 FOBS - FMOD2, 27 FMOD1 - FMOD2) and the window values
// given to SNLMIN (vmin, default 0) and SNLMAX (vmax, default 2).
struct Selection {
  int ntapin = 0;
  double vmin = 0.0, vmax = 2.0;
};
// Reads and lists the choice; stops with " No valid selection" when the line
// names no coefficients, and naming the line when SNLMIN does not lie below
// an SNLMAX above 0.05 (at or below it, SNLMAX sets no upper limit).
Selection jcontr2(int iout);

// A + iB of the code from one Fourier-file record.
std::array<double, 2> coefficient(int ntapin, const FourierValues& v);

// cos and sin of n twelfths of a turn from the table; n is reduced into 0..11.
void trig(double& c, double& s, int& n);

// One operator as it acts on indices: h' = h T (h a row vector), and its
// translation in twelfths of a turn.
struct IndexOp {
  std::array<std::array<int, 3>, 3> t{};
  std::array<int, 3> twelfths{};
};
// T is the transposed rotation, turned into the inverse rotation for the
// hexagonal operators (whose transpose is not their inverse).
IndexOp index_operator(const SymOp& op);

// A term of the expansion: permuted indices and coefficient.
struct Term {
  std::array<int, 3> pqr{};
  double a = 0.0, b = 0.0;
};
// The distinct equivalents of reflection h with coefficient (a, b) in the
// Friedel half R > 0, or R = 0 and Q > 0, or R = Q = 0 and P >= 0, in
// operator order; kmax and lmax are raised to |Q| and R of every equivalent.
std::vector<Term> expand(const std::vector<IndexOp>& ops, const std::array<int, 3>& iperm, const FourierHkl& h,
                         double a, double b, int& kmax, int& lmax);

// One record of vq.fou with its sin(theta)/lambda (binrd); end = true at the
// end of the file, the fields then zero.
struct FouRecord {
  FourierHkl hkl{};
  FourierValues v{};
  double stl = 0.0;
  bool end = false;
};
FouRecord binrd(const MapsRun& run, int unit);

// The whole step: reads vq.fou (channel 20) and writes the expansion tape
// (ltape1, open), which it leaves rewound.
void rip(MapsRun& run);

}  // namespace vq::vqmaps
