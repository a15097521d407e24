// The direct step of the two-step surface method: each interatomic surface
// of the integrated centre is swept out by the gradient paths that descend
// from its bond critical point within the surface.  A fan of such paths is
// traced around each bond point, neighbouring paths are joined into strips
// of triangles, and every integration ray is intersected with every
// triangle of its angular box.
#include <algorithm>
#include <cmath>

#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "topology/basin.hpp"
#include "topology/cluster.hpp"
#include "topology/evaluator.hpp"
#include "topology/linalg.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kSteps = 140;                 // steps of one path
constexpr double kStep = 8.0 / 141.0;       // their length (bohr)
constexpr int kFan = 80;                    // basic paths around a bond point
constexpr double kJoin = 0.6;               // ends farther apart get a path between them (bohr)
// Adams-Bashforth of order 6 and Adams-Moulton of order 7 (the first
// coefficient multiplies the new point).
constexpr double kAB[6] = {4277.0 / 1440, -7923.0 / 1440, 9982.0 / 1440, -7298.0 / 1440, 2877.0 / 1440,
                           -475.0 / 1440};
constexpr double kAM[7] = {19087.0 / 60480, 65112.0 / 60480, -46461.0 / 60480, 37504.0 / 60480,
                           -20211.0 / 60480, 6312.0 / 60480, -863.0 / 60480};

using Path = std::vector<Vec3>;  // kSteps + 1 points relative to the centre

// The unit descent direction -grad rho/|grad rho| at p (relative to origin o).
Vec3 descent(Vqbas& v, const Vec3& o, const Vec3& p) {
  const int order = std::max(v.dergr, 1);
  const int m = block_size(order);
  std::vector<double> val(std::size_t(m), 0.0);
  const std::array<Vec3, 1> pt{Vec3{p[0] + o[0], p[1] + o[1], p[2] + o[2]}};
  echgravq(v, val, pt);
  const Vec3 g{val[std::size_t(block_slot(order, 1, 0, 0))], val[std::size_t(block_slot(order, 0, 1, 0))],
               val[std::size_t(block_slot(order, 0, 0, 1))]};
  const double n = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  return n > 0.0 ? Vec3{-g[0] / n, -g[1] / n, -g[2] / n} : Vec3{};
}

Vec3 axpy(const Vec3& y, double a, const Vec3& x) { return {y[0] + a * x[0], y[1] + a * x[1], y[2] + a * x[2]}; }

// Five classical Runge-Kutta steps, then Adams predictor-corrector steps of order 6.
Path pcrung(Vqbas& v, const Vec3& o, const Vec3& start) {
  Path p(kSteps + 1);
  p[0] = start;
  std::vector<Vec3> f(kSteps + 1);
  f[0] = descent(v, o, p[0]);
  const double h = kStep;
  for (int n = 0; n < 5; ++n) {
    const Vec3 k1 = f[std::size_t(n)];
    const Vec3 k2 = descent(v, o, axpy(p[std::size_t(n)], h / 2, k1));
    const Vec3 k3 = descent(v, o, axpy(p[std::size_t(n)], h / 2, k2));
    const Vec3 k4 = descent(v, o, axpy(p[std::size_t(n)], h, k3));
    for (int c = 0; c < 3; ++c)
      p[std::size_t(n + 1)][std::size_t(c)] =
          p[std::size_t(n)][std::size_t(c)] +
          h * (k1[std::size_t(c)] + 2 * k2[std::size_t(c)] + 2 * k3[std::size_t(c)] + k4[std::size_t(c)]) / 6.0;
    f[std::size_t(n + 1)] = descent(v, o, p[std::size_t(n + 1)]);
  }
  for (int n = 5; n < kSteps; ++n) {
    Vec3 y = p[std::size_t(n)];
    for (int j = 0; j < 6; ++j) y = axpy(y, h * kAB[j], f[std::size_t(n - j)]);
    const Vec3 fp = descent(v, o, y);
    y = axpy(p[std::size_t(n)], h * kAM[0], fp);
    for (int j = 0; j < 6; ++j) y = axpy(y, h * kAM[j + 1], f[std::size_t(n - j)]);
    p[std::size_t(n + 1)] = y;
    f[std::size_t(n + 1)] = descent(v, o, y);
  }
  return p;
}

double gap(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct Rays {
  const std::vector<double>& theta;
  const std::vector<double>& phi;
  const std::vector<Vec3>& dir;
  std::vector<int>& count;
  std::vector<std::array<double, 3>>& sur;
};

void angles(const Vec3& p, double& th, double& ph) {
  const double r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) + 1e-13;
  th = std::acos(std::clamp(p[2] / r, -1.0, 1.0));
  if (std::abs(p[0]) < 1e-9) {
    ph = p[1] >= 0.0 ? kPi / 2 : 3 * kPi / 2;
  } else {
    ph = std::atan(p[1] / p[0]);
    if (p[0] < 0.0) ph += kPi;
    else if (p[1] < 0.0) ph += 2 * kPi;
  }
}

