// The interaction line between two points and the critical points on it.
#include "topology/intline.hpp"

#include <cmath>
#include <span>

#include "common/units.hpp"
#include "topology/accessors.hpp"
#include "topology/cpsteps.hpp"
#include "topology/evaluator.hpp"
#include "topology/linalg.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

constexpr int kTerms = 20;        // sine terms per direction, and fit points
constexpr int kUnknowns = 2 * kTerms;
constexpr int kIterations = 15;
constexpr int kScan = 200;        // points of the scan of the fitted line
constexpr int kLastSign = 193;    // the derivative's sign is read up to here
constexpr int kMaxChanges = 7;    // MAXCHA
constexpr double kPi = 3.14159265358979323846;
constexpr double kEndGap = 0.25;  // candidates nearer an end are skipped (bohr)

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

Vec3 times(const Mat3& h, const Vec3& x) {
  Vec3 r{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k) r[i] += h[i + 3 * k] * x[k];
  return r;
}

// The line at parameter t: its point and tangent for coefficients c (a then b).
struct Curve {
  Vec3 a, d, u, w;
  const std::vector<double>& c;
  void at(double t, Vec3& p, Vec3& tangent) const {
    p = {a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2]};
    tangent = d;
    for (int n = 1; n <= kTerms; ++n) {
      const double s = std::sin(n * kPi * t), dc = n * kPi * std::cos(n * kPi * t);
      const double cu = c[std::size_t(n - 1)], cw = c[std::size_t(kTerms + n - 1)];
      for (std::size_t i = 0; i < 3; ++i) {
        p[i] += (cu * u[i] + cw * w[i]) * s;
        tangent[i] += (cu * u[i] + cw * w[i]) * dc;
      }
    }
  }
};

// Gradients and Hessians of the density at the points (one evaluator call).
void gradients(Vqbas& v, const std::vector<Vec3>& pts, std::vector<Vec3>& g, std::vector<Mat3>& h) {
  const int m = block_size(v.dergr);
  std::vector<double> block(pts.size() * std::size_t(m));
  echgravq(v, block, pts);
  g.assign(pts.size(), Vec3{});
  h.assign(pts.size(), Mat3{});
  for (std::size_t i = 0; i < pts.size(); ++i) {
    double rho = 0.0;
    hpgra(std::span<const double>(block).subspan(i * std::size_t(m), std::size_t(m)), rho, g[i], h[i], 2);
  }
}

}  // namespace

std::array<Vec3, 2> line_frame(const Vec3& d) {
  int first = -1, second = -1;
  for (int i = 0; i < 3; ++i)
    if (std::abs(d[std::size_t(i)]) > 1e-12) {
      if (first < 0) first = i;
      else if (second < 0) second = i;
    }
  if (second < 0) {
    // Along one axis (or no length at all): the two other axes in order.
    std::array<Vec3, 2> axes{};
    int n = 0;
    for (int i = 0; i < 3 && n < 2; ++i)
      if (i != std::max(first, 0)) axes[std::size_t(n++)][std::size_t(i)] = 1.0;
    return axes;
  }
  Vec3 u{};
  u[std::size_t(first)] = -1.0 / d[std::size_t(first)];
  u[std::size_t(second)] = 1.0 / d[std::size_t(second)];
  u = scaled(u, 1.0 / norm(u));
  // v: d.v = 0, u.v = 0 and w.v = 1, w a vector that no combination of d
  // and u gives.
  const Vec3 w{u[2] - u[1], u[0] - u[2], u[1] - u[0]};
  std::vector<double> m(9);
  for (std::size_t k = 0; k < 3; ++k) {
    m[0 + 3 * k] = d[k];
    m[1 + 3 * k] = u[k];
    m[2 + 3 * k] = w[k];
  }
  int ierr = 0;
  inv(m, 3, {}, {}, {}, {}, 3, ierr);
  Vec3 v{m[6], m[7], m[8]};  // the inverse times (0, 0, 1)
  return {u, scaled(v, 1.0 / norm(v))};
}

