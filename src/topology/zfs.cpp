// The zero-flux surface along the integration rays of one centre: bracketing
// and bisection on the basin membership of trial points, started from feeler
// rays on a coarse sub-grid, from the saved lengths of fort.97 or from the
// checkpoint fort.96; the membership comes from following the gradient path
// of each point uphill (Adams-Bashforth-Moulton of order 6 in arc length)
// until it falls into a capture sphere.  Also the ray file of the centre.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/basin.hpp"
#include "topology/cluster.hpp"
#include "topology/evaluator.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

constexpr int kBatch = 400;
// Adams-Bashforth of order 6 and Adams-Moulton of order 7 (the first
// coefficient multiplies the new point): Hairer, Norsett and Wanner,
// Solving Ordinary Differential Equations I, section III.1.
constexpr double kAB[6] = {4277.0 / 1440, -7923.0 / 1440, 9982.0 / 1440, -7298.0 / 1440, 2877.0 / 1440,
                           -475.0 / 1440};
constexpr double kAM[7] = {19087.0 / 60480, 65112.0 / 60480, -46461.0 / 60480, 37504.0 / 60480,
                           -20211.0 / 60480, 6312.0 / 60480, -863.0 / 60480};
// Longest path followed (bohr) before it counts as lost.
constexpr double kMaxPath = 15.0;

[[noreturn]] void stop() { throw vq::Stop{1}; }

double dist(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// Density gradients at the points (the evaluator at order 1 or above).
void gradients(Vqbas& v, const std::vector<Vec3>& pts, std::vector<Vec3>& g) {
  const int order = std::max(v.dergr, 1);
  if (v.dergr < 1) echint(v, 1);
  const int m = block_size(order);
  std::vector<double> vals(pts.size() * std::size_t(m));
  echgravq(v, vals, pts);
  g.resize(pts.size());
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const double* p = &vals[i * std::size_t(m)];
    g[i] = {p[block_slot(order, 1, 0, 0)], p[block_slot(order, 0, 1, 0)], p[block_slot(order, 0, 0, 1)]};
  }
}

double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 axpy3(const Vec3& y, double t, const Vec3& x) { return {y[0] + t * x[0], y[1] + t * x[1], y[2] + t * x[2]}; }
Vec3 unit(const Vec3& a) {
  const double n = norm(a);
  return n > 0.0 ? Vec3{a[0] / n, a[1] / n, a[2] / n} : Vec3{};
}

// One path of a batch.
struct Walker {
  Vec3 x{}, prev{}, gprev{};
  std::array<Vec3, 6> hist{};  // hist[0] the newest
  int idx = 0;
};

// Where the path of a walker ends: 1 the centre, 0 elsewhere, -1 not yet.
int capture(Vqbas& v, int iat, const Vec3& x) {
  AtbpState& a = v.atbp;
  const UniqueAtoms& u = v.lapuni;
  if (dist(x, u.at(iat).xyz) <= a.centres[std::size_t(iat - 1)].rbeta) return 1;
  for (std::size_t m = 0; m < a.nbr_xyz.size(); ++m)
    if (dist(x, a.nbr_xyz[m]) <= a.nbr_radius[m]) {
      a.nbr_reached[m] = 1;
      return 0;
    }
  for (int j = u.nuniq + 1; j <= u.jen; ++j)
    if (j != iat && dist(x, u.at(j).xyz) <= a.centres[std::size_t(j - 1)].rbeta) {
      a.nna_reached[std::size_t(j)] = 1;
      return 0;
    }
  return -1;
}

// Removes the walkers whose path ended, with their answers.
void settle(Vqbas& v, int iat, std::vector<Walker>& w, std::vector<int>& res, int iter, double h) {
  std::size_t keep = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    int m = capture(v, iat, w[i].x);
    if (m < 0 && iter > 0 && double(iter) * h > kMaxPath) {
      vq::write_line(kListing, vq::ff::list("PATHE2: OSCILLATION OF PATHS"));
      vq::write(kListing, "(' PATHE2: THE ATTRACTOR OF THIS PATH WAS PROBABLY NOT',           ' INCLUDED IN THE CLUSTER:'/' INCREASE CLUSTER SIZE')");
      m = 0;
    }
    if (m >= 0) {
      res[std::size_t(w[i].idx)] = m;
    } else {
      w[keep++] = w[i];
    }
  }
  w.resize(keep);
}

