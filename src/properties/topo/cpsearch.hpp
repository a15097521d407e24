// Critical points of a property: the Newton-Raphson search, the
// classification by the signs of the Hessian eigenvalues, the table of
// critical points (model.cpgeom), and the CPSEARCH instruction with its
// modes BOND (two atoms, or every pair in a distance window), RING, SHELL,
// BUBBLE, POINT, START (a critical-point list file) and LINE.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "properties/eval/point.hpp"
#include "properties/topo/topo.hpp"

namespace vq::topo {

using props::Mat3;
using props::Vec3;

// Newton-Raphson steps from x towards a point of zero gradient of property
// iprop, each component of a step at most SCALE (halved when the gradient
// stalls; the caller restores it).  On return x is the last iterate with f,
// gnorm and h (the Hessian) there; ierr becomes 0 on convergence (|grad| <=
// CPCUT) and is left as the caller set it otherwise.  iprint: the step
// table on the screen (while lmolg), or into `shown` when that is given.
void newton(props::Eval& ev, Vec3& x, double& f, double& gnorm, Mat3& h, int& ierr, int iprop, int iprint,
            std::vector<std::string>* shown = nullptr);

// The Newton search of cpsearch, kept apart from the table so that many can
// run at once on copies of the run: the last iterate with the value and
// Hessian there, whether it converged, the model's axis-system flag as the
// search left it, and the step-table lines it shows.
struct NewtonSearch {
  Vec3 x{};
  double f = 0.0;
  Mat3 h{};
  bool converged = false;
  int flags = 1;
  std::vector<std::string> shown;
};
// The search from x0, SCALE restored afterwards.  It reads the run (model
// and options) and changes nothing but the evaluator's scratch values and,
// for the properties that switch to global axes, the axis flag.
NewtonSearch newton_search(props::Eval& ev, const Vec3& x0, int iprop);

// What cpsearch does with its search: the screen lines (the BOND line, the
// step table), then at most one new row of the table, listed.
void take_search(props::Eval& ev, const NewtonSearch& s, const std::string& mode, int iprop, int ia, int ja);

// A Newton search from x that adds at most one row to the critical-point
// table and lists it.  mode: BOND and RING change the listing; ia, ja: the
// caller's atom pair (0 when none).  A converged point is new unless it
// lies within 0.005 A of a row of the table, or, for a row of the same
// property and type, within 0.005 A plus the reach of the two searches.
void cpsearch(props::Eval& ev, Vec3& x, const std::string& mode, int iprop, int ia, int ja);

// How far from its critical point a converged search may stop: the search
// ends where |grad f| <= CPCUT, which holds within CPCUT/|lambda| of the
// point along an eigenvector of curvature lambda; the flattest curvature
// gives the longest reach, never more than one step (SCALE).  ev: the
// Hessian eigenvalues at the point.
double search_reach(const props::RunOptions& opt, const Vec3& ev);

// The atom of the density (its mask set) whose nucleus lies within 0.001 A
// of x, or 0: a search that ends there has met the cusp of the nucleus, not
// a critical point.
int nucleus_at(const density::Model& m, const Vec3& x);

// Type 1 (3,-3), 2 (3,-1), 3 (3,+1), 4 (3,+3) from ascending eigenvalues.
int ncptyp(const Vec3& ev);

// The two atoms of a bond point at x: the nearest atom, and the nearest one
// of the others seen from x at more than 120 degrees from the first; 0 when
// there is none.
void whichtwo(const density::Model& m, const Vec3& x, int& iat, int& jat);

// The angle at x between x - a and x - b, degrees; 0 for a zero length.
double vecang(const Vec3& a, const Vec3& x, const Vec3& b);

// CPSEARCH on the current parsed line; mode: word 2 cut to 8 characters.
void do_cpsearch(props::Eval& ev, TopoState& st, int iprop, const std::string& mode);
// LINE mode: n points between p1 and p2 whose Hessian signature is s (0:
// any) are Newton start points.
void do_cpsline(props::Eval& ev, int iprop, int n, int s, const Vec3& p1, const Vec3& p2);
// SHELL mode: gradient searches on nr shells of nt x np directions around
// atom iat; points with |grad| below gmax start Newton searches.
void cpshell(props::Eval& ev, int iat, int nt, int np, int nr, double r1, double r2, double gmax, int iprop);

}  // namespace vq::topo
