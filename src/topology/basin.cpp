// The basin-integration driver and the quadrature over a basin: the working
// radii and bond points of the selected centres, their clusters, the
// conditions and result listings, and the product Gauss-Legendre rule in
// (phi, theta, r) with the weight r^2 sin(theta), inside the beta sphere and
// from it to the zero-flux surface along every ray.
#include "topology/basin.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/workers.hpp"
#include "properties/integration/radial.hpp"
#include "topology/autosearch.hpp"
#include "topology/cluster.hpp"
#include "topology/evaluator.hpp"
#include "topology/linalg.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

constexpr double kPi = 3.141592653589793;
// Bohr per Angstrom: inpint applies it to the beta-sphere radii, which are given in Angstrom.
constexpr double kInvBohr = 1.8897259885789233;
// Points passed to echgravq per call, which keeps the value buffer in intarc at no more than 400
// blocks however many rays a phi node has.
constexpr int kBatch = 400;

// Gauss-Legendre rules by order, ascending nodes on (-1, 1); the threads
// of the quadrature share them.
const vq::integ::RadialRule& rule(int n) {
  // The lock covers both the lookup and the building of a rule, so two threads cannot insert the
  // same order at once. The returned reference outlives the lock because std::map does not move
  // its elements on later insertions.
  static std::mutex lock;
  static std::map<int, vq::integ::RadialRule> rules;
  const std::lock_guard<std::mutex> hold(lock);
  auto it = rules.find(n);
  if (it != rules.end()) return it->second;
  // An order below 1 gives an empty rule, so the loops over its nodes do nothing.
  vq::integ::RadialRule r = n >= 1 ? vq::integ::gauleg(n) : vq::integ::RadialRule{};
  // Nodes and weights have to be reversed together, or each weight would belong to the mirrored
  // node.
  std::reverse(r.x.begin(), r.x.end());
  std::reverse(r.w.begin(), r.w.end());
  return rules.emplace(n, std::move(r)).first->second;
}

[[noreturn]] void stop() { throw vq::Stop{1}; }

// Any flag other than 0 and 1 prints as three blanks, which keeps the column width.
std::string yes_no(int flag) { return flag == 1 ? "YES" : flag == 0 ? " NO" : "   "; }

// The 85 integrands at one point (Part of the listing's slot table).
void integrands(const double* val, const Vec3& r, double z, double* out) {
  // Slots that are not assigned below stay zero, so intarc can sum all 85 without knowing which
  // are in use.
  std::fill(out, out + 85, 0.0);
  const double rho = val[block_slot(2, 0, 0, 0)];
  const Vec3 g{val[block_slot(2, 1, 0, 0)], val[block_slot(2, 0, 1, 0)], val[block_slot(2, 0, 0, 1)]};
  const double lap = val[block_slot(2, 2, 0, 0)] + val[block_slot(2, 0, 2, 0)] + val[block_slot(2, 0, 0, 2)];
  const double x = r[0], y = r[1], zz = r[2];
  const double rr = std::sqrt(x * x + y * y + zz * zz);
  // At the centre itself the inverse distance is taken as 0, so the terms with 1/r and 1/r^3 drop
  // out instead of dividing by zero.
  const double ri = rr > 0.0 ? 1.0 / rr : 0.0;
  out[0] = rho;
  out[3] = -lap / 4.0;
  out[6] = -z * rho * ri;
  const double ri3 = ri * ri * ri;
  // Attraction of the density to this centre's own nucleus. With z = 0, as intarc passes for a
  // non-nuclear attractor, this slot and the force slots 8 to 10 vanish.
  out[8] = z * rho * x * ri3;
  out[9] = z * rho * y * ri3;
  out[10] = z * rho * zz * ri3;
  out[14] = rho * ri;
  out[15] = rho * rr;
  out[16] = rho * rr * rr;
  out[17] = rho * rr * rr * rr;
  out[18] = rho * rr * rr * rr * rr;
  // r . grad(rho) with r measured from the centre; slots 19 to 22 hold it times r^-1, r^0, r^1 and
  // r^2.
  const double gr = g[0] * x + g[1] * y + g[2] * zz;
  out[19] = gr * ri;
  out[20] = gr;
  out[21] = gr * rr;
  out[22] = gr * rr * rr;
  // The two thresholds nest: a point with rho = 0.0015 counts in slots 23 and 24 but not in 25 and
  // 26. The slot set to 1 integrates to a volume, the one set to rho to the population inside it.
  if (rho >= 0.001) {
    out[23] = 1.0;
    out[24] = rho;
  }
  if (rho >= 0.002) {
    out[25] = 1.0;
    out[26] = rho;
  }
  out[27] = 1.0;
  const double c[3] = {x, y, zz};
  // The minus sign is the electron charge, so the moments come out as those of a charge
  // distribution; result has to negate the dipole again to get a mean position.
  for (int a = 0; a < 3; ++a) out[28 + a] = -rho * c[a];
  // Slots 31 to 36 in the order xx, xy, xz, yy, yz, zz. The labels and the matrix in result rely
  // on this order.
  int s = 31;
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b) out[s++] = -rho * c[a] * c[b];
  // rho ln(rho) tends to 0 with rho, so a density that is zero or slightly negative contributes 0
  // and the logarithm is never taken of it.
  out[37] = rho > 0.0 ? -rho * std::log(rho) : 0.0;
  // Ten octupole products in slots 60 to 69, with non-decreasing indices xxx, xxy, xxz, xyy and so
  // on, matching kO in result.
  s = 60;
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b)
      for (int d = b; d < 3; ++d) out[s++] = -rho * c[a] * c[b] * c[d];
  // Fifteen hexadecapole products in slots 70 to 84, which fills the array to its last element.
  s = 70;
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b)
      for (int d = b; d < 3; ++d)
        for (int e = d; e < 3; ++e) out[s++] = -rho * c[a] * c[b] * c[d] * c[e];
}

