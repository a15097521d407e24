// Analytic transforms of Gaussian products and the structure factor sum.
#include "wavefunction/fourier.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "common/error.hpp"

namespace vq::wave {

namespace {

constexpr double pi = std::numbers::pi;

double power(double base, int n) {
  double r = 1.0;
  for (int i = 0; i < n; ++i) r *= base;
  return r;
}

// The plain complex product: the library's operator* guards against
// infinities and NaN through a call per product, which the sums here never
// meet.
inline Complex times(Complex a, Complex b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Moments 0..n of the normal distribution of mean z and variance 1/(2p):
// M_j = z M_{j-1} + (j-1)/(2p) M_{j-2}.
inline void moments(int n, double p, Complex z, Complex* m) {
  m[0] = 1.0;
  if (n >= 1) m[1] = z;
  const double var = 0.5 / p;
  for (int j = 2; j <= n; ++j) m[j] = times(z, m[j - 1]) + double(j - 1) * var * m[j - 2];
}

// The Gaussian product theorem: exp(-alpha |r-A|^2) exp(-beta |r-B|^2) =
// exp(-mu |A-B|^2) exp(-p |r-P|^2) with p = alpha + beta, the reduced
// exponent mu = alpha beta / p and the centre P = (alpha A + beta B) / p.
// Both in forms that hold for any two exponents a file may give: the
// products alpha beta and alpha A overflow from exponents of some 1e154 on,
// where inf * 0 (two such primitives on one centre) would be a NaN bound
// that drops every pair from the sum.  So a tight primitive's share
// vanishes as (pi/p)^1.5 says, however large its exponent.
inline double reduced_exponent(double alpha, double beta) { return 1.0 / (1.0 / alpha + 1.0 / beta); }
inline double product_centre(double alpha, double beta, double a, double b) {
  return a + beta / (alpha + beta) * (b - a);
}

}  // namespace

double binom(int n, int k) {
  if (k < 0 || k > n) return 0.0;
  double r = 1.0;
  for (int i = 1; i <= k; ++i) r = r * double(n - k + i) / double(i);
  return r;
}

double fj(int j, int la, int lb, double a, double b) {
  double sum = 0.0;
  for (int q = std::max(0, j - lb); q <= std::min(la, j); ++q)
    sum += binom(la, q) * binom(lb, j - q) * power(a, la - q) * power(b, lb - j + q);
  return sum;
}

Complex g(int j, double p, Complex cd) {
  Complex m[16];
  if (j < 0 || j > 15) throw Error("Gaussian moment of order " + std::to_string(j) + " (0 to 15 are computed)");
  moments(j, p, cd / p, m);
  return m[j];
}

Complex ft(double& ab2, double alpha, double beta, int la, int lb, int ma, int mb, int na, int nb, const Vec3& s,
           const Vec3& a, const Vec3& b) {
  const double p = alpha + beta;
  const std::array<int, 3> l1{la, ma, na}, l2{lb, mb, nb};
  Complex t = 1.0;
  ab2 = 0.0;
  double s2 = 0.0;
  for (std::size_t x = 0; x < 3; ++x) {
    const double px = product_centre(alpha, beta, a[x], b[x]);
    Complex axis = 0.0;
    for (int j = 0; j <= l1[x] + l2[x]; ++j)
      axis += fj(j, l1[x], l2[x], -a[x], -b[x]) * g(j, p, Complex(p * px, 0.5 * s[x]));
    t *= axis;
    ab2 += (a[x] - b[x]) * (a[x] - b[x]);
    s2 += s[x] * s[x];
  }
  return t * std::pow(pi / p, 1.5) * std::exp(-reduced_exponent(alpha, beta) * ab2 - 0.25 * s2 / p);
}

double pair_bound(double alpha, double beta, const std::array<int, 3>& la, const std::array<int, 3>& lb,
                  const Vec3& a, const Vec3& b) {
  const double p = alpha + beta;
  double ab2 = 0.0, mean = 1.0;
  for (std::size_t x = 0; x < 3; ++x) {
    ab2 += (a[x] - b[x]) * (a[x] - b[x]);
    // The mean of (x-Ax)^2la (x-Bx)^2lb over the normal distribution of
    // mean Px and variance 1/(2p): its polynomial in u = x - Px against the
    // central moments (j-1)!! / (2p)^(j/2) of the even powers j.
    const double px = product_centre(alpha, beta, a[x], b[x]);
    double m = 0.0, central = 1.0;
    for (int j = 0; j <= 2 * (la[x] + lb[x]); j += 2) {
      m += fj(j, 2 * la[x], 2 * lb[x], px - a[x], px - b[x]) * central;
      central *= double(j + 1) * 0.5 / p;
    }
    mean *= m;
  }
  return std::pow(pi / p, 1.5) * std::exp(-reduced_exponent(alpha, beta) * ab2) * std::sqrt(mean);
}

std::vector<double> pmol(const Wavefunction& w) {
  const std::size_t n = w.prims.size();
  std::vector<double> pij(n * (n + 1) / 2, 0.0);
  for (const Orbital& o : w.orbitals) {
    if (!(o.occupation > 0.0)) continue;
    std::size_t ij = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double ci = o.occupation * o.coef[i];
      pij[ij++] += ci * o.coef[i];
      for (std::size_t j = i + 1; j < n; ++j) pij[ij++] += 2.0 * ci * o.coef[j];
    }
  }
  return pij;
}

PairSum::PairSum(const Wavefunction& w, const std::vector<double>& pij) {
  const std::size_t n = w.prims.size();
  // Shells: primitives of one centre with one exponent.
  std::map<std::pair<int, double>, int> shell_of;
  std::vector<int> shell(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto key = std::make_pair(w.prims[i].centre, w.prims[i].exponent);
    const auto [it, added] = shell_of.emplace(key, int(shell_of.size()));
    shell[i] = it->second;
  }
  auto position = [&](int centre) {
    const Centre& c = w.centres[std::size_t(centre - 1)];
    return Vec3{c.x, c.y, c.z};
  };

  // Pairs ordered by shell pair (lower shell first), so that a group's
  // entries are contiguous.
  struct Raw {
    int s1, s2;
    std::size_t i, j;
    double weight;
  };
  auto powers = [&](std::size_t i) { return type_powers[std::size_t(w.prims[i].type)]; };
  // Each pair with its bound on |P_ij T_ij(S)|; the smallest are left out as
  // long as their bounds add up to no more than dropped_pairs_bound, so that
  // the sum stays exact to that on every reflection, however many pairs of
  // small weight or small overlap (diffuse and tight primitives, orbitals
  // of small occupation) the density holds.
  std::vector<Raw> raw;
  std::vector<double> bound;
  std::size_t ij = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j, ++ij) {
      if (pij[ij] == 0.0) continue;
      const Primitive& a = w.prims[i];
      const Primitive& b = w.prims[j];
      // An entry beyond the doubles times a vanishing overlap has no bound
      // (inf * 0): such a pair stays in the sum, where its value shows.
      const double pb =
          std::abs(pij[ij]) * pair_bound(a.exponent, b.exponent, powers(i), powers(j), position(a.centre), position(b.centre));
      bound.push_back(std::isnan(pb) ? std::numeric_limits<double>::infinity() : pb);
      if (shell[i] <= shell[j]) {
        raw.push_back({shell[i], shell[j], i, j, pij[ij]});
      } else {
        raw.push_back({shell[j], shell[i], j, i, pij[ij]});
      }
    }
  }
  {
    std::vector<std::size_t> order(raw.size());
    for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return bound[x] < bound[y]; });
    std::vector<char> keep(raw.size(), 1);
    for (const std::size_t r : order) {
      if (dropped_ + bound[r] > dropped_pairs_bound) break;
      dropped_ += bound[r];
      keep[r] = 0;
    }
    std::size_t k = 0;
    for (std::size_t r = 0; r < raw.size(); ++r) {
      if (keep[r]) raw[k++] = raw[r];
    }
    raw.resize(k);
  }
  std::stable_sort(raw.begin(), raw.end(), [](const Raw& x, const Raw& y) {
    return x.s1 != y.s1 ? x.s1 < y.s1 : x.s2 < y.s2;
  });

  entries_.reserve(raw.size());
  for (std::size_t r = 0; r < raw.size(); ++r) {
    const Primitive& a = w.prims[raw[r].i];
    const Primitive& b = w.prims[raw[r].j];
    const Vec3 pa = position(a.centre), pb = position(b.centre);
    if (groups_.empty() || r == 0 || raw[r].s1 != raw[r - 1].s1 || raw[r].s2 != raw[r - 1].s2) {
      Group gr;
      gr.p = a.exponent + b.exponent;
      double ab2 = 0.0;
      for (std::size_t x = 0; x < 3; ++x) {
        gr.centre[x] = product_centre(a.exponent, b.exponent, pa[x], pb[x]);
        gr.ab[x] = pa[x] - pb[x];
        gr.a[x] = pa[x];
        ab2 += (pa[x] - pb[x]) * (pa[x] - pb[x]);
      }
      gr.factor = std::pow(pi / gr.p, 1.5) * std::exp(-reduced_exponent(a.exponent, b.exponent) * ab2);
      const auto known = std::find(distinct_p_.begin(), distinct_p_.end(), gr.p);
      gr.ip = std::size_t(known - distinct_p_.begin());
      if (known == distinct_p_.end()) distinct_p_.push_back(gr.p);
      gr.first = gr.last = entries_.size();
      groups_.push_back(gr);
    }
    Group& gr = groups_.back();
    Entry e;
    e.weight = raw[r].weight;
    for (std::size_t x = 0; x < 3; ++x) {
      const int la = type_powers[std::size_t(a.type)][x], lb = type_powers[std::size_t(b.type)][x];
      e.pw[2 * x] = std::uint8_t(la);
      e.pw[2 * x + 1] = std::uint8_t(lb);
      gr.amax[x] = std::max(gr.amax[x], la);
      gr.bmax[x] = std::max(gr.bmax[x], lb);
    }
    entries_.push_back(e);
    gr.last = entries_.size();
  }
}

