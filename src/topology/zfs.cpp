// The zero-flux surface along the integration rays of one centre: bracketing
// and bisection on the basin membership of trial points, started from feeler
// rays on a coarse sub-grid, from the saved lengths of fort.97 or from the
// checkpoint fort.96; the membership comes from following the gradient path
// of each point uphill (Adams-Bashforth-Moulton of order 6 in arc length)
// until it falls into a capture sphere.  Also the ray file of the centre.
#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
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

// Adams-Bashforth of order 6 and Adams-Moulton of order 7 (the first
// coefficient multiplies the new point): Hairer, Norsett and Wanner,
// Solving Ordinary Differential Equations I, section III.1.
constexpr double kAB[6] = {4277.0 / 1440, -7923.0 / 1440, 9982.0 / 1440, -7298.0 / 1440, 2877.0 / 1440,
                           -475.0 / 1440};
constexpr double kAM[7] = {19087.0 / 60480, 65112.0 / 60480, -46461.0 / 60480, 37504.0 / 60480,
                           -20211.0 / 60480, 6312.0 / 60480, -863.0 / 60480};
// Longest path followed (bohr) before it counts as lost.
constexpr double kMaxPath = 15.0;
// The first word of a block header of fort.96.
constexpr const char* kCentreTag = "ATOM/NNA";
// The longest ray a restart or start file may give (bohr): far beyond the
// clusters the paths are followed in.
constexpr double kMaxRayLength = 1000.0;

[[noreturn]] void stop() { throw vq::Stop{1}; }