// A radial segment along one ray of the current phi node.
struct Segment {
  int itheta;  // theta node (0-based)
  // Distances from the centre along the ray, in bohr.
  double lo, hi;
  // Gauss-Legendre order of the segment; intarc skips the segment when it is below 1.
  int count;
};

// Adds the integrals over the segments of phi node k into out.
void intarc(Vqbas& v, PointEval& e, int iat, int k, const std::vector<Segment>& segs, std::array<double, 85>& out) {
  const AtbpState& a = v.atbp;
  const UniqueAtom& centre = v.lapuni.at(iat);
  const Vec3& o = centre.xyz;
  // Serials above nuniq are non-nuclear attractors, which carry no nuclear charge.
  const double z = iat <= v.lapuni.nuniq ? centre.z : 0.0;
  const double cp = std::cos(a.phi[std::size_t(k)]), sp = std::sin(a.phi[std::size_t(k)]);
  std::vector<Vec3> pts, rel;
  std::vector<double> wts;
  for (const Segment& s : segs) {
    if (s.count < 1) continue;
    const double th = a.theta[std::size_t(s.itheta)];
    const Vec3 u{std::sin(th) * cp, std::sin(th) * sp, std::cos(th)};
    const double c = (s.hi + s.lo) / 2.0, h = (s.hi - s.lo) / 2.0;
    // h maps the radial weights from (-1, 1) to (lo, hi) and pi/2 maps the theta weights to (0,
    // pi). The matching factor pi for phi is applied in basin_sums, not here.
    const double factor = std::sin(th) * a.wtheta[std::size_t(s.itheta)] * h * kPi / 2.0;
    const vq::integ::RadialRule& q = rule(s.count);
    for (std::size_t j = 0; j < q.x.size(); ++j) {
      const double r = c + h * q.x[j];
      const Vec3 d{r * u[0], r * u[1], r * u[2]};
      // The position relative to the centre is kept beside the absolute one: the density is
      // evaluated at the absolute point, while the moments and powers of r refer to the centre.
      rel.push_back(d);
      pts.push_back({o[0] + d[0], o[1] + d[1], o[2] + d[2]});
      wts.push_back(q.w[j] * factor * r * r);
    }
  }
  const int m = block_size(2);
  std::vector<double> vals;
  double f[85];
  for (std::size_t b = 0; b < pts.size(); b += kBatch) {
    const std::size_t n = std::min<std::size_t>(kBatch, pts.size() - b);
    // One block of m values per point, in the order of the points; integrands reads block i
    // through block_slot, so the order 2 must agree in both places and with echint.
    vals.assign(n * std::size_t(m), 0.0);
    echgravq(v, e, vals, std::span<const Vec3>(pts).subspan(b, n));
    for (std::size_t i = 0; i < n; ++i) {
      integrands(&vals[i * std::size_t(m)], rel[b + i], z, f);
      for (int s = 0; s < 85; ++s) out[std::size_t(s)] += f[s] * wts[b + i];
    }
  }
}

