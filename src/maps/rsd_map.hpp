// The residual-density map from the expanded reflections in map.bin: the
// two-pass transform through a scratch file, the integer map sections of
// map.bin, the text grid file vq_rsd.grd, the map statistics on the listing
// and in vq_rsd.cif, and the grid-orientation matrix file.
#pragma once

#include <span>
#include <string>

#include "maps/rsd_run.hpp"

namespace vq::maps::rsd {

// map.bin after the map pass, in records: the header (title of 72
// characters, map kind, integer unit / V, 0, the cell, the number of
// operators, the centric flag, the lattice code, the expected number of
// atoms, the translations and the integer rotations of the operators), the
// grid counts nx, nz, ny, one record per section y = 0 .. ny - 1 of nz rows
// of nx + 2 integer map values (x = 0 .. nx - 1, then x = 0 and 1 again),
// and the minimum and maximum map value.  Integers are 4 bytes, reals 8.

// Turns the expanded reflections into the map and writes it.  work is the
// work space: pass 1 transforms slabs of h planes along b, pass 2 blocks of
// b sections along a and c.  Returns 0, or 1 when the map could not be made
// (the reason is on the screen).  Work space too small for the grid stops
// the run.
int pp1(RsdRun& run, std::span<double> work);

// The integer map values lie within +-map_integer_range: the largest value
// the coefficients can give fills that range, which leaves room to negate
// and to add a few neighbours in an int.
inline constexpr int map_integer_range = 1 << 28;

// Integers of map.bin per e/A^3 for the expanded coefficients of run: the
// range above over the bound (|F(000)| + 2 sum |F(h)|) / V of the map, or the
// map scale (10 or 100) when no coefficient is stored.  The peak search
// compares heights in these units, so it tells heights apart to about a
// millionth of the map's range, whatever the map's scale (the bound exceeds
// the largest |rho| by a factor of order sqrt(terms) / 5).
double integer_unit(const RsdRun& run);

// Integer map value of a density times the integer unit: nearest integer,
// halves away from zero, held to -INT_MAX .. INT_MAX (so that it negates).
int map_value(double d);

// The label of a symmetry copy of an atom in the grid file.
std::string symlab(std::string_view label, bool inversion, int op, int centring);

// The atom lines of the grid file: every atom under every centring vector
// and operator, and with inversion in a centrosymmetric crystal.  mode 0
// counts them, mode 1 writes them on unit.  Returns the count.
int wratoms(const RsdRun& run, int mode, int unit);

// The grid-orientation matrix file vqgrid_3D_RSD.matrix (nothing when it
// cannot be opened).
void wrmatrixfile();

}  // namespace vq::maps::rsd
