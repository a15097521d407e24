// Gradient paths: curves r(s) with dr/ds = -sigma g/|g|, g the gradient of
// the density (property 3) or of the electrostatic potential (35) and sigma
// the direction sign (+1 downhill, -1 uphill), s the arc length in Angstrom.
// Two adaptive one-step integrators: the Cash-Karp embedded Runge-Kutta pair
// of orders 5 and 4 (Cash and Karp, ACM TOMS 16, 201 (1990)) with step-size
// control, and the Bulirsch-Stoer method (modified midpoint rule, polynomial
// extrapolation, Deuflhard's order and step control; Press et al., Numerical
// Recipes, 2nd ed., sections 16.2 and 16.4).  The error scale of a step is
// built from the gradient before it is normalised, and every accepted step
// ends with a test for arrival within 0.1 A of a nucleus.  Also the path
// follower tracetraj of the basin integration, and the INTEGR / ODESOLVE
// instruction that chooses the integrator.
#pragma once

#include <array>
#include <functional>
#include <span>

#include "properties/eval/eval.hpp"
#include "properties/eval/point.hpp"

namespace vq::topo {

using props::Vec3;

// The Cash-Karp tableau: stage nodes, stage weights, and the fifth- and
// fourth-order weights.
struct CashKarp {
  std::array<double, 6> a;
  std::array<std::array<double, 5>, 6> b;
  std::array<double, 6> c5, c4;
};
extern const CashKarp kCashKarp;

// What the Bulirsch-Stoer stepper keeps from one call to the next: the
// tables built for the accuracy `eps`, the order window and the
// extrapolation table.
struct BsState {
  double eps = -1.0;
  bool first = true;
  int kmax = 0, kopt = 0;
  std::array<double, 10> a{};                   // a(1..9)
  std::array<std::array<double, 9>, 9> alf{};   // alf(k, q), 1 <= k < q <= 8
  std::array<double, 14> x{};                   // abscissae x(1..13)
  std::array<std::array<double, 3>, 14> qcol{}; // columns 1..13
};

// The state of the gradient-path integration of a run: the direction sign
// iznak (+1 against the gradient, -1 along it) and the stepper tables.
struct OdeState {
  int iznak = 1;
  BsState bs;
};

// The unit gradient (zero where the gradient vanishes) at a point.
using UnitField = std::function<Vec3(const Vec3&)>;

// One accepted step: the point moved, the step taken and the next proposed.
struct StepResult {
  double done = 0.0;
  double next = 0.0;
};

// Steppers on any unit field; sigma the direction sign, eps the accuracy.
// grad/gradlen: the raw gradient at the point and its length.
void rkck(const UnitField& u, double sigma, const Vec3& point, const Vec3& dir, double h, Vec3& newpoint,
          Vec3& errest);
StepResult rkqs(const UnitField& u, double sigma, double eps, Vec3& point, Vec3 grad, double gradlen, double trystep);
void mmid(const UnitField& u, double sigma, const Vec3& point, const Vec3& dir, double total, int nsub,
          Vec3& newpoint);
void pzextr(BsState& bs, int row, double abscissa, const Vec3& estimate, Vec3& extrapolated, Vec3& errest);
// nextstep: the proposal of the previous step (read: a different trial step
// restarts the order control).
StepResult bsstep(BsState& bs, const UnitField& u, double sigma, double eps, Vec3& point, Vec3 grad, double gradlen,
                  double trystep, double nextstep);

// v / length, or zero when the length is exactly 0.
void normgrad(Vec3& v, double length);

// Value, gradient and gradient length of property 3 or 35 at the point
// (another code stops the program).
void calcgrad(props::Eval& ev, int prop, const Vec3& point, double& value, Vec3& grad, double& gradlen);

// The unit gradient of property `prop` of the model.
UnitField unit_gradient(props::Eval& ev, int prop);

// The first atom (model order) within 0.1 A of the point, 0 when none;
// dist the last distance computed.
int arrival(const density::Model& m, const Vec3& point, double& dist);

// One accepted step of the integrator of odesolv for property prop:
// point moves, grad (raw, with its length) as calcgrad gave it; atom the
// nucleus reached within 0.1 A or 0.  nextstep is read (Bulirsch-Stoer) and
// written.  An integrator other than 0 and 1 stops with `unknown`.
double odestep(props::Eval& ev, OdeState& ode, int prop, Vec3& point, const Vec3& grad, double gradlen, double h,
               double& nextstep, int& atom, double& dist, const char* unknown);

// Follows the path from start with the integrator of odesolv: the atom
// reached (positive), 0 where the gradient vanished, or -propcent after 201
// steps; nsteps the steps after which the path went on.  list: atoms whose
// beta spheres end the path.
int tracetraj(props::Eval& ev, OdeState& ode, const Vec3& start, int prop, int& nsteps, std::span<const int> list);

// INTEGR / ODESOLVE on the current parsed line, and the listing of the
// settings.
void do_integrator(density::Model& m);
void prtintegrator(const density::Model& m, int unit);

}  // namespace vq::topo
