// Geometry and ordering utilities of the refinement.
#include "refine/utilities.hpp"

#include <cmath>
#include <cstdlib>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::refine {

// Moves the second atom of each reset bond along the line from the first, which stays put, until
// their distance is the requested one; xyz is changed in place.
void rsbond(Model& m, Array2<double>& xyz, int /*nat*/, int iprint) {
  const int nout = m.nparame.nout;
  const bool listing = iprint != 0 || std::abs(common().verbose) > 1;
  const std::string dashes(80, '-');
  if (listing) {
    write_line(nout, dashes);
    write(nout, "(10x,'Reset bonds')");
    write_line(nout, dashes);
  }
  const Mat3 g = direct_metric(m.metric);
  auto label8 = [&](int i) {
    std::string s = m.atoms.label(i).substr(0, 8);
    s.resize(8, ' ');
    return s;
  };
  // List order matters: a bond reads positions already moved by earlier ones, so a chain should
  // run outwards from its fixed atom. Moving an atom later changes the length of bonds set before
  // it.
  for (int b = 1; b <= m.resetb.iresb; ++b) {
    const int a1 = m.resetb.irat1(b), a2 = m.resetb.irat2(b);
    Vec3 v{}, p1{}, p2{}, pn{};
    for (int c = 1; c <= 3; ++c) {
      p1[std::size_t(c - 1)] = xyz(a1, c);
      p2[std::size_t(c - 1)] = xyz(a2, c);
      v[std::size_t(c - 1)] = xyz(a2, c) - xyz(a1, c);
    }
    double d = 0.0;
    dist(g, v, d);
    // Coincident atoms give no direction to move along, and the division below would have a zero
    // divisor.
    if (d == 0.0)
      vqexit(ff::format("(' * * * RESET BOND: atoms ',a,' and ',a,' are at the same position: no bond to reset * * *')",
                        label8(a1), label8(a2)));
    // With an old distance of 1.0 and a requested 1.1, f is 1.1 and pn lies at p1 + 1.1 v.
    const double f = m.resetb.resb(b) / d;
    for (std::size_t c = 0; c < 3; ++c) pn[c] = p1[c] + v[c] * f;
    if (listing) {
      write(nout,
            "(3x,a8,' - ',a8,' old distance: ',f10.6,                     ' new distance: ',f10.6/3f10.6,3f10.6/30x,"
            "3f10.6/)",
            label8(a1), label8(a2), d, m.resetb.resb(b), p1, p2, pn);
      write_line(nout, dashes);
    }
    for (int c = 1; c <= 3; ++c) xyz(a2, c) = pn[std::size_t(c - 1)];
  }
}

}  // namespace vq::refine
