// Numerical error propagation through the covariance matrix.
#include "geometry/propagate.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "geometry/geom.hpp"

namespace vq::geom {

namespace {

// The cell as the evaluator uses it: the metric tensor (distances and
// angles) and the orthogonalisation matrix (torsion angles).
struct Frame {
  Mat3 g{}, b{};
};

// The metric tensor of the cell (a, b, c and the cosines of the angles).
Mat3 metric(const std::array<double, 6>& c) {
  Mat3 g{};
  g[0][0] = c[0] * c[0];
  g[1][1] = c[1] * c[1];
  g[2][2] = c[2] * c[2];
  g[0][1] = g[1][0] = c[0] * c[1] * c[5];
  g[0][2] = g[2][0] = c[0] * c[2] * c[4];
  g[1][2] = g[2][1] = c[1] * c[2] * c[3];
  return g;
}

double dot(const Vec3& u, const Mat3& g, const Vec3& v) {
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) s += u[i] * g[i][j] * v[j];
  return s;
}

Vec3 diff(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The fractional position of a site from the atom's coordinates x.
Vec3 position(const Dist& m, const Partner& s, const Vec3& x) {
  Vec3 r = s.op >= 1 ? vq::apply(m.ops.at(std::size_t(s.op - 1)), x) : x;
  for (std::size_t k = 0; k < 3; ++k) r[k] += s.t[k];
  return r;
}

Frame frame_of(const Dist& m) { return Frame{metric(m.cell), m.b}; }

// The function of the sites with atom coordinates xs (one per site) in the
// cell of the frame.
Evaluation value(const Dist& m, const Frame& cf, Function fn, const std::vector<Partner>& sites,
                 const std::vector<Vec3>& xs) {
  const Mat3& g = cf.g;
  std::vector<Vec3> p(sites.size());
  for (std::size_t k = 0; k < sites.size(); ++k) p[k] = position(m, sites[k], xs[k]);
  Evaluation ev;
  if (fn == Function::distance) {
    const Vec3 d = diff(p[1], p[0]);
    ev.f = std::sqrt(std::max(dot(d, g, d), 0.0));
  } else if (fn == Function::angle) {
    const Vec3 u = diff(p[0], p[1]), v = diff(p[2], p[1]);
    const double q = dot(u, g, u) * dot(v, g, v);
    if (q <= 0.0) {
      ev.ng = 9;
      return ev;
    }
    ev.f = acosine(dot(u, g, v) / std::sqrt(q));
  } else {
    // In Cartesian axes, with the sign convention of the torsion table.
    Vec3 c[4];
    for (std::size_t k = 0; k < 4; ++k) c[k] = mul(cf.b, p[k]);
    const Vec3 n1 = cross(diff(c[0], c[1]), diff(c[2], c[1]));
    const Vec3 n2 = cross(diff(c[1], c[2]), diff(c[3], c[2]));
    const double l1 = std::sqrt(n1[0] * n1[0] + n1[1] * n1[1] + n1[2] * n1[2]);
    const double l2 = std::sqrt(n2[0] * n2[0] + n2[1] * n2[1] + n2[2] * n2[2]);
    if (l1 == 0.0 || l2 == 0.0) {
      ev.ng = 9;
      return ev;
    }
    double ct = (n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2]) / (l1 * l2);
    ct = std::clamp(ct, -1.0, 1.0);
    ev.f = std::acos(ct) * 57.295780181884766;
    const Vec3 w2 = diff(c[2], c[1]), nn = cross(n1, n2);
    if (w2[0] * nn[0] + w2[1] * nn[1] + w2[2] * nn[2] < 0.0) ev.f = -ev.f;
  }
  return ev;
}

std::vector<Vec3> coordinates(const Dist& m, const std::vector<Partner>& sites) {
  std::vector<Vec3> xs(sites.size());
  for (std::size_t k = 0; k < sites.size(); ++k) xs[k] = m.atom(sites[k].atom).x;
  return xs;
}

// The change of a function between two evaluations; a torsion that passes
// +-180 between them changes by the short way round.
double change(Function fn, double from, double to) {
  double df = to - from;
  if (fn == Function::torsion && std::fabs(df) > 180.0) df -= std::copysign(360.0, df);
  return df;
}

// The variance that the s.u. of the cell (CELLSD) give the function: the
// free parameters of the symmetry's ties taken as independent, each moving
// the parameters tied to it along (an angle the lattice fixes stays), with
// the derivatives by the free a, b, c (A) and alpha, beta, gamma (degrees) as
// central differences at the atoms' fractional positions.  The cell of 1 A
// edges of a molecule given in Angstrom is no measured cell: no term.
double cell_variance(const Dist& m, Function fn, const std::vector<Partner>& sites) {
  if (m.coord_scale != 1.0) return 0.0;
  const CellTies& ties = m.cell_ties;
  const std::vector<Vec3> xs = coordinates(m, sites);
  constexpr double rel_edge_step = 1.0e-5, angle_step = 1.0e-4;  // of an edge; degrees
  constexpr double rounding = 1.0e-9;
  double var = 0.0;
  for (std::size_t f = 0; f < ties.free.size(); ++f) {
    const std::size_t k = std::size_t(ties.free[f]);
    const double su = m.ecelld[k];
    if (!(su > 0.0)) continue;
    const double h = k < 3 ? rel_edge_step * m.cell[k] : angle_step;
    auto at = [&](double shift) {
      std::array<double, 6> c = m.cell;
      for (std::size_t p = 0; p < 6; ++p) {
        const double dp = shift * ties.coef[p][f];
        if (dp == 0.0) continue;
        c[p] = p < 3 ? c[p] + dp : std::cos((m.celld[p] + dp) * (std::numbers::pi / 180.0));
      }
      return value(m, Frame{metric(c), orthogonalisation(c)}, fn, sites, xs);
    };
    const Evaluation up = at(h), down = at(-h);
    if (up.ng != 0 || down.ng != 0) continue;
    // A change this small beside the value is rounding (of the cell's
    // single-precision cosines above all), not a dependence on the cell: an
    // angle that the symmetry fixes stays where it is when a, b and c of a
    // cubic cell move together.
    const double df = change(fn, down.f, up.f);
    if (std::fabs(df) <= rounding * std::max({std::fabs(up.f), std::fabs(down.f), 1.0})) continue;
    const double d = df / (2.0 * h);
    var += d * d * su * su;
  }
  return var;
}

}  // namespace

