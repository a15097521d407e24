// The basin grid from ray files.
#include "topology/viz3d.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "topology/crystal.hpp"
#include "topology/grid3d.hpp"
#include "topology/messages.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

constexpr int kRayUnit = 29;
constexpr int kGridUnit = 13;
// The text has 25 characters and is matched from the second column on, so a marker line needs at
// least 26 characters and its first column may hold anything.
const char* const kMarker = "Serial number of ATOM/NNA";
// The longest ray a ray file may give (bohr): far beyond any basin.
constexpr double kMaxRayLength = 1000.0;

bool marker(const std::string& l) { return l.size() >= 26 && l.compare(1, 25, kMarker) == 0; }
bool geometry(const std::string& l) { return l.compare(0, 8, "geometry") == 0; }
// A ray line carries something in its first seven columns.
bool ends_block(const std::string& l) {
  // A line whose first seven columns are blank ends the block even if text follows further right,
  // and so does an empty line. A marker line does not, so two blocks need such a line between
  // them.
  return geometry(l) || l.substr(0, std::min<std::size_t>(7, l.size())).find_first_not_of(' ') == std::string::npos;
}

// The lines of a ray file, cut to 100 characters.
std::vector<std::string> ray_lines(const std::string& name) {
  vq::OpenOptions o;
  // With status old a missing file is an open error and is reported by name. The file is read to
  // its end and closed here, so the one unit serves the ray files in turn.
  o.status = vq::Status::old;
  if (vq::units().open(kRayUnit, vq::trimmed(name), o) != 0) erra(0, "READ_RAYS", "ERROR OPENING FILE : " + name);
  std::vector<std::string> lines;
  while (auto l = vq::units().read_line(kRayUnit)) lines.push_back(l->substr(0, std::min<std::size_t>(100, l->size())));
  vq::units().close(kRayUnit);
  return lines;
}

// An atom block of a ray file: the line of its marker, its first ray line
// and the number of ray lines.
struct Block {
  std::size_t marker = 0, first = 0, count = 0;
};

// Scans for markers up to the geometry line, which closes the ray part of the file. The inner loop
// leaves i on the line that ended the block, and the outer loop then skips that line unless it is
// itself a marker or the geometry line.
std::vector<Block> blocks_of(const std::vector<std::string>& lines) {
  std::vector<Block> out;
  std::size_t i = 0;
  while (i < lines.size() && !geometry(lines[i])) {
    if (!marker(lines[i])) {
      ++i;
      continue;
    }
    // The rays start three lines below the marker: a marker at index 4 gives a first ray at index
    // 7. The clamp keeps first within the file when the header is cut short, and count then comes
    // out as 0.
    Block b{i, std::min(i + 3, lines.size()), 0};
    i = b.first;
    while (i < lines.size() && !ends_block(lines[i])) ++i;
    b.count = i - b.first;
    out.push_back(b);
  }
  return out;
}

// A line as a message quotes it.
std::string quoted(std::string_view t) { return "\"" + vq::excerpt(t) + "\""; }

// s is the serial number of a unique atom, counted from 1; unique_atoms turns it into the number
// that atom_labels takes.
std::string label_of(const Vqbas& v, int s) {
  const Crystal& c = v.crystal;
  return padded(c.atom_labels(c.unique_atoms[std::size_t(s - 1)]), 8);
}

// "label text" with up to `per` items of `width` columns on each line, the
// following lines indented to the width of the label.
void listed(const std::string& label, const std::vector<std::string>& items, int per, int width) {
  std::string l = label;
  for (std::size_t k = 0; k < items.size(); ++k) {
    // The break comes before an item, not after it, so a full last line is not followed by an
    // empty one: five items at four per line give two lines, four items give one. With no items
    // the label is still written.
    if (k > 0 && k % std::size_t(per) == 0) {
      vq::write_line(kListing, l);
      l = std::string(label.size(), ' ');
    }
    l += padded(items[k], width) + " ";
  }
  vq::write_line(kListing, l);
}

