// Cromer-Liberman dispersion terms: the file scheme and the built-in scheme.
#include "setup/front/anomalous.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "setup/front/anomalous_tables.hpp"

namespace vq::front {

namespace {

// Five-point Gauss-Legendre rule on [0, 1].
constexpr std::array<double, 5> gl_x = {0.04691007703067, 0.23076534494716, 0.5, 0.76923465505284,
                                        0.95308992296933};
constexpr std::array<double, 5> gl_w = {0.1184634425281, 0.23931433524968, 0.28444444444444, 0.23931433524968,
                                        0.1184634425281};

constexpr double hartree_kev = 0.02721;  // keV per hartree, as Cromer's program has it
constexpr double barn_au = 2.80022e7;    // barns per bohr^2, ditto

// What the dispersion integrand of one orbital needs (atomic units).
struct Integrand {
  int type = 0;                 // 0, 1, 2, or 3 (type 0 below its edge)
  std::array<double, 5> sq{};   // cross-sections paired with gl_x: the highest quadrature energy first
  double eps = 0, epsb = 0;     // photon and binding energy
  double sig = 0;               // cross-section at the photon energy (0 when not computed)
  double sedge = 0;             // cross-section just above the edge
  bool guarded = false;         // the built-in scheme's guards against zero denominators

  double operator()(double x, double si) const {
    const double e2 = eps * eps, b = epsb, b3 = epsb * epsb * epsb;
    switch (type) {
      case 0: {
        const double den = e2 * x * x - b * b;
        if (guarded && std::fabs(den) < 1e-30) return si * b / (x * x);
        return (b3 * si / (x * x) - b * sig * e2) / den;
      }
      case 1:
        return b3 * si / (2.0 * (e2 * x * x - b * b * x) * std::sqrt(x));
      case 2: {
        if (guarded && (std::fabs(x) < 1e-31 || eps < 1e-31)) return 0.0;
        const double den = e2 * x * x * x - b * b / x;
        if (guarded && (std::fabs(si - sig) < 1e-30 || std::fabs(den) < 1e-31)) return -2.0 * si * b / (x * x * x);
        return 2.0 * (b3 * si / (x * x * x * x) - b * sig * e2) / den;
      }
      case 3:
        return b3 * (si - sedge * x * x) / (x * x * (e2 * x * x - b * b));
      default:
        return 0.0;
    }
  }

