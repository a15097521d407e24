// Gradient-path integrators: Cash-Karp Runge-Kutta and Bulirsch-Stoer, the
// path follower and the integrator settings.
#include "properties/topo/ode.hpp"

#include <algorithm>
#include <cmath>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/elpot.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::topo {

namespace {

constexpr double kTiny = 1.0000000031710769e-30;       // floor of the error scales
constexpr double kSafety = 0.9;
constexpr double kShrink = -0.25;
constexpr double kGrow = -0.2;
// Scaled error at which the growth formula in rkqs, 0.9 * e^-0.2, reaches a factor of 5.
constexpr double kErrcon = 0.00018899999849963933;     // (5 / 0.9)^(1 / kGrow), in single precision
constexpr double kArrival = 0.1;                        // Angstrom
constexpr double kSafe1 = 0.25;
constexpr double kSafe2 = 0.699999988079071;
constexpr double kRedMin = 9.999999747378752e-06;
constexpr double kRedMax = 0.699999988079071;
constexpr double kScalMx = 0.10000000149011612;
constexpr double kWorkStart = 1.0000000409184788e35;
// No real trial step equals this value, so bsstep sees a mismatch after a change of accuracy and
// restarts its order control.
constexpr double kReset = -1.0000000150474662e29;
constexpr int kMaxCol = 8;                              // extrapolation columns used
// Slot 0 is a filler that keeps the indices 1-based. The ninth entry is never integrated with; it
// only prices column 9 in the work table a.
constexpr std::array<int, 10> kNseq{0, 2, 4, 6, 8, 10, 12, 14, 16, 18};  // nseq(1..9)
constexpr double kMaxStep = 0.5;                        // longest step of tracetraj, Angstrom
constexpr int kTraceSteps = 200;

double length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Error scale of a step from the raw gradient.
Vec3 error_scale(const Vec3& point, const Vec3& grad, double h) {
  // The tolerance is relative to the coordinate plus the expected move: a coordinate of 2, a
  // gradient of 0.5 and h = 0.1 give 2.05. The floor keeps the later division finite when both
  // terms are zero.
  Vec3 s{};
  for (std::size_t i = 0; i < 3; ++i) s[i] = std::abs(point[i]) + std::abs(grad[i] * h) + kTiny;
  return s;
}

// The worst coordinate decides, so a single bad component is enough to reject a step.
double scaled_error(const Vec3& err, const Vec3& scale) {
  double e = 0.0;
  for (std::size_t i = 0; i < 3; ++i) e = std::max(e, std::abs(err[i] / scale[i]));
  return e;
}

}  // namespace

// Row s of the stage weights has s meaningful entries and zero padding. c5 advances the point, and
// c5 - c4 applied to the same stages gives the error estimate without further field evaluations.
const CashKarp kCashKarp = {
    {0.0, 1.0 / 5.0, 3.0 / 10.0, 3.0 / 5.0, 1.0, 7.0 / 8.0},
    {{{0, 0, 0, 0, 0},
      {1.0 / 5.0, 0, 0, 0, 0},
      {3.0 / 40.0, 9.0 / 40.0, 0, 0, 0},
      {3.0 / 10.0, -9.0 / 10.0, 6.0 / 5.0, 0, 0},
      {-11.0 / 54.0, 5.0 / 2.0, -70.0 / 27.0, 35.0 / 27.0, 0},
      {1631.0 / 55296.0, 175.0 / 512.0, 575.0 / 13824.0, 44275.0 / 110592.0, 253.0 / 4096.0}}},
    {37.0 / 378.0, 0.0, 250.0 / 621.0, 125.0 / 594.0, 0.0, 512.0 / 1771.0},
    {2825.0 / 27648.0, 0.0, 18575.0 / 48384.0, 13525.0 / 55296.0, 277.0 / 14336.0, 1.0 / 4.0},
};

// Works in place. The exact-zero test avoids 0/0 at a critical point, where the direction becomes
// the zero vector.
void normgrad(Vec3& v, double len) {
  if (len == 0.0) {
    v = {0.0, 0.0, 0.0};
    return;
  }
  for (double& x : v) x /= len;
}