void euler(Vqbas& v, std::vector<Walker>& w, double h, int nsub) {
  std::vector<Vec3> pts(w.size()), g;
  for (int s = 0; s < nsub; ++s) {
    for (std::size_t i = 0; i < w.size(); ++i) pts[i] = w[i].x;
    gradients(v, pts, g);
    for (std::size_t i = 0; i < w.size(); ++i) {
      const Vec3 u = unit(g[i]);
      for (int c = 0; c < 3; ++c) w[i].x[std::size_t(c)] += h / nsub * u[std::size_t(c)];
    }
  }
}

// ---------------------------------------------------------------- files --

void write_fort96(const std::vector<int>& ldone, const std::vector<double>& d) {
  vq::OpenOptions o;
  o.replace = true;
  if (vq::units().open(96, "fort.96", o) != 0) {
    erra(0, "INTERS", "CANNOT WRITE FILE fort.96");
    stop();
  }
  for (std::size_t n = 0; n < ldone.size(); ++n)
    if (ldone[n] == 1) vq::write(96, "(I10,F30.10)", int(n + 1), d[n]);
  vq::units().close(96);
}

void write_fort98(Vqbas& v, int iat) {
  const AtbpState& a = v.atbp;
  vq::OpenOptions o;
  o.replace = true;
  if (vq::units().open(98, "fort.98", o) != 0) {
    erra(0, "INTERS", "CANNOT WRITE FILE fort.98");
    stop();
  }
  vq::write_line(98, vq::ff::list(iat, int(a.phi.size()), int(a.theta.size())));
  for (const auto& s : a.sur) vq::write_line(98, vq::ff::list(s[0]));
  vq::units().close(98);
}

void read_fort97(Vqbas& v, int iat) {
  AtbpState& a = v.atbp;
  vq::OpenOptions o;
  o.status = vq::Status::old;
  if (vq::units().open(97, "fort.97", o) != 0) {
    erra(0, "INTERS", "FILE fort.98 IS NOT FOUND");
    stop();
  }
  auto bad = [] {
    vq::units().close(97);
    erra(0, "INTERS", "ERROR READING fort.96 FILE - WRONG FORMAT");
    stop();
  };
  std::optional<std::string> head = vq::units().read_line(97);
  int serial = 0, np = 0, nt = 0;
  try {
    if (!head) bad();
    vq::ff::read_list(*head, serial, np, nt);
  } catch (const vq::Error&) {
    bad();
  }
  if (serial != iat || np != int(a.phi.size()) || nt != int(a.theta.size())) {
    vq::units().close(97);
    erra(0, "INTERS", "FILE fort.98 CONTAINS DIFFERENT GRID SIZE");
    stop();
  }
  for (auto& s : a.sur) {
    std::optional<std::string> l = vq::units().read_line(97);
    double x = 0.0;
    try {
      if (!l) bad();
      vq::ff::read_list(*l, x);
    } catch (const vq::Error&) {
      bad();
    }
    if (!std::isfinite(x)) bad();
    s[0] = x;
  }
  vq::units().close(97);
}

int read_fort96(std::vector<int>& ldone, std::vector<double>& d) {
  vq::OpenOptions o;
  o.status = vq::Status::old;
  if (vq::units().open(96, "fort.96", o) != 0) {
    erra(0, "INTERS", "FILE fort.96 IS NOT FOUND");
    stop();
  }
  int count = 0;
  while (std::optional<std::string> l = vq::units().read_line(96)) {
    const std::string rec = padded(*l, 50);
    if (vq::trimmed(rec.substr(0, 10)).empty() || vq::trimmed(rec.substr(10, 30)).empty()) continue;
    int n = 0;
    double x = 0.0;
    try {
      vq::ff::read("(I10,F30.10)", rec, n, x);
    } catch (const vq::Error&) {
      n = -1;
    }
    // A ray number outside the grid is no ray of this atom's checkpoint.
    if (n < 1 || n > int(ldone.size()) || !std::isfinite(x)) {
      vq::units().close(96);
      erra(0, "INTERS", "ERROR READING fort.96 FILE - WRONG FORMAT");
      stop();
    }
    ldone[std::size_t(n - 1)] = 1;
    d[std::size_t(n - 1)] = x;
    ++count;
  }
  vq::units().close(96);
  erri(2, count, "INTERS", "POINTS READ FROM fort.96 FILE = ");
  return count;
}

