// Scattering factors and radial Fourier-Bessel transforms of the refinement.
//
// The Slater transform is the terminating series of
//   int_0^inf r^(n+2) exp(-zeta r) j_l(K r) dr
//     = sqrt(pi) K^l Gamma(n+l+3) / (2^(l+1) Gamma(l+3/2) zeta^(n+l+3))
//       2F1((n+l+3)/2, (n+l+4)/2; l+3/2; -u^2),    u = K/zeta,
// turned by Euler's transformation into
//   (1+u^2)^-(n+2) 2F1((l-n)/2, (l-n-1)/2; l+3/2; -u^2),
// a polynomial in u^2 of degree ceil((n-l)/2) (Abramowitz & Stegun 15.3.3,
// Gradshteyn & Ryzhik 6.621.1).
#include "refine/scatfac.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/error.hpp"
#include "common/fortran_format.hpp"

namespace vq::refine {

namespace {

constexpr double fourpi = 12.566370614359172;

[[noreturn]] void bad_kappa(const std::string& what, double kappa) {
  throw Error(ff::format("(' * * * ',a,' =',es14.6,' is not positive: radial functions undefined')", what,
                         kappa));
}

double factorial(int n) {
  double f = 1.0;
  for (int k = 2; k <= n; ++k) f *= k;
  return f;
}

}  // namespace

std::span<const double> fz_column(const Factor& factor, int col, int t) {
  return {&factor.fz(1, col, t), std::size_t(ntab)};
}

std::span<double> fz_column(Factor& factor, int col, int t) {
  return {&factor.fz(1, col, t), std::size_t(ntab)};
}

void inter(double s, std::span<const double> tab, double kappa, int n, double& f, double& dfdk) {
  if (!(kappa > 0.0)) bad_kappa("Expansion parameter kappa", kappa);
  if (tab.size() < std::size_t(ntab)) throw Error("inter: scattering table shorter than 200 points");
  const double u = s / kappa;
  const double c = u / table_step + 1.0;
  const int e = int(c);  // truncation
  if (e <= 0) return;    // s < 0: nothing to interpolate
  double v = 0.0, dv = 0.0;
  if (e >= ntab) {
    // Beyond the last point (1.99): its value.
    v = tab[ntab - 1];
  } else {
    // The parabola through points e, e + 1 and e + 2; in the last interval
    // (1.98 to 1.99) through the last three points, at t from 1 to 2.
    const int first = std::min(e, ntab - 2);
    double t = c - first;
    if (t < 1e-6) t = 0.0;
    const double t1 = tab[std::size_t(first - 1)], t2 = tab[std::size_t(first)], t3 = tab[std::size_t(first + 1)];
    v = t1 + t * (t2 - t1) + t * (t - 1.0) / 2.0 * (t3 - 2.0 * t2 + t1);
    dv = ((t - 1.5) * t1 + 2.0 * (1.0 - t) * t2 + (t - 0.5) * t3) * (-u / kappa) / table_step;
  }
  f = v;
  dfdk = dv;
  if (n >= 1) {
    const double kn = std::pow(kappa, n);
    f = v / kn;
    dfdk = dv / kn - f * n / kappa;
  }
}

double sphsc(const Factor& factor, int t, double s) {
  const double s2 = s * s;
  double f = factor.sph(13, t);
  for (int k = 1; k <= 6; ++k) f += factor.sph(2 * k - 1, t) * std::exp(-factor.sph(2 * k, t) * s2);
  return f;
}

std::vector<double> slater_series(int n, int l) {
  if (n < l || l < 0)
    throw Error(ff::format("(' * * * Slater function of power ',i0,' cannot carry order ',i0)", n, l));
  double dfact = 1.0;  // (2l+1)!!
  for (int k = 3; k <= 2 * l + 1; k += 2) dfact *= k;
  // (n+l+2)!/(n+2)! as a product, to stay exact for large n
  double h = 1.0;
  for (int k = n + 3; k <= n + l + 2; ++k) h *= k;
  h /= dfact;
  std::vector<double> coef{h};
  double a = (l - n - 1) / 2.0, b = (l - n) / 2.0, c = l + 1.5;
  double term = h;
  for (int j = 1; a != 0.0 && b != 0.0; ++j) {
    term *= -a * b / (c * j);
    coef.push_back(term);
    a += 1.0;
    b += 1.0;
    c += 1.0;
  }
  return coef;
}

void slater_transform(std::span<const double> coef, int n, int l, double u, double& f, double& udf) {
  const double u2 = u * u;
  const double c = (l == 0 ? 1.0 : std::pow(u, l)) / std::pow(1.0 + u2, n + 2);
  double sum = 0.0, dsum = 0.0, p = 1.0;
  for (std::size_t k = 0; k < coef.size(); ++k) {
    sum += coef[k] * p;
    dsum += 2.0 * double(k) * coef[k] * p;
    p *= u2;
  }
  f = c * sum;
  const double h = (u2 * (l - 2 * n - 4) + l) / (u2 + 1.0);
  udf = f * h + c * dsum;
}

void sl(const Pr& pr, double K, int n, int l, double zeta, int t, double& f, double& zdf) {
  if (!(zeta > 0.0)) bad_kappa("Slater exponent zeta*kappa'", zeta);
  const double u = K / zeta;
  double udf = 0.0;
  // ceil((n - l)/2) + 1 terms; the tabulated five suffice up to n - l = 8.
  if (n - l <= 8) {
    std::array<double, 5> coef{};
    for (int k = 1; k <= 5; ++k) coef[std::size_t(k - 1)] = pr.coef(k, l, t);
    slater_transform(coef, n, l, u, f, udf);
  } else {
    const std::vector<double> coef = slater_series(n, l);
    slater_transform(coef, n, l, u, f, udf);
  }
  zdf = -udf;  // zeta d/dzeta = -u d/du
}

void fnl(Factor& factor, const Pr& pr, const Parame& parame, const Zdummy& zdummy, double s,
         const Array1<int>& settab, int first, int last, int lmax) {
  const Array2<double>& z = zdummy.lzdum ? zdummy.zdum : parame.z;
  for (int i = first; i <= last; ++i) {
    const int t = settab(i);
    auto kappa = [&](int j) {
      const double k = z(j, i);
      if (!(k > 0.0)) {
        const std::string what = j == 0 ? ff::format("('Kappa set',i4,': kappa')", i)
                                        : ff::format("('Kappa set',i4,': kappa'' of order',i2)", i, j - 1);
        bad_kappa(what, k);
      }
      return k;
    };
    inter(s, fz_column(factor, 1, t), kappa(0), 0, factor.fi(2, i), factor.dfdzz(2, i));
    for (int l = 0; l <= lmax; ++l) {
      const double kp = kappa(l + 1);
      const int nl = factor.nxr(l, t);
      if (nl < 0) {
        inter(s, fz_column(factor, l + 2, t), kp, l, factor.fi(l + 3, i), factor.dfdzz(l + 3, i));
        continue;
      }
      double f = 0.0, zdf = 0.0;
      sl(pr, fourpi * s, nl, l, kp * factor.zeta(l, t), t, f, zdf);
      if (l > 0 && s > 0.0) {
        const double scale = std::pow(2.0 * s, l);
        f /= scale;
        zdf /= scale;
      }
      factor.fi(l + 3, i) = f;
      factor.dfdzz(l + 3, i) = zdf / kp;
    }
  }
}

void orbscat(const Wavefunction& wf, int mode, int t, int order, const std::array<int, 2>& pair,
             const std::array<double, 6>& kappas, std::span<double> buffer) {
  if (mode == 2) return;
  if (buffer.size() < std::size_t(ntab)) throw Error("orbscat: buffer shorter than 200 points");
  for (int j = 0; j < ntab; ++j) buffer[std::size_t(j)] = 0.0;
  if (order < 1 || order > lmax + 1)
    throw Error(ff::format("(' * * * orbscat: transform order ',i0,' outside 1..',i0)", order, lmax + 1));
  for (int k : pair)
    if (k < 1 || k > norb)
      throw Error(ff::format("(' * * * orbscat: orbital ',i0,' outside 1..',i0)", k, norb));
  const int l = order - 1;
  const double kappa = kappas[std::size_t(order == 1 ? 0 : order)];
  if (!(kappa > 0.0)) bad_kappa(ff::format("('Table',i4,': orbital expansion parameter')", t), kappa);

  struct Prim {
    double c;     // coefficient times the primitive's normalisation
    double zeta;  // 1/Angstrom
    int n;
  };
  auto primitives = [&](int k) {
    std::vector<Prim> p;
    for (int j = 1; j <= wf.nbf(k, t); ++j) {
      const int n = wf.nr(k, j, t);
      const double zeta = wf.bx(k, j, t);
      if (n < 1 || !(zeta > 0.0))
        throw Error(ff::format("(' * * * Table',i4,', orbital',i3,', function',i3,': power',i3,' exponent',"
                               "es13.5,' not usable')",
                               t, k, j, n, zeta));
      const double norm = std::pow(2.0 * zeta, n + 0.5) / std::sqrt(factorial(2 * n));
      p.push_back({wf.bc(k, j, t) * norm, zeta, n});
    }
    return p;
  };
  const std::vector<Prim> pa = primitives(pair[0]), pb = primitives(pair[1]);

  for (const Prim& a : pa) {
    for (const Prim& b : pb) {
      // a b r^(p) exp(-Z r) with p = na + nb - 2: weight times the normalised transform
      const int p = a.n + b.n - 2;
      const double zsum = a.zeta + b.zeta;
      if (p < l)
        throw Error(ff::format("(' * * * Table',i4,': orbital product of power',i3,' cannot carry order',i2)",
                               t, p, l));
      const double weight = a.c * b.c * factorial(p + 2) / std::pow(zsum, p + 3);
      const std::vector<double> coef = slater_series(p, l);
      double s = 0.0;
      for (int j = 0; j < ntab; ++j) {
        double f = 0.0, udf = 0.0;
        slater_transform(coef, p, l, fourpi * s / kappa / zsum, f, udf);
        buffer[std::size_t(j)] += weight * f;
        s += table_step;
      }
    }
  }
}

void transo(int L, int N, double alpha, double t, std::span<double> v) {
  constexpr int nmax = 15;
  if (L < 1 || L > nmax + 1 || N < 0 || N > nmax || v.size() < std::size_t(L))
    throw Error(ff::format("(' * * * transo: orders ',i0,' and power ',i0,' outside 1..',i0,' and 0..',i0)", L, N,
                           nmax + 1, nmax));
  if (!(alpha > 0.0)) bad_kappa("Radial integral exponent", alpha);
  const double d = t * t + alpha * alpha;
  std::array<double, nmax + 2> a{};  // a[k]: the integral of power k for the current order
  a[1] = 1.0 / d;
  for (int l = 0; l < L; ++l) {
    for (int k = l + 1; k <= N - 1; ++k)
      a[std::size_t(k + 1)] =
          (2.0 * alpha * k * a[std::size_t(k)] - double(k - l - 1) * (k + l) * a[std::size_t(k - 1)]) / d;
    v[std::size_t(l)] = N < l + 1 ? 0.0 : a[std::size_t(N)];
    if (l == L - 1) break;
    a[std::size_t(l + 2)] = 2.0 * t * (l + 1) * a[std::size_t(l + 1)] / d;
    a[std::size_t(l + 1)] = 0.0;
  }
}

void itpjl(Factor& factor, int t, int l) {
  std::span<double> col = fz_column(factor, l + 2, t);
  if (l == 0) {
    col[0] = std::round(col[0]);
    return;
  }
  const double f2 = col[1], f3 = col[2];
  double s = 0.0;
  for (int j = 1; j < ntab; ++j) {
    s += table_step;
    col[std::size_t(j)] /= std::pow(2.0 * s, l);
  }
  col[0] = (4.0 * f2 - f3 / std::pow(2.0, l)) / (3.0 * std::pow(2.0 * table_step, l));
}

}  // namespace vq::refine
