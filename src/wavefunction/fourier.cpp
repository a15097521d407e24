// Analytic transforms of Gaussian products and the structure factor sum.
#include "wavefunction/fourier.hpp"

#include <algorithm>
#include <cmath>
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

// Moments 0..n of the normal distribution of mean z and variance 1/(2p):
// M_j = z M_{j-1} + (j-1)/(2p) M_{j-2}.
void moments(int n, double p, Complex z, Complex* m) {
  m[0] = 1.0;
  if (n >= 1) m[1] = z;
  const double var = 0.5 / p;
  for (int j = 2; j <= n; ++j) m[j] = z * m[j - 1] + double(j - 1) * var * m[j - 2];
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
    const double px = (alpha * a[x] + beta * b[x]) / p;
    Complex axis = 0.0;
    for (int j = 0; j <= l1[x] + l2[x]; ++j)
      axis += fj(j, l1[x], l2[x], -a[x], -b[x]) * g(j, p, Complex(p * px, 0.5 * s[x]));
    t *= axis;
    ab2 += (a[x] - b[x]) * (a[x] - b[x]);
    s2 += s[x] * s[x];
  }
  return t * std::pow(pi / p, 1.5) * std::exp(-(alpha * beta * ab2 + 0.25 * s2) / p);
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
  std::vector<Raw> raw;
  std::size_t ij = 0;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j, ++ij) {
      if (!(std::abs(pij[ij]) > pij_threshold)) continue;
      if (shell[i] <= shell[j]) {
        raw.push_back({shell[i], shell[j], i, j, pij[ij]});
      } else {
        raw.push_back({shell[j], shell[i], j, i, pij[ij]});
      }
    }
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
        gr.centre[x] = (a.exponent * pa[x] + b.exponent * pb[x]) / gr.p;
        ab2 += (pa[x] - pb[x]) * (pa[x] - pb[x]);
      }
      gr.factor = std::pow(pi / gr.p, 1.5) * std::exp(-a.exponent * b.exponent * ab2 / gr.p);
      gr.first = gr.last = entries_.size();
      groups_.push_back(gr);
    }
    Group& gr = groups_.back();
    Entry e;
    e.weight = raw[r].weight;
    for (std::size_t x = 0; x < 3; ++x) {
      const int la = type_powers[std::size_t(a.type)][x], lb = type_powers[std::size_t(b.type)][x];
      for (int j = 0; j <= la + lb; ++j) e.c[x][std::size_t(j)] = fj(j, la, lb, -pa[x], -pb[x]);
      gr.lmax[x] = std::max(gr.lmax[x], la + lb);
    }
    entries_.push_back(e);
    gr.last = entries_.size();
  }
}

Complex PairSum::fhkl(const Vec3& s, const Vec3& s_rotated) const {
  const double s2 = s_rotated[0] * s_rotated[0] + s_rotated[1] * s_rotated[1] + s_rotated[2] * s_rotated[2];
  Complex f = 0.0;
  std::array<std::array<Complex, 7>, 3> m;
  for (const Group& gr : groups_) {
    const double damp = gr.factor * std::exp(-0.25 * s2 / gr.p);
    if (damp == 0.0) continue;
    for (std::size_t x = 0; x < 3; ++x)
      moments(gr.lmax[x], gr.p, Complex(gr.centre[x], 0.5 * s_rotated[x] / gr.p), m[x].data());
    Complex sum = 0.0;
    for (std::size_t k = gr.first; k < gr.last; ++k) {
      const Entry& e = entries_[k];
      Complex t = e.weight;
      for (std::size_t x = 0; x < 3; ++x) {
        Complex axis = 0.0;
        for (int j = 0; j <= gr.lmax[x]; ++j) axis += e.c[x][std::size_t(j)] * m[x][std::size_t(j)];
        t *= axis;
      }
      sum += t;
    }
    const double phi = s[0] * gr.centre[0] + s[1] * gr.centre[1] + s[2] * gr.centre[2];
    f += damp * Complex(std::cos(phi), std::sin(phi)) * sum;
  }
  return f;
}

}  // namespace vq::wave