void write_rays(Vqbas& v, int iat) {
  const AtbpState& a = v.atbp;
  const std::string name = ray_file_name(v, iat);
  vq::OpenOptions o;
  o.replace = true;
  if (vq::units().open(29, name, o) != 0) {
    erra(0, "INTERS", "CANNOT WRITE THE RAY FILE " + name);
    stop();
  }
  const int nt = int(a.theta.size()), np = int(a.phi.size());
  vq::write(29, "(/a,i6)", std::string(" Serial number of ATOM/NNA = "), iat);
  vq::write(29, "(a,a)", std::string(" Integ. rays lengths (au) as a function of phi and theta"),
            std::string(" (in radians)"));
  vq::write(29, "(' I, theta(i), J, phi(j), raylength(i,j)  : ntheta=',i4,          ' nphi=',i4)", nt, np);
  for (int i = 0; i < nt; ++i)
    for (int j = 0; j < np; ++j)
      vq::write(29, "(1x,i6,1x,f18.10,1x,i6,1x,f18.10,2x,f18.10)", i + 1, a.theta[std::size_t(i)], j + 1,
                a.phi[std::size_t(j)], a.sur[std::size_t(i * np + j)][0]);
  vq::write(29, "(a/a)", std::string(" "), std::string("geometry    angstrom"));
  const UniqueAtoms& u = v.lapuni;
  const Vec3& o3 = u.at(iat).xyz;
  vq::write(29, "('atom',4x,4f15.8,2x,a8)", o3[0] * kBohr, o3[1] * kBohr, o3[2] * kBohr, 0.0, centre_label(v, iat));
  for (int j = 1; j <= u.nuniq; ++j) {
    if (j == iat) continue;
    const Vec3& p = u.at(j).xyz;
    vq::write(29, "('atom',4x,4f15.8,2x,a8)", p[0] * kBohr, p[1] * kBohr, p[2] * kBohr, dist(p, o3) * kBohr,
              unique_label(v, j));
  }
  vq::units().close(29);
}

// The attractors the feeler rays' paths reached; the reached neighbours
// move to the front of the cluster so that later paths test them first.
void report_reached(Vqbas& v) {
  AtbpState& a = v.atbp;
  std::vector<int> ids;
  for (std::size_t m = 0; m < a.nbr_reached.size(); ++m)
    if (a.nbr_reached[m] == 1) ids.push_back(int(m + 1));
  vq::write(kListing, "(/' NUMBER OF ATTRACTORS REACHED   :',2X,I3)", int(ids.size()));
  const auto rows = [](const char* first, const std::vector<int>& list) {
    if (list.empty()) {
      vq::write(kListing, std::string(first) + ")");
      return;
    }
    for (std::size_t k = 0; k < list.size(); k += 12) {
      const std::vector<int> part(list.begin() + long(k), list.begin() + long(std::min(list.size(), k + 12)));
      vq::write(kListing, k == 0 ? std::string(first) + ",2X,12I3)" : std::string("(35X,12I3)"), part);
    }
  };
  rows("( ' ATTRACT. ID IN THE ORIG.CLUSTER:'", ids);
  std::vector<std::size_t> order;
  for (std::size_t m = 0; m < a.nbr_reached.size(); ++m)
    if (a.nbr_reached[m] == 1) order.push_back(m);
  for (std::size_t m = a.nbr_reached.size(); m-- > 0;)
    if (a.nbr_reached[m] != 1) order.push_back(m);
  std::vector<Vec3> xyz;
  std::vector<double> rad;
  std::vector<int> reached;
  for (const std::size_t m : order) {
    xyz.push_back(a.nbr_xyz[m]);
    rad.push_back(a.nbr_radius[m]);
    reached.push_back(a.nbr_reached[m]);
  }
  a.nbr_xyz = xyz;
  a.nbr_radius = rad;
  a.nbr_reached = reached;
  std::vector<int> ps;
  for (std::size_t j = 0; j < a.nna_reached.size(); ++j)
    if (a.nna_reached[j] == 1) ps.push_back(int(j));
  vq::write(kListing, "(' NUMBER OF PSEUDOATOMS REACHED  :',2X,I3)", int(ps.size()));
  if (!ps.empty()) rows("(' PSEUDOATOMS. ID '", ps);
}