void parequ(Vqbas& v, const Vec3& a, const Vec3& b, int& found, int maxstep, int& count, int debug,
            std::vector<Vec3>& points, double& length) {
  const int io = kListing;
  const Vec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const auto [u, w] = line_frame(d);
  if (debug != 0) {
    vq::write_list(io, " RAB", scaled(d, kBohr));
    vq::write_list(io, " R1", scaled(u, kBohr));
    vq::write_list(io, " R2", scaled(w, kBohr));
  }
  std::vector<double> c(kUnknowns, 0.0);
  const Curve curve{a, d, u, w, c};

  // The fit: the gradient parallel to the tangent at t = i/21.
  std::vector<Vec3> pts(kTerms), tangents(kTerms), g;
  std::vector<Mat3> h;
  for (int k = 1;; ++k) {
    for (int i = 0; i < kTerms; ++i) curve.at((i + 1) / 21.0, pts[std::size_t(i)], tangents[std::size_t(i)]);
    gradients(v, pts, g, h);
    std::vector<double> r(kUnknowns), jac(kUnknowns * kUnknowns);
    for (int i = 0; i < kTerms; ++i) {
      const double t = (i + 1) / 21.0;
      const Vec3& gi = g[std::size_t(i)];
      const Vec3& ti = tangents[std::size_t(i)];
      const double g2 = dot(gi, gi), gt = dot(gi, ti);
      const Vec3 dirs[2] = {u, w};
      for (int row = 0; row < 2; ++row) {
        const Vec3& e = dirs[row];
        // R = |g|^2 (T.e) - (g.T)(g.e): zero when g is parallel to T.
        r[std::size_t(row * kTerms + i)] = g2 * dot(ti, e) - gt * dot(gi, e);
        for (int col = 0; col < 2; ++col) {
          const Vec3 hf = times(h[std::size_t(i)], dirs[col]);  // dg per unit shift along dirs[col]
          for (int n = 1; n <= kTerms; ++n) {
            const double s = std::sin(n * kPi * t), dc = n * kPi * std::cos(n * kPi * t);
            const Vec3 dg = scaled(hf, s), dt = scaled(dirs[col], dc);
            const double dr = 2.0 * dot(gi, dg) * dot(ti, e) + g2 * dot(dt, e) -
                              (dot(dg, ti) + dot(gi, dt)) * dot(gi, e) - gt * dot(dg, e);
            jac[std::size_t(row * kTerms + i) + std::size_t(kUnknowns) * std::size_t(col * kTerms + n - 1)] = dr;
          }
        }
      }
    }
    int ierr = 0;
    inv(jac, kUnknowns, {}, {}, {}, {}, kUnknowns, ierr);
    double step = 0.0;
    if (ierr == 0) {
      for (int i = 0; i < kUnknowns; ++i) {
        double delta = 0.0;
        for (int j = 0; j < kUnknowns; ++j)
          delta -= jac[std::size_t(i) + std::size_t(kUnknowns) * std::size_t(j)] * r[std::size_t(j)];
        c[std::size_t(i)] += delta;
        step += delta * delta;
      }
      step = std::sqrt(step);
    }
    if (debug != 0) vq::write_list(io, " SUM,STEP", step * kBohr, k);
    // A singular Jacobian gives no correction: the line is taken as absent.
    if (ierr != 0 || !(step <= 5.0) || k == kIterations) {
      if (debug != 0) {
        vq::write_list(io, " INTERACTION LINE A-B IS DEEMED ABSENT");
        vq::write_list(io, " SUM,STEP", step * kBohr, k);
      }
      return;
    }
    if (step <= 1e-12) {
      if (debug != 0) {
        vq::write_list(io, " THERE IS AN A-B INTERACTION LINE");
        vq::write_list(io, " SUM,STEP", step * kBohr, k);
      }
      break;
    }
  }

  // The scan: the derivative of the density along the line at t = j/201.
  std::vector<Vec3> q(kScan), tq(kScan);
  for (int j = 0; j < kScan; ++j) curve.at((j + 1) / 201.0, q[std::size_t(j)], tq[std::size_t(j)]);
  gradients(v, q, g, h);
  std::vector<int> candidates;
  bool previous = false;
  for (int j = 1; j <= kLastSign; ++j) {
    const bool negative = std::signbit(dot(g[std::size_t(j - 1)], tq[std::size_t(j - 1)]));
    if (j >= 2 && negative != previous) {
      if (int(candidates.size()) == kMaxChanges) {
        vq::write(io, "(/1X,10(1H*)/' TOO MANY SIGN CHANGES ALONG THIS ATTRACTOR',         ' INTERACTION LINE'/"
                      "' MAXCHA=',I3/' A JUXTAPOSITION OF',          ' SOME INTERACTION',                        "
                      "                      ' LINES HAS BEEN PROBABLY DETERMINED'/                            "
                      "' THIS INTERACTION LINE IS NO FURTHER SCREENED FOR BCP',          ' OR NON-NUCLEAR "
                      "ATTRACTORS'/1X,10(1H*))",
                  kMaxChanges);
        return;
      }
      candidates.push_back(j + 3);
    }
    previous = negative;
  }
  if (debug != 0) vq::write_list(io, " PAREQU : ICHA,NCHA", int(candidates.size()), candidates);
  auto dist = [](const Vec3& x, const Vec3& y) { return std::hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]); };
  double len = dist(q[0], a) + dist(b, q[std::size_t(kScan - 1)]);
  for (int j = 1; j < kScan; ++j) len += dist(q[std::size_t(j)], q[std::size_t(j - 1)]);
  length = len;
  if (debug != 0) vq::write_list(io, " DLEN,DRAB", len * kBohr, norm(d) * kBohr);

  count = 0;
  points.clear();
  for (const int m : candidates) {
    const double s = m * len / kScan;
    if (!(s > kEndGap && len - s > kEndGap)) continue;
    found = 0;
    Vec3 p = q[std::size_t(m - 1)];
    newton(v, p, found, maxstep, debug, 1e-12, 0.075);
    if (found != 0) {
      points.push_back(p);
      ++count;
    }
  }
  if (count > 0) found = 1;
}

}  // namespace vq::topology
