// POINT, the profile rows, finite-difference derivatives and the 3 x 3
// eigen-analysis.
//
// Stencils: central differences of order 8 for the first and second
// derivatives along an axis, the product of two central first-derivative
// stencils of order 6 for the mixed ones (Fornberg, Math. Comp. 51, 699
// (1988)).
#include "properties/eval/point.hpp"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "common/blkdat.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/eigen.hpp"
#include "density/rhoxyz.hpp"
#include "density/ylm_new.hpp"

namespace vq::props {

namespace {

// Column-major: row i, column j, so at(h, 0, 2) is element 6. After diagonalize the same call
// reads component i of eigenvector j.
double& at(Mat3& h, int i, int j) { return h[std::size_t(i + 3 * j)]; }

// Seven-point central first-derivative weights (times 60 h), offsets -3..3.
constexpr double kCentral7[7] = {-1, 9, -45, 0, 45, -9, 1};
// Six-point one-sided first-derivative weights (times 60 h), offsets 0..5.
constexpr double kForward6[6] = {-137, 300, -300, 200, -75, 12};

// Both offsets must lie in -5..5: (-5, -5) is element 0, (0, 0) element 60 and (5, 5) element 120.
double grid(const Grid11& g, int i, int j) { return g[std::size_t((i + 5) + 11 * (j + 5))]; }

// A quantity per Angstrom^power: "e/A^3", "hartree/A^3", "1/A^2", "no unit".
std::string per_angstrom(const std::string& quantity, int power) {
  // The power can be 0 only for the value of a unitless property, as point_units adds 1 and 2 for
  // the derivatives. An empty quantity gives "no unit" for power 0, "1/A" for 1 and "1/A^2" for 2.
  if (power == 0) return quantity.empty() ? "no unit" : quantity;
  return (quantity.empty() ? "1" : quantity) + (power == 1 ? "/A" : "/A^" + std::to_string(power));
}

}  // namespace

// Looks up the quantity and the inverse power of Angstrom of the value; each derivative adds one
// power. Code 43 starts from e/A^4, so its gradient is e/A^5 and its Hessian e/A^6. A code the
// table does not hold gets the general wording.
std::string point_units(int code, const std::string& glab, const std::string& hlab) {
  struct Unit {
    std::string quantity;
    int power;
  };
  // The densities and their curvatures in e/A^n, the potentials in e/A,
  // the energy densities in hartree/A^3 (hartree/bohr^3 over a0^3), the
  // one-electron potential in 1/A^2 and the indicators without a unit.
  auto unit = [](int c) -> std::optional<Unit> {
    switch (c) {
      case 1: case 2: case 3: case 4: case 26: case 45: return Unit{"e", 3};
      case 8: case 27: case 52: case 53: case 54: return Unit{"e", 5};
      case 15: case 25: case 35: case 36: case 37: return Unit{"e", 1};
      case 43: return Unit{"e", 4};
      case 46: case 47: case 48: return Unit{"hartree", 3};
      case 42: return Unit{"", 2};
      case 41: case 44: case 49: case 50: case 51: return Unit{"", 0};
      default: return std::nullopt;
    }
  }(code);
  if (!unit) return "electrons and Angstrom";
  return "value " + per_angstrom(unit->quantity, unit->power) + ", " + vq::trimmed(glab) + " " +
         per_angstrom(unit->quantity, unit->power + 1) + ", " + vq::trimmed(hlab) + ", Laplacian and eigenvalues " +
         per_angstrom(unit->quantity, unit->power + 2);
}

// Divides by h and h * h, so the step must not be zero. All nine elements of hess are written, the
// mixed ones to both halves, so the caller need not clear it.
void numderf(const ScalarField& f, double h, const Vec3& p, double& value, Vec3& grad, Mat3& hess) {
  const double f0 = f(p[0], p[1], p[2]);
  value = f0;
  for (int a = 0; a < 3; ++a) {
    double fk[9];  // offsets -4..4
    for (int k = -4; k <= 4; ++k) {
      // The centre is already in f0. fk[4] stays unset, which is harmless because dif and sum are
      // called with 1..4 only.
      if (k == 0) continue;
      Vec3 q = p;
      q[std::size_t(a)] += k * h;
      fk[k + 4] = f(q[0], q[1], q[2]);
    }
    auto dif = [&](int k) { return fk[k + 4] - fk[4 - k]; };
    auto sum = [&](int k) { return fk[k + 4] + fk[4 - k]; };
    // Check with f = x, where dif(k) = 2kh: 1344 - 672 + 192 - 24 = 840, which over 840 h times h
    // gives a slope of 1.
    grad[std::size_t(a)] = (672.0 * dif(1) - 168.0 * dif(2) + 32.0 * dif(3) - 3.0 * dif(4)) / (840.0 * h);
    // The weight of f0 balances the others: 2 (8064 - 1008 + 128 - 9) = 14350, so a constant field
    // gives 0. For x^2 at the origin the sum is 10080 h^2, and over 5040 h^2 that is 2.
    at(hess, a, a) =
        (8064.0 * sum(1) - 1008.0 * sum(2) + 128.0 * sum(3) - 9.0 * sum(4) - 14350.0 * f0) / (5040.0 * h * h);
  }
  // Axis pairs xy, xz and yz, one for each independent mixed derivative.
  static constexpr int pa[3] = {0, 0, 1}, pb[3] = {1, 2, 2};
  for (int k = 0; k < 3; ++k) {
    Grid11 g{};
    for (int i = -3; i <= 3; ++i)
      for (int j = -3; j <= 3; ++j) {
        // The central first-derivative weight at offset 0 is zero, so these points would add
        // nothing; leaving them out takes 36 evaluations a pair instead of 49.
        if (i == 0 || j == 0) continue;
        Vec3 q = p;
        q[std::size_t(pa[k])] += i * h;
        q[std::size_t(pb[k])] += j * h;
        g[std::size_t((i + 5) + 11 * (j + 5))] = f(q[0], q[1], q[2]);
      }
    // Each of the two stencils carries a factor 60 h, hence 3600 h^2. The value goes to both
    // halves to keep the Hessian symmetric for diagonalize.
    at(hess, pa[k], pb[k]) = at(hess, pb[k], pa[k]) = rnumer(2, g) / (3600.0 * h * h);
  }
}

// The property code goes to rhoxyz as it is; the change of sign for field and field gradient is
// left to do_point.
void numderf(Eval& ev, const Vec3& p, double& value, Vec3& grad, Mat3& hess, int code) {
  density::Model& m = ev.model;
  numderf([&](double x, double y, double z) { return density::rhoxyz(m, x, y, z, code); }, ev.opt.dx, p, value,
          grad, hess);
}

// Sums the grid values weighted by the product of two one-dimensional stencils; the caller divides
// by 3600 h^2. For f = xy each stencil sums to 60 h, which gives 3600 h^2 and so a derivative of
// 1.
double rnumer(int formula, const Grid11& g) {
  double s = 0.0;
  switch (formula) {
    case 2:
      for (int i = -3; i <= 3; ++i)
        for (int j = -3; j <= 3; ++j) {
          if (i == 0 || j == 0) continue;
          s += kCentral7[i + 3] * kCentral7[j + 3] * grid(g, i, j);
        }
      return s;
    case 1:
    case 3: {
      // Stepping towards negative offsets flips the sign of both first derivatives, and the two
      // signs cancel in the product, so the same weights serve both corners. These formulas also
      // read offset 0 and go out to 5, which the grid filled by numderf does not cover.
      const int dir = formula == 1 ? 1 : -1;
      for (int i = 0; i <= 5; ++i)
        for (int j = 0; j <= 5; ++j) s += kForward6[i] * kForward6[j] * grid(g, dir * i, dir * j);
      return s;
    }
    default:
      vq::vqexit(" Unknown formula type in function rnumer....");
  }
}

// A two-point difference, so its error falls with h^2, against h^8 for the axis stencils of
// numderf, at the cost of only two evaluations.
double gradrho(Eval& ev, double x, double y, double z, int k, int code) {
  if (k < 1 || k > 3) return 0.0;
  const double h = ev.opt.dx;
  Vec3 a{x, y, z}, b{x, y, z};
  a[std::size_t(k - 1)] += h;
  b[std::size_t(k - 1)] -= h;
  density::Model& m = ev.model;
  return (density::rhoxyz(m, a[0], a[1], a[2], code) - density::rhoxyz(m, b[0], b[1], b[2], code)) / (2.0 * h);
}

// The solver works on a copy, which comes back holding the eigenvectors. The input matrix is lost
// on return, so a caller that still needs it must use it first.
void diagonalize(Mat3& h, Vec3& ev) {
  Mat3 w = h;
  std::array<double, 3> d{}, e{};
  if (density::rho_trace(w, d, e, 3) != 0) vq::vqexit(" Diagonalization failed!");
  h = w;
  ev = d;
}

// Evaluates value, gradient and Hessian, lists them, then replaces the Hessian by its eigenvectors
// and derives the Laplacian and ellipticity. The order matters: the Hessian listing has to come
// before diagonalize.
PointResult do_point(Eval& ev, int& iprop, int mode, const Vec3& point, const Vec3& ref, int print,
                     int profile_unit) {
  density::Model& m = ev.model;
  const int io = m.io;
  const int keep = iprop;
  int code = iprop;
  int sign = 1;
  // The field is minus the gradient of the potential and the field gradient minus its Hessian, so
  // both codes are evaluated as the potential 35, with sign 0 marking the reversal.
  if (code == 36 || code == 37) {
    code = 35;
    sign = 0;
  }
  if (print != 0) {
    vq::write(io,
              "(//1x,79('*'),/,                                             1x,19('*'),41x,19('*'),/,"
              "                                         1x,19('*'),5x,'PROPERTY = ',a9,' at a POINT',5x,19('*'),/,"
              "        1x,19('*'),41x,19('*'),/,                                         1x,79('*'),/)",
              m.prplab(code));
    vq::write(io, "(' The point is ',3f13.6,'  in global coordinates')", point);
    const bool field = code == 35 && sign == 0;
    std::string units = point_units(keep, field ? "El.Field" : "Gradient", field ? "EFG" : "Hessian");
    if (vq::common().au.au_eval != 0) units += " (SELECT *au does not reach POINT)";
    vq::write(io, "(/' Units',10x,': ',a)", units);
    if (ev.opt.numdx != 0) vq::write(io, "(/' Will use numerical derivatives')");
  }
  PointResult r;
  if (ev.opt.numdx != 0) {
    numderf(ev, point, r.value, r.grad, r.hess, code);
    // The finite differences are those of the potential itself, so the reversal is done here; the
    // analytic branch hands sign to density::value instead. r.value keeps its sign and remains the
    // potential.
    if (sign == 0) {
      for (double& g : r.grad) g = -g;
      for (double& h : r.hess) h = -h;
    }
  } else {
    density::value(m, point, 2, r.value, r.grad, r.hess, code, sign);
  }
  const std::string glab = sign == 0 ? "El.Field" : "Gradient";
  const std::string hlab = sign == 0 ? "EFG     " : "Hessian ";
  if (print != 0) {
    if (m.flags == 0)
      vq::write(io, "(/' Property',7x,': ',F18.9,' (local)')", r.value);
    else
      vq::write(io, "(/' Property',7x,': ',F18.9)", r.value);
    vq::write(io, "(/1x,a8,7x,': ',3F18.9)", glab, r.grad);
    std::array<double, 9> rows{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) rows[std::size_t(3 * i + j)] = at(r.hess, i, j);
    vq::write(io, "(/1x,a8,7x,': ',3F18.9,2(/18x,3F18.9))", hlab, rows);
  }
  iprop = keep;
  // From here on r.hess holds eigenvectors as columns. The trace does not change under
  // diagonalization, so the sum of the eigenvalues is the Laplacian.
  diagonalize(r.hess, r.eigen);
  r.laplacian = r.eigen[0] + r.eigen[1] + r.eigen[2];
  // Uses the two lowest eigenvalues. With -20, -16 and 30 the ellipticity is 1.25 - 1 = 0.25 and
  // the Laplacian -6. A zero second eigenvalue gives an infinity or NaN, which the isfinite test
  // below picks out.
  r.ellipticity = r.eigen[0] / r.eigen[1] - 1.0;
  // Where the property and its curvatures vanish (far from every atom) the
  // Hessian is zero: it has no principal axes, and with a zero second
  // eigenvalue no ellipticity.  The listing leaves those fields blank.
  const bool axes = r.eigen[0] != 0.0 || r.eigen[1] != 0.0 || r.eigen[2] != 0.0;
  const bool elliptic = std::isfinite(r.ellipticity);
  if (print != 0) {
    // Each row is the point plus eigenvector k, the end of the axis drawn from the point, not the
    // bare direction: point (1, 2, 3) with vector (0, 0, 1) lists 1, 2, 4.
    std::array<double, 9> ends{};
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 3; ++i) ends[std::size_t(3 * k + i)] = point[std::size_t(i)] + at(r.hess, i, k);
    if (axes && elliptic) {
      vq::write(io,
                "(/' Spectral decomposition of the ',a8,' :',//,                     '   Laplacian    : ',f18.9,//,"
                "                                    '   Eigenvalues  : ',3f18.9,//,"
                "                                   '   Eigenvectors : ',3f18.9,2(/,18x,3f18.9),//,"
                "                   '   Ellipticity  : ',f18.9)",
                hlab, r.laplacian, r.eigen, ends, r.ellipticity);
    } else {
      vq::write(io,
                "(/' Spectral decomposition of the ',a8,' :',//,'   Laplacian    : ',f18.9,//,"
                "'   Eigenvalues  : ',3f18.9,/)",
                hlab, r.laplacian, r.eigen);
      if (axes)
        vq::write(io, "('   Eigenvectors : ',3f18.9,2(/,18x,3f18.9),/)", ends);
      else
        vq::write(io, "('   Eigenvectors :',3(/))");
      if (elliptic)
        vq::write(io, "('   Ellipticity  : ',f18.9)", r.ellipticity);
      else
        vq::write(io, "('   Ellipticity  :')");
    }
  }
  if (mode == 1 || mode == 2) {
    // The profile file holds numbers only: an undefined ellipticity is 0.
    const double d = density::rdistan(ref[0], ref[1], ref[2], point[0], point[1], point[2]);
    // Distances on the first curve are negative, so both curves share one axis through ref. The
    // test on d keeps the reference point itself from becoming a negative zero.
    vq::write(profile_unit, "(3F12.4,F16.4)", mode == 1 && d != 0.0 ? -d : d, elliptic ? r.ellipticity : 0.0,
              r.value, r.laplacian);
  }
  return r;
}

