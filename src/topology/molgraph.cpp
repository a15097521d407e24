// The molecular graph and gradient trajectories of a plane map.
#include "topology/molgraph.hpp"

#include <cmath>
#include <span>
#include <vector>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/cpsteps.hpp"
#include "topology/evaluator.hpp"
#include "topology/messages.hpp"
#include "topology/plane_map.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

constexpr std::size_t kPathPoints = 350;  // points of one path
constexpr double kTwoPi = 6.283185307179586;

struct Sample {
  Vec3 grad{};
  double rho = 0.0;
};

Sample sample(Vqbas& v, const Vec3& p) {
  std::vector<double> block;
  const std::array<Vec3, 1> pts{p};
  evaluate_points(v, 1, pts, block);
  return {{block[0], block[1], block[2]}, block[3]};
}

double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

// How one path is followed.
struct Walk {
  bool uphill = false;
  double h0 = 0.0, dh = 0.0;  // first step and its growth per kept point
  bool in_plane = false;      // every point is put back onto the plane
  double margin = 0.0;        // the window is widened by this
};

class Tracer {
public:
  Tracer(Vqbas& v, const MolgraOptions& o) : v_(v), o_(o), f_(v.plots.frame) {}

  Vec3 onto_plane(const Vec3& p) const {
    const Vec3 q = to_plane(f_, p);
    return trcoor(f_, q[0], q[1]);
  }

  bool in_window(const Vec3& plane, double m) const {
    const auto& w = o_.window;
    return plane[0] >= w[0] - m && plane[0] <= w[1] + m && plane[1] >= w[2] - m && plane[1] <= w[3] + m;
  }

  // Follows the gradient from the last point of `path`, appending the points
  // kept, until the density turns, the direction reverses, the gradient
  // vanishes, the path leaves the slab or the window, or the buffer is full.
  void follow(std::vector<Vec3>& path, const Walk& w) {
    double h = w.h0;
    double previous = w.uphill ? 0.0 : 1e30;
    Vec3 before{};
    while (path.size() < kPathPoints) {
      const Vec3 p = path.back();
      const Sample s = sample(v_, p);
      Vec3 g = s.grad;
      if (!w.uphill) g = {-g[0], -g[1], -g[2]};
      const double gn = norm(g);
      if (gn <= 1e-12) return;
      if (g[0] * before[0] + g[1] * before[1] + g[2] * before[2] < 0.0) return;
      if (w.uphill ? s.rho < previous : s.rho > previous) return;
      Vec3 next{p[0] + h * g[0] / gn, p[1] + h * g[1] / gn, p[2] + h * g[2] / gn};
      if (w.in_plane) next = onto_plane(next);
      const Vec3 plane = to_plane(f_, next);
      if (!w.in_plane && std::abs(plane[2]) >= o_.tol2) return;
      if (!in_window(plane, w.margin)) return;
      h += w.dh;
      previous = s.rho;
      before = g;
      path.push_back(next);
    }
  }

private:
  Vqbas& v_;
  const MolgraOptions& o_;
  const MapPlane& f_;
};

void write_path(const MolgraOptions& o, std::initializer_list<int> outputs, std::span<const Vec3> path, int kind) {
  for (const int k : outputs) {
    if (!o.out[std::size_t(k)]) continue;
    const int unit = o.units[std::size_t(k)];
    vq::write(unit, "(2I3)", int(path.size()), kind);
    for (const Vec3& p : path) vq::write(unit, "(3F15.8)", p);
  }
}

// The bond critical points between the selected atoms whose in-plane
// distance is at most thr, appended to the frame's list: the pair search of
// the critical-point steps, started in the plane.  The list keeps 200
// points; a pair search past them is not made (one warning).
void find_plane_bcps(Vqbas& v, const std::vector<int>& selected, double thr) {
  constexpr std::size_t kMaxBcps = 200;
  MapPlane& f = v.plots.frame;
  const PlaneFrame frame{f.origin, f.rot[0], f.rot[1]};
  auto work = [&](int i) {
    const Vec3& q = f.plane[std::size_t(i)];
    return WorkPoint{trcoor(f, q[0], q[1]), q[0], q[1]};
  };
  std::vector<BondPoint> found;
  bool full = false;
  for (std::size_t a = 0; a < selected.size() && !full; ++a)
    for (std::size_t b = a + 1; b < selected.size() && !full; ++b) {
      const Vec3& p = f.plane[std::size_t(selected[a])];
      const Vec3& q = f.plane[std::size_t(selected[b])];
      if (std::hypot(p[0] - q[0], p[1] - q[1]) > thr) continue;
      if (found.size() == kMaxBcps) {
        erra(1, "MOLGRA", "200 BOND CRITICAL POINTS FOUND IN THE PLANE: THE OTHER PAIRS ARE NOT SEARCHED");
        full = true;
        continue;
      }
      locpc(v, work(selected[a]), work(selected[b]), -1, frame, found);
    }
  for (const BondPoint& bp : found) {
    PlaneCp cp{bp.xyz, bp.eig, {}};
    for (std::size_t k = 0; k < 3; ++k) cp.eigvec[k] = {bp.vec[3 * k], bp.vec[3 * k + 1], bp.vec[3 * k + 2]};
    f.bcps.push_back(cp);
  }
}

}  // namespace

