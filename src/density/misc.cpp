// Cell metric, matrices, symmetry images, local frames and the rotation of
// multipole populations.
//
// The rotation of real-harmonic populations follows the Wigner reduced
// rotation functions d^l(m', m) (Su and Coppens, Acta Cryst. A50, 636 (1994)
// use the same construction), rescaled from the Legendre-normalised to the
// density-normalised harmonics of the model.
#include "density/misc.hpp"

#include <algorithm>
#include <cmath>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"

namespace vq::density {

namespace {

// euler uses this to carry an arc cosine, which covers 0 to pi only, into the second half of the
// circle.
constexpr double kTwoPi = 6.283185307179586;
// The single-precision value of 1e-4 that decides whether two sites coincide.
constexpr double kSameSite = 9.999999747378752e-05;

// Matrices are stored by columns: row 0, column 2 is element 6. Code that indexes a Mat3 directly
// has to keep to this order.
double& at(Mat3& a, int i, int j) { return a[std::size_t(i + 3 * j)]; }
double at(const Mat3& a, int i, int j) { return a[std::size_t(i + 3 * j)]; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

std::string trim(std::string_view s) {
  const std::size_t e = s.find_last_not_of(' ');
  const std::size_t b = s.find_first_not_of(' ');
  // A string of blanks has no first character to keep and gives an empty result.
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

}  // namespace

// ---------------------------------------------------------------- cell --

void ucell(Cell& cell, double a, double b, double c, double alpha, double beta, double gamma) {
  // The angles are in radians. The first cell edge lies along x and the second in the xy plane, so
  // the matrix is upper triangular.
  const double ca = std::cos(alpha), cb = std::cos(beta), cg = std::cos(gamma), sg = std::sin(gamma);
  // This follows from the scalar product of the second and third edges, which must equal b * c *
  // ca. Since it divides by sg, gamma may not be 0 or pi.
  const double m23 = c * (ca - cb * cg) / sg;
  // The z component is what the length c leaves after the x and y components. With three right
  // angles m23 is 0 and m33 is c.
  const double m33 = std::sqrt(c * c - (c * cb) * (c * cb) - m23 * m23);
  Mat3 m{};
  at(m, 0, 0) = a;
  at(m, 0, 1) = b * cg;
  at(m, 0, 2) = c * cb;
  at(m, 1, 1) = b * sg;
  at(m, 1, 2) = m23;
  at(m, 2, 2) = m33;
  cell.m = m;
  cell.volume = a * b * c * std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
  // The inverse is kept beside the matrix because car2fra and cell_heights read it; whoever
  // changes cell.m must renew minv too.
  inverse(cell.m, cell.minv);
}

void rabs(const Cell& cell, double xf, double yf, double zf, double& x, double& y, double& z) {
  // The columns of the matrix are the cell edges, so the fractional point (1, 0, 0) lands on the
  // end of the first edge.
  const Mat3& m = cell.m;
  x = at(m, 0, 0) * xf + at(m, 0, 1) * yf + at(m, 0, 2) * zf;
  y = at(m, 1, 0) * xf + at(m, 1, 1) * yf + at(m, 1, 2) * zf;
  z = at(m, 2, 0) * xf + at(m, 2, 1) * yf + at(m, 2, 2) * zf;
}

void car2fra(const Cell& cell, double x, double y, double z, double& xf, double& yf, double& zf) {
  // This undoes rabs, and it depends on minv belonging to the current cell.m.
  const Mat3& m = cell.minv;
  xf = at(m, 0, 0) * x + at(m, 0, 1) * y + at(m, 0, 2) * z;
  yf = at(m, 1, 0) * x + at(m, 1, 1) * y + at(m, 1, 2) * z;
  zf = at(m, 2, 0) * x + at(m, 2, 1) * y + at(m, 2, 2) * z;
}

Vec3 cell_heights(const Cell& cell) {
  // Row i of M^-1 is the gradient of fractional coordinate i: its length is
  // the reciprocal length, the inverse of the distance between the faces.
  Vec3 h{};
  // In a cell with right angles the heights equal the edges; in an oblique cell they are shorter,
  // so they and not the edges must be used to turn a distance into a fractional margin.
  for (int i = 0; i < 3; ++i)
    h[std::size_t(i)] = 1.0 / norm({at(cell.minv, i, 0), at(cell.minv, i, 1), at(cell.minv, i, 2)});
  return h;
}

Clim crystal_block(const Cell& cell, const Clim& given, double reach) {
  Clim out = given;
  // Written as a negation, the test also returns the given limits for a reach that is not a
  // number.
  if (!(reach > 0.0)) return out;
  const Vec3 h = cell_heights(cell);
  for (std::size_t a = 0; a < 3; ++a) {
    const double margin = reach / h[a];
    auto& lim = out.lim[a];
    // Limits only grow, and they are rounded outwards to four decimals. With reach 8 and height 12
    // the margin is 0.66667, so the lower limit becomes -0.6667 and the upper one 1.6667; wider
    // given limits stay.
    if (lim[0] > -margin) lim[0] = std::floor(-margin * 1e4) / 1e4;
    if (lim[1] < 1.0 + margin) lim[1] = std::ceil((1.0 + margin) * 1e4) / 1e4;
  }
  return out;
}

// ------------------------------------------------------------- matrices --

void invert(Vec3& c1, Vec3& c2, Vec3& c3) {
  // Rows of the inverse are the cross products of the columns over the determinant.
  const Vec3 r1 = cross(c2, c3), r2 = cross(c3, c1), r3 = cross(c1, c2);
  const double d = c1[0] * r1[0] + c1[1] * r1[1] + c1[2] * r1[2];
  // A singular matrix comes back unchanged and without a signal, so a caller that may meet one has
  // to test for it.
  if (d == 0.0) return;
  // inverse(i, j) = r_{i}[j] / d; column j of the inverse is (r1[j], r2[j], r3[j]) / d.
  c1 = {r1[0] / d, r2[0] / d, r3[0] / d};
  c2 = {r1[1] / d, r2[1] / d, r3[1] / d};
  c3 = {r1[2] / d, r2[2] / d, r3[2] / d};
}

void inverse(const Mat3& a, Mat3& ainv) {
  // The columns are copied first, so a and ainv may be the same matrix.
  Vec3 c1{a[0], a[1], a[2]}, c2{a[3], a[4], a[5]}, c3{a[6], a[7], a[8]};
  invert(c1, c2, c3);
  ainv = {c1[0], c1[1], c1[2], c2[0], c2[1], c2[2], c3[0], c3[1], c3[2]};
}

void mmult(const Mat3& a, const Mat3& b, Mat3& c) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The product is b times a, the reverse of the argument order: a acts first and b second.
      // The sum goes into r, so c may be one of the factors.
      double s = 0;
      for (int k = 0; k < 3; ++k) s += at(b, i, k) * at(a, k, j);
      at(r, i, j) = s;
    }
  c = r;
}

void transpose(Mat3& a) {
  // With storage by columns, elements 1 and 3, 2 and 6, and 5 and 7 are the mirrored pairs; the
  // diagonal stays.
  std::swap(a[1], a[3]);
  std::swap(a[2], a[6]);
  std::swap(a[5], a[7]);
}

double det(const Mat3& a) {
  const Vec3 c1{a[0], a[1], a[2]}, c2{a[3], a[4], a[5]}, c3{a[6], a[7], a[8]};
  const Vec3 x = cross(c2, c3);
  // The triple product of the columns is negative when they form a left-handed set.
  return c1[0] * x[0] + c1[1] * x[1] + c1[2] * x[2];
}

double arang(const Vec3& u, const Vec3& v) {
  // The result is the cosine, not the angle, and both vectors need a length other than 0.
  return (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (norm(v) * norm(u));
}

double rdistan(double x1, double y1, double z1, double x2, double y2, double z2) {
  return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2) + (z1 - z2) * (z1 - z2));
}

