// The plot grid of vqmaps and its plot atoms.
#include "maps/fmgrid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "common/line_rules.hpp"
#include "common/loadmf.hpp"
#include "maps/fmsetup.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "maps/fmatoms.hpp"

namespace vq::vqmaps {

namespace {

// Builds the coordinate system, window and point counts of the plot grid in run.gridef and lists
// the atoms to plot in run.plotat. plotco sets the defaults and reads the GRID part; for grids
// based on points, read_point collects three of them and three_point_axes turns them into axes
// through coord. TRAN, ROTA, LIMI and PERM lines then change the grid in the order they stand,
// each working on what the earlier ones left. check_limit_order and summary settle the window, and
// only after that can atoms be placed, since their plot positions are divided by the lengths
// summary sets. The rows of gridef.axes are the X, Y and Z axes in fractional coordinates.
constexpr double rad_per_deg = 0.0174533;
constexpr std::array<char, 3> axis_letters = {'X', 'Y', 'Z'};

enum class Kind { crystal, three_point, perp };

// One of the three defining points: its fractional position after the SYMM and TRANS options, its
// label in eight columns, and whether *MARK asks for it among the plot atoms.
struct Point {
  Vec3 x{};
  std::string label = std::string(8, ' ');
  bool mark = false;
};

// What plotco keeps while it reads the GRID part.
struct GridInput {
  Kind kind = Kind::crystal;
  bool nocenter = false;
  std::vector<Point> points;
  std::vector<int> flag;  // per atom: 1 to list it as a plot atom
  Vec3 p12{};             // point 1 to point 2 (PERP grids)
  // The LIMI line that last set XMIN, XMAX, YMIN, YMAX, ZMIN, ZMAX (empty:
  // the default).
  std::array<std::string, 6> limit_line;
};

ParsedLine parsed(const std::string& line) {
  ParsedLine pl;
  // Text beyond the parser's line length is cut off here, whereas items_of splits the whole line.
  pl.line = line.substr(0, ParsedLine::line_length);
  freefm(pl);
  refuse_nonfinite(pl);
  return pl;
}

// i counts from 1, as words are numbered in the messages and rules; neither accessor checks it, so
// callers compare with nword or nnum first.
const std::string& word(const ParsedLine& pl, int i) { return pl.word[std::size_t(i - 1)]; }
double num(const ParsedLine& pl, int i) { return pl.num[std::size_t(i - 1)]; }

std::string head(const std::string& line, std::size_t n) { return line.substr(0, std::min(n, line.size())); }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 column(const Mat3& m, int c) { return {m[0][std::size_t(c - 1)], m[1][std::size_t(c - 1)], m[2][std::size_t(c - 1)]}; }

// An operator or atom number read from input, checked against its table.
int checked_number(double x, int limit, const std::string& what, const std::string& line) {
  // Tested before the conversion, because turning a huge value into a long is undefined. NaN fails
  // the comparison and is refused too. The fraction is cut off: 2.7 is taken as 2.
  const bool fits = std::abs(x) < 2e9;
  const long n = fits ? long(x) : 0;
  if (!fits || n < 1 || n > limit)
    throw Error("VQMAPS GRID: " + what + " " + (fits ? std::to_string(n) : ff::format("(es12.5)", x)) +
                " outside 1 to " + std::to_string(limit) + " on the line \"" + trimmed(line) + "\"");
  return int(n);
}

// A line of the GRID part that cannot be used stops the run: left out, it
// would leave the grid other than asked for.
[[noreturn]] void grid_fault(const std::string& what, const std::string& line) {
  throw Error("VQMAPS GRID: " + what + " on the line \"" + trimmed(line) + "\"");
}

// A coordinate, translation or limit of the grid within +-limit (cells, or
// A for the three-point grids), so that every position the grid file and
// the matrix file hold fits its field.
double bounded(double x, double limit, const std::string& what, const std::string& line) {
  // The negated form refuses NaN along with values that are too large.
  if (!(std::abs(x) <= limit))
    grid_fault(what + " " + number_text(x) + " lies beyond +-" + number_text(limit), line);
  return x;
}
constexpr double max_position = 100.0;  // fractional coordinates and lattice translations
constexpr double max_limit = 1000.0;    // window limits and origin shifts

// The blank-separated items of a line, as the parser splits it.
std::vector<std::string> items_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> items;
  for (std::string t; in >> t;) items.push_back(t);
  return items;
}

// The value of an item that is a number.
std::optional<double> number_item(const std::string& item) {
  double v = 0.0;
  if (!isnum(upper_case(item), v)) return std::nullopt;
  return v;
}

// Reads one point line (XYZ [word] name x y z ..., ATOM LABEL name ...,
// ATOM word n ...).  The items are taken in the order they stand: the
// coordinates right after the name, the numbers of SYMM and TRANS right
// after their words, so that a word among them is named rather than
// letting the later numbers move into their places.
Point read_point(MapsRun& run, GridInput& in, const std::string& line, int npoint) {
  const int iout = run.comunic.iout;
  const Molpar& m = run.molpar;
  write(iout, "(50x,24('-'))");
  const ParsedLine pl = parsed(line);
  const std::vector<std::string> items = items_of(line);
  Point pt;
  std::size_t first_option = 3;  // the item the options start at
  // Takes position and label from atom n (from 1) and clears its flag, so that an atom defining
  // the plane is not listed a second time as an ordinary plot atom; it then appears only if the
  // point is marked.
  auto use_atom = [&](int n) {
    pt.x = m.xyz[std::size_t(n - 1)];
    pt.label = padded(m.atlab[std::size_t(n - 1)], 8);
    in.flag[std::size_t(n - 1)] = 0;
  };
  if (head(line, 3) == "XYZ") {
    // The name is the last word before the coordinates: XYZ name x y z, or
    // with a word of its own before it, XYZ word name x y z.
    std::size_t at = 1;
    while (at < items.size() && !number_item(items[at])) ++at;
    // at is now the item of the first number. XYZ P1 0.1 0.2 0.3 gives at = 2, the label P1 and
    // options from item 5 on; XYZ 0.1 0.2 0.3 gives at = 1 and a blank label.
    if (at > 3)
      grid_fault("an XYZ line gives its point as XYZ name x y z (or XYZ word name x y z), not with " +
                     std::to_string(at - 1) + " words before the coordinates",
                 line);
    for (std::size_t k = 0; k < 3; ++k) {
      if (at + k >= items.size())
        grid_fault("an XYZ line gives three coordinates after its name, not " + std::to_string(k), line);
      if (!number_item(items[at + k]))
        grid_fault("the word \"" + items[at + k] + "\" stands among the coordinates of the XYZ line (XYZ name x y z)",
                   line);
      pt.x[k] = bounded(*number_item(items[at + k]), max_position, "the coordinate", line);
    }
    pt.label = padded(at >= 2 ? items[at - 1] : std::string(), 8);
    first_option = at + 3;
  } else if (pl.nword >= 2 && word(pl, 2) == "LABEL") {
    const std::string name = pl.nword >= 3 ? pl.word_orig[2] : std::string();
    int found = 0;
    // The first atom of that name wins when the file has several alike. Case does not matter, as
    // both sides are put in upper case.
    for (int i = 1; i <= m.natoms && found == 0; ++i)
      if (upper_case(trimmed(m.atlab[std::size_t(i - 1)])) == upper_case(name)) found = i;
    if (found == 0) {
      // A name that is not found falls back on the atom with the number of the point, so point 2
      // becomes atom 2. Without such an atom the run stops.
      if (npoint > m.natoms)
        throw Error("VQMAPS GRID: atom \"" + name + "\" not found on the parameter file, and no atom " +
                    std::to_string(npoint) + " to stand for it (" + std::to_string(m.natoms) + " atoms)");
      write(iout, "(' Warning: Atom ','\"',a,'\"',' not found on parameter file.')", name);
      write(iout, "('          Using atom no.',i6,' (',a,') instead.')", npoint, trimmed(m.atlab[std::size_t(npoint - 1)]));
      // On the screen too: the plane is then not the one asked for.
      vqtextio(" Warning: Atom \"" + name + "\" not found on parameter file: point " + std::to_string(npoint) +
               " is atom no. " + std::to_string(npoint) + " (" + trimmed(m.atlab[std::size_t(npoint - 1)]) + ") instead");
      found = npoint;
    }
    use_atom(found);
  } else {
    // ATOM word n: the atom's number follows the second word.  An atom named
    // without the word LABEL (ATOM C(1) symm 1 ...) would take as its number
    // whatever number comes first on the line.
    const std::string quoted = " on the line \"" + trimmed(line) + "\"";
    if (pl.nword >= 2)
      for (int i = 1; i <= m.natoms; ++i)
        if (upper_case(trimmed(m.atlab[std::size_t(i - 1)])) == word(pl, 2))
          throw Error("VQMAPS GRID: the ATOM line names atom " + pl.word_orig[1] +
                      " without the word LABEL before it (ATOM LABEL " + pl.word_orig[1] + " ...)" + quoted);
    if (items.size() < 3 || number_item(items[1]) || !number_item(items[2]))
      throw Error("VQMAPS GRID: an ATOM line gives its atom as ATOM LABEL name or as ATOM NUMBER n (a word, then the "
                  "atom's number)" + quoted);
    use_atom(checked_number(*number_item(items[2]), m.natoms, "atom number", line));
  }
  write(iout, "(' Point no.',i2,1x,'\"',a8,'\"',' fractional coordinates    ',3F8.4)", npoint, pt.label, pt.x);

  bool changed = false;
  // The options act in the order they stand, each on the position the one before left: SYMM 2
  // TRANS 0 0 1 applies the operation and then shifts, and the reverse order can end elsewhere.
  for (std::size_t i = first_option; i < items.size(); ++i) {
    const std::string& item = items[i];
    // The star is optional for SYMM and TRANS but needed for MARK below. An item is never empty,
    // as it comes from blank-separated text, so item[0] exists.
    const std::string w = upper_case(item[0] == '*' ? item.substr(1) : item);
    // The numbers right after the word: as many as stand there, up to n.
    auto numbers_after = [&](std::size_t n) {
      // Too few numbers at the end of the line come back as they are, and the caller warns and
      // passes over the option. The loop index moves past the numbers taken, so the main loop does
      // not meet them as stray numbers.
      std::vector<double> v;
      while (v.size() < n && i + 1 + v.size() < items.size()) {
        const std::optional<double> x = number_item(items[i + 1 + v.size()]);
        if (!x) break;
        v.push_back(*x);
      }
      // A word in their place (rather than the end of the line) would
      // hand it the numbers of the next option.
      if (v.size() < n && i + 1 + v.size() < items.size())
        grid_fault(item + " takes " + std::to_string(n) +
                       (n == 1 ? " number" : " numbers") + " right after it, and \"" + items[i + 1 + v.size()] +
                       "\" stands there",
                   line);
      i += v.size();
      return v;
    };
    if (number_item(item)) {
      grid_fault("the number " + item + " belongs to no SYMM or TRANS", line);
    } else if (w.starts_with("SYMM")) {
      const std::vector<double> v = numbers_after(1);
      if (v.empty()) {
        write(iout, "(a,a)", " Warning: Not enough numeric values", "for symmetry operation.");
        continue;
      }
      // Rounded here, unlike the atom number, so 1.99999 means operation 2. Operation 1 is taken
      // as the identity and leaves the point alone.
      const int n = checked_number(std::round(v[0]), run.symmop.nsym, "symmetry operation", line);
      if (n != 1) {
        pt.x = vq::apply(run.symmop.ops[std::size_t(n - 1)], pt.x);
        write(iout, "(14x,'Applied symmetrie operation no.',i3)", n);
        changed = true;
      }
    } else if (w.starts_with("TRANS")) {
      const std::vector<double> v = numbers_after(3);
      if (v.size() < 3) {
        write(iout, "(a,a)", " Warning: Not enough numeric values", "for translation.");
        continue;
      }
      Vec3 t{};
      for (std::size_t k = 0; k < 3; ++k) t[k] = bounded(v[k], max_position, "the translation", line);
      if (std::abs(t[0]) > 1e-6 || std::abs(t[1]) > 1e-6 || std::abs(t[2]) > 1e-6) {
        for (std::size_t j = 0; j < 3; ++j) pt.x[j] += t[j];
        write(iout, "(14x,'Applied translation',3F5.1)", t);
        changed = true;
      }
    } else if (w == "MARK" && item[0] == '*') {
      pt.mark = true;
    }
  }
  if (changed) write(iout, "(50x,3F8.4)", pt.x);
  if (pt.mark) write(iout, "(14x,'Will be marked on plot.')");
  return pt;
}

// The axes of a three-point grid.
void three_point_axes(MapsRun& run, GridInput& in) {
  Gridef& g = run.gridef;
  const Vec3& p1 = in.points[0].x;
  const Vec3& p2 = in.points[1].x;
  const Vec3& p3 = in.points[2].x;
  const Vec3 d12{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const Vec3 d13{p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  // The origin is the mean of the three points, or point 1 with NOCENTER; a PERP grid replaces
  // either by point 1 below.
  for (std::size_t c = 0; c < 3; ++c) g.origin[c] = in.nocenter ? p1[c] : (p1[c] + p2[c] + p3[c]) / 3.0;
  std::string names;
  for (const Point& p : in.points)
    names += ff::format("(1x,a,' (',3f8.4,')')", trimmed(p.label), p.x);
  Mat3 e{};
  // coord puts X along the vector from point 1 to point 2, Z along the normal of the plane and Y
  // in the plane on the side of point 3. It returns them as columns, hence the transposition into
  // rows. The names serve only its message for points on one line.
  coord(run.g, run.gs, d12, d13, e, 1, 2, 3, names);
  g.axes = transposed(e);
  if (in.kind == Kind::perp) {
    const Mat3 a = g.axes;
    // A cyclic exchange: the old Y becomes X, the old Z becomes Y and the old X, which runs from
    // point 1 to point 2, becomes Z. Being cyclic, it keeps the handedness.
    g.axes = {a[1], a[2], a[0]};
    g.origin = p1;
    in.p12 = d12;
  }
}

// TRAN tx ty tz: the origin moves along the plot axes.
void do_tran(MapsRun& run, const GridInput& in, const std::string& line) {
  const int iout = run.comunic.iout;
  const std::size_t blank = line.find(' ');
  // The keyword is cut off before parsing. A line without a blank leaves nothing to parse and
  // fails the test for three numbers.
  const ParsedLine pl = parsed(blank == std::string::npos ? std::string() : line.substr(blank + 1));
  if (pl.nnum < 3) throw Error("VQMAPS GRID: three numbers expected after TRAN on the line \"" + trimmed(line) + "\"");
  Vec3 t{};
  for (std::size_t k = 0; k < 3; ++k) t[k] = bounded(pl.num[k], max_limit, "the shift", line);
  write_line(iout, " Translate origin of coordinate system by :");
  write(iout, "(8x,3F8.2)", t);
  Gridef& g = run.gridef;
  if (in.kind == Kind::perp) write_list(iout, "TZ in fractions of the Vector from point#1 to point#2");
  for (std::size_t c = 0; c < 3; ++c) {
    // On a PERP grid a third number of 0.5 moves the origin halfway from point 1 to point 2. This
    // vector is the one stored at the start, so earlier ROTA and PERM lines do not change it,
    // while the first two shifts follow the axes as they now stand.
    const double z = in.kind == Kind::perp ? in.p12[c] : g.axes[2][c];
    g.origin[c] += t[0] * g.axes[0][c] + t[1] * g.axes[1][c] + t[2] * z;
  }
}

// The number after the '=' at 1-based position p (0 when none reads).
double number_after(const std::string& line, int p) {
  if (p < 1 || std::size_t(p) >= line.size()) return 0.0;
  // p counts from 1, so adding it to the start of the text lands on the character after the equals
  // sign.
  const char* s = line.c_str() + p;
  char* end = nullptr;
  const double x = std::strtod(s, &end);
  return end == s ? 0.0 : x;
}

void rotate_about(MapsRun& run, char axis, double angle) {
  // The pairs are cyclic so that the three rotations have the same sense: about X the Y axis turns
  // towards Z, about Y the Z axis towards X, about Z the X axis towards Y. The caller must have
  // checked that axis is X, Y or Z, since it becomes the table index.
  static constexpr std::array<std::array<int, 2>, 3> rows = {{{2, 3}, {3, 1}, {1, 2}}};
  const std::size_t a = std::size_t(axis - 'X');
  rotaxi(run.gridef.axes, angle, rows[a][0], rows[a][1]);
  write_line(run.comunic.iout, "");
  write(run.comunic.iout, "(a,a1,a,f6.1,a)", " Rotate coordinate system about ", std::string(1, axis), "-axis by", angle,
        " degrees");
}

void do_rota(MapsRun& run, const std::string& line) {
  const int iout = run.comunic.iout;
  const ParsedLine pl = parsed(line);
  const int len = int(line.size());
  auto euler = [&](const Vec3& e) {
    write_line(iout, "");
    write_line(iout, " Rotate Coordinate System");
    write(iout, "(a,3F6.1)", "    Eulerian angles: Alpha, Beta, Gamma =", e);
    // Each turn acts on the axes the turn before left: first about Z, then about the new Y, then
    // about the new Z. Their order cannot be changed without changing the result.
    rotaxi(run.gridef.axes, e[0], 1, 2);
    rotaxi(run.gridef.axes, e[1], 3, 1);
    rotaxi(run.gridef.axes, e[2], 1, 2);
  };
  auto cannot = [&] {
    write_line(iout, "");
    write_line(iout, " !!! Cannot interpret input line :");
    write(iout, "(a,a)", "    -", padded(line, 80));
    write_line(iout, "");
    grid_fault("a ROTA line turns about X, Y or Z, or by Euler angles (ROTA EULE alpha beta gamma)", line);
  };
  if (line.find('=') != std::string::npos) {
    write_list(iout, "*** This form of the ROTA command is obsolete.");
    write_list(iout, "[" + trimmed(line) + "]");
    write_list(iout, "    Please use [ROTA EULE alpha beta gamma]");
    write_list(iout, "    or [ROTA (X|Y|Z) angle] instead.");
    // In ROTA AXIS=Z ANGLE=30 the first equals sign is at position 10 counted from 1, so line[10],
    // counted from 0, is the letter Z. The second sign stands before the angle.
    const int e1 = srchar(1, len, line, '=', 1);
    if (pl.nword >= 2 && word(pl, 2).starts_with("AXIS")) {
      const char axis = char(std::toupper(static_cast<unsigned char>(e1 < len ? line[std::size_t(e1)] : ' ')));
      const int e2 = e1 > 0 ? srchar(e1 + 1, len, line, '=', 1) : -1000;
      if (axis < 'X' || axis > 'Z' || e2 < 0) {
        cannot();
        return;
      }
      rotate_about(run, axis, number_after(line, e2));
      return;
    }
    Vec3 e{};
    int p = 0;
    // The angles are taken from the first three equals signs in order, whatever stands before
    // them. Once none is found, p stays negative and the remaining angles are 0.
    for (std::size_t i = 0; i < 3; ++i) {
      p = p >= 0 ? srchar(p + 1, len, line, '=', 1) : p;
      e[i] = p > 0 ? number_after(line, p) : 0.0;
    }
    euler(e);
    return;
  }
  if (pl.nword < 2) {
    write_list(iout, "Incomplete ROTATE command: " + trimmed(line));
    grid_fault("incomplete ROTA line", line);
  }
  const std::string& w = word(pl, 2);
  if (w.starts_with("EULE")) {
    euler({pl.nnum >= 1 ? num(pl, 1) : 0.0, pl.nnum >= 2 ? num(pl, 2) : 0.0, pl.nnum >= 3 ? num(pl, 3) : 0.0});
    return;
  }
  // A longer word becomes a blank, which lies outside X to Z and is refused below.
  const char axis = w.size() == 1 ? w[0] : ' ';
  if (axis < 'X' || axis > 'Z') {
    cannot();
    return;
  }
  if (pl.nnum < 1) {
    write_list(iout, "Incomplete ROTATE command: " + trimmed(line));
    grid_fault("incomplete ROTA line (no angle)", line);
  }
  rotate_about(run, axis, num(pl, 1));
}

void do_limi(MapsRun& run, GridInput& in, const std::string& line) {
  const int iout = run.comunic.iout;
  if (line.find('=') != std::string::npos) {
    write_list(iout, "*** This form of the LIMI command is no longer valid.");
    write_list(iout, "[" + trimmed(line) + "]");
    write_list(iout, "    Please use [LIMI (keyword value) ...] instead.");
    grid_fault("this form of the LIMITS line is no longer valid (use LIMITS keyword value ...)", line);
  }
  Gridef& g = run.gridef;
  const ParsedLine pl = parsed(line);
  int k = 0;
  // The first keyword after LIMITS takes the first number of the line, the second the second, and
  // so on, as words and numbers are kept in separate lists. LIMITS XMIN -2 XMAX 3 and LIMITS XMIN
  // XMAX -2 3 therefore set the same window.
  for (int i = 2; i <= pl.nword; ++i) {
    ++k;
    if (k > pl.nnum) {
      write_list(iout, "*** more keywords than values");
      grid_fault("more keywords than values", line);
    }
    const std::string& w = word(pl, i);
    const double v = num(pl, k);
    static constexpr std::array<std::string_view, 6> limits = {"XMIN", "XMAX", "YMIN", "YMAX", "ZMIN", "ZMAX"};
    if (const auto at = std::find(limits.begin(), limits.end(), w); at != limits.end()) {
      // One index serves the names, the field pointers and limit_line, and check_limit_order lists
      // the values in this order as well; the four have to agree.
      const std::size_t j = std::size_t(at - limits.begin());
      double* const field[6] = {&g.xmin, &g.xmax, &g.ymin, &g.ymax, &g.zmin, &g.zmax};
      *field[j] = bounded(v, max_limit, "the limit " + w, line);
      in.limit_line[j] = line;
    } else if (w == "NX" || w == "NY" || w == "NZ") {
      // A count is a whole number of points (the grid has no section 2.5);
      // the z axis may have none.
      const NumberRule rule{.position = k, .name = w, .lo = w == "NZ" ? 0.0 : 1.0,
                            .hi = double(common().lm.max_points), .kind = NumberRule::whole};
      if (const auto f = number_fault(pl, std::span(&rule, 1))) grid_fault(fault_text(*f), line);
      (w == "NX" ? g.nx : w == "NY" ? g.ny : g.nz) = int(v);
    } else {
      write_list(iout, "unrecognized keyword: " + w);
      grid_fault("the keyword " + w + " is none of XMIN, XMAX, YMIN, YMAX, ZMIN, ZMAX, NX, NY, NZ", line);
    }
  }
}

void do_perm(MapsRun& run, const std::string& line) {
  const int iout = run.comunic.iout;
  write_line(iout, "");
  write_list(iout, "Permute Axes of Plot Coordinate System");
  // Starts as the identity, so in the form with equals signs an axis that is not given, or whose
  // letter is unreadable, stays where it is. Giving only Y for the new X yields Y, Y, Z, which the
  // test for alike axes refuses.
  std::array<int, 3> from{0, 1, 2};
  if (line.find('=') != std::string::npos) {
    write_list(iout, "*** This form of the PERM command is obsolete.");
    write_list(iout, "[" + trimmed(line) + "]");
    write_list(iout, "    Please use [PERM newx newy newz] instead.");
    const int len = int(line.size());
    int p = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      p = p >= 0 ? srchar(p + 1, len, line, '=', 1) : p;
      // p is the position of the sign counted from 1 and so indexes the character after it; a sign
      // at the very end has none.
      if (p < 0 || p >= len) continue;
      const char c = char(std::toupper(static_cast<unsigned char>(line[std::size_t(p)])));
      if (c >= 'X' && c <= 'Z') from[k] = c - 'X';
    }
  } else {
    const ParsedLine pl = parsed(line);
    if (pl.nword < 4) {
      write_list(iout, "Incomplete PERM command: " + trimmed(line));
      grid_fault("a PERM line names the three axes (PERM Y X Z, say)", line);
    }
    for (std::size_t k = 0; k < 3; ++k) {
      const std::string& w = word(pl, int(k) + 2);
      if (w.size() != 1 || w[0] < 'X' || w[0] > 'Z') {
        write_list(iout, "*** Unrecognized axis symbol: [" + w + "] on PERM command.");
        grid_fault("the axis " + w + " of the PERM line is none of X, Y, Z", line);
      }
      from[k] = w[0] - 'X';
    }
  }
  // Either form must name three different axes: two alike would fold the
  // grid onto a line or a plane.
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t b = a + 1; b < 3; ++b) {
      if (from[a] == from[b]) {
        write(iout, "(a,' [',a1,'] (',i0,') [',a1,'] (',i0,')',a)", " *** axis symbols",
              std::string(1, axis_letters[std::size_t(from[a])]), int(a) + 1,
              std::string(1, axis_letters[std::size_t(from[b])]), int(b) + 1, " do not differ.");
        grid_fault("the axes of the PERM line are no permutation of X, Y, Z", line);
      }
    }
  }
  // Copied first, because the rows are overwritten one after another while later ones still need
  // the old values. PERM Y X Z makes the old Y the new X and the old X the new Y. No axis is
  // reversed, so swapping just two of them changes the handedness.
  const Mat3 old = run.gridef.axes;
  for (std::size_t k = 0; k < 3; ++k) {
    run.gridef.axes[k] = old[std::size_t(from[k])];
    write(iout, "(6x,'New ',a1,'-axis  =  Old ',a1,'-axis')", std::string(1, axis_letters[k]),
          std::string(1, axis_letters[std::size_t(from[k])]));
  }
}