void rkck(const UnitField& u, double sigma, const Vec3& point, const Vec3& dir, double h, Vec3& newpoint,
          Vec3& errest) {
  const CashKarp& ck = kCashKarp;
  std::array<Vec3, 6> k{};
  // The caller already has the unit gradient at the start, so one trial costs five field
  // evaluations instead of six.
  k[0] = dir;
  for (std::size_t s = 1; s < 6; ++s) {
    Vec3 p = point;
    for (std::size_t q = 0; q < 3; ++q) {
      double sum = 0.0;
      for (std::size_t j = 0; j < s; ++j) sum += ck.b[s][j] * k[j][q];
      // Minus sigma makes +1 go against the gradient and -1 along it; the same sign has to appear
      // in the final sum.
      p[q] -= sigma * h * sum;
    }
    k[s] = u(p);
  }
  for (std::size_t q = 0; q < 3; ++q) {
    double sum5 = 0.0, err = 0.0;
    for (std::size_t j = 0; j < 6; ++j) {
      sum5 += ck.c5[j] * k[j][q];
      err += (ck.c5[j] - ck.c4[j]) * k[j][q];
    }
    newpoint[q] = point[q] - sigma * h * sum5;
    // Sigma is left out because scaled_error takes absolute values.
    errest[q] = h * err;
  }
}

StepResult rkqs(const UnitField& u, double sigma, double eps, Vec3& point, Vec3 grad, double gradlen,
                double trystep) {
  // Must come before normgrad: the scale uses the raw gradient. It is also kept for the whole
  // call, so retries with a shorter h are judged against the scale of the first trial.
  const Vec3 scale = error_scale(point, grad, trystep);
  normgrad(grad, gradlen);
  double h = trystep, e = 0.0;
  Vec3 next{}, err{};
  for (;;) {
    rkck(u, sigma, point, grad, h, next, err);
    e = scaled_error(err, scale) / eps;
    if (e <= 1.0) break;
    const double t = kSafety * h * std::pow(e, kShrink);
    // A rejected step shrinks by 0.9 * e^-0.25 but at most tenfold. For e = 16 the factor is 0.45;
    // for e = 1e8 the formula gives 0.009 and the floor of 0.1 applies. copysign keeps the
    // direction of h.
    h = std::copysign(std::max(std::abs(t), 0.1 * std::abs(h)), h);
    if (std::abs(h) < 1e-9) vq::vqexit(" Stepsize underflow in rkqs");
  }
  StepResult r;
  // The power would be infinite for an error of exactly zero, so small errors take a fixed factor
  // instead.
  r.next = e > kErrcon ? kSafety * h * std::pow(e, kGrow) : 10.0 * h;
  r.done = h;
  point = next;
  return r;
}

// Modified midpoint rule: one Euler substep, then leapfrog substeps over 2h that keep the last two
// points in zm and z, then a smoothing average. Its error has only even powers of the substep,
// which is why bsstep extrapolates in the squared substep.
void mmid(const UnitField& u, double sigma, const Vec3& point, const Vec3& dir, double total, int nsub,
          Vec3& newpoint) {
  const double h = total / nsub;
  Vec3 zm = point, z{};
  for (std::size_t q = 0; q < 3; ++q) z[q] = point[q] - sigma * h * dir[q];
  for (int n = 2; n <= nsub; ++n) {
    const Vec3 d = u(z);
    for (std::size_t q = 0; q < 3; ++q) {
      const double zn = zm[q] - 2.0 * sigma * h * d[q];
      zm[q] = z[q];
      z[q] = zn;
    }
  }
  const Vec3 d = u(z);
  for (std::size_t q = 0; q < 3; ++q) newpoint[q] = 0.5 * (zm[q] + z[q] - sigma * h * d[q]);
}

// Neville-style polynomial extrapolation to substep zero. Rows must arrive as 1, 2, 3... with
// distinct abscissae, since each row reads the columns left by the one before; row 1 starts a new
// table. errest ends as the last correction added.
void pzextr(BsState& bs, int row, double abscissa, const Vec3& estimate, Vec3& extrapolated, Vec3& errest) {
  const auto r = std::size_t(row);
  bs.x[r] = abscissa;
  errest = estimate;
  extrapolated = estimate;
  if (row == 1) {
    bs.qcol[1] = estimate;
    return;
  }
  Vec3 d = estimate;
  for (int k = 1; k < row; ++k) {
    const double delta = 1.0 / (bs.x[r - std::size_t(k)] - abscissa);
    // With 2 and then 4 substeps of h = 1 the abscissae are 0.25 and 0.0625, so f1 = 1/3 and the
    // result is T2 + (T2 - T1)/3.
    const double f1 = abscissa * delta, f2 = bs.x[r - std::size_t(k)] * delta;
    for (std::size_t q = 0; q < 3; ++q) {
      const double old = bs.qcol[std::size_t(k)][q];
      bs.qcol[std::size_t(k)][q] = errest[q];
      const double dd = d[q] - old;
      errest[q] = f1 * dd;
      d[q] = f2 * dd;
      extrapolated[q] += errest[q];
    }
  }
  bs.qcol[r] = errest;
}

