// MAPOUT: plane-map files drawn as HP-GL and EPS plots.
#include "topology/mapout.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/fortran_read.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/contour.hpp"
#include "topology/messages.hpp"
#include "topology/plane_map.hpp"
#include "topology/plotprim.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Turns the stored files of a plane map into one drawing in two forms, HP-GL and PostScript.
// mapout gets a plot code from plot_type, and that code decides whether grids, path files or both
// are opened. read_info supplies the size, scale and plane; read_grids checks the grids against
// them and replaces the window limits; Transform then carries points from space to centimetres on
// the page. draw_frame has to run before the nuclei, contours and paths, because it sets the clip
// to the frame. Unusable input ends the run, while a PostScript file that fails leaves the HP-GL
// plot standing.
const char* const kTag = "MAPOUT";
// The numbers must differ: the grid and path inputs stay open while both plots are being written.
constexpr int kInfo = 29, kFirst = 31, kSecond = 30, kPaths = 32, kHpgl = 99, kEps = 98;
constexpr float kAngstrom = 0.52917701f;  // Angstrom per bohr of the drawings' labels
constexpr double kRadian = 0.01745329238474369;

// Indexed by function number minus 1. Each prefix has eight characters, which mapout relies on
// when it cuts the plot file name out of the input name.
const char* const kPrefixes[7] = {"SURFRHOO", "SURFLAPP", "SURFLAPM", "SURFGRHO", "TRAJGRAD", "MOLGRAPH", "TRAJMOLG"};
// Indexed by the result of plot_type minus 1. Each name fills exactly 12 characters, so that it
// can replace 12 columns of the title without changing the title's length.
const char* const kFunctionNames[15] = {" Rho        ", "Laplac.     ", "Magn.Gradrho", " ELF        ", "Virial Dens.",
                                        "G(r)        ", "K(r)        ", "Rhoa-Rhob   ", "Rho1-Rho2   ", "Lap1-Lap2   ",
                                        "ELF1-ELF2   ", "Rho+MolGraph", "Lap+MolGraph", "Mol. Graph  ", "GradRho Traj"};

// The text strip beside the plot, by paper size: its unit, the character
// height and width, its height, and the distances of the text lines.
struct Paper {
  double m, height, width, strip, g, e, c;
};
// The character sizes and the strip height are already 1.5 times those of A4 (0.18 becomes 0.27,
// 15.8004 becomes 23.7006). The distances g, e and c are not: draw_frame multiplies them by m.
constexpr Paper kA3{1.5, 0.27, 0.2052, 23.7006, 1.165, 1.965, 1.735};
constexpr Paper kA4{1.0, 0.18, 0.1368, 15.8004, 1.21, 2.01, 1.69};

const char* const kHeading = "   Xlen (cm)      Ylen(cm)      Xinc(cm)      Yinc(cm)      Scale(Ang/cm)       ";
const char* const kCaption = "Plane map of the topology program vqbas: contours, nuclei and gradient paths";

// The information file of a plane map.
struct Info {
  std::string title;
  // 1 selects A3; any other value is drawn as A4.
  int paper = 2;
  double width = 0, height = 0, scale = 0;  // bohr, bohr, bohr per cm
  std::array<double, 3> centre{}, euler{};
  double xmin = 0, xmax = 0, xstep = 0, ymin = 0, ymax = 0, ystep = 0;
  std::array<int, 2> symmetry{};
  std::vector<std::array<double, 3>> nuclei;
};

// A file that does not read, with the line (the lines read so far) it stops at.
void unreadable(const std::string& name, long line) {
  // Level 0 makes erra throw vq::Stop, so this does not return. The callers depend on that: after
  // a failed read they would otherwise go on with half-filled data.
  erra(0, kTag, "ERROR READING FILE " + vq::trimmed(name) + ", LINE " + std::to_string(line));
}

void open_input(int unit, const std::string& name) {
  vq::OpenOptions o;
  o.status = vq::Status::old;
  if (vq::trimmed(name).empty() || vq::units().open(unit, vq::trimmed(name), o) != 0)
    erra(0, kTag, "FILE NOT FOUND : " + vq::trimmed(name));
}

