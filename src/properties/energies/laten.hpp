// Lattice (crystal binding) energy of one molecule (LATEN): fragment 1
// against every copy of itself made by a space-group operator and a whole
// cell translation whose centre lies within [Rmin, Rmax] of its own centre.
// Each pair goes through the interaction-energy computation in its silent
// mode and enters the sums with the factor 1/2; the sums are also collected
// by 10-Angstrom shells of centre distance.  Along the way the potential
// and field of the surrounding molecules at the nuclei of fragment 1 are
// summed and written, with the molecule's own, as PLATON files.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "density/misc.hpp"
#include "properties/energies/interen.hpp"

namespace vq::energ {

// The LATEN line (common().ff): FRAG/FRAG1 appends atoms to fragment 1
// (a starred NEUTRAL asks for an electroneutral fragment), RADII sets the
// summation range, a line with a starred word among words 2 to 5 sets the
// method and the radii and runs laten; another line does nothing.
void dcodelaten(props::Eval& ev, EnergyState& st);

struct LatticeSums;

// The whole calculation with its listing, screen lines and files.
LatticeSums laten(props::Eval& ev, EnergyState& st);

// ------------------------------------------- symmetry-equivalent copies --

using Vec3d = std::array<double, 3>;

// Cartesian rotation C_s = M R_s M^-1 of every operator (column-major 3x3).
std::vector<density::Mat3> calcrotall(const density::Model& m);

// Cartesian translation of cell (kx, ky, kz) plus operator ks's own
// translation, Angstrom.  An operator outside 1..nslat stops the program.
Vec3d calctrans(const density::Model& m, int kx, int ky, int kz, int ks);

// One copy: its cell, operator and centre distance (Angstrom).
struct LatticeCopy {
  int kx = 0, ky = 0, kz = 0, ks = 1;
  float r = 0.0f;
};

// The scan over the cells -ncel..ncel and the operators (mode 0 counts,
// mode 1 also lists the copies).  A copy counts when its centre distance
// lies in [Rmin, Rmax] and its centre does not coincide (within 0.001 A)
// with the centre of fragment 1; with lsymg, in mode 1, neither with an
// accepted copy's centre.
struct CopyScan {
  int n = 0, estimated = 0, skipped = 0, rejected = 0, held = 1;
  double dmin = 1e70, dmax = -1e70;
  std::vector<LatticeCopy> copies;
};
CopyScan generatesymequiv(const density::Model& m, int mode, const std::vector<density::Mat3>& rot,
                          const Vec3d& centre);

// 1 when a symmetry operator (with a translation -1..1) maps an atom of the
// model onto itself, else 0; the model is left as it was.
int check_site_symm(density::Model& m);

// What the image generation (APPLY) changes besides appending atoms.
struct SavedAtomInfo {
  int natoms = 0, ndum = 0;
  std::vector<int> nsym, xaxis, yaxis1, yaxis2;
  std::vector<std::array<double, 6>> dummies;  // xf, yf, zf, xa, ya, za
};
SavedAtomInfo saveatominfo(const density::Model& m);
void recoveratominfo(density::Model& m, const SavedAtomInfo& s);

// The molecular moments rotated by every operator into Model::allmoments.
void rotateallmoments(density::Model& m, const std::vector<density::Mat3>& rot, const props::CartMoments& mol);

// ----------------------------------------------------- fields and files --

// Rows V, Ex, Ey, Ez (atomic units while summed) per atom of fragment 1.
using FieldTable = std::vector<std::array<double, 4>>;

// Adds the potential and field of the partner (fragment 2, operator ks, its
// centre in st.xm) at the nuclei of fragment 1, by the EPFG method.
void calcpf(density::Model& m, EnergyState& st, FieldTable& table, int ks);

// Lists the table (converted to e/A and e/A^2 unless atomic units are
// asked for) and writes it as a PLATON file with one field vector per
// nucleus, the longest `scale` Angstrom long.
void writeepf(density::Model& m, const std::string& name, FieldTable& table, double scale = 1.0);

// Dipole.spf: fragment 1 and a segment of length `scale` along its dipole
// through its centre.
void plotdipole(density::Model& m, const Vec3d& centre, const Vec3d& dipole, double scale = 1.0);

// One convergence table: component comp (1 Ees, 2 Erep, 3 Edisp, 4 Eind,
// 5 Etot) by shell with its running sum.
struct ShellTable {
  std::vector<float> lo, hi;
  std::vector<std::array<float, 5>> sums;
  std::vector<int> nint;
};
void prtenconv(int unit, int comp, const ShellTable& shells);

// What a calculation found: the totals (Ees, Erep, Edisp, Eind, Etot;
// kJ/mol, every pair halved), the number of pairs, the shells, and the
// field of the surroundings at the nuclei of fragment 1 as written.
struct LatticeSums {
  std::array<double, 5> total{};
  int pairs = 0;
  ShellTable shells;
  FieldTable external;
};

// The label of an atom in the PLATON files: the model label after its
// first underscore (symmetry-generated atoms carry a prefix ending in one).
std::string platon_label(const std::string& label);

}  // namespace vq::energ

namespace vq::energ {

// The PLATON label of dimer.ang: the model label after its first
// underscore (the whole label without one), parentheses and blanks left
// out, and an 'a' appended to a symmetry-generated label that leaves room;
// a label whose eighth character is its first underscore gives "a".
std::string lab2plat(const std::string& label);

// dimer.ang (PLATON) and dimer_.shelx (SHELX instructions in a cubic 100 A
// cell) with the atoms of fragment 1 and then fragment 2.
void write_dimer_files(const density::Model& m);

}  // namespace vq::energ