template <class Phase>
Complex PairSum::sum(const Vec3& s_rotated, const Phase& phase) const {
  const double s2 = s_rotated[0] * s_rotated[0] + s_rotated[1] * s_rotated[1] + s_rotated[2] * s_rotated[2];
  // The damping exp(-|S|^2 / 4p) once per distinct exponent sum.
  std::vector<double> damp(distinct_p_.size());
  for (std::size_t i = 0; i < damp.size(); ++i) damp[i] = std::exp(-0.25 * s2 / distinct_p_[i]);
  Complex f = 0.0;
  // Per axis t[j][i]: the transform factor of (x-Ax)^i (x-Bx)^j, from the
  // moments about A (t[0][i]) and t[j][i] = t[j-1][i+1] + (Ax-Bx) t[j-1][i].
  constexpr int n = 2 * 3 + 1;
  std::array<std::array<std::array<Complex, n>, 4>, 3> t;  // [axis][j][i]
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const Group& gr = groups_[g];
    const double d = gr.factor * damp[gr.ip];
    if (d == 0.0) continue;
    for (std::size_t x = 0; x < 3; ++x) {
      const int top = gr.amax[x] + gr.bmax[x];
      auto& tx = t[x];
      moments(top, gr.p, Complex(gr.centre[x] - gr.a[x], 0.5 * s_rotated[x] / gr.p), tx[0].data());
      for (int j = 1; j <= gr.bmax[x]; ++j)
        for (int i = 0; i <= top - j; ++i) tx[j][i] = tx[j - 1][i + 1] + gr.ab[x] * tx[j - 1][i];
    }
    Complex total = 0.0;
    for (std::size_t k = gr.first; k < gr.last; ++k) {
      const Entry& e = entries_[k];
      const Complex xy = times(t[0][e.pw[1]][e.pw[0]], t[1][e.pw[3]][e.pw[2]]);
      total += e.weight * times(xy, t[2][e.pw[5]][e.pw[4]]);
    }
    f += d * times(phase(g), total);
  }
  return f;
}

