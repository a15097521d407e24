// Bubble critical points.
#include "properties/topo/cpbubble.hpp"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/rhoxyz.hpp"
#include "properties/topo/topo.hpp"

extern "C" {
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetri_(const int* n, double* a, const int* lda, const int* ipiv, double* work, const int* lwork, int* info);
// The trailing norm_len is the hidden length that Fortran compilers expect for a character
// argument; the call passes 1 for the single letter of norm.
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info, std::size_t norm_len);
}

namespace vq::topo {

namespace {

// Only the standard search can reach this limit: a counted search returns as soon as it has the
// points asked for, at most 20.
constexpr int kMaxPoints = 40;
constexpr int kPasses = 15;

// Value, gradient and Hessian of the negated property.
void negated(props::Eval& ev, const Vec3& x, int iprop, double& f, Vec3& g, Mat3& h) {
  props::numderf(ev, x, f, g, h, iprop);
  f = -f;
  for (double& v : g) v = -v;
  for (double& v : h) v = -v;
}

int signature_of(const Vec3& e) {
  int s = 0;
  for (double v : e) s += v > 1e-10 ? 1 : v < 1e-10 ? -1 : 0;
  return s;
}

// Takes the same length unit as the radii, so its result can be compared with the shell limits
// directly.
double dist(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

void stars(int io) {
  vq::write_line(io, "");
  vq::write_list(io, std::string(49, '*'));
}

}  // namespace

double lu_inverse(const Mat3& a, Mat3& inverse) {
  const int n = 3;
  Mat3 lu = a;
  int ipiv[3] = {0, 0, 0}, info = 0;
  // Factors the copy in place. A positive info reports an exactly zero pivot, and the function
  // then returns before inverse is written.
  dgetrf_(&n, &n, lu.data(), &n, ipiv, &info);
  if (info > 0) return 0.0;
  // The 1-norm is the largest absolute column sum. It has to come from a, because lu holds the
  // factors by now.
  double anorm = 0.0;
  for (int j = 0; j < 3; ++j)
    anorm = std::max(anorm, std::abs(a[std::size_t(3 * j)]) + std::abs(a[std::size_t(3 * j + 1)]) +
                                std::abs(a[std::size_t(3 * j + 2)]));
  double rcond = 0.0, work[12];
  int iwork[3];
  dgecon_("1", &n, lu.data(), &n, &anorm, &rcond, work, iwork, &info, 1);
  // Written as a negated test so that a NaN condition number also counts as singular.
  if (!(rcond > 0.0)) return 0.0;
  const int lwork = 12;
  dgetri_(&n, lu.data(), &n, ipiv, work, &lwork, &info);
  inverse = lu;
  return rcond;
}

// The start point itself is not tested against tol, so at least one step is taken when maxit is 1
// or more and the Hessian can be inverted. x is moved in place and keeps its last position on
// failure. iflag is only ever set to 1 here, so the caller must clear it first. Negating the
// property flips both gradient and Hessian, which leaves the Newton step unchanged.
void fignewton(props::Eval& ev, Vec3& x, double tol, int& iflag, int iprop, int maxit) {
  double f = 0.0;
  Vec3 g{};
  Mat3 h{};
  negated(ev, x, iprop, f, g, h);
  for (int it = 1; it <= maxit; ++it) {
    Mat3 hinv{};
    if (lu_inverse(h, hinv) <= 0.0) {
      if (vq::common().verbose > 1) vq::vqtextio(" Hessian is singular - skipping NR point");
      iflag = 1;
      return;
    }
    for (int i = 0; i < 3; ++i) {
      double s = 0.0;
      for (int j = 0; j < 3; ++j) {
        s += hinv[std::size_t(i + 3 * j)] * g[std::size_t(j)];
        // The limit acts on each partial sum, so the order of the terms matters: terms 3.0, -0.5
        // and 0 give 1.0, then 0.5, then 0.5, while limiting only the full sum of 2.5 would give
        // 1.0.
        if (std::abs(s) > 1.0) s /= std::abs(s);
      }
      x[std::size_t(i)] -= s;
    }
    negated(ev, x, iprop, f, g, h);
    if (tol >= std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2])) return;
  }
  iflag = 1;
}

void numderv_1(props::Eval& ev, const Vec3& x, double& f, Vec3& g, Mat3& h, int iprop) {
  density::Model& m = ev.model;
  const double dx = ev.opt.dx;
  f = density::rhoxyz(m, x[0], x[1], x[2], iprop);
  for (int k = 1; k <= 3; ++k) g[std::size_t(k - 1)] = props::gradrho(ev, x[0], x[1], x[2], k, iprop);
  // Row i of h comes from the gradients at x displaced by +dx and -dx along axis i, divided by the
  // distance 2 dx between the two points.
  for (int i = 0; i < 3; ++i) {
    Vec3 a = x, b = x;
    a[std::size_t(i)] += dx;
    b[std::size_t(i)] -= dx;
    for (int j = 0; j < 3; ++j)
      h[std::size_t(i + 3 * j)] = (props::gradrho(ev, a[0], a[1], a[2], j + 1, iprop) -
                                   props::gradrho(ev, b[0], b[1], b[2], j + 1, iprop)) /
                                  (2.0 * dx);
  }
  if (iprop == 8) {
    f = -f;
    for (double& v : g) v = -v;
    for (double& v : h) v = -v;
  }
}