bool hydro(Vqbas& v, int entry, double& xp, double& yp) {
  const MapPlane& f = v.plots.frame;
  const Vec3& at = f.plane[std::size_t(entry)];
  Vec3 p = trcoor(f, at[0], at[1]);
  Sample s = sample(v, p);
  double step = 0.001;
  for (int move = 0; move < 201; ++move) {
    const double gn = norm(s.grad);
    if (gn <= 1e-12) break;
    const Vec3 next{p[0] + step * s.grad[0] / gn, p[1] + step * s.grad[1] / gn, p[2] + step * s.grad[2] / gn};
    step += 0.0005;
    const Sample t = sample(v, next);
    if (t.rho < s.rho) break;
    if (move == 200) {
      vq::write(kListing, "(' HYDRO: H MAXIMUM NOT LOCATED')");
      return false;
    }
    p = next;
    s = t;
  }
  const Vec3 q = to_plane(f, p);
  xp = q[0];
  yp = q[1];
  return true;
}

int molgra(Vqbas& v, const MolgraOptions& o) {
  MapPlane& f = v.plots.frame;
  const bool bonds = o.out[1] || o.out[2];
  const bool trajectories = o.out[0] || o.out[2];
  const bool forced = o.iforce == 1;
  v.dergr = 2;
  f.bcps.clear();

  // The atoms near the plane and in the window widened by the margin.
  std::vector<int> selected;
  const auto& w = o.window;
  for (std::size_t i = 0; i < f.code.size(); ++i) {
    const Vec3& q = f.plane[i];
    if (f.code[i] != 0 && std::abs(q[2]) <= o.tol2 && q[0] >= w[0] - o.tol1 && q[0] <= w[1] + o.tol1 &&
        q[1] >= w[2] - o.tol1 && q[1] <= w[3] + o.tol1)
      selected.push_back(int(i));
  }
  if (bonds) find_plane_bcps(v, selected, o.thr);

  for (int k = 0; k < 3; ++k) {
    if (!o.out[std::size_t(k)]) continue;
    vq::OpenOptions opt;
    opt.replace = true;
    const std::string name = vq::trimmed(o.files[std::size_t(k)]);
    if (const int e = vq::units().open(o.units[std::size_t(k)], name, opt); e != 0)
      erri(0, e, "MOLGRA", "CANNOT OPEN FILE " + name + " , ERROR");
  }

  Tracer tr(v, o);
  auto inside = [&](const Vec3& q) { return tr.in_window(q, 0.0); };

  // The bond critical points and the paths along their eigenvectors.
  for (const PlaneCp& cp : f.bcps) {
    const Vec3 q = to_plane(f, cp.pos);
    if (std::abs(q[2]) >= o.tol2) continue;
    const double m = inside(q) ? 0.25 : o.tol1;
    const std::array<Vec3, 1> marker{cp.pos};
    write_path(o, {1, 2}, marker, 0);
    for (int k = forced ? 3 : 1; k <= 3; ++k) {
      if (f.eigsw[std::size_t(k - 1)] == 0) continue;
      for (const double s : {1.0, -1.0}) {
        const Vec3& e = cp.eigvec[std::size_t(k - 1)];
        Vec3 start{cp.pos[0] + 0.05 * s * e[0], cp.pos[1] + 0.05 * s * e[1], cp.pos[2] + 0.05 * s * e[2]};
        if (forced) start = tr.onto_plane(start);
        else if (std::abs(to_plane(f, start)[2]) > o.tol2) continue;
        std::vector<Vec3> path{cp.pos, start};
        tr.follow(path, {k == 3, 0.001, 0.0005, forced, m});
        write_path(o, {1, 2}, path, k);
      }
    }
  }

  // Fans of downhill paths around the atoms.
  if (trajectories && o.ntraj > 0)
    for (const int i : selected) {
      const Vec3& q = f.plane[std::size_t(i)];
      const double m = inside(q) ? 0.25 : o.tol1;
      double cx = q[0], cy = q[1];
      const bool hydrogen = f.code[std::size_t(i)] == 1;
      if (hydrogen && !hydro(v, i, cx, cy)) continue;
      const double r = forced ? (hydrogen ? 0.2 : 0.1) : (hydrogen ? 0.1 : 0.01);
      // A fan that may leave the plane starts at the atom's height above
      // it, where the paths run out from the nucleus: started in the plane
      // beside an atom a few hundredths of an Angstrom off it, they would
      // climb away from the nucleus, out of the slab at once.
      const double height = forced ? 0.0 : q[2];
      for (int t = 1; t <= o.ntraj; ++t) {
        const double theta = kTwoPi * t / o.ntraj;
        Vec3 start = trcoor(f, cx + r * std::cos(theta), cy + r * std::sin(theta));
        for (std::size_t a = 0; a < 3; ++a) start[a] += height * f.rot[2][a];
        std::vector<Vec3> path{start};
        tr.follow(path, {false, 0.005, 0.005, forced, m});
        write_path(o, {0, 2}, path, 0);
      }
    }

  for (int k = 0; k < 3; ++k)
    if (o.out[std::size_t(k)] && vq::units().close(o.units[std::size_t(k)]) != 0)
      erra(0, "MOLGRA", "CANNOT COMPLETE FILE " + vq::trimmed(o.files[std::size_t(k)]));
  return int(selected.size());
}

}  // namespace vq::topology