// The l * l harmonics of lower order come first, then m = 0, 1, -1, 2, -2 and so on. For l = 2
// these take positions 5, 6, 7, 8 and 9. |m| must not exceed l, or the result runs into the block
// of the next order.
int num(int l, int m) {
  if (m == 0) return l * l + 1;
  if (m > 0) return l * l + 2 * m;
  return l * l + 2 * std::abs(m) + 1;
}

// The length of the string is kept: the remaining characters close up and blanks fill the end, so
// "C(12)" becomes "C12" and two blanks. Only the first 80 characters are cleaned; the rest is put
// back as it was. A label whose only bracket is ')' is returned unchanged.
void rmbrk(std::string& s) {
  if (vq::lenstr(s) == 0 || s.find_first_of("(_") == std::string::npos) return;
  const std::size_t n = std::min<std::size_t>(s.size(), 80);
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    if (s[i] != '(' && s[i] != ')' && s[i] != '_') out += s[i];
  out.resize(n, ' ');
  s = out + s.substr(n);
}

void dtest(Eval& ev, double x, double y, double z) {
  const density::NearNucleus nn = ev.model.near_nucleus();
  const int io = ev.model.io;
  const double h = ev.opt.dx;
  const Vec3 p{x, y, z};
  // ylm at p moved by di along axis i and dj along axis j.
  auto f = [&](int l, int m, int i, double di, int j, double dj) {
    Vec3 q = p;
    q[std::size_t(i)] += di;
    q[std::size_t(j)] += dj;
    return density::ylm(l, m, q[0], q[1], q[2], nn);
  };
  static constexpr int pa[3] = {0, 0, 1}, pb[3] = {1, 2, 2};
  // Analytic component k of the kind, and its central difference.
  auto first = [&](int l, int m, int k) {
    // Kinds 5, 6 and 7 are the x, y and z components. The shift dj is 0 here, so naming axis k
    // twice moves the point just once.
    return std::pair{density::dylm(l, m, x, y, z, 5 + k, nn), (f(l, m, k, h, k, 0) - f(l, m, k, -h, k, 0)) / (2 * h)};
  };
  auto second = [&](int l, int m, int k) {
    return std::pair{density::d2ylm(l, m, x, y, z, 5 + k, nn),
                     (f(l, m, k, h, k, 0) - 2 * f(l, m, k, 0, k, 0) + f(l, m, k, -h, k, 0)) / (h * h)};
  };
  auto mixed = [&](int l, int m, int k) {
    const int i = pa[k], j = pb[k];
    // Four-corner difference: for a function xy the signed sum is 4 h^2, which gives 1. Kinds 8, 9
    // and 10 follow the pairs xy, xz, yz of pa and pb, so the two orders must stay in step.
    return std::pair{density::d2ylm(l, m, x, y, z, 8 + k, nn),
                     (f(l, m, i, h, j, h) - f(l, m, i, h, j, -h) - f(l, m, i, -h, j, h) + f(l, m, i, -h, j, -h)) /
                         (4 * h * h)};
  };
  auto table = [&](const char* heading, const auto& kind) {
    vq::write(io, "(a)", heading);
    for (int l = 1; l <= 4; ++l)
      for (int m = -l; m <= l; ++m) {
        std::array<double, 6> row{};
        // The pair lands in neighbouring columns, analytic first, which is the order of the
        // headings.
        for (int k = 0; k < 3; ++k) std::tie(row[std::size_t(2 * k)], row[std::size_t(2 * k + 1)]) = kind(l, m, k);
        vq::write(io, "(2i4,5x,6e11.3)", l, m, row);
      }
  };
  table("  l   m        dYdxanal  dYdxnumer   dYdyanal  dYdynumer   dYdzanal  dYdznumer", first);
  table("  l   m       d2Ydx2anal d2Ydx2numer d2Ydy2anal d2Ydy2numer d2Ydz2anal d2Ydz2numer", second);
  table("  l   m       d2Ydxdyanal d2Ydxdynumer d2Ydxdzanal d2Ydxdznumer d2Ydydzanal d2Ydydznumer", mixed);
}

}  // namespace vq::props
