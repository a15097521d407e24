// Rays to the zero-flux surface, their envelope lengths and integrals, and
// the rays file.
#include "properties/integration/rays.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "density/misc.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/source.hpp"
#include "properties/integration/moment_tensors.hpp"
#include "properties/integration/radial.hpp"

namespace vq::integ {

namespace {

// The 4 pi of the solid angle enters here, with the radial weight of radint, so
// BasinRays::integrate multiplies a ray's row by its angular weight alone.
constexpr double kFourPi = 12.566370614359172;
constexpr int kRaysUnit = 99;
constexpr int kMaxHalvings = 200;  // far below the resolution of a double on a 0.01 A bracket

Point3 along(const Point3& origin, const Point3& u, double t) {
  return {origin[0] + t * u[0], origin[1] + t * u[1], origin[2] + t * u[2]};
}

double distance(const Point3& a, const Point3& b) { return density::rdistan(a[0], a[1], a[2], b[0], b[1], b[2]); }

Point3 nucleus_of(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }

// The point at which the integrands take the density.
Point3 density_point(const props::Eval& ev, const BasinIntegrand& b, const Point3& p) {
  // The map serves the density alone: qtamprop and ray_density pass the mapped point to rhoxyz,
  // while displacements from nuclei are still taken from the unmapped p. Mixing the two would
  // break the moments of a ray that leaves the cell.
  return b.crystal ? xyz2ucell(ev.model.cell, p) : p;
}

// The density in atomic units at distance t along the ray.
double ray_density(props::Eval& ev, const BasinIntegrand& b, const Point3& nucleus, const Point3& u, double t) {
  const Point3 q = density_point(ev, b, along(nucleus, u, t));
  // The factor turns a density per cubic Angstrom into one per cubic bohr, so the result can be
  // compared with 0.001 and 0.002 directly.
  return density::rhoxyz(ev.model, q[0], q[1], q[2], 3) * kA03;
}

}  // namespace

void gauleg_1(double x1, double x2, std::vector<double>& x, std::vector<double>& w, int n) {
  const RadialRule q = gauleg(n);
  const double mid = 0.5 * (x1 + x2), half = 0.5 * (x2 - x1);
  const std::size_t k = q.x.size();
  x.resize(k);
  w.resize(k);
  // gauleg runs from the largest node down.
  for (std::size_t i = 0; i < k; ++i) {
    // The minus sign reverses the order, so the nodes come out ascending. On [0, 1] a node of 0.9
    // becomes 0.5 - 0.5 * 0.9 = 0.05.
    x[i] = mid - half * q.x[i];
    w[i] = half * q.w[i];
  }
}

void sortdist(std::span<int> idx, std::span<double> dist) {
  const std::size_t n = std::min(idx.size(), dist.size());
  // A pass without an exchange ends the sort: 3, 1, 2 becomes 1, 2, 3 in the first pass, and the
  // second finds nothing to do.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (std::size_t i = 1; i < n; ++i) {
      if (dist[i - 1] > dist[i]) {
        std::swap(dist[i - 1], dist[i]);
        std::swap(idx[i - 1], idx[i]);
        swapped = true;
      }
    }
  }
}

Point3 xyz2ucell(const density::Cell& cell, const Point3& p) {
  double f[3];
  density::car2fra(cell, p[0], p[1], p[2], f[0], f[1], f[2]);
  // -1.25 becomes -1.25 + 1 + 1 = 0.75. A negative whole number lands on 1 instead of 0 (-1 + 1 +
  // 1 = 1), so the loop for values of 1 and above has to come second.
  for (double& v : f)
    if (v < 0.0) v += std::abs(std::trunc(v)) + 1.0;
  for (double& v : f)
    if (v >= 1.0) v -= std::trunc(v);
  Point3 q{};
  density::rabs(cell, f[0], f[1], f[2], q[0], q[1], q[2]);
  return q;
}

// ------------------------------------------------------------ integrands --

