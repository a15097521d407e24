// Small matrix and number routines shared with the refinement program.
#include "setup/refine_services.hpp"

#include <cmath>

namespace vq::setup {

Mat3 double_(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// rad is the number of radians in one degree, so c = 0.5 gives 60. The clamp matters because
// rounding can push a cosine just past 1, where acos returns NaN.
double arccos(double& c, double rad) {
  if (c > 1.0) c = 1.0;
  if (c < -1.0) c = -1.0;
  if (c == 0.0) return 90.0;
  return std::acos(c) / rad;
}

// Orders build up: n = 2 fills v[3..8], n = 3 also v[9..18], n = 4 also v[19..33]. Callers depend
// on the order of the products within each block.
void prod(std::span<double> v, int n) {
  if (n < 2) return;
  const double x = v[0], y = v[1], z = v[2];
  const double p2[6] = {x * x, y * y, z * z, x * y, x * z, y * z};
  for (int i = 0; i < 6; ++i) v[std::size_t(3 + i)] = p2[i];
  if (n < 3) return;
  const double p3[10] = {x * x * x, y * y * y, z * z * z, x * x * y, x * y * y,
                         x * x * z, x * z * z, y * y * z, y * z * z, x * y * z};
  for (int i = 0; i < 10; ++i) v[std::size_t(9 + i)] = p3[i];
  if (n < 4) return;
  const double p4[15] = {x * x * x * x, y * y * y * y, z * z * z * z, x * x * x * y, x * y * y * y,
                         x * x * x * z, x * z * z * z, y * y * y * z, y * z * z * z, x * x * y * y,
                         x * x * z * z, y * y * z * z, x * x * y * z, x * y * y * z, x * y * z * z};
  for (int i = 0; i < 15; ++i) v[std::size_t(19 + i)] = p4[i];
}

double rnormx(double x) {
  // floor rounds down, so -0.25 becomes 0.75; for -1e-20 the difference rounds to 1.0, which the
  // next line turns into 0.
  double r = x - std::floor(x);
  if (r >= 1.0) r -= 1.0;  // x just below a whole number
  return r;
}

Mat3 trm(const Mat3& t, const Mat3& a) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) r[i][j] += a[i][k] * t[k][l] * a[j][l];
  return r;
}

// Heap sort of an index (Numerical Recipes' indexx), 1-based.
void indexx(int n, const std::vector<double>& keys, std::vector<int>& indx) {
  // Slot 0 is unused here and in keys, which must therefore hold n + 1 values.
  indx.assign(std::size_t(n) + 1, 0);
  for (int j = 1; j <= n; ++j) indx[std::size_t(j)] = j;
  if (n < 2) return;
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    int indxt;
    double q;
    // While l > 1 the heap is being built; afterwards the largest remaining key goes to position
    // ir and the heap shrinks. Keys 3, 1, 2 give indx 2, 3, 1. Equal keys may come out in either
    // order.
    if (l > 1) {
      indxt = indx[std::size_t(--l)];
      q = keys[std::size_t(indxt)];
    } else {
      indxt = indx[std::size_t(ir)];
      q = keys[std::size_t(indxt)];
      indx[std::size_t(ir)] = indx[1];
      if (--ir == 1) {
        indx[1] = indxt;
        return;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= ir) {
      if (j < ir && keys[std::size_t(indx[std::size_t(j)])] < keys[std::size_t(indx[std::size_t(j + 1)])]) ++j;
      if (q < keys[std::size_t(indx[std::size_t(j)])]) {
        indx[std::size_t(i)] = indx[std::size_t(j)];
        i = j;
        j += j;
      } else {
        j = ir + 1;
      }
    }
    indx[std::size_t(i)] = indxt;
  }
}

}  // namespace vq::setup