// E13.5 of 0 and of 100, six to a record.
void write_marks(std::span<const float> marks) {
  const std::string zero = vq::ff::format("(e13.5)", 0.0), hundred = vq::ff::format("(e13.5)", 100.0);
  std::string line;
  // Both texts are 13 columns wide, so a record is full at 78 characters; the second condition
  // writes out a shorter last record. Eight marks give records of six and two, and no marks write
  // nothing.
  for (std::size_t k = 0; k < marks.size(); ++k) {
    line += marks[k] == 100.0f ? hundred : zero;
    if (line.size() == 6 * 13 || k + 1 == marks.size()) {
      vq::write_line(kGridUnit, line);
      line.clear();
    }
  }
}

}  // namespace

// Fills xyzdata with the surface points of the ray files and returns the serial numbers of their
// atoms in reading order. The files are all read first, because the arrays must be sized for the
// largest block before a point can be stored. An atom with two blocks is returned twice and keeps
// only the points of the later one.
std::vector<int> read_rays(Vqbas& v) {
  const Crystal& c = v.crystal;
  XyzData& d = v.xyzdata;
  const auto& names = v.viz3dfiles.fnames;
  std::vector<std::vector<std::string>> files;
  std::size_t largest = 0;
  for (const std::string& name : names) {
    files.push_back(ray_lines(name));
    for (const Block& b : blocks_of(files.back())) largest = std::max(largest, b.count);
  }
  if (d.allocated) d.deallocatexyz();
  int status = 0;
  // Both sizes are held to at least 1, so files without rays still give a valid allocation.
  d.allocatexyz(std::max(c.ncell, 1), int(std::max<std::size_t>(largest, 1)), status);
  if (status != 0) vq::vqexit("read_rays :: Memory allocation error");

  std::vector<int> with_data;
  const int nuniq = int(c.unique_atoms.size());
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& name = names[f];
    const auto& lines = files[f];
    // Faults name the file and the line (from 1).
    auto fault = [&](std::size_t line, const std::string& what) {
      erra(0, "READ_RAYS", "ERROR READING FILE : " + padded(name, 20) + " LINE " + std::to_string(line + 1) + ": " + what);
    };
    const std::vector<Block> blocks = blocks_of(lines);
    for (const Block& b : blocks) {
      const std::string& m = lines[b.marker];
      int s = 0;
      try {
        // The serial number stands in columns 29 to 35. The length test is needed because substr
        // throws when its start lies beyond the end of the string, and a marker line may have as
        // few as 26 characters.
        vq::ff::ListReader(m.size() > 28 ? m.substr(28, 7) : std::string()).read(s);
      } catch (const vq::Error&) {
        fault(b.marker, quoted(m));
      }
      // This must come before s is used: it indexes np and unique_atoms below, and the first
      // dimension of the point array.
      if (s < 1 || s > nuniq || s > d.na)
        erri(0, s, "READ_RAYS", "FILE " + vq::trimmed(name) + " NAMES AN ATOM OUTSIDE THE UNIQUE ATOMS 1 TO " +
                                    std::to_string(nuniq) + ":");
      with_data.push_back(s);
      // The count restarts at the block, so a repeated atom replaces its earlier points instead of
      // adding to them.
      d.np[std::size_t(s - 1)] = 0;
      const int cell = c.unique_atoms[std::size_t(s - 1)];
      // The centre is scaled by kBohr like the ray length below, so the stored points share the
      // angstrom units of the plot ranges.
      const std::array<double, 3> x{c.xyz(1, cell) * kBohr, c.xyz(2, cell) * kBohr, c.xyz(3, cell) * kBohr};
      for (std::size_t k = 0; k < b.count; ++k) {
        int i = 0, j = 0;
        double theta = 0.0, phi = 0.0, r = 0.0;
        bool ok = true;
        try {
          // The columns are an index, theta, an index, phi and the length; i and j are read only
          // to reach the values behind them.
          vq::ff::ListReader(lines[b.first + k]).read(i, theta, j, phi, r);
        } catch (const vq::Error&) {
          ok = false;
        }
        if (!ok || !std::isfinite(theta) || !std::isfinite(phi) || !std::isfinite(r))
          fault(b.first + k, quoted(lines[b.first + k]));
        // The length along the ray to the surface (bohr).
        if (!(r > 0.0 && r <= kMaxRayLength))
          fault(b.first + k, "THE RAY LENGTH " + vq::number_text(r) + " LIES OUTSIDE 0 TO " +
                                 vq::number_text(kMaxRayLength) + " BOHR");
        // The count rises only after the ray has passed its checks, so points 1 to np are filled
        // without gaps.
        const int n = ++d.np[std::size_t(s - 1)];
        const double rr = kBohr * r;
        // Theta is measured from the z axis and phi from x in the xy plane: theta = 0 gives (0, 0,
        // 1), a point straight above the centre.
        const std::array<double, 3> u{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
        for (int a = 1; a <= 3; ++a) d.at(s, n, a) = float(x[std::size_t(a - 1)] + rr * u[std::size_t(a - 1)]);
      }
      // A block cut short: fewer rays than its grid.
      const std::string& head = lines[std::min(b.marker + 2, lines.size() - 1)];
      // The third line of the header may state the grid as ntheta= and nphi=. If either word is
      // absent, the number of rays is not checked.
      const std::size_t at_t = head.find("ntheta="), at_p = head.find("nphi=");
      if (at_t != std::string::npos && at_p != std::string::npos) {
        int nt = 0, np = 0;
        try {
          vq::ff::ListReader(head.substr(at_t + 7, at_p - at_t - 7)).read(nt);
          vq::ff::ListReader(head.substr(at_p + 5)).read(np);
        } catch (const vq::Error&) {
          fault(b.marker + 2, quoted(head));
        }
        // The product is formed in long rather than int. A grid of 40 theta by 60 phi nodes needs
        // 2400 ray lines; with fewer or more the fault names the last ray line, or the place of
        // the first when there is none.
        if (long(b.count) != long(nt) * long(np))
          fault(b.first + b.count - (b.count > 0 ? 1 : 0),
                "THE BLOCK OF ATOM " + std::to_string(s) + " HOLDS " + std::to_string(b.count) + " RAYS; ITS GRID OF " +
                    std::to_string(nt) + " THETA AND " + std::to_string(np) + " PHI NODES HAS " +
                    std::to_string(long(nt) * long(np)));
      }
      // The centre the file was written for (the first atom of its geometry)
      // must be this model's unique atom s, where the rays start.
      if (blocks.size() != 1) continue;
      // Reached only for a file with a single block, since the one atom looked up here could not
      // vouch for several centres.
      for (std::size_t l = b.first + b.count; l < lines.size(); ++l) {
        if (!geometry(lines[l])) continue;
        // A geometry line without an atom line right after it ends the search, and the file is
        // accepted without this comparison.
        if (l + 1 >= lines.size() || lines[l + 1].compare(0, 4, "atom") != 0) break;
        std::string label;
        double ax = 0.0, ay = 0.0, az = 0.0, dist = 0.0;
        try {
          vq::ff::ListReader(lines[l + 1].substr(4)).read(ax, ay, az, dist, label);
        } catch (const vq::Error&) {
          fault(l + 1, quoted(lines[l + 1]));
        }
        const std::string own = vq::trimmed(label_of(v, s));
        // Both positions are in angstrom. The label is compared without regard to case or outer
        // blanks, and the centres may differ by at most 1e-4.
        const double off = std::sqrt((ax - x[0]) * (ax - x[0]) + (ay - x[1]) * (ay - x[1]) + (az - x[2]) * (az - x[2]));
        if (vq::upper_case(vq::trimmed(label)) != vq::upper_case(own) || off > 1e-4)
          fault(l + 1, "THE RAYS ARE THOSE OF " + vq::trimmed(label) + " AT " + vq::ff::format("(3f10.4)", ax, ay, az) +
                           ", NOT OF UNIQUE ATOM " + std::to_string(s) + " (" + own + " AT " +
                           vq::ff::format("(3f10.4)", x[0], x[1], x[2]) + "): A RAY FILE OF ANOTHER MODEL");
        break;
      }
    }
  }
  return with_data;
}