// ---------------------------------------------------------- small tools --

void copyarray(std::span<const double> a, std::span<double> b, int n) {
  // The spans are not checked against n; both must hold at least n elements.
  for (int i = 0; i < n; ++i) b[std::size_t(i)] = a[std::size_t(i)];
}

int checkintarray(std::span<const int> iarr, int n, int ival) {
  for (int i = 0; i < n; ++i)
    if (iarr[std::size_t(i)] == ival) return 1;
  return 0;
}

double delta(int i, int j) { return i == j ? 1.0 : 0.0; }

std::string atomtype(std::string_view label, std::size_t length) {
  // A prefix up to the first underscore, such as eqpos puts before the labels of images, is
  // dropped. The type ends at an opening bracket or, without one, at the first blank: X2_C(1)
  // gives C.
  const std::size_t us = label.find('_');
  const std::size_t start = us == std::string_view::npos ? 0 : us + 1;
  std::string_view rest = label.substr(std::min(start, label.size()));
  std::size_t end = rest.find('(');
  if (end == std::string_view::npos) end = rest.find(' ');
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  return padded(rest, length);
}

void eqpos(Model& m, int& n) {
  const ParsedLine& pl = vq::common().ff;
  // Number 1 is the operator and numbers 2 to 4 are the lattice translation; fractions are cut
  // off.
  const int k = int(pl.num[0]);
  const int t1 = int(pl.num[1]), t2 = int(pl.num[2]), t3 = int(pl.num[3]);
  if (m.for_vqbas == 0) vq::write(m.io, "(' Apply ', i4, ' tr', 3i5)", k, t1, t2, t3);
  const int nops = int(m.vqsymm.ops.size());
  if (k < 1 || k > nops)
    throw vq::Error("APPLY: symmetry operator " + std::to_string(k) + " outside the operators 1.." +
                    std::to_string(nops) + " of the master file");
  const vq::SymOp& op = m.vqsymm.ops[std::size_t(k - 1)];
  // This count is fixed for the whole call, so an image made by this line never becomes the parent
  // of another one.
  const int natoms0 = m.atoms.natoms;
  const int nasym = m.vqaply1.nasym;
  auto& fx = m.fractionalxyz;

  // Squared distance in fractional units. Against kSameSite it calls two sites equal when they are
  // less than about 0.01 apart, which is 0.1 along an edge of 10. Whole cells are not taken out,
  // so a site one cell away is different.
  auto sq = [&](int a, int b) {
    const double dx = fx.xf(a) - fx.xf(b), dy = fx.yf(a) - fx.yf(b), dz = fx.zf(a) - fx.zf(b);
    return dx * dx + dy * dy + dz * dz;
  };

  for (int w = 3; w < ParsedLine::max_items; ++w) {
    const std::string& word = pl.word[std::size_t(w)];
    // The labels start at the fourth word, and the first blank word ends the list.
    if (word.empty() || word.find_first_not_of(' ') == std::string::npos) break;
    const bool all = word == "ALL";
    bool matched = false;
    for (int i = 1; i <= natoms0; ++i) {
      // ALL stands for the first nasym atoms only, whereas a label may also name an image made by
      // an earlier line.
      if (all ? i > nasym : vq::upper_case(trim(m.labels.atlab(i))) != word) continue;
      matched = true;
      // The image takes its place and its entry under the parent before the tests below; undo
      // gives both back when it is rejected.
      ++n;
      if (n > m.inputdimensions.nat) vq::vqexit(" Increase parameter nat in vq.mas file");
      ++m.symapply.nsym(i);
      if (m.symapply.nsym(i) > m.symapply.napl) vq::vqexit(" Increase parameter napl in vq.mas file");
      m.symapply.jsym(i, m.symapply.nsym(i)) = n;
      const double x[3] = {fx.xf(i), fx.yf(i), fx.zf(i)};
      double y[3];
      for (int r = 0; r < 3; ++r) {
        y[r] = op.trans[std::size_t(r)];
        for (int c = 0; c < 3; ++c) y[r] += op.rot[std::size_t(r)][std::size_t(c)] * x[c];
      }
      // Rotation and translation of the operator come first and the lattice shift last: with
      // rotation -1, translation 0.5 and t1 = 1, x = 0.2 goes to 0.3 and then 1.3.
      fx.xf(n) = y[0] + t1;
      fx.yf(n) = y[1] + t2;
      fx.zf(n) = y[2] + t3;
      rabs(m.cell, fx.xf(n), fx.yf(n), fx.zf(n), m.atoms.xa(n), m.atoms.ya(n), m.atoms.za(n));
      const std::string parent = m.labels.atlab(i);
      std::string label(1, 'X');
      label.append(std::to_string(k));
      label.push_back('_');
      // The parent's label is cut so that the whole fits eight characters: operator 3 on C(12)
      // gives X3_C(12), and operator 12 gives X12_C(12.
      label.append(parent, 0, k > 9 ? 4 : 5);
      m.labels.atlab(n) = padded(label, 8);
      m.atoms.iz(n) = m.atoms.iz(i);
      m.atoms.amass(n) = m.atoms.amass(i);
      // do_apply finds the parent and the operator of each image through these two entries.
      m.vqaply1.isj(n, 1) = i;
      m.vqaply1.isj(n, 2) = k;

      // Only the counters go back. The values written at n stay until the next occupant of that
      // place overwrites them.
      auto undo = [&] {
        --n;
        --m.symapply.nsym(i);
      };
      if (sq(n, i) < kSameSite) {
        undo();
        const std::string line = vq::ff::format("(' Atom ',a8,' is in a special position')", padded(parent, 8));
        vq::vqtextio(line);
        vq::write_line(m.io, "");
        vq::write_line(m.io, line);
        continue;
      }
      // An image repeats only an image of the same atom: two atoms sharing a
      // disordered or mixed site each keep their images.
      for (int j = nasym + 1; j <= natoms0; ++j) {
        if (m.vqaply1.isj(j, 1) == i && sq(n, j) < kSameSite) {
          if (m.for_vqbas == 0)
            vq::write(m.io, "(' Atom ', i6, 1x, a8, ' overlaps with atom ', i6, 1x, a8)", n, m.labels.atlab(n), j,
                      padded(m.labels.atlab(j), 8));
          // The message above needs the label at n, so the count goes back after it. The break
          // keeps a second match from taking it back twice.
          undo();
          break;
        }
      }
    }
    if (!matched) vq::write(m.io, "( 'Atom no. ', I2, ' ', A8, ' not found')", w + 1, padded(word, 8));
  }
}

