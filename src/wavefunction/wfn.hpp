// The wavefunction store of the two programs and its readers: the AIMPAC
// form (Cartesian Gaussian primitives with type codes 1 to 20) and the Molden
// form with a Slater-type basis.  Lengths in bohr as the files give them.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "wavefunction/section.hpp"

namespace vq::wave {

// Powers of x, y and z of the Gaussian type codes 1 to 20 (row 0 unused):
// s; x, y, z; xx, yy, zz, xy, xz, yz; xxx, yyy, zzz, xxy, xxz, yyz, xyy,
// xzz, yzz, xyz.
inline constexpr int max_type_code = 20;
inline constexpr std::array<std::array<int, 3>, max_type_code + 1> type_powers{{
    {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2},
    {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {2, 1, 0}, {2, 0, 1},
    {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {0, 1, 2}, {1, 1, 1},
}};

struct Centre {
  std::string name;  // 8 characters
  double charge = 0.0;
  double x = 0.0, y = 0.0, z = 0.0;
};

// (x-Ax)^l (y-Ay)^m (z-Az)^n exp(-alpha r^2), unnormalised; centre 1-based.
struct Primitive {
  int centre = 0;
  int type = 0;
  double exponent = 0.0;
};

// n x^kx y^ky z^kz r^kr exp(-zeta r) about the centre (1-based).
inline constexpr int max_slater_power = 20;
struct SlaterFunction {
  int centre = 0;
  int kx = 0, ky = 0, kz = 0, kr = 0;
  double zeta = 0.0;
  double n = 0.0;
};

struct Orbital {
  double occupation = 0.0;
  double energy = 0.0;
  std::vector<double> coef;                   // Gaussian: one per primitive, file order
  std::vector<std::pair<int, double>> pairs;  // Slater: (function number, coefficient)
};

enum class WfnForm { gaussian, slater };

struct Wavefunction {
  WfnForm form = WfnForm::gaussian;
  std::string file;
  std::vector<Centre> centres;
  std::vector<Primitive> prims;
  std::vector<SlaterFunction> sto;
  std::vector<Orbital> orbitals;
  double tote = 0.0, gamma = 0.0;  // total energy and virial ratio (Gaussian form)

  int ncent() const { return int(centres.size()); }
  int nprims() const { return form == WfnForm::gaussian ? int(prims.size()) : int(sto.size()); }
  int nmo() const { return int(orbitals.size()); }
  // Sum of occupations.
  double electrons() const;
};

struct WfnCounts {
  int ncent = 0, nprims = 0, nmo = 0;
};

// The counts of an AIMPAC header record: NMO after "GAUSSIAN", NPRIMS after
// "ORBITALS" (vqwnum, which upper-cases the record first) or "MOL ORBITALS"
// (vqwana, as written), NCENT after "PRIMITIVES".  false when a word is
// missing or its count cannot be read.
bool aimpac_counts(const std::string& header, WavProgram p, WfnCounts& c);

// Reads an AIMPAC wavefunction file.  A file that cannot be opened or a
// header without its counts stops with the program's message; a missing or
// unreadable record, an index out of range, a value without a finite value,
// an exponent not above 0, and occupations that add up to no electrons stop
// naming the file, the line and the value.
Wavefunction read_aimpac(const std::string& file, WavProgram p, int unit);

// The counts of the Molden Slater-type form: centres up to the line with
// "STO", functions up to the line with "MO", orbitals with a positive
// occupation up to the first that is not.
WfnCounts molden_counts(const std::string& file, int unit);

// Reads the Molden Slater-type form (lines cut at 255 characters by vqwnum,
// at 80 by vqwana).
// With limits, a centre, function or orbital beyond them stops the run
// ("Too many nuclei", "Too many primitives", "Too many MOs").  A value
// without a finite value, an exponent not above 0, a power outside 0 to
// max_slater_power and a file without an occupied orbital stop naming the
// file and the line.
Wavefunction read_molden(const std::string& file, int unit, WavProgram p, const WfnCounts* limits);

// The primitives regrouped by type code, file order kept within a code:
// order[i] is the file index (0-based) of regrouped primitive i, and the
// primitives of code j are order[itp[j-1]] .. order[itp[j]-1] (itp[0] = 0).
struct TypeBlocks {
  std::vector<int> order;
  std::array<int, max_type_code + 1> itp{};
};
TypeBlocks regroup_by_type(const Wavefunction& w);

// The listing of what was read, in the layout of each program.
void list_wavefunction(int unit, const Wavefunction& w, WavProgram p);

// The screen summary line of vqwnum's sizing pass.
std::string summary_line_num(WfnForm form, const WfnCounts& c);

}  // namespace vq::wave