// The (theta, r) integral over phi node k: region 0 inside the beta sphere,
// region 1 from the sphere to the surface.
std::array<double, 85> path(Vqbas& v, PointEval& e, int iat, int k, int region) {
  const AtbpState& a = v.atbp;
  const BasinCentre& c = a.centres[std::size_t(iat - 1)];
  const int nt = int(a.theta.size()), np = int(a.phi.size());
  std::array<double, 85> out{};
  std::vector<Segment> first, second;
  // The beta sphere has the same radius on every ray, so this branch needs no surface. It must
  // return before sur is touched, because integr runs region 0 before inters fills sur for this
  // centre.
  if (region == 0) {
    for (int i = 0; i < nt; ++i) first.push_back({i, 0.0, c.rbeta, std::min(c.nrad, AtbpState::kMaxOrder)});
    intarc(v, e, iat, k, first, out);
    return out;
  }
  const double big = c.rnoint;
  // One entry per ray with theta as the slow index. The threads share this table: each phi node
  // writes only element 1 of its own rays and reads only element 0 of its neighbours, which
  // nothing here changes.
  auto sur = [&](int i, int j) -> std::array<double, 3>& { return v.atbp.sur[std::size_t(i * np + j)]; };
  for (int i = 0; i < nt; ++i) {
    double r1 = sur(i, k)[0];
    // A length within 0.01 of rnoint (9.99 and up for 10.0) means that the ray met no surface. The
    // repaired length stays in the local r1, so neighbouring rays still see the value inters
    // found.
    if (r1 >= big - 0.01) {
      // A ray that found no surface between two that did takes their mean.
      if (i > 0 && i < nt - 1 && std::abs(r1 - sur(i - 1, k)[0]) > big / 2 && std::abs(r1 - sur(i + 1, k)[0]) > big / 2) {
        // Linear interpolation in theta between the two neighbours. With nodes 0.5, 0.6 and 0.8
        // and neighbour lengths 4.0 and 4.6, r1 becomes 4.0 + 0.6 * 0.1 / 0.3 = 4.2. The first and
        // last theta nodes lack a neighbour on one side and are left to the phi test.
        const double t0 = a.theta[std::size_t(i - 1)], t1 = a.theta[std::size_t(i + 1)];
        r1 = sur(i - 1, k)[0] + (sur(i + 1, k)[0] - sur(i - 1, k)[0]) * (a.theta[std::size_t(i)] - t0) / (t1 - t0);
      } else if (k > 0 && k < np - 1 && std::abs(r1 - sur(i, k - 1)[0]) > big / 2 &&
                 std::abs(r1 - sur(i, k + 1)[0]) > big / 2) {
        // The same interpolation along phi, tried only when the theta neighbours did not qualify.
        // The first and last phi nodes are not joined across 2 pi.
        const double p0 = a.phi[std::size_t(k - 1)], p1 = a.phi[std::size_t(k + 1)];
        r1 = sur(i, k - 1)[0] + (sur(i, k + 1)[0] - sur(i, k - 1)[0]) * (a.phi[std::size_t(k)] - p0) / (p1 - p0);
      }
    }
    std::array<double, 3>& s = sur(i, k);
    // A re-entry less than 0.01 beyond the first exit, with the second exit at the limit, is no
    // separate piece of the basin. Setting it to -1 makes the test s[0] < s[1] below fail, so no
    // second segment is added.
    if (s[1] - r1 < 0.01 && s[2] > big - 0.01) s[1] = -1.0;
    // If the surface lies inside the beta sphere the length is negative, radial_count gives 0 and
    // intarc skips the ray.
    first.push_back({i, c.rbeta, r1, radial_count(r1 - c.rbeta)});
    // The ray's second stretch inside the basin, from re-entry to second exit; it exists only when
    // the re-entry lies beyond the first exit.
    if (s[0] < s[1]) second.push_back({i, s[1], s[2], radial_count(s[2] - s[1])});
  }
  intarc(v, e, iat, k, first, out);
  if (!second.empty()) intarc(v, e, iat, k, second, out);
  return out;
}

// Replaces the nodes in the shared state. The entries of sur belong to the grid in force when
// inters ran, so the grid must not change between inters and the outer quadrature.
void angular_grid(Vqbas& v, int nphi, int ntheta) {
  AtbpState& a = v.atbp;
  gauss_nodes(nphi, 0.0, 2.0 * kPi, a.phi, a.wphi);
  gauss_nodes(ntheta, 0.0, kPi, a.theta, a.wtheta);
}

}  // namespace

// Works on whatever c1 already holds, so the caller clears it once and then adds both regions.
// Region 1 needs sur from inters on the same angular grid.
void basin_sums(Vqbas& v, int iat, int region, BasinWorkers& w) {
  AtbpState& a = v.atbp;
  const BasinCentre& c = a.centres[std::size_t(iat - 1)];
  // Comparing sizes is enough to recognise the outer grid, because Gauss-Legendre nodes on a fixed
  // interval depend only on the order.
  if (region == 0) angular_grid(v, a.inner_phi, a.inner_theta);
  else if (a.phi.size() != std::size_t(std::max(c.nphi, 0)) || a.theta.size() != std::size_t(std::max(c.ntheta, 0)))
    angular_grid(v, c.nphi, c.ntheta);
  // Second derivatives are needed for the Laplacian, and the block layout read in intarc is that
  // of order 2.
  echint(v, 2);
  // The phi nodes on the threads (each changes only its own rays' entries
  // of sur), their sums added in order.
  std::vector<std::array<double, 85>> outs(a.phi.size());
  w.run(a.phi.size(), [&](PointEval& e, std::size_t k) { outs[k] = path(v, e, iat, int(k), region); });
  // The factor pi maps the phi weights to (0, 2 pi). As a check, the integrand 1 over a sphere of
  // radius R gives 2 pi * 2 * R^3 / 3 = 4 pi R^3 / 3.
  for (std::size_t k = 0; k < a.phi.size(); ++k)
    for (int s = 0; s < 85; ++s) a.c1[std::size_t(s)] += a.wphi[k] * kPi * outs[k][std::size_t(s)];
}

BasinWorkers::BasinWorkers(Vqbas& v, int threads) : v_(v) {
  threads = std::max(1, threads);
  // The point evaluator never reads the image lists of the symmetry
  // application: the copies leave them out.
  for (int t = 1; t < threads; ++t)
    copies_.push_back(std::make_unique<density::Model>(density::evaluation_copy(v.model, false)));
  // State 0 belongs to the calling thread's model and state t to copy t - 1. The copies are held
  // by pointer, so their addresses stay the same while the vector of copies grows.
  states_.emplace_back(v.model, true);
  for (const auto& c : copies_) states_.emplace_back(*c, true);
  // With one thread there is no pool, and run takes its plain loop.
  if (threads > 1) pool_ = std::make_unique<vq::WorkerPool>(threads);
}