// Sets the plot box to the smallest one that holds the surface points of the atoms to be plotted,
// so read_rays must have run. Without any points the lower corner stays above the upper one, and
// the axes built from it are empty.
void det_range(Vqbas& v) {
  Viz3dRange& r = v.plots.range;
  XyzData& d = v.xyzdata;
  r.lower = {1e10, 1e10, 1e10};
  r.upper = {-1e10, -1e10, -1e10};
  for (const int s : v.plots.plat)
    for (int n = 1; n <= d.np[std::size_t(s - 1)]; ++n)
      for (int a = 1; a <= 3; ++a) {
        const double x = d.at(s, n, a);
        r.lower[std::size_t(a - 1)] = std::min(r.lower[std::size_t(a - 1)], x);
        r.upper[std::size_t(a - 1)] = std::max(r.upper[std::size_t(a - 1)], x);
      }
}

// Nodes come from repeated single-precision addition, starting at lower and not passing upper: 0
// to 1 by 0.3 gives 0, 0.3, 0.6 and 0.9. A lower bound above the upper one gives no nodes.
std::vector<float> grid_axis(double lower, double upper, double step) {
  std::vector<float> g;
  const float h = float(step);
  for (float x = float(lower); double(x) <= upper;) {
    g.push_back(x);
    const float next = x + h;
    // Without this the loop would not end once the step is lost in rounding: near 100 neighbouring
    // floats are about 7.6e-6 apart, so a step of 1e-6 leaves x unchanged. The negated test also
    // catches a NaN.
    if (!(next > x)) throw vq::Error("a grid step this small does not advance the single-precision coordinates");
    x = next;
  }
  return g;
}