// ---------------------------------------------- frames and populations --

void factal(std::array<double, 61>& factor) {
  factor[0] = 1.0;
  // Each entry builds on the one before, up to 60!, kept in double precision.
  for (int k = 1; k <= 60; ++k) factor[std::size_t(k)] = factor[std::size_t(k - 1)] * k;
}

double binom(const std::array<double, 61>& f, int n, int k) {
  // This needs 0 <= k <= n, or the table is read outside its range; clmpm chooses its summation
  // limits to that end. For n = 4 and k = 2 it is 24 / (2 * 2) = 6.
  return f[std::size_t(n)] / (f[std::size_t(n - k)] * f[std::size_t(k)]);
}

void locax(const Model& m, int i, Vec3& ex, Vec3& ey, Vec3& ez) {
  const auto& ax = m.localaxes;
  const auto& at = m.atoms;
  auto pos = [&](int a) { return Vec3{at.xa(a), at.ya(a), at.za(a)}; };
  const int a = std::abs(ax.xaxis(i));
  // The sign of the first reference is the handedness and its size the atom; the sign of the first
  // axis code turns that axis away from the atom.
  const double s = ax.xaxis(i) < 0 ? -1.0 : 1.0;
  const int l1 = std::abs(ax.nlab(i, 1));
  const double b = ax.nlab(i, 1) < 0 ? -1.0 : 1.0;
  const int l2 = ax.nlab(i, 2);
  // The remaining axis follows from 1 + 2 + 3 = 6: codes 3 and 1 leave 2. The check below must
  // pass before it serves as an index.
  const int l3 = 6 - l1 - l2;
  const auto bad = [&](const char* why) {
    return vq::Error("local axes of atom " + std::to_string(i) + " (" + trim(m.labels.atlab(i)) + "): " + why);
  };
  if (l1 < 1 || l1 > 3 || l2 < 1 || l2 > 3 || l1 == l2)
    throw bad(("axis codes " + std::to_string(ax.nlab(i, 1)) + " " + std::to_string(l2) + " name no frame").c_str());
  // Atoms and dummy atoms that may define a frame.
  const int last = m.atoms.natoms + m.xfvq.ndum;
  for (const int ref : {a, ax.yaxis(i, 1), ax.yaxis(i, 2)})
    if (ref < 1 || ref > last)
      throw bad(("defining atom " + std::to_string(ref) + " outside the atoms 1.." + std::to_string(last)).c_str());
  const Vec3 ri = pos(i), ra = pos(a), y1 = pos(ax.yaxis(i, 1)), y2 = pos(ax.yaxis(i, 2));
  const Vec3 u1{b * (ra[0] - ri[0]), b * (ra[1] - ri[1]), b * (ra[2] - ri[2])};
  const Vec3 d2{y2[0] - y1[0], y2[1] - y1[1], y2[2] - y1[2]};
  // The pairs (1, 2), (2, 3) and (3, 1) are in cyclic order and need no sign change for a
  // right-handed frame; the other pairs do.
  const double f = (l2 - l1 == 1 || l2 - l1 == -2) ? s : -s;
  Vec3 w = cross(u1, d2);
  for (double& c : w) c *= f;
  // f enters twice and cancels, so u2 is the part of d2 at right angles to u1 in either case. The
  // handedness therefore shows in the derived axis w alone.
  Vec3 u2 = cross(w, u1);
  for (double& c : u2) c *= f;
  const double n1 = norm(u1), n2 = norm(u2), n3 = norm(w);
  // Coincident or collinear defining atoms leave no direction to normalise.
  if (n1 == 0.0 || n2 == 0.0 || n3 == 0.0) throw bad("the defining atoms coincide or are collinear");
  std::array<Vec3, 3> axes;
  for (int c = 0; c < 3; ++c) {
    axes[std::size_t(l1 - 1)][std::size_t(c)] = u1[std::size_t(c)] / n1;
    axes[std::size_t(l2 - 1)][std::size_t(c)] = u2[std::size_t(c)] / n2;
    axes[std::size_t(l3 - 1)][std::size_t(c)] = w[std::size_t(c)] / n3;
  }
  ex = axes[0];
  ey = axes[1];
  ez = axes[2];
}