// Defined here because the header only forward-declares the pool and the model. Members are
// destroyed in reverse order of declaration, so the pool goes before the states and copies its
// threads use.
BasinWorkers::~BasinWorkers() = default;

void BasinWorkers::run(std::size_t n, const std::function<void(PointEval&, std::size_t)>& work) {
  // The grid's interpolation keeps its coefficients in the program's state
  // and the debug lines go to the listing: both on the calling thread only.
  const bool shared = pool_ && v_.lusegrd == 0 && v_.par.debug == 0;
  // Moves the per-thread counts into the program's total. Zeroing them keeps the next run from
  // adding them twice.
  auto count = [&] {
    for (PointEval& s : states_) {
      v_.evaluations += s.evaluations;
      s.evaluations = 0;
    }
  };
  try {
    if (shared) {
      // The worker number selects the evaluator state, so no two threads share one; work must
      // write only to places that belong to index i.
      pool_->run(n, [&](int worker, std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) work(states_[std::size_t(worker)], i);
      });
    } else {
      for (std::size_t i = 0; i < n; ++i) work(states_[0], i);
    }
  } catch (...) {
    // Points evaluated before the failure still count, then the exception goes on to the caller.
    count();
    throw;
  }
  count();
}

namespace {

void atbpout(Vqbas& v, int iat) {
  const AtbpState& a = v.atbp;
  const BasinCentre& c = a.centres[std::size_t(iat - 1)];
  const int io = kListing;
  vq::write(io, "(/a,/,a)", std::string(" COMPUTATIONAL CONDITIONS: "), std::string(" ************************* "));
  vq::write(io, "(' UNIQUE ATOM TO BE INTEGRATED',24x,':  ',a8)", centre_label(v, iat));
  if (a.altswitch == 1) {
    static constexpr const char* kLabels[] = {"SEARCH STEP        = ", "FINAL PRECISION    = ",
                                              "MAX DIST INTEG RAY = ", "RADIUS OF CLUSTER  = ",
                                              "STEP0              = ", "A                  = ",
                                              "B                  = "};
    vq::write(io, "(1x,a,a)", std::string("<<< "),
              std::string("ALTERNATIVE DETERMINATION OF ZFS'S ( EXPERIMENTAL! ) >>>"));
    // The first five parameters are lengths and get the unit; the exponents A and B are printed
    // without one.
    for (int k = 0; k < 7; ++k)
      vq::write(io, k < 5 ? "(5x,a,f12.6,' (AU)')" : "(5x,a,f12.6)", std::string(kLabels[k]),
                a.altgues[std::size_t(k)]);
    vq::write(io, "(5x,a)", std::string("REAL STEP IN TRACING GRAD(RHO) TRAJ = "));
    vq::write(io, "(10x,a)", std::string("STEP0 * EXP[ A * |COS{RAY^GRAD(RHO)}|**B ] "));
  } else {
    const std::string text = c.izfs == 0   ? "INDIRECT DETERMINATION OF ZFS'S (PROMEGA)"
                             : c.izfs == 1 ? "TWO-STEP PROCEDURE FOR DETERMINATION OF ZFS'S: DIRECT(PROAIMV) + "
                                             "INDIRECT(PROMEGA)"
                                           : "";
    vq::write(io, "(1x,a)", padded(text, 90));
  }
  vq::write(io, "(' NUMBER OF NEIGHBORS TO BE CONSIDERED',16x,':  ',i4)", c.nnbr);
  if (c.ir97 == 1)
    vq::write(io, "(' THE LENGTHS OF IR''S WILL BE READ FROM FILE fort.97',/,   28x,'AND USED AS INITIAL GUESS')");
  if (c.ir97 == -1)
    vq::write(io, "(' THE LENGTHS OF IR''S WILL BE READ FROM FILE fort.97',/   ,25x,'AND WILL NOT BE REDETERMINED')");
  vq::write(io, "(' SAVE THE LENGTHS OF IR''S TO FILE fort.98',12x,':   ',a)", yes_no(c.isave98));
  vq::write(io, "(' RESTART FROM SURFACE DATA STORED IN FILE fort.96    : ',  2x,a)", yes_no(c.irest96));
  vq::write(io, "(' PRINT DEBUGGING INFORMATION',25x,': ',2x,a)", yes_no(c.idebug));
  vq::write(io, "(' SAVE DATA FOR 3D VIS. OF AT.BASINS TO FILE rays.dat : ',  2x,a)", yes_no(a.irprint));
  vq::write(io, "(a,2x,i4)", std::string(" NUMBER OF RADIAL POINTS  I-N-S-I-D-E  BETA SPHERE   :"), c.nrad);
  vq::write(io, "(a,2x,i4)", std::string(" NUMBER OF PHI POINTS  I-N-S-I-D-E  BETA SPHERE      :"), a.inner_phi);
  vq::write(io, "(a,2x,i4)", std::string(" NUMBER OF THETA POINTS  I-N-S-I-D-E  BETA SPHERE    :"), a.inner_theta);
  vq::write(io, "(a,2x,i4)", std::string(" NUMBER OF PHI POINTS  O-U-T-S-I-D-E  BETA SPHERE    :"), c.nphi);
  vq::write(io, "(a,2x,i4)", std::string(" NUMBER OF THETA POINTS  O-U-T-S-I-D-E  BETA SPHERE  :"), c.ntheta);
  // Takes back the factor 0.8 from inpint but not the 0.025 bohr, so an input radius of 0.50
  // Angstrom is listed as 0.49.
  vq::write(io, "(a,2x,f4.2)", std::string(" BETA SPHERE RADIUS (ANG)                            :"),
            c.rbeta / 0.8 * kBohr);
  if (a.altswitch != 1) {
    vq::write(io, "(a,2x,f4.2)", std::string(" MIN IR LENGTH TO CHECK FOR NO INTERSECT. W/ZFS (ANG):"),
              c.rmincheck * kBohr);
    vq::write(io, "(a,2x,f4.2)", std::string(" IR LENGTH FOR INTEGR. WHEN NO INTERSECT. W/ZFS (ANG):"),
              c.rnoint * kBohr);
    if (c.izfs == 1) {
      vq::write(io, "(/' PROAIMV SURFACE STEP :')");
      // These figures are literals, not settings: a change to the surface method has to be
      // repeated in the listing by hand.
      vq::write(io, "(4x,a,1x,i4)", std::string("NUMBER OF POINTS PER GRAD(RHO) PATH              : "), 140);
      vq::write(io, "(4x,a,1x,i4)", std::string("NUMBER OF BASIC GRAD(RHO) PATHS                  : "), 80);
      vq::write(io, "(4x,a,1x,i4)", std::string("MAX. NUMBER OF INSERTED GRAD(RHO) PATHS          : "), 6);
      vq::write(io, "(4x,a,1x,f4.1)", std::string("MAX. LENGTH OF GRAD(RHO) PATH                    : "), 10.0);
      vq::write(io, "(4x,a,1x,f4.1)", std::string("MAX. DIST. BETWEEN ENDS OF ADJACENT PATHS        : "), 0.4);
    }
    vq::write(io, "(/' PROMEGA SURFACE STEP :')");
    // The same number as tstep in working_values; the two have to change together.
    vq::write(io, "(4x,a,1X,F4.3)", std::string("STEP SIZE IN TRACING GRAD(RHO) TRAJECTORIES      : "), 0.025);
    vq::write(io, "(4x,a,1X,I4)", std::string("ORDER OF A.B.M PREDICTOR CORRECTOR METHOD        : "), 6);
    vq::write(io, "(4x,a,1X,I4)", std::string("SMALL STEPS PER REGULAR STEP IN A.B.M.           : "), 5);
    vq::write(io, "(4x,a,1X,F4.3)", std::string("PRECISION IN ATOMIC SURFACE DETERM. (AU)         : "), a.precision);
    vq::write(io, "(4x,a,2X,A)", std::string("SECONDARY INTERSECTION SEARCH                    : "),
              std::string(" NO"));
  }
  vq::write(io, "(/' NOTES:  ''IR'' - INTEGRATION RAY',/,                     '        ''ZFS'' - ZERO-FLUX SURFACE',/,"
                "                          '        ALL INTEGRATED PARAMETERS ARE IN ''AU'' UNLESS SPECIFIED OTHERWISE'//)");
}

void value_line(const std::string& label, double x) {
  // Right-aligns the label in ten columns, so N gets nine blanks. The min keeps the unsigned
  // subtraction from wrapping for a longer label.
  vq::write(kListing, "(5X,A10,1X,1PE22.14)", std::string(10 - std::min<std::size_t>(10, label.size()), ' ') + label, x);
}

// Prints c1 as integr left it, so it has to run before the next centre clears the array. The slot
// numbers are those assigned in integrands.
void result(Vqbas& v, int iat) {
  const std::array<double, 85>& c = v.atbp.c1;
  const UniqueAtom& centre = v.lapuni.at(iat);
  const double z = iat <= v.lapuni.nuniq ? centre.z : 0.0;
  const int io = kListing;
  // The electron population, which also normalises the ratios, the charge centroid and the entropy
  // below.
  const double n = c[0];
  vq::write(io, "(/' ATOMIC POPULATIONS'/)");
  value_line("N", n);
  value_line("Q", z - n);
  vq::write(io, "(/' ATOMIC ENERGIES'/)");
  value_line("L", c[3]);
  value_line("VNEO", c[6]);
  vq::write(io, "(/' ATOMIC FORCES'/)");
  value_line("FAXA", c[8]);
  value_line("FAYA", c[9]);
  value_line("FAZA", c[10]);
  vq::write(io, "(/' RADIAL ATOMIC EXPECTATION VALUES'/)");
  static constexpr const char* kRadial[] = {"R(-1)", "R(+1)", "R(+2)", "R(+3)", "R(+4)",
                                            "GR(-1)", "GR( 0)", "GR(+1)", "GR(+2)"};
  for (int k = 0; k < 9; ++k) value_line(kRadial[k], c[std::size_t(14 + k)]);
  vq::write(io, "(/' ATOMIC VOLUMES AND RELATED POPULATIONS'/)");
  value_line("V001", c[23]);
  value_line("N001", c[24]);
  value_line("R001", c[24] / n);
  value_line("V002", c[25]);
  value_line("N002", c[26]);
  value_line("R002", c[26] / n);
  value_line("VTOT", c[27]);
  vq::write(io, "(/' ATOMIC DIPOLE MOMENT VECTOR'/)");
  value_line("DX", c[28]);
  value_line("DY", c[29]);
  value_line("DZ", c[30]);
  value_line("DM", std::sqrt(c[28] * c[28] + c[29] * c[29] + c[30] * c[30]));
  // The dipole slots hold -rho x, so -c/n is the mean electron position relative to the centre.
  // With c[28] = -0.4 and n = 8, DCX is 0.05, and CX adds that to the centre's x.
  value_line("DCX", -c[28] / n);
  value_line("DCY", -c[29] / n);
  value_line("DCZ", -c[30] / n);
  value_line("CX", centre.xyz[0] - c[28] / n);
  value_line("CY", centre.xyz[1] - c[29] / n);
  value_line("CZ", centre.xyz[2] - c[30] / n);
  vq::write(io, "(/' ATOMIC QUADRUPOLE UNABRIDGED MOMENT TENSOR'/)");
  static constexpr const char* kQ[] = {"QXX", "QXY", "QXZ", "QYY", "QYZ", "QZZ"};
  for (int k = 0; k < 6; ++k) value_line(kQ[k], c[std::size_t(31 + k)]);
  vq::write(io, "(/' ATOMIC OCTUPOLE UNABRIDGED MOMENT TENSOR'/)");
  static constexpr const char* kO[] = {"OXXX", "OXXY", "OXXZ", "OXYY", "OXYZ", "OXZZ", "OYYY", "OYYZ", "OYZZ", "OZZZ"};
  for (int k = 0; k < 10; ++k) value_line(kO[k], c[std::size_t(60 + k)]);
  vq::write(io, "(/' ATOMIC HEXADECAPOLE UNABRIDGED MOMENT TENSOR'/)");
  static constexpr const char* kH[] = {"HXXXX", "HXXXY", "HXXXZ", "HXXYY", "HXXYZ", "HXXZZ", "HXYYY", "HXYYZ",
                                       "HXYZZ", "HXZZZ", "HYYYY", "HYYYZ", "HYYZZ", "HYZZZ", "HZZZZ"};
  for (int k = 0; k < 15; ++k) value_line(kH[k], c[std::size_t(70 + k)]);
  vq::write(io, "(/' ATOMIC SHANNON INFORMATION ENTROPY'/)");
  value_line("IUN", c[37]);
  // Entropy of the density normalised to one: the integral of -(rho/n) ln(rho/n) equals IUN/n +
  // ln(n), so no second integration is needed.
  value_line("INO", c[37] / n + std::log(n));
  // Expands the six stored products to the full symmetric matrix; the xy slot 32, for example,
  // fills both elements 1 and 3.
  std::array<double, 9> q{c[31], c[32], c[33], c[32], c[34], c[35], c[33], c[35], c[36]};
  std::array<double, 9> vec{};
  std::array<double, 3> d{};
  diagat(3, 3, q, vec, d, {});
  vq::write_line(io, "");
  vq::write(io, "(5X,'EIGENVALUES OF QUADRUPOLE MOMENT TENSOR:')");
  vq::write(io, "(5X,1PE22.14,2X,1PE22.14,2X,1PE22.14)", d[0], d[1], d[2]);
  vq::write_line(io, "");
  vq::write(io, "(5X,'EIGENVECTORS OF QUADRUPOLE MOMENT TENSOR:')");
  // Each line takes elements k, 3 + k and 6 + k, so every consecutive triple of vec stands as a
  // column under the eigenvalues printed above.
  for (int k = 0; k < 3; ++k)
    vq::write(io, "(5X,1PE22.14,2X,1PE22.14,2X,1PE22.14)", vec[std::size_t(k)], vec[std::size_t(3 + k)],
              vec[std::size_t(6 + k)]);
}

// Prepares the targets at which gradient paths may end. It needs the clusters from the second
// neigat call and the beta radius of every centre, selected or not.
void setnbr(Vqbas& v, int iat) {
  AtbpState& a = v.atbp;
  const std::span<const ClusterEntry> cl = std::as_const(v.lapuni).cluster_of(iat);
  if (cl.size() > 200) erra(0, "SETNBR", "INCREASE LOCAL PARAMETER NMVIC");
  a.nbr_xyz.clear();
  a.nbr_radius.clear();
  for (const ClusterEntry& e : cl) {
    a.nbr_xyz.push_back(e.xyz);
    // A neighbour captures a path within the beta radius of its parent centre, so all images of
    // one atom share a radius.
    a.nbr_radius.push_back(a.centres[std::size_t(e.parent - 1)].rbeta);
  }
  a.nbr_reached.assign(cl.size(), 0);
  // One element more than there are centres, so the serial number, which starts at 1, can be the
  // index.
  a.nna_reached.assign(std::size_t(v.lapuni.jen) + 1, 0);
}

// The bond points between centre i and its partners; all must be found.
void locate_bcps(Vqbas& v, int i, BasinCentre& c, const char* missing) {
  AtbpState& a = v.atbp;
  const Crystal& cr = v.crystal;
  const std::size_t before = a.bcps.size();
  WorkPoint p1;
  p1.xyz = v.lapuni.at(i).xyz;
  // Fewer links than nbcp end the loop early; the count after the loop then reports the shortfall.
  for (int k = 0; k < c.nbcp && k < int(c.links.size()); ++k) {
    const BondLink& l = c.links[std::size_t(k)];
    WorkPoint p2;
    if (c.cartesian == 1) {
      p2.xyz = l.xyz;
    } else {
      if (l.atom < 1 || l.atom > cr.ncell) {
        erra(0, "INPINT", missing);
        stop();
      }
      // Turns the lattice translation of the partner into bohr, to be added to the position of the
      // atom in the cell.
      const Vec3 t = tocar(cr, Vec3{double(l.cell[0]), double(l.cell[1]), double(l.cell[2])});
      p2.xyz = {cr.xyz(1, l.atom) + t[0], cr.xyz(2, l.atom) + t[1], cr.xyz(3, l.atom) + t[2]};
    }
    locpc(v, p1, p2, 0, PlaneFrame{}, a.bcps);
  }
  // Start of this centre's own points in the common list: if the centres before it contributed 3,
  // its first point is bcps[3].
  c.ibcp0 = int(before);
  const int found = int(a.bcps.size() - before);
  // A missing bond point ends the run, since the surface would lack one of the requested partners.
  if (found < c.nbcp) {
    vq::write(kListing, "(' ATOM ',I3,' N. OF BCP REQUESTED ',I3,'  BUT FOUND ',I3)", i, c.nbcp, found);
    erra(0, "INPINT", "PLEASE CHECK THE BCPS INFORMATION");
    stop();
  }
}

// Sets the fixed search parameters of a selected centre. The beta radius is left out because
// inpint needs it for unselected centres as well.
void working_values(AtbpState& a, BasinCentre& c) {
  c.tstep = 0.025;
  c.rinc0 = 0.25;
  // Above 0 where the bisection needs it (the ATBP lines check it).
  c.accur = a.precision;
  c.rmincheck = 9.0;
  // Length of a ray that meets no surface; path also recognises such rays by this value.
  c.rnoint = 10.0;
}

}  // namespace