void cp_bubble(props::Eval& ev, const Vec3& atom, double& radius1, double& radius2, int& sig, int& wanted, int iprop,
               int& npoints) {
  density::Model& m = ev.model;
  const int io = m.io;
  if (iprop == 8) vq::write(io, "(/,A,/)", "    THE NEGATIVE LAPLACIAN WILL BE ANALYSED");
  if (radius1 <= 0.0) radius1 = 0.10000000149011612;
  if (radius2 <= 0.0) radius2 = 1.0;
  if (sig != -3 && sig != -1 && sig != 1 && sig != 3) sig = 3;
  wanted = std::clamp(wanted, 0, 20);
  // Sorted after the defaults are filled in, so either order works: radii 2.0 and 0 become 2.0 and
  // 1.0, and the shell runs from 1.0 to 2.0.
  const double r1 = std::min(radius1, radius2), r2 = std::max(radius1, radius2);
  vq::write(io, "(/,A,F9.4,A,F9.4,A/)", " THE SEARCHING RANGE IS: ", r1, " TO ", r2, " (Angstrom) FROM THE ATOM");
  vq::write(io, "(/,A,I2,/)", " THE SIGNATURE OF THE DESIRED CRITICAL POINT: ", sig);
  const bool standard = wanted == 0;
  if (standard)
    vq::write(io, "(A)", " STANDARD SEARCH");
  else
    vq::write(io, "(/,A,I2,/)", " THE NUMBER OF CRITICAL POINTS TO BE FOUND:  ", wanted);

  std::vector<Vec3> found;
  bool skip = false;
  auto list_points = [&] {
    for (const Vec3& p : found) vq::write(io, "(3F16.6)", p);
  };
  // Writes the accepted points to the PLATON file. npoints belongs to the caller and is raised
  // before each point is written, so numbering runs on from one search to the next.
  auto platon = [&] {
    if (found.empty()) return;
    if (sig < 0)
      vq::write(kBubbleUnit, "(A,I2,A)", "rem ----- (3,", sig, ") critical points -----");
    else
      vq::write(kBubbleUnit, "(A,I1,A)", "rem ----- (3,+", sig, ") critical points -----");
    for (const Vec3& p : found) vq::write(kBubbleUnit, "(A2,I0,3F12.6)", "Or", ++npoints, p);
  };

  // The standard search makes one pass with 14 intervals per edge: for r2 = 1.0 the spacing is
  // 2/14 = 0.143 A. A counted search starts from nstep intervals and adds one per pass, which
  // shifts the grid points. The points found so far and the skip flag carry over between passes.
  int n = standard ? 14 : ev.opt.nstep;
  for (int pass = 1; pass <= (standard ? 1 : kPasses); ++pass, ++n) {
    if (standard || pass == 1) stars(io);
    const double h = 2.0 * r2 / n;
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j)
        for (int k = 0; k <= n; ++k) {
          const Vec3 p{atom[0] - r2 + i * h, atom[1] - r2 + j * h, atom[2] - r2 + k * h};
          const double d = dist(p, atom);
          if (d < r1 || d > r2) continue;
          double f = 0.0;
          Vec3 g{}, e{};
          Mat3 hess{};
          negated(ev, p, iprop, f, g, hess);
          // Leaves the eigenvalues in e and overwrites hess with the eigenvectors, so the Hessian
          // must be evaluated again at the converged point.
          props::diagonalize(hess, e);
          // A shell point of another signature marks the end of the current region and lifts the
          // skip set below.
          if (signature_of(e) != sig) {
            skip = false;
            continue;
          }
          if (skip) continue;
          Vec3 x = p;
          int iflag = 0;
          fignewton(ev, x, ev.opt.cpcut, iflag, iprop, ev.opt.nstep);
          const double dx = dist(x, atom);
          // Newton steps can leave the shell, so the end point must pass the same radius test as
          // the grid points.
          if (iflag == 1 || dx < r1 || dx > r2) continue;
          bool seen = false;
          // Many grid points converge to one critical point; end points that agree within 0.01 A
          // on every axis count as the same.
          for (const Vec3& q : found)
            seen = seen || (std::abs(q[0] - x[0]) < 0.009999999776482582 && std::abs(q[1] - x[1]) < 0.009999999776482582 &&
                            std::abs(q[2] - x[2]) < 0.009999999776482582);
          if (seen) continue;
          negated(ev, x, iprop, f, g, hess);
          // The trace must be taken before diagonalize replaces hess.
          const double lap = hess[0] + hess[4] + hess[8];
          props::diagonalize(hess, e);
          // The search may end at a point of another signature than the grid point it started
          // from.
          if (signature_of(e) != sig) continue;
          if (int(found.size()) >= kMaxPoints)
            vq::vqexit(vq::ff::format("(' BUBBLE: more than ',i0,' critical points accepted in one search')",
                                      kMaxPoints));
          found.push_back(x);
          // From the second accepted point on, further grid points of the wanted signature are
          // passed over until one of another signature is met, which saves repeated Newton
          // searches in the same region.
          if (found.size() > 1) skip = true;

          vq::write(io, "(/,A,/)", " NEW CRITICAL POINT IS FOUND:");
          if (sig < 0)
            vq::write(io, "(/A,I2,A)", " ------------ (3,", sig, ") critical point -------------------");
          else
            vq::write(io, "(/A,I1,A)", " ------------ (3,+", sig, ") critical point ------------------");
          vq::write(io, "(A15,F11.4)", " x            =", x[0]);
          vq::write(io, "(A15,F11.4)", " y            =", x[1]);
          vq::write(io, "(A15,F11.4)", " z            =", x[2]);
          vq::write(io, "(A15,F11.4,A)", " radius       =", dx, " (A)");
          // Property 3 is used here and for the gradient below, whatever property the search
          // follows.
          vq::write(io, "(A15,F11.4,A)", " rho          =", density::rhoxyz(m, x[0], x[1], x[2], 3), " (e/A^3)");
          Vec3 gr{};
          for (int c = 1; c <= 3; ++c) gr[std::size_t(c - 1)] = props::gradrho(ev, x[0], x[1], x[2], c, 3);
          vq::write(io, "(A15,F11.4)", " |grad rho|   =", std::sqrt(gr[0] * gr[0] + gr[1] * gr[1] + gr[2] * gr[2]));
          const double lval = iprop == 3 ? lap : density::rhoxyz(m, x[0], x[1], x[2], iprop);
          vq::write(io, "(A15,F11.4,A)", " laplacian    =", lval, " (e/A^5)");
          vq::write(io, "(/,A)", " Eigenvalues of the Hessian:");
          vq::write(io, "(A15,F11.2)", " lambda(1)    =", e[0]);
          vq::write(io, "(A15,F11.2)", " lambda(2)    =", e[1]);
          vq::write(io, "(A15,F11.2,/)", " lambda(3)    =", e[2]);
          // Signature -1 means two negative curvatures, the first two: eigenvalues -20 and -16
          // give 20/16 - 1 = 0.25.
          if (sig == -1) vq::write(io, "(A15,F12.4,/)", " ELLIPTICITY  =", e[0] / e[1] - 1.0);
          vq::write(io, "(/,A)", " Eigenvectors of the Hessian with respect to Critical point:");
          static constexpr const char* kQ[3] = {"Q1", "Q2", "Q3"};
          // Column v of hess is eigenvector v; adding x prints the position of its tip, not its
          // components.
          for (int v = 0; v < 3; ++v)
            vq::write(io, "(1x,A2,3F18.8)", kQ[v], x[0] + hess[std::size_t(3 * v)], x[1] + hess[std::size_t(3 * v + 1)],
                      x[2] + hess[std::size_t(3 * v + 2)]);
          stars(io);

          // Leaves the grid and any remaining passes at once.
          if (!standard && int(found.size()) == wanted) {
            vq::write(io, "(/,A)", " ALL REQUESTED CRITICAL POINTS HAVE BEEN FOUND!");
            vq::write(io, "(/,A)", " CARTESIAN COORDINATES OF CRITICAL POINTS:");
            list_points();
            platon();
            return;
          }
        }
    if (standard) {
      if (found.empty()) {
        vq::write(io, "(/,A)", "  SORRY BUDDY, NO POINTS FOUND.");
        return;
      }
      vq::write(io, "(/,A,I2,A)", "  NORMAL TERMINATION: ", int(found.size()), " CRITICAL POINTS FOUND");
      vq::write(io, "(/,A)", "  CRITICAL POINTS: ");
      list_points();
      platon();
      return;
    }
  }
  // Reached only by a counted search whose passes ran out before the wanted number was met.
  if (found.empty()) {
    vq::write(io, "(A)", "  NO CRITICAL POINTS COULD BE FOUND IN THIS RANGE");
    return;
  }
  vq::write(io, "(A)", "  NOT ALL REQUESTED CRITICAL POINTS COULD BE FOUND.");
  vq::write(io, "(A,I2,A)", "  ONLY ", int(found.size()), " CRITICAL POINTS COULD BE FOUND:");
  list_points();
  platon();
}

}  // namespace vq::topo
