// Critical-point location: Newton-Raphson on the density (newton) and on
// the negative Laplacian L = -Lap(rho) (newlap), eigenvector following
// towards one type of density critical point (vecfol), the bond critical
// point between two points (locpc), and the evaluation of a point that a
// search reached.
//
// A search works on a copy of its start point (bohr): the caller's point is
// replaced, and found set to 1, only when the search converges; callers
// preset found to 0.  The caller sets the evaluator's derivative order: 2
// for newton and vecfol, 4 for newlap.
#pragma once

#include <array>
#include <vector>

#include "topology/cptable.hpp"

namespace vq::topology {

struct Vqbas;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;

// The evaluator's block (block_size(v.dergr) values) at one point.
std::array<double, 35> evaluate_at(Vqbas& v, const Vec3& p);

// Sets the evaluator to order 2 and returns the density, |grad rho|, the
// Laplacian, the ascending Hessian eigenvalues with their eigenvectors and
// the type at p.
CpProperties analyse_point(Vqbas& v, const Vec3& p);

// Newton-Raphson on the density: each step x -= H^-1 g with every component
// of the step clipped to stepcap, until |g| <= tol after a step.  A
// singular Hessian ends the search unconverged.
void newton(Vqbas& v, Vec3& point, int& found, int maxstep, int debug, double tol, double stepcap);

// Eigenvector following (a partitioned rational-function step) towards
// cptype 0 (3,-3), 1 (3,-1), 2 (3,+1) or 3 (3,+3); converged at |g| at most
// the first TRSH threshold (1e-4 for (3,-3), which also stops once the step
// measure falls to 1e-5).
void vecfol(Vqbas& v, Vec3& point, int& found, int maxstep, int debug, int cptype, double stepcap);

// Newton-Raphson on L, converged at |grad L| <= 1e-10.
void newlap(Vqbas& v, Vec3& point, int& found, int maxstep, int debug, double stepcap);

// One bond critical point of the list a molecular graph or a basin
// integration collects.
struct BondPoint {
  Vec3 xyz{};
  Vec3 eig{};
  Mat3 vec{};
};

// A point of a plane map's work list: Cartesian bohr and plane coordinates.
struct WorkPoint {
  Vec3 xyz{};
  double xp = 0.0, yp = 0.0;
};

// The frame of a map plane: origin and in-plane unit vectors (bohr).
struct PlaneFrame {
  Vec3 origin{}, e1{}, e2{};
};

// The bond critical point between a and b, appended to bcps when its
// Hessian has the (3,-1) signature.  form > 0: a is the point; form 0:
// eigenvector following from the midpoint, then from 0.4 and 0.6 of the way
// from a to b; form < 0: the same three starts formed in plane coordinates
// and carried into the crystal through frame.  Leaves the order at 2.
void locpc(Vqbas& v, const WorkPoint& a, const WorkPoint& b, int form, const PlaneFrame& frame,
           std::vector<BondPoint>& bcps);

}  // namespace vq::topology