// The window along an axis of more than one point runs from its minimum up
// to its maximum: limits out of order would run the grid backwards, its
// length and the plot atoms' places taken from the other end.  Checked once
// the GRID part is read, as a limit may stand on a later line than the
// other one of its axis.
void check_limit_order(const MapsRun& run, const GridInput& in) {
  const Gridef& g = run.gridef;
  const std::array<double, 6> v = {g.xmin, g.xmax, g.ymin, g.ymax, g.zmin, g.zmax};
  const std::array<int, 3> n = {g.nx, g.ny, g.nz};
  for (std::size_t a = 0; a < 3; ++a) {
    const double lo = v[2 * a], hi = v[2 * a + 1];
    // An axis with one point or with equal limits has no direction, and summary reduces it to its
    // minimum. This test must come before summary, which overwrites the maximum in that case.
    if (n[a] == 1 || realeq(lo, hi) || lo <= hi) continue;
    const std::string letter(1, axis_letters[a]);
    const std::string &lo_line = in.limit_line[2 * a], &hi_line = in.limit_line[2 * a + 1];
    const std::string text = "the limits along " + letter + " are out of order: " + letter + "MIN " + number_text(lo);
    // When both limits come from the same line it is quoted once; otherwise each limit is reported
    // with its own line or as a default.
    if (lo_line == hi_line) grid_fault(text + " lies above " + letter + "MAX " + number_text(hi), lo_line);
    auto where = [](const std::string& line) {
      return line.empty() ? std::string(" (its default)") : " (on the line \"" + trimmed(line) + "\")";
    };
    throw Error("VQMAPS GRID: " + text + where(lo_line) + " lies above " + letter + "MAX " + number_text(hi) +
                where(hi_line));
  }
}

