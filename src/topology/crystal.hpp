// The crystal around the unit cell: the atoms of a block of cells generated
// from the asymmetric unit (gen_eq), the table of the atoms inside the unit
// cell grouped by parent atom with the cell matrices in bohr (vqint), the
// neighbour search around an atom or a point (matvq), and the coordinate
// conversions of the program.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/farray.hpp"

namespace vq::topology {

struct Vqbas;

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;  // column-major

struct Crystal {
  static constexpr int kLim016 = 1000;   // atoms of the unit-cell table
  static constexpr int kMaxNei = 2000;   // neighbour candidates before truncation
  static constexpr int kMaxList = 999;   // neighbour-list entries after it

  // The unit cell (cell_atoms, symbols, atom_labels), indexed 1..ncell and
  // grouped by parent atom.  xyz: Cartesian bohr (after vqint); frac: the
  // fractional coordinates in [0, 1).
  FArray<double, 2> xyz{"cell_atoms::xyz"};    // (3, kLim016)
  FArray<double, 2> frac{"cell_atoms::frac"};  // (3, kLim016)
  FArray<int, 1> iz{"cell_atoms::iz"};
  FArray<int, 1> parent{"cell_atoms::parent"};  // the asymmetric-unit atom of each
  FArray<std::string, 1> symbols{"symbols"};
  FArray<std::string, 1> atom_labels{"atom_labels"};
  std::vector<int> unique_atoms;  // per kind present, the cell index of its first atom
  FArray<int, 1> kfirst{"cbuil::kfirst"};  // per parent atom, the cell index of its first atom (0: none)
  int ncell = 0;  // parinf
  int nuniq = 0;  // lapuni

  // gvect: Cartesian (bohr) = gmat fractional; ginv its inverse.
  Mat3 gmat{};
  Mat3 ginv{};

  // The neighbour list of matvq (exserv, gvect::nbtr), entries 1..count:
  // position (bohr), parent cell atom, lattice translation.
  FArray<double, 2> nbxyz{"exserv::nbxyz"};  // (3, kMaxList + 1)
  FArray<int, 1> nbpar{"exserv::nbpar"};
  FArray<int, 2> nbtr{"gvect::nbtr"};        // (3, kMaxList + 1)
  // cbuil: the current cell atom and whether the search is centred on it (1)
  // or on the point nbxyz(entry 1).
  int icur = 0;
  int iatmode = 0;

  void allocate();
};

// Upper-case element symbol of atomic number z (0..92; "XX" for 0 and
// anything outside).
std::string element_symbol(int z);

// Generates the crystal atoms of the block given by the CGEN limits (the
// model's clim) as images of the asymmetric unit, appended to the model.
void gen_eq(Vqbas& v);

// The unit-cell table, the cell matrices in bohr and the crystal listing.
void vqint(Vqbas& v);

// Cartesian bohr -> fractional, and fractional -> Cartesian bohr (valid
// after vqint).
Vec3 tofra(const Crystal& c, const Vec3& p);
Vec3 tocar(const Crystal& c, const Vec3& f);

// The image of cell atom k nearest the point p (Cartesian bohr): its
// position, its lattice translation from the cell atom and its distance
// from p (bohr).  Valid after vqint.
struct AtomImage {
  Vec3 xyz{};
  std::array<int, 3> cell{};
  double dist = 0.0;
};
AtomImage nearest_image(const Crystal& c, int k, const Vec3& p);

// Length (Angstrom) of a fractional difference in the model's cell.
double fdist(const Vqbas& v, double dx, double dy, double dz);

// Neighbour search around the cell atom icur (iatmode 1) or the point
// nbxyz(entry 1): the crystal atoms with dmin <= d <= dmax (Angstrom) by
// increasing distance, at most nmax of them.  dmin > 0: count = m + 1 with
// the centre as entry 1; dmin < 0: count = m, entries 1..m; dmin = 0: nothing
// stored, count unchanged.  nmax < 2: count = 1, nothing else.
void matvq(Vqbas& v, int& count, double dmax, double dmin, int nmax);

}  // namespace vq::topology
