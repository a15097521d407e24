// Plane maps of the topology program.
#include "topology/plane_map.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "topology/crystal.hpp"
#include "topology/evaluator.hpp"
#include "topology/messages.hpp"
#include "topology/molgraph.hpp"
#include "topology/params.hpp"
#include "topology/vqbas.hpp"

namespace vq::topology {

namespace {

// Maps the density, its gradient or its Laplacian over a plane set by three points, or passes the
// plane to molgra for gradient paths, and writes the plot files. pl2dfi runs the whole job: it
// settles the points and the origin, builds the frame in v.plots.frame with euler_angles and
// euler_rotation, lists the atoms nearby, and fills the grid row by row through trcoor,
// evaluate_points and filsur. The frame must be complete before molgra or trcoor uses it.
// Positions are in bohr; the ranges and tolerances of the request are in Angstrom and are
// converted on the way in.
constexpr double kDeg = 57.29577951308232;
constexpr double kToBohr = 1.8897259885789233;
constexpr int kGridUnit = 62;
constexpr int kInfoUnit = 35;
constexpr int kMaxList = 2999;
constexpr int kMaxRow = 600;
constexpr std::size_t kChunk = 400;  // points per evaluator call
const char* const kName = "PL2DFI";
const char* const kPointNames[3] = {"POINT_A ", "POINT_B ", "POINT_C "};
constexpr double kOnAtom = 0.01;  // A: a point this near an atom is the atom

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 scaled(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
// Rounding can push a cosine to slightly above 1, for which acos gives NaN.
double clamp1(double x) { return std::clamp(x, -1.0, 1.0); }

// The azimuth of v in degrees, 0 to 360.
double azimuth(const Vec3& v) {
  // acos covers 0 to 180 degrees and the sign of y picks the half: (0, -1) gives 90 and so 270. x
  // and y must not both be zero; the branches of euler_angles that call this make sure of it.
  const double a = std::acos(clamp1(v[0] / std::sqrt(v[0] * v[0] + v[1] * v[1]))) * kDeg;
  return v[1] < 0.0 ? 360.0 - a : a;
}

// An entry of the atom list of the plane.
struct Entry {
  Vec3 xyz{};          // Cartesian, bohr
  int cell = 0;        // cell atom, 0 for a point
  int code = 0;        // element code
  std::string label;   // 8 characters
};

std::string ang3(const Vec3& p) { return vq::ff::format("(3(1x,f14.6))", scaled(p, kBohr)); }

void open_result(int unit, const std::string& name) {
  vq::OpenOptions o;
  o.replace = true;
  if (const int e = vq::units().open(unit, name, o); e != 0)
    erri(0, e, kName, "CANNOT OPEN FILE " + name + " , ERROR");
}

void close_result(int unit) {
  const std::string name = vq::units().name(unit);
  if (vq::units().close(unit) != 0) erra(0, kName, "CANNOT COMPLETE FILE " + name);
}

}  // namespace

// b and c are taken from the plot origin. The angles, in degrees, make euler_rotation give x
// towards B, y in the plane on the side of C, and z = x cross y. Two special positions are treated
// apart from the general one.
Vec3 euler_angles(const Vec3& b, const Vec3& c) {
  const double nb = std::sqrt(dot(b, b));
  if (!(nb > 1e-6)) throw vq::Error("the points A and B of the plane map coincide with its origin or each other");
  const Vec3 xh = scaled(b, 1.0 / nb);
  const Vec3 cp = sub(c, scaled(xh, dot(c, xh)));
  const double nc = std::sqrt(dot(cp, cp));
  if (!(nc > 1e-6)) throw vq::Error("the points A, B and C of the plane map lie on one line");
  double phi = 0.0, theta = 0.0, psi = 0.0;
  // Both vectors in the xy plane make sin(theta) zero, by which the general branch would divide.
  // One turn about z is then enough: b = (0,1,0) and c = (-1,0,0) have an upward normal, so theta
  // is 0 and phi 270. With C on the other side the normal points down and theta is 180.
  if (std::abs(b[2]) + std::abs(c[2]) < 1e-6) {
    theta = cross(b, c)[2] > 0.0 ? 0.0 : 180.0;
    phi = theta == 0.0 ? 360.0 - azimuth(b) : azimuth(b);
  } else if (std::abs(b[0]) + std::abs(b[1]) < 1e-6) {
    // x lies along +z or -z here, so theta and phi are fixed and psi turns y towards C. With b
    // down and c at azimuth 270, psi is 180 - 270 = -90, made 270 below.
    const double s = b[2] >= 0.0 ? 1.0 : -1.0;
    theta = 90.0;
    phi = s > 0.0 ? 90.0 : 270.0;
    psi = (s + 1.0) * 90.0 + 180.0 - azimuth(c);
    if (psi < 0.0) psi += 360.0;
  } else {
    const Vec3 yh = scaled(cp, 1.0 / nc);
    const Vec3 zh = cross(xh, yh);
    // Rows x, y, z: R13 = x_z, R23 = y_z, R31 = z_x, R32 = z_y, R33 = z_z.
    theta = std::acos(clamp1(zh[2]));
    // theta is still in radians here and becomes degrees at the end of the branch. acos leaves two
    // choices for phi and psi; the signs of x_z and z_x decide.
    const double st = std::sin(theta);
    phi = std::acos(clamp1(-yh[2] / st)) * kDeg;
    if (xh[2] < 0.0) phi = 360.0 - phi;
    psi = std::acos(clamp1(zh[1] / st)) * kDeg;
    if (zh[0] < 0.0) psi = 360.0 - psi;
    theta *= kDeg;
  }
  return {phi, theta, psi};
}

// The rows are the plot axes x, y and z in Cartesian components. radian is the factor that turns
// the given angles into radians. The matrix is orthonormal, so trcoor can use the rows forwards
// and to_plane can go back with plain dot products.
std::array<Vec3, 3> euler_rotation(const Vec3& angles, double radian) {
  const double f = radian;
  const double cf = std::cos(angles[0] * f), sf = std::sin(angles[0] * f);
  const double ct = std::cos(angles[1] * f), st = std::sin(angles[1] * f);
  const double cp = std::cos(angles[2] * f), sp = std::sin(angles[2] * f);
  return {{{cf * cp - ct * sf * sp, -cf * sp - ct * sf * cp, st * sf},
           {sf * cp + ct * cf * sp, ct * cf * cp - sf * sp, -st * cf},
           {st * sp, st * cp, ct}}};
}

Vec3 trcoor(const MapPlane& f, double x, double y) {
  Vec3 p{};
  for (std::size_t a = 0; a < 3; ++a) p[a] = f.origin[a] + x * f.rot[0][a] + y * f.rot[1][a];
  return p;
}

Vec3 to_plane(const MapPlane& f, const Vec3& p) {
  const Vec3 d = sub(p, f.origin);
  return {dot(f.rot[0], d), dot(f.rot[1], d), dot(f.rot[2], d)};
}

// Point i gets block_size(order) values from index i times that size. Calls are split into chunks:
// a row of 600 points takes one of 400 and one of 200. v.dergr is left at the order given, and
// values is resized, so one vector serves row after row.
void evaluate_points(Vqbas& v, int order, std::span<const Vec3> points, std::vector<double>& values) {
  const std::size_t m = std::size_t(block_size(order));
  values.resize(points.size() * m);
  v.dergr = order;
  for (std::size_t first = 0; first < points.size(); first += kChunk) {
    const std::size_t n = std::min(kChunk, points.size() - first);
    echgravq(v, std::span<double>(values.data() + first * m, n * m), points.subspan(first, n));
  }
}

// Writes one row per call. The caller starts header at 0 and keeps it between calls: the first
// call opens the file and writes the DSAA header, later ones append. Rows must come from ymin
// upwards, the row order of the format.
void filsur(std::span<const double> values, int nx, int ny, double xmin, double xmax, double ymin, double ymax,
            double dx, double dy, const std::string& file, int& header, int unit) {
  if (header != 1) {
    open_result(unit, vq::trimmed(file));
    vq::write(unit, "(A4)", std::string("DSAA"));
    vq::write(unit, "(2I4)", nx, ny);
    vq::write(unit, "(8(E15.8,1X))", xmin, xmax, dx);
    vq::write(unit, "(8(E15.8,1X))", ymin, ymax, dy);
    // The value range has its place here, but it is not known while the rows are still being
    // computed, so zeros are written.
    vq::write(unit, "(8(E15.8,1X))", 0.0, 0.0);
    header = 1;
  }
  vq::write(unit, "(8(E15.8,1X))", values.subspan(0, std::size_t(nx)));
}

// Runs from the request in plots.pl2d to closed files. Types below 10 are functions computed here,
// types 10 to 12 go to molgra. The stages build on each other: points, origin, frame, atom list,
// grid, files; a test run ends after the atom list.
void pl2dfi(Vqbas& v) {
  Plots& plots = v.plots;
  const Pl2dRequest& q = plots.pl2d;
  Crystal& c = v.crystal;
  const int io = kListing;
  const int type = q.maptype;
  const MapType& mt = kMapTypes[std::size_t(type - 1)];
  const double a0 = kBohr;

  // The points A, B, C.  A point given by coordinates on an atom (within
  // 0.01 A, the precision of coordinates copied from a listing) is that
  // atom, as if an ATOM line had named it: else the atom would be left out
  // of the nuclei and of the molecular graph of the plane, and the point
  // drawn as no atom.
  std::array<int, 3> ipoint = q.ipoint;
  auto icell = q.icell;
  for (int k = 0; k < 3; ++k) {
    if (ipoint[std::size_t(k)] != 0) continue;
    const Vec3& p = q.xyzp[std::size_t(k)];
    AtomImage near;
    int atom = 0;
    for (int n = 1; n <= c.ncell; ++n) {
      const AtomImage im = nearest_image(c, n, p);
      // Image distances are in bohr, the limit in Angstrom: 0.015 bohr is 0.0079 Angstrom and
      // counts as on the atom, 0.02 bohr is 0.0106 and does not. Of several atoms the nearest
      // wins, and the first on a tie.
      if (im.dist * a0 <= kOnAtom && (atom == 0 || im.dist < near.dist)) {
        near = im;
        atom = n;
      }
    }
    if (atom == 0) continue;
    ipoint[std::size_t(k)] = atom;
    icell[std::size_t(k)] = near.cell;
    erra(2, kName,
         std::string("POINT-") + char('A' + k) + " LIES ON ATOM " + vq::trimmed(c.atom_labels(atom)) +
             vq::ff::format("(' (CELL ATOM ',i0,', TRANSLATION ',3i3,', ',f6.4,' ANG OFF)')", atom, near.cell,
                            near.dist * a0) +
             ": THE ATOM IS TAKEN");
  }
  std::array<Entry, 3> abc{};
  for (int k = 0; k < 3; ++k) {
    Entry& e = abc[std::size_t(k)];
    const int n = ipoint[std::size_t(k)];
    if (n < 0 || n > c.ncell)
      erra(0, kName, std::string("ATOM SPECIFYING POINT-") + char('A' + k) + " DOES NOT EXIST");
    if (n > 0) {
      const auto& t = icell[std::size_t(k)];
      const Vec3 shift = tocar(c, {double(t[0]), double(t[1]), double(t[2])});
      for (int a = 0; a < 3; ++a) e.xyz[std::size_t(a)] = c.xyz(a + 1, n) + shift[std::size_t(a)];
      e.cell = n;
      // Only the last two digits of iz are kept, so 106 gives 6. A point given by coordinates
      // keeps code 0, which leaves it out of the weights of ISHIFT 2 and of the atoms written for
      // MAPOUT.
      e.code = c.iz(n) % 100;
      e.label = padded(c.atom_labels(n), 8);
    } else {
      e.xyz = q.xyzp[std::size_t(k)];
      e.label = kPointNames[k];
    }
  }

  // The origin.
  Vec3 o{};
  switch (q.ishift) {
    case 1: o = q.porigin; break;
    case 2: {
      double w = 0.0;
      for (const Entry& e : abc) {
        // Centre weighted by the element codes: codes 6 and 8 at x = 0 and x = 2.1, with C a plain
        // point, give 16.8 / 14 = 1.2.
        for (std::size_t a = 0; a < 3; ++a) o[a] += e.code * e.xyz[a];
        w += e.code;
      }
      if (!(w > 0.0)) erra(0, kName, "ISHIFT 2 NEEDS AT LEAST ONE ATOM AMONG THE POINTS A, B AND C");
      o = scaled(o, 1.0 / w);
      break;
    }
    case 3:
      for (std::size_t a = 0; a < 3; ++a) o[a] = abc[0].xyz[a] + q.fracab * (abc[1].xyz[a] - abc[0].xyz[a]);
      break;
    case 4: o = abc[0].xyz; break;
    case 5:
      for (std::size_t a = 0; a < 3; ++a) o[a] = (abc[0].xyz[a] + abc[1].xyz[a] + abc[2].xyz[a]) / 3.0;
      break;
    // Other values leave the origin at the Cartesian zero.
    default: break;
  }

  vq::write(io, "(//1x,4(1H*),' T O P O L O G I C A L  A N A L Y S I S :',   ' P L O T 2 D   S E C T I O N  ',4(1H*)//)");
  vq::write_line(io, " CARTESIAN COORDINATES OF ATOMS/POINTS A,B,C (ANG) :");
  for (const Entry& e : abc) vq::write(io, "(35x,3(1x,f14.6))", scaled(e.xyz, a0));
  vq::write_line(io, " ORIGIN AT (ANG; SYSTEM REF. FRAME) :" + ang3(o));
  vq::write(io, "(a,i6)", std::string(" ISHIFT                             : "), q.ishift);
  vq::write(io, "(a,a6)", std::string(" NORNAL RUN / TEST RUN              : "),
            std::string(q.irun == 1 ? "NORMAL" : "  TEST"));
  vq::write(io, "(a,i6)", std::string(" CLUSTER BUILDING/NUMBER OF STARS   : "), int(q.mpar[0]));
  vq::write(io, "(a,1p,e10.3)", std::string(" CLUSTER BUILDING/SPHERE RADIUS(ANG): "), q.mpar[1]);
  vq::write_line(io, "");
  vq::write(io, "(a,a/a)", std::string("*** CLUSTERS AROUND A,B,C ATOMS (POINTS)"), std::string(" ***"),
            std::string(" (DIST. REFERS TO THE CENTER OF THE CLUSTER)"));

  // The plot frame from the Euler angles.
  MapPlane& f = plots.frame;
  f.origin = o;
  Vec3 angles{};
  try {
    // The plane holds the origin, B and C. A enters only through the choice of the origin and may
    // lie outside the plane, which the warning after the atom list reports.
    angles = euler_angles(sub(abc[1].xyz, o), sub(abc[2].xyz, o));
  } catch (const vq::Error& e) {
    erra(0, kName, vq::upper_case(e.what()));
  }
  f.rot = euler_rotation(angles);

  // The clusters around A, B, C.
  std::vector<Entry> collected;
  for (int k = 0; k < 3; ++k) {
    const Entry& p = abc[std::size_t(k)];
    c.iatmode = 0;
    for (int a = 1; a <= 3; ++a) {
      c.nbxyz(a, 1) = p.xyz[std::size_t(a - 1)];
      c.nbtr(a, 1) = p.cell > 0 ? icell[std::size_t(k)][std::size_t(a - 1)] : 0;
    }
    c.nbpar(1) = p.cell;
    int count = 0;
    matvq(v, count, q.mpar[1], p.cell > 0 ? 1e-5 : -1e-5, int(q.mpar[0]) + 1);
    vq::write(io, "(/a,i3,a,i3,a)", std::string(" ATOM/POINT NUMBER"), k + 1, std::string(" CLUSTER OF"), count,
              std::string(" ATOMS"));
    vq::write_line(io, " SEQ. NO.");
    vq::write(io, "(a,10x,a,4x,a)", std::string(" NEW  OLD  CELL    ATOM"), std::string("COORDINATES (ANG)"),
              std::string("DISTANCE (ANG)"));
    for (int e = 1; e <= count; ++e) {
      const int cell = c.nbpar(e);
      if (cell == 0) continue;
      const Vec3 x{c.nbxyz(1, e), c.nbxyz(2, e), c.nbxyz(3, e)};
      const Vec3 d = sub(x, p.xyz);
      const double dist = std::sqrt(dot(d, d)) * a0;
      // An atom at the centre is left out of the listing at distance 0, but it is still collected;
      // the position test below drops it, as A, B or C already stands there.
      if (!(p.cell > 0 && dist <= 1e-12))
        vq::write(io, "(2(I3,2X),3I2,3X,A8,2X,3F8.3,F15.3)", e - 1, cell,
                  std::array<int, 3>{c.nbtr(1, e), c.nbtr(2, e), c.nbtr(3, e)}, padded(c.atom_labels(cell), 8),
                  scaled(x, a0), dist);
      if (int(collected.size()) + 3 >= kMaxList)
        erri(0, int(collected.size()) + 4, kName, " INCREASE LOCAL PARAMETER NTOMAX ");
      collected.push_back({x, cell, c.iz(cell), padded(c.atom_labels(cell), 8)});
    }
  }

  // The atom list: A, B, C and every collected atom at a new position.  An
  // atom reached by another route (a point's own atom found again as a
  // neighbour of another point) differs by rounding only: positions within
  // 1e-6 bohr are one, else the atom would be drawn, and its bonds searched,
  // twice.
  std::vector<Entry> list(abc.begin(), abc.end());
  for (const Entry& e : collected) {
    const bool seen = std::any_of(list.begin(), list.end(), [&](const Entry& l) {
      return std::abs(l.xyz[0] - e.xyz[0]) < 1e-6 && std::abs(l.xyz[1] - e.xyz[1]) < 1e-6 &&
             std::abs(l.xyz[2] - e.xyz[2]) < 1e-6;
    });
    if (!seen) list.push_back(e);
  }
  const int ne = int(list.size());
  // code, xyz and plane run in parallel, with the same index as list. They are cleared because the
  // frame lives in v and may hold an earlier plane.
  f.code.clear();
  f.xyz.clear();
  f.plane.clear();
  for (const Entry& e : list) {
    f.code.push_back(e.code);
    f.xyz.push_back(e.xyz);
    f.plane.push_back(to_plane(f, e.xyz));
  }
  vq::write(io, "(/a,a/)", std::string("*** ATOMS/POINTS AND TRANSFORMED"),
            std::string(" COORD.(ANG) IN THE PLOT REF. FRAME ***"));
  for (int i = 0; i < ne; ++i)
    vq::write(io, "(1X,a8,1x,1P,3(5X,E12.4))", list[std::size_t(i)].label, scaled(f.plane[std::size_t(i)], a0));
  if (std::abs(f.plane[0][2]) >= 1e-6 || std::abs(f.plane[1][2]) >= 1e-6 || std::abs(f.plane[2][2]) >= 1e-6)
    vq::write(io, "(/a,a/)", std::string("*** WARNING : ATOMS/POINTS A,B,C DO NOT ALL "),
              std::string("LIE IN THE XY PLOT PLANE ***"));

  // A test run ends with the geometry: no map and no file is written.
  if (q.irun == 0) return;

  // The grid of the map.
  const auto& xr = q.xrange;
  const auto& yr = q.yrange;
  // Written as a negation so that NaN fails too; isfinite refuses an infinite span.
  for (const auto* r : {&xr, &yr})
    if (!((*r)[2] > 0.0 && (*r)[1] >= (*r)[0] && std::isfinite((*r)[1] - (*r)[0])))
      erra(0, kName, "THE MAP RANGES NEED MIN <= MAX AND A POSITIVE STEP");
  // The 1 counts the first node and the 0.1 absorbs rounding before the cut to a whole number: a
  // span of 1 in steps of 0.1 gives 11.1 and so 11 nodes, even if the quotient comes out as
  // 9.9999999.
  const double nxd = (xr[1] - xr[0]) / xr[2] + 1.1, nyd = (yr[1] - yr[0]) / yr[2] + 1.1;
  // The counts are checked as doubles, because converting one outside the int range is undefined;
  // min keeps the number in the message within it.
  if (nxd >= kMaxRow + 1.0) erri(0, int(std::min(nxd, 2e9)), kName, "TOO MANY NX GRID POINTS.INCREASE LOCAL PARAMETER NPMAX");
  if (!(nyd < 1e8)) erri(0, int(std::min(nyd, 2e9)), kName, "TOO MANY NY GRID POINTS");
  // Each point is a density evaluation and a value in each file written.
  if (std::floor(nxd) * std::floor(nyd) > kMaxGridPoints)
    erra(0, kName, vq::ff::format("('THE MAP HOLDS ',1P,E9.2,' POINTS, MORE THAN',E9.2,': USE LARGER STEPS')",
                                  std::floor(nxd) * std::floor(nyd), kMaxGridPoints));
  const int nx = int(nxd), ny = int(nyd);
  // The window of the files ends on the last nodes, n - 1 steps from the
  // first: the count's rounding may put them short of the maximum asked for
  // or a tenth of a step beyond it, and a file that gave the maximum would
  // stretch the map against its atoms (the SURFER range, the size MAPOUT
  // draws the contours to).
  const double xmin = xr[0] / a0, dx = xr[2] / a0, xmax = xmin + (nx - 1) * dx;
  const double ymin = yr[0] / a0, dy = yr[2] / a0, ymax = ymin + (ny - 1) * dy;
  const std::string stem = padded(q.plotfile, 24);
  const std::string surfer = std::string(mt.code) + stem;

  const bool grid2d = mt.grd != nullptr;
  std::array<std::string, 3> path_files;
  if (type >= 10) {
    // Gradient trajectories and the molecular graph of the plane.
    MolgraOptions m;
    m.tol1 = q.mpar[4] / a0;
    // A zero thickness would lose atoms whose height differs from 0 by rounding alone, so 1e-4
    // Angstrom is used, about 1.9e-4 bohr.
    m.tol2 = (q.mpar[5] == 0.0 ? 1e-4 : q.mpar[5]) / a0;
    m.thr = type >= 11 ? q.mpar[6] / a0 : 0.0;
    for (int k = 0; k < 3; ++k) f.eigsw[std::size_t(k)] = type >= 11 && q.mpar[std::size_t(7 + k)] == 1.0 ? 1 : 0;
    // mpar[6] has two meanings: the number of trajectories for type 10, the bond distance THR for
    // types 11 and 12. Type 12 needs both and takes its number from mpar[10]; type 11 traces no
    // fans.
    m.ntraj = type == 10 ? int(q.mpar[6]) : type == 12 ? int(q.mpar[10]) : 0;
    m.window = {xmin, xmax, ymin, ymax};
    m.iforce = q.iforce;
    for (int k = 0; k < 3; ++k) {
      path_files[std::size_t(k)] = std::string(kMapTypes[std::size_t(9 + k)].code) + stem;
      m.files[std::size_t(k)] = path_files[std::size_t(k)];
      m.units[std::size_t(k)] = kMapTypes[std::size_t(9 + k)].unit;
      m.out[std::size_t(k)] = type == 10 + k;
    }
    // The extra points join the frame for the runs that trace fans, after list was copied, so ne
    // and the atoms written to the information file do not include them.
    if (type == 10 || type == 12)
      for (const Vec3& x : q.extra) {
        f.code.push_back(100);
        f.xyz.push_back(x);
        f.plane.push_back(to_plane(f, x));
      }
    molgra(v, m);
  } else {
    // A function of the density, row by row.
    if (grid2d) {
      open_result(kGridUnit, mt.grd);
      for (const char* l : {"2DGRDFIL  0", "CREATED_BY_VQBAS    FOU ", "   ", "! Gridpoints, Origin, Physical Dimensions   "})
        vq::write_line(kGridUnit, l);
      // The origin line: the centre of the nodes in the plot frame of the
      // objects, whose origin O the window need not be centred on.
      vq::write(kGridUnit, "(3i15)", nx, ny, 0);
      // Adding 0.0 turns a negative zero into a plain one, so a centred window does not print
      // -0.0000.
      vq::write(kGridUnit, "(3f15.4)", (xmin + xmax) / 2.0 * a0 + 0.0, (ymin + ymax) / 2.0 * a0 + 0.0, 0.0);
      vq::write(kGridUnit, "(3f15.4)", (xmax - xmin) * a0, (ymax - ymin) * a0, 0.0);
      vq::write_line(kGridUnit, "! Objects ");
      vq::write(kGridUnit, "(i10)", ne);
      for (int i = 0; i < ne; ++i)
        vq::write(kGridUnit, "(a8,1x,3f12.5,' ATOM')", list[std::size_t(i)].label, scaled(f.plane[std::size_t(i)], a0));
      vq::write_line(kGridUnit, "! Connections ");
      vq::write(kGridUnit, "(i10)", 0);
      vq::write_line(kGridUnit, "! Values ");
    }
    const int order = type == 1 ? 0 : type == 5 ? 1 : 2;
    const double factor = type == 1 ? v.par.convert[0] : type == 3 || type == 4 ? v.par.convert[2]
                                                       : type == 5 ? v.par.convert[1] : 1.0;
    const double cutr = q.mpar[2], cutl = q.mpar[3];
    plots.cutr = cutr;
    plots.cutl = cutl;
    std::vector<Vec3> row(static_cast<std::size_t>(nx));
    std::vector<double> block, values(static_cast<std::size_t>(nx)), out(static_cast<std::size_t>(nx));
    int header = 0;
    const int m = block_size(order);
    for (int j = 1; j <= ny; ++j) {
      const double y = ymin + (j - 1) * dy;
      for (int i = 1; i <= nx; ++i) row[std::size_t(i - 1)] = trcoor(f, xmin + (i - 1) * dx, y);
      evaluate_points(v, order, row, block);
      for (int i = 0; i < nx; ++i) {
        const double* b = block.data() + std::size_t(i) * std::size_t(m);
        double val = 0.0;
        if (type == 1) {
          val = b[0];
          // A cut-off of zero or less cuts nothing.
          if (q.icut == 1 && cutr > 0.0 && val > cutr) val = cutr;
        } else if (type == 5) {
          val = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
          if (cutr > 0.0 && val > cutr) val = cutr;
        } else {
          // The Laplacian is the sum of the three pure second derivatives and does not depend on
          // the axes, so no turn into the plot frame is needed.
          double lap = b[block_slot(2, 2, 0, 0)] + b[block_slot(2, 0, 2, 0)] + b[block_slot(2, 0, 0, 2)];
          // Both signs are cut alike: with cutl 10 a value of -50 becomes -10.
          if (cutl > 0.0 && std::abs(lap) > cutl) lap = std::copysign(cutl, lap);
          val = type == 4 ? -lap : lap;
        }
        // The cut-offs act on atomic units, and values, for the SURFER file, stays in them; out is
        // for the 2D grid file in listing units. A density cut at 2 appears there as about 13.497
        // when the listing is in Angstrom units.
        values[std::size_t(i)] = val;
        out[std::size_t(i)] = val * factor;
      }
      filsur(values, nx, ny, xmin, xmax, ymin, ymax, dx, dy, surfer, header, mt.unit);
      if (grid2d) vq::write(kGridUnit, "(5e13.5)", out);
    }
  }

  // The information file of MAPOUT.
  const std::string info = "MAPOUTIN" + stem;
  open_result(kInfoUnit, vq::trimmed(info));
  vq::write(kInfoUnit, "(A80)", padded(q.plottitle, 80));
  vq::write(kInfoUnit, "(2I2)", q.ipsize);
  // The scale is turned from Angstrom to bohr per cm, so 0.5 becomes about 0.945, to match the
  // sizes before it.
  vq::write(kInfoUnit, "(6G13.5)", xmax - xmin, ymax - ymin, q.scale * kToBohr);
  vq::write(kInfoUnit, "(6G13.5)", o, angles);
  vq::write(kInfoUnit, "(6G13.5)", xmin, xmax, dx);
  vq::write(kInfoUnit, "(6G13.5)", ymin, ymax, dy);
  vq::write(kInfoUnit, "(2I2)", 0, 0);
  vq::write(kInfoUnit, "(2I2)", -1);
  int drawn = 0;
  // The count must match the lines that follow, so both loops use the same test. Plain points have
  // code 0 and are not drawn.
  for (int i = 0; i < ne; ++i) drawn += list[std::size_t(i)].code != 0 ? 1 : 0;
  vq::write_list(kInfoUnit, drawn);
  for (int i = 0; i < ne; ++i)
    if (list[std::size_t(i)].code != 0) vq::write_list(kInfoUnit, list[std::size_t(i)].xyz);

  // The plot information.
  const char* e3 = "(a,1p,3(e10.3,1x))";
  vq::write(io, "(/a/)", std::string("*** PLOT INFORMATION ***"));
  vq::write(io, e3, std::string(" EULER ANGLES                       :"), angles);
  for (int r = 0; r < 3; ++r)
    vq::write(io, e3, std::string(r == 0 ? " ROTAT. MATRIX                      :" : std::string(37, ' ')),
              f.rot[std::size_t(r)]);
  for (int k = 0; k < 3; ++k) {
    const Entry& e = abc[std::size_t(k)];
    const auto& t = icell[std::size_t(k)];
    vq::write(io, "(a,1P,3(E10.3,1X),I3,1X,3I2)",
              std::string(k == 0 ? " COORD.,AT. N., CELL OF ATOMS A,B,C :" : std::string(37, ' ')), scaled(e.xyz, a0),
              e.cell > 0 ? c.iz(e.cell) : 0, e.cell > 0 ? t : std::array<int, 3>{});
  }
  vq::write(io, e3, std::string(" ORIGIN AT (ANG; SYSTEM REF. FRAME) :"), scaled(o, a0));
  vq::write(io, e3, std::string(" X AXIS RANGES AND INCREMENTS (ANG) :"), xr);
  vq::write(io, e3, std::string(" Y AXIS RANGES AND INCREMENTS (ANG) :"), yr);
  vq::write(io, "(a,3i8)", std::string(" NUMBER OF X-, Y- AND TOTAL POINTS  : "), nx, ny, nx * ny);
  vq::write(io, "(a,I2,9X,1P,E10.3)", std::string(" IPSIZE(A3=1,A4=2), SCALE(ANG/CM)   :"), q.ipsize, q.scale);
  vq::write(io, "(a,1x,a)", std::string(" PLOT TITLE                         :"), vq::trimmed(q.plottitle));
  if (q.icut == 1)
    vq::write(io, e3, std::string(" CUTR(AU), CUTL(AU), CUTK(AU)       :"), q.mpar[2], q.mpar[3], q.mpar[4]);
  if (type >= 10) {
    vq::write_line(io, " TOLERANCES (ANG) FOR ATOMS IN XY PLANE ");
    vq::write(io, "(a,f13.4)", std::string("    TOL1 (ANGSTROMS)                :"), q.mpar[4]);
    vq::write(io, "(a,f13.4)", std::string("    TOL2 (ANGSTROMS)                :"), q.mpar[5]);
    vq::write(io, "(a,a)", std::string(" FORCE GRAD(RHO) TRAJ. ON XY PLANE  : "), std::string(q.iforce == 1 ? "YES" : "NO"));
  }
  if (type >= 11) {
    auto yes = [&](int k) { return std::string(f.eigsw[std::size_t(k)] != 0 ? "YES" : "NO"); };
    vq::write(io,
              "(' PARAMETER ''THR'' (ANG)              :',f13.4,/,                 ' TRACE GRAD(RHO) TRAJ. AT BCP IN "
              "THE DIRECTION OF ',/,    4x,'1-ST EIGENVECTOR OF HESSIAN     : ',a,/,                      "
              "4x,'2-ND EIGENVECTOR OF HESSIAN     : ',a,/,                      4x,'3-RD EIGENVECTOR OF HESSIAN     : "
              "',a)",
              q.mpar[6], yes(0), yes(1), yes(2));
  }
  if (type == 10 || type == 12)
    vq::write(io, "(a,I4)", std::string(" N. GRHO TRAJ. FROM EACH 3,-3 CP    :"), int(type == 10 ? q.mpar[6] : q.mpar[10]));
  vq::write(io, "(a,1X,A42)", std::string(" PLOTTED FUNCTION                   :"), padded(mt.name, 42));
  vq::write(io, "(a,1X,A32)", std::string(" FUNCTION FILE                      :"),
            type >= 10 ? path_files[std::size_t(type - 10)] : surfer);
  vq::write(io, "(a,1X,A32)", std::string(" INFORMATION FILE                   :"), info);
  if (grid2d && type < 10) vq::write(io, "(a,20x,': ',a)", std::string(" VQPLOTS 2D FILE"), std::string(mt.grd));

  // Closes just what was opened on this route: for the path types neither the 2D grid nor a
  // function file was opened here.
  if (grid2d && type < 10) close_result(kGridUnit);
  close_result(kInfoUnit);
  if (type < 10) close_result(mt.unit);
  timcpu(kName);
}

}  // namespace vq::topology
