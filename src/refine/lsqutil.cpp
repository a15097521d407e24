// Small numerical routines of the least-squares code (see lsqutil.hpp).
#include "refine/lsqutil.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/vqtextio.hpp"
#include "refine/matview.hpp"
#include "refine/modules.hpp"
#include "refine/utilities.hpp"

namespace vq::refine {

// Works out index tables, decompositions, sparse copies and rigid-bond values in storage that the
// caller owns, and keeps no state between calls. The matrix routines wrap their spans in the
// 1-based Mat and Vec views, so loops count from 1 while storage starts at 0. Loops go by n, m and
// the leading dimensions, not by span lengths, so the caller must size the spans to match. The
// routines chain through their results: a table from sort_index can be inverted by rank or guide
// exsv from the smallest value upward, and adat can rebuild a matrix from the vectors and values
// that jacobi gives.
void sort_index(int n, std::span<const double> arr, std::span<int> indx) {
  // indexx works on 1-based vectors.
  std::vector<double> keys(std::size_t(std::max(n, 0)) + 1, 0.0);
  std::copy_n(arr.begin(), std::max(n, 0), keys.begin() + 1);
  std::vector<int> ix;
  indexx(n, keys, ix);
  std::copy_n(ix.begin() + 1, std::max(n, 0), indx.begin());
}

// Inverts the permutation in one pass: indx = (3, 1, 2) gives irank = (2, 3, 1). indx must hold
// each of 1..n once, since a repeated value would leave another entry of irank unwritten.
void rank(int n, std::span<const int> indx, std::span<int> irank) {
  for (int j = 1; j <= n; ++j) irank[std::size_t(indx[std::size_t(j - 1)] - 1)] = j;
}

void jacobi(std::span<double> as, int n, int np, std::span<double> ds, std::span<double> vs, int& nrot,
            std::span<double> bs, std::span<double> zs) {
  const Mat<double> a{as.data(), np}, v{vs.data(), np};
  const Vec<double> d{ds.data()}, b{bs.data()}, z{zs.data()};
  for (int ip = 1; ip <= n; ++ip) {
    for (int iq = 1; iq <= n; ++iq) v(ip, iq) = 0.0;
    v(ip, ip) = 1.0;
    // b keeps the diagonal as it stood at the start of a sweep and z collects that sweep's
    // changes. Rebuilding d from b + z after the sweep limits the rounding error that many small
    // updates would pile up.
    b(ip) = d(ip) = a(ip, ip);
    z(ip) = 0.0;
  }
  nrot = 0;
  for (int sweep = 1; sweep <= 50; ++sweep) {
    double sm = 0.0;
    for (int ip = 1; ip <= n - 1; ++ip)
      for (int iq = ip + 1; iq <= n; ++iq) sm += std::abs(a(ip, iq));
    if (sm == 0.0) return;
    // The first three sweeps rotate just the larger elements: n = 3 and sm = 0.9 give a threshold
    // of 0.02. Later sweeps use 0, so any remaining non-zero element qualifies.
    const double tresh = sweep < 4 ? 0.2 * sm / (double(n) * n) : 0.0;
    for (int ip = 1; ip <= n - 1; ++ip) {
      for (int iq = ip + 1; iq <= n; ++iq) {
        const double g = 100.0 * std::abs(a(ip, iq));
        // After four sweeps, an element is simply zeroed when even 100 times its size changes
        // neither diagonal value in double precision.
        if (sweep > 4 && std::abs(d(ip)) + g == std::abs(d(ip)) && std::abs(d(iq)) + g == std::abs(d(iq))) {
          a(ip, iq) = 0.0;
        } else if (std::abs(a(ip, iq)) > tresh) {
          double h = d(iq) - d(ip);
          double t;
          // When h dwarfs the element, theta squared could overflow, so t = 1/(2 theta) is taken
          // directly as a/h.
          if (std::abs(h) + g == std::abs(h)) {
            t = a(ip, iq) / h;
          } else {
            const double theta = 0.5 * h / a(ip, iq);
            // This is the smaller root of t^2 + 2 t theta - 1 = 0, which keeps the rotation within
            // 45 degrees. For diagonal (2, 2) and element 1, theta = 0 and t = 1, and d becomes
            // (1, 3).
            t = 1.0 / (std::abs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double c = 1.0 / std::sqrt(1.0 + t * t);
          const double s = t * c;
          const double tau = s / (1.0 + c);
          h = t * a(ip, iq);
          z(ip) -= h;
          z(iq) += h;
          d(ip) -= h;
          d(iq) += h;
          a(ip, iq) = 0.0;
          // With tau = s/(1+c), these forms equal c*x - s*y and s*x + c*y, but are written as
          // small corrections to the old values, which loses less to rounding.
          auto rotate = [&](double& x, double& y) {
            const double gx = x, hy = y;
            x = gx - s * (hy + gx * tau);
            y = hy + s * (gx - hy * tau);
          };
          // The three loops stay above the diagonal, so the diagonal and lower triangle of a still
          // hold the input matrix afterwards.
          for (int j = 1; j <= ip - 1; ++j) rotate(a(j, ip), a(j, iq));
          for (int j = ip + 1; j <= iq - 1; ++j) rotate(a(ip, j), a(j, iq));
          for (int j = iq + 1; j <= n; ++j) rotate(a(ip, j), a(iq, j));
          for (int j = 1; j <= n; ++j) rotate(v(j, ip), v(j, iq));
          ++nrot;
        }
      }
    }
    for (int ip = 1; ip <= n; ++ip) {
      b(ip) += z(ip);
      d(ip) = b(ip);
      z(ip) = 0.0;
    }
  }
  vqtextio("   50 iterations should never happen in jacobi");
}

void rgb(const Model& m, int ia, int ib, std::array<double, 6>& c, double& dist, double& dist2, double& dmsd) {
  const auto& xyz = m.parame.xyz;
  const auto& met = m.metric.m;  // position k of the cell record at met[k-1]
  double delta[3], p[3] = {0, 0, 0}, w[3] = {0, 0, 0};
  for (int k = 1; k <= 3; ++k) delta[k - 1] = xyz(ia, k) - xyz(ib, k);
  // M (orthogonalisation, positions 43..51) and N = (M diag(a*,b*,c*))^t M
  // (positions 67..75), both column after column.
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      p[i] += met[std::size_t(42 + i + 3 * j)] * delta[j];
      w[i] += met[std::size_t(66 + i + 3 * j)] * delta[j];
    }
  dist2 = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
  dist = std::sqrt(dist2);
  // The mixed terms are doubled because U12, U13 and U23 each occur twice in the symmetric tensor:
  // w = (1, 2, 3) gives (1, 4, 9, 4, 6, 12). c is not divided by dist2 here; the sum for dmsd does
  // that itself.
  c = {w[0] * w[0], w[1] * w[1], w[2] * w[2], 2 * w[0] * w[1], 2 * w[0] * w[2], 2 * w[1] * w[2]};
  dmsd = 0.0;
  for (int k = 1; k <= 6; ++k) dmsd += (m.parame.b2(ia, k) - m.parame.b2(ib, k)) * c[std::size_t(k - 1)] / dist2;
}

void svdcmp1(std::span<double> as, int m, int n, int mp, int np, std::span<double> ws, std::span<double> vs,
             std::span<double> rv1s) {
  const Mat<double> a{as.data(), mp}, v{vs.data(), np};
  const Vec<double> w{ws.data()}, rv1{rv1s.data()};
  double g = 0.0, scale = 0.0, anorm = 0.0;
  int l = 1;
  // Householder reduction to bidiagonal form.
  for (int i = 1; i <= n; ++i) {
    l = i + 1;
    // g and scale still come from the previous row step, so this stores the element above the
    // diagonal; for i = 1 it is 0.
    rv1(i) = scale * g;
    g = 0.0;
    double s = 0.0;
    scale = 0.0;
    if (i <= m) {
      for (int k = i; k <= m; ++k) scale += std::abs(a(k, i));
      if (scale != 0.0) {
        for (int k = i; k <= m; ++k) {
          a(k, i) /= scale;
          s += a(k, i) * a(k, i);
        }
        double f = a(i, i);
        // g takes the sign opposite to f so that f - g cannot cancel. A column (3, 4) has scale 7
        // and g = -5/7, so w becomes -5.
        g = -sign(std::sqrt(s), f);
        const double h = f * g - s;
        a(i, i) = f - g;
        for (int j = l; j <= n; ++j) {
          s = 0.0;
          for (int k = i; k <= m; ++k) s += a(k, i) * a(k, j);
          f = s / h;
          for (int k = i; k <= m; ++k) a(k, j) += f * a(k, i);
        }
        for (int k = i; k <= m; ++k) a(k, i) *= scale;
      }
    }
    w(i) = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; ++k) scale += std::abs(a(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; ++k) {
          a(i, k) /= scale;
          s += a(i, k) * a(i, k);
        }
        const double f = a(i, l);
        g = -sign(std::sqrt(s), f);
        const double h = f * g - s;
        a(i, l) = f - g;
        // rv1(l..n) serves as scratch here; each entry gets its final value at the top of its own
        // later pass.
        for (int k = l; k <= n; ++k) rv1(k) = a(i, k) / h;
        for (int j = l; j <= m; ++j) {
          s = 0.0;
          for (int k = l; k <= n; ++k) s += a(j, k) * a(i, k);
          for (int k = l; k <= n; ++k) a(j, k) += s * rv1(k);
        }
        for (int k = l; k <= n; ++k) a(i, k) *= scale;
      }
    }
    // anorm is the yardstick of the QR stage: a value counts as negligible when adding it to anorm
    // changes nothing.
    anorm = std::max(anorm, std::abs(w(i)) + std::abs(rv1(i)));
  }
  // Accumulation of the right-hand transformations.
  for (int i = n; i >= 1; --i) {
    // g and l carry over from the pass for i + 1, so the loop must run downward; the pass for i =
    // n skips this block and sets them.
    if (i < n) {
      if (g != 0.0) {
        for (int j = l; j <= n; ++j) v(j, i) = (a(i, j) / a(i, l)) / g;  // double division avoids underflow
        for (int j = l; j <= n; ++j) {
          double s = 0.0;
          for (int k = l; k <= n; ++k) s += a(i, k) * v(k, j);
          for (int k = l; k <= n; ++k) v(k, j) += s * v(k, i);
        }
      }
      for (int j = l; j <= n; ++j) v(i, j) = v(j, i) = 0.0;
    }
    v(i, i) = 1.0;
    g = rv1(i);
    l = i;
  }
  // Accumulation of the left-hand transformations.
  for (int i = std::min(m, n); i >= 1; --i) {
    l = i + 1;
    g = w(i);
    // The row vectors stored right of the diagonal are spent once V is built, so this stage must
    // follow the right-hand one.
    for (int j = l; j <= n; ++j) a(i, j) = 0.0;
    if (g != 0.0) {
      g = 1.0 / g;
      for (int j = l; j <= n; ++j) {
        double s = 0.0;
        for (int k = l; k <= m; ++k) s += a(k, i) * a(k, j);
        const double f = (s / a(i, i)) * g;
        for (int k = i; k <= m; ++k) a(k, j) += f * a(k, i);
      }
      for (int j = i; j <= m; ++j) a(j, i) *= g;
    } else {
      for (int j = i; j <= m; ++j) a(j, i) = 0.0;
    }
    a(i, i) += 1.0;
  }
  // Diagonalisation of the bidiagonal form: implicit-shift QR.
  for (int k = n; k >= 1; --k) {
    for (int its = 1; its <= 30; ++its) {
      bool split = true;  // rv1(l) not negligible: cancel it
      int nm = 0;
      for (l = k; l >= 1; --l) {
        nm = l - 1;
        // rv1(1) is always 0; testing l == 1 keeps w(0) out of reach even
        // when the matrix holds non-numbers.
        if (l == 1 || std::abs(rv1(l)) + anorm == anorm) {
          split = false;
          break;
        }
        if (std::abs(w(nm)) + anorm == anorm) break;
      }
      if (split) {
        // w(nm) is negligible, so rotations of columns nm and i of U chase rv1(l) out of the
        // matrix, leaving a block that can be treated alone.
        double c = 0.0, s = 1.0;
        for (int i = l; i <= k; ++i) {
          const double f = s * rv1(i);
          rv1(i) = c * rv1(i);
          if (std::abs(f) + anorm == anorm) break;
          g = w(i);
          double h = pythag(f, g);
          w(i) = h;
          h = 1.0 / h;
          c = g * h;
          s = -f * h;
          for (int j = 1; j <= m; ++j) {
            const double y = a(j, nm), z = a(j, i);
            a(j, nm) = y * c + z * s;
            a(j, i) = -y * s + z * c;
          }
        }
      }
      double z = w(k);
      if (l == k) {  // converged: make the singular value non-negative
        if (z < 0.0) {
          // Turning the sign of column k of V together with w(k) leaves the product U diag(w) V^t
          // unchanged.
          w(k) = -z;
          for (int j = 1; j <= n; ++j) v(j, k) = -v(j, k);
        }
        break;
      }
      if (its == 30) break;  // left as it is
      double x = w(l);
      nm = k - 1;
      double y = w(nm);
      g = rv1(nm);
      double h = rv1(k);
      // The shift comes from the trailing 2 x 2 block of the bidiagonal form, to speed up the
      // convergence of w(k).
      double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
      g = pythag(f, 1.0);
      f = ((x - z) * (x + z) + h * ((y / (f + sign(g, f))) - h)) / x;
      double c = 1.0, s = 1.0;
      for (int j = l; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1(i);
        y = w(i);
        h = s * g;
        g = c * g;
        z = pythag(f, h);
        rv1(j) = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = -x * s + g * c;
        h = y * s;
        y = y * c;
        for (int jj = 1; jj <= n; ++jj) {
          x = v(jj, j);
          z = v(jj, i);
          v(jj, j) = x * c + z * s;
          v(jj, i) = -x * s + z * c;
        }
        z = pythag(f, h);
        w(j) = z;
        // With z = 0 any rotation would do, so the previous c and s stay in use and no division by
        // zero occurs.
        if (z != 0.0) {
          z = 1.0 / z;
          c = f * z;
          s = h * z;
        }
        f = c * g + s * y;
        x = -s * g + c * y;
        for (int jj = 1; jj <= m; ++jj) {
          y = a(jj, j);
          z = a(jj, i);
          a(jj, j) = y * c + z * s;
          a(jj, i) = -y * s + z * c;
        }
      }
      rv1(l) = 0.0;
      rv1(k) = f;
      w(k) = x;
    }
  }
}

