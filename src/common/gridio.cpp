// Grid and path files: writers and reader.
#include "common/gridio.hpp"

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>

namespace vq {

namespace {

// An object label for the file: blanks up to its last character become '_'.
std::string object_label(std::string_view label) {
  std::string l = padded(label, 8);
  const std::size_t n = std::size_t(lenstr(l));
  std::replace(l.begin(), l.begin() + std::ptrdiff_t(n), ' ', '_');
  return l;
}

// Messages of the range checks: on the screen whatever the verbosity.
void range_message(std::string_view text) { write_line(screen_unit, text); }

// One record of nx values per y row of one z plane.
void write_plane(int unit, std::span<const double> plane, int nx, int nyr) {
  for (int j = 0; j < nyr; ++j) {
    write(unit, "( 6E18.10 )", plane.subspan(std::size_t(j) * std::size_t(nx), std::size_t(nx)));
  }
}

}  // namespace

void whead(int unit, std::string_view first_word, int number, std::string_view cid, std::string_view tag,
           std::string_view title, int nx, int ny, int nz, const std::array<double, 3>& origin,
           const std::array<double, 3>& dims, std::span<const GridObject> objects,
           std::span<const GridConnection> connections, bool cp_fields) {
  write(unit, "( A8, 1X, I2 / A8, 1X, A3 / A80 )", padded(first_word, 8), number, padded(cid, 8), padded(tag, 3),
        padded(title, 80));
  write(unit, "( '! Gridpoints, Origin, Physical Dimensions' )");
  write(unit, "( 3I15 )", nx, ny, nz);
  write(unit, "( 3G15.5 )", origin);
  write(unit, "( 3G15.5 )", dims);
  write(unit, "( '! Objects' )");
  write(unit, "( I10 )", int(objects.size()));
  for (const GridObject& o : objects) {
    const std::string type = padded(o.type, 4);
    if (type == "CP  ") {
      write(unit, "( A8, 3F10.5, 1X, A4, 1X, A8, 1X, A3 )", object_label(o.label), o.pos, type,
            padded(cp_fields ? o.cpword : "", 8), padded(cp_fields ? o.cpcode : "", 3));
    } else {
      write(unit, "( A8, 3F10.5, 1X, A4 )", object_label(o.label), o.pos, type);
    }
  }
  write(unit, "( '! Connections' )");
  write(unit, "( I10 )", int(connections.size()));
  for (const GridConnection& c : connections) write(unit, "( 2I5 )", c);
}

void wgrid(int& unit, std::string_view cid, std::string_view mid, std::string_view title, std::string_view tag,
           std::span<const double> values, int plane, int nx, int ny, int nz, const std::array<double, 3>& origin,
           const std::array<double, 3>& dims, std::span<const GridObject> objects,
           std::span<const GridConnection> connections, int& ierr) {
  const int maxp = common().lm.max_points;
  const char* insane = "( 'Insane dimension (outside [', I2, ',', I6, ']):',                ' nx =', I8 )";
  if (nx < 1 || nx > maxp) {
    range_message(ff::format(insane, 1, maxp, nx));
    ierr = vq_err_grid_dims;
    return;
  }
  if (ny < 0) {
    range_message(ff::format("( 'Insane dimension (outside [', I2, ',', I6, ']):',                ' ny =', I8 )", 0,
                             maxp, ny));
    ierr = vq_err_grid_dims;
    return;
  }
  const int nyr = std::max(ny, 1);
  const std::size_t plane_size = std::size_t(nx) * std::size_t(nyr);
  // nz = 0, as ny = 0, counts one: a plane map written as nx ny 0 (vqbas)
  // holds the values of its plane.
  const int nzr = std::max(nz, 1);
  const std::size_t planes = plane == 0 ? std::size_t(nzr) : 1;
  if (values.size() < plane_size * planes) {
    throw Error("wgrid: " + std::to_string(values.size()) + " values given for " + std::to_string(planes) +
                " plane(s) of " + std::to_string(nx) + " x " + std::to_string(nyr) + " points");
  }
  ierr = 0;

  if (plane <= 1) {
    const int axes = nx == 1 ? (ny > 1 && nz > 1 ? 2 : 1) : (ny <= 1 && nz <= 1 ? 1 : ny > 1 && nz > 1 ? 3 : 2);
    const std::string first = std::to_string(axes) + "DGRDFIL";
    std::string name;
    if (unit == 0) unit = vq_unit_of_extension("grd");
    if (int rc = ofile(unit, cid, mid, tag, "grd", 0, name, "UNKNOWN,REPLACE"); rc != 0) {
      ierr = rc;
      return;
    }
    whead(unit, first, 0, cid, tag, title, nx, ny, nz, origin, dims, objects, connections, false);
    write(unit, "( '! Values' )");
  } else if (unit == 0) {
    unit = vq_unit_of_extension("grd");
  }

  for (std::size_t k = 0; k < planes; ++k) write_plane(unit, values.subspan(k * plane_size, plane_size), nx, nyr);

  if (plane == 0 || plane == nzr) {
    if (int rc = cfile(unit); rc != 0) ierr = rc;
  }
}

void wonep(int unit, std::span<const double> points, int npts, int ctype, std::string_view clabel) {
  write(unit, "( 2I5, 1X, A4 )", ctype, npts, padded(clabel, 4));
  for (int p = 0; p < npts; ++p) write(unit, "( 3E13.5 )", points.subspan(std::size_t(p) * 3, 3));
}

void wpath(int& unit, std::string_view cid, std::string_view mid, std::string_view title,
           const std::array<double, 3>& origin, const std::array<double, 3>& dims, int maxpts,
           std::span<const double> points, int ncurve, std::span<const int> npts, std::span<const int> ctype,
           std::span<const std::string> clabel, std::span<const GridObject> objects,
           std::span<const GridConnection> connections, int& ierr) {
  const int maxc = common().lm.max_curves;
  if (ncurve < 0 || ncurve > maxc) {
    range_message(ff::format("( 'Insane number of curves (outside [', I2, ',', I7, ']):', ' ncurve =', I8 )", 0, maxc,
                             ncurve));
    ierr = vq_err_curves;
    return;
  }
  const std::size_t n = std::size_t(ncurve);
  if (npts.size() < n || ctype.size() < n || clabel.size() < n ||
      points.size() < n * std::size_t(std::max(maxpts, 0)) * 3) {
    throw Error("wpath: the curve arrays hold fewer than " + std::to_string(ncurve) + " curves of " +
                std::to_string(maxpts) + " points");
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (npts[i] < 0 || npts[i] > maxpts) {
      throw Error("wpath: curve " + std::to_string(i + 1) + " has " + std::to_string(npts[i]) +
                  " points - outside [0, " + std::to_string(maxpts) + "], the points per curve of its array");
    }
  }
  std::string name;
  if (unit == 0) unit = vq_unit_of_extension("pth");
  if (int rc = ofile(unit, cid, mid, "", "pth", 0, name, "UNKNOWN,REPLACE"); rc != 0) {
    ierr = rc;
    return;
  }
  ierr = 0;
  whead(unit, "PATHFILE", 0, cid, "NONE", title, 0, 0, 0, origin, dims, objects, connections, true);
  write(unit, "( '! Curves' )");
  write(unit, "( I10 )", ncurve);
  const std::size_t block = std::size_t(maxpts) * 3;
  for (std::size_t i = 0; i < n; ++i) wonep(unit, points.subspan(i * block, block), npts[i], ctype[i], clabel[i]);
}

// ------------------------------------------------------------------ reader --

namespace {

// Lines of a channel, counted for messages.
struct Lines {
  int unit;
  std::string name;
  long line = 0;
  std::string last;