void qtamprop(props::Eval& ev, const BasinIntegrand& b, const Point3& p, std::span<double> f) {
  density::Model& m = ev.model;
  // radint sums the whole vector, so slots without an integrand must hold 0. BasinRays::integrate
  // later puts the envelope values at indices 95 to 98.
  std::fill(f.begin(), f.end(), 0.0);
  const Point3 q = density_point(ev, b, p);
  const double rho = density::rhoxyz(m, q[0], q[1], q[2], 3) * kA03;
  const Point3 grad{density::rhoxyz(m, q[0], q[1], q[2], 5), density::rhoxyz(m, q[0], q[1], q[2], 6),
                    density::rhoxyz(m, q[0], q[1], q[2], 7)};
  const double lap = density::rhoxyz(m, q[0], q[1], q[2], 8) * kA05;

  const int a = b.atom;
  const Point3 d{(p[0] - m.atoms.xa(a)) / kA0, (p[1] - m.atoms.ya(a)) / kA0, (p[2] - m.atoms.za(a)) / kA0};
  // r must not be 0, since several slots divide by it. Gauss-Legendre nodes lie strictly inside
  // the interval and radint returns early for a ray of length 0, so the nodes stay off the
  // nucleus.
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double r3 = r * r * r;
  moment_integrands(rho, d, f);
  // The Laplacian integrates to 0 over a region bounded by a zero-flux surface of the density, so
  // for RHO basins the total of this slot shows how good the integration is.
  f[35] = -0.25 * lap;
  const double za = double(float(m.atoms.iz(a)));
  f[36] = -za * rho / r;
  for (std::size_t k = 0; k < 3; ++k) f[37 + k] = za * rho * d[k] / r3;
  double vb = 0.0;
  Point3 fb{};
  for (int c = 1; c <= m.atoms.natoms; ++c) {
    if (c == a) continue;
    const double zb = double(float(m.atoms.iz(c)));
    const Point3 db{(p[0] - m.atoms.xa(c)) / kA0, (p[1] - m.atoms.ya(c)) / kA0, (p[2] - m.atoms.za(c)) / kA0};
    const double rb = std::sqrt(db[0] * db[0] + db[1] * db[1] + db[2] * db[2]);
    vb += zb / rb;
    for (std::size_t k = 0; k < 3; ++k) fb[k] += zb * db[k] / (rb * rb * rb);
  }
  f[40] = -vb * rho;
  for (std::size_t k = 0; k < 3; ++k) f[41 + k] = fb[k] * rho;
  f[44] = rho / r;
  f[45] = rho * r;
  f[46] = rho * r * r;
  f[47] = rho * r3;
  f[48] = rho * r3 * r;
  // d is already in bohr, so the a0^4 factor is the one conversion the gradient needs. g / r in
  // slot 49 is then the slope of the density along the ray.
  const double g = kA04 * (grad[0] * d[0] + grad[1] * d[1] + grad[2] * d[2]);
  f[49] = g / r;
  f[50] = g;
  f[51] = g * r;
  f[52] = g * r * r;
  // The logarithm has no value at 0 or below; 0 is also the limit of -rho ln rho as rho falls to
  // 0.
  f[53] = rho > 0.0 ? -rho * std::log(rho) : 0.0;
  // A constant 1 yields the volume once radint has applied 4 pi t^2: a ray of 2 bohr gives 4 pi *
  // 8 / 3 = 33.51 cubic bohr.
  f[54] = 1.0;

  const int n = ev.sf.nref;
  if (n > 0) {
    props::localsourcefunction(ev, q, b.prop);
    const double scale = b.prop == 35 ? kA04 : kA06;
    for (int k = 0; k < n; ++k) {
      const auto& row = ev.sf.source[std::size_t(k)];
      // The three columns are stored as consecutive blocks of n. With n = 5, reference point k = 2
      // fills indices 102, 107 and 112. A vector of 400 values has room for n up to 100.
      for (int c = 0; c < 3; ++c) f[std::size_t(kSourceSlot + c * n + k)] = row[std::size_t(c)] * scale;
    }
  }
}

void qtampr12(props::Eval& ev, const BasinIntegrand& b, const Point3& p, std::span<double> f) {
  const Point3 q = density_point(ev, b, p);
  // These are the quantities of slots 0 and 54 of qtamprop without its derivatives and its sum
  // over nuclei, which keeps the extra radial passes for the envelopes cheap.
  f[0] = density::rhoxyz(ev.model, q[0], q[1], q[2], 3) * kA03;
  f[1] = 1.0;
}

void radint(props::Eval& ev, BasinFunction func, const BasinIntegrand& b, const Point3& nucleus, double length,
            const Point3& u, std::span<const double> nodes, std::span<const double> weights, int nvalues,
            std::vector<double>& result) {
  const std::size_t nv = std::size_t(std::max(nvalues, 0));
  result.assign(nv, 0.0);
  // A ray without length (no start inside the basin) holds nothing; its only
  // node would be the nucleus.
  if (!(length > 0.0)) return;
  const double lb = length / kA0;
  std::vector<double> values(nv);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Nodes and weights become bohr here, while func expects a point in Angstrom, hence the factor
    // kA0 on the way into along.
    const double t = lb * nodes[i], w = lb * weights[i];
    func(ev, b, along(nucleus, u, t * kA0), values);
    const double wt = w * kFourPi * t * t;
    for (std::size_t k = 0; k < nv; ++k) result[k] += values[k] * wt;
  }
}

