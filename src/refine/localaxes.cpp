// Local atomic coordinate systems of the refinement.
//
// The first axis points from the atom to ATOM0 (or back), the second lies in
// the plane of that line and of the direction ATOM1 -> ATOM2, the third
// completes a right-handed set (left-handed on request).  Vectors are handled
// in fractional components (common/localaxes).
#include "refine/localaxes.hpp"

#include <cstdlib>

#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "refine/utilities.hpp"

namespace vq::refine {

// Rebuilds the axis matrix of each atom from the current positions, so it has to run again
// whenever the coordinates have moved. Atom and dummy positions are first copied into one list, so
// that a neighbour number can mean either. For each atom the two direction vectors go to
// local_axes, and the result is stored in at.d only when that call succeeds. The listing of the
// systems belongs to cycle 1, while failures are reported in every cycle.
void setcoor(Model& m, int cycle) {
  const int nout = m.nparame.nout;
  const int na = m.npar.na, nad = m.npar.nad;
  const int nall = na + nad;
  std::vector<Vec3> x;
  try {
    x.resize(std::size_t(nall) + 1);
  } catch (const std::bad_alloc&) {
    vqexit("xyza allocation error");
  }
  // The bond resets change the stored coordinates, so they must come before the copy below;
  // otherwise the axes would follow the old positions.
  if (cycle == 1 && m.resetb.iresb > 0) rsbond(m, m.parame.xyz, m.nparame.newnat, 0);
  for (int i = 1; i <= na; ++i)
    for (int c = 1; c <= 3; ++c) x[std::size_t(i)][std::size_t(c - 1)] = m.parame.xyz(i, c);
  // Dummies follow the atoms: with na = 10, neighbour number 12 is dummy 2.
  for (int h = 1; h <= nad; ++h)
    for (int c = 1; c <= 3; ++c) x[std::size_t(na + h)][std::size_t(c - 1)] = m.atoms.xyzd(h, c);

  if (cycle == 1) {
    write(nout, "(20x,'Atomic site coordinate systems'/)");
    write(nout, "(' ATOM     ',7X,'ATOMS',7X,' V1 DISTANCE',7X,              'ATOMS',7X,' V2 DISTANCE  R/L')");
    write(nout, "(80('-'))");
  }
  const Mat3 g = direct_metric(m.metric), gs = reciprocal_metric(m.metric);
  auto label = [&](int i) {
    std::string s = m.atoms.label(i).substr(0, 8);
    s.resize(8, ' ');
    return s;
  };
  auto letter = [&](int k) { return m.lab.label[std::size_t(k - 1)].substr(0, 1); };
  Atoms& at = m.atoms;
  for (int i = 1; i <= na; ++i) {
    const int k1 = std::abs(at.icor1(i)), k2 = at.icor2(i);
    const int a0 = std::abs(at.nax(i)), b1 = at.nay1(i), b2 = at.nay2(i);
    auto in_list = [&](int j) { return j >= 1 && j <= nall; };
    // The range tests guard the indexing of x below, and k1 != k2 because one axis cannot take
    // both directions.
    bool valid = a0 != i && b1 != b2 && in_list(a0) && in_list(b1) && in_list(b2) && k1 >= 1 && k1 <= 3 &&
                 k2 >= 1 && k2 <= 3 && k1 != k2;
    if (valid) {
      Vec3 r1{}, r2{};
      for (std::size_t c = 0; c < 3; ++c) {
        r1[c] = x[std::size_t(a0)][c] - x[std::size_t(i)][c];
        r2[c] = x[std::size_t(b2)][c] - x[std::size_t(b1)][c];
      }
      Mat3 p{};
      double d1 = 0.0, d2 = 0.0;
      valid = local_axes(r1, r2, at.icor1(i), k2, at.nax(i) < 0, g, gs, p, d1, d2);
      if (valid) {
        if (cycle == 1) {
          const bool fwd = at.icor1(i) > 0;
          write(nout, "(2x,a8,2(1x,a8,'- ',a8,1x,a1,3x,f6.3,1x),3x,a1)", label(i), fwd ? label(i) : label(a0),
                fwd ? label(a0) : label(i), letter(k1), d1, label(b1), label(b2), letter(k2), d2,
                at.nax(i) < 0 ? "L" : "R");
        }
        // Each axis fills three consecutive slots: component 3 of axis 2 goes to slot (2 - 1) * 3
        // + 3 = 6.
        for (int k = 1; k <= 3; ++k)
          for (int r = 1; r <= 3; ++r) at.d((k - 1) * 3 + r, i) = p[std::size_t(r - 1)][std::size_t(k - 1)];
      }
    }
    if (!valid) write(nout, "(2x,a8,3x,'* * * No coordinate system is defined * * *')", label(i));
  }
  write(nout, "(80('-'))");
}

}  // namespace vq::refine
