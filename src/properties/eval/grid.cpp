// MAP and CUBE grids: the forms of the instruction, the grid frame, the
// evaluation (on several threads) and the grid, cube and matrix files.
#include "properties/eval/grid.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/gridio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/workers.hpp"
#include "density/init.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/vecplot.hpp"

namespace vq::props {

namespace {

// Turns one parsed MAP or CUBE instruction into a regular grid centred on an origin, evaluates a
// property at its points and writes the results. do_grid drives it: read_grid picks a builder that
// reduces the instruction to two directions, an origin, a point count and a step, and kcoord makes
// an orthonormal frame of the directions. The values live in the model's gridprop array, which
// must be allocated before calcmap or vectorplot fills it and released only after the grid and
// cube files are written. Atoms and critical points are carried in frame coordinates, atoms first,
// and the file writers depend on that order.
constexpr int kGridUnit = 10;
constexpr int kCubeUnit = 34;

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// nint of a number read from the line, kept inside the int range.
int nint(double x) {
  // The negated test also catches NaN, which fails every comparison. NaN and huge negative numbers
  // become 0, which read_grid refuses as fewer than 2 points; huge positive ones become INT_MAX,
  // so the conversion below never overflows.
  if (!(std::abs(x) < 2e9)) return x > 0 ? INT_MAX : 0;
  return int(std::lround(x));
}

// Writes the message to the listing and then ends the run through vqexit. Callers rely on it not
// returning: they go on without a fallback value.
[[noreturn]] void reject(const density::Model& m, const std::string& text) {
  vq::write(m.io, "(/a)", text);
  vq::vqexit(text);
}

// The vectors and points of one form of the instruction before the frame
// is built.
struct Definition {
  // u gives the first axis and v only the side on which the second one lies; neither needs unit
  // length, nor need they be at right angles. o is the grid centre in Cartesian Angstrom.
  Vec3 u{}, v{}, o{};
  int n = 0;
  double s = 0.0;
  // The shift is measured along the finished frame axes, so it can only be applied once read_grid
  // has built them; shift_on tells whether it counts at all.
  bool shift_on = false;
  Vec3 shift{};
  // False for the forms whose axes are simply the Cartesian ones, where listing the basis vectors
  // would tell the user nothing.
  bool list_axes = true;
};

Vec3 position(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }

// w counts words from 1, while the word array starts at 0. An index below 1 from findatom means
// that no atom matched, and the run stops here, so the result can be used as an atom index
// unchecked.
int atom_word(const density::Model& m, const ParsedLine& pl, int w, const char* what) {
  const std::string& word = pl.word[std::size_t(w - 1)];
  const int a = density::findatom(m, word);
  if (a < 1) {
    const std::string text = vq::ff::format("(' *** ', A, ': atom [', A8, '] not found.')", what, vq::padded(word, 8));
    reject(m, text);
  }
  return a;
}

Definition by_points(const density::Model& m, const ParsedLine& pl) {
  Definition d;
  std::array<Vec3, 3> p{};
  for (int k = 0; k < 3; ++k) {
    // The points start at numbers 1, 4 and 7 of the line; number 0 is not read in this form. The
    // point count, step and optional shift follow from number 10 on.
    const std::size_t b = std::size_t(1 + 3 * k);
    auto& q = p[std::size_t(k)];
    density::rabs(m.cell, pl.num[b], pl.num[b + 1], pl.num[b + 2], q[0], q[1], q[2]);
  }
  d.u = sub(p[1], p[0]);
  d.v = sub(p[2], p[0]);
  const bool nocentre = pl.nword > 4 && (pl.word[4] == "NOCENTRE" || pl.word[4] == "NOCENTER");
  // The grid is centred on the centroid of the three points, or on the first point with NOCENTRE.
  // The directions u and v are the same either way.
  for (int c = 0; c < 3; ++c)
    d.o[std::size_t(c)] = nocentre ? p[0][std::size_t(c)] : (p[0][std::size_t(c)] + p[1][std::size_t(c)] + p[2][std::size_t(c)]) / 3.0;
  d.n = nint(pl.num[10]);
  d.s = pl.num[11];
  // The shift needs all three of its numbers, 12 to 14, so at least 15 must be on the line; with
  // fewer, no shift is made.
  if (pl.nnum > 14) {
    d.shift_on = true;
    d.shift = {pl.num[12], pl.num[13], pl.num[14]};
  }
  return d;
}

// The atom forms ATOMS, BOND and PERP with their option words.
struct MapOptions {
  std::array<int, 3> atom{};
  int n = 0;
  double s = 0.0;
  int trans = 0;  // 1 TRANS, -1 TRANS%
  Vec3 shift{};
  bool swap = false;
  bool centre = true;
};

// Reads three atom names from words 3 to 5, then walks the option words. The numbers of the line
// sit in one list without their keywords, so each option takes the next ones in turn and the order
// of the options decides which number belongs to which.
MapOptions mappp(const density::Model& m, const ParsedLine& pl, const char* what) {
  MapOptions o;
  for (int k = 0; k < 3; ++k) o.atom[std::size_t(k)] = atom_word(m, pl, 3 + k, what);
  std::size_t num = 0;
  // Yields 0 once the numbers run out. A missing NPTS or STEP value thus ends as a 0 that
  // read_grid refuses, and a missing shift component counts as no shift.
  auto next = [&]() { return num < pl.num.size() ? pl.num[num++] : 0.0; };
  for (int w = 6; w <= pl.nword; ++w) {
    const std::string& word = pl.word[std::size_t(w - 1)];
    const bool star = pl.star[std::size_t(w - 1)] != 0;
    if (word == "NPTS") {
      o.n = nint(next());
    } else if (word.rfind("STEP", 0) == 0) {
      o.s = next();
    } else if (word.rfind("TRANS", 0) == 0) {
      // The three numbers are taken even if the word is not starred, since a later NPTS or STEP
      // would otherwise read them as its own. The braces guarantee evaluation from left to right,
      // so the components keep their order.
      const Vec3 t{next(), next(), next()};
      if (star) {
        o.trans = word == "TRANS%" ? -1 : 1;
        o.shift = t;
      }
    } else if (word == "SWAP") {
      if (star) o.swap = true;
    } else if (word.rfind("NOCENT", 0) == 0) {
      if (star) o.centre = false;
    }
  }
  return o;
}

// Builds the plane from three atoms. ATOMS lies in their plane, BOND stands at right angles to the
// bond from atom 1 to atom 2, and PERP contains that bond and the normal of the atoms' plane.
// Collinear atoms give a zero normal, which read_grid catches by its length test.
Definition by_atoms(const density::Model& m, const ParsedLine& pl, const std::string& form, const char* what) {
  const MapOptions o = mappp(m, pl, what);
  const Vec3 a1 = position(m, o.atom[0]), a2 = position(m, o.atom[1]), a3 = position(m, o.atom[2]);
  Definition d;
  d.n = o.n;
  d.s = o.s;
  d.shift = o.shift;
  if (form == "ATOMS") {
    d.u = sub(a2, a1);
    d.v = sub(a3, a1);
    for (int c = 0; c < 3; ++c)
      d.o[std::size_t(c)] = o.centre ? (a1[std::size_t(c)] + a2[std::size_t(c)] + a3[std::size_t(c)]) / 3.0 : a1[std::size_t(c)];
    d.shift_on = o.trans == 1;
    return d;
  }
  // n is the normal of the plane through the three atoms; it is not normalised, as kcoord does
  // that later.
  const Vec3 bond = sub(a2, a1), n = cross(bond, sub(a3, a1));
  if (form == "BOND") {
    // Lies in the atoms' plane, at right angles to the bond and pointing to the side of atom 3.
    // SWAP exchanges which of the two directions becomes the first axis, and so also reverses the
    // third axis.
    const Vec3 p = cross(n, bond);
    d.u = o.swap ? p : n;
    d.v = o.swap ? n : p;
  } else {
    d.u = o.swap ? n : bond;
    d.v = o.swap ? bond : n;
  }
  // BOND and PERP are centred on the midpoint of atoms 1 and 2; atom 3 only orients the plane.
  // Without centring the origin is atom 1.
  for (int c = 0; c < 3; ++c)
    d.o[std::size_t(c)] = o.centre ? 0.5 * (a1[std::size_t(c)] + a2[std::size_t(c)]) : a1[std::size_t(c)];
  d.shift_on = o.trans != 0;
  // For example, TRANS% with a third number of 25 on a centred map puts the origin at 0.5 + 0.25 =
  // 0.75 of the way from atom 1 to atom 2.
  if (form == "BOND" && o.trans == -1) {
    // A percentage of the bond vector along the bond.
    for (int c = 0; c < 3; ++c) d.o[std::size_t(c)] += o.shift[2] / 100.0 * bond[std::size_t(c)];
    // Already applied to the origin above; left in place, read_grid would add it again as a length
    // in Angstrom. The first two components still act as lengths along the in-plane axes.
    d.shift[2] = 0.0;
  }
  return d;
}

// Takes both directions and the origin as Cartesian numbers straight from the line, without the
// cell conversion that by_points makes.
Definition by_bvect(const ParsedLine& pl) {
  Definition d;
  d.u = {pl.num[0], pl.num[1], pl.num[2]};
  d.v = {pl.num[3], pl.num[4], pl.num[5]};
  d.o = {pl.num[6], pl.num[7], pl.num[8]};
  d.n = nint(pl.num[9]);
  d.s = pl.num[10];
  return d;
}

Definition by_center(const ParsedLine& pl) {
  Definition d;
  d.u = {1, 0, 0};
  d.v = {0, 1, 0};
  d.o = {pl.num[0], pl.num[1], pl.num[2]};
  d.n = nint(pl.num[3]);
  d.s = pl.num[4];
  d.list_axes = false;
  return d;
}

// The atom names are words 2 and 3, so the word that names the form in other instructions is here
// the first atom. The cube keeps the Cartesian axes and is centred on the midpoint of the two
// atoms.
Definition by_two_atoms(const density::Model& m, const ParsedLine& pl) {
  const Vec3 a1 = position(m, atom_word(m, pl, 2, "CUBE")), a2 = position(m, atom_word(m, pl, 3, "CUBE"));
  Definition d;
  d.u = {1, 0, 0};
  d.v = {0, 1, 0};
  for (int c = 0; c < 3; ++c) d.o[std::size_t(c)] = 0.5 * (a1[std::size_t(c)] + a2[std::size_t(c)]);
  d.n = nint(pl.num[0]);
  d.s = pl.num[1];
  d.list_axes = false;
  return d;
}

// The objects of the grid file: atoms, then the critical points known now.
std::vector<vq::GridObject> objects(const density::Model& m, const std::vector<Vec3>& coord) {
  std::vector<vq::GridObject> obj;
  for (std::size_t i = 0; i < coord.size(); ++i) {
    const int a = int(i) + 1;
    vq::GridObject o;
    if (a <= m.atoms.natoms) {
      o.label = m.labels.atlab(a);
      o.type = "ATOM";
    } else {
      o.label = vq::ff::format("('CP', I2.2)", a - m.atoms.natoms);
      o.type = "__CP";
    }
    o.pos = coord[i];
    obj.push_back(std::move(o));
  }
  return obj;
}

// The values of the grid, its size named when they cannot be held.
void allocate_grid(density::Model& m, const GridFrame& g) {
  // The count is kept in long long because it can pass the int range that the allocation takes:
  // 1290 points per axis give 2146689000 and pass the test below, 1291 give 2151685171 and are
  // refused.
  const long long npoints = g.points();
  const std::string asked = std::to_string(g.n[0]) + " x " + std::to_string(g.n[1]) + " x " + std::to_string(g.n[2]) +
                            " = " + std::to_string(npoints) + " points";
  if (npoints > INT_MAX)
    vq::vqexit("GridProp allocation error: the grid of " + asked + " exceeds the " + std::to_string(INT_MAX) +
               " points a grid may hold");
  try {
    m.gridprop.allocategridprop(int(npoints));
  } catch (const vq::Error& e) {
    // The allocation's own message is kept and the grid size added, so that the user sees which
    // request was too large.
    vq::vqexit(std::string(e.what()) + " (the grid of " + asked + ")");
  }
}

// The grid-orientation matrix file of the graphics program.
void write_matrix(const density::Model& m, const GridFrame& g, const std::string& name) {
  // Only the first three characters of the property name enter the file name, so properties that
  // share them write to the same file for a given dimension, each replacing the last.
  const std::string file =
      vq::ff::format("(a,i1,a,a,a)", "vqgrid_", g.dim, "D_", vq::trimmed(name).substr(0, 3), ".matrix");
  int unit = 0;
  std::string fname = file;
  if (const int ierr = vq::ofile(unit, "", "", "", "", 0, fname, "UNKNOWN,REPLACE"); ierr != 0)
    reject(m, vq::ff::format("(' *** Open error on grid matrix file (', A, '):', I6)", file, ierr));
  vq::write(unit, "(a)", "! Origin");
  vq::write(unit, "(3f14.8)", g.origin);
  vq::write(unit, "(a)", "! Matrix");
  for (const Vec3& e : g.axis) vq::write(unit, "(3f14.8)", e);
  if (const int ierr = vq::cfile(unit); ierr != 0)
    reject(m, vq::ff::format("(' *** Write error on grid matrix file (', A, '):', I6)", file, ierr));
}

}  // namespace

// Indices run from 1, and the grid is symmetric about the origin: with n = 4 the offsets are -1.5,
// -0.5, 0.5 and 1.5 steps. A single layer gives offset 0, so a map passes through the origin
// itself. Half-integers of this size are exact in single precision.
Vec3 GridFrame::point(int i, int j, int k) const {
  const float a = float(i - 1) - float(n[0] - 1) * 0.5f;
  const float b = float(j - 1) - float(n[1] - 1) * 0.5f;
  const float c = float(k - 1) - float(n[2] - 1) * 0.5f;
  Vec3 p{};
  for (std::size_t q = 0; q < 3; ++q)
    p[q] = origin[q] + double(a) * step[0] * axis[0][q] + double(b) * step[1] * axis[1][q] +
           double(c) * step[2] * axis[2][q];
  return p;
}

// Projects onto the axes, which is the inverse of the frame transformation only because they are
// orthonormal. The result is in Angstrom from the grid centre, not in grid steps.
Vec3 GridFrame::local(const Vec3& r) const {
  const Vec3 d = sub(r, origin);
  return {dot(axis[0], d), dot(axis[1], d), dot(axis[2], d)};
}

// Stores a right-handed orthonormal frame by columns: column i along u, column k normal to u and
// v, column j in their plane on the side of v. u and v must be non-zero and not parallel, since
// the lengths are divided by without a test.
void kcoord(const Vec3& u, const Vec3& v, Mat3& mat, int i, int j, int k) {
  // The sign is +1 when i, j, k are a cyclic order of 1, 2, 3 and -1 otherwise: 1, 2, 3 gives 3 %
  // 3 = 0 and t = 1, while 2, 1, 3 gives 1 and t = -1. It keeps the frame right-handed for either
  // order.
  const double t = 1.0 - 2.0 * double((j - i + 2) % 3);
  auto set = [&](int col, const Vec3& x) {
    const double l = norm(x);
    for (int q = 0; q < 3; ++q) mat[std::size_t(q + 3 * (col - 1))] = x[std::size_t(q)] / l;
  };
  auto column = [&](int col) {
    return Vec3{mat[std::size_t(3 * (col - 1))], mat[std::size_t(1 + 3 * (col - 1))], mat[std::size_t(2 + 3 * (col - 1))]};
  };
  set(i, u);
  Vec3 w = cross(u, v);
  for (double& x : w) x *= t;
  set(k, w);
  // Reads back the columns already normalised, so columns i and k must be set before this step.
  Vec3 y = cross(column(k), column(i));
  for (double& x : y) x *= t;
  set(j, y);
}

// Works on the line held in the shared parser state, so it must run before another line is parsed.
// Every value that later code divides by or sizes arrays with is checked here, before the frame is
// built.
GridFrame read_grid(const density::Model& m, int dim) {
  const ParsedLine& pl = vq::common().ff;
  const std::string& form = pl.word[1];
  const char* what = dim == 2 ? "MAP" : "CUBE";
  Definition d;
  if (form == "POINTS") {
    d = by_points(m, pl);
  } else if (form == "ATOMS" || form == "BOND" || form == "PERP") {
    d = by_atoms(m, pl, form, what);
  } else if (form.rfind("BVECT", 0) == 0) {
    d = by_bvect(pl);
  } else if (dim == 2) {
    reject(m, " *** MAP: the plane is defined by POINTS, ATOMS, BOND, PERP or BVECT, not by [" + vq::trimmed(form) +
                  "]");
  } else if (form == "CENTRE" || form == "CENTER") {
    d = by_center(pl);
  } else {
    // For CUBE, a second word that is no known form is taken as an atom name; a misspelt form is
    // therefore reported as an atom that was not found.
    d = by_two_atoms(m, pl);
  }

  if (d.n < 2)
    reject(m, vq::ff::format("(' *** ', A, ': ', I0, ' points per axis - give NPTS of at least 2')", what, d.n));
  if (d.n > vq::common().lm.max_points)
    reject(m, vq::ff::format("(' *** ', A, ': ', I0, ' points per axis - at most ', I0, ' (grid files)')", what, d.n,
                             vq::common().lm.max_points));
  // Written as a negation so that a NaN step is refused along with zero and negative ones.
  if (!(d.s > 0.0))
    reject(m, vq::ff::format("(' *** ', A, ': step ', G12.5, ' - give a positive STEP')", what, d.s));
  const double lu = norm(d.u), lv = norm(d.v), luv = norm(cross(d.u, d.v));
  // luv / (lu * lv) is the sine of the angle between the directions, so the limit is relative and
  // does not depend on their lengths. A zero v fails too, because luv is then 0 and not greater
  // than 0.
  if (!(lu > 0.0) || !(luv > 1e-6 * lu * lv))
    reject(m, std::string(" *** ") + what + ": the points defining the grid coincide or lie on one line");

  GridFrame g;
  g.dim = dim;
  // A map is a grid with one layer of zero thickness, which lets the same point, evaluation and
  // output code serve both dimensions.
  g.n = {d.n, d.n, dim == 2 ? 1 : d.n};
  g.step = {d.s, d.s, dim == 2 ? 0.0 : d.s};
  g.list_axes = d.list_axes;
  Mat3 mat{};
  kcoord(d.u, d.v, mat, 1, 2, 3);
  for (std::size_t c = 0; c < 3; ++c) g.axis[c] = {mat[3 * c], mat[3 * c + 1], mat[3 * c + 2]};
  g.origin = d.o;
  if (d.shift_on)
    for (std::size_t q = 0; q < 3; ++q)
      g.origin[q] += d.shift[0] * g.axis[0][q] + d.shift[1] * g.axis[1][q] + d.shift[2] * g.axis[2][q];
  return g;
}

// Fills values with i running fastest and returns the extremes of the values and of the Cartesian
// coordinates. At least one value per grid point must be allocated by the caller.
GridRange calcmap(density::Model& m, int code, const GridFrame& g, std::span<double> values, int threads) {
  GridRange r;
  const std::size_t total = std::size_t(g.points());
  if (values.size() < total) throw vq::Error("calcmap: the value array holds fewer points than the grid");
  bool first = true;
  for (int k = 1; k <= g.n[2]; ++k)
    for (int j = 1; j <= g.n[1]; ++j)
      for (int i = 1; i <= g.n[0]; ++i) {
        const Vec3 p = g.point(i, j, k);
        if (first) {
          // Started from a real point rather than zero; a grid lying wholly at positive
          // coordinates would otherwise report 0 as its lower limit.
          r.minmax = {p[0], p[0], p[1], p[1], p[2], p[2]};
          first = false;
        }
        for (std::size_t q = 0; q < 3; ++q) {
          r.minmax[2 * q] = std::min(r.minmax[2 * q], p[q]);
          r.minmax[2 * q + 1] = std::max(r.minmax[2 * q + 1], p[q]);
        }
      }

  const int ni = g.n[0], nij = g.n[0] * g.n[1];
  auto point_of = [&](std::size_t e) {
    const int idx = int(e);
    // Undoes the storage order. With 3 x 2 points per layer, element 4 is i = 4 % 3 + 1 = 2, j =
    // (4 % 6) / 3 + 1 = 2, k = 1.
    return g.point(idx % ni + 1, (idx % nij) / ni + 1, idx / nij + 1);
  };
  auto eval = [&](density::Model& w, std::size_t e) {
    const Vec3 p = point_of(e);
    double v = density::rhoxyz(w, p[0], p[1], p[2], code);
    if (code == 8) v = -v;
    values[e] = v;
  };

  // The first point on this thread: what fails for the model as a whole
  // fails here, once, as it would on one thread.
  if (total > 0) eval(m, 0);
  // A thread is only used for each full 64 points, since a copy of the model has its cost: 200
  // points run on at most 3 threads, and fewer than 128 on this one alone.
  threads = std::max(1, std::min(threads, int(total / 64)));
  if (threads == 1) {
    for (std::size_t e = 1; e < total; ++e) eval(m, e);
  } else {
    // Every thread but this one works on a copy of the model: the density
    // routines keep scratch values in it.  The threads take short runs of
    // points as they become free (the points near the atoms cost more), and
    // the warnings of points at a nucleus come out in grid order.
    std::vector<density::Model> copies;
    for (int t = 1; t < threads; ++t) copies.push_back(density::evaluation_copy(m));
    vq::WorkerPool pool(threads);
    pool.run(total - 1, [&](int worker, std::size_t begin, std::size_t end) {
      density::Model& w = worker == 0 ? m : copies[std::size_t(worker - 1)];
      // The pool counts total - 1 items from 0, but element 0 is already done, so its half-open
      // range [begin, end) becomes elements begin + 1 to end. Each element is written by one
      // thread only, so the value array needs no lock.
      for (std::size_t e = begin + 1; e <= end; ++e) eval(w, e);
    });
  }
  // The extremes are gathered after the threads have finished, so they share no running minimum. A
  // NaN value is passed over, because the comparisons inside min and max are false for it.
  for (std::size_t e = 0; e < total; ++e) {
    r.vmin = std::min(r.vmin, values[e]);
    r.vmax = std::max(r.vmax, values[e]);
  }
  return r;
}

// Cube files hold atomic units: a property that the density model gives in
// e/A^k is multiplied by a0^k (a0 in Angstrom); dimensionless properties
// (ELF, NCI, DORI, SEDD, LOL) are written as they are; the energy densities
// (hartree/A^3) take a0^3; the one-electron potential (1/A^2) a0^2.
double cube_scale(int code) {
  const double a0 = kBohr;
  switch (code) {
    case 15: case 25: case 35:             // potentials, e/A
      return a0;
    case 16: case 17: case 18: case 36:    // first derivatives of a potential, field
    case 42:                               // OEP
      return kBohr2;
    case 5: case 6: case 7: case 43:       // density gradient
      return 0.07841599489687914;          // a0^4
    case 8: case 9: case 10: case 11: case 12: case 13: case 14:
    case 27: case 52: case 53: case 54:    // second derivatives of the density
      return 0.04149596045712854;          // a0^5
    case 41: case 44: case 49: case 50: case 51:
      return 1.0;
    // A code without a case of its own also lands here, so a new property in other units needs an
    // entry above or its cube file is scaled by a0^3.
    default:                               // densities, EFG, energy densities
      return kBohr3;
  }
}

// Writes the cube in the grid's own frame with its corner at the zero point, lengths in bohr.
// coord must hold the atoms' frame coordinates in atom order. A file error is returned as a
// non-zero code for the caller to report.
int wcube(const density::Model& m, const GridFrame& g, std::span<const Vec3> coord, std::span<const double> values,
          const std::string& name, double scale) {
  int unit = kCubeUnit;
  std::string file;
  if (const int ierr = vq::ofile(unit, m.labels.cid, m.labels.mid, name, "cube", 0, file, "UNKNOWN,REPLACE");
      ierr != 0)
    return ierr;
  const int natoms = m.atoms.natoms;
  std::array<double, 3> half{};
  for (std::size_t q = 0; q < 3; ++q) half[q] = 0.5 * g.length(int(q));
  vq::write(unit, "(100a)", " Title for your calculation");
  vq::write(unit, "(100a)", " Total SCF Density");
  vq::write(unit, "(i5,4f12.6)", natoms, 0.0, 0.0, 0.0);
  vq::write(unit, "(i5,4f12.6)", g.n[0], g.length(0) / (g.n[0] - 1) / kBohr, 0.0, 0.0);
  vq::write(unit, "(i5,4f12.6)", g.n[1], 0.0, g.length(1) / (g.n[1] - 1) / kBohr, 0.0);
  // One layer has no spacing, and the division by n - 1 would be by zero, so a step of 1 along the
  // normal is written instead.
  if (g.n[2] < 2)
    vq::write(unit, "(i5,4f12.6)", g.n[2], 0.0, 0.0, 1.0);
  else
    vq::write(unit, "(i5,4f12.6)", g.n[2], 0.0, 0.0, g.length(2) / (g.n[2] - 1) / kBohr);
  for (int a = 1; a <= natoms; ++a) {
    const Vec3& c = coord[std::size_t(a - 1)];
    const int z = m.atoms.iz(a);
    // Frame coordinates count from the grid centre and the cube from its corner, hence the added
    // half length: on an axis 6 A long, an atom at the centre is written at 3 / 0.529177 = 5.669
    // bohr.
    vq::write(unit, "(i5,4f12.6)", z, double(z), (half[0] + c[0]) / kBohr, (half[1] + c[1]) / kBohr,
              (half[2] + c[2]) / kBohr);
  }
  std::vector<double> column;
  try {
    column.resize(std::size_t(g.n[2]));
  } catch (const std::bad_alloc&) {
    vq::vqexit("WCUBE :: Memory allocation error");
  }
  for (int i = 1; i <= g.n[0]; ++i)
    for (int j = 1; j <= g.n[1]; ++j) {
      // Cube files run fastest along the third axis, while the values are stored with the first
      // one fastest, so each column is gathered before it is written. Each starts on a new line.
      for (int k = 1; k <= g.n[2]; ++k) column[std::size_t(k - 1)] = values[g.index(i, j, k)] * scale;
      vq::write(unit, "(6e13.5)", column);
    }
  return vq::cfile(unit);
}

void do_grid(Eval& ev, int dim, int code, const std::string& name) {
  density::Model& m = ev.model;
  const int io = m.io;
  const GridFrame g = read_grid(m, dim);

  vq::write(io, "(//1x,79('*'),/,                                             1x,26('*'),27x,26('*'),/,                                         1x,26('*'),5x,i1,'-D FUNCTION PLOT',5x,26('*'),/,                 1x,26('*'),27x,26('*'),/, 1x,79('*') )", dim);
  vq::write(io, "(/' Origin         = ',3f14.8)", g.origin);
  // The values are held before any file of the grid is written: a grid too
  // large for memory leaves no file of it behind.
  if (code != 37) allocate_grid(m, g);
  write_matrix(m, g, name);
  if (g.list_axes)
    for (int c = 1; c <= 3; ++c) vq::write(io, "( ' Basis vector ',i1,' = ',3f14.8)", c, g.axis[std::size_t(c - 1)]);
  if (dim == 2)
    vq::write(io, "(/' Grid coordinates of the atoms (in Angstroms): '/            '  Atom           x        y   Dist. from plane ')");
  else
    vq::write(io, "(/' Grid coordinates of the atoms (in Angstroms): '/            '  Atom           x        y         z')");
  const int natoms = m.atoms.natoms;
  std::vector<Vec3> coord;
  coord.reserve(std::size_t(natoms + m.cpgeom.ncp));
  for (int a = 1; a <= natoms; ++a) {
    coord.push_back(g.local({m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}));
    vq::write(io, "(2X, A8, 3F10.5)", vq::padded(m.labels.atlab(a), 8), coord.back());
  }

  const std::string lname = vq::lower_case(vq::trimmed(name));
  if (code == 37) {
    const std::string text =
        vq::ff::format("(' Error: requested property',a,' is not supported')", vq::trimmed(m.prplab(37)));
    vq::write(io, "(/a)", text);
    vq::vqexit(text);
  }

  const long long npoints = g.points();
  // A view into the model's array, not a copy: it is valid only between the allocation above and
  // the release at the end.
  std::span<double> values(&m.gridprop.prop(1), std::size_t(npoints));
  GridRange range;
  const bool vector = code == 36 || code == 43;
  // The vector properties are evaluated by vectorplot, which takes over the filling of values and
  // the range from calcmap.
  if (vector) {
    vq::write(io, "(//' Note: Requested property ',a,' is not scalar')", name);
    range = vectorplot(m, g, coord, code, name, lname, values);
  }
  // The grid of Del2Rho holds its negative (calcmap), -nabla^2 rho, unlike
  // POINT and LINE: the heading says so.
  const std::string caption = m.sourcefunction.lsource == 1 ? "   source" : code == 8 ? " -Del2Rho" : m.prplab(code);
  vq::write(io, "(//' Scalar function plot : ',//,                              1x, a4,' of',a9,' over a grid written to : ',//,                  3x,'           VQ grid file = vq_',a,'.grd'/,                     3x,'Gaussian9x/03 cube file = vq_',a,'.cube')",
            dim == 2 ? " Map" : "Cube", vq::padded(caption, 9), lname, lname);
  if (!vector) range = calcmap(m, code, g, values, vq::default_threads());

  vq::write(io, "(/' Minimum value:', G14.5, 3x,'Maximum value:', G14.5)", range.vmin, range.vmax);
  vq::write(io, "(/a)", " Limits of Cartesian x-, y- and z-coordinates:");
  const char* axes[3] = {"X", "Y", "Z"};
  for (std::size_t q = 0; q < 3; ++q)
    vq::write(io, "(3x,f13.5,' <= ',a,' <= ',f13.5)", range.minmax[2 * q], axes[q], range.minmax[2 * q + 1]);
  vq::write_line(io, "");
  // The critical points join coord only now, behind the atoms, as objects expects; vectorplot has
  // seen the atoms alone.
  for (int j = 1; j <= m.cpgeom.ncp; ++j) {
    coord.push_back(g.local({m.cpgeom.xcp(j), m.cpgeom.ycp(j), m.cpgeom.zcp(j)}));
    vq::write(io, "(2X, A8, 3F10.5)", vq::padded(vq::ff::format("('CP', I2.2)", j), 8), coord.back());
  }

  int unit = kGridUnit, status = 0;
  const std::vector<vq::GridObject> obj = objects(m, coord);
  vq::wgrid(unit, m.labels.cid, m.labels.mid, m.labels.title, name, values, 0, g.n[0], g.n[1], g.n[2], {0, 0, 0},
            {g.length(0), g.length(1), g.length(2)}, obj, {}, status);
  // The local source carries one more inverse length than its property.
  const double scale = cube_scale(code) * (m.sourcefunction.lsource == 1 ? kBohr : 1.0);
  // Only the atoms are passed on, as the critical points at the end of coord have no place in the
  // cube's atom list.
  if (const int ierr = wcube(m, g, std::span<const Vec3>(coord).first(std::size_t(natoms)), values, name, scale);
      ierr != 0) {
    const std::string file = vq::vq_default_name(m.labels.cid, m.labels.mid, name, "cube", 0);
    reject(m, vq::ff::format("(' *** Open or write error on cube file (', A, '):', I6)", file, ierr));
  }
  m.gridprop.deallocategridprop();
  // The status of the grid file is looked at last, so a failure there still leaves the cube file
  // written and the array released before the run stops.
  if (status != 0) {
    vq::vqtextio(vq::ff::list(" Writing of grid file failed with code:", status));
    vq::vqexit("Failure writing grid file");
  }
}

}  // namespace vq::props
