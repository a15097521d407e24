// vqwnum: theoretical structure factors of a molecule from its Gaussian- or
// Slater-type wavefunction by numerical integration of the density times the
// plane waves, for the reflections and cell of the VQWAV section; writes
// vq_wnum.out, vq_wnum.dat, vq_set.inp and, as asked, shelx.hkl,
// vq_phased.hkl and the CRYSTAL03/06 batches.
#pragma once

#include <array>

#include "common/geometry.hpp"

namespace vq::wave {

// The fractional-to-Cartesian matrix r of a cell (a, b, c in bohr, angles in
// degrees; a along x, b in the xy plane) and its inverse.
struct CellMatrices {
  Mat3 r{};
  Mat3 rinv{};
};
CellMatrices tranmat(const std::array<double, 6>& celp);

// The inverse by cofactors; a determinant that is 0 (or no number) stops
// with " Determinant is zero !".
Mat3 inverse(const Mat3& m);

// The whole program (start-up to elapsed time); returns the exit status.
int vqwnum();

}  // namespace vq::wave