double acosine(double c) {
  if (c < -1.0) return 179.99999995890067;
  if (c > 1.0) return 0.0;
  return std::acos(c) * 57.2957795;
}

Evaluation evaluate(const Dist& m, Function fn, const std::vector<Partner>& sites) {
  return value(m, frame_of(m), fn, sites, coordinates(m, sites));
}

double add_cell_su(const Dist& m, Function fn, const std::vector<Partner>& sites, double e) {
  return std::sqrt(e * e + cell_variance(m, fn, sites));
}

Evaluation propagate(const Dist& m, Function fn, const std::vector<Partner>& sites) {
  const Frame cf = frame_of(m);
  std::vector<Vec3> xs = coordinates(m, sites);
  Evaluation ev = value(m, cf, fn, sites, xs);
  if (ev.ng != 0) {
    write(m.nout, "(' ',51x,'***',i3)", ev.ng);
    return ev;
  }
  // Derivatives by the refined coordinates of the atoms named.
  const Covariance& cv = m.cov;
  std::vector<std::pair<int, double>> deriv;  // parameter (1-based), df/dp
  std::vector<int> seen;
  for (const Partner& s : sites) {
    if (std::find(seen.begin(), seen.end(), s.atom) != seen.end()) continue;
    seen.push_back(s.atom);
    for (const auto& [j, k] : m.coord_params(s.atom)) {
      const double dp = cv.dp[std::size_t(j - 1)];
      if (dp == 0.0) continue;
      std::vector<Vec3> shifted = xs;
      for (std::size_t q = 0; q < sites.size(); ++q)
        if (sites[q].atom == s.atom) shifted[q][std::size_t(k - 1)] += dp * m.coord_scale;
      const Evaluation fx = value(m, cf, fn, sites, shifted);
      if (fx.ng != 0) {
        write(m.nout, "(' ',48x,f9.4,6x,'***',i3)", ev.f, fx.ng);
        ev.ng = fx.ng;
        return ev;
      }
      const double df = change(fn, ev.f, fx.f);
      if (df != 0.0) deriv.emplace_back(j, df / dp);
    }
  }
  double var = 0.0, scale = 0.0;
  for (std::size_t a = 0; a < deriv.size(); ++a)
    for (std::size_t b = 0; b < deriv.size(); ++b) {
      const double term = deriv[a].second * deriv[b].second * cv.c(deriv[a].first, deriv[b].first);
      var += term;
      scale += std::fabs(term);
    }
  // A function of coordinates that shift together (a riding hydrogen atom
  // and its parent, both hydrogen atoms of a riding group about the parent)
  // is fixed by the constraints: its terms cancel, and what the sum leaves
  // is the rounding of the single-precision covariances and the truncation
  // of the forward differences, some 1e-10 of the sum of the terms' sizes.
  // Refined coordinates leave a good fraction of it.  Noise is no s.u.; nor
  // does the cell give one to a distance or angle that the constraints fix
  // in Angstrom and degrees.  Coordinates that are not refined at all leave
  // the cell's part alone.
  constexpr double constrained = 1.0e-6;
  if (scale > 0.0 && std::fabs(var) <= constrained * scale) {
    ev.e = 0.0;
    return ev;
  }
  ev.e = std::sqrt(std::fabs(var) + cell_variance(m, fn, sites));
  return ev;
}

}  // namespace vq::geom
