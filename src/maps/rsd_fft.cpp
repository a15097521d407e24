// Mixed-radix in-place transforms (after R. C. Singleton, IEEE Trans. Audio
// Electroacoust. AU-17 (1969) 93, in the descriptor form of the crystallographic
// FFT programs of L. F. Ten Eyck, Acta Cryst. A29 (1973) 183).
#include "maps/rsd_fft.hpp"

#include "common/error.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

namespace vq::maps::rsd {

namespace {

struct Cx {
  double re = 0.0;
  double im = 0.0;
};

inline Cx operator+(Cx a, Cx b) { return {a.re + b.re, a.im + b.im}; }
inline Cx operator-(Cx a, Cx b) { return {a.re - b.re, a.im - b.im}; }
inline Cx operator*(double s, Cx a) { return {s * a.re, s * a.im}; }
inline Cx mul(Cx a, Cx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
// -i a
inline Cx minus_i(Cx a) { return {a.im, -a.re}; }

// The f-point transform of x in place (kernel exp(-2 pi i r s / f)).
template <int F>
inline void dft(Cx* x);

template <>
inline void dft<2>(Cx* x) {
  const Cx a = x[0], b = x[1];
  x[0] = a + b;
  x[1] = a - b;
}

template <>
inline void dft<3>(Cx* x) {
  constexpr double s60 = 0.86602540378443864676;  // sin 60 degrees
  const Cx t = x[1] + x[2];
  const Cx u = x[0] - 0.5 * t;
  const Cx v = minus_i(s60 * (x[1] - x[2]));
  x[0] = x[0] + t;
  x[1] = u + v;
  x[2] = u - v;
}

template <>
inline void dft<4>(Cx* x) {
  const Cx a = x[0] + x[2], b = x[0] - x[2];
  const Cx c = x[1] + x[3], d = minus_i(x[1] - x[3]);
  x[0] = a + c;
  x[1] = b + d;
  x[2] = a - c;
  x[3] = b - d;
}

template <>
inline void dft<5>(Cx* x) {
  const double c1 = std::cos(0.4 * std::numbers::pi), s1 = std::sin(0.4 * std::numbers::pi);  // 72 degrees
  const double c2 = std::cos(0.8 * std::numbers::pi), s2 = std::sin(0.8 * std::numbers::pi);  // 144 degrees
  const Cx p1 = x[1] + x[4], m1 = x[1] - x[4];
  const Cx p2 = x[2] + x[3], m2 = x[2] - x[3];
  const Cx a1 = x[0] + c1 * p1 + c2 * p2;
  const Cx a2 = x[0] + c2 * p1 + c1 * p2;
  const Cx b1 = minus_i(s1 * m1 + s2 * m2);
  const Cx b2 = minus_i(s2 * m1 - s1 * m2);
  x[0] = x[0] + p1 + p2;
  x[1] = a1 + b1;
  x[4] = a1 - b1;
  x[2] = a2 + b2;
  x[3] = a2 - b2;
}

// A length's passes, twiddles exp(-2 pi i k / n) and the frequency that
// ends at each position after the passes (decimation in frequency leaves
// the results in digit-reversed order).
struct Plan {
  int n = 1;
  std::vector<int> radices;
  std::vector<Cx> tw;
  std::vector<int> freq;
};

Plan make_plan(int n) {
  Plan p;
  p.n = n;
  for (int f : srfp(n).factors) {
    if (f > 1) p.radices.push_back(f);
  }
  p.tw.resize(std::size_t(n));
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * double(k) / double(n);
    p.tw[std::size_t(k)] = {std::cos(a), -std::sin(a)};
  }
  // Position P = sum s_i n / (r_1 .. r_i), frequency q = sum s_i r_1 .. r_(i-1).
  p.freq.assign(std::size_t(n), 0);
  for (int pos = 0; pos < n; ++pos) {
    int rest = pos, span = n, weight = 1, q = 0;
    for (int r : p.radices) {
      span /= r;
      q += (rest / span) * weight;
      rest %= span;
      weight *= r;
    }
    p.freq[std::size_t(pos)] = q;
  }
  return p;
}

// One radix-F pass over nb sequences (starts a + k sb) whose blocks are
// span points long: the F-point transforms of the points at distance
// span / F, output s times exp(-2 pi i s j / span) for twiddle index j.
template <int F>
void radix_pass(double* a, long dist, const Plan& p, int span, long nb, long sb) {
  const int m = span / F;
  const int step = p.n / span;
  const long gap = long(m) * dist;
  for (int b = 0; b < p.n; b += span) {
    for (int j = 0; j < m; ++j) {
      Cx w[F];
      for (int s = 1; s < F; ++s) w[s] = p.tw[std::size_t(s * j * step)];
      double* p0 = a + long(b + j) * dist;
      for (long k = 0; k < nb; ++k) {
        double* q = p0 + k * sb;
        Cx x[F];
        for (int r = 0; r < F; ++r) x[r] = {q[r * gap], q[r * gap + 1]};
        dft<F>(x);
        if (j != 0) {
          for (int s = 1; s < F; ++s) x[s] = mul(x[s], w[s]);
        }
        for (int r = 0; r < F; ++r) {
          q[r * gap] = x[r].re;
          q[r * gap + 1] = x[r].im;
        }
      }
    }
  }
}

// The passes and the permutation for nb sequences starting at a + k sb.
void transform(double* a, long dist, const Plan& p, long nb, long sb, std::vector<Cx>& tmp) {
  int span = p.n;
  for (int r : p.radices) {
    switch (r) {
      case 2: radix_pass<2>(a, dist, p, span, nb, sb); break;
      case 3: radix_pass<3>(a, dist, p, span, nb, sb); break;
      case 4: radix_pass<4>(a, dist, p, span, nb, sb); break;
      default: radix_pass<5>(a, dist, p, span, nb, sb); break;
    }
    span /= r;
  }
  tmp.resize(std::size_t(p.n) * std::size_t(nb));
  for (int pos = 0; pos < p.n; ++pos) {
    Cx* t = tmp.data() + std::size_t(p.freq[std::size_t(pos)]) * std::size_t(nb);
    const double* q = a + long(pos) * dist;
    for (long k = 0; k < nb; ++k) t[k] = {q[k * sb], q[k * sb + 1]};
  }
  for (int f = 0; f < p.n; ++f) {
    const Cx* t = tmp.data() + std::size_t(f) * std::size_t(nb);
    double* q = a + long(f) * dist;
    for (long k = 0; k < nb; ++k) {
      q[k * sb] = t[k].re;
      q[k * sb + 1] = t[k].im;
    }
  }
}

long count(long extent, long step) { return step > 0 && extent > 0 ? (extent + step - 1) / step : 1; }

// Runs fn(start, nb, sb) over the batch: one sequence at a time when the
// points of a sequence lie closer together than the sequences, else the
// range with the smaller step as the inner batch.
template <class Fn>
void over_batch(const FftDims& d, Fn&& fn) {
  struct Range {
    long n, step;
  };
  Range outer{count(d.extent1, d.step1), d.step1}, inner{count(d.extent2, d.step2), d.step2};
  if (inner.n == 1 || (outer.n > 1 && outer.step < inner.step)) std::swap(outer, inner);
  if (d.dist <= inner.step) {
    for (long i = 0; i < outer.n; ++i) {
      for (long j = 0; j < inner.n; ++j) fn(i * outer.step + j * inner.step, 1L, 0L);
    }
  } else {
    for (long i = 0; i < outer.n; ++i) fn(i * outer.step, inner.n, inner.step);
  }
}

}  // namespace

FactorPlan srfp(int n, int max_prime, int max_radix) {
  FactorPlan plan;
  if (n < 2) return plan;
  std::vector<int> unpaired;
  int rest = n;
  for (int p = 2; rest > 1;) {
    if (rest % p != 0) {
      ++p;
      continue;
    }
    if (p > max_prime) {
      throw Error("Fourier transform of length " + std::to_string(n) + ": prime factor " + std::to_string(p) +
                  " above " + std::to_string(max_prime));
    }
    rest /= p;
    if (rest % p == 0) {
      rest /= p;
      plan.squares.push_back(p);
    } else {
      unpaired.push_back(p);
      plan.unpaired_product *= p;
    }
  }
  plan.factors.assign(plan.squares.rbegin(), plan.squares.rend());
  plan.factors.insert(plan.factors.end(), unpaired.begin(), unpaired.end());
  plan.factors.insert(plan.factors.end(), plan.squares.begin(), plan.squares.end());
  if (max_radix >= 4) {
    for (std::size_t i = 0; i + 1 < plan.factors.size(); ++i) {
      if (plan.factors[i] == 2 && plan.factors[i + 1] == 2) {
        plan.factors[i] = 1;
        plan.factors[i + 1] = 4;
        ++i;
      }
    }
  }
  return plan;
}

void cmplft(double* data, int n, const FftDims& d) {
  if (n < 2) return;
  const Plan p = make_plan(n);
  std::vector<Cx> tmp;
  over_batch(d, [&](long start, long nb, long sb) { transform(data + start, d.dist, p, nb, sb, tmp); });
}

void hermft(double* data, int n, const FftDims& d) {
  if (n < 1) return;
  // Cosine and sine of pi j / n.
  std::vector<Cx> cs(std::size_t(n / 2 + 1));
  for (int j = 0; j <= n / 2; ++j) {
    const double a = std::numbers::pi * double(j) / double(n);
    cs[std::size_t(j)] = {std::cos(a), std::sin(a)};
  }
  over_batch(d, [&](long start, long nb, long sb) {
    for (long k = 0; k < nb; ++k) {
      double* x = data + start + k * sb;
      const double x0 = x[0], y0 = x[1];
      x[0] = x0 + y0;
      x[1] = x0 - y0;
      for (int j = 1; j <= n / 2; ++j) {
        double* pj = x + long(j) * d.dist;
        double* pn = x + long(n - j) * d.dist;
        const double c = cs[std::size_t(j)].re, s = cs[std::size_t(j)].im;
        const double pp = pj[0], qq = pn[0], o = pj[1], nn = pn[1];
        const double r = (pp - qq) * s - (o + nn) * c;
        const double m = (pp - qq) * c + (o + nn) * s;
        pj[0] = pp + qq + r;
        pj[1] = o - nn + m;
        pn[0] = pp + qq - r;
        pn[1] = m - (o - nn);
      }
    }
  });
  cmplft(data, n, d);
}

}  // namespace vq::maps::rsd