// Plot coordinates of a fractional position: its projections on the axes.
Vec3 plot_coordinates(const MapsRun& run, const Vec3& r) {
  const Gridef& g = run.gridef;
  const Vec3 d{r[0] - g.origin[0], r[1] - g.origin[1], r[2] - g.origin[2]};
  // The metric matrix turns the offset into a form whose product with an axis is their dot
  // product, so each row of axes yields one coordinate. For axes of unit length this is the
  // distance along the axis.
  const Vec3 gd = mul(run.g, d);
  return mul(g.axes, gd);
}

void add_plot_atom(MapsRun& run, const std::string& label, const Vec3& c) {
  const Gridef& g = run.gridef;
  Plotat& p = run.plotat;
  p.plotlb.push_back(padded(label, 8));
  // X and Y are stored as fractions of the window, Z as the plain distance from ZMIN. With XMIN =
  // -2 and a length of 5, an atom at 0.5 gets 0.5. Atoms outside the window are kept, with values
  // below 0 or above 1.
  p.xpl.push_back((c[0] - g.xmin) / g.xlen);
  p.ypl.push_back((c[1] - g.ymin) / g.ylen);
  p.zpl.push_back(c[2] - g.zmin);
  p.napl = int(p.plotlb.size());
}

void summary(MapsRun& run) {
  const int iout = run.comunic.iout;
  Gridef& g = run.gridef;
  write_line(iout, "");
  write_list(iout, "--------------------------------");
  write_list(iout, "The Grid is finally defined by :");
  write_list(iout, "--------------------------------");
  write(iout, "(/' Origin at (fractional coordinates )',12x,3F9.4/)", g.origin);
  for (std::size_t r = 0; r < 3; ++r)
    write(iout, "(' The ',a1,'-axis is defined by the vector (fract.)',3x,3F9.4)", std::string(1, axis_letters[r]),
          g.axes[r]);
  write(iout, "(/a,a)", " Axis   Min. Coord   Max. Coord       Length", "   # Points   Increment");
  struct Axis {
    double &min, &max, &len, &inc;
    int& n;
  };
  // The members are references into run.gridef, so the corrections below change the grid itself
  // and not just the listing.
  std::array<Axis, 3> axes = {Axis{g.xmin, g.xmax, g.xlen, g.xinc, g.nx}, Axis{g.ymin, g.ymax, g.ylen, g.yinc, g.ny},
                              Axis{g.zmin, g.zmax, g.zlen, g.zinc, g.nz}};
  const int limit = common().lm.max_points;
  for (std::size_t r = 0; r < 3; ++r) {
    Axis& a = axes[r];
    const std::string letter(1, axis_letters[r]);
    if (a.n > limit || (a.n < 1 && r < 2) || a.n < 0)
      vqexit(ff::format("(' * * * ',a1,'-axis of the grid: ',i0,' points, outside ',i0,' to ',i0)", letter, a.n,
                        r < 2 ? 1 : 0, limit));
    if (a.n == 1 || realeq(a.min, a.max)) {
      // A single point gets the length 1 instead of 0, because positions are later divided by the
      // X and Y lengths. Equal limits force one point whatever count was asked for.
      a.max = a.min;
      a.n = 1;
      a.len = a.inc = 1.0;
      write(iout, "(1x,3x,a1,'      only for ',a1,'=',f9.4)", letter, letter, a.min);
    } else {
      a.len = std::abs(a.max - a.min);
      // Both ends are grid points, hence n - 1 steps. The default 41 points from 0 to 1 give
      // 0.025, and so do 40 points from 0 to 0.975 along Z, which leave out the repeat at 1. A Z
      // axis without points gets the increment 1.
      a.inc = a.n > 1 ? (a.max - a.min) / (a.n - 1) : 1.0;
      write(iout, "(1x,3x,a1,3F13.4,i11,f13.4)", letter, a.min, a.max, a.len, a.n, a.inc);
    }
  }
}

}  // namespace