// The lines of a file, counted in `count`.
vq::ff::NextLine lines_of(int unit, long& count) {
  // The reader keeps a reference to count, so the counter must outlive it. The end of the file is
  // not counted, which makes a truncated file report the last line it has.
  return [unit, &count] {
    std::optional<std::string> l = vq::units().read_line(unit);
    if (l) ++count;
    return l;
  };
}

// Reads the records in their fixed order, then the nuclei in list format. The same line source
// serves both kinds of read, so the line number in an error message covers the whole file.
Info read_info(const std::string& name) {
  Info in;
  long lines = 0;
  const auto next = lines_of(kInfo, lines);
  try {
    vq::ff::read("(A80)", next, in.title);
    std::vector<int> flags(40, 0);
    vq::ff::read("(40I2)", next, flags);
    in.paper = flags[0];
    vq::ff::read("(6G13.5)", next, in.width, in.height, in.scale);
    vq::ff::read("(6G13.5)", next, in.centre, in.euler);
    vq::ff::read("(6G13.5)", next, in.xmin, in.xmax, in.xstep);
    vq::ff::read("(6G13.5)", next, in.ymin, in.ymax, in.ystep);
    // Clears the flags of the second line, so that none of them can pass for a symmetry flag.
    std::fill(flags.begin(), flags.end(), 0);
    vq::ff::read("(40I2)", next, flags);
    in.symmetry = {flags[0], flags[1]};
    vq::ff::ListReader list(next, vq::trimmed(name));
    int unused = 0, n = 0;
    list.read(unused);
    list.read(n);
    // Tested before the resize, where a negative count would turn into a huge unsigned size.
    if (n < 0) unreadable(name, lines);
    in.nuclei.resize(std::size_t(n));
    for (auto& x : in.nuclei) list.read(x[0], x[1], x[2]);
  } catch (const vq::Error&) {
    unreadable(name, lines);
  }
  // The scale and the steps are divisors later on, so they must be above zero. The tests are
  // written as conditions to be met because a NaN fails every comparison and is thus rejected as
  // well.
  bool sound = in.scale > 0.0 && in.xstep > 0.0 && in.ystep > 0.0 && in.width >= 0.0 && in.height >= 0.0 &&
               std::isfinite(in.width / in.scale) && std::isfinite(in.height / in.scale);
  for (const double x : in.centre) sound = sound && std::isfinite(x);
  for (const double x : in.euler) sound = sound && std::isfinite(x);
  for (const auto& p : in.nuclei) sound = sound && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
  if (!sound) erra(0, kTag, "THE PLOT SIZE, STEPS, SCALE, PLANE OR NUCLEI OF " + vq::trimmed(name) + " CANNOT BE DRAWN");
  return in;
}

