// Critical-point location steps.
//
// Eigenvector following: the partitioned rational-function step of
// Banerjee, Adams, Simons and Shepard, J. Phys. Chem. 89 (1985) 52, as used
// for density critical points by Popelier, Comput. Phys. Commun. 93 (1996)
// 212: the step along Hessian eigenvector u_j is F_j / (lambda - b_j), F_j
// the gradient's component along u_j, with one shift lambda for the
// directions to climb and one for those to descend.
#include "topology/cpsteps.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "common/units.hpp"
#include "topology/accessors.hpp"
#include "topology/evaluator.hpp"
#include "topology/linalg.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

double norm(const Vec3& g) { return std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]); }

double clip(double x, double limit) { return std::abs(x) > limit ? std::copysign(limit, x) : x; }

// Value, gradient and Hessian of rho (order-2 block).
struct Local {
  double f = 0.0;
  Vec3 g{};
  Mat3 h{};
};

Local density_at(Vqbas& v, const Vec3& p) {
  Local l;
  const auto b = evaluate_at(v, p);
  hpgra(std::span<const double>(b).first(10), l.f, l.g, l.h, 2);
  return l;
}

Local laplacian_at(Vqbas& v, const Vec3& p) {
  Local l;
  const auto b = evaluate_at(v, p);
  laphpg(b, l.f, l.g, l.h, 4);
  return l;
}

// Eigenvalues (ascending) and eigenvectors of a symmetric n x n matrix.
void eigen(int n, std::vector<double> a, std::vector<double>& vec, std::vector<double>& val) {
  vec.assign(std::size_t(n * n), 0.0);
  val.assign(std::size_t(n), 0.0);
  diagat(n, n, a, vec, val, {});
}

// The shift of a rational-function step over the directions listed: the
// largest (climb) or smallest (descend) eigenvalue of the Hessian's
// eigenvalues bordered by the gradient components.
double border_shift(const std::vector<int>& dirs, const Vec3& b, const Vec3& f, bool largest) {
  const int n = int(dirs.size()) + 1;
  std::vector<double> a(std::size_t(n * n), 0.0), vec, val;
  for (int i = 0; i < n - 1; ++i) {
    const auto j = std::size_t(dirs[std::size_t(i)]);
    a[std::size_t(i + n * i)] = b[j];
    a[std::size_t(i + n * (n - 1))] = a[std::size_t(n - 1 + n * i)] = f[j];
  }
  eigen(n, a, vec, val);
  return largest ? val.back() : val.front();
}

// Newton-Raphson shared by the density and the Laplacian: at() evaluates,
// line() writes a debug step line.
template <class At, class Line>
bool newton_steps(Vec3& point, int maxstep, bool debug, double tol, double stepcap, At at, Line line,
                  const char* found_form, const char* failed_form) {
  Vec3 p = point;
  Local l = at(p);
  if (debug) line(0, l);
  for (int step = 1; step <= maxstep; ++step) {
    std::vector<double> hinv(l.h.begin(), l.h.end());
    int ierr = 0;
    inv(hinv, 3, {}, {}, {}, {}, 3, ierr);
    // A singular Hessian gives no Newton step: the search has failed.
    if (ierr != 0) return false;
    Vec3 d{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t k = 0; k < 3; ++k) d[i] = clip(d[i] + hinv[i + 3 * k] * l.g[k], stepcap);
    for (std::size_t i = 0; i < 3; ++i) p[i] -= d[i];
    l = at(p);
    if (debug) line(step, l);
    if (norm(l.g) <= tol) {
      if (debug) vq::write(kListing, found_form, step);
      point = p;
      return true;
    }
  }
  if (debug) vq::write(kListing, failed_form, maxstep);
  return false;
}

}  // namespace

std::array<double, 35> evaluate_at(Vqbas& v, const Vec3& p) {
  std::array<double, 35> block{};
  const std::array<Vec3, 1> pts{p};
  echgravq(v, std::span<double>(block).first(std::size_t(block_size(v.dergr))), pts);
  return block;
}

