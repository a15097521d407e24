// The run state of the Fourier map program vqmaps: the records its steps
// share, one instance per run (owned by run_vqmaps and passed down).
//
// Steps and the records they fill: set-up (title, cell, metrics, operators,
// control flags), expansion (index maxima), summation (plot grid, atoms,
// section count, largest magnitude).  The steps hand their bulk data to one
// another through scratch tapes on fixed channels (see Comunic).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "common/geometry.hpp"
#include "common/symtools.hpp"

namespace vq::vqmaps {

// Control record of the run (comunic).
struct Comunic {
  int lunmas = 25;  // master-file channel handed to the symmetry reader
  int iout = 26;    // listing
  int ltape1 = 21;  // expansion tape, rewritten by the sort as the coefficient tape
  int ltape2 = 22;  // key tape of the sort; later the section file
  int lscr = 23;    // run file of the sort (direct access)
  int lmerge = 24;  // merge tape of the sort
  // (1) run mode (1: expand, sort and sum), (2) 1 to print the sections,
  // (3) sections on the section file, (4) 1.
  std::array<int, 4> isst{};
  // Crystal axes (1 = a, 2 = b, 3 = c) by increasing cell length: the first,
  // second and third permuted index of a reflection run along these axes.
  std::array<int, 3> iperm{1, 2, 3};
  std::array<double, 6> cell{};  // a, b, c, cos alpha, cos beta, cos gamma
  double vol = 0.0;
  int kmax = 0;  // largest |second permuted index| of the expanded terms
  int lmax = 0;  // largest third permuted index of the expanded terms
  double rhomax = 0.0;
  std::string title;  // the TITL card, 80 characters
};

// Compound and model id of the command line (fnames).
struct Fnames {
  std::string cid, mid;
};

// The operators of the run (symmop): the full list, centring and inversion
// copies included.  An operator maps x to rot x + trans (common SymOp).
struct Symmop {
  int nsym = 0;
  std::vector<SymOp> ops;
  char latmod = 'P';
  int centro = 0;  // 1 for a centrosymmetric crystal
};

// The plot grid (gridef).  Zero until the grid is defined.
struct Gridef {
  Vec3 origin{};  // fractional coordinates
  Mat3 axes{};    // row k: plot axis k in fractional components
  double xmin = 0, xmax = 0, xlen = 0, xinc = 0;
  double ymin = 0, ymax = 0, ylen = 0, yinc = 0;
  double zmin = 0, zmax = 0, zlen = 0, zinc = 0;
  int crysgrid = 0;  // 1 for the crystal-axes grid
  int nx = 0, ny = 0, nz = 0;
};

// The atoms of the plots (molpar): the parameter file's atoms and the
// copies of APPLY lines.
struct Molpar {
  int natoms = 0;
  std::vector<std::string> atlab;  // 8 characters
  std::vector<Vec3> xyz;           // fractional
};

// The plot atoms (plotat): xpl, ypl as fractions of the plot window, zpl
// above its lower z limit.
struct Plotat {
  int napl = 0;
  std::vector<std::string> plotlb;
  std::vector<double> xpl, ypl, zpl;
};

// Sizes of the summation planes (grids): n = max(nx, ny, kmax, lmax), n^2.
struct Grids {
  int nxy = 0;
  long nxy2 = 0;
};

struct MapsRun {
  Comunic comunic;
  Fnames fnames;
  std::array<double, 6> rcell{};  // sinthl: a*, b*, c*, cos alpha*, cos beta*, cos gamma*
  Mat3 g{};                       // merics: direct metric tensor
  Mat3 gs{};                      // and its inverse, the reciprocal one
  Symmop symmop;
  Gridef gridef;
  Molpar molpar;
  Plotat plotat;
  Grids grids;
};

}  // namespace vq::vqmaps