// ------------------------------------------------------------ ray search --

Ray ray_length(props::Eval& ev, topo::OdeState& ode, int prop, int atom, const Point3& u, double b,
               const RaySettings& s, std::span<const int> cluster) {
  const density::Model& m = ev.model;
  const Point3 nuc = nucleus_of(m, atom);
  Ray ray;
  // A beta sphere beyond the longest ray (no critical point found) starts
  // the march at rmax.
  const double first = std::min(b - 0.1 * b, s.rmax);
  Point3 start = along(nuc, u, first);
  double back = 0.0;  // distance the start has moved back
  int nsteps = 0;
  auto trace = [&](const Point3& p) { return topo::tracetraj(ev, ode, p, prop, nsteps, cluster); };
  for (int i = 0;;) {
    // The point is computed from i and not by adding steps to the last point, so rounding errors
    // do not pile up along a march of hundreds of steps.
    const Point3 p = along(start, u, i * s.step);
    const double d = distance(p, nuc);
    const int end = trace(p);
    if (end == atom) {
      if (d > s.rmax) {
        ray.length = s.rmax;
        break;
      }
      ray.forward = ++i;
      continue;
    }
    // A path that ends at no atom settles the search: the march point itself is taken as the end
    // of the ray.
    if (end == 0) {
      ray.length = d;
      break;
    }
    // With i above 0 the previous point was traced to the atom, so the surface lies within the
    // last step. The bisection keeps that bracket: the path from pin ends in the atom, the one
    // from pout elsewhere.
    if (i > 0) {
      Point3 pin = along(start, u, (i - 1) * s.step), pout = p;
      // No count limits this loop; it ends because s.accur is above 0, which rureda ensures. A
      // step of 0.01 with accur 0.001 takes four halvings, to 0.000625, and the midpoint of that
      // last bracket is the length.
      for (;;) {
        ++ray.bisect;
        const Point3 mid{0.5 * (pin[0] + pout[0]), 0.5 * (pin[1] + pout[1]), 0.5 * (pin[2] + pout[2])};
        const int e = trace(mid);
        if (e == 0) {
          ray.length = d;
          break;
        }
        if (e == atom) {
          if (distance(mid, pout) < s.accur) {
            ray.length = distance({0.5 * (mid[0] + pout[0]), 0.5 * (mid[1] + pout[1]), 0.5 * (mid[2] + pout[2])}, nuc);
            break;
          }
          pin = mid;
        } else {
          if (distance(pin, mid) < s.accur) {
            ray.length = distance({0.5 * (mid[0] + pin[0]), 0.5 * (mid[1] + pin[1]), 0.5 * (mid[2] + pin[2])}, nuc);
            break;
          }
          pout = mid;
        }
      }
      break;
    }
    // The start lies outside the basin: move it back towards the nucleus,
    // but not past it.
    back += s.step;
    // i is still 0 here, so the next pass traces the moved start itself. With b = 0.2 the first
    // start is at 0.18, and steps of 0.01 allow about 18 moves before the search gives up.
    if (back > first) {
      ray.settled = false;
      ray.length = 0.0;
      break;
    }
    ++ray.back;
    start = along(start, u, -s.step);
  }
  // No ray is longer than rmax, also where a path met a zero gradient
  // farther out.
  ray.length = std::min(ray.length, s.rmax);
  return ray;
}

double refint(props::Eval& ev, const BasinIntegrand& b, const Point3& nucleus, const Point3& u, double lo,
              double hi, double tol, double target, double rho_caller, Ray& ray, bool verbose) {
  const double rlo = ray_density(ev, b, nucleus, u, lo), rhi = ray_density(ev, b, nucleus, u, hi);
  if (verbose) ray.notes.push_back(vq::ff::format("(5f12.5)", lo, hi, rlo, rhi, target));
  // Strict comparisons let an end that equals the target count as a crossing.
  if ((rlo > target && rhi > target) || (rlo < target && rhi < target)) {
    ray.notes.push_back(
        vq::ff::format("(' WARNING: problem with ray :: Rhot, rho values = ',2f10.5)", target, rho_caller));
    return lo;
  }
  double mid = 0.5 * (lo + hi);
  for (int k = 0; k < kMaxHalvings; ++k) {
    mid = 0.5 * (lo + hi);
    const double r = ray_density(ev, b, nucleus, u, mid);
    if (std::abs(r - target) < tol) return mid;
    // The choice of half assumes that the density falls from lo to hi: a value below the target
    // means the crossing lies nearer the nucleus.
    if (target > r)
      hi = mid;
    else
      lo = mid;
  }
  ray.notes.push_back(vq::ff::format(
      "(' WARNING: density ',f10.5,' not reached within ',1p,e8.1,' at ',0p,f10.6,' Angstroms along the ray')",
      target, tol, mid));
  return mid;
}

