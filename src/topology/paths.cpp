// Gradient-path tracing (bond paths and atomic-graph lines).
#include "topology/paths.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/accessors.hpp"
#include "topology/cluster.hpp"
#include "topology/cpsteps.hpp"
#include "topology/cptable.hpp"
#include "topology/crystal.hpp"
#include "topology/linalg.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/rkpath.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Follows the gradient uphill from a saddle point, once to each side, and records the attractors
// the two paths reach. traje starts a little off the last table entry, steps with rkqc and chegra
// until the function or the gradient turns, then fixes the end point as a nucleus, by a Newton
// search or as it stands. Results go into the table and the listing; new maxima are added through
// newcri and store_cp, and cbuild leaves the nearest atom in v.trajec for the code right after it.
// v.dergr holds the derivative order and is switched between tracing and analysis.
constexpr int kMaxSteps = 200;
// A maximum of the density nearer than this to an atom is its nucleus, a
// (3,-3) point farther from every atom a non-nuclear attractor (bohr).
constexpr double kNonNuclear = 0.22;

double distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

Vec3 angstrom(const Vec3& p) { return {p[0] * kBohr, p[1] * kBohr, p[2] * kBohr}; }

// The attractor of a Laplacian path: the properties of L at p (order 4),
// L in both rho and lap, the density in rho_out.
CpProperties laplacian_point(Vqbas& v, const Vec3& p, double& rho_out) {
  CpProperties r = analyse_laplacian(v, p);
  rho_out = r.rho;
  r.rho = r.lap;
  return r;
}

}  // namespace