// Only the nodes are mapped to (lo, hi); the weights stay those of (-1, 1), so the user multiplies
// by half the interval. An order below 1 leaves both vectors empty.
void gauss_nodes(int n, double lo, double hi, std::vector<double>& x, std::vector<double>& w) {
  const vq::integ::RadialRule& q = rule(n);
  x.resize(q.x.size());
  w = q.w;
  const double c = (hi + lo) / 2.0, h = (hi - lo) / 2.0;
  for (std::size_t i = 0; i < q.x.size(); ++i) x[i] = c + h * q.x[i];
}

int radial_count(double len) {
  static constexpr int kTable[] = {12, 16, 20, 24, 28, 32, 36, 40, 48, 48, 64};
  if (len < 0.0) return 0;
  // Picks the entry for the nearest multiple of 0.2 bohr: a length of 0.75 gives 3.75, rounded to
  // 4, hence 28 points. A length of 2.0 reaches index 10, the last entry, and a length of 0 still
  // gets 12 points.
  if (len <= 2.0) return kTable[int(std::lround(len / 0.2))];
  return len <= 3.0 ? 64 : 96;
}

std::string centre_label(const Vqbas& v, int iat) {
  if (iat <= v.lapuni.nuniq) return unique_label(v, iat);
  // Attractors are numbered from 1 after the unique atoms: with 4 unique atoms, serial 6 is PS2.
  return padded("PS" + std::to_string(iat - v.lapuni.nuniq), 8);
}