  std::optional<std::string> next() {
    auto r = units().read_line(unit);
    if (r) {
      ++line;
      last = *r;
    }
    return r;
  }
  [[noreturn]] void fail(const std::string& what) const { fail_at(line, what); }
  [[noreturn]] void fail_at(long at, const std::string& what) const {
    throw Error("Grid file " + name + ", line " + std::to_string(at) + ": " + what);
  }
  std::string get(const char* what) {
    auto r = next();
    if (!r) fail(std::string("end of file before ") + what);
    return *r;
  }
  void comment(const char* text) {
    const std::string l = get(text);
    const std::size_t a = l.find_first_not_of(' ');
    if (a == std::string::npos || l[a] != '!') fail("expected the line '" + std::string(text) + "', found '" + l + "'");
  }
  template <class... A> void read(const char* fmt, const char* what, A&... a) {
    const std::string l = get(what);
    try {
      ff::read(fmt, l, a...);
    } catch (const Error& e) {
      fail(std::string(what) + ": " + e.what());
    }
  }
};

std::string trimmed(std::string s) {
  s.resize(std::size_t(lenstr(s)));
  return s;
}

// Origin, dimensions and object positions are copied into the grid files
// written from this one: each must have a finite value, and an object's
// must fit the F10.5 field it is written in again.
void check_finite(const Lines& in, const char* what, const std::array<double, 3>& x) {
  for (double v : x) {
    if (!std::isfinite(v)) in.fail(std::string(what) + " has no finite value");
  }
}

void check_count(const Lines& in, const char* what, int n, int limit) {
  if (n < 0 || n > limit) {
    in.fail(std::string(what) + " " + std::to_string(n) + " outside [0, " + std::to_string(limit) + "]");
  }
}

// The writers of the suite put the header's numbers in columns of their
// own (vqprb's labels take 3 columns, vqbas's plane maps give positions 12,
// vqrsd's origin starts with 11): a line is read by its words where each
// word is a number, and in the columns of the layout where the numbers of
// a full field run together.

// A word that is a whole number (a sign, then digits) within the range of
// the counts.
std::optional<int> int_word(std::string_view w) {
  if (!w.empty() && w[0] == '+') w.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  if (w.empty() || ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
  return v;
}

// The n whole numbers of a header line (the counts nx ny nz, of the
// objects, connections and curves; the two objects of a connection), by
// their words: "50 50 1" is three counts, with blanks or tabs between them.
// Where the writer's fields of `width` columns may be full, so that two
// numbers run together ("1000010001": connections of objects of five
// digits), a line of fewer words is read in those columns, each field a
// whole number or blank (0).
template <std::size_t N>
std::array<int, N> read_ints(Lines& in, const char* what, std::size_t width = 0) {
  const std::string l = in.get(what);
  const auto w = blank_words(l);
  std::array<int, N> v{};
  std::optional<std::string_view> bad;
  for (std::size_t k = 0; k < w.size() && !bad; ++k) {
    const auto x = int_word(w[k]);
    if (!x) bad = w[k];
    if (x && k < N) v[k] = *x;
  }
  if (!bad && w.size() == N) return v;
  if (width > 0 && w.size() < N && l.find_first_not_of(" ", N * width) == std::string::npos) {
    bool fields = true;
    for (std::size_t k = 0; k < N && fields; ++k) {
      const std::string f = trimmed(l.size() > k * width ? l.substr(k * width, width) : std::string());
      const std::size_t a = f.find_first_not_of(' ');
      const auto x = a == std::string::npos ? std::optional<int>(0) : int_word(std::string_view(f).substr(a));
      fields = x.has_value();
      if (fields) v[k] = *x;
    }
    if (fields) return v;
  }
  if (bad) in.fail(std::string(what) + ": '" + printable(*bad) + "' is no whole number");
  in.fail(std::string(what) + ": " + std::to_string(w.size()) + (w.size() == 1 ? " number" : " numbers") +
          " on the line, where the layout has " + std::to_string(N));
}

}  // namespace

void check_grid_complete(const std::string& name) {
  std::ifstream f(name, std::ios::binary | std::ios::ate);
  if (!f) return;
  const std::streamoff size = f.tellg();
  if (size <= 0) return;
  const std::streamoff tail = std::min<std::streamoff>(size, 64);
  std::string end(std::size_t(tail), '\0');
  f.seekg(size - tail);
  f.read(end.data(), tail);
  if (end.back() == '\n' || end.back() == '\r') return;
  // Only now, for the message: the number of that line.
  f.seekg(0);
  long line = 1;
  for (std::istreambuf_iterator<char> c(f), e; c != e; ++c) line += *c == '\n';
  // The word the file ends in: the number cut short.
  const std::size_t from = end.find_last_of(" \t\n\r");
  const std::string last = end.substr(from == std::string::npos ? 0 : from + 1);
  throw Error("Grid file " + name + ", line " + std::to_string(line) + ": the file ends within this line, after '" +
              printable(last) + "' (no line end follows): it is cut short");
}

namespace {

void read_three(Lines& in, const char* what, std::array<double, 3>& x) {
  const std::string l = in.get(what);
  const auto w = blank_words(l);
  if (w.size() == 3) {
    bool all = true;
    for (std::size_t i = 0; i < 3 && all; ++i) {
      const auto v = ff::real_word(w[i]);
      all = v.has_value();
      if (all) x[i] = *v;
    }
    if (all) return;
  }
  try {
    ff::read("( 3G15.5 )", l, x);
  } catch (const Error& e) {
    in.fail(std::string(what) + ": " + e.what());
  }
}

// The compound id and the identifier: A8, 1X, A3, or, where the first word
// runs over the column between the two fields (vqbas writes
// "CREATED_BY_VQBAS  RHOO"), the first two words, cut to those widths.
void read_ids(Lines& in, GridFile& g) {
  const std::string l = in.get("the id line");
  const auto w = blank_words(l);
  if (!w.empty() && w[0].data() == l.data() && w[0].size() > 8) {
    g.cid = std::string(w[0].substr(0, 8));
    g.tag = w.size() > 1 ? std::string(w[1].substr(0, 3)) : std::string();
    return;
  }
  try {
    ff::read("( A8, 1X, A3 )", l, g.cid, g.tag);
  } catch (const Error& e) {
    in.fail(std::string("the id line: ") + e.what());
  }
  g.cid = trimmed(g.cid);
  g.tag = trimmed(g.tag);
}

// One object: label, x, y, z, type (and for a critical point of a path file
// its label and type), by words or in the columns of the layout.
GridObject read_object(Lines& in, int i) {
  const std::string l = in.get("an object");
  GridObject o;
  const auto w = blank_words(l);
  auto numbers_at = [&](std::size_t a) {
    if (w.size() < a + 3) return false;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto v = ff::real_word(w[a + k]);
      if (!v) return false;
      o.pos[k] = *v;
    }
    return true;
  };
  // The label is the first word unless the line starts with the numbers (a
  // blank label); a fourth number is no type.
  std::size_t a = 0;
  if (numbers_at(1)) {
    a = 1;
  } else if (numbers_at(0) && (w.size() == 3 || !ff::real_word(w[3]))) {
    a = 0;
  } else {
    a = std::string::npos;
  }
  if (a != std::string::npos) {
    auto word = [&](std::size_t k, std::size_t width) {
      return k < w.size() ? std::string(w[k].substr(0, width)) : std::string();
    };
    o.label = a == 1 ? word(0, 8) : std::string();
    o.type = padded(word(a + 3, 4), 4);
    if (o.type == "CP  ") {
      o.cpword = padded(word(a + 4, 8), 8);
      o.cpcode = padded(word(a + 5, 3), 3);
    }
  } else {
    try {
      ff::read("( A8, 3F10.5, 1X, A4 )", l, o.label, o.pos, o.type);
      if (o.type == "CP  ") ff::read("( 43X, 1X, A8, 1X, A3 )", l, o.cpword, o.cpcode);
    } catch (const Error& e) {
      in.fail("object " + std::to_string(i + 1) + ": " + e.what());
    }
  }
  return o;
}

// The values: nx ny nz numbers, x fastest.  The writers lay them out in one
// of three ways: each row of nx values from a new line (wgrid, vqprb,
// vqbas's maps; six or five to a line), each plane of nx ny values from a
// new line (vqrsd), or all in one run (vqbas's basin grid).  The first line
// that holds fewer values than the first line ends a row, a plane or the
// grid, and so tells the layout; the values are then read against it, so
// that counts in the header that do not fit the file are found at the line
// where the two part (a row longer or shorter than nx, values after the
// last point).
void read_values(Lines& in, GridFile& g) {
  const std::size_t nx = std::size_t(g.nx), nyr = std::size_t(std::max(g.ny, 1)),
                    nzr = std::size_t(std::max(g.nz, 1));
  const std::size_t plane = nx * nyr, n = plane * nzr;
  // Grown line by line: memory follows what the file holds.  The values a
  // file of its size can hold (13 columns each at the least, as the
  // writers give them) are reserved at once.
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(in.name, ec);
  if (!ec) g.values.reserve(std::min<std::size_t>(n + 6, std::size_t(bytes / 13 + 1)));

  std::vector<std::size_t> counts;  // the values of each line after "! Values"
  const long first = in.line + 1;
  while (g.values.size() <= n) {
    const auto l = in.next();
    if (!l) break;
    std::size_t c = 0;
    for (const std::string_view w : blank_words(*l)) {
      const auto v = ff::real_word(w);
      if (!v) in.fail("value " + std::to_string(c + 1) + " of the line is no number: '" + printable(w) + "'");
      g.values.push_back(*v);
      ++c;
    }
    counts.push_back(c);
  }
  while (!counts.empty() && counts.back() == 0) counts.pop_back();
  const std::string points =
      "the nx ny nz = " + std::to_string(g.nx) + " " + std::to_string(g.ny) + " " + std::to_string(g.nz) + " points";
  if (counts.empty()) in.fail("end of file before the values of " + points + " of the header");

  const std::size_t k = counts[0];
  std::size_t run = 0;  // the values up to the first short line
  for (const std::size_t c : counts) {
    run += c;
    if (c < k) break;
  }
  const std::size_t seg = run >= n ? n : run == plane ? plane : nx;
  const bool rows = seg == nx;
  const std::string unit = rows ? "a row of nx = " + std::to_string(g.nx) + " values"
                           : seg == plane ? "a plane of nx ny = " + std::to_string(g.nx) + " " + std::to_string(nyr) + " values"
                                          : points;

  std::size_t li = 0, at = 0;  // the line and the values before it
  for (std::size_t s0 = 0; s0 < n; s0 += seg) {
    for (std::size_t done = 0; done < seg; ++li) {
      if (li == counts.size()) {
        in.fail("end of file before " + std::string(rows ? "a row of values" : "the last values") + ": it holds " +
                std::to_string(at) + " of " + points + " of the header");
      }
      const std::size_t c = counts[li], expect = std::min(k, seg - done);
      const long line = first + long(li);
      if (c < expect) {
        in.fail_at(line, "value " + std::to_string(done + c + 1) + " of " + unit + " is missing: the " +
                             (rows ? "rows" : "lines") + " of the file are shorter than the header says");
      }
      if (c > expect) {
        in.fail_at(line, rows ? "the row of nx = " + std::to_string(g.nx) + " values goes on after value " +
                                    std::to_string(done + expect) + ": the rows of the file are longer than the header says"
                              : unit + " goes on after value " + std::to_string(done + expect) +
                                    ": the file holds more values here than the header says");
      }
      for (std::size_t f = 0; f < c; ++f) {
        if (!std::isfinite(g.values[at + f])) {
          in.fail_at(line, "value " + std::to_string(rows ? done + f + 1 : f + 1) + " of its " +
                               (rows ? "row" : "line") + " has no finite value");
        }
      }
      at += c;
      done += c;
    }
  }
  // Values after the last point: the header's counts are too small.
  if (li < counts.size()) in.fail_at(first + long(li), "values go on after " + points + " of the header");
}

}  // namespace

GridFile rgrid(int unit) {
  Lines in{unit, units().name(unit), 0, {}};
  GridFile g;
  in.read("( A8, 1X, I2 )", "the first line", g.first_word, g.number);
  g.first_word = trimmed(g.first_word);
  const bool path = g.is_path();
  if (!path && g.first_word != "1DGRDFIL" && g.first_word != "2DGRDFIL" && g.first_word != "3DGRDFIL") {
    in.fail("not a grid or path file: '" + g.first_word + "'");
  }
  // A grid file cut short is named as such before its counts are found not
  // to match.
  if (!in.name.empty()) check_grid_complete(in.name);
  read_ids(in, g);
  g.title = trimmed(in.get("the title"));
  in.comment("! Gridpoints, Origin, Physical Dimensions");
  const auto n = read_ints<3>(in, "the grid points nx ny nz");
  g.nx = n[0];
  g.ny = n[1];
  g.nz = n[2];
  // Judged on their own line, before the origin is read.
  const int maxp = common().lm.max_points;
  if (!path) {
    if (g.nx < 1 || g.nx > maxp) in.fail("nx = " + std::to_string(g.nx) + " outside [1, " + std::to_string(maxp) + "]");
    check_count(in, "ny =", g.ny, maxp);
    check_count(in, "nz =", g.nz, maxp);
  }
  read_three(in, "the origin", g.origin);
  check_finite(in, "the origin", g.origin);
  read_three(in, "the dimensions", g.dims);
  check_finite(in, "the dimensions", g.dims);

  in.comment("! Objects");
  const int nobj = read_ints<1>(in, "the number of objects")[0];
  check_count(in, "number of objects", nobj, 100000000);
  for (int i = 0; i < nobj; ++i) {
    GridObject o = read_object(in, i);
    const std::string what = "object " + std::to_string(i + 1) + " " + trimmed(o.label);
    check_finite(in, what.c_str(), o.pos);
    for (double x : o.pos) {
      if (ff::format("(F10.5)", x).find('*') != std::string::npos) {
        std::string v = ff::format("(1pe12.5)", x);
        v.erase(0, v.find_first_not_of(' '));
        in.fail(what + ": the position " + v + " does not fit its field (F10.5)");
      }
    }
    o.label = trimmed(o.label);
    g.objects.push_back(std::move(o));
  }

  in.comment("! Connections");
  const int ncon = read_ints<1>(in, "the number of connections")[0];
  check_count(in, "number of connections", ncon, 100000000);
  for (int i = 0; i < ncon; ++i) {
    const GridConnection c = read_ints<2>(in, "a connection", 5);
    for (int n : c) {
      if (n < 1 || n > nobj) {
        in.fail("connection " + std::to_string(i + 1) + " names object " + std::to_string(n) + ", outside [1, " +
                std::to_string(nobj) + "]");
      }
    }
    g.connections.push_back(c);
  }

  if (!path) {
    in.comment("! Values");
    read_values(in, g);
    return g;
  }

  in.comment("! Curves");
  const int ncurve = read_ints<1>(in, "the number of curves")[0];
  check_count(in, "number of curves", ncurve, common().lm.max_curves);
  for (int i = 0; i < ncurve; ++i) {
    GridCurve c;
    int n = 0;
    in.read("( 2I5, 1X, A4 )", "a curve line", c.type, n, c.label);
    check_count(in, "number of points", n, 100000000);
    for (int p = 0; p < n; ++p) {
      std::array<double, 3> x{};
      in.read("( 3E13.5 )", "a curve point", x);
      c.points.push_back(x);
    }
    g.curves.push_back(std::move(c));
  }
  return g;
}

}  // namespace vq
