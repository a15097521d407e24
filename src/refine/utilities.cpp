// Geometry and ordering utilities of the refinement.
#include "refine/utilities.hpp"

#include <cmath>
#include <cstdlib>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::refine {

void dist(const Mat3& g, const Vec3& v, double& d) {
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) s += v[i] * g[i][j] * v[j];
  d = std::sqrt(d + s);
}

void unit(const Vec3& x, const Mat3& g, Mat3& u, Mat3& gx, double& d, int& n) {
  const int sign = n < 0 ? -1 : 1;
  n = std::abs(n);
  const std::size_t k = std::size_t(n - 1);
  double s = 0.0;
  for (std::size_t i = 0; i < 3; ++i) {
    gx[i][k] = 0.0;
    for (std::size_t j = 0; j < 3; ++j) gx[i][k] += g[i][j] * x[j];
    s += x[i] * gx[i][k];
  }
  d = std::sqrt(s);
  if (d <= 1e-10) return;
  d *= sign;
  for (std::size_t i = 0; i < 3; ++i) {
    u[i][k] = x[i] / d;
    gx[i][k] /= d;
  }
}

void rsbond(Model& m, Array2<double>& xyz, int /*nat*/, int iprint) {
  const int nout = m.nparame.nout;
  const bool listing = iprint != 0 || std::abs(common().verbose) > 1;
  const std::string dashes(80, '-');
  if (listing) {
    write_line(nout, dashes);
    write(nout, "(10x,'Reset bonds')");
    write_line(nout, dashes);
  }
  const Mat3 g = direct_metric(m.metric);
  auto label8 = [&](int i) {
    std::string s = m.atoms.label(i).substr(0, 8);
    s.resize(8, ' ');
    return s;
  };
  for (int b = 1; b <= m.resetb.iresb; ++b) {
    const int a1 = m.resetb.irat1(b), a2 = m.resetb.irat2(b);
    Vec3 v{}, p1{}, p2{}, pn{};
    for (int c = 1; c <= 3; ++c) {
      p1[std::size_t(c - 1)] = xyz(a1, c);
      p2[std::size_t(c - 1)] = xyz(a2, c);
      v[std::size_t(c - 1)] = xyz(a2, c) - xyz(a1, c);
    }
    double d = 0.0;
    dist(g, v, d);
    if (d == 0.0)
      vqexit(ff::format("(' * * * RESET BOND: atoms ',a,' and ',a,' are at the same position: no bond to reset * * *')",
                        label8(a1), label8(a2)));
    const double f = m.resetb.resb(b) / d;
    for (std::size_t c = 0; c < 3; ++c) pn[c] = p1[c] + v[c] * f;
    if (listing) {
      write(nout,
            "(3x,a8,' - ',a8,' old distance: ',f10.6,                     ' new distance: ',f10.6/3f10.6,3f10.6/30x,"
            "3f10.6/)",
            label8(a1), label8(a2), d, m.resetb.resb(b), p1, p2, pn);
      write_line(nout, dashes);
    }
    for (int c = 1; c <= 3; ++c) xyz(a2, c) = pn[std::size_t(c - 1)];
  }
}

// Heap sort of an index (after Numerical Recipes' indexx), 1-based.
void indexx(int n, const std::vector<double>& keys, std::vector<int>& indx) {
  indx.assign(std::size_t(n) + 1, 0);
  for (int j = 1; j <= n; ++j) indx[std::size_t(j)] = j;
  if (n < 2) return;
  auto key = [&](int j) { return keys[std::size_t(indx[std::size_t(j)])]; };
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    int indxt;
    double q;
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
      if (j < ir && key(j) < key(j + 1)) ++j;
      if (q < key(j)) {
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

double rnormx(double x) {
  double r = x - std::floor(x);
  if (r >= 1.0) r -= 1.0;  // x just below a whole number
  return r;
}

}  // namespace vq::refine