StepResult bsstep(BsState& bs, const UnitField& u, double sigma, double eps, Vec3& point, Vec3 grad, double gradlen,
                  double trystep, double nextstep) {
  const Vec3 scale = error_scale(point, grad, trystep);
  auto& a = bs.a;
  auto& alf = bs.alf;
  // The tables depend on the accuracy alone and are rebuilt only when it changes.
  if (eps != bs.eps) {
    nextstep = kReset;
    const double e1 = kSafe1 * eps;
    a[1] = kNseq[1] + 1;
    // a(k) counts the field evaluations needed to reach column k, the start included: 3, 7, 13, 21
    // and so on.
    for (int k = 1; k <= kMaxCol; ++k) a[std::size_t(k + 1)] = a[std::size_t(k)] + kNseq[std::size_t(k + 1)];
    for (int q = 2; q <= kMaxCol; ++q)
      for (int k = 1; k < q; ++k)
        alf[std::size_t(k)][std::size_t(q)] =
            std::pow(e1, (a[std::size_t(k + 1)] - a[std::size_t(q + 1)]) /
                             ((a[std::size_t(q + 1)] - a[1] + 1.0) * (2 * k + 1)));
    bs.eps = eps;
    int kopt = 2;
    // Stops at the first column where going one further costs more than the longer step would
    // gain. That column, between 2 and 8, caps the order for this accuracy.
    for (; kopt < kMaxCol; ++kopt)
      if (a[std::size_t(kopt + 1)] > a[std::size_t(kopt)] * alf[std::size_t(kopt - 1)][std::size_t(kopt)]) break;
    bs.kopt = bs.kmax = kopt;
  }
  normgrad(grad, gradlen);
  // pzextr overwrites point with each extrapolation, so every column and every retry must start
  // from this copy.
  const Vec3 saved = point;
  double h = trystep;
  // A trial step other than the one last proposed makes the learned order meaningless, so the
  // search restarts with the full column range.
  if (h != nextstep) {
    bs.first = true;
    bs.kopt = bs.kmax;
  }
  std::array<double, 9> err{};
  bool reduct = false;
  int k = 0, km = 0;
  for (;;) {
    bool success = false;
    double red = 0.0;
    for (k = 1; k <= bs.kmax; ++k) {
      Vec3 est{}, errest{};
      mmid(u, sigma, saved, grad, h, kNseq[std::size_t(k)], est);
      const double step = h / kNseq[std::size_t(k)];
      pzextr(bs, k, step * step, est, point, errest);
      if (k == 1) continue;
      const double e = std::max(scaled_error(errest, scale), kTiny) / eps;
      km = k - 1;
      // The factor by which the step is too long for this column. For e = 2 and km = 1 it is
      // 8^(1/3) = 2, so running out of columns there gives a reduction of 0.7 / 2 = 0.35.
      err[std::size_t(km)] = std::pow(e / kSafe1, double(1.0f / float(2 * km + 1)));
      // Columns below the order window are not tested for convergence, as an early agreement may
      // be accidental. On a first step there is no trusted window, so each column from 2 on is
      // tested.
      if (k < bs.kopt - 1 && !bs.first) continue;
      const double ekm = err[std::size_t(km)];
      if (e < 1.0) {
        success = true;
        break;
      }
      // Since kopt never exceeds kmax, the last column always ends the loop here or by success, so
      // red is set before it is used.
      if (k == bs.kmax || k == bs.kopt + 1) {
        red = kSafe2 / ekm;
        break;
      }
      // This and the next two tests give up early when the error is already too large for the
      // remaining columns to be expected to converge, sparing their evaluations.
      if (k == bs.kopt && alf[std::size_t(bs.kopt - 1)][std::size_t(bs.kopt)] < ekm) {
        red = 1.0 / ekm;
        break;
      }
      if (bs.kopt == bs.kmax && alf[std::size_t(km)][std::size_t(bs.kmax - 1)] < ekm) {
        red = alf[std::size_t(km)][std::size_t(bs.kmax - 1)] * kSafe2 / ekm;
        break;
      }
      if (alf[std::size_t(km)][std::size_t(bs.kopt)] < ekm) {
        red = alf[std::size_t(km)][std::size_t(bs.kopt - 1)] / ekm;
        break;
      }
    }
    if (success) break;
    // A retry is at most 0.7 and at least about 1e-5 times the failed step, so h really shrinks
    // each time.
    red = std::max(std::min(red, kRedMax), kRedMin);
    h *= red;
    reduct = true;
  }

  StepResult r;
  r.done = h;
  bs.first = false;
  double wrkmin = kWorkStart, scale_h = 1.0;
  // Picks the column with the least work per unit of path. Errors 0.5 and 0.2 cost 0.5 * 7 = 3.5
  // and 0.2 * 13 = 2.6, so kopt becomes 3 and the next step is 5h. The floor kScalMx limits growth
  // to tenfold.
  for (int kk = 1; kk <= km; ++kk) {
    const double fact = std::max(err[std::size_t(kk)], kScalMx);
    const double work = fact * a[std::size_t(kk + 1)];
    if (work < wrkmin) {
      scale_h = fact;
      wrkmin = work;
      bs.kopt = kk + 1;
    }
  }
  r.next = h / scale_h;
  // If the cheapest column was the last one reached, a higher order might be cheaper still; its
  // error factor is estimated from alf. Not tried after a reduction, when a bolder step would be
  // ill-timed.
  if (bs.kopt >= k && bs.kopt != bs.kmax && !reduct) {
    const double fact = std::max(scale_h / alf[std::size_t(bs.kopt - 1)][std::size_t(bs.kopt)], kScalMx);
    if (a[std::size_t(bs.kopt + 1)] * fact <= wrkmin) {
      r.next = h / fact;
      ++bs.kopt;
    }
  }
  return r;
}