// Sets to 100 the nodes within r of p, the boundary included. The axes must ascend, as the binary
// searches rely on it, and marks must hold nx*ny*nz values.
void mark_nodes(std::span<const float> gx, std::span<const float> gy, std::span<const float> gz,
                const std::array<float, 3>& p, double r, std::span<float> marks) {
  // The nodes of an axis within r of p form one run: the difference g - p,
  // rounded, grows with g.
  auto run = [r](std::span<const float> g, float x) {
    // The run is half open, lo to hi. For nodes 0, 0.5, 1 and 1.5 with x = 0.8 and r = 0.4 the
    // differences are -0.8, -0.3, 0.2 and 0.7, so it is 1 to 3 and covers 0.5 and 1.
    const auto lo = std::partition_point(g.begin(), g.end(), [&](float y) { return double(y - x) < -r; });
    const auto hi = std::partition_point(lo, g.end(), [&](float y) { return double(y - x) <= r; });
    return std::pair<std::size_t, std::size_t>(std::size_t(lo - g.begin()), std::size_t(hi - g.begin()));
  };
  const auto [i0, i1] = run(gx, p[0]);
  const auto [j0, j1] = run(gy, p[1]);
  const auto [k0, k1] = run(gz, p[2]);
  const std::size_t nx = gx.size(), ny = gy.size();
  const double r2 = r * r;
  for (std::size_t k = k0; k < k1; ++k)
    for (std::size_t j = j0; j < j1; ++j) {
      // x runs fastest, then y, then z; write_marks writes the array in this same order.
      float* row = marks.data() + nx * (j + ny * k);
      for (std::size_t i = i0; i < i1; ++i) {
        // Neighbouring points reach many of the same nodes, and a marked node needs no second
        // distance test.
        if (row[i] == 100.0f) continue;
        const double dx = gx[i] - p[0], dy = gy[j] - p[1], dz = gz[k] - p[2];
        if (dx * dx + dy * dy + dz * dz <= r2) row[i] = 100.0f;
      }
    }
}

