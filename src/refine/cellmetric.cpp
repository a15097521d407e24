// Cell metrics and the 3x3 routines of the refinement.
#include "refine/cellmetric.hpp"

#include <cmath>

#include "common/fortran_format.hpp"
#include "common/vqtextio.hpp"
#include "refine/angular.hpp"

namespace vq::refine {

namespace {

// A 3x3 matrix stored column after column from position first of the record.
Mat3 get_matrix(const Metric& m, int first) {
  Mat3 a{};
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) a[std::size_t(r)][std::size_t(c)] = m(first + 3 * c + r);
  return a;
}

void put_matrix(Metric& m, int first, const Mat3& a) {
  for (int c = 0; c < 3; ++c)
    for (int r = 0; r < 3; ++r) m(first + 3 * c + r) = a[std::size_t(r)][std::size_t(c)];
}

}  // namespace

Mat3 direct_metric(const Metric& m) { return get_matrix(m, 19); }
Mat3 reciprocal_metric(const Metric& m) { return get_matrix(m, 28); }
Mat3 orthogonalisation(const Metric& m) { return get_matrix(m, 43); }

// Works in place: the angles become cosines, the direct tensor is inverted, and the matrices and
// coefficients follow from both. Positions 4 to 6 must hold angles on entry, so a second call on
// the same record would take cosines of cosines.
void celm(Model& model, int order, int tlevel) {
  Metric& m = model.metric;
  Prt& prt = model.prt;
  const double rad = model.cnst.rad, pi = model.cnst.pi;
  prt.p.fill(0.0);
  model.gcref = 0;

  // Positions 7 to 9 keep the angles for the error message and for sin gamma below, since 4 to 6
  // hold cosines from here on.
  for (int i = 4; i <= 6; ++i) {
    m(i + 3) = m(i);
    m(i) = std::cos(m(i) * rad);
  }
  const double a = m(1), b = m(2), c = m(3);
  const double ca = m(4), cb = m(5), cg = m(6);

  Mat3 g{};
  g[0][0] = a * a;
  g[1][1] = b * b;
  g[2][2] = c * c;
  g[0][1] = g[1][0] = a * b * cg;
  g[0][2] = g[2][0] = a * c * cb;
  g[1][2] = g[2][1] = b * c * ca;
  put_matrix(m, 19, g);

  Mat3 gs{};
  double det = 0.0;
  smi3(g, gs, det);
  // Negated so that a NaN determinant also stops the run, before the square roots and divisions
  // below.
  if (!(det > 0.0)) {
    vqexit(ff::format("(' * * * The cell ',3f10.4,3f9.3,' has no volume: check the CELL card * * *')", a, b, c, m(7),
                      m(8), m(9)));
  }
  put_matrix(m, 28, gs);
  const double as = std::sqrt(gs[0][0]), bs = std::sqrt(gs[1][1]), cs = std::sqrt(gs[2][2]);
  m(10) = as;
  m(11) = bs;
  m(12) = cs;
  prt(1) = pi * as;
  prt(2) = pi * bs;
  prt(3) = pi * cs;

  m(15) = gs[0][1] / (as * bs);  // cos gamma*
  m(14) = gs[0][2] / (as * cs);  // cos beta*
  m(13) = gs[1][2] / (bs * cs);  // cos alpha*
  for (int i = 13; i <= 15; ++i) m(i + 3) = arccos(m(i), rad);
  const double v = std::sqrt(det);
  m(76) = v;

  const double sg = std::sin(m(9) * rad);
  // Upper triangular, with a along x and b in the xy plane, so the diagonal multiplies to the cell
  // volume.
  Mat3 mo{};
  mo[0][0] = a;
  mo[0][1] = b * cg;
  mo[1][1] = b * sg;
  mo[0][2] = c * cb;
  mo[1][2] = c * (ca - cb * cg) / sg;
  mo[2][2] = v / (a * b * sg);
  put_matrix(m, 43, mo);
  Mat3 d{};
  d[0][0] = as;
  d[1][1] = bs;
  d[2][2] = cs;
  const Mat3 md = double_(mo, d);
  put_matrix(m, 52, md);

  // Quarters of the G* elements: h^2 m(37) + k^2 m(38) + l^2 m(39) plus twice the cross terms is
  // (sin(theta)/lambda)^2. With a* = 0.1 and the reflection 2 0 0 this gives 4 * 0.0025 = 0.01.
  m(37) = as * as / 4.0;
  m(38) = bs * bs / 4.0;
  m(39) = cs * cs / 4.0;
  m(40) = as * bs * m(15) / 4.0;
  m(41) = as * cs * m(14) / 4.0;
  m(42) = bs * cs * m(13) / 4.0;
  const double tpisq = model.cnst.tpisq;
  m(61) = tpisq * as * as;
  m(62) = tpisq * bs * bs;
  m(63) = tpisq * cs * cs;
  // Unlike positions 40 to 42, these cross terms already include their factor 2 and hold no
  // cosine.
  m(64) = 2.0 * tpisq * as * bs;
  m(65) = 2.0 * tpisq * as * cs;
  m(66) = 2.0 * tpisq * bs * cs;
  Mat3 mdt{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) mdt[i][j] = md[j][i];
  put_matrix(m, 67, double_(mdt, mo));

  if (order < 2) return;
  prod(std::span<double>(prt.p), order);
  for (int i = 4; i <= 6; ++i) prt(i) *= 2.0;
  for (int i = 7; i <= 9; ++i) prt(i) *= 4.0;
  if (order == 2) return;

  // Parameter files before revision 4.119 kept the third- and fourth-order
  // coefficients of the fractional monomials; they are brought to the
  // coefficients of the Miller-index monomials here, once.
  const bool old = model.vqrevision < double(4.119f);
  if (old && tlevel > 2) model.gcref = 1;
  // The number of index orders of each monomial: 1 for a cube, 3 with two equal indices, 6 with
  // all different; together 3 + 18 + 6 = 27 = 3^3.
  static constexpr std::array<int, 10> mult3 = {1, 1, 1, 3, 3, 3, 3, 3, 3, 6};
  const double c3 = 0.0013333333333333333 * pi * pi * pi;
  const int nat = model.nparame.newnat;
  for (int k = 1; k <= 10; ++k) {
    // Needs the product still in prt(9 + k), so it has to run before the next statement overwrites
    // that position.
    if (old)
      for (int i = 1; i <= nat; ++i) model.parame.b3(i, k) *= prt(9 + k) / (pi * pi * pi);
    prt(9 + k) = c3 * mult3[std::size_t(k - 1)];
  }
  if (order == 3) return;
  static constexpr std::array<int, 15> mult4 = {1, 1, 1, 4, 4, 4, 4, 4, 4, 6, 6, 6, 12, 12, 12};
  const double c4 = 6.666666666666666e-5 * pi * pi * pi * pi;
  for (int k = 1; k <= 15; ++k) {
    if (old)
      for (int i = 1; i <= nat; ++i) model.parame.b4(i, k) *= prt(19 + k) / (pi * pi * pi * pi);
    prt(19 + k) = c4 * mult4[std::size_t(k - 1)];
  }
}

// An isotropic tensor on reciprocal axes has off-diagonal terms of Uiso times the cosine between
// the axes: 0.04 with gamma* = 60 degrees gives U12 = 0.02. The way back averages the positive
// diagonal terms only, so 0.03, 0.05 and -0.01 give 0.04, and the result is 0 when none is
// positive. Other level pairs leave the row untouched.
void convu(int new_level, int old_level, int i, Array2<double>& u, const Metric& met) {
  if (new_level == 2 && old_level == 1) {
    const double uiso = u(i, 1);
    u(i, 2) = uiso;
    u(i, 3) = uiso;
    u(i, 4) = uiso * met(15);
    u(i, 5) = uiso * met(14);
    u(i, 6) = uiso * met(13);
  } else if (new_level == 1 && old_level > 1) {
    double sum = 0.0;
    int n = 0;
    for (int k = 1; k <= 3; ++k)
      if (u(i, k) > 0.0) {
        sum += u(i, k);
        ++n;
      }
    u(i, 1) = n > 0 ? sum / n : 0.0;
    for (int k = 2; k <= 6; ++k) u(i, k) = 0.0;
  }
}

}  // namespace vq::refine