void integr(Vqbas& v, int iat, BasinWorkers& w) {
  AtbpState& a = v.atbp;
  const BasinCentre& c = a.centres[std::size_t(iat - 1)];
  // basin_sums adds to c1 for both regions, so it is cleared once per centre, here.
  a.c1.fill(0.0);
  angular_grid(v, a.inner_phi, a.inner_theta);
  echint(v, 2);
  vq::write(kListing, "(//1X,15(1H*),' A T O M I C   B A S I N   I N T E G R A',   ' T I O N ',15(1H*)/)");
  atbpout(v, iat);
  const Vec3& o = v.lapuni.at(iat).xyz;
  vq::write(kListing, "(' ORIGIN COORDINATES (ANG) :',3f12.4/)", o[0] * kBohr, o[1] * kBohr, o[2] * kBohr);
  basin_sums(v, iat, 0, w);
  erra(2, "INTEGR", "INTEGRATION INSIDE BETA SPHERE IS DONE");
  timcpu("INTEGR");
  // The outer grid has to be in place before inters, which finds one set of lengths per ray of the
  // current grid. The second basin_sums then finds matching sizes and keeps it.
  angular_grid(v, c.nphi, c.ntheta);
  echint(v, 1);
  inters(v, iat, w);
  // The surface search ran at order 1; the outer integrands need the second derivatives again.
  echint(v, 2);
  basin_sums(v, iat, 1, w);
}