void bufaxes(Model& m, int i, Vec3& c1, Vec3& c2, Vec3& c3) {
  auto& ab = m.axbuf;
  // The frame is computed once for each atom and then served from the buffer. Code that moves the
  // atom or its defining atoms must set dset to 0, or the old frame is returned.
  if (ab.dset(i) == 0) {
    Vec3 ex, ey, ez;
    locax(m, i, ex, ey, ez);
    for (int r = 1; r <= 3; ++r) {
      ab.dts(r, 1, i) = ex[std::size_t(r - 1)];
      ab.dts(r, 2, i) = ey[std::size_t(r - 1)];
      ab.dts(r, 3, i) = ez[std::size_t(r - 1)];
    }
    // invert overwrites its arguments, so the axes themselves had to be stored before it.
    invert(ex, ey, ez);
    for (int r = 1; r <= 3; ++r) {
      ab.dtsi(r, 1, i) = ex[std::size_t(r - 1)];
      ab.dtsi(r, 2, i) = ey[std::size_t(r - 1)];
      ab.dtsi(r, 3, i) = ez[std::size_t(r - 1)];
    }
    if (vq::common().verbose > 1) {
      vq::write(m.io, "(/' The DD matrix in',' (I,J,K)=(U1,U2,U3)DD for atom ',i4,1x,a8)", i,
                padded(m.labels.atlab(i), 8));
      for (int r = 1; r <= 3; ++r) vq::write(m.io, "(1X, 3F20.6)", ab.dts(r, 1, i), ab.dts(r, 2, i), ab.dts(r, 3, i));
    }
    ab.dset(i) = 1;
  }
  // The caller receives the columns of the inverse, not the axes.
  for (int r = 1; r <= 3; ++r) {
    c1[std::size_t(r - 1)] = ab.dtsi(r, 1, i);
    c2[std::size_t(r - 1)] = ab.dtsi(r, 2, i);
    c3[std::size_t(r - 1)] = ab.dtsi(r, 3, i);
  }
}