bool realeq(double a, double b) {
  const double s = std::abs(a) + std::abs(b);
  // The comparison is relative to the sum of the sizes: 1000 and 1000.0001 count as equal. The
  // first test covers values near 0 and avoids dividing 0 by 0.
  return s < 1e-7 || std::abs(a - b) / s < 1e-7;
}

int srchar(int i1, int i2, std::string_view string, char c, int mode) {
  // Searches from i1 to i2, both included and counted from 1, backwards when i2 is smaller. Mode 1
  // finds c, any other mode the first character that is not c. Positions outside the string are
  // passed over, and -1000 means nothing was found.
  const int step = i2 >= i1 ? 1 : -1;
  for (int p = i1;; p += step) {
    if (p >= 1 && std::size_t(p) <= string.size() && (string[std::size_t(p - 1)] == c) == (mode == 1)) return p;
    if (p == i2) return -1000;
  }
}

void rotaxi(Mat3& m, double angle, int i, int j) {
  const double c = std::cos(angle * rad_per_deg), s = std::sin(angle * rad_per_deg);
  Vec3& ri = m[std::size_t(i - 1)];
  Vec3& rj = m[std::size_t(j - 1)];
  for (std::size_t k = 0; k < 3; ++k) {
    // Both old components are saved before either row is overwritten. At 90 degrees row i becomes
    // the old row j, and row j the old row i with its sign reversed.
    const double a = ri[k], b = rj[k];
    ri[k] = c * a + s * b;
    rj[k] = c * b - s * a;
  }
}

