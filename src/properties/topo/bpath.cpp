// Bond paths.
#include "properties/topo/bpath.hpp"

#include <cmath>
#include <string>

#include "common/blkdat.hpp"
#include "common/conversion.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/init.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/line_checks.hpp"

namespace vq::topo {

namespace {

constexpr double kPi = 3.141592653589793;
// This and the two distances below are the single-precision values of 0.001, 0.1 and 0.01 widened
// to double. Replacing them by the plain decimals shifts the thresholds slightly and can change
// the point at which a trace stops.
constexpr double kSmall = 0.0010000000474974513;  // first step off the critical point
constexpr double kNear = 0.10000000149011612;
constexpr double kFine = 0.009999999776482582;
constexpr int kCurvePoints = 2998;  // traced points a curve keeps (with the CP and the nucleus, 3000)
constexpr int kMaxPasses = 1000;    // integration passes of one half path
constexpr int kMaxFinePasses = 100;
// The -6 tracer's step (Angstrom), number 2 of a BPATH line that selects it.
constexpr vq::NumberRule kBpathTracer[] = {{.position = 1, .name = "BPATH path algorithm", .lo = -6, .hi = 6,
                                            .kind = vq::NumberRule::count, .choices = kTracerCodes}};
constexpr vq::NumberRule kBpathStep[] = {{.position = 2, .name = "BPATH step of the -6 tracer (A)", .lo = 0, .hi = 1,
                                          .when = vq::NumberRule::if_given, .above_lo = true}};

// Builds the Adams weights of orders 1 to 9 by integrating Lagrange polynomials over one step.
// beta is the explicit predictor over the nodes 0, -1, ...; mu and gamma are the implicit
// corrector, whose node list has the new point, 1, in front. Order 1 gives beta 1 and mu = gamma =
// 1/2, the trapezoidal rule; order 2 gives beta 3/2 and -1/2.
AdamsCoefficients make_adams() {
  // Integral over s in [0, 1] of the Lagrange basis polynomial of node
  // `at` among `nodes` (step units, 0 the current point).
  auto weight = [](const std::vector<double>& nodes, std::size_t at) {
    std::vector<double> poly{1.0};  // coefficients of s^0, s^1, ...
    double denom = 1.0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (i == at) continue;
      // Multiplies the polynomial by (s - node): each coefficient moves up one power, and its
      // product with the node is subtracted at the old power. The matching factors of the
      // denominator are gathered alongside and divided out once at the end.
      std::vector<double> next(poly.size() + 1, 0.0);
      for (std::size_t p = 0; p < poly.size(); ++p) {
        next[p + 1] += poly[p];
        next[p] -= nodes[i] * poly[p];
      }
      poly = next;
      denom *= nodes[at] - nodes[i];
    }
    double integral = 0.0;
    for (std::size_t p = 0; p < poly.size(); ++p) integral += poly[p] / double(p + 1);
    return integral / denom;
  };
  AdamsCoefficients c{};
  for (int n = 1; n <= 9; ++n) {
    std::vector<double> ab, am{1.0};
    for (int k = 1; k <= n; ++k) {
      ab.push_back(-(k - 1));
      am.push_back(-(k - 1));
    }
    for (int k = 1; k <= n; ++k) {
      c.beta[n - 1][k - 1] = weight(ab, std::size_t(k - 1));
      // Index k, not k - 1, because entry 0 of am is the new point, whose weight goes to gamma.
      c.mu[n - 1][k - 1] = weight(am, std::size_t(k));
    }
    c.gamma[n - 1] = weight(am, 0);
  }
  return c;
}

Vec3 pos(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }
double len(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The density gradient, analytic, over the atoms of the mask.
Vec3 gradient(props::Eval& ev, const Vec3& x) {
  double v = 0.0;
  Vec3 g{};
  props::Mat3 h{};
  density::value(ev.model, x, 1, v, g, h, 3, 1);
  return g;
}

// Distance to the nearest atom of the mask.
double nearest(const density::Model& m, const Vec3& x) {
  double d = 1e30;
  for (int i = 1; i <= m.atoms.natoms; ++i)
    if (m.atoms.jmask(i) != 0) d = std::min(d, len(sub(x, pos(m, i))));
  return d;
}

// Returns a length for printing and overwrites unit with the matching name, padded to 10
// characters. The value stays in Angstrom unless atomic units are switched on, so results are for
// output only and must not go back into the geometry.
double to_unit(double v, std::string& unit) {
  unit = "Ang.";
  double out = v;
  if (vq::common().au.au_eval != 0) vq::unit_convert(v, out, -1, unit, 1, "dist");
  unit = vq::padded(unit, 10);
  return out;
}

// A line on the screen while lmolg and on the listing always.
void both(const density::Model& m, const std::string& text) {
  show(m, text);
  vq::write_line(m.io, text);
}

// The part of a half path that a tracer adds: the points after its starting point, and the arc
// length. bpathx puts in the first step off the critical point beforehand and the last straight
// piece to the nucleus afterwards.
struct Trace {
  std::vector<Vec3> points;
  double length = 0.0;
};

// Tracer 6: coarse passes until 0.1 A from an atom, fine passes up to
// 0.01 A from the target.
void bond(props::Eval& ev, Vec3& x, const Vec3& target, Trace& t, int icp) {
  const density::Model& m = ev.model;
  std::vector<Vec3> r{x}, g{gradient(ev, x)};
  // One pass of arc length span with about per steps per Angstrom, held between 6 and 140 steps. A
  // span of 1 at 50 per Angstrom takes 50 steps of 0.02; a span of 4 would need 200 and takes 140
  // of about 0.029.
  auto run = [&](double span, double per) {
    int n = int(per * span);
    if (n <= 5) n = 6;
    if (n > 140) n = 140;
    const double h = span / n;
    r.resize(1);
    g.resize(1);
    des(ev, r, g, h, n);
    // The first point is left out because it is the start of the pass and was stored as the end of
    // the one before. Only the last point and its gradient are kept, so des begins the next pass
    // without history, at order 1.
    t.points.insert(t.points.end(), r.begin() + 1, r.end());
    t.length += n * h;
    r = {r.back()};
    g = {g.back()};
  };
  int passes = 0;
  for (double dn = nearest(m, r[0]); dn > kNear; dn = nearest(m, r[0])) {
    if (++passes > kMaxPasses)
      vq::vqexit(vq::ff::format("(' BPATH :: the path from CP ',i0,' reaches no atom in ',i0,' passes')", icp,
                                kMaxPasses));
    run(dn, 50.0);
  }
  passes = 0;
  // From here the distance is taken to the target and not to the nearest atom, so a path that came
  // down at another nucleus uses up its fine passes and stops the run. Each pass aims 0.001 A
  // short of the nucleus: at a distance of 0.0915 it covers 0.0905 in 45 steps.
  for (double dt = len(sub(r[0], target)); dt > kFine; dt = len(sub(r[0], target))) {
    if (++passes > kMaxFinePasses)
      vq::vqexit(vq::ff::format("(' BPATH :: the path from CP ',i0,' does not end at its atom within ',i0,"
                                "' fine passes')",
                                icp, kMaxFinePasses));
    run(dt - 0.001, 500.0);
  }
  x = r[0];
}

// Tracer -6: steps of b0 until 0.1 A from an atom, then a tenth of the
// last step until the nearest atom is within b0.
void bpath6(props::Eval& ev, Vec3& x, double b0, Trace& t, int icp) {
  const density::Model& m = ev.model;
  std::vector<Vec3> r{x}, g{gradient(ev, x)};
  double b = b0;
  for (int pass = 1;; ++pass) {
    if (pass > kMaxPasses)
      vq::vqexit(vq::ff::format("(' BPATH :: the path from CP ',i0,' reaches no atom in ',i0,' passes')", icp,
                                kMaxPasses));
    const double dn = nearest(m, r[0]);
    // Rounding down the count makes the step a little longer than b, so that n steps cover dn
    // exactly: 0.755 A at b = 0.02 gives 37 steps of 0.0204. The minimum of 6 shortens the step
    // close to an atom, and the step used becomes b of the next pass.
    const int n = std::clamp(int(dn / b), 6, 3000);
    const double h = dn / n;
    r.resize(1);
    g.resize(1);
    des(ev, r, g, h, n);
    t.length += n * h;
    t.points.insert(t.points.end(), r.begin() + 1, r.end());
    r = {r.back()};
    g = {g.back()};
    b = h;
    const double now = nearest(m, r[0]);
    if (now > kNear) continue;
    if (now > b0) {
      b = h / 10.0;
      continue;
    }
    break;
  }
  x = r[0];
}

// Fixed steps of DS along the gradient, at most nmax, until within 0.1 A
// of the target.
void bpath2(props::Eval& ev, Vec3& x, const Vec3& target, int nmax, Trace& t) {
  const double ds = ev.opt.ds;
  for (int i = 1; i <= nmax; ++i) {
    Vec3 g{};
    if (ev.opt.numdx != 0)
      for (int c = 1; c <= 3; ++c) g[std::size_t(c - 1)] = props::gradrho(ev, x[0], x[1], x[2], c, 3);
    else
      g = gradient(ev, x);
    const double gn = len(g);
    // Dividing by the gradient's length makes every step ds long whatever the slope, which is why
    // the path length can simply grow by ds.
    for (int k = 0; k < 3; ++k) x[std::size_t(k)] += ds * g[std::size_t(k)] / gn;
    t.points.push_back(x);
    t.length += ds;
    if (len(sub(x, target)) < kNear) break;
  }
}

// At most kCurvePoints of the traced points, evenly spaced, the last kept.
std::vector<Vec3> thinned(const std::vector<Vec3>& p) {
  if (p.size() <= std::size_t(kCurvePoints)) return p;
  std::vector<Vec3> out;
  // The stride is above 1 here, so rounding up never picks a point twice. With 5996 points it is
  // 2: k = 1 takes the second point and k = 2998 the last.
  const double stride = double(p.size()) / kCurvePoints;
  for (int k = 1; k <= kCurvePoints; ++k) out.push_back(p[std::size_t(std::ceil(k * stride)) - 1]);
  return out;
}

}  // namespace

const AdamsCoefficients& c2bint() {
  // The tables are computed on the first call and shared by all later ones; the reference stays
  // valid for the rest of the run.
  static const AdamsCoefficients c = make_adams();
  return c;
}

// Rounding can push the cosine of two nearly parallel vectors just past 1 or -1, where acos
// returns NaN; such values give 0 or pi instead.
double yacos(double c) {
  if (c >= 1.0) return 0.0;
  if (c <= -1.0) return kPi;
  return std::acos(c);
}

// Follows dr/ds = grad/|grad| for n steps of arc length h by a predictor-corrector scheme. On
// entry r[0] and g[0] hold the start and its gradient; on return both run from 0 to n. The
// gradient must not vanish on the way, since each one is scaled to unit length.
void des(props::Eval& ev, std::vector<Vec3>& r, std::vector<Vec3>& g, double h, int n) {
  const AdamsCoefficients& c = c2bint();
  r.resize(std::size_t(n) + 1);
  g.resize(std::size_t(n) + 1);
  std::vector<Vec3> f(std::size_t(n) + 1);
  auto unit = [](const Vec3& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return Vec3{v[0] / l, v[1] / l, v[2] / l};
  };
  f[0] = unit(g[0]);
  for (int j = 1; j <= n; ++j) {
    // Step j has only j earlier tangents, so the order grows from 1 to 6 as the history fills.
    // Step 1 is an Euler prediction with a trapezoidal correction; step 8 uses the tangents 7 down
    // to 2.
    const int q = std::min(j, 6);
    Vec3 xp = r[std::size_t(j - 1)], xc = xp;
    for (int k = 1; k <= q; ++k)
      for (int a = 0; a < 3; ++a) {
        xp[std::size_t(a)] += h * c.beta[q - 1][k - 1] * f[std::size_t(j - k)][std::size_t(a)];
        xc[std::size_t(a)] += h * c.mu[q - 1][k - 1] * f[std::size_t(j - k)][std::size_t(a)];
      }
    // The corrector is applied once, with the tangent at the predicted point. The gradient is then
    // computed again at the corrected point, because the later steps and the caller's next pass
    // build on that one; a step therefore costs two evaluations.
    const Vec3 gp = unit(gradient(ev, xp));
    for (int a = 0; a < 3; ++a) xc[std::size_t(a)] += h * c.gamma[q - 1] * gp[std::size_t(a)];
    r[std::size_t(j)] = xc;
    g[std::size_t(j)] = gradient(ev, xc);
    f[std::size_t(j)] = unit(g[std::size_t(j)]);
  }
}

void bpathx(props::Eval& ev, CurveBuffers& buf, int mtr, int icp, const std::vector<double>& extra) {
  density::Model& m = ev.model;
  const density::CPgeom& cp = m.cpgeom;
  const int io = m.io;
  const int ia = cp.iatcp(icp), ja = cp.jatcp(icp);
  const Vec3 c{cp.xcp(icp), cp.ycp(icp), cp.zcp(icp)};
  vq::write(io, "(/,8x,'-------------------------------------------------')");
  vq::write(io, "(/' Bond Path Analysis for ',a,'-',a,' :')", label(m, ia), label(m, ja));
  // Limits the fixed-step tracer to about 2 A per half: a step of 0.03 allows 66 steps, or 1.98 A.
  const int nmax = int(2.0 / ev.opt.ds);
  // These outlive the loop on purpose: total adds up both halves, while beta, ct and the atom
  // numbers keep the values of the second half for the summary below it.
  double total = 0.0, s = 1.0, beta = 0.0, rab = 0.0;
  Vec3 ct{};
  int t_atom = 0, o_atom = 0;
  // Curves are collected here and handed to buf only after both halves are done, so the early
  // return for coinciding atoms leaves no half path behind.
  std::vector<BondCurve> halves;
  std::string unit;
  for (int half = 1; half <= 2; ++half) {
    t_atom = half == 1 ? ia : ja;
    o_atom = half == 1 ? ja : ia;
    if (t_atom < 1 || t_atom > m.atoms.natoms || o_atom < 1 || o_atom > m.atoms.natoms)
      vq::vqexit(vq::ff::format("(' BPATH :: critical point ',i0,' names no pair of atoms (',i0,', ',i0,')')", icp, ia,
                                ja));
    const Vec3 t = pos(m, t_atom), o = pos(m, o_atom);
    const Vec3 d = sub(o, t);
    rab = len(d);
    if (rab == 0.0) {
      vq::write_list(vq::screen_unit, rab, t_atom, o_atom);
      return;
    }
    if (half == 1)
      for (int i = 1; i <= 3; ++i) {
        const Vec3 u{cp.eveccp(icp, 1, i), cp.eveccp(icp, 2, i), cp.eveccp(icp, 3, i)};
        both(m, vq::ff::format("(4x,' Eigenvector ',i1,' takeoff angle at CP : ',            f8.3,' degrees')", i,
                               yacos(dot(d, u) / rab) * 180 / kPi));
      }
    show(m, " ");
    const std::string towards =
        vq::ff::format("(' Integration towards ',a,' from CP number ',i0)", vq::trimmed(label(m, t_atom)), icp);
    show(m, towards);
    vq::write_line(io, "");
    vq::write_line(io, towards);
    show(m, vq::ff::format("('      x     y      z      |Grad(rho)|     d')"));

    // Off the critical point along the bond eigenvector, towards T.
    const Vec3 u{cp.eveccp(icp, 1, 3), cp.eveccp(icp, 2, 3), cp.eveccp(icp, 3, 3)};
    const double dct = len(sub(c, t));
    Vec3 p{};
    bool closer = false;
    for (int trial = 0; trial < 2 && !closer; ++trial) {
      // The gradient vanishes at the critical point, so the trace has to start a small step away
      // from it. The sign of an eigenvector is arbitrary; if one side does not lead towards T the
      // other is tried. As s flips after each trial, the second half begins with the side opposite
      // to the one the first half took.
      for (int k = 0; k < 3; ++k) p[std::size_t(k)] = c[std::size_t(k)] + kSmall * s * u[std::size_t(k)];
      s = -s;
      closer = len(sub(p, t)) <= dct;
    }
    if (!closer)
      vq::vqexit(vq::ff::format("(' BPATH :: neither direction along the bond eigenvector of CP ',i0,' leads to ',a)",
                                icp, vq::trimmed(label(m, t_atom))));
    Trace tr;
    tr.length = kSmall;
    if (mtr == 6)
      bond(ev, p, t, tr, icp);
    else if (mtr == -6)
      bpath6(ev, p, extra.empty() ? ev.opt.ds : extra[0], tr, icp);
    else
      bpath2(ev, p, t, nmax, tr);

    BondCurve curve;
    curve.cp = icp;
    curve.points.push_back(c);
    if (mtr == 6 || mtr == -6) {
      const auto kept = thinned(tr.points);
      curve.points.insert(curve.points.end(), kept.begin(), kept.end());
    } else if (tr.points.size() >= 10) {
      // Fixed steps are dense, so only every tenth point is kept: 37 points give k = 2 and the
      // indices 9, 19 and 29. With fewer than 10 the curve is just the critical point and the
      // nucleus.
      const std::size_t k = (tr.points.size() - 10) / 10;
      std::vector<Vec3> tenth;
      for (std::size_t i = 1; i <= k + 1; ++i) tenth.push_back(tr.points[10 * i - 1]);
      const auto kept = thinned(tenth);
      curve.points.insert(curve.points.end(), kept.begin(), kept.end());
    }
    curve.points.push_back(t);
    halves.push_back(curve);

    // The tracers stop short of the nucleus; the remaining gap is counted as a straight piece. The
    // takeoff angle below is measured at T between its last traced point and the other atom.
    const double e = len(sub(p, t));
    tr.length += e;
    total += tr.length;
    both(m, vq::ff::format("(' Bond path from CP -> nucleus ', A, ' :', F9.5,1x,a)", vq::trimmed(label(m, t_atom)),
                           to_unit(tr.length, unit), unit));
    const double take = yacos(dot(sub(p, t), d) / (rab * e)) * 180 / kPi;
    const double rnbp = to_unit(e, unit);
    both(m, vq::ff::format("(12x,' Takeoff angle at ',a,' : ',f8.3,' degrees',              '   rNBP:', f7.4, 1x, a)",
                           vq::trimmed(label(m, t_atom)), take, rnbp, unit));
    ct = sub(c, t);
    beta = yacos(dot(ct, d) / (len(ct) * rab));
    both(m, vq::ff::format("(10x,'  Angle ',a,'-',a,'-CP : ',f8.3,' degrees')", vq::trimmed(label(m, o_atom)),
                           vq::trimmed(label(m, t_atom)), beta * 180 / kPi));
  }
  buf.curves.insert(buf.curves.end(), halves.begin(), halves.end());
  const int nobj = buf.nobj() + 1;
  buf.objects.push_back({"CP" + std::to_string(nobj), c, "CP  ", "(+3,-1) ", "RHO"});
  // Height of the critical point above the straight line through the two nuclei: 1 A from T at an
  // angle of 30 degrees gives 0.5 A. Either half would give the same height, so the values left by
  // the second one will do.
  const double p = std::sin(beta) * len(ct);
  show(m, " ");
  vq::write_line(io, "");
  both(m, vq::ff::format("(4X,'Distance from ', A, '-', A, ' to CP :', F9.5,1x,a)", vq::trimmed(label(m, o_atom)),
                         vq::trimmed(label(m, t_atom)), to_unit(p, unit), unit));
  std::string u1, u2, u3;
  const double tl = to_unit(total, u1), bl = to_unit(rab, u2), df = to_unit(total - rab, u3);
  vq::write(io,
            "(14X, 'Total bond path length:', F9.5, 1x,a/                     14X, '           Bond length:', "
            "F9.5, 1x,a /                      14X, '            Difference:', F9.5, 1x,a)",
            tl, u1, bl, u2, df, u3);
  vq::write(io, "(/,8x,'-------------------------------------------------')");
}

void do_bpath(props::Eval& ev, CurveBuffers& buf) {
  density::Model& m = ev.model;
  density::CPgeom& cp = m.cpgeom;
  const ParsedLine& pl = vq::common().ff;
  props::check_numbers(m, kBpathTracer);
  if (cp.ncp <= 0) vq::vqexit("No critical points located");
  const int a = density::findatom(m, pl.word[1]), b = density::findatom(m, pl.word[2]);
  for (const auto& [n, word] : {std::pair{a, pl.word[1]}, std::pair{b, pl.word[2]}})
    if (n == 0) vq::vqexit(vq::ff::format("(' BPATH :: atom ',a,' not found')", vq::trimmed(word)));
  // The path's critical point takes the two atoms as its own.
  if (len(sub(pos(m, a), pos(m, b))) < 1e-4)
    props::stop_on_line(m, a == b ? " BPATH :: " + vq::trimmed(pl.word[1]) + " and " + vq::trimmed(pl.word[2]) +
                                        " name one atom; a bond path joins two"
                                  : " BPATH :: atoms " + vq::trimmed(m.labels.atlab(a)) + " and " +
                                        vq::trimmed(m.labels.atlab(b)) + " stand on one site; a bond path joins two");
  // The second number is checked only for tracer -6, the one that reads it as a step.
  if (std::round(pl.num[0]) == -6.0) props::check_numbers(m, kBpathStep);
  const Vec3 mid{(m.atoms.xa(a) + m.atoms.xa(b)) / 2, (m.atoms.ya(a) + m.atoms.ya(b)) / 2,
                 (m.atoms.za(a) + m.atoms.za(b)) / 2};
  int icp = 0;
  // The critical point nearest to the midpoint wins, the first one on a tie, and it has to lie
  // closer than 100 A. Its type plays no part in the choice: if the nearest is not a (3,-1) point,
  // the instruction ends below without trying the next.
  double best = 100.0;
  for (int k = 1; k <= cp.ncp; ++k) {
    const double d = len(sub(mid, {cp.xcp(k), cp.ycp(k), cp.zcp(k)}));
    if (d < best) {
      best = d;
      icp = k;
    }
  }
  if (icp == 0)
    vq::vqexit(vq::ff::format("(' BPATH :: no critical point within 100 A of the midpoint of ',a,' and ',a)",
                              vq::trimmed(pl.word[1]), vq::trimmed(pl.word[2])));
  // bpathx takes its end atoms from these entries and not from the BPATH line, so they have to be
  // set before the call.
  if (cp.lmolg) {
    cp.iatcp(icp) = a;
    cp.jatcp(icp) = b;
  }
  if (cp.itypcp(icp) != 2) {
    vq::write_list(m.io, " This is not a (3,-1) CP ...");
    return;
  }
  std::vector<double> extra;
  // Starts at the second number, since the first is the tracer code: "-6 0.02" passes tracer -6
  // and a list holding 0.02. A code of 0 becomes 2 in the call below.
  for (int k = 1; k < pl.nnum; ++k) extra.push_back(pl.num[std::size_t(k)]);
  const double tracer = std::round(pl.num[0]);
  bpathx(ev, buf, tracer == 0.0 ? 2 : int(tracer), icp, extra);
}

}  // namespace vq::topo