void rays4volumes(props::Eval& ev, const BasinIntegrand& b, const Point3& nucleus, const Point3& u, Ray& ray,
                  bool verbose) {
  constexpr double kTol = 1e-5, kStep = 0.01;
  const double len = ray.length;
  // The scan starts at 0.1 Angstrom, so a shorter ray has no scan point and is its own envelope.
  // This covers the unsettled rays of length 0.
  if (len < 0.1) {
    ray.r001 = ray.r002 = len;
    return;
  }
  bool found001 = false, found002 = false;
  for (int k = 0;; ++k) {
    const double t = 0.1 + kStep * k;
    if (t > len) break;
    const double rho = ray_density(ev, b, nucleus, u, t);
    if (!found002) {
      if (rho < 0.002) {
        ray.r002 = refint(ev, b, nucleus, u, t - kStep, t, kTol, 0.002, rho, ray, verbose);
        found002 = true;
        // One step can cross both envelopes: with 0.0025 at t - 0.01 and 0.0009 at t, both lengths
        // are refined in the same bracket.
        if (rho < 0.001) {
          ray.r001 = refint(ev, b, nucleus, u, t - kStep, t, kTol, 0.001, rho, ray, verbose);
          found001 = true;
          break;
        }
      }
    } else if (rho < 0.001) {
      ray.r001 = refint(ev, b, nucleus, u, t - kStep, t, kTol, 0.001, rho, ray, verbose);
      found001 = true;
      break;
    }
  }
  // The exact copy matters, because BasinRays::integrate compares the lengths with == to decide
  // whether it can reuse the ray's own integrals.
  if (!found002) ray.r002 = len;
  if (!found001) ray.r001 = len;
}

// ------------------------------------------------------------- rays file --

std::vector<std::string> rays_file_names(const density::Model& m) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    std::string base;
    for (char c : vq::trimmed(m.labels.atlab(a)))
      if (c != '(' && c != ')' && c != '/' && c != '\\') base.push_back(c);
    base = vq::lower_case(base);
    const std::string number = std::to_string(a);
    std::string file = base;
    file.append("_rureda.rays");
    // C(1) as atom 1 and C1 as atom 2 both give c1, so the second file is c1_2_rureda.rays. The
    // loop repeats because the longer name may be taken as well; base grows with each turn, so it
    // ends.
    while (taken.count(file) != 0) {
      base.append("_").append(number);
      file = base;
      file.append("_rureda.rays");
    }
    names.push_back(file);
    taken.insert(file);
  }
  return names;
}

void wrrays(const density::Model& m, int atom, const std::string& name, std::span<const Point3> ends,
            std::span<const double> lengths) {
  vq::OpenOptions opt;
  opt.replace = true;
  if (vq::units().open(kRaysUnit, name, opt) != 0) return;
  const int n = int(ends.size());
  vq::write_line(kRaysUnit, "");
  vq::write(kRaysUnit, "(a,i6)", "Serial number of ATOM/NNA = ", atom);
  vq::write(kRaysUnit, "(2a)", "Integ. rays lengths (Angstrom) as a function of xo, yo, zo", " (in Angstrom)");
  vq::write(kRaysUnit, "(a,i4,a)", "i, xo(i), yo(i), zo(i), raylength(i) : ntheta=", n, "  nphi=  1");
  for (int i = 0; i < n; ++i) {
    const Point3& e = ends[std::size_t(i)];
    // lengths must hold at least as many values as ends, since n comes from ends alone.
    vq::write(kRaysUnit, "(i6,4f16.10)", i + 1, e[0], e[1], e[2], lengths[std::size_t(i)]);
  }
  vq::write_line(kRaysUnit, "");
  vq::write_line(kRaysUnit, "geometry    angstrom");
  // The atom lines give absolute coordinates, unlike the ray ends above, which are relative to
  // this nucleus. The integrated atom comes first, at distance 0.
  const Point3 nuc = nucleus_of(m, atom);
  const char* fmt = "('atom',4x,4f15.8,2x,a)";
  vq::write(kRaysUnit, fmt, nuc[0], nuc[1], nuc[2], 0.0, vq::padded(m.labels.atlab(atom), 8));
  for (int c = 1; c <= m.atoms.natoms; ++c) {
    if (c == atom) continue;
    const Point3 p = nucleus_of(m, c);
    vq::write(kRaysUnit, fmt, p[0], p[1], p[2], distance(p, nuc), vq::padded(m.labels.atlab(c), 8));
  }
  vq::units().close(kRaysUnit);
}

}  // namespace vq::integ