void traje(Vqbas& v, int debug, int ifun, int mode1, int mode2) {
  const int io = kListing;
  const auto& conv = v.par.convert;
  const density::Model& m = v.model;
  const bool density = ifun != 2;
  // The index is fixed here: attractors added during the first path raise the count, and the last
  // entry is then no longer the saddle.
  const int saddle = v.cpt.count();
  if (density)
    vq::write(io, "(/1X,30(1H*)/' SEARCH OF BOND PATH ATTRACTORS'/1X,                 30(1H*)/)");
  else
    vq::write(io, "(/1X,10(1H*)/' ATTRACTORS OF THE UNIQUE',                          ' PAIRS OF GRAD(LAP)',       "
                  "                                     ' TRAJ. ORIGINATING AT (3,-1) CP'/1X,10(1H*)/)");

  // Set when a path gives no attractor; the closing length summary is then left out, as total
  // lacks a part.
  bool failed = false;
  double total = 0.0;
  std::array<Vec3, 2> ends{};
  for (int k = 1; k <= 2; ++k) {
    long count = 0;
    bool nuclear = false;
    // The gradient of L needs third derivatives, as L is built from second ones. The order is set
    // again for the second path because the analysis of the first end raised it to 2 or 4.
    v.dergr = density ? 1 : 3;
    const CriticalPoint& s = v.cpt.at(saddle);
    const double d0 = k == 1 ? 0.001 : -0.001;
    // The gradient vanishes at the saddle itself, so the path starts 0.001 bohr to one side along
    // the third eigenvector. x starts at the same 0.001, so the offset counts in the path length.
    Vec3 y{s.cpxyz[0] + d0 * s.cpvec[6], s.cpxyz[1] + d0 * s.cpvec[7], s.cpxyz[2] + d0 * s.cpvec[8]};
    double x = 0.001, htry = 0.0005, eps = 0.0005;
    const Vec3 yscal{1.0, 1.0, 1.0};
    Vec3 g{};
    double f = 0.0;
    chegra(v, y, g, f, ifun, count);
    double fmax = f;

    int n = 1;
    bool limit = false;
    // The point before the last step and the path length there.
    Vec3 before = y;
    double x_before = x;
    for (;;) {
      const Vec3 gstart = g;
      double hdid = 0.0, hnext = 0.0;
      before = y;
      x_before = x;
      rkqc(v, y, g, yscal, x, htry, eps, hdid, hnext, ifun, count);
      if (debug != 0) {
        vq::write_line(io, "");
        vq::write_list(io, "NSTEP,HACT,HNEXT = ", n, hdid, hnext);
        vq::write_list(io, "RCUR = ", angstrom(y));
      }
      if (n == kMaxSteps) {
        vq::write(io, "(/' MAX. NUMBER OF STEP EXCEEDED IN THE PATH ATTRACTOR'           ,' SEARCH; NSTEP=',I4)", n);
        limit = true;
        break;
      }
      // A step this small means the integrator makes no more progress. g and f are then still
      // those of the point before the step.
      if (hdid < 5e-10) break;
      htry = hnext;
      chegra(v, y, g, f, ifun, count);
      if (density) {
        // Near nuclei the density is steep: follow it closely.
        if (f > 10.0) eps = 1e-5;
        if (f < fmax) break;
        fmax = f;
        if (debug != 0) vq::write_list(io, "RHO", f * conv[0]);
      }
      ++n;
      // A negative product means the gradient turned by more than 90 degrees in one step, so a
      // maximum was passed. For L, which has no test on its value, this is the test that finds the
      // maximum.
      if (gstart[0] * g[0] + gstart[1] * g[1] + gstart[2] * g[2] < 0.0) break;
    }
    if (limit) {
      if (k == 2) return;
      failed = true;
      continue;
    }

    // The attractor.
    Vec3 p = y;
    CpProperties a;
    double rho = 0.0;
    int found = 0;
    if (density) {
      int nearest = 0;
      double rmin = 0.0;
      for (int i = 1; i <= m.atoms.natoms; ++i) {
        const double r = distance(angstrom(y), {m.atoms.xa(i), m.atoms.ya(i), m.atoms.za(i)});
        if (nearest == 0 || r < rmin) {
          rmin = r;
          nearest = i;
        }
      }
      v.dergr = 2;
      if (debug != 0 && nearest != 0)
        vq::write_list(io, "RMIN(ANG),I,ATOM(I) = ", rmin, nearest, padded(m.labels.atlab(nearest), 8));
      // The path has stopped at its maximum.  Within kNonNuclear of a
      // nucleus there is no maximum but the nucleus (a (3,-3) point that
      // near is that atom's, below), where the cusp makes the steps
      // overshoot and stop a little beside it: the path ends at the nucleus.
      if (nearest != 0 && rmin / kBohr <= kNonNuclear) {
        p = {m.atoms.xa(nearest) / kBohr, m.atoms.ya(nearest) / kBohr, m.atoms.za(nearest) / kBohr};
        nuclear = true;
        found = 1;
      } else if (f <= 0.25) {
        // Up to a density of 0.25 the end point is refined by a Newton search, which may leave
        // found at 0; above it the end point is taken as it stands.
        newton(v, p, found, 30, debug, 1e-8, 0.5);
      } else {
        found = 1;
      }
      if (found != 0) {
        a = analyse_point(v, p);
        rho = a.rho;
      }
    } else {
      v.dergr = 4;
      newlap(v, p, found, 25, debug, 0.1);
      if (found != 0) a = laplacian_point(v, p, rho);
    }
    if (found == 0) {
      vq::write(io, "(/' THE CODE WAS UNABLE TO FIND THE PATH ATTRACTOR',I2)", k);
      failed = true;
      continue;
    }
    // A path to a nucleus runs on straight from its last point, or from the
    // point before the last step when that is shorter (the step overshot).
    const double length =
        nuclear ? std::min(x + distance(p, y), x_before + distance(p, before)) : x + distance(p, y);
    // Set after analyse_point, which fills a anew. With this type a nucleus is neither entered as
    // a new critical point nor marked as a non-nuclear attractor below.
    if (nuclear) a.type = kCusp;

    int isnew = 0;
    int entry = 0;
    if (a.type == kNuclear) {
      entry = newcri(v.cpt, ifun, rho, density ? a.lap : a.rho, mode2, mode1, p, isnew);
      if (isnew != 0) {
        vq::write(io, "(' CP N.',1X,I3)", v.cpt.count());
        vq::write(io, "(10(1H*)/)");
      }
    }

    vq::write(io, "(' ATTRACTOR CP TYPE              :',2X,A6)", cp_type_text(a.type));
    vq::write(io, "(' COORD (ANG) (X  Y  Z)          :',3f12.4)", angstrom(p));
    vq::write(io, "(' COORD FRACT. CONV. CELL        :',3f12.5)", tofra(v.crystal, p));
    if (density)
      vq::write(io, "(' PROPERTIES (RHO,GRHO,LAP)      :',1P,3(E12.4))", a.rho * conv[0], a.gnorm * conv[1],
                a.lap * conv[2]);
    else
      vq::write(io, "(' PROPERTIES (-LAP,GLAP,RHO)     :',1P,3(E12.4))", a.rho * conv[2], a.gnorm * conv[3],
                rho * conv[0]);
    vq::write(io, "(' TRAJECTORY LENGTH(ANG)         :',1P,1(E12.4))", length * kBohr);
    if (debug != 0) vq::write(io, "(' N. OF CALLS TO CHEGRA          :',4X,I4)", count);
    vq::write(io, "(' INTEGRATION STEPS              :',4X,I4)", n);

    if (isnew != 0) store_cp(v.cpt, entry, a);
    cbuild(v, p, kClusterPath, 0);
    // cbuild has just filled v.trajec with the atom nearest to p; t refers to it, so its values
    // are copied before the next path refills it.
    const NearestAtom& t = v.trajec;
    if (density) {
      CriticalPoint& c = v.cpt.at(saddle);
      const auto i = std::size_t(k - 1);
      c.pathlen[i] = length;
      c.attind[i] = t.atom;
      c.attlab[i] = t.symbol;
      c.attcell[i] = t.cell;
      ends[i] = t.xyz;
      if (a.type == kNuclear && t.dist > kNonNuclear) {
        vq::write(io, "(' *** THE (3,-3) ATTRACTOR IS PROBABLY A NON-NUCLEAR',            ' ATTRACTOR ***'/)");
        c.attlab[i] = "PS";
        c.attind[i] = 0;
        c.attcell[i] = {0, 0, 0};
        ends[i] = p;
      }
    } else {
      if (isnew != 0) {
        // A new maximum of L stores its distance to the nearest atom in the place where a saddle
        // keeps a path length.
        CriticalPoint& c = v.cpt.at(entry);
        c.attind[0] = t.atom;
        c.pathlen[0] = t.dist;
        c.attlab[0] = t.symbol;
        c.attcell[0] = t.cell;
      }
      ends[std::size_t(k - 1)] = p;
    }
    total += length;
  }

  const double r = distance(ends[0], ends[1]);
  // Equals 1 for a straight path and grows with its curvature: 4.2 bohr along a path between ends
  // 4.0 apart gives 1.05. Coinciding ends give 0 instead of a division by zero.
  const double ratio = r > 0.0 ? total / r : 0.0;
  if (density) {
    CriticalPoint& c = v.cpt.at(saddle);
    // The two ends are ordered by path length, so length, atom, label and cell must be exchanged
    // together.
    if (c.pathlen[0] > c.pathlen[1]) {
      std::swap(c.pathlen[0], c.pathlen[1]);
      std::swap(c.attind[0], c.attind[1]);
      std::swap(c.attlab[0], c.attlab[1]);
      std::swap(c.attcell[0], c.attcell[1]);
    }
    if (!failed)
      vq::write(io,
                "(' BOND PATH LENGTH                 : ',f13.5,' ANG',            /,' DISTANCE BETWEEN TWO TERMINI "
                "RAB : ',f13.5,' ANG',            /,' RATIO  BPL / RAB                 : ',f13.5,/)",
                total * kBohr, r * kBohr, ratio);
  } else if (!failed) {
    vq::write(io,
              "(/' ATOMIC GRAPH TRAJECTORY LENGTH   : ',f13.5,' ANG',            /,' DISTANCE BETWEEN TWO TERMINI "
              "RAB : ',f13.5,' ANG',            /,' RATIO AT.GR.TRAJ.LENGTH / RAB    : ',f13.5,/)",
              total * kBohr, r * kBohr, ratio);
  }
}

}  // namespace vq::topology