// Runs in stages: the unique-atom table, radii and bond points per atom, the attractors appended
// behind the atoms, the clusters, and then neighbours, integration and listing for each selected
// centre. Later stages rely on the serial numbers fixed by the earlier ones.
void inpint(Vqbas& v) {
  AtbpState& a = v.atbp;
  UniqueAtoms& u = v.lapuni;
  // Without the listing, only the unique-atom table is made. Its positions are needed for the bond
  // points, while the clusters have to wait for the neighbour counts and attractors set below.
  neigat(v, kAtbp, 0, 0);
  a.bcps.clear();
  a.done96.clear();
  a.done98.clear();
  const int nuniq = u.nuniq;
  // Drops attractor entries appended by an earlier call while keeping the settings of the unique
  // atoms.
  a.centres.resize(std::size_t(nuniq));
  // Radii already given are kept; only newly added atoms get 0.2 Angstrom.
  a.radius.resize(std::size_t(nuniq), 0.2);
  for (int i = 1; i <= nuniq; ++i) {
    BasinCentre& c = a.centres[std::size_t(i - 1)];
    // Done before the selection test because setnbr uses the radius of unselected neighbours too.
    // An input of 0.5 Angstrom is 0.9449 bohr, less 0.025 is 0.9199, times 0.8 gives 0.7359 bohr.
    c.rbeta = (a.radius[std::size_t(i - 1)] * kInvBohr - 0.025) * 0.8;
    u.at(i).nnbr = c.selected == 1 ? c.nnbr : 0;
    if (c.selected != 1) continue;
    working_values(a, c);
    if (c.izfs == 1) locate_bcps(v, i, c, "                ATOM LINKED TO INTEGRATED ATOM DOES NOT EXIST");
  }
  const int jen = nuniq + int(a.nna.size());
  if (jen > AtbpState::kMaxCentres) {
    erra(0, "INPINT", "JEN.GT.LIM016! INCREASE LIM016");
    stop();
  }
  u.jen = jen;
  u.atoms.resize(std::size_t(jen));
  a.centres.resize(std::size_t(jen));
  for (int k = 1; k <= int(a.nna.size()); ++k) {
    const int j = nuniq + k;
    const NnaEntry& e = a.nna[std::size_t(k - 1)];
    UniqueAtom& ua = u.at(j);
    ua = UniqueAtom{};
    ua.xyz = e.xyz;
    ua.symbol = "PS";
    BasinCentre& c = a.centres[std::size_t(j - 1)];
    // Copies the settings of the NNA line first; the beta radius has to be set afterwards or the
    // copy would overwrite it.
    c = e.set;
    c.rbeta = (e.radius * kInvBohr - 0.025) * 0.8;
    ua.nnbr = c.selected == 1 ? c.nnbr : 0;
    if (c.selected != 1) continue;
    working_values(a, c);
    if (c.izfs == 1) locate_bcps(v, j, c, "ATOM LINKED TO INTEGRATED ATOM DOES NOT EXIST");
  }
  // Now the counts in nnbr and the attractor entries are in place, so the clusters can be built
  // for all centres.
  neigat(v, kAtbp, 0, 1);
  vq::write(kListing, "(//1X,'INPUT ATOMIC BETA SPHERE RADII (ANG) :',/)");
  for (int i = 1; i <= nuniq; i += 5) {
    std::string rec;
    for (int k = i; k < i + 5 && k <= nuniq; ++k)
      rec += vq::ff::format("(f7.3,1x,a8)", a.radius[std::size_t(k - 1)], unique_label(v, k));
    vq::write_line(kListing, rec);
  }
  // A centre that restarts reads the checkpoint as the line found it: the
  // centres before it rewrite the file.
  a.checkpoint.reset();
  int selected = 0;
  for (int j = 1; j <= jen; ++j) {
    const BasinCentre& c = a.centres[std::size_t(j - 1)];
    if (c.selected != 1) continue;
    ++selected;
    // Read at most once, and only for a path-traced centre that restarts without lengths from
    // fort.97.
    if (c.izfs != 1 && c.ir97 == 0 && c.irest96 == 1 && !a.checkpoint) load_checkpoint(v);
  }
  // The threads, with their copies of the model, serve every centre of the line.
  BasinWorkers workers(v, selected > 0 ? vq::default_threads() : 1);
  for (int j = 1; j <= jen; ++j) {
    if (a.centres[std::size_t(j - 1)].selected != 1) continue;
    const long before = v.evaluations;
    setnbr(v, j);
    integr(v, j, workers);
    result(v, j);
    vq::write_line(kListing, "");
    timcpu("ATBP");
    // The count is kept as long but passed on as int, so it is capped at the largest 32-bit value.
    erri(2, int(std::min<long>(v.evaluations - before, 2147483647L)), "ATBP", "POINTS EVALUATED FOR THIS ATOM:");
  }
}

}  // namespace vq::topology