namespace {

// calcgrad without the value where it costs a density evaluation of its
// own: the path followers need only the direction.
void gradient_at(props::Eval& ev, int prop, const Vec3& p, double* value, Vec3& grad, double& gradlen) {
  density::Model& m = ev.model;
  if (prop == 3) {
    if (value) *value = density::rhoxyz(m, p[0], p[1], p[2], 3);
    // Each component is a separate density call, so skipping the value saves one call in four. For
    // property 35 a single call delivers everything.
    for (int c = 0; c < 3; ++c) grad[std::size_t(c)] = density::rhoxyz(m, p[0], p[1], p[2], 5 + c);
  } else if (prop == 35) {
    props::Pfg out{};
    props::exactpfg(m, p, 2, out);
    if (value) *value = out[0];
    // The three components are negated so that both properties hand the same kind of gradient to
    // the steppers.
    grad = {-out[1], -out[2], -out[3]};
  } else {
    vq::vqexit(" Unknown property in CalcGrad");
  }
  gradlen = length(grad);
}

}  // namespace

void calcgrad(props::Eval& ev, int prop, const Vec3& point, double& value, Vec3& grad, double& gradlen) {
  gradient_at(ev, prop, point, &value, grad, gradlen);
}

UnitField unit_gradient(props::Eval& ev, int prop) {
  // The closure holds ev by reference and must not outlive it.
  return [&ev, prop](const Vec3& p) {
    double len = 0.0;
    Vec3 g{};
    gradient_at(ev, prop, p, nullptr, g, len);
    normgrad(g, len);
    return g;
  };
}

// Returns the first atom in range, not the nearest. On 0, dist belongs to the last atom of the
// model; with no atoms it is left unset.
int arrival(const density::Model& m, const Vec3& point, double& dist) {
  for (int j = 1; j <= m.atoms.natoms; ++j) {
    dist = density::rdistan(point[0], point[1], point[2], m.atoms.xa(j), m.atoms.ya(j), m.atoms.za(j));
    if (dist < kArrival) return j;
  }
  return 0;
}