Complex PairSum::fhkl(const Vec3& s, const Vec3& s_rotated) const {
  return sum(s_rotated, [&](std::size_t g) {
    const Vec3& c = groups_[g].centre;
    const double phi = s[0] * c[0] + s[1] * c[1] + s[2] * c[2];
    return Complex(std::cos(phi), std::sin(phi));
  });
}

void PairSum::prepare_phases(const Mat3& uinv, const std::array<int, 3>& lo, const std::array<int, 3>& hi) {
  lo_ = lo;
  hi_ = hi;
  row_ = 0;
  for (std::size_t x = 0; x < 3; ++x) row_ += std::size_t(std::max(0, hi[x] - lo[x] + 1));
  phases_.assign(row_ * groups_.size(), Complex(0.0));
  const double two_pi = 2.0 * pi;
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const Vec3 f = mul(uinv, groups_[g].centre);
    Complex* row = phases_.data() + g * row_;
    for (std::size_t x = 0; x < 3; ++x) {
      for (int n = lo[x]; n <= hi[x]; ++n) {
        const double phi = two_pi * double(n) * f[x];
        *row++ = Complex(std::cos(phi), std::sin(phi));
      }
    }
  }
}

Complex PairSum::fhkl(const std::array<int, 3>& h, const Vec3& s, const Vec3& s_rotated) const {
  bool inside = !phases_.empty();
  for (std::size_t x = 0; x < 3 && inside; ++x) inside = h[x] >= lo_[x] && h[x] <= hi_[x];
  if (!inside) return fhkl(s, s_rotated);
  const std::size_t ix = std::size_t(h[0] - lo_[0]);
  const std::size_t iy = std::size_t(hi_[0] - lo_[0] + 1) + std::size_t(h[1] - lo_[1]);
  const std::size_t iz = std::size_t(hi_[0] - lo_[0] + 1) + std::size_t(hi_[1] - lo_[1] + 1) + std::size_t(h[2] - lo_[2]);
  return sum(s_rotated, [&](std::size_t g) {
    const Complex* row = phases_.data() + g * row_;
    return times(times(row[ix], row[iy]), row[iz]);
  });
}

}  // namespace vq::wave