// The alternative determination of the surface: every ray marches outward
// in fixed steps, each point is followed uphill with steps that depend on
// the angle between the ray and the gradient until it falls into the sphere
// of a cluster atom, and the first inside-outside step is bisected.
void guesray(Vqbas& v, int iat, const std::vector<Vec3>& dir, std::vector<double>& d) {
  const AtbpState& a = v.atbp;
  const double s = a.altgues[0], prec = a.altgues[1], rmax = a.altgues[2], rclus = a.altgues[3];
  const double step0 = a.altgues[4], ca = a.altgues[5], cb = a.altgues[6];
  const int nt = int(a.theta.size()), np = int(a.phi.size());
  vq::write_line(kListing, vq::ff::list(1, np, nt));
  Crystal& cr = v.crystal;
  const Vec3 o = v.lapuni.at(iat).xyz;
  int self = 0;
  for (int k = 1; k <= cr.ncell && self == 0; ++k)
    if (dist(o, {cr.xyz(1, k), cr.xyz(2, k), cr.xyz(3, k)}) * kBohr < 0.001) self = k;
  if (self == 0) {
    erra(0, "GUESRAY", "GuesRay :: could not find origin...");
    stop();
  }
  // The cluster: the centre, then the crystal atoms within the cluster radius.
  std::vector<Vec3> cx{o};
  std::vector<double> cr2{a.centres[std::size_t(cr.parent(self) - 1)].rbeta};
  cr.iatmode = 0;
  for (int k = 1; k <= 3; ++k) cr.nbxyz(k, 1) = o[std::size_t(k - 1)];
  int count = 0;
  matvq(v, count, rclus * kBohr, -1e-10, Crystal::kMaxList);
  for (int k = 1; k <= count; ++k) {
    const Vec3 p{cr.nbxyz(1, k), cr.nbxyz(2, k), cr.nbxyz(3, k)};
    if (dist(p, o) < 0.001 / kBohr) continue;
    cx.push_back(p);
    cr2.push_back(a.centres[std::size_t(cr.parent(cr.nbpar(k)) - 1)].rbeta);
  }
  // A path that reaches no sphere within three times the cut-off distance
  // (a path circling a nucleus outside the cluster, or stalled at a
  // critical point) counts as outside.
  const double smin = step0 * std::exp(std::min(0.0, ca));
  const int kMaxSteps = smin > 0.0 ? int(std::min(1e6, std::ceil(3.0 * rmax / smin))) : 0;
  std::vector<Vec3> one(1), g;
  auto grad = [&](const Vec3& p) {
    one[0] = p;
    gradients(v, one, g);
    return g[0];
  };
  auto inside = [&](Vec3 p, const Vec3& ray) {
    for (int it = 0; it < kMaxSteps; ++it) {
      for (std::size_t m = 0; m < cx.size(); ++m)
        if (dist(p, cx[m]) < cr2[m]) return m == 0;
      if (dist(p, o) >= rmax) return true;
      const Vec3 gv = grad(p);
      const double gn = norm(gv);
      if (gn == 0.0) return false;
      const double cosang = std::abs(gv[0] * ray[0] + gv[1] * ray[1] + gv[2] * ray[2]) / gn;
      const double h = step0 * std::exp(ca * std::pow(cosang, cb));
      const Vec3 half = axpy3(p, h / 2 / gn, gv);
      const Vec3 gh = grad(half);
      const double ghn = norm(gh);
      if (ghn == 0.0) return false;
      p = axpy3(p, h / ghn, gh);
    }
    return false;
  };
  const double rb = a.centres[std::size_t(iat - 1)].rbeta;
  for (std::size_t n = 0; n < dir.size(); ++n) {
    const Vec3& u = dir[n];
    Vec3 p0 = axpy3(o, rb + s, u);
    int k = 0;
    for (;;) {
      const Vec3 p = axpy3(p0, k * s, u);
      if (dist(p, o) >= rmax) {
        d[n] = rmax;
        break;
      }
      const bool in = inside(p, u);
      if (k == 0) {
        if (!in) {
          p0 = axpy3(p0, -s, u);
          continue;
        }
        k = 1;
        continue;
      }
      if (in) {
        ++k;
        continue;
      }
      Vec3 lo = axpy3(p0, (k - 1) * s, u), hi = p;
      while (dist(lo, hi) >= prec) {
        const Vec3 mid{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        (inside(mid, u) ? lo : hi) = mid;
      }
      d[n] = dist(Vec3{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}, o);
      break;
    }
    vq::write_line(kListing, vq::ff::list(d[n]));
    vq::write(kListing, "(' Ray ',i8,' length = ',f16.6,' atomic units')", int(n + 1), d[n]);
  }
  erra(2, "GUESRAY", "INITIAL GUESS FOR LENGTHS OF RAYS IS DONE");
  timcpu("GUESRAY");
}

}  // namespace