CpProperties analyse_point(Vqbas& v, const Vec3& p) {
  v.dergr = 2;
  CpProperties r;
  r.xyz = p;
  const Local l = density_at(v, p);
  r.rho = l.f;
  r.gnorm = norm(l.g);
  std::vector<double> vec, val;
  eigen(3, std::vector<double>(l.h.begin(), l.h.end()), vec, val);
  r.eig = {val[0], val[1], val[2]};
  std::copy(vec.begin(), vec.end(), r.vec.begin());
  r.lap = val[0] + val[1] + val[2];
  r.type = crinat(r.eig);
  return r;
}

void newton(Vqbas& v, Vec3& point, int& found, int maxstep, int debug, double tol, double stepcap) {
  const auto& c = v.par.convert;
  auto line = [&](int step, const Local& l) {
    if (step == 0)
      vq::write(kListing, "(/' STEP',3X,'XYZ COMPONENTS',28X,'NORM OF',                ' GRAD(RHO)',2X,'RHO'/)");
    vq::write(kListing, "(I5,3X,5(1PE14.5))", step, l.g[0] * c[1], l.g[1] * c[1], l.g[2] * c[1], norm(l.g) * c[1],
              l.f * c[0]);
  };
  if (newton_steps(point, maxstep, debug != 0, tol, stepcap, [&](const Vec3& p) { return density_at(v, p); },
                   line, "(/' CP HAS BEEN FOUND IN',I4,' STEPS')",
                   "(' CP HAS NOT BEEN FOUND  MAX NUMB. OF STEPS',              I4,' EXCEEDED')"))
    found = 1;
}

void newlap(Vqbas& v, Vec3& point, int& found, int maxstep, int debug, double stepcap) {
  const auto& c = v.par.convert;
  auto line = [&](int step, const Local& l) {
    if (step == 0)
      vq::write(kListing, "(/' STEP   XYZ COMPONENTS',28X,'NORM OF',                   ' GRAD(LAP)  LAPL(RHO)'/)");
    vq::write(kListing, "(1X,I4,3X,5(1PE14.5))", step, l.g[0] * c[3], l.g[1] * c[3], l.g[2] * c[3], norm(l.g) * c[3],
              l.f * c[2]);
  };
  if (newton_steps(point, maxstep, debug != 0, 1e-10, stepcap, [&](const Vec3& p) { return laplacian_at(v, p); },
                   line, "(//' CRITICAL POINT HAS BEEN FOUND IN',I4,' STEPS')",
                   "(' CRITICAL POINT HAS NOT BEEN FOUND MAX NUMB.',            ' OF STEPS',I4,' EXCEEDED')"))
    found = 1;
}

