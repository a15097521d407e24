// vqprb output geometry: the plane through three points and the header of
// the grid file.
#include <cmath>

#include "common/units.hpp"
#include "thermal/prb.hpp"

namespace vq::thermal {

namespace {

double dotg(const Vec3& x, const Mat3& g, const Vec3& y) {
  const Vec3 gy = mul(g, y);
  return x[0] * gy[0] + x[1] * gy[1] + x[2] * gy[2];
}

}  // namespace

Plane pdfplan(const Vec3& p1, const Vec3& p2, const Vec3& p3, int na, int nb, int i1, int i2, const Mat3& g) {
  Plane pl;
  const Vec3 e1 = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const Vec3 e2 = {p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  const double q = dotg(e1, g, e1), r = dotg(e2, g, e2), qr = dotg(e1, g, e2);
  if (q * r < double(1e-5f) || std::abs(qr / std::sqrt(q * r)) >= 1.0 - 1e-5) {
    pl.error = true;
    return pl;
  }
  pl.j = qr / q;
  for (std::size_t k = 0; k < 3; ++k) pl.e2[k] = e2[k] - pl.j * e1[k];
  pl.na = na;
  pl.nb = nb;
  const double fa = double(float(na)), fb = double(float(nb));
  for (std::size_t k = 0; k < 3; ++k) {
    pl.step1[k] = e1[k] / fa;
    pl.step2[k] = pl.e2[k] / fb;
  }
  pl.len1 = std::sqrt(q);
  pl.len2 = std::sqrt(dotg(pl.e2, g, pl.e2));
  for (std::size_t k = 0; k < 3; ++k) pl.origin[k] = p1[k] + i1 * pl.step1[k] + i2 * pl.step2[k];
  return pl;
}

Vec3 pdfcord(const Plane& pl, int np1, long counter) {
  const long col = counter % np1, row = counter / np1;
  Vec3 p{};
  for (std::size_t k = 0; k < 3; ++k) p[k] = pl.origin[k] + double(col) * pl.step1[k] + double(row) * pl.step2[k];
  return p;
}

void pdfwrpl(const Plane& pl, const std::array<Vec3, 3>& p, int l) {
  if (pl.error) pdfexit(" Points do not define a plane !");
  write(l, "(/' Slant plane calculation requested :')");
  write(l,
        "(/' Points defining plane :'//'     Fractional coordinates',14x,'Grid coordinates'//1x,3(3F10.4,7x,2F10.4/"
        "1x))",
        p[0], 0.0, 0.0, p[1], double(pl.na), 0.0, p[2], pl.j * pl.na, double(pl.nb));
  write(l, "(/' Origin of plane (fractional coordinates) : ',3F10.4)", pl.origin);
  write(l, "(/' Length of plane vectors : ',2f10.4)", pl.len1, pl.len2);
  write(l, "(/80('-')/)");
}

void pdfwgrh(const PrbRun& run, int np1, int np2, int np3, bool threed) {
  const int u = run.grid;
  const PrbSection& s = run.sec;
  write(u, "(a8,i3)", threed ? "3DGRDFIL" : "2DGRDFIL", 0);
  write(u, "(9x,'PDF')");
  write_line(u, "");
  write_line(u, "! Gridpoints, Origin, Physical Dimensions");
  write(u, "(3I15)", np1, np2, np3);
  // The header describes the points mapped, not the limits asked for: the
  // map steps by whole fractions 1/N of the cell axis (of the plane vector on
  // a plane), so its first and last points lie near the limits, not on them.
  // Origin: the centre of the points along each cell axis; dimensions: the
  // distance from the first point to the last (Angstrom along the cell axes,
  // plane-vector lengths on a plane), in the order X, Y, Z. The third map
  // axis of orientations 0 and 3 runs against its cell axis, so its centre
  // is that of the points where they lie.
  const bool plane = s.mode == GridMode::plane;
  const std::array<double, 3> len = {run.cell.a, run.cell.b, run.cell.c};
  constexpr int third_axis[4] = {2, 1, 2, 0};
  std::array<double, 3> origin{}, extent{};
  for (std::size_t k = 0; k < 3; ++k) {
    const GridAxis& g = run.axes[k];
    if (g.n <= 0 || g.points() <= 1) continue;
    const double step = (plane ? 1.0 : len[k]) / double(g.n);
    const bool reversed = !plane && (run.orient == 0 || run.orient == 3) && int(k) == third_axis[run.orient];
    extent[k] = double(g.points() - 1) * step;
    const double centre = (double(g.first) + double(g.points() - 1) / 2.0) * step;
    origin[k] = (reversed ? -centre : centre) + 0.0;  // + 0.0: no negative zero in the file
  }
  write(u, "(3E15.5)", origin);
  write(u, "(3E15.5)", extent);
  write_line(u, "! Objects");
  if (threed) {
    write(u, "(I10)", 4);
    static constexpr std::array<const char*, 4> names = {"O  ", "X  ", "Y  ", "Z  "};
    for (std::size_t k = 0; k < 4; ++k) {
      Vec3 x{};
      if (k > 0) {
        if (s.ort) {
          x = run.axis_objects[k - 1];
        } else {
          x[k - 1] = 1.0;
        }
      }
      write(u, "(a3,3F10.4,' ATOM')", names[k], x);
    }
  } else {
    write(u, "(I10)", 0);
  }
  write_line(u, "! Connections");
  write(u, "(I10)", 0);
  write_line(u, "! Values");
}

}  // namespace vq::thermal