std::vector<int> trudg3(Vqbas& v, const std::vector<Vec3>& points, int iat, int nsub) {
  std::vector<int> res(points.size(), 0);
  const double h = v.atbp.centres[std::size_t(iat - 1)].tstep;
  std::vector<Vec3> pts, g;
  for (std::size_t b0 = 0; b0 < points.size(); b0 += kBatch) {
    std::vector<Walker> w;
    for (std::size_t i = b0; i < std::min(points.size(), b0 + kBatch); ++i) {
      Walker k;
      k.x = points[i];
      k.idx = int(i);
      w.push_back(k);
    }
    // Start-up: six regular steps of nsub Euler sub-steps each.
    for (int s = 0; s < 6 && !w.empty(); ++s) {
      euler(v, w, h, nsub);
      settle(v, iat, w, res, 0, h);
      if (w.empty()) break;
      pts.resize(w.size());
      for (std::size_t i = 0; i < w.size(); ++i) pts[i] = w[i].x;
      gradients(v, pts, g);
      for (std::size_t i = 0; i < w.size(); ++i) w[i].hist[std::size_t(5 - s)] = unit(g[i]);
    }
    // Predictor-corrector.
    for (int iter = 1; !w.empty(); ++iter) {
      pts.resize(w.size());
      for (std::size_t i = 0; i < w.size(); ++i) pts[i] = w[i].x;
      gradients(v, pts, g);
      for (std::size_t i = 0; i < w.size(); ++i) {
        Walker& k = w[i];
        Vec3 gi = g[i];
        const double turn = gi[0] * k.gprev[0] + gi[1] * k.gprev[1] + gi[2] * k.gprev[2];
        if (turn < 0.0) {
          // The path has turned back: the last step again by Euler sub-steps.
          std::vector<Walker> one{k};
          one[0].x = k.prev;
          euler(v, one, h, nsub);
          k.x = one[0].x;
          std::vector<Vec3> p1{k.x}, g1;
          gradients(v, p1, g1);
          gi = g1[0];
        }
        k.hist[0] = gi;
        k.prev = k.x;
        k.gprev = gi;
      }
      settle(v, iat, w, res, iter, h);
      if (w.empty()) break;
      pts.resize(w.size());
      for (Walker& k : w) {
        k.hist[0] = unit(k.hist[0]);
        for (int s = 0; s < 6; ++s)
          for (int c = 0; c < 3; ++c) k.x[std::size_t(c)] += h * kAB[s] * k.hist[std::size_t(s)][std::size_t(c)];
      }
      for (std::size_t i = 0; i < w.size(); ++i) pts[i] = w[i].x;
      gradients(v, pts, g);
      for (std::size_t i = 0; i < w.size(); ++i) {
        Walker& k = w[i];
        const Vec3 u = unit(g[i]);
        for (int c = 0; c < 3; ++c) {
          double step = kAM[0] * u[std::size_t(c)];
          for (int s = 0; s < 6; ++s) step += kAM[s + 1] * k.hist[std::size_t(s)][std::size_t(c)];
          k.x[std::size_t(c)] = k.prev[std::size_t(c)] + h * step;
        }
        for (int s = 5; s >= 1; --s) k.hist[std::size_t(s)] = k.hist[std::size_t(s - 1)];
      }
    }
  }
  return res;
}

