// The density grid and its tricubic interpolation.
#include "topology/grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "topology/crystal.hpp"
#include "topology/evaluator.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

extern "C" {
// LAPACK's expert driver for general linear systems, called by the Fortran convention: arguments
// go by address, matrices are column-major, and the lengths of the three character arguments
// follow at the end by value.
void dgesvx_(const char* fact, const char* trans, const int* n, const int* nrhs, double* a, const int* lda, double* af,
             const int* ldaf, int* ipiv, char* equed, double* r, double* c, double* b, const int* ldb, double* x,
             const int* ldx, double* rcond, double* ferr, double* berr, double* work, int* iwork, int* info,
             std::size_t fact_len, std::size_t trans_len, std::size_t equed_len);
}

namespace vq::topology {

namespace {

// Unit 69 carries the text layout in both directions and also the binary file when one is read;
// unit 68 is used for writing the binary layout.
constexpr int kText = 69;
constexpr int kBinary = 68;
// The 4 x 4 x 4 nodes of a stencil match the 64 coefficients of a tricubic polynomial, which makes
// the fitting system square.
constexpr int kNodes = 64;

const char* const kAxisLine = "(18X,A1,'MIN',3X,A1,'MAX',3X,A1,'INC   : ',3F13.8)";
const char* const kAxes[3] = {"X", "Y", "Z"};

[[noreturn]] void memory_error() { vq::vqexit("MakeGrid :: Memory allocation error"); }

// Status 1 and status 2 end alike here, so a grid cannot be loaded over one that is still
// allocated: deallocatexgrid has to come first.
void allocate_or_stop(XGrid& g, long long n) {
  int status = 0;
  g.allocatexgrid(n, status);
  if (status != 0) memory_error();
}

void coordinate_system_lines(int ifra) {
  vq::write(kListing,
            "(' GRID DEFINED IN ',a,' COORDINATE SYSTEM',/,                     ' LENGTH UNITS USED IN GRID DEFINITION  : ',a)",
            std::string(ifra == 1 ? "CRYSTAL  " : "CARTESIAN"), std::string(ifra == 1 ? "FRACTIONS" : "ANGSTROMS"));
}

// Counts and the extent of each axis, in the units of the grid's definition.
void definition_lines(const XGrid& g, const Vec3& origin, const Vec3& step) {
  vq::write(kListing, "(' NUMBER OF POINTS ALONG X, Y AND Z     : ',3i10)", g.npx);
  vq::write(kListing, "(' GRID DEFINITION                       :')");
  for (std::size_t a = 0; a < 3; ++a) {
    const std::string l(kAxes[a]);
    // The upper bound is the last node, n - 1 steps from the origin: 11 nodes from 0 by 0.1 are
    // listed as 0, 1 and 0.1.
    vq::write(kListing, kAxisLine, l, l, l, origin[a], origin[a] + (g.npx[a] - 1) * step[a], step[a]);
  }
}

// The grid of a file: fort.69 text or fort.68 unformatted layout.
void read_grid(Vqbas& v) {
  Dgrd& d = v.par.dgrd;
  XGrid& g = v.xgrid;
  const bool binary = d.bingrd != 0;
  const std::string name = vq::trimmed(d.grdfil);
  vq::write(kListing, "(' READING DENSITY GRID FROM ',a,' FILE : ',a)", std::string(binary ? "BINARY" : " ASCII"),
            padded(d.grdfil, 30));
  vq::OpenOptions opt;
  opt.status = vq::Status::old;
  opt.form = binary ? vq::Form::unformatted : vq::Form::formatted;
  if (name.empty() || vq::units().open(kText, name, opt) != 0) erra(0, "MAKE_GRID", "FILE " + name + " IS NOT FOUND");

  const std::string read_error = "ERROR READING FILE " + name;
  int ifra = 0;
  Vec3 step{}, origin{};
  long long total = 0;
  std::array<int, 3> n{};
  long lines = 0;  // of the text layout, read so far
  try {
    if (binary) {
      std::optional<vq::RecordReader> r = vq::read_record(kText);
      if (!r) throw vq::Error("no record");
      ifra = r->get<std::int32_t>();
      for (double& x : step) x = r->get<double>();
      total = r->get<std::int32_t>();
      for (double& x : origin) x = r->get<double>();
      for (int& x : n) x = r->get<std::int32_t>();
      // The count must account for exactly the rest of the record, 8 bytes a value, before memory
      // is requested; a damaged count stops here instead of asking for a huge array.
      if (total < 1 || r->remaining() != std::size_t(total) * sizeof(double)) throw vq::Error("record length");
      allocate_or_stop(g, total);
      for (double& x : g.fg) x = r->get<double>();
    } else {
      // The reader fetches its input through this callback, so when a read fails, lines is the
      // number of the last line delivered. Reaching the end of the file adds nothing to it.
      const vq::ff::NextLine next = [&lines] {
        std::optional<std::string> l = vq::units().read_line(kText);
        if (l) ++lines;
        return l;
      };
      vq::ff::read("(6x,i2)", next, ifra);
      vq::ff::read("(20x, 3f18.10)", next, step);
      vq::ff::read("(20x,    i15)", next, total);
      vq::ff::read("(20x,3f18.10)", next, origin);
      for (int& x : n) vq::ff::read("(20x,  i15)", next, x);
      // The count is held to the 32-bit range that the binary layout can store. Zero is refused as
      // well, since allocatexgrid takes an empty fg for an unallocated one.
      if (total < 1 || total > std::numeric_limits<std::int32_t>::max()) throw vq::Error("node count");
      allocate_or_stop(g, total);
      vq::ff::read("(5e18.10)", next, g.fg);
    }
  } catch (const vq::Error& e) {
    // The text layout names the line the read stopped at.
    erra(0, "MAKE_GRID", binary ? read_error : read_error + ", LINE " + std::to_string(lines) + ": " + vq::upper_case(e.what()));
  }
  vq::units().close(kText);
  // A header that does not describe the values, or values the interpolation
  // cannot use, is a damaged file.
  bool sound = n[0] >= 1 && n[1] >= 1 && n[2] >= 1 && double(n[0]) * n[1] * n[2] == double(total);
  // grid_rho divides by the spacings, so they must be strictly positive. A NaN spacing fails the
  // comparison too.
  for (std::size_t a = 0; a < 3; ++a) sound = sound && std::isfinite(origin[a]) && step[a] > 0.0 && std::isfinite(step[a]);
  for (const double x : g.fg) sound = sound && std::isfinite(x);
  if (!sound) erra(0, "MAKE_GRID", read_error + " (INCONSISTENT HEADER OR VALUES)");

  d.fragrd = ifra == 1 ? 1 : 0;
  g.npx = n;
  g.ip = total;
  coordinate_system_lines(ifra);
  vq::write(kListing, "(' TOTAL NUMBER OF GRID POINTS           : ',i15)", total);
  definition_lines(g, origin, step);
  // The listing above shows the Angstrom values of the file, so the change to bohr has to follow
  // it. Fractions stay as they are; tocar and tofra convert points when needed.
  if (d.fragrd == 0)
    for (std::size_t a = 0; a < 3; ++a) {
      step[a] /= kBohr;
      origin[a] /= kBohr;
    }
  // Both layouts hold e/A^3, crystal grids as well as Cartesian ones (a
  // generated grid of either kind is written so).
  for (double& x : g.fg) x *= kBohr3;
  d.gstep = step;
  g.xo = origin;
}

// Works on copies: spacing, origin and values go back to Angstrom and e/A^3 for the files, while
// the loaded grid keeps the atomic units that the interpolation needs.
void write_grids(const Vqbas& v) {
  const XGrid& g = v.xgrid;
  const Dgrd& d = v.par.dgrd;
  const int ifra = d.fragrd;
  Vec3 step = d.gstep, origin = g.xo;
  if (ifra == 0)
    for (std::size_t a = 0; a < 3; ++a) {
      step[a] *= kBohr;
      origin[a] *= kBohr;
    }
  std::vector<double> values(g.fg);
  for (double& x : values) x /= kBohr3;

  vq::OpenOptions text;
  text.replace = true;
  if (const int e = vq::units().open(kText, "fort.69", text); e != 0)
    erri(0, e, "MAKE_GRID", "CANNOT OPEN fort.69, ERROR");
  // The labels set the columns that read_grid skips: 6 characters before the flag and 20 before
  // the later header values, for example 5 blanks plus the 15 characters of the spacing label. A
  // label of another length would shift the numbers out of their fields.
  vq::write(kText, "(a6,i2)", std::string("IFRA = ").substr(0, 6), ifra);
  vq::write(kText, "(5x,a,3f18.10)", std::string("GRID SPACING = "), step);
  vq::write(kText, "(1x,a,i15)", std::string("NUMBER OF POINTS = "), g.ip);
  vq::write(kText, "(10x,a,3f18.10)", std::string(" ORIGIN = "), origin);
  for (std::size_t a = 0; a < 3; ++a)
    vq::write(kText, "(3x,3a,i15)", std::string("POINTS ALONG "), std::string(kAxes[a]), std::string(" = "), g.npx[a]);
  vq::write(kText, "(5e18.10)", values);
  // Buffered output may fail as late as the close, so its status decides whether the file is
  // complete.
  if (vq::units().close(kText) != 0) erra(0, "MAKE_GRID", "CANNOT COMPLETE fort.69");

  vq::OpenOptions bin;
  bin.form = vq::Form::unformatted;
  bin.replace = true;
  if (const int e = vq::units().open(kBinary, "fort.68", bin); e != 0)
    erri(0, e, "MAKE_GRID", "CANNOT OPEN fort.68, ERROR");
  // A single record in the order in which read_grid takes it apart: 4 + 24 + 4 + 24 + 12 = 68
  // bytes of header, then 8 bytes per node.
  vq::RecordWriter rec;
  rec.put(std::int32_t(ifra));
  for (const double x : step) rec.put(x);
  rec.put(std::int32_t(g.ip));
  for (const double x : origin) rec.put(x);
  for (const int x : g.npx) rec.put(std::int32_t(x));
  rec.put(values);
  vq::write_record(kBinary, rec);
  if (vq::units().close(kBinary) != 0) erra(0, "MAKE_GRID", "CANNOT COMPLETE fort.68");
}

// Lays a regular grid over the unit cell plus a margin, fills it row by row through echgravq and
// passes it to write_grids. The margin is needed because the stencil of a point at a cell face
// reaches outside the cell. echgravq moves points into the cell first, so the outer nodes get the
// values of their periodic images.
void generate_grid(Vqbas& v) {
  Dgrd& d = v.par.dgrd;
  XGrid& g = v.xgrid;
  const Crystal& c = v.crystal;
  vq::write(kListing, "(' AUTOMATIC DENSITY GRID GENERATION ')");
  coordinate_system_lines(d.fragrd);
  for (const double s : d.gstep)
    if (!(s > 0.0 && std::isfinite(s))) erra(0, "MAKE_GRID", "THE GRID SPACINGS OF DGRD MUST BE POSITIVE");

  Vec3 lower{}, upper{};
  Vec3 step = d.gstep;
  if (d.fragrd != 0) {
    for (std::size_t a = 0; a < 3; ++a) {
      // With a step of 0.25 the axis runs from -0.5 to 1.75, giving 2.25 / 0.25 + 1 = 10 nodes.
      // The stencil of a point at 0 is then nodes 1 to 4 and that of a point at 1 is nodes 5 to 8,
      // both inside 0 to 9.
      lower[a] = -2.0 * step[a];
      upper[a] = 1.0 + 3.0 * step[a];
    }
  } else {
    for (double& s : step) s /= kBohr;
    lower.fill(std::numeric_limits<double>::max());
    upper.fill(std::numeric_limits<double>::lowest());
    for (int corner = 0; corner < 8; ++corner) {
      // The bits of corner select the fractions: 5 gives (1, 0, 1). The cell is convex, so the box
      // around its eight corners contains it even when the axes are oblique.
      const Vec3 p = tocar(c, {double(corner & 1), double((corner >> 1) & 1), double((corner >> 2) & 1)});
      for (std::size_t a = 0; a < 3; ++a) {
        lower[a] = std::min(lower[a], p[a]);
        upper[a] = std::max(upper[a], p[a]);
      }
    }
    for (std::size_t a = 0; a < 3; ++a) {
      lower[a] -= 2.0 * step[a];
      upper[a] += 3.0 * step[a];
    }
  }
  double total = 1.0;
  for (std::size_t a = 0; a < 3; ++a) {
    // Truncation may leave the last node almost a step short of upper; the three steps added there
    // still leave the two nodes that a stencil needs beyond the point.
    const double nodes = std::trunc(std::abs(upper[a] - lower[a]) / step[a]) + 1.0;
    // The negated comparison also stops NaN and infinity, before the conversion to int would be
    // undefined.
    if (!(nodes <= double(std::numeric_limits<std::int32_t>::max()))) memory_error();
    g.npx[a] = int(nodes);
    total *= nodes;
  }
  g.xo = lower;
  d.gstep = step;
  // The cap keeps the conversion to an integer defined for absurdly large grids. The size is
  // listed before the 32-bit test, so the listing shows it even when the run stops.
  vq::write(kListing, "(' TOTAL NUMBER OF GRID POINTS           : ',i15)", (long long)(std::min(total, 1e15)));
  if (total > double(std::numeric_limits<std::int32_t>::max())) memory_error();
  g.ip = (long long)(total);
  allocate_or_stop(g, g.ip);
  if (d.fragrd != 0) {
    definition_lines(g, g.xo, step);
  } else {
    Vec3 o{}, s{};
    for (std::size_t a = 0; a < 3; ++a) {
      o[a] = g.xo[a] * kBohr;
      s[a] = step[a] * kBohr;
    }
    definition_lines(g, o, s);
  }

  // Order 0 yields one value per point, so a row of results fits straight into fg. Interpolation
  // is off because the nodes must come from the model, not from the grid being filled; make_grid
  // turns it on afterwards.
  v.dergr = 0;
  v.lusegrd = 0;
  // With fewer than ten nodes this is 0, and the test in front of the modulo below then prevents a
  // division by zero.
  const long long tenth = g.ip / 10;
  std::vector<Vec3> row(std::size_t(g.npx[2]));
  long long done = 0;
  for (int i = 0; i < g.npx[0]; ++i)
    for (int j = 0; j < g.npx[1]; ++j) {
      for (int k = 0; k < g.npx[2]; ++k) {
        const Vec3 u{g.xo[0] + i * step[0], g.xo[1] + j * step[1], g.xo[2] + k * step[2]};
        row[std::size_t(k)] = d.fragrd != 0 ? tocar(c, u) : u;
      }
      // Rows along z are contiguous: with 4 x 5 x 6 nodes, i = 1 and j = 2 start at 6 * (2 + 5 *
      // 1) = 42. grid_rho indexes by the same formula, so the two must change together.
      double* out = g.fg.data() + std::size_t(g.npx[2]) * (std::size_t(j) + std::size_t(g.npx[1]) * std::size_t(i));
      echgravq(v, std::span<double>(out, std::size_t(g.npx[2])), row);
      for (int k = 0; k < g.npx[2]; ++k)
        if (tenth > 0 && ++done % tenth == 0)
          vq::write(vq::screen_unit, "(i15,' GRID POINTS ALREADY GENERATED...')", done);
    }

  write_grids(v);
  vq::write(kListing,
            "(' GENERATED GRID WAS WRITTEN TO FILES    ',/,                     '                                BINARY : fort.68',/,             '                                 ASCII : fort.69')");
}

// The inverse of the fitting system of a stencil, in scaled coordinates
// relative to the stencil's centre.
void prepare_fit(Vqbas& v) {
  // Solves A X = I, where a row of A holds the 64 monomials at one node. A column of X is then the
  // polynomial that is 1 at its node and 0 at the others, so grid_rho gets the coefficients of a
  // stencil by a matrix product. The result depends on the spacing and the cell, not on the node
  // values.
  TricubicFit& f = v.xgrid.fit;
  const Dgrd& d = v.par.dgrd;
  std::array<Vec3, kNodes> rel{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) {
        const Vec3 o{(i - 1.5) * d.gstep[0], (j - 1.5) * d.gstep[1], (k - 1.5) * d.gstep[2]};
        rel[std::size_t(16 * i + 4 * j + k)] = d.fragrd != 0 ? tocar(v.crystal, o) : o;
      }
  // Puts the outermost nodes at 1.5 on each axis. For a Cartesian grid the scale equals the step
  // and the nodes lie at -1.5, -0.5, 0.5 and 1.5; in an oblique cell the largest Cartesian extent
  // decides.
  Vec3 scale{};
  for (const Vec3& r : rel)
    for (std::size_t a = 0; a < 3; ++a) scale[a] = std::max(scale[a], std::abs(r[a]) / 1.5);
  for (std::size_t a = 0; a < 3; ++a)
    if (!(scale[a] > 0.0)) erra(0, "GRID_RHO", "FAILED TO FIND COEFFICIENTS OF INTERPOLATING POLYNOMIAL (DGESVX)");

  // Row = node, column = 16 p + 4 q + r: X^p Y^q Z^r.
  std::vector<double> a(kNodes * kNodes), af(kNodes * kNodes), b(kNodes * kNodes, 0.0), x(kNodes * kNodes);
  for (int node = 0; node < kNodes; ++node) {
    const Vec3 s{rel[std::size_t(node)][0] / scale[0], rel[std::size_t(node)][1] / scale[1],
                 rel[std::size_t(node)][2] / scale[2]};
    for (int p = 0; p < 4; ++p)
      for (int q = 0; q < 4; ++q)
        for (int r = 0; r < 4; ++r)
          a[std::size_t(node + kNodes * (16 * p + 4 * q + r))] = std::pow(s[0], p) * std::pow(s[1], q) * std::pow(s[2], r);
    b[std::size_t(node + kNodes * node)] = 1.0;
  }
  const int n = kNodes;
  std::vector<int> ipiv(kNodes), iwork(kNodes);
  std::vector<double> rs(kNodes), cs(kNodes), ferr(kNodes), berr(kNodes), work(4 * kNodes);
  char equed = 'N';
  int info = 0;
  // With "E" the driver may equilibrate the system first and overwrite a and b, but x still solves
  // the unscaled one.
  dgesvx_("E", "N", &n, &n, a.data(), &n, af.data(), &n, ipiv.data(), &equed, rs.data(), cs.data(), b.data(), &n,
          x.data(), &n, &f.rcond, ferr.data(), berr.data(), work.data(), iwork.data(), &info, 1, 1, 1);
  // Besides an exactly zero pivot, info reports a matrix singular to working precision (65 here),
  // and that is fatal as well.
  if (info != 0) erra(0, "GRID_RHO", "FAILED TO FIND COEFFICIENTS OF INTERPOLATING POLYNOMIAL (DGESVX)");
  f.inverse = std::move(x);
  f.scale = scale;
  // No real stencil starts at -1, so the next point is certain to compute its coefficients.
  f.stencil = {-1, -1, -1};
  f.ready = true;
}

}  // namespace

// An empty fg is the mark of an unallocated grid. On status 1 the existing values are left
// untouched.
void XGrid::allocatexgrid(long long n, int& status) {
  status = 0;
  if (!fg.empty()) {
    status = 1;
    return;
  }
  try {
    fg.assign(std::size_t(n), 0.0);
  } catch (const std::bad_alloc&) {
    status = 2;
  } catch (const std::length_error&) {
    status = 2;
  }
}

void XGrid::deallocatexgrid() {
  if (fg.empty()) throw vq::Error("xgrid::fg is not allocated");
  fg.clear();
  fg.shrink_to_fit();
}

// Loads or generates the grid, then discards the fit, whose inverse and cached coefficients belong
// to the former spacing and values, and turns interpolation on last. grid_rho builds the new fit
// at its first call.
void make_grid(Vqbas& v) {
  vq::write(kListing,
            "(/1x,4(1H*),' USING INTERPOLATION METHOD FOR CALCULATION OF DENSITY AND DERIVATIVES ',4(1H*)/)");
  if (v.par.dgrd.gengrd == 0)
    read_grid(v);
  else
    generate_grid(v);
  v.xgrid.fit = TricubicFit{};
  vq::write(kListing, "(/1x,80(1H*))");
  v.lusegrd = 1;
  timcpu("MAKE_GRID");
}

// Finds the stencil in the units of the grid but evaluates the polynomial in Cartesian bohr, so
// the derivatives need no change of axes. The call updates the fit and its cache inside v, so
// threads must not share v here.
void grid_rho(Vqbas& v, const Vec3& p, int n, std::array<double, 10>& res) {
  XGrid& g = v.xgrid;
  const Dgrd& d = v.par.dgrd;
  TricubicFit& f = g.fit;
  if (!f.ready) prepare_fit(v);
  const Vec3 u = d.fragrd != 0 ? tofra(v.crystal, p) : p;
  res.fill(0.0);

  // The stencil: two nodes on each side of the point.
  std::array<int, 3> first{};
  for (std::size_t a = 0; a < 3; ++a) {
    // Index of the node just below the point. With origin -0.5, step 0.25 and u = 0.1, 0.6 / 0.25
    // = 2.4 gives t = 2, so the stencil is nodes 1 to 4, from -0.25 to 0.5.
    const double t = std::trunc((u[a] - g.xo[a]) / d.gstep[a]);
    // The stencil runs from t - 1 to t + 2 and must stay within 0 to npx - 1. A NaN coordinate
    // fails the test too, before the conversion to int.
    if (!(t >= 1.0 && t + 3.0 <= double(g.npx[a]))) {
      erra(0, "GRID_RHO",
           vq::ff::format("('THE POINT ',3f12.5,' (BOHR) IS TOO NEAR THE EDGE OF THE DENSITY GRID OR OUTSIDE IT')", p));
    }
    first[a] = int(t) - 1;
  }
  // Points in the same grid interval share a stencil, so a run of close points pays for the 64 x
  // 64 product once.
  if (first != f.stencil) {
    std::array<double, kNodes> values{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) {
          const std::size_t at = std::size_t(first[2] + k) +
                                 std::size_t(g.npx[2]) * (std::size_t(first[1] + j) +
                                                          std::size_t(g.npx[1]) * std::size_t(first[0] + i));
          values[std::size_t(16 * i + 4 * j + k)] = g.fg[at];
        }
    for (int col = 0; col < kNodes; ++col) {
      double s = 0.0;
      for (int node = 0; node < kNodes; ++node)
        s += f.inverse[std::size_t(col + kNodes * node)] * values[std::size_t(node)];
      f.coef[std::size_t(col)] = s;
    }
    // The middle of the stencil lies 1.5 steps past its first node, the same reference point
    // prepare_fit used; another centre would not match the inverse.
    const Vec3 mid{g.xo[0] + (first[0] + 1.5) * d.gstep[0], g.xo[1] + (first[1] + 1.5) * d.gstep[1],
                   g.xo[2] + (first[2] + 1.5) * d.gstep[2]};
    f.centre = d.fragrd != 0 ? tocar(v.crystal, mid) : mid;
    f.stencil = first;
  }

  // Powers of the scaled coordinates and their first and second derivatives.
  double pw[3][4], d1[3][4], d2[3][4];
  for (std::size_t a = 0; a < 3; ++a) {
    const double s = (p[a] - f.centre[a]) / f.scale[a];
    pw[a][0] = 1.0;
    for (int k = 1; k < 4; ++k) pw[a][k] = pw[a][k - 1] * s;
    for (int k = 0; k < 4; ++k) {
      // By the chain rule each order of differentiation brings a factor 1/scale: the cubic term
      // gives 3 s^2 / scale and 6 s / scale^2.
      d1[a][k] = k >= 1 ? k * pw[a][k - 1] / f.scale[a] : 0.0;
      d2[a][k] = k >= 2 ? k * (k - 1) * pw[a][k - 2] / (f.scale[a] * f.scale[a]) : 0.0;
    }
  }
  for (int pp = 0; pp < 4; ++pp)
    for (int q = 0; q < 4; ++q)
      for (int r = 0; r < 4; ++r) {
        const double c = f.coef[std::size_t(16 * pp + 4 * q + r)];
        if (c == 0.0) continue;
        const double X = pw[0][pp], Y = pw[1][q], Z = pw[2][r];
        res[0] += c * X * Y * Z;
        // Entries above the requested order keep the zeros of the fill at the start.
        if (n < 1) continue;
        res[1] += c * d1[0][pp] * Y * Z;
        res[2] += c * X * d1[1][q] * Z;
        res[3] += c * X * Y * d1[2][r];
        if (n < 2) continue;
        res[4] += c * d2[0][pp] * Y * Z;
        res[5] += c * X * d2[1][q] * Z;
        res[6] += c * X * Y * d2[2][r];
        res[7] += c * d1[0][pp] * d1[1][q] * Z;
        res[8] += c * d1[0][pp] * Y * d1[2][r];
        res[9] += c * X * d1[1][q] * d1[2][r];
      }
}

}  // namespace vq::topology