// Intersects the rays of the triangle's angular box with the triangle (A, B, C).
void tria(const Vec3& a, const Vec3& b, const Vec3& c, Rays& r) {
  double th[3], ph[3];
  angles(a, th[0], ph[0]);
  angles(b, th[1], ph[1]);
  angles(c, th[2], ph[2]);
  double tlo = *std::min_element(th, th + 3), thi = *std::max_element(th, th + 3);
  if (tlo < kPi / 8) tlo = 0.0;
  if (thi > 7 * kPi / 8) thi = kPi;
  double plo = 0.0, phi = 2 * kPi;
  const bool low = std::all_of(ph, ph + 3, [](double x) { return x <= kPi; });
  const bool high = std::all_of(ph, ph + 3, [](double x) { return x >= kPi; });
  if (low || high) {
    plo = *std::min_element(ph, ph + 3);
    phi = *std::max_element(ph, ph + 3);
  }
  // Columns A, B, C; (lA, lB, lC) = M^-1 u.
  std::array<double, 9> m{a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
  int ierr = 0;
  std::array<int, 3> piv{}, row{}, col{};
  std::array<double, 3> work{};
  const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
                     c[0] * (a[1] * b[2] - a[2] * b[1]);
  if (std::abs(det) < 1e-20) return;
  inv(m, 3, piv, row, col, work, 3, ierr);
  if (ierr != 0) return;
  const int np = int(r.phi.size());
  for (std::size_t i = 0; i < r.theta.size(); ++i) {
    if (r.theta[i] < tlo || r.theta[i] > thi) continue;
    for (std::size_t j = 0; j < r.phi.size(); ++j) {
      if (r.phi[j] < plo || r.phi[j] > phi) continue;
      const std::size_t n = i * std::size_t(np) + j;
      const Vec3& u = r.dir[n];
      double l[3], s = 0.0;
      bool neg = false;
      for (int k = 0; k < 3; ++k) {
        l[k] = m[std::size_t(k)] * u[0] + m[std::size_t(k + 3)] * u[1] + m[std::size_t(k + 6)] * u[2];
        neg = neg || l[k] < 0.0;
        s += l[k];
      }
      if (neg || s <= 0.1) continue;
      if (r.count[n] < 3) r.sur[n][std::size_t(r.count[n])] = 1.0 / s;
      ++r.count[n];
    }
  }
}

void strip(const Vec3& bcp, const Path& prev, const Path& cur, Rays& r) {
  tria(bcp, cur[0], prev[0], r);
  for (int j = 0; j < kSteps; ++j) {
    tria(cur[std::size_t(j)], cur[std::size_t(j + 1)], prev[std::size_t(j)], r);
    if (j < kSteps - 1) tria(cur[std::size_t(j + 1)], prev[std::size_t(j)], prev[std::size_t(j + 1)], r);
  }
}

}  // namespace

void surfac(Vqbas& v, int iat, const std::vector<Vec3>& dir, std::vector<double>& d, std::vector<int>& ldone) {
  AtbpState& a = v.atbp;
  const BasinCentre& c = a.centres[std::size_t(iat - 1)];
  const Vec3 o = v.lapuni.at(iat).xyz;
  const std::size_t nray = dir.size();
  std::vector<int> count(nray, 0);
  for (auto& s : a.sur) s = {c.rnoint, -1.0, 10.0};
  Rays r{a.theta, a.phi, dir, count, a.sur};
  for (int k = 1; k <= c.nbcp; ++k) {
    const BondPoint& bp = a.bcps[std::size_t(c.ibcp0 + k - 1)];
    vq::write_line(kListing, vq::ff::list("SURFAC,I", k));
    vq::write_line(kListing, vq::ff::list(bp.xyz[0] * kBohr, bp.xyz[1] * kBohr, bp.xyz[2] * kBohr));
    const Vec3 b{bp.xyz[0] - o[0], bp.xyz[1] - o[1], bp.xyz[2] - o[2]};
    // The two eigenvectors of the negative curvatures span the surface.
    const Vec3 e1{bp.vec[0], bp.vec[1], bp.vec[2]}, e2{bp.vec[3], bp.vec[4], bp.vec[5]};
    auto trace = [&](double alpha) {
      const Vec3 s{b[0] + 1e-4 * (std::cos(alpha) * e1[0] + std::sin(alpha) * e2[0]),
                   b[1] + 1e-4 * (std::cos(alpha) * e1[1] + std::sin(alpha) * e2[1]),
                   b[2] + 1e-4 * (std::cos(alpha) * e1[2] + std::sin(alpha) * e2[2])};
      return pcrung(v, o, s);
    };
    Path prev = trace(0.0), first = prev;
    double aprev = 0.0;
    for (int l = 2; l <= kFan + 1; ++l) {
      const double alpha = (l - 1) * 2 * kPi / kFan;
      const Path target = l == kFan + 1 ? first : trace(alpha);
      while (gap(target[kSteps], prev[kSteps]) > kJoin && alpha - aprev > 1e-4) {
        const double delta = alpha - aprev;
        Path ins;
        double ains = 0.0;
        for (int m = 1; m <= 5; ++m) {
          ains = aprev + delta / std::pow(2.0, m);
          ins = trace(ains);
          if (gap(ins[kSteps], prev[kSteps]) <= kJoin) break;
        }
        strip(b, prev, ins, r);
        prev = ins;
        aprev = ains;
      }
      strip(b, prev, target, r);
      prev = target;
      aprev = alpha;
    }
  }
  int determined = 0;
  for (std::size_t n = 0; n < nray; ++n) {
    if (count[n] >= 2) std::sort(a.sur[n].begin(), a.sur[n].end());
    if (count[n] >= 1) {
      d[n] = a.sur[n][0];
      ldone[n] = 1;
      ++determined;
    }
  }
  const double pcent = nray > 0 ? 100.0 * determined / double(nray) : 0.0;
  vq::write_line(kListing, vq::ff::list(" IC,NPOINS,PCENT", determined, int(nray), pcent));
  vq::write(kListing, "(' ATOM ',I3,1X,'PERCENTAGE OF RAYS DETERMINED BY SURFAC',  2X,F5.2)", iat, pcent);
  vq::write_line(kListing, vq::ff::list(" SURFAC STEP"));
  timcpu("ATBP");
}

}  // namespace vq::topology