  double quadrature() const {
    double q = 0;
    for (std::size_t i = 0; i < 5; ++i) q += gl_w[i] * (*this)(gl_x[i], sq[i]);
    return q;
  }
};

// The quadrature cross-sections (points 6-10, bohr^2), the highest energy first.
std::array<double, 5> quadrature_points(const std::array<double, 11>& e, const std::array<double, 11>& s) {
  std::array<std::pair<double, double>, 5> q;
  for (std::size_t i = 0; i < 5; ++i) q[i] = {e[5 + i], s[5 + i] / barn_au};
  std::sort(q.begin(), q.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::array<double, 5> out{};
  for (std::size_t i = 0; i < 5; ++i) out[i] = q[i].second;
  return out;
}

// Aitken's repeated linear interpolation through the points xs[first ..
// first + m] at x.
double aitken(double x, const std::vector<double>& xs, const std::vector<double>& ys, std::size_t first,
              std::size_t m) {
  std::vector<double> p(ys.begin() + long(first), ys.begin() + long(first + m + 1));
  for (std::size_t k = 1; k <= m; ++k)
    for (std::size_t i = m; i >= k; --i) {
      const double xi = xs[first + i], xk = xs[first + i - k];
      p[i] = ((x - xk) * p[i] - (x - xi) * p[i - 1]) / (xi - xk);
    }
  return p[m];
}

// sigma(E) in barns from the first n points of an orbital: ln(sigma)
// interpolated in ln(E) over the points from the first one above zero
// cross-section on.  File scheme: Aitken order `order` (order + 1 points),
// the window starting (order + 1) / 2 points before the first abscissa not
// below ln E.  Built-in scheme: three points, the two before that one and
// itself.  Windows are moved to lie within the table.
double interpolate(double e, const std::array<double, 11>& es, const std::array<double, 11>& ss, int n, int order,
                   bool file_scheme) {
  std::vector<std::pair<double, double>> pts;
  for (int i = 0; i < n; ++i) pts.emplace_back(es[std::size_t(i)], ss[std::size_t(i)]);
  std::sort(pts.begin(), pts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> xs, ys;
  bool started = false;
  for (const auto& [x, y] : pts) {
    const double ly = y > 0.0 ? std::log(y) : 0.0;
    if (!started && ly == 0.0) continue;
    started = true;
    xs.push_back(std::log(x));
    ys.push_back(ly);
  }
  const std::size_t np = xs.size();
  if (np == 0) return 0.0;
  const double lx = std::log(e);
  if (file_scheme) {
    std::size_t m = std::size_t(std::min<int>(order, int(np) - 1));
    if (np < 2) return std::exp(ys[0]);
    for (std::size_t i = 1; i < np; ++i)
      if (!(xs[i] > xs[i - 1])) return std::exp(ys[0]);
    std::size_t l = np;  // 1-based: first abscissa not below lx, else the last
    for (std::size_t i = 0; i < np; ++i)
      if (xs[i] >= lx) {
        l = i + 1;
        break;
      }
    long start = long(l) - long((m + 1) / 2);
    start = std::clamp(start, 1L, long(np - m));
    return std::exp(aitken(lx, xs, ys, std::size_t(start - 1), m));
  }
  if (np < 3) return std::exp(ys[0]);
  std::size_t l = np;
  for (std::size_t i = 0; i < np; ++i)
    if (xs[i] >= lx) {
      l = i + 1;
      break;
    }
  const long start = std::clamp(long(l) - 2, 1L, long(np) - 2);
  return std::exp(aitken(lx, xs, ys, std::size_t(start - 1), 2));
}

// A photon energy exactly at a binding energy makes the closed-form term
// singular (the logarithm of zero): the energy moves by a relative 1e-9 to
// the high side of the edge.
double off_edge(double e, const std::vector<double>& edges) {
  for (double eb : edges)
    if (e == eb) return e * (1.0 + 1.0e-9);
  return e;
}

}  // namespace

double file_sigma(const XsectRecord& o, double e_kev, int z) {
  return interpolate(e_kev, o.e, o.s, o.type == 0 ? 11 : 10, z < 40 ? 2 : 3, true);
}

int norb(int z) {
  struct Range {
    int last, n;
  };
  static constexpr Range ranges[] = {{2, 0},   {4, 2},   {6, 3},   {12, 4},  {13, 5},  {14, 6},  {22, 7},
                                     {23, 8},  {37, 9},  {39, 12}, {41, 13}, {54, 14}, {57, 17}, {63, 18},
                                     {71, 19}, {74, 20}, {79, 21}, {81, 22}, {83, 23}, {98, 24}};
  if (z < 1 || z > 98) return 0;
  for (const Range& r : ranges)
    if (z <= r.last) return r.n;
  return 0;
}

FileResult fprime(const std::vector<XsectRecord>& records, int z, double lambda) {
  FileResult r;
  lambda = std::max(lambda, 0.001);
  const auto first = std::find_if(records.begin(), records.end(), [z](const XsectRecord& x) { return x.z == z; });
  if (first == records.end()) return r;
  const int n_orb = norb(z);
  if (n_orb == 0) {
    r.valid = true;
    r.d.fp = -double(relcor_table[std::size_t(z - 1)]) + double(kpcor_table[std::size_t(z - 1)]);
    return r;
  }
  // The element's orbitals are its n_orb consecutive records; a file that
  // holds fewer gives no values rather than another element's orbitals.
  const auto pos = std::size_t(first - records.begin());
  if (pos + std::size_t(n_orb) > records.size()) return r;
  std::vector<double> edges;
  for (int j = 0; j < n_orb; ++j) {
    if (records[pos + std::size_t(j)].z != z) return r;
    edges.push_back(records[pos + std::size_t(j)].eb);
  }
  const double e = off_edge(12.397639 / lambda, edges);
  const double eps = e / hartree_kev;
  const double c = 137.0367 / 19.739208802178716;
  double fp = 0, fpp = 0, sigma = 0;
  for (int j = 0; j < n_orb; ++j) {
    const XsectRecord& o = records[pos + std::size_t(j)];
    Integrand g;
    g.eps = eps;
    g.epsb = o.eb / hartree_kev;
    g.sq = quadrature_points(o.e, o.s);
    g.sedge = o.type == 0 ? o.s[10] : 0.0;
    double sig = 0;
    if (e >= o.eb) {
      const double s = file_sigma(o, e, z);
      sigma += s;
      sig = s / barn_au;
    }
    g.sig = sig;
    double t = 0, fppj = 0;
    double q = 0;
    if (o.type == 0 && o.eb >= e) {
      g.sig = 0;
      g.sedge /= barn_au;
      g.type = 3;
      q = g.quadrature();
      t = c * 0.5 * g.sedge * g.epsb * g.epsb / eps * std::log((g.epsb - eps) / (g.epsb + eps));
    } else {
      g.type = o.type >= 0 && o.type <= 2 ? o.type : -1;
      if (g.type >= 0) q = g.quadrature();
      if (sig != 0.0) {
        fppj = 137.0367 * eps * sig / 12.566370614359172;
        t = -c * 0.5 * eps * sig * std::log((eps + g.epsb) / (eps - g.epsb));
      }
    }
    fpp += fppj;
    fp += c * q + t;
  }
  r.valid = true;
  r.d.fp = fp - double(relcor_table[std::size_t(z - 1)]) + double(kpcor_table[std::size_t(z - 1)]);
  r.d.fpp = fpp;
  r.d.sigma = sigma;
  return r;
}

void mcm(int z, double e_ev, double& fp, double& fpp) {
  fp = 0;
  fpp = 0;
  const double l = std::log(e_ev / 1000.0);
  double sigma = 0;
  if (z == 1 && e_ev >= 0.014) {
    sigma = std::exp(2.44964 - 3.34953 * l - 0.047137 * l * l + 0.0070996 * l * l * l);
  } else if (z == 2 && e_ev >= double(0.025f)) {
    sigma = std::exp(6.06488 - 3.2905 * l - 0.107256 * l * l + 0.0144465 * l * l * l);
  }
  fpp = sigma * e_ev * 1.43110541e-8;
}

void abs_cromer(int z, double e_ev, double& fp, double& fpp) {
  fp = 0;
  fpp = 0;
  if (z < 1 || z > 92 || !(e_ev > 0)) return;
  if (z <= 2) return mcm(z, e_ev, fp, fpp);
  const std::size_t first = std::size_t(orbital_first[std::size_t(z - 1)]);
  const std::size_t last = std::size_t(orbital_first[std::size_t(z)]);
  std::vector<double> edges;
  for (std::size_t k = first; k < last; ++k) edges.push_back(orbital_table[k].eb);
  const double e = off_edge(e_ev / 1000.0, edges);
  const double eps = e / hartree_kev;
  constexpr double c = 6.942325;
  for (std::size_t k = first; k < last; ++k) {
    const OrbitalRow& o = orbital_table[k];
    Integrand g;
    g.guarded = true;
    g.eps = eps;
    g.epsb = o.eb / hartree_kev;
    g.sq = quadrature_points(o.e, o.s);
    if (o.nparms == 11) g.sedge = o.s[10] / barn_au;
    double fppj = 0, t = 0;
    if (e >= o.eb) {
      g.sig = interpolate(e, o.e, o.s, o.nparms, 2, false) / barn_au;
      fppj = 137.035999679 * g.sig * eps / 12.56637061436;
      const double d = eps == g.epsb ? 1.0 : eps - g.epsb;
      t = -g.sig * 0.5 * eps * c * std::log((eps + g.epsb) / d);
    }
    if (o.eb > e && o.type == 0) {
      g.type = 3;
      t = g.epsb * g.epsb * 0.5 * g.sedge * std::log((g.epsb - eps) / (g.epsb + eps)) / eps * c;
    } else {
      g.type = o.type;
    }
    fpp += fppj;
    fp += c * g.quadrature() + t;
  }
  fp += -double(relcor_table[std::size_t(z - 1)]) + double(kpcor_table[std::size_t(z - 1)]);
}

void abs_raycomp(int z, double e_ev, double& fr, double& fc) {
  fr = 0;
  fc = 0;
  if (z < 1 || z > 92 || !(e_ev > 0)) return;
  const ScatteringFit& f = scattering_fits[std::size_t(z - 1)];
  const double l = std::log(e_ev / 1000.0);
  auto poly = [l](const std::array<float, 4>& a) {
    return std::exp(double(a[0]) + double(a[1]) * l + double(a[2]) * l * l + double(a[3]) * l * l * l);
  };
  // Barns at E eV to electrons.
  fr = poly(f.coh) * e_ev * 1.43110541e-8;
  fc = poly(f.inc) * e_ev * 1.43110541e-8;
}

Dispersion abs_brennan(int z, double lambda) {
  Dispersion d;
  const double e_ev = 12398.4187567 / lambda;
  abs_cromer(z, e_ev, d.fp, d.fpp);
  double fr = 0, fc = 0;
  abs_raycomp(z, e_ev, fr, fc);
  d.sigma = (d.fpp + fr + fc) * 5635.8805788 * lambda;
  return d;
}

}  // namespace vq::front