char handed(const Vec3& ex, const Vec3& ey, const Vec3& ez) {
  // The axes are expected to be orthogonal unit vectors; any other set also fails the comparison
  // and is reported as L.
  const Vec3 c = cross(ex, ey);
  for (int k = 0; k < 3; ++k)
    if (std::abs(c[std::size_t(k)] - ez[std::size_t(k)]) > 1e-5) return 'L';
  return 'R';
}

void euler(const Vec3& u, const Vec3& v, const Vec3& w, double& alpha, double& beta, double& gamma) {
  // The three vectors are the columns of the rotation matrix, so r13 is the first component of w.
  // They must form a right-handed set.
  const double r13 = w[0], r23 = w[1], r33 = w[2], r31 = u[2], r32 = v[2], r11 = u[0], r21 = u[1];
  // Rounding can push a cosine slightly past 1, where acos would give no number.
  auto acl = [](double x) { return std::acos(std::clamp(x, -1.0, 1.0)); };
  // With beta at 0 or pi the sine is 0 and the general formulas would divide by it. The two other
  // angles then turn about the same line, so gamma is set to 0 and alpha carries the whole turn.
  if (r33 == 1.0 || r33 == -1.0) {
    const bool up = r33 == 1.0;
    beta = up ? 0.0 : 3.141592653589793;
    gamma = 0.0;
    const double arg = up ? r11 : -r11;
    if (std::abs(r11) > 1.0000000001)
      vq::vqexit(vq::ff::format("(' EULER:: ',a,' : ',3f40.20)", up ? "R33=1" : "R33=-1", arg, r11, r33));
    alpha = acl(arg);
    if (r21 / r33 < 0) alpha = kTwoPi - alpha;
    return;
  }
  beta = acl(r33);
  const double s = std::sin(beta);
  alpha = acl(r13 / s);
  // The cosine alone leaves two angles; a negative sine selects the one above pi. A cosine of 0
  // with sine -1 gives 3 pi / 2.
  if (r23 / s < 0) alpha = kTwoPi - alpha;
  gamma = acl(-r31 / s);
  if (r32 / s < 0) gamma = kTwoPi - gamma;
}