double exsv(std::span<double> ds, int n, double cut, int& nsing, std::span<const int> indx, double& rc) {
  const Vec<double> d{ds.data()};
  auto ix = [&](int k) { return indx[std::size_t(k - 1)]; };
  // dmax is read before the loop can zero anything. With d = (5, 0.001, 2), indx = (2, 3, 1) and
  // cut = 0.001, the limit is 0.005, d(2) is zeroed, nsing = 1 and the result is 2/5 = 0.4.
  const double dmax = d(ix(n));
  const double t = cut * dmax;
  int k = 1;
  while (k <= n && d(ix(k)) <= t) {
    d(ix(k)) = 0.0;
    ++k;
  }
  nsing = k - 1;
  const double c = k <= n ? d(ix(k)) : 0.0;
  if (dmax == 0.0) {
    rc = 1.0;
    return c;
  }
  rc = std::abs(c / dmax);
  return c / dmax;
}

void sprsin(std::span<const double> as, int n, int np, double thresh, int nmax, std::span<double> sa,
            std::span<int> ija, int& ierr, int& kout) {
  const Mat<const double> a{as.data(), np};
  ierr = 0;
  kout = 0;
  if (n + 1 > nmax) {
    ierr = 1;
    return;
  }
  for (int j = 1; j <= n; ++j) sa[std::size_t(j - 1)] = a(j, j);
  ija[0] = n + 2;
  int k = n + 1;
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= n; ++j) {
      // The negated test also drops non-numbers, for which every comparison is false.
      if (j == i || !(std::abs(a(i, j)) >= thresh)) continue;
      if (++k > nmax) {
        ierr = 1;
        kout = k - 1;
        return;
      }
      sa[std::size_t(k - 1)] = a(i, j);
      ija[std::size_t(k - 1)] = j;
    }
    // A row with nothing stored gets the same start as the row after it. For rows (4, 1) and (0,
    // 3) with thresh 0.5, ija starts 4, 5, 5, sa(4) = 1, ija(4) = 2 and kout = 4.
    ija[std::size_t(i)] = k + 1;
  }
  kout = k;
}

void adat(std::span<double> as, std::span<const double> d, std::span<double> w, int n, int np) {
  const Mat<double> a{as.data(), np};
  for (int i = 1; i <= n; ++i) {
    for (int j = i; j <= n; ++j) {
      double s = 0.0;
      for (int k = 1; k <= n; ++k) s += a(i, k) * a(j, k) * d[std::size_t(k - 1)];
      // Row i is collected in w because its old elements are needed until the last j. Rows below i
      // are still unchanged, and finished rows are not read again, so the product can be formed in
      // place.
      w[std::size_t(j - 1)] = s;
    }
    for (int j = i; j <= n; ++j) a(i, j) = w[std::size_t(j - 1)];
  }
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) a(j, i) = a(i, j);
}

}  // namespace vq::refine
