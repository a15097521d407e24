// vqwana: theoretical structure factors of a molecule from its Gaussian-type
// wavefunction, in closed form, for the reflections and cell of the VQWAV
// section; writes vq_wana.out, vq_wana.dat and, as asked, shelx.hkl,
// vq_phased.hkl, vq_set.inp and the CRYSTAL03/06 batches.
#pragma once

#include <array>
#include <string>

#include "common/geometry.hpp"
#include "wavefunction/reflist.hpp"

namespace vq::wave {

// The Bohr radius in angstrom.
inline constexpr double bohr = 0.5291772083;

// The cell of the run: constants as read, and in bohr and radians the
// orthogonalisation u (columns a, b, c; a along x, b in the xy plane), its
// volume and the reciprocal basis (rows of u^-1, reciprocal bohr).
struct AnaCell {
  std::array<double, 6> ccell{};
  RecipCell rc;
  double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0;
  double vol = 0.0;
  Mat3 u{};
  Mat3 uinv{};
  Vec3 astar{}, bstar{}, cstar{};
};

// The cell from the six constants (angstrom, degrees).  A cell without
// volume stops with "Cannot invert matrix INVRT".
AnaCell ucell(const std::array<double, 6>& constants);

// The transpose of M^-1 (its columns are the rows of M^-1); a determinant of
// 0 stops with "Cannot invert matrix INVRT".
Mat3 invrt(const Mat3& m);

// The scattering vector 2 pi (h a* + k b* + l c*), reciprocal bohr.
Vec3 scattering_vector(const AnaCell& cell, int h, int k, int l);

// sin(theta)/lambda (1/angstrom) from the reciprocal basis.
double sint(const AnaCell& cell, int h, int k, int l);

// "est. time  : d d  h h  m m" for a number of seconds (rounded; the
// seconds left over are dropped).
std::string wrtimer(double seconds);

// The non-blank characters of text, in order, padded with blanks to length n.
std::string contractstring(const std::string& text, std::size_t n);

// The whole program (start-up to elapsed time); returns the exit status.
int vqwana();

}  // namespace vq::wave