// A SURFER grid header: the point counts and the window.
struct SurferHeader {
  int nx = 0, ny = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Leaves the file at its first grid row. The z range is not used, but its line has to be read for
// the rows to start in the right place.
SurferHeader read_header(int unit, const std::string& name, long& lines) {
  SurferHeader h;
  const auto next = lines_of(unit, lines);
  try {
    std::string id;
    double zmin = 0, zmax = 0;
    vq::ff::read("(A4)", next, id);
    vq::ff::read("(2I4)", next, h.nx, h.ny);
    vq::ff::read("(8(E15.8,1X))", next, h.xmin, h.xmax);
    vq::ff::read("(8(E15.8,1X))", next, h.ymin, h.ymax);
    vq::ff::read("(8(E15.8,1X))", next, zmin, zmax);
  } catch (const vq::Error&) {
    unreadable(name, lines);
  }
  return h;
}

// The stop of a grid that does not fit: the lines between blank lines.
[[noreturn]] void mismatch(const std::string& text) {
  vq::write(vq::screen_unit, "(//a//)", text);
  stoppe();
}

// rfilsur: the grid values, rows from the bottom (the first file minus the
// second for a difference, shifted by -0.5 for the ELF).
std::vector<double> read_grids(const Info& in, Info& window, int code, bool two, const std::string& first,
                               const std::string& second, int& nx, int& ny) {
  // Points are intervals plus one; the extra tenth keeps a quotient just below a whole number from
  // losing a point. With width 0.3 and step 0.1 the quotient is 2.9999999999999996, and adding 1.1
  // gives 4 points where adding 1 would give 3.
  nx = int(in.width / in.xstep + double(1.1f));
  ny = int(in.height / in.ystep + double(1.1f));
  long lines1 = 0, lines2 = 0;
  const SurferHeader h = read_header(kFirst, first, lines1);
  if (h.nx != nx || h.ny != ny)
    mismatch(" The SURFER... file does not match the size given\n in the MAPOUTIN... information file\n (" +
             vq::trimmed(first) + ": " + std::to_string(h.nx) + " x " + std::to_string(h.ny) + " points; the plane: " +
             std::to_string(nx) + " x " + std::to_string(ny) + ")");
  // The caller passes one object as both in and window. Only the four limits are written here, and
  // the point counts have been worked out from the width, height and steps before.
  window.xmin = h.xmin;
  window.xmax = h.xmax;
  window.ymin = h.ymin;
  window.ymax = h.ymax;
  if (two) {
    const SurferHeader h2 = read_header(kSecond, second, lines2);
    if (h2.nx != nx || h2.ny != ny) mismatch(" The two function files contain a different number of grid points");
    // Exact comparison is meant for limits read from text: the same digits give the same numbers.
    if (h2.xmin != h.xmin || h2.xmax != h.xmax || h2.ymin != h.ymin || h2.ymax != h.ymax)
      mismatch(" The two function files refer to different xy windows");
  }
  const double shift = code == 4 ? -0.5 : 0.0;
  std::vector<double> grid(std::size_t(nx) * std::size_t(ny));
  std::vector<double> row(static_cast<std::size_t>(nx)), other(static_cast<std::size_t>(nx));
  // These readers go on with the counters that read_header advanced, so the reported lines count
  // from the top of each file.
  const auto next1 = lines_of(kFirst, lines1), next2 = lines_of(kSecond, lines2);
  for (int j = 0; j < ny; ++j) {
    try {
      vq::ff::read("(8(E15.8,1X))", next1, row);
    } catch (const vq::Error&) {
      unreadable(first, lines1);
    }
    if (two) try {
        vq::ff::read("(8(E15.8,1X))", next2, other);
      } catch (const vq::Error&) {
        unreadable(second, lines2);
      }
    // A row takes lines of eight values; value i stands on the line of i / 8.
    const long back = (nx + 7) / 8 - 1;
    for (int i = 0; i < nx; ++i) {
      // With nx 20 a row takes three lines and back is 2. After the read lines1 stands at the
      // third of them, so value 9 is reported at lines1 - 2 + 1, the middle line.
      if (!std::isfinite(row[std::size_t(i)])) unreadable(first, lines1 - back + i / 8);
      if (two && !std::isfinite(other[std::size_t(i)])) unreadable(second, lines2 - back + i / 8);
      double f = row[std::size_t(i)] + shift;
      if (two) f -= other[std::size_t(i)] + shift;
      grid[std::size_t(j) * std::size_t(nx) + std::size_t(i)] = f;
    }
  }
  return grid;
}

// The plot coordinates (cm) and the height above the plane (cm) of a point.
struct Transform {
  std::array<Vec3, 3> a;
  Vec3 centre;
  double scale, xmin, ymin;
  Vec3 operator()(const Vec3& p) const {
    const Vec3 d{p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
    Vec3 u{};
    // Each row of a gives one plane coordinate, and the third is the height above the plane.
    // Dividing by the scale, in bohr per cm, gives centimetres.
    for (std::size_t r = 0; r < 3; ++r) u[r] = (a[r][0] * d[0] + a[r][1] * d[1] + a[r][2] * d[2]) / scale;
    // Moves the lower left corner of the window to the plot origin. With xmin -4 and scale 0.5, a
    // point at plane coordinate -4 gives -8 + 8 = 0.
    u[0] -= xmin / scale;
    u[1] -= ymin / scale;
    return u;
  }
};

// The frame, the strip with the title and the plot's dimensions; then the
// drawing is clipped to the frame.
void draw_frame(Plotter& p, const Paper& k, double w, double h, const std::string& title, const std::string& numbers) {
  // The strip goes to the right of a plot at least as wide as it is high, and otherwise to the
  // left. mapout repeats this test for the page limits, so the two must change together.
  const bool right = w >= h;
  double strip = k.strip, cw = k.width;
  // On a plot lower than the strip, the strip shrinks to the plot height and the characters narrow
  // in proportion, so the 80 columns still fit; their height stays. On A4 with h 7.9002 the width
  // 0.1368 becomes 0.0684.
  if (h < strip) {
    cw *= h / strip;
    strip = h;
  }
  const double yoff = std::max(0.0, (h - strip) / 2.0);
  auto across = [&](double d) { return right ? w + d * k.m : -d * k.m; };
  newpen(p, 6);
  plot(p, across(0.5), yoff, 3);
  plot(p, across(2.5), yoff, 2);
  plot(p, across(2.5), yoff + strip, 2);
  plot(p, across(0.5), yoff + strip, 2);
  plot(p, across(0.5), yoff, 2);
  const double y = yoff + 0.035;
  // Both cases put the title leftmost, then the heading, the numbers and the caption, 0.4 units
  // apart. On A4 the right-hand distances are 1.21, 1.61, 2.01 and 2.41; on the left, where across
  // negates them, they are 1.75, 1.35, 0.95 and 0.55.
  const std::array<double, 4> at = right ? std::array<double, 4>{k.g, k.g + 0.4, k.e, 2.5 - k.height / 2.0}
                                         : std::array<double, 4>{k.e - 0.26, k.g + 0.4 - 0.26, k.g - 0.26,
                                                                 2.5 - k.c - 0.26};
  const std::array<std::string, 4> texts{title, kHeading, numbers, padded(kCaption, 80)};
  for (std::size_t t = 0; t < 4; ++t) letter(p, 80, k.height, cw, 90.0, across(at[t]), y, texts[t]);
  plot(p, 0.0, 0.0, 3);
  plot(p, 0.0, h, 2);
  plot(p, w, h, 2);
  plot(p, w, 0.0, 2);
  plot(p, 0.0, 0.0, 2);
  // Set only after the strip is drawn, since the strip lies outside the frame and would be cut
  // away.
  window(p, 0.0, w, 0.0, h);
  newpen(p, 1);
}

// A cross at each nucleus near the plane: full in the plane, open in the
// middle within 1 cm of it.
void draw_nuclei(Plotter& p, const Transform& t, const Info& in, double w, double h) {
  // The arms are fixed lengths in bohr, so the crosses shrink and grow with the drawing: at 0.5
  // bohr per cm an arm is 0.12 cm long.
  const double arm = 0.06 / in.scale, gap = 0.04 / in.scale;
  for (const auto& x : in.nuclei) {
    const Vec3 u = t(x);
    if (u[0] > w || u[1] > h) continue;
    const double z = std::abs(u[2]);
    if (z >= 1.0) continue;
    newpen(p, 5);
    const double inner = z < 0.001 ? 0.0 : gap;
    for (const bool horizontal : {true, false}) {
      // Pen 3 moves without drawing and pen 2 draws, so the two inner points of an open cross
      // leave the gap between them.
      auto at = [&](double d, int pen) { plot(p, u[0] + (horizontal ? d : 0.0), u[1] + (horizontal ? 0.0 : d), pen); };
      at(-arm, 3);
      if (inner > 0.0) {
        at(-inner, 2);
        at(inner, 3);
      }
      at(arm, 2);
    }
    newpen(p, 1);
  }
}

// trpath: the paths of a path file; one-point records are critical points.
void draw_paths(Plotter& p, const Transform& t, const std::string& name, double scale, double w, double h) {
  long lines = 0;
  const auto next = lines_of(kPaths, lines);
  for (;;) {
    std::optional<std::string> head = next();
    if (!head) return;
    // Blank lines between records are passed over; only the end of the file ends the loop.
    if (vq::trimmed(*head).empty()) continue;
    int m = 0, type = 0;
    std::vector<Vec3> pts;
    try {
      vq::ff::read("(2I3)", *head, m, type);
      // Thrown inside the try, so that a negative count or a non-finite coordinate is reported
      // like a failed read, with the file name and line.
      if (m < 0) throw vq::Error("negative count");
      pts.resize(std::size_t(m));
      for (Vec3& x : pts) {
        vq::ff::read("(3F15.8)", next, x);
        if (!std::isfinite(x[0]) || !std::isfinite(x[1]) || !std::isfinite(x[2])) throw vq::Error("no number");
      }
    } catch (const vq::Error&) {
      unreadable(name, lines);
    }
    // A record with no points draws nothing.
    if (m == 1) {
      newpen(p, 3);
      const Vec3 u = t(pts[0]);
      plot(p, u[0], u[1], 3);
      if (u[0] > 0.0 && u[0] < w && u[1] > 0.0 && u[1] < h) dot(p, u[0], u[1], 0.05 / scale);
    } else if (m >= 2) {
      newpen(p, 1);
      // Types 1 to 3 are the eigenvector numbers molgra writes. Type 3, the paths it follows
      // uphill from a critical point, gets the thickest line; the fans around the atoms carry type
      // 0 and get the thinnest.
      pthick(p, type == 3 ? 2.0 : type == 1 || type == 2 ? 0.4 : 0.2);
      if (type == 3) newpen(p, 4);
      if (type == 1 || type == 2) newpen(p, 7);
      for (std::size_t k = 0; k < pts.size(); ++k) {
        const Vec3 u = t(pts[k]);
        plot(p, u[0], u[1], k == 0 ? 3 : 2);
      }
      psflushpath(p);
      newpen(p, 1);
    }
  }
}

std::string lower(std::string s) {
  // The cast is needed because std::tolower is undefined for a negative char.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

// The result is one-based. Codes up to 13 draw contours and codes from 12 on draw paths, so 12 and
// 13 do both.
int plot_type(int mode, int function) {
  if (mode == 1) return function == 1 ? 9 : function == 2 || function == 3 ? 10 : -1;
  static const int kCodes[10] = {1, 2, 2, 3, 15, 14, 15, 12, 13, 13};
  return function >= 1 && function <= 10 ? kCodes[function - 1] : -1;
}

// The inputs are opened and the information file is checked before a plot file is created, so a
// missing input leaves earlier plots alone. Grid values and paths are read later, when the HP-GL
// file has already been opened for replacement.
void mapout(Vqbas&, int mode, int function, const std::string& label1, const std::string& label2) {
  const int io = kListing;
  vq::write(io, "(//1x,32('*'),'  M A P O U T  ',32('*')//14x,'CONVERTING VQBAS 2D PLOT DATA TO HPGL & PS GRAPHICS FORMAT'/)");
  const int code = plot_type(mode, function);
  const bool two = mode == 1;
  // Functions 8 to 10 are the maps with a molecular graph and take their grid from functions 1 to
  // 3: 9 becomes 2, prefix SURFLAPP.
  const int f = function >= 8 ? function - 7 : function;
  // The range test is needed here because a wrong function number is refused only after the files
  // are opened.
  const std::string prefix = f >= 1 && f <= 7 ? kPrefixes[f - 1] : "SURFRHOO";
  const std::string info = "MAPOUTIN" + padded(label1, 24);
  const std::string first = prefix + padded(label1, 24);
  const std::string second = two ? prefix + padded(label2, 24) : "MOLGRAPH" + padded(label1, 24);
  // The label does not enter the plot names, so a later plot of the same function replaces the
  // earlier one. A density map gives surfrhoo.hpg; a difference gives PL2D_DIFF without an
  // extension.
  const std::string hpgl = two ? std::string("PL2D_DIFF") : lower(first.substr(0, 8)) + ".hpg";
  const std::string eps = two ? std::string("PL2D_DIFF.ps") : lower(first.substr(0, 8)) + ".ps";
  if (!two) {
    vq::write(io, "(/a,a)", std::string(" Name of the information file : "), info);
    vq::write(io, "(a,a)", std::string(" Name(s) of input data file(s): "), first);
    if (code == 12 || code == 13) vq::write(io, "(32x,a)", second);
    vq::write(io, "(a,a)", std::string(" Name of PostScript plot file : "), eps);
    vq::write(io, "(a,a)", std::string(" Name of HPGL style plot file : "), hpgl);
  } else {
    vq::write(io, "(/a,a)", std::string(" Name of the information file : "), info);
    vq::write(io, "(a,a)", std::string(" Names of          data files : "), first);
    vq::write(io, "(32x,a)", second);
    vq::write(io, "(a,a)", std::string(" Name of HPGL style plot file : "), hpgl);
    vq::write(io, "(a,a)", std::string(" Name of PostScript plot file : "), eps);
  }

  const bool contours = code <= 13;
  const bool paths = code >= 12;
  open_input(kInfo, info);
  if (contours) open_input(kFirst, first);
  if (code == 12 || code == 13) open_input(kPaths, second);
  if (two) open_input(kSecond, second);
  // Without contours the path file is the first input, with them the second. The draw_paths call
  // below makes the same choice for its error messages.
  if (code == 14 || code == 15) open_input(kPaths, first);

  Info in = read_info(info);
  vq::units().close(kInfo);
  // Must come before the lookup of the function name, where -1 would index outside the table.
  if (code == -1) erra(0, kTag, "NFUN IS WRONG IN INPUT");
  int twofile = 0;
  const std::vector<float> levels = contours ? setcont(code, twofile) : std::vector<float>{};
  const std::string name = kFunctionNames[code - 1];
  const double w = in.width / in.scale, h = in.height / in.scale;

  // The parameter listing.
  const int out = vq::screen_unit;
  vq::write(out, "(/1x,a28,5x,a80)", std::string("Plot title"), padded(in.title, 80));
  vq::write(out, "(/1x,a28,5x,f7.3,5x,f7.3)", std::string("Xlen(cm)  Ylen(cm)"), w, h);
  vq::write(out, "(/1x,a28,5x,f7.3,5x,f7.3)", std::string("Xinc(cm)  Yinc(cm)"), in.xstep / in.scale,
            in.ystep / in.scale);
  vq::write(out, "(/1x,a28,5x,f7.3)", std::string("Scale (Ang/cm)"), float(in.scale) * kAngstrom);
  vq::write(out, "(/1x,a28,5x,a)", std::string("Paper size"), std::string(in.paper == 1 ? "A3" : "A4"));
  const char* three = "(/1x,a28,5x,f7.3,5x,f7.3,5x,f7.3)";
  vq::write(out, three, std::string("Center of plot (au)"), in.centre);
  vq::write(out, three, std::string("Center of plot (Ang)"), float(in.centre[0]) * kAngstrom,
            float(in.centre[1]) * kAngstrom, float(in.centre[2]) * kAngstrom);
  vq::write(out, three, std::string("Euler angles (degree)"), in.euler);
  if (in.symmetry[0] != 0) vq::write(out, "(/1x,a28)", std::string("Symmetry exist across x axis"));
  if (in.symmetry[1] != 0) vq::write(out, "(/1x,a28)", std::string("Symmetry exist across y axis"));
  vq::write(out, "(/1x,a28,5x,a12)", std::string("Scalar function"), name);
  if (code <= 6) {
    vq::write(out, "(/1x,a28,5x,i2)", std::string("Total number of cont. levels"), int(levels.size()));
    vq::write(out, "(/1x,a28,5x,i2)", std::string("Number of extra contours"), 0);
    vq::write(out, "(/1x,a28)", std::string("Contour levels"));
    vq::write(out, "(/,1X,1P,6(E10.3,1X))", levels);
  }

  // The two plot files.
  const Paper& paper = in.paper == 1 ? kA3 : kA4;
  const double reach = 2.5 * paper.m;
  // The page takes in the strip, whose outer edge draw_frame puts at 2.5 units. On A4 a 20 by 15
  // cm plot spans 0 to 22.5, and a 10 by 15 cm plot spans -2.5 to 10.
  const double xlo = w >= h ? 0.0 : -reach, xhi = w >= h ? w + reach : w;
  Plotter p;
  p.unit = kHpgl;
  vq::OpenOptions o;
  o.replace = true;
  if (const int e = vq::units().open(kHpgl, hpgl, o); e != 0) {
    vq::write(out, "(/,1X,' CHECKIOS : IOSTAT = ',I4)", e);
    stoppe();
  }
  psinit(p, kEps, eps, xlo, xhi, 0.0, h, w, h);
  bool eps_written = p.ps.error == 0;
  if (!eps_written)
    erra(1, kTag, "CANNOT OPEN THE POSTSCRIPT FILE " + eps + ": ONLY THE HPGL FILE " + hpgl + " IS WRITTEN");
  double fx = 0.0, fy = 0.0;
  ocarea(p, xlo, xhi, 0.0, h, in.paper == 1 ? 1 : 2, fx, fy);
  pthick(p, 0.1);
  topo::psinitfont(p.ps, "Helvetica");
  Transform t{euler_rotation(in.euler, kRadian), in.centre, in.scale, in.xmin, in.ymin};
  std::string title = padded(in.title, 80);
  // The function name takes columns 65 to 76, over any title text there. The padding comes first
  // because replace throws when the string is shorter than its start position.
  title.replace(64, 12, name);

  int nx = 0, ny = 0;
  std::vector<double> grid;
  if (contours) {
    grid = read_grids(in, in, code, two, first, second, nx, ny);
    // Transform holds its own copies of the limits. They are renewed from the grid header, so that
    // nuclei and paths are placed in the same window as the contours.
    t.xmin = in.xmin;
    t.ymin = in.ymin;
  }

  const std::string numbers = vq::ff::format("(5(3X,F5.2,7X))", w, h, in.xstep / in.scale, in.ystep / in.scale,
                                             in.scale * double(kAngstrom));
  draw_frame(p, paper, w, h, title, numbers);
  draw_nuclei(p, t, in, w, h);
  if (contours) contour(p, grid, nx, ny, w, h, levels);
  if (paths) draw_paths(p, t, code <= 13 ? second : first, in.scale, w, h);

  for (const int u : {kFirst, kSecond, kPaths}) vq::units().close(u);
  psclose(p);
  // The file is checked again after closing, since an error may show only then; the closing report
  // must not name an incomplete page.
  if (eps_written && p.ps.open_error != 0) {
    eps_written = false;
    erra(1, kTag, "CANNOT COMPLETE THE POSTSCRIPT FILE " + eps + ": ONLY THE HPGL FILE " + hpgl + " IS WRITTEN");
  }
  // Unlike the PostScript file, an incomplete HP-GL file ends the run.
  if (vq::units().close(kHpgl) != 0) erra(0, kTag, "CANNOT COMPLETE FILE " + hpgl);
  if (eps_written) {
    vq::write(io, "(/a,a)", std::string(" Name of the PostScript    file : "), eps);
    // The page holds the drawing enlarged to its width, not at the scale of
    // the strip (which the HPGL file keeps): the scale it has.
    const double enlarged = double(p.ps.scale) * 2.54;
    // Enlarging lowers the Angstroms per centimetre: at 0.5 Ang/cm and an enlargement of 1.25 the
    // page shows 0.4.
    vq::write(io, "(a,f8.4,a,f5.2,a)", std::string(" Scale of the PostScript page   : "),
              double(float(in.scale) * kAngstrom) / enlarged, std::string(" ANG/CM (THE PLOT ENLARGED "), enlarged,
              std::string(" TIMES TO THE WIDTH OF THE PAGE)"));
  } else {
    vq::write_line(io, "");
  }
  vq::write(io, "(a,a)", std::string(" Name of the HPGL graphics file : "), hpgl);
  vq::write(io, "(/a)", std::string(" The HPGL file can be visualized with hp2xx using command:"));
  vq::write(io, "(10x,a,a)", std::string("hp2xx "), hpgl);
  vq::write(io, "(/a)", std::string(" Please refer to hp2xx & VQBAS manuals for more options of hp2xx program"));
  timcpu(kTag);
}

}  // namespace vq::topology
