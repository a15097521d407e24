// vqwnum's wavefunction store and the density at a point: the Gaussian
// primitives regrouped by type code (one angular formula per block) or the
// Slater-type functions, the orbitals with their occupations, and the work
// arrays of one point (offsets from the centres, basis-function values,
// orbital values).  Lengths in bohr.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "common/geometry.hpp"
#include "wavefunction/wfn.hpp"

namespace vq::wave {

struct OrbitalStore {
  bool lgto = true;  // Gaussian-type (else Slater-type) basis
  std::string file;
  std::vector<Centre> centres;

  // Gaussian-type: the primitives regrouped by type code, file order kept
  // within a code; those of code j are itp[j-1] .. itp[j]-1 (itp[0] = 0).
  std::vector<double> exx;  // exponents
  std::vector<int> ict;     // centres, 0-based
  std::array<int, max_type_code + 1> itp{};
  // The distinct (centre, exponent) pairs: the exponential of one pair is
  // shared by the primitives of all its angular types.
  std::vector<int> radial_of;  // per primitive, its pair
  std::vector<int> pair_centre;
  std::vector<double> pair_exponent;

  // Slater-type: the functions in file order (centres 1-based as read).
  std::vector<SlaterFunction> sto;

  // Orbitals: occupation, energy; Gaussian coefficients row by row (orbital
  // k holds coo[k*nprims .. (k+1)*nprims-1] in the regrouped order), Slater
  // coefficients as (function number, coefficient) pairs.
  std::vector<double> po, eorb;
  std::vector<double> coo;
  // The coefficients of the occupied orbitals primitive by primitive
  // (primitive i holds cop[i*nocc .. (i+1)*nocc-1]) and their numbers.
  std::vector<double> cop;
  std::vector<int> occupied;
  std::vector<std::vector<std::pair<int, double>>> pairs;

  // Work arrays of the last point given to rloc.
  std::vector<double> dx, dy, dz, r2;  // r2: squared distance (Gaussian) or distance (Slater)
  std::vector<double> chi, psi, rho1, pair_exp;
  std::vector<int> live;  // Gaussian primitives whose value is not negligible
  std::vector<double> psi_occ;
  double rho = 0.0;

  int ncent() const { return int(centres.size()); }
  int nprims() const { return lgto ? int(exx.size()) : int(sto.size()); }
  int nmo() const { return int(po.size()); }
};

// The store of a wavefunction read by the shared readers: the Gaussian
// primitives regrouped by type code.
OrbitalStore make_store(const Wavefunction& w);

// Offsets and distances of point p from every centre.
void rloc(OrbitalStore& s, const Vec3& p);

// The basis-function values from the offsets left by rloc.
void achi(OrbitalStore& s);

// The value of property code `code` at the point given to rloc (n: the
// centre of code 0, 1-based), also left in s.rho:
//   code <= -1: the value of orbital -code;
//   code 0: the one-centre share of centre n of the Gaussian-type density;
//   1 to 10: the molecular density, sum of occupation times psi^2;
//   code >= 11: occupation times psi^2 of orbital code - 10.
// An orbital or centre number beyond the wavefunction stops naming it, and so
// does code 0 on a Slater-type wavefunction.
double prop(OrbitalStore& s, int code, int n);

}  // namespace vq::wave