void vecfol(Vqbas& v, Vec3& point, int& found, int maxstep, int debug, int cptype, double stepcap) {
  const auto& c = v.par.convert;
  const double tol = cptype == 0 ? 1e-4 : v.par.ethresh[0];
  auto line = [&](int step, const Local& l) {
    if (step == 0)
      vq::write(kListing, "(/' STEP',3X,'XYZ COMPONENTS',28X,'NORM OF',                ' GRAD(RHO)',2X,'RHO'/)");
    vq::write(kListing, "(I5,3X,5(1PE14.5))", step, l.g[0] * c[1], l.g[1] * c[1], l.g[2] * c[1], norm(l.g) * c[1],
              l.f * c[0]);
  };
  // The directions to climb along: all for a maximum, none for a minimum,
  // the two of lowest curvature for a bond point, the lowest for a ring point.
  const int climb = cptype == 0 ? 3 : cptype == 1 ? 2 : cptype == 2 ? 1 : 0;

  Vec3 p = point;
  Local l = density_at(v, p);
  if (debug) line(0, l);
  for (int step = 1; step <= maxstep; ++step) {
    std::vector<double> vec, val;
    eigen(3, std::vector<double>(l.h.begin(), l.h.end()), vec, val);
    const Vec3 b{val[0], val[1], val[2]};
    if (debug) vq::write_list(kListing, "EIG", b[0] * c[2], b[1] * c[2], b[2] * c[2]);
    Vec3 f{};
    for (std::size_t j = 0; j < 3; ++j)
      f[j] = vec[3 * j] * l.g[0] + vec[3 * j + 1] * l.g[1] + vec[3 * j + 2] * l.g[2];

    double up = 0.0, down = 0.0;
    switch (cptype) {
      case 0: up = border_shift({0, 1, 2}, b, f, true); break;
      case 1:
        up = border_shift({0, 1}, b, f, true);
        down = (b[2] - std::sqrt(b[2] * b[2] + 4.0 * f[2] * f[2])) / 2.0;
        break;
      case 2:
        up = (b[0] + std::sqrt(b[0] * b[0] + 4.0 * f[0] * f[0])) / 2.0;
        down = border_shift({1, 2}, b, f, false);
        break;
      default: down = border_shift({0, 1, 2}, b, f, false); break;
    }

    Vec3 d{};
    double s1 = 0.0;
    for (int j = 0; j < 3; ++j) {
      const bool climbs = j < climb;
      const double shift = climbs ? up : down;
      double den = shift - b[std::size_t(j)];
      if (std::abs(den) < 1e-4) den = climbs ? -1e-4 : 1e-4;
      if (debug) vq::write_list(kListing, climbs ? "SHIFTP,DIFFP" : "SHIFTN,DIFFN", shift * c[2], den * c[2]);
      for (std::size_t i = 0; i < 3; ++i) {
        d[i] += f[std::size_t(j)] * vec[std::size_t(3 * j) + i] / den;
        if (cptype == 0) s1 += std::abs(d[i]);
      }
    }
    // Maxima lie at nuclei, where the density is large: smaller steps there.
    double limit = stepcap;
    if (cptype == 0) {
      if (l.f >= 3000.0) limit = 0.15 * stepcap;
      else if (l.f >= 2000.0) limit = 0.25 * stepcap;
      else if (l.f >= 1000.0) limit = 0.5 * stepcap;
    }
    for (std::size_t i = 0; i < 3; ++i) p[i] += clip(d[i], limit);
    l = density_at(v, p);
    if (debug) line(step, l);
    bool done = norm(l.g) <= tol;
    if (!done && cptype == 0) {
      if (debug) vq::write_list(kListing, "SUMR1", s1 * kBohr);
      done = s1 <= 1e-5;
    }
    if (done) {
      if (debug) vq::write(kListing, "(//' CP HAS BEEN FOUND IN',I4,' STEPS')", step);
      found = 1;
      point = p;
      return;
    }
  }
  if (debug) vq::write(kListing, "(' CRITICAL POINT HAS NOT BEEN FOUND  MAX NUMB. OF STEPS',  I4,' EXCEEDED')", maxstep);
}

void locpc(Vqbas& v, const WorkPoint& a, const WorkPoint& b, int form, const PlaneFrame& frame,
           std::vector<BondPoint>& bcps) {
  echint(v, 2);
  Vec3 p = a.xyz;
  if (form <= 0) {
    int found = 0;
    for (const double t : {0.5, 0.4, 0.6}) {
      if (form == 0) {
        for (std::size_t i = 0; i < 3; ++i) p[i] = a.xyz[i] + t * (b.xyz[i] - a.xyz[i]);
      } else {
        const double xp = a.xp + t * (b.xp - a.xp), yp = a.yp + t * (b.yp - a.yp);
        for (std::size_t i = 0; i < 3; ++i) p[i] = frame.origin[i] + xp * frame.e1[i] + yp * frame.e2[i];
      }
      vecfol(v, p, found, 20, 0, 1, 0.2);
      if (found != 0) break;
    }
    if (found == 0) return;
  }
  const CpProperties c = analyse_point(v, p);
  if (c.type == kBond) bcps.push_back({p, c.eig, c.vec});
}

}  // namespace vq::topology