double odestep(props::Eval& ev, OdeState& ode, int prop, Vec3& point, const Vec3& grad, double gradlen, double h,
               double& nextstep, int& atom, double& dist, const char* unknown) {
  const density::Odesolv& os = ev.model.odesolv;
  const UnitField u = unit_gradient(ev, prop);
  const double sigma = double(ode.iznak);
  StepResult r;
  if (os.integrator == 0)
    r = rkqs(u, sigma, os.accuracy, point, grad, gradlen, h);
  else if (os.integrator == 1)
    r = bsstep(ode.bs, u, sigma, os.accuracy, point, grad, gradlen, h, nextstep);
  else
    vq::vqexit(unknown);
  nextstep = r.next;
  // Tested on the moved point, so only the end of a step can register an arrival, not a nucleus
  // passed on the way.
  atom = arrival(ev.model, point, dist);
  return r.done;
}

// The direction comes from ode.iznak, which the caller sets beforehand. nsteps leaves out the step
// that reaches an atom, so arrival on the first step gives 0.
int tracetraj(props::Eval& ev, OdeState& ode, const Vec3& start, int prop, int& nsteps, std::span<const int> list) {
  density::Model& m = ev.model;
  nsteps = 0;
  double h = m.odesolv.step;
  Vec3 p = start;
  for (;;) {
    double len = 0.0, next = 0.0, dist = 0.0;
    Vec3 g{};
    gradient_at(ev, prop, p, nullptr, g, len);
    if (len == 0.0) return 0;
    int atom = 0;
    odestep(ev, ode, prop, p, g, len, h, next, atom, dist, " TraceTraj :: unknown integrator");
    // The nucleus test outranks the beta spheres, and it covers all atoms while the spheres cover
    // only those in list.
    if (atom != 0) return atom;
    for (int a : list)
      if (density::rdistan(p[0], p[1], p[2], m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)) < m.betaspheres.betas(a))
        return a;
    // Both steppers treat h as an upper limit, so the cap keeps a path in a smooth region from
    // leaping over a small sphere or nucleus between end-point tests.
    h = std::min(next, kMaxStep);
    if (++nsteps > kTraceSteps) return -m.propcent;
  }
}

void do_integrator(density::Model& m) {
  const ParsedLine& pl = vq::common().ff;
  // The accuracy the integrator keeps and its first step (Angstrom; the
  // listing shows it in F14.8), each kept as it was when the line lacks it.
  static constexpr vq::NumberRule kNumbers[] = {
      {.position = 1, .name = "ODESOLVE eps", .lo = 0, .hi = 1, .when = vq::NumberRule::if_given, .above_lo = true},
      {.position = 2, .name = "ODESOLVE stepi (A)", .lo = 0, .hi = 10, .when = vq::NumberRule::if_given,
       .above_lo = true}};
  props::check_numbers(m, kNumbers);
  // Starts after the instruction word and reads only starred words; if both integrators are named,
  // the last one wins.
  for (int w = 2; w <= pl.nword; ++w) {
    if (pl.star[std::size_t(w - 1)] == 0) continue;
    const std::string& word = pl.word[std::size_t(w - 1)];
    if (word == "RK" || word == "RK5") m.odesolv.integrator = 0;
    if (word == "BS") m.odesolv.integrator = 1;
  }
  // Numbers count by position, so a step can be given only after an accuracy.
  if (pl.nnum >= 1) m.odesolv.accuracy = pl.num[0];
  if (pl.nnum >= 2) m.odesolv.step = pl.num[1];
  vq::write_line(m.io, "");
  prtintegrator(m, m.io);
}

void prtintegrator(const density::Model& m, int unit) {
  const density::Odesolv& os = m.odesolv;
  // Checked before printing, because the two-way choice below would list any other code as
  // Bulirsch-Stoer.
  if (os.integrator != 0 && os.integrator != 1) vq::vqexit(" PrtIntegrator :: Unknown ODE Integrator");
  vq::write(unit, "(2a)", " ODE Integrator = ", os.integrator == 0 ? "Runge-Kutta (5th order)" : "Bulirsch-Stoer");
  vq::write(unit, "(a,1p,e16.6)", " Required accuracy of integration = ", os.accuracy);
  // Only the listing is converted; the stored step stays in Angstrom.
  const bool au = vq::common().au.au_eval != 0;
  vq::write(unit, "(a,f14.8,3x,a)", " Initial stepsize to be attempted = ", au ? os.step / props::kBohr : os.step,
            au ? "a.u." : "Ang.");
}

}  // namespace vq::topo