void inters(Vqbas& v, int iat) {
  AtbpState& a = v.atbp;
  BasinCentre& c = a.centres[std::size_t(iat - 1)];
  const int nt = int(a.theta.size()), np = int(a.phi.size());
  const std::size_t nray = std::size_t(nt) * std::size_t(np);
  const Vec3 o = v.lapuni.at(iat).xyz;
  std::vector<Vec3> dir(nray);
  for (int i = 0; i < nt; ++i)
    for (int j = 0; j < np; ++j) {
      const double th = a.theta[std::size_t(i)], ph = a.phi[std::size_t(j)];
      dir[std::size_t(i * np + j)] = {std::cos(ph) * std::sin(th), std::sin(ph) * std::sin(th), std::cos(th)};
    }
  std::vector<double> step(nray, c.rbeta), rinc(nray, c.rinc0), d(nray, 0.0);
  std::vector<int> ldone(nray, 0), lfor(nray, 0), lback(nray, 0);
  a.sur.assign(nray, {c.rnoint, -1.0, c.rnoint});

  // One pass of the bracketing rule over the unfinished rays of `rays`.
  auto pass = [&](const std::vector<std::size_t>& rays) {
    std::vector<Vec3> pts;
    for (const std::size_t n : rays)
      pts.push_back({o[0] + dir[n][0] * step[n], o[1] + dir[n][1] * step[n], o[2] + dir[n][2] * step[n]});
    const std::vector<int> in = trudg3(v, pts, iat);
    for (std::size_t k = 0; k < rays.size(); ++k) {
      const std::size_t n = rays[k];
      if (rinc[n] <= c.accur) {
        ldone[n] = 1;
        d[n] = step[n];
      } else if (in[k] == 1) {
        lfor[n] = 1;
        if (lback[n] == 1) rinc[n] /= 2.0;
        step[n] += rinc[n];
      } else {
        if (lfor[n] == 1) rinc[n] /= 2.0;
        lback[n] = 1;
        step[n] -= rinc[n];
      }
    }
  };
  auto unfinished = [&] {
    std::vector<std::size_t> r;
    for (std::size_t n = 0; n < nray; ++n)
      if (ldone[n] == 0) r.push_back(n);
    return r;
  };
  auto refine = [&] {
    for (;;) {
      write_fort96(ldone, d);
      const std::vector<std::size_t> r = unfinished();
      if (r.empty()) break;
      pass(r);
    }
  };

  if (c.izfs == 1) {
    surfac(v, iat, dir, d, ldone);
    // The rays the surface sheets missed start from their neighbours' lengths.
    for (int i = 0; i < nt; ++i)
      for (int j = 0; j < np; ++j) {
        const std::size_t n = std::size_t(i * np + j);
        lfor[n] = lback[n] = 0;
        rinc[n] = 4.0 * c.rinc0;
        if (ldone[n] == 1) continue;
        double sum = 0.0;
        int count = 0;
        for (int di = -1; di <= 1; ++di)
          for (int dj = -1; dj <= 1; ++dj) {
            const int ii = i + di;
            if ((di == 0 && dj == 0) || ii < 0 || ii >= nt) continue;
            const double x = d[std::size_t(ii * np + (j + dj + np) % np)];
            if (x != 0.0) {
              sum += x;
              ++count;
            }
          }
        step[n] = count > 0 ? sum / count : c.rbeta + 4.0 * c.rinc0;
      }
    refine();
  } else if (c.ir97 != 0) {
    erra(2, "INTERS", "RESTARTING FROM A COMPLETE SURFACE STORED IN FILE fort.97");
    read_fort97(v, iat);
    if (c.ir97 == -1) {
      for (auto& s : a.sur) {
        s[1] = -1.0;
        s[2] = c.rnoint;
      }
      return;
    }
    for (std::size_t n = 0; n < nray; ++n) {
      rinc[n] = c.rinc0 / 4.0;
      step[n] = a.sur[n][0];
    }
    refine();
  } else if (c.irest96 == 1) {
    read_fort96(ldone, d);
    for (std::size_t n = 0; n < nray; ++n)
      if (ldone[n] == 0) {
        rinc[n] = c.rinc0;
        step[n] = c.rbeta + 4.0 * c.rinc0;
      }
    refine();
  } else if (a.altswitch == 1) {
    guesray(v, iat, dir, d);
  } else {
    // Feeler rays: every fourth theta and phi node from the first.  A grid
    // with fewer than four nodes in theta or phi has no sub-grid: every ray
    // is then traced as a feeler.
    std::vector<std::size_t> feel;
    const bool coarse = nt < 4 || np < 4;
    for (int i = 0; i < nt; i += coarse ? 1 : 4)
      for (int j = 0; j < np; j += coarse ? 1 : 4)
        if (coarse || (i + 1 <= nt - 3 && j + 1 <= np - 3)) feel.push_back(std::size_t(i * np + j));
    for (const std::size_t n : feel) {
      step[n] = c.rbeta + 4.0 * c.rinc0;
      rinc[n] = 4.0 * c.rinc0;
    }
    for (;;) {
      std::vector<std::size_t> r;
      for (const std::size_t n : feel)
        if (ldone[n] == 0) r.push_back(n);
      if (r.empty()) break;
      pass(r);
    }
    erra(2, "INTERS", "THE FEELER RAYS ARE DONE");
    timcpu("INTERS");
    report_reached(v);
    for (std::size_t n = 0; n < nray; ++n) {
      if (ldone[n] == 1) continue;
      double best = -2.0, sum = 0.0;
      int count = 0;
      for (const std::size_t f : feel) {
        const double cs = dir[n][0] * dir[f][0] + dir[n][1] * dir[f][1] + dir[n][2] * dir[f][2];
        if (cs > best) {
          best = cs;
          sum = d[f];
          count = 1;
        } else if (cs == best) {
          sum += d[f];
          ++count;
        }
      }
      rinc[n] = c.rinc0;
      step[n] = sum / count - c.rinc0;
    }
    refine();
  }

  erra(2, "INTERS", "THE SURFACE DETERMINATION IS DONE");
  timcpu("INTERS");
  v.lusegrd = 0;
  if (c.izfs != 1)
    for (auto& x : a.sur) x = {c.rnoint, -1.0, c.rnoint};
  for (std::size_t n = 0; n < nray; ++n) a.sur[n][0] = d[n];
  if (c.idebug == 1) {
    vq::write_line(kListing, "");
    for (int i = 0; i < nt; ++i)
      for (int j = 0; j < np; ++j)
        vq::write_line(kListing, vq::ff::list("SUR(1,THI,PHJ)", a.sur[std::size_t(i * np + j)][0], i + 1, j + 1));
    vq::write_line(kListing, "");
  }
  if (c.isave98 == 1) write_fort98(v, iat);
  if (a.irprint == 1) write_rays(v, iat);
}

std::string ray_file_name(const Vqbas& v, int iat) {
  const auto base = [&](int k) {
    std::string s;
    for (const char ch : vq::trimmed(centre_label(v, k)))
      if (ch != '(' && ch != ')') s += ch;
    return s;
  };
  const std::string own = base(iat);
  std::string name = own;
  for (int k = 1; k < iat && k <= v.lapuni.nuniq; ++k)
    if (base(k) == own) {
      name += "_" + std::to_string(iat);
      break;
    }
  name += "_vqbas.rays";
  if (name.size() > 80) name.resize(80);
  return vq::lower_case(name);
}

}  // namespace vq::topology