void coord(const Mat3& g, const Mat3& gs, const Vec3& p, const Vec3& q, Mat3& e, int i, int j, int k,
           std::string_view points) {
  // The cross product of two fractional vectors has its components along the reciprocal axes,
  // which is why the normal goes with the metric gs below while p goes with g.
  Vec3 n = cross(p, q);
  if (std::abs(n[0]) + std::abs(n[1]) + std::abs(n[2]) <= 1e-6) {
    vqtextio(" >>>> ERROR - ATOMS do not define plane !");
    vqtextio(" >>>> Please choose 3 non-colinear points.");
    if (!points.empty()) vqtextio(" >>>> The points:" + std::string(points));
    throw Stop{1};
  }
  // The sign is +1 when i, j, k are in cyclic order and -1 otherwise: i = 1, j = 2 gives 1 - 2 *
  // 0, and i = 1, j = 3 gives 1 - 2 * 1. It keeps the three axes right-handed for either order.
  const double s = 1 - 2 * ((j - i + 2) % 3);
  for (double& x : n) x *= s;
  Mat3 scratch{};
  double d = 0.0;
  int col = i;
  unit(p, g, e, scratch, d, col);
  col = k;
  unit(n, gs, scratch, e, d, col);
  // The third axis is the product of the two already in e, so columns k and i must be filled
  // first. It is again a reciprocal vector and is handled like the normal.
  Vec3 r = cross(column(e, k), column(e, i));
  for (double& x : r) x *= s;
  col = j;
  unit(r, gs, scratch, e, d, col);
}