double dist(const Vec3& a, const Vec3& b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The density gradient at x (the evaluator at order v.dergr, 1 or above).
Vec3 gradient(Vqbas& v, PointEval& e, const Vec3& x) {
  const int order = v.dergr;
  std::array<double, 35> vals{};
  echgravq(v, e, std::span<double>(vals.data(), std::size_t(block_size(order))), std::span<const Vec3>(&x, 1));
  return {vals[std::size_t(block_slot(order, 1, 0, 0))], vals[std::size_t(block_slot(order, 0, 1, 0))],
          vals[std::size_t(block_slot(order, 0, 0, 1))]};
}

double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
Vec3 axpy3(const Vec3& y, double t, const Vec3& x) { return {y[0] + t * x[0], y[1] + t * x[1], y[2] + t * x[2]}; }
Vec3 unit(const Vec3& a) {
  const double n = norm(a);
  return n > 0.0 ? Vec3{a[0] / n, a[1] / n, a[2] / n} : Vec3{};
}

// Where the path of one trial point ended: in the centre's sphere (1) or
// elsewhere (0), the neighbour of the cluster (index) or the non-nuclear
// attractor (serial number) whose sphere it reached, and whether it was
// given up after kMaxPath of path.
struct PathEnd {
  int inside = 0;
  int neighbour = -1;
  int attractor = 0;
  bool lost = false;
};

// The sphere x lies in: the centre's first, then the cluster's neighbours
// in their order, then the other attractors; none: nothing.
std::optional<PathEnd> capture(const Vqbas& v, int iat, const Vec3& x) {
  const AtbpState& a = v.atbp;
  const UniqueAtoms& u = v.lapuni;
  PathEnd end;
  if (dist(x, u.at(iat).xyz) <= a.centres[std::size_t(iat - 1)].rbeta) {
    end.inside = 1;
    return end;
  }
  for (std::size_t m = 0; m < a.nbr_xyz.size(); ++m)
    if (dist(x, a.nbr_xyz[m]) <= a.nbr_radius[m]) {
      end.neighbour = int(m);
      return end;
    }
  for (int j = u.nuniq + 1; j <= u.jen; ++j)
    if (j != iat && dist(x, u.at(j).xyz) <= a.centres[std::size_t(j - 1)].rbeta) {
      end.attractor = j;
      return end;
    }
  return std::nullopt;
}

// nsub Euler sub-steps of length h / nsub along the unit gradient.
void euler(Vqbas& v, PointEval& e, Vec3& x, double h, int nsub) {
  for (int s = 0; s < nsub; ++s) {
    const Vec3 u = unit(gradient(v, e, x));
    for (int c = 0; c < 3; ++c) x[std::size_t(c)] += h / nsub * u[std::size_t(c)];
  }
}

// Follows the gradient path of one point uphill in steps of arc length h:
// six steps of nsub Euler sub-steps start the Adams-Bashforth-Moulton
// predictor-corrector of order 6 (PECE: the gradient at the predicted and
// at the corrected point).  The sphere test follows every step.
PathEnd follow_path(Vqbas& v, PointEval& e, int iat, const Vec3& start, double h, int nsub) {
  Vec3 x = start, prev{}, gprev{};
  std::array<Vec3, 6> hist{};  // hist[0] the newest
  Vec3 gx{};                   // the gradient at x, once known
  for (int s = 0; s < 6; ++s) {
    euler(v, e, x, h, nsub);
    if (const std::optional<PathEnd> end = capture(v, iat, x)) return *end;
    gx = gradient(v, e, x);
    hist[std::size_t(5 - s)] = unit(gx);
  }
  for (int iter = 1;; ++iter) {
    // The gradient at the end of the start-up is the one just formed.
    Vec3 gi = iter == 1 ? gx : gradient(v, e, x);
    const double turn = gi[0] * gprev[0] + gi[1] * gprev[1] + gi[2] * gprev[2];
    if (turn < 0.0) {
      // The path has turned back: the last step again by Euler sub-steps.
      x = prev;
      euler(v, e, x, h, nsub);
      gi = gradient(v, e, x);
    }
    hist[0] = gi;
    prev = x;
    gprev = gi;
    if (std::optional<PathEnd> end = capture(v, iat, x)) return *end;
    if (double(iter) * h > kMaxPath) {
      PathEnd end;
      end.lost = true;
      return end;
    }
    hist[0] = unit(hist[0]);
    for (int s = 0; s < 6; ++s)
      for (int c = 0; c < 3; ++c) x[std::size_t(c)] += h * kAB[s] * hist[std::size_t(s)][std::size_t(c)];
    const Vec3 u = unit(gradient(v, e, x));
    for (int c = 0; c < 3; ++c) {
      double step = kAM[0] * u[std::size_t(c)];
      for (int s = 0; s < 6; ++s) step += kAM[s + 1] * hist[std::size_t(s)][std::size_t(c)];
      x[std::size_t(c)] = prev[std::size_t(c)] + h * step;
    }
    for (int s = 5; s >= 1; --s) hist[std::size_t(s)] = hist[std::size_t(s - 1)];
  }
}

// ---------------------------------------------------------------- files --

// The files of several centres: fort.96 and fort.98 hold one block per
// centre of the ATOMS line, in the order integrated (the centres finished
// before, then the current one), each headed by the centre's serial number
// and grid, so that a restart or a start file gives every centre its own
// lengths only.  The finished centres' records are kept as written.

void write_records(int unit, const std::string& name, const std::vector<std::string>& done,
                   const std::vector<std::string>& current) {
  vq::OpenOptions o;
  o.replace = true;
  if (vq::units().open(unit, name, o) != 0) {
    erra(0, "INTERS", "CANNOT WRITE FILE " + name);
    stop();
  }
  for (const std::string& l : done) vq::write_line(unit, l);
  for (const std::string& l : current) vq::write_line(unit, l);
  vq::units().close(unit);
}

// The checkpoint block of centre iat: its header and its finished rays.
std::vector<std::string> fort96_block(const Vqbas& v, int iat, const std::vector<int>& ldone,
                                      const std::vector<double>& d) {
  const AtbpState& a = v.atbp;
  std::vector<std::string> b{vq::ff::format("(1X,A,3I7)", std::string(kCentreTag), iat, int(a.phi.size()),
                                            int(a.theta.size()))};
  for (std::size_t n = 0; n < ldone.size(); ++n)
    if (ldone[n] == 1) b.push_back(vq::ff::format("(I10,F30.10)", int(n + 1), d[n]));
  return b;
}

// The lengths of centre iat as fort.98 holds them.
std::vector<std::string> fort98_block(const Vqbas& v, int iat) {
  const AtbpState& a = v.atbp;
  std::vector<std::string> b{vq::ff::list(iat, int(a.phi.size()), int(a.theta.size()))};
  for (const auto& s : a.sur) b.push_back(vq::ff::list(s[0]));
  return b;
}

// A ray length of a restart or start file: a finite length (bohr) above 0
// and within any cluster.
bool ray_length(double x) { return x > 0.0 && x <= kMaxRayLength; }

// A record as a message quotes it.
std::string quoted(std::string_view t) { return "\"" + vq::excerpt(t) + "\""; }

// The lengths of centre iat from the start file fort.97 (a fort.98 of an
// earlier run): the block with the centre's serial number, which must have
// its grid.  Every fault names fort.97 and its line.
void read_fort97(Vqbas& v, int iat) {
  AtbpState& a = v.atbp;
  vq::OpenOptions o;
  o.status = vq::Status::old;
  if (vq::units().open(97, "fort.97", o) != 0) {
    erra(0, "INTERS", "FILE fort.97 IS NOT FOUND (THE START FILE: A fort.98 OF AN EARLIER RUN)");
    stop();
  }
  long n = 0;  // lines read
  auto fatal = [&](const std::string& message) {
    vq::units().close(97);
    erra(0, "INTERS", message);
    stop();
  };
  auto bad = [&](const std::string& what) {
    fatal("ERROR READING fort.97 FILE - WRONG FORMAT: LINE " + std::to_string(n) + what);
  };
  auto value = [&] {
    std::optional<std::string> l = vq::units().read_line(97);
    if (!l) fatal("FILE fort.97 ENDS AT LINE " + std::to_string(n) + " INSIDE THE BLOCK OF A CENTRE");
    ++n;
    double x = 0.0;
    try {
      vq::ff::read_list(*l, x);
    } catch (const vq::Error&) {
      bad(": " + quoted(*l));
    }
    if (!ray_length(x))
      bad(" HOLDS THE RAY LENGTH " + quoted(*l) + "; A LENGTH LIES ABOVE 0 AND AT MOST " +
          vq::number_text(kMaxRayLength) + " BOHR");
    return x;
  };
  // The blocks of other centres are passed over; the file must hold this one's.
  for (;;) {
    std::optional<std::string> head = vq::units().read_line(97);
    if (!head) fatal("FILE fort.97 HOLDS NO BLOCK OF ATOM/NNA " + std::to_string(iat));
    ++n;
    int serial = 0, np = 0, nt = 0;
    try {
      vq::ff::read_list(*head, serial, np, nt);
    } catch (const vq::Error&) {
      bad(": " + quoted(*head));
    }
    if (np < 0 || nt < 0) bad(": " + quoted(*head));
    if (serial != iat) {
      for (long k = 0; k < long(np) * long(nt); ++k) value();
      continue;
    }
    if (np != int(a.phi.size()) || nt != int(a.theta.size()))
      fatal("FILE fort.97 CONTAINS DIFFERENT GRID SIZE: LINE " + std::to_string(n) + " GIVES " + std::to_string(np) +
            " PHI AND " + std::to_string(nt) + " THETA NODES FOR ATOM/NNA " + std::to_string(iat) + ", NOT " +
            std::to_string(a.phi.size()) + " AND " + std::to_string(a.theta.size()));
    break;
  }
  for (auto& s : a.sur) s[0] = value();
  vq::units().close(97);
}

// The finished rays of centre iat from the checkpoint (as the ATOMS line
// found it): the records of its block.  Records before any block header
// (a checkpoint of an earlier version, one record per ray of an unknown
// centre and grid) serve no centre: they stop the run.
int read_fort96(const Vqbas& v, int iat, std::vector<int>& ldone, std::vector<double>& d) {
  const AtbpState& a = v.atbp;
  if (!a.checkpoint) {
    erra(0, "INTERS", "FILE fort.96 IS NOT FOUND");
    stop();
  }
  long n = 0;  // line of the checkpoint
  auto fatal = [&](const std::string& message) {
    erra(0, "INTERS", message);
    stop();
  };
  auto bad = [&](const std::string& what) {
    fatal("ERROR READING fort.96 FILE - WRONG FORMAT: LINE " + std::to_string(n) + what);
  };
  int count = 0;
  bool own = false, headed = false;
  for (const std::string& l : *a.checkpoint) {
    ++n;
    const int first = vq::ifs(l);
    const std::string text = first > 0 ? vq::trimmed(l.substr(std::size_t(first - 1))) : std::string();
    if (text.rfind(kCentreTag, 0) == 0) {
      int serial = 0, np = 0, nt = 0;
      try {
        vq::ff::read_list(text.substr(std::string(kCentreTag).size()), serial, np, nt);
      } catch (const vq::Error&) {
        bad(": " + quoted(text));
      }
      headed = true;
      own = serial == iat;
      if (own && (np != int(a.phi.size()) || nt != int(a.theta.size())))
        fatal("FILE fort.96 CONTAINS DIFFERENT GRID SIZE: LINE " + std::to_string(n) + " GIVES " + std::to_string(np) +
              " PHI AND " + std::to_string(nt) + " THETA NODES FOR ATOM/NNA " + std::to_string(iat) + ", NOT " +
              std::to_string(a.phi.size()) + " AND " + std::to_string(a.theta.size()));
      continue;
    }
    const std::string rec = padded(l, 50);
    if (vq::trimmed(rec.substr(0, 10)).empty() || vq::trimmed(rec.substr(10, 30)).empty()) continue;
    if (!headed)
      fatal("FILE fort.96 HOLDS RAYS BEFORE ANY ATOM/NNA BLOCK HEADER (LINE " + std::to_string(n) +
            "): A CHECKPOINT OF AN EARLIER VERSION, WHOSE ATOM AND GRID ARE NOT KNOWN; RESTART WITHOUT IT");
    int ray = 0;
    double x = 0.0;
    try {
      vq::ff::read("(I10,F30.10)", rec, ray, x);
    } catch (const vq::Error&) {
      ray = -1;
    }
    if (ray < 1 || !std::isfinite(x)) bad(": " + quoted(l));
    if (!own) continue;
    // A ray number outside the grid is no ray of this atom's checkpoint.
    if (ray > int(ldone.size()))
      bad(": RAY " + std::to_string(ray) + " OF A GRID OF " + std::to_string(ldone.size()) + " RAYS");
    if (!ray_length(x))
      bad(": THE RAY LENGTH " + vq::number_text(x) + " OF RAY " + std::to_string(ray) + "; A LENGTH LIES ABOVE 0 AND AT MOST " +
          vq::number_text(kMaxRayLength) + " BOHR");
    ldone[std::size_t(ray - 1)] = 1;
    d[std::size_t(ray - 1)] = x;
    ++count;
  }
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
  // Each other unique atom where the basin meets it: the image of it (of
  // every cell atom it stands for, under every lattice translation) nearest
  // the integrated atom.  Its cell position may lie across the cell, so that
  // a scene drawn from the file would show no bond to it.
  const Crystal& c = v.crystal;
  for (int j = 1; j <= u.nuniq; ++j) {
    if (j == iat) continue;
    AtomImage near;
    near.dist = -1.0;
    for (int k = 1; k <= c.ncell; ++k) {
      if (c.parent(k) != j) continue;
      const AtomImage im = nearest_image(c, k, o3);
      if (near.dist < 0.0 || im.dist < near.dist) near = im;
    }
    if (near.dist < 0.0) near = {u.at(j).xyz, {}, dist(u.at(j).xyz, o3)};
    const Vec3& p = near.xyz;
    vq::write(29, "('atom',4x,4f15.8,2x,a8)", p[0] * kBohr, p[1] * kBohr, p[2] * kBohr, near.dist * kBohr,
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
void guesray(Vqbas& v, int iat, const std::vector<Vec3>& dir, std::vector<double>& d, BasinWorkers& w) {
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
  if (v.dergr < 1) echint(v, 1);
  auto inside = [&](PointEval& e, Vec3 p, const Vec3& ray) {
    for (int it = 0; it < kMaxSteps; ++it) {
      for (std::size_t m = 0; m < cx.size(); ++m)
        if (dist(p, cx[m]) < cr2[m]) return m == 0;
      if (dist(p, o) >= rmax) return true;
      const Vec3 gv = gradient(v, e, p);
      const double gn = norm(gv);
      if (gn == 0.0) return false;
      const double cosang = std::abs(gv[0] * ray[0] + gv[1] * ray[1] + gv[2] * ray[2]) / gn;
      const double h = step0 * std::exp(ca * std::pow(cosang, cb));
      const Vec3 half = axpy3(p, h / 2 / gn, gv);
      const Vec3 gh = gradient(v, e, half);
      const double ghn = norm(gh);
      if (ghn == 0.0) return false;
      p = axpy3(p, h / ghn, gh);
    }
    return false;
  };
  const double rb = a.centres[std::size_t(iat - 1)].rbeta;
  // Every ray on its own, the rays shared among the threads.
  w.run(dir.size(), [&](PointEval& e, std::size_t n) {
    const Vec3& u = dir[n];
    Vec3 p0 = axpy3(o, rb + s, u);
    int k = 0;
    for (;;) {
      const Vec3 p = axpy3(p0, k * s, u);
      if (dist(p, o) >= rmax) {
        d[n] = rmax;
        break;
      }
      const bool in = inside(e, p, u);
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
        (inside(e, mid, u) ? lo : hi) = mid;
      }
      d[n] = dist(Vec3{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}, o);
      break;
    }
  });
  for (std::size_t n = 0; n < dir.size(); ++n) {
    vq::write_line(kListing, vq::ff::list(d[n]));
    vq::write(kListing, "(' Ray ',i8,' length = ',f16.6,' atomic units')", int(n + 1), d[n]);
  }
  erra(2, "GUESRAY", "INITIAL GUESS FOR LENGTHS OF RAYS IS DONE");
  timcpu("GUESRAY");
}

}  // namespace

std::vector<int> trudg3(Vqbas& v, const std::vector<Vec3>& points, int iat, BasinWorkers& w, int nsub) {
  AtbpState& a = v.atbp;
  const double h = a.centres[std::size_t(iat - 1)].tstep;
  if (v.dergr < 1) echint(v, 1);
  std::vector<PathEnd> ends(points.size());
  w.run(points.size(), [&](PointEval& e, std::size_t i) { ends[i] = follow_path(v, e, iat, points[i], h, nsub); });
  // What the paths met, in the order of the points.
  std::vector<int> res(points.size(), 0);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const PathEnd& end = ends[i];
    if (end.lost) {
      // The cluster is the centre's nvi nearest neighbours (the number after
      // NVI on its ATBP line): the message names it.
      vq::write_line(kListing, vq::ff::list("PATHE2: OSCILLATION OF PATHS"));
      vq::write(kListing,
                "(' PATHE2: THE ATTRACTOR OF THIS PATH WAS PROBABLY NOT',           ' INCLUDED IN THE CLUSTER:'/"
                "' INCREASE CLUSTER SIZE (THE NUMBER NVI OF NEIGHBOURS, NOW ',i0,')')",
                a.centres[std::size_t(iat - 1)].nnbr);
    }
    if (end.neighbour >= 0) a.nbr_reached[std::size_t(end.neighbour)] = 1;
    if (end.attractor > 0) a.nna_reached[std::size_t(end.attractor)] = 1;
    res[i] = end.inside;
  }
  return res;
}

void inters(Vqbas& v, int iat, BasinWorkers& w) {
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

  // One pass of the bracketing rule over the unfinished rays of `rays`.  A
  // ray whose increment has reached the precision is finished at its trial
  // point without a path; the feeler rays trace one all the same, since the
  // attractors their paths reach are reported.
  auto pass = [&](const std::vector<std::size_t>& rays, bool feelers) {
    std::vector<Vec3> pts;
    for (const std::size_t n : rays)
      if (feelers || rinc[n] > c.accur)
        pts.push_back({o[0] + dir[n][0] * step[n], o[1] + dir[n][1] * step[n], o[2] + dir[n][2] * step[n]});
    const std::vector<int> classified = trudg3(v, pts, iat, w);
    std::size_t next = 0;
    for (std::size_t k = 0; k < rays.size(); ++k) {
      const std::size_t n = rays[k];
      const int in = feelers || rinc[n] > c.accur ? classified[next++] : 0;
      if (rinc[n] <= c.accur) {
        ldone[n] = 1;
        d[n] = step[n];
      } else if (in == 1) {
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
  bool checkpoint = false;
  auto refine = [&] {
    checkpoint = true;
    for (;;) {
      write_records(96, "fort.96", a.done96, fort96_block(v, iat, ldone, d));
      const std::vector<std::size_t> r = unfinished();
      if (r.empty()) break;
      pass(r, false);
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
    read_fort96(v, iat, ldone, d);
    for (std::size_t n = 0; n < nray; ++n)
      if (ldone[n] == 0) {
        rinc[n] = c.rinc0;
        step[n] = c.rbeta + 4.0 * c.rinc0;
      }
    refine();
  } else if (a.altswitch == 1) {
    guesray(v, iat, dir, d, w);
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
      pass(r, true);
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
  // The finished centre's blocks stand before those of the next.
  if (checkpoint) {
    const std::vector<std::string> b = fort96_block(v, iat, ldone, d);
    a.done96.insert(a.done96.end(), b.begin(), b.end());
  }
  if (c.isave98 == 1) {
    const std::vector<std::string> b = fort98_block(v, iat);
    write_records(98, "fort.98", a.done98, b);
    a.done98.insert(a.done98.end(), b.begin(), b.end());
  }
  if (a.irprint == 1) write_rays(v, iat);
}

void load_checkpoint(Vqbas& v) {
  AtbpState& a = v.atbp;
  a.checkpoint.reset();
  vq::OpenOptions o;
  o.status = vq::Status::old;
  if (vq::units().open(96, "fort.96", o) != 0) return;
  std::vector<std::string> records;
  while (std::optional<std::string> l = vq::units().read_line(96)) records.push_back(*l);
  vq::units().close(96);
  a.checkpoint = std::move(records);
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