void viz3d(Vqbas& v) {
  Plots& p = v.plots;
  Viz3dRange& range = p.range;
  // This comes first because det_range and the marking below work on the points it stores.
  const std::vector<int> with_data = read_rays(v);
  XyzData& d = v.xyzdata;
  if (range.automatic == 1) det_range(v);

  vq::OpenOptions o;
  o.replace = true;
  if (const int e = vq::units().open(kGridUnit, "basin.grd", o); e != 0)
    erri(0, e, "VIZ3D", "CANNOT OPEN FILE basin.grd , ERROR");
  vq::write_line(kGridUnit, "3DGRDFIL  0");
  vq::write_line(kGridUnit, "ATOMIC_BASIN  TEST");
  vq::write_line(kGridUnit, "   ");

  double radius = range.radius;
  // A radius of 0 asks for the default, the diagonal of one grid cell: steps of 0.1 give about
  // 0.173. A point inside a cell then reaches all the corners of that cell.
  if (radius == 0.0)
    radius = std::sqrt(range.step[0] * range.step[0] + range.step[1] * range.step[1] + range.step[2] * range.step[2]);
  // The comparisons are negated as a whole so that a NaN step or radius is refused too.
  if (!(range.step[0] > 0.0 && range.step[1] > 0.0 && range.step[2] > 0.0) || !(radius >= 0.0))
    erra(0, "VIZ3D", "THE GRID STEPS OF VZ3D MUST BE POSITIVE AND THE RADIUS NOT NEGATIVE");
  std::array<std::vector<float>, 3> axes;
  double total = 1.0;
  for (std::size_t a = 0; a < 3; ++a) {
    // An estimate with one node to spare for rounding: 0 to 1 by 0.3 gives 5 where the axis has 4.
    // It is formed in double and tested before any axis is built, so an oversized grid stops here
    // and the node counts still fit the int fields of the header.
    const double n = std::floor((range.upper[a] - range.lower[a]) / range.step[a]) + 2.0;
    total *= std::max(n, 0.0);
  }
  if (!(total < 2e9)) vq::vqexit("viz3d  :: Memory allocation error");
  try {
    for (std::size_t a = 0; a < 3; ++a) axes[a] = grid_axis(range.lower[a], range.upper[a], range.step[a]);
  } catch (const vq::Error& e) {
    erra(0, "VIZ3D", vq::upper_case(e.what()));
  }
  const std::size_t nx = axes[0].size(), ny = axes[1].size(), nz = axes[2].size();
  std::vector<float> marks;
  try {
    // The grid starts at 0 and nodes are only ever raised to 100, so the basins of several atoms
    // merge into one.
    marks.assign(nx * ny * nz, 0.0f);
  } catch (const std::bad_alloc&) {
    vq::vqexit("viz3d  :: Memory allocation error");
  }

  const int io = kListing;
  vq::write(io, "(//1x,7(1H*),'  3 D - V I S U A L I Z A T I O N  O F  A T O M I C  B A S I N S  ',6(1H*)//)");
  vq::write(io, "(/' *** PLOT INFORMATION ***'/)");
  listed(" ATOMIC BASIN DATA READ FROM FILES  : ", v.viz3dfiles.fnames, 2, 20);
  std::vector<std::string> labels;
  for (const int s : with_data) labels.push_back(label_of(v, s));
  listed(" FILES CONTAIN BASIN DATA FOR ATOMS : ", labels, 4, 8);
  for (const int s : with_data)
    vq::write(io, "('   N. OF RAYS READ FOR ATOM ',a8,  ': ',i13)", label_of(v, s), d.np[std::size_t(s - 1)]);
  labels.clear();
  for (const int s : p.plat) labels.push_back(label_of(v, s));
  listed(" PLOT ATOMIC BASINS FOR ATOM(S)     : ", labels, 4, 8);
  for (const int s : p.plat)
    if (std::find(with_data.begin(), with_data.end(), s) == with_data.end())
      erra(0, "VIZ3D", "NO BASIN DATA FOR ATOM " + label_of(v, s));
  static const char* const kAxes[3] = {"X", "Y", "Z"};
  for (std::size_t a = 0; a < 3; ++a)
    vq::write(io, "(1x,a,'-AXIS RANGES AND INCREMENT (ANG)  :',3(1x,f13.5) )", std::string(kAxes[a]), range.lower[a],
              range.upper[a], range.step[a]);
  vq::write(io, "(' RADIUS TO ACCEPT GRID POINTS (ANG) : ',f13.5)", radius);
  vq::write(io, "(' 3D GRID FILE IN VQPLOTS FORMAT     :     basin.grd')");
  vq::write(io, "(' CALCULATED NUMBER OF GRID POINTS   : ',i13)", (long long)(marks.size()));

  vq::write_line(kGridUnit, "! Gridpoints, Origin, Physical Dimensions   ");
  vq::write(kGridUnit, "(3i15)", int(nx), int(ny), int(nz));
  // The header places the nodes: the box of the grid runs from the first
  // node to the last (the steps from the lower corner stop short of the
  // upper one), and the atoms are given from its centre, where the origin
  // line puts the nodes' centre.
  std::array<double, 3> first{}, end{};
  for (std::size_t a = 0; a < 3; ++a) {
    // An axis without nodes gets both ends at the lower bound and so a length of 0. Otherwise the
    // last node counts: 0 to 1 by 0.3 gives a box of 0.9, not 1.
    first[a] = axes[a].empty() ? range.lower[a] : double(axes[a].front());
    end[a] = axes[a].empty() ? range.lower[a] : double(axes[a].back());
  }
  vq::write(kGridUnit, "(3f15.4)", 0.0, 0.0, 0.0);
  vq::write(kGridUnit, "(3f15.4)", end[0] - first[0], end[1] - first[1], end[2] - first[2]);
  vq::write_line(kGridUnit, "! Objects");
  // The bounds go in divided by kBohr, which takes them from angstrom to bohr, with the end before
  // the start on each axis.
  write_atoms(v, kGridUnit, end[0] / kBohr, first[0] / kBohr, end[1] / kBohr, first[1] / kBohr, end[2] / kBohr,
              first[2] / kBohr);
  vq::write_line(kGridUnit, "! Connections");
  vq::write_line(kGridUnit, "         0");
  vq::write_line(kGridUnit, "! Values");

  for (const int s : p.plat) {
    const int np = d.np[std::size_t(s - 1)];
    // A progress line after every tenth of the points (every point when
    // there are fewer than ten).
    const int tenth = std::max(1, np / 10);
    for (int n = 1; n <= np; ++n) {
      if (!marks.empty()) mark_nodes(axes[0], axes[1], axes[2], {d.at(s, n, 1), d.at(s, n, 2), d.at(s, n, 3)}, radius, marks);
      if (n % tenth == 0)
        vq::write(io, "(1x,i6,' RAYS OF ATOM ',a,' ALREADY PROCESSED')", n, vq::trimmed(label_of(v, s)));
    }
  }
  // The values must follow the header and the "! Values" line, so they are written once all atoms
  // have been marked.
  write_marks(marks);
  // The points are released here, so another plot has to read the ray files again.
  d.deallocatexyz();
  if (vq::units().close(kGridUnit) != 0) erra(0, "VIZ3D", "CANNOT COMPLETE FILE basin.grd");
}

}  // namespace vq::topology