double clmpm(Angles& angles, const std::array<double, 61>& f, int l, int mp, int m) {
  if (angles.cosb2 == 0.0) angles.cosb2 = 1e-10;
  if (angles.sinb2 == 0.0) angles.sinb2 = 1e-10;
  const double a = angles.cosb2, b = angles.sinb2;
  // The limits keep both binomials within their range and both exponents at 0 or above. For l = 1
  // and mp = m = 0, k runs from 0 to 1 and the sum is a * a - b * b, the cosine of beta.
  const int k0 = std::max(0, m - mp), k1 = std::min(l + m, l - mp);
  double sum = 0.0;
  for (int k = k0; k <= k1; ++k) {
    const double sign = (k % 2 == 0) ? 1.0 : -1.0;
    sum += sign * binom(f, l + m, k) * binom(f, l - m, l - mp - k) * std::pow(a, 2 * l - 2 * k - mp + m) *
           std::pow(b, 2 * k + mp - m);
  }
  const double pre = (mp < 0 && (-mp) % 2 == 1) ? -1.0 : 1.0;
  return pre * sum;
}

void mpolrot(Angles& angles, const std::array<double, 61>& f, PopSet& p, const Vec3& u, const Vec3& v, const Vec3& w,
             int lmax) {
  if (lmax > kLmaxModel) vq::vqexit(vq::ff::format("('MPOLROT :: L = ',i3,' is not supported')", kLmaxModel + 1));
  double alpha = 0.0, beta = 0.0, gamma = 0.0;
  const bool talk = vq::common().verbose > 4;
  if (talk) {
    vq::vqtextio(vq::ff::format("(/a)", "MPOLROT before Call EULER"));
    vq::vqtextio(vq::ff::list(u, v, w, alpha, beta, gamma));
  }
  euler(u, v, w, alpha, beta, gamma);
  if (talk) vq::vqtextio(vq::ff::list(alpha, beta, gamma));
  // clmpm takes its half-angle values from this shared record, so they must be set before the
  // loops start.
  angles.sinb2 = std::sin(beta / 2.0);
  angles.cosb2 = std::cos(beta / 2.0);

  const NormalizationFactors& nf = normalizationfactors();
  // Each new population is a sum over all old ones of its rank, so the results are gathered apart
  // and p is overwritten only at the end. Rank 0 does not change under rotation.
  PopSet out = p;
  for (int l = 1; l <= lmax; ++l) {
    // d(mm, mp), mm and mp from -l to l.
    std::array<std::array<double, 13>, 13> d{};
    // The offset 6 makes room for orders from -6 to 6.
    auto D = [&](int mm, int mp) -> double& { return d[std::size_t(mm + 6)][std::size_t(mp + 6)]; };
    for (int mm = -l; mm <= l; ++mm) {
      const int k = std::abs(mm);
      for (int i = 0; i <= l; ++i) {
        // For i = 0 the terms in cp and cm are the same and would count twice, hence the factor
        // 0.5.
        const double fac = f[std::size_t(l - i)] / f[std::size_t(l - k)] * (i == 0 ? 0.5 : 1.0);
        const double cp = clmpm(angles, f, l, i, k), cm = clmpm(angles, f, l, -i, k);
        const double ap = k * gamma + i * alpha, am = k * gamma - i * alpha;
        if (mm >= 0) {
          D(mm, i) = fac * (cp * std::cos(ap) + cm * std::cos(am));
          // For i = 0 this element is the one just written, so the sine part has to be left out
          // there.
          if (i > 0) D(mm, -i) = fac * (cp * std::sin(ap) - cm * std::sin(am));
        } else {
          D(mm, i) = -fac * (cp * std::sin(ap) + cm * std::sin(am));
          if (i > 0) D(mm, -i) = fac * (cp * std::cos(ap) - cm * std::cos(am));
        }
      }
    }
    // Rank 1 is passed over because its three harmonics share their normalisation, so each ratio
    // would be 1.
    if (l >= 2) {
      for (int mm = -l; mm <= l; ++mm)
        for (int mp = -l; mp <= l; ++mp)
          D(mm, mp) *= NormalizationFactors::at(nf.clm, l, mp) * NormalizationFactors::at(nf.llm, l, mm) /
                       (NormalizationFactors::at(nf.llm, l, mp) * NormalizationFactors::at(nf.clm, l, mm));
    }
    for (int mp = -l; mp <= l; ++mp) {
      double s = 0.0;
      // The sum runs over the first index, so the old orders are the rows of D and the new ones
      // its columns.
      for (int mm = -l; mm <= l; ++mm) s += D(mm, mp) * p(l, mm);
      out(l, mp) = s;
    }
  }
  for (int l = 1; l <= lmax; ++l)
    for (int m = -l; m <= l; ++m) p(l, m) = out(l, m);
}

void simtran(const Mat3& a, const Mat3& b, Mat3& c) {
  Mat3 binv, t;
  // The result is b a b^-1. With the cell matrix as b, a rotation in fractional coordinates
  // becomes the one in Cartesian coordinates.
  inverse(b, binv);
  mmult(binv, a, t);  // t = a b^-1
  mmult(t, b, c);     // c = b t
}

}  // namespace vq::density