void plotco(MapsRun& run) {
  const int iout = run.comunic.iout;
  Gridef& g = run.gridef;
  Molpar& m = run.molpar;
  write(iout, "(/'***** GRID')");
  run.plotat = Plotat{};
  g = Gridef{};
  g.axes = {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
  g.xmax = g.ymax = 1.0;
  g.zmax = 0.975;
  g.xlen = g.ylen = g.zlen = 1.0;
  g.crysgrid = 1;
  g.nx = g.ny = 41;
  g.nz = 40;
  GridInput in;
  // The flags stay 0 on a crystal grid, so no plot atoms are added there; grids based on points
  // set them to 1 and read_point clears those of the atoms it uses.
  in.flag.assign(std::size_t(m.natoms), 0);

  std::string line;
  int rewind = 1, notfound = 0, atend = 0;
  srchsp("GRID", rewind, 0, line, notfound);
  if (notfound != 0) {
    write_line(iout, "");
    write_line(iout, " Warning: No grid definition on master file.");
    write_line(iout, "          Standard crystal-axes grid will be used.");
  } else {
    const ParsedLine pl = parsed(line);
    for (int i = 2; i <= pl.nword; ++i) {
      // Only starred words choose the grid; the same word without its star has no effect. If
      // several kinds are starred, the last one holds.
      if (pl.star[std::size_t(i - 1)] != 1) continue;
      const std::string& w = word(pl, i);
      const std::string w4 = w.substr(0, 4);
      if (w4 == "3-PO") in.kind = Kind::three_point;
      else if (w4 == "PERP") in.kind = Kind::perp;
      else if (w4 == "CRYS") in.kind = Kind::crystal;
      if (w == "NOCENTER") in.nocenter = true;
    }
    getsp(line, atend);
    if (in.kind == Kind::crystal) {
      write_line(iout, "");
      write_line(iout, " Crystal-axes grid will be used");
    } else {
      g.crysgrid = 0;
      write_line(iout, "");
      write_line(iout, " The grid-coordinate system is based on 3 points.");
      write(iout, "(a,a)", " The 1st point is at the origin of an original", " orthogonal system.");
      if (in.kind == Kind::three_point) {
        write_line(iout, " The 2nd point is on the X-axis.");
        write_line(iout, " The 3rd point is in the X-Y plane, y>0.");
      } else {
        write(iout, "(a,a)", " The X-Y plane is perpendicular to the vector", " from the 1st to the 2nd point.");
        write(iout, "(a,a)", " The projection of the 3rd point onto", " this plane defines the X-axis.)");
      }
      std::fill(in.flag.begin(), in.flag.end(), 1);
      // The point lines must follow the GRID line directly. The first line of another kind ends
      // them and is left in line for the loop over keywords below.
      while (atend == 0 && (head(line, 3) == "XYZ" || head(line, 4) == "ATOM")) {
        if (in.points.size() == 3) {
          vqexit(" Error: more than 3 points: " + trimmed(line));
        }
        in.points.push_back(read_point(run, in, line, int(in.points.size()) + 1));
        getsp(line, atend);
      }
      write(iout, "(50x,24('-'))");
      if (in.points.size() < 3) vqexit(" Error: not enough points");
      three_point_axes(run, in);
    }
    for (; atend == 0 && head(line, 3) != "END"; getsp(line, atend)) {
      const std::string key = head(line, 4);
      if (key == "TRAN") {
        do_tran(run, in, line);
      } else if (key == "ROTA") {
        // On a crystal grid a ROTA line is passed over without a message, and the axes stay those
        // of the cell.
        if (in.kind != Kind::crystal) do_rota(run, line);
      } else if (key == "LIMI") {
        do_limi(run, in, line);
      } else if (key == "PERM") {
        do_perm(run, line);
      } else if (key != "APPL") {  // APPLY lines are the plot atoms' (doapply)
        write_line(iout, "");
        write_line(iout, "");
        write(iout, "(a,'\"',a,'\"',a)", " Keyword = ", key, " unrecognized by PLOTCO");
        grid_fault("the line is none of TRAN, ROTA, LIMITS, PERM, APPLY", line);
      }
    }
  }

  // These two calls come after the last line and before any position is reduced: the limits may
  // still change until then, and the lengths used below are set by summary.
  check_limit_order(run, in);
  summary(run);
  write(iout, "(/1x,'Fractional plot coordinates of the 3 points '/)");
  for (const Point& p : in.points) {
    const Vec3 c = plot_coordinates(run, p.x);
    // The same reduction as in add_plot_atom, which gets the unreduced c; a change to one has to
    // be made in the other.
    const Vec3 pl{(c[0] - g.xmin) / g.xlen, (c[1] - g.ymin) / g.ylen, c[2] - g.zmin};
    write(iout, "(11x,a8,5x,3F8.3,5x,a4)", p.label, pl, p.mark ? "Mark" : "    ");
    if (p.mark) add_plot_atom(run, p.label, c);
  }
  for (int i = 0; i < m.natoms; ++i) {
    if (in.flag[std::size_t(i)] == 1) add_plot_atom(run, m.atlab[std::size_t(i)], plot_coordinates(run, m.xyz[std::size_t(i)]));
  }
  write(iout, "(/a,a,a/)", "***************", " End of grid-defining section ", "***************");
}

}  // namespace vq::vqmaps
