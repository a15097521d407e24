// Gradient-trajectory plots: the TRAJPLT settings, the plot frame, the
// traced paths, the critical-point grid search, and the PostScript and CGM
// files.
#include "properties/topo/trajplt.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/blkdat.hpp"
#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "density/init.hpp"
#include "density/misc.hpp"
#include "density/rhoxyz.hpp"
#include "properties/eval/line_checks.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/topo/cpsearch.hpp"

namespace vq::topo {

namespace {

// Draws gradient paths in a plane through the molecule, writing a CGM and a PostScript file side
// by side. dcodetraj stores the settings lines in TrajSettings, and a starred PLOT line starts
// trajplt. That builds the frame with getcoord, traces fans from the selected atoms, collects
// critical points with cpsearch1, follows bond paths with bondpathn, and marks points and atoms
// last, on top of the curves. The routines share the critical-point table, the integrator step and
// ode.iznak, which must be set before tracing: 1 runs downhill, -1 uphill.
constexpr int kCgmUnit = 40;
constexpr int kPsUnit = 41;
// The gradient vanishes at a critical point, so a path started exactly there would not move. Paths
// start this far to either side instead.
constexpr double kOffCp = 0.001;    // first step off a critical point, Angstrom
constexpr int kMaxPathSteps = 20000;  // a path that neither arrives nor stops ends here

double norm(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 atom_pos(const density::Model& m, int a) { return {m.atoms.xa(a), m.atoms.ya(a), m.atoms.za(a)}; }
double dist(const Vec3& a, const Vec3& b) { return density::rdistan(a[0], a[1], a[2], b[0], b[1], b[2]); }

std::string trim(const std::string& s) { return vq::trimmed(s); }

// The last atom whose label is the given one, compared without regard to
// case; 0 when none.
int find_last(const density::Model& m, const std::string& label) {
  // Both labels are padded to 8 characters before they are compared, so trailing blanks make no
  // difference.
  const std::string want = vq::upper_case(vq::padded(label, 8));
  int found = 0;
  for (int a = 1; a <= m.atoms.natoms; ++a)
    if (vq::upper_case(vq::padded(m.labels.atlab(a), 8)) == want) found = a;
  return found;
}

void write_matrix(int io, const char* title, const props::Mat3& a) {
  vq::write(io, "(/a)", title);
  // The matrix is stored by columns, element (i, j) at i + 3 * j, so one printed row takes i, i +
  // 3 and i + 6.
  for (int i = 0; i < 3; ++i)
    vq::write(io, "(3f14.8)", a[std::size_t(i)], a[std::size_t(i + 3)], a[std::size_t(i + 6)]);
}

bool all_selected(const density::Model& m) {
  // Flags are set by atom number, so an atom selected twice counts once and numbers outside 1 to
  // natoms are ignored. Entry 0 is unused, and the final test skips it.
  std::vector<bool> in(std::size_t(m.atoms.natoms) + 1, false);
  for (int k = 1; k <= m.selectatoms.nsel; ++k) {
    const int a = m.selectatoms.nselat(k);
    if (a >= 1 && a <= m.atoms.natoms) in[std::size_t(a)] = true;
  }
  return std::all_of(in.begin() + 1, in.end(), [](bool b) { return b; });
}

bool selected(const density::Model& m, int a) {
  for (int k = 1; k <= m.selectatoms.nsel; ++k)
    if (m.selectatoms.nselat(k) == a) return true;
  return false;
}

// The settings on the listing (before the frame).
void list_settings(const density::Model& m, const TrajSettings& t, const char* word) {
  const int io = m.io;
  vq::write(io, "(//1x,79('*'),/,1x,19('*'),40x,20('*'),/,1x,19('*'),3x,'PLOT OF GRADIENT(',a,') TRAJECTORIES',3x,20('*'),/,1x,19('*'),40x,20('*'),/,1x,79('*'))", word);
  vq::write(io, "(/1x,100a)", "Plot frame definition :");
  vq::write(io, "(' Origin = ',a,3x,'X-point = ' ,a,3x,'Y-point = ',a)", vq::padded(t.atcor[0], 8),
            vq::padded(t.atcor[1], 8), vq::padded(t.atcor[2], 8));
  vq::write(io, "(1x,a,' : ',2f12.4)", "Xdim1 Xdim2 (Angs)", t.xgrid);
  vq::write(io, "(1x,a,' : ',2f12.4)", "Ydim1 Ydim2 (Angs)", t.ygrid);
  vq::write(io, "(/' Mark on the plot : ',/,' Atoms=.',l1,'.   Labels=.',l1,'.   Bonds=.',l1,'.','   CPs=.',l1,'.   Basins=.',l1,'.   Hbonds=.',l1,'.')",
            true, true, true, true, true, true);
  vq::write(io, "(/' Dist. from atoms to start tracing = ',f12.5,/,' Radii of atoms on the plot = ',f12.5,/,' Radii of critical points on the plot = ',f12.5,/' Note: Atomic and CP radii can be changed in cgm file'/,'       See % CRITICAL POINTS % and % ATOMS % sections')",
            t.rdis, t.atrad, t.cprad);
  vq::write(io, "(/' Grid size for CP search in the plot plane = ',f12.5,' Angstroms')", t.cpgrid);
  // The two beginnings share the ending 'orce', so the line reads either 'Force trajectories' or
  // 'Do not force trajectories'.
  vq::write(io, "(/a,'orce trajectories on the plane of the plot')", t.lplane == 1 ? " F" : " Do not f");
  if (t.zcut != 0.0)
    vq::write(io, "(/' Only include atoms within -',e9.3,'...+',e9.3,' Angs from the plot plane')", t.zcut, t.zcut);
  if (t.xytol != 0.0)
    vq::write(io, "(/' Tolerance in X- and Y-directions in plot plane is +/-',f10.4,' Angstroms')", t.xytol);
  vq::write(io, "(/a,i4)", " Number of downhill trajectories = ", t.npath);
  prtintegrator(m, io);
  if (all_selected(m)) {
    vq::write(io, "(/1x,100a)", "Process ALL atoms");
  } else {
    vq::write(io, "(/1x,100a)", "Process SELECTED atoms ONLY : ");
    std::vector<std::string> labels;
    for (int k = 1; k <= m.selectatoms.nsel; ++k) labels.push_back(vq::padded(m.labels.atlab(m.selectatoms.nselat(k)), 8));
    if (!labels.empty()) vq::write(io, "( 10x, 5(2x,a8) )", labels);
  }
  vq::write(io, "(100a)", " ");
}

// One record of the CGM file.
void cgm(int unit, const std::string& text) { vq::write_line(unit, text); }

// The metafile header, picture defaults, picture header, colour table and
// the attributes of the trajectories.
void cgm_head(int unit, const PlotFrame& f) {
  for (const char* l : {"BegMF \"vqeval\"; ", "  MFVersion 1;", "  VDCType REAL; ", "  FontList ",
                        "     \"Helvetica-Bold\" ;", "BegMFDefaults;"})
    cgm(unit, l);
  // The metafile extent is the plot size in Angstrom, so plot coordinates go into the CGM file
  // unscaled, while the PostScript driver converts them to page units.
  vq::write(unit, "(2x,'vdcext (0.0, 0.0) (',f12.5,',',f12.5,') ;')", f.xsize, f.ysize);
  // The colours stand in the same order as kPsColours, so one index serves both files: 210 of 255
  // for green is the 0.8235 there. A change to one table needs the same change in the other.
  for (const char* l : {"EndMFDefaults;", "BegPic 'atoms';", " ColrMode INDEXED; ", " BackColr 255 255 255;    % white % ",
                        " BegPicBody ;", "   ColrTable  0             % index  color   %",
                        "              255 255 255   %   0    white   %",
                        "                0   0   0   %   1    black   %",
                        "              255   0   0   %   2    red     %",
                        "                0 210   0   %   3    green   %",
                        "                0   0 255   %   4    blue    %",
                        "              113   0   0   %   5    brown   %",
                        "              255   0 255   %   6    magenta %",
                        "                0 255 255   %   7    cyan    %",
                        "              255 155   0;  %   8    orange  %", "   LineType 1;", "   LineWidth 2.0;",
                        "   LineColr 2;"})
    cgm(unit, l);
}

}  // namespace

void exrealvar(double& a, double& b) { std::swap(a, b); }

void midpoint(double x1, double y1, double z1, double x2, double y2, double z2, double& xm, double& ym, double& zm) {
  xm = 0.5 * (x1 + x2);
  ym = 0.5 * (y1 + y2);
  zm = 0.5 * (z1 + z2);
}

// Direction 0 takes a global point to plot axes, and any other value takes a plot point back. The
// origin is subtracted before the rotation one way and added after it the other way; this order
// makes the two directions inverses. In plot axes x and y run from the lower-left corner, and z is
// the height above the plane.
Vec3 tofromplot(int dir, const PlotFrame& f, const Vec3& p) {
  Vec3 out{};
  if (dir == 0) {
    const Vec3 d{p[0] - f.o[0], p[1] - f.o[1], p[2] - f.o[2]};
    props::m_2_v(f.to_plot, d, out);
  } else {
    props::m_2_v(f.to_global, p, out);
    for (std::size_t q = 0; q < 3; ++q) out[q] += f.o[q];
  }
  return out;
}

PlotFrame getcoord(const density::Model& m, const TrajSettings& t, int io) {
  std::array<Vec3, 3> pts{t.xo, t.xx, t.yy};
  // A point given by an atom label takes that atom's position at the time of the plot. If no atom
  // has the label, the stored coordinates are used.
  for (std::size_t k = 0; k < 3; ++k)
    if (t.lcora[k] == 1)
      if (const int a = find_last(m, t.atcor[k]); a > 0) pts[k] = atom_pos(m, a);
  const Vec3& origin = pts[0];
  PlotFrame f;
  f.xsize = std::abs(t.xgrid[1] - t.xgrid[0]);
  f.ysize = std::abs(t.ygrid[1] - t.ygrid[0]);
  Vec3 u{}, v{};
  for (std::size_t q = 0; q < 3; ++q) {
    u[q] = pts[1][q] - origin[q];
    v[q] = pts[2][q] - origin[q];
  }
  // Both lengths are divisors further down, so vectors shorter than 1e-5 are refused first.
  if (norm(u) < 1e-5) vq::vqexit(" GetCoord :: X-vector is 0");
  if (norm(v) < 1e-5) vq::vqexit(" GetCoord :: Y-vector is 0");
  const Vec3 v_in = v;
  const Vec3 w = cross(u, v);
  // The length of w is |u| |v| times the sine of the angle between them, so the test limits that
  // sine to 1e-5 whatever the lengths are.
  if (norm(w) < 1e-5 * norm(u) * norm(v)) vq::vqexit(" GetCoord :: X- and Y-vectors are parallel");
  // The X direction is kept and Y is made perpendicular to it within the plane, on the side of the
  // given Y point. With u = (1,0,0) and v = (1,1,0), w is (0,0,1) and the new v is (0,1,0).
  v = cross(w, u);
  const double lu = norm(u), lv = norm(v), lw = norm(w);
  for (std::size_t q = 0; q < 3; ++q) {
    // The frame origin is the lower-left corner of the plot and not the ORIGIN point. With X
    // limits -3 and 5 it lies 3 Angstrom back along X, and plot x runs from 0 to 8.
    f.o[q] = origin[q] + t.xgrid[0] * u[q] / lu + t.ygrid[0] * v[q] / lv;
    // The unit axes become the columns of to_global, so it turns plot components into global ones;
    // its inverse goes the other way.
    f.to_global[q] = u[q] / lu;
    f.to_global[q + 3] = v[q] / lv;
    f.to_global[q + 6] = w[q] / lw;
  }
  density::inverse(f.to_global, f.to_plot);
  // Unit 0 asks for the frame alone, without the listing.
  if (io == 0) return f;

  vq::write(io, "(1x,a,5f12.5)", "X-size, Y-size = ", f.xsize, f.ysize);
  vq::write(io, "(1x,a,5f12.5)", "Definition of axes :");
  const char* names[3] = {"Origin in global frame (Angs)", "X-axis in global frame (Angs)",
                          "Y-axis in global frame (Angs)"};
  for (std::size_t k = 0; k < 3; ++k)
    vq::write(io, "(1x,a,' : ',a,' = ',3f11.5)", names[k], vq::padded(t.atcor[k], 8), pts[k]);
  Vec3 nx{}, ny{};
  for (std::size_t q = 0; q < 3; ++q) {
    nx[q] = f.xsize * u[q] / lu;
    ny[q] = f.ysize * v[q] / lv;
  }
  vq::write(io, "(1x,a,5f12.5)", "X-axis vector : ", u);
  vq::write(io, "(1x,a,5f12.5)", "Y-axis vector : ", v_in);
  vq::write(io, "(1x,a,5f12.5)", "Old origin = ", origin);
  vq::write(io, "(1x,a,5f12.5)", "New X-axis : ", nx);
  vq::write(io, "(1x,a,5f12.5)", "New Y-axis : ", ny);
  vq::write(io, "(1x,a,5f12.5)", "New Z-axis : ", w);
  vq::write(io, "(1x,a,5f12.5)", "New origin = ", f.o);
  write_matrix(io, " Transformation matrix PLOT --> GLOBAL :", f.to_global);
  write_matrix(io, " Transformation matrix GLOBAL --> PLOT :", f.to_plot);
  return f;
}

void dcodetraj(props::Eval& ev, TopoState& st, int prop) {
  density::Model& m = ev.model;
  const ParsedLine& pl = vq::common().ff;
  TrajSettings& t = st.traj;
  vq::vqtextio(" Processing TRAJPLT instructions...");
  const std::string& what = pl.word[1];
  // Reads one frame point, given as an atom or as three coordinates. ORIGIN passes no dims because
  // it carries no limits; XAXIS and YAXIS also store the two limits of their axis.
  auto point = [&](std::size_t k, Vec3& p, const char* name, std::array<double, 2>* dims) {
    const bool atom = pl.word[2] == "ATOM";
    if (!atom) props::check_numbers(m, props::kPointNumbers);
    if (dims != nullptr) {
      // The plot runs from the first limit to the second along its axis.
      const bool x = k == 1;
      // Three coordinates come before the limits unless an atom is named. Rule positions count
      // from 1 and pl.num from 0, so position 4 is pl.num[3].
      const int first = atom ? 1 : 4;
      const vq::NumberRule limits[] = {
          {.position = first, .name = x ? "TRAJPLT XAXIS Xdim1 (A)" : "TRAJPLT YAXIS Ydim1 (A)", .lo = -999, .hi = 999},
          {.position = first + 1, .name = x ? "TRAJPLT XAXIS Xdim2 (A)" : "TRAJPLT YAXIS Ydim2 (A)", .lo = -999,
           .hi = 999}};
      // The strict order asks for the first limit to be below the second. Equal X limits would
      // give psinit a width of zero to divide by.
      const vq::NumberOrder order[] = {{.lower = first,
                                        .upper = first + 1,
                                        .lower_name = limits[0].name,
                                        .upper_name = limits[1].name,
                                        .strict = true}};
      props::check_numbers(m, limits);
      props::check_order(m, order);
    }
    if (atom) {
      t.atcor[k] = vq::padded(pl.word[3], 8);
      // Only the label is stored for an atom. The 1 tells getcoord to look up the position when
      // the plot is drawn, and a 0 makes it use the stored coordinates.
      t.lcora[k] = 1;
      if (dims != nullptr) *dims = {pl.num[0], pl.num[1]};
    } else {
      p = {pl.num[0], pl.num[1], pl.num[2]};
      t.atcor[k] = vq::padded(name, 8);
      t.lcora[k] = 0;
      if (dims != nullptr) *dims = {pl.num[3], pl.num[4]};
    }
  };
  if (what == "ORIGIN") {
    point(0, t.xo, "O", nullptr);
  } else if (what == "XAXIS") {
    point(1, t.xx, "X", &t.xgrid);
  } else if (what == "YAXIS") {
    point(2, t.yy, "Y", &t.ygrid);
  } else if (what == "PARAMS") {
    t.rdis = pl.num[0];
    t.atrad = pl.num[1];
    t.cprad = pl.num[2];
    if (pl.num[3] > 0.0) {
      t.cpgrid = pl.num[3];
    } else {
      // A spacing that is not positive would never end the grid search.
      const std::string text =
          vq::ff::format("(' TRAJPLT PARAMS: the CP grid spacing must be positive; kept at',f8.4)", t.cpgrid);
      vq::vqtextio(text);
      vq::write_line(m.io, text);
    }
    // A zero keeps the limit already in force.
    if (pl.num[4] != 0.0) t.cplim = pl.num[4];
  } else if (what == "PLOT" && pl.star[1] != 0) {
    // The paths from each critical point (0 is 1).
    static constexpr vq::NumberRule kPaths[] = {
        {.position = 1, .name = "TRAJPLT npath", .lo = 0, .hi = 3600, .kind = vq::NumberRule::count}};
    props::check_numbers(m, kPaths);
    t.npath = int(std::lround(pl.num[0]));
    // The numbers belong to fixed places, not to the order of the words: num[1] is always the ZCUT
    // value and num[2] the XYTOL value, even when only one of the two words is starred.
    for (int w = 3; w <= pl.nword; ++w) {
      const std::string& word = pl.word[std::size_t(w - 1)];
      const bool star = pl.star[std::size_t(w - 1)] != 0;
      if (word == "ZCUT" && star) t.zcut = pl.num[1];
      if (word == "XYTOL" && star) t.xytol = pl.num[2];
      // PLANE acts when its star is missing: the trajectories may then leave the plane of the
      // plot.
      if (word == "PLANE" && !star) t.lplane = 0;
      if (word == "SELECT" && star) {
        // Every later word that names an atom is selected.
        m.selectatoms.nsel = 0;
        for (int k = w + 1; k <= pl.nword; ++k)
          if (const int a = density::findatom(m, pl.word[std::size_t(k - 1)]); a > 0)
            m.selectatoms.nselat(++m.selectatoms.nsel) = a;
      }
    }
    // trajplt divides 360 degrees by npath, so at least one path is needed. The two tolerances
    // lose their sign because they are used as distances to either side.
    t.npath = std::max(t.npath, 1);
    t.zcut = std::abs(t.zcut);
    t.xytol = std::abs(t.xytol);
    trajplt(ev, st, prop);
  } else if (what != "PLOT") {
    // A line the plots would not follow says so (an unstarred PLOT draws
    // nothing by choice).  MARK, offered by older templates, has no
    // switches to set: every plot draws all it can mark.
    const std::string text =
        what == "MARK" ? std::string(" TRAJPLT MARK is passed over: every plot marks the atoms with their labels, the"
                                     " critical points, the bond paths and the traces of the interatomic surfaces")
                       : " TRAJPLT " + vq::trimmed(pl.word_orig[1]) +
                             " is passed over: no TRAJPLT line of that name (ORIGIN, XAXIS, YAXIS, PARAMS, *PLOT)";
    vq::vqtextio(text);
    vq::write_line(m.io, text);
  }
}

// Runs one Newton search and appends what it finds to the critical-point table, at most one entry
// a call. start is overwritten with the end point of the search. Repeated and very small points
// are not filtered here; trajplt does that by stepping ncp back.
void cpsearch1(props::Eval& ev, Vec3& start, int prop) {
  density::Model& m = ev.model;
  // The search receives ev itself, so the scale option is saved here and put back before any
  // return.
  const double keep = ev.opt.scale;
  int ierr = 1;
  double f = 0.0, gnorm = 0.0;
  props::Mat3 h{};
  newton(ev, start, f, gnorm, h, ierr, prop, 0);
  ev.opt.scale = keep;
  if (ierr == 1 || nucleus_at(m, start) != 0) return;  // a nucleus is no critical point
  density::CPgeom& cp = m.cpgeom;
  // An unallocated table counts as capacity 0, so the check below stops the run of entries before
  // anything is stored outside the table.
  const int capacity = cp.xcp.allocated() ? cp.xcp.size(1) : 0;
  if (cp.ncp + 1 > capacity)
    vq::vqexit(vq::ff::format("(1x,'More than ',i0,                                       ' critical points found - increase MAXNCP in VQEVAL SIZE section')",
                              capacity));
  Vec3 e{};
  // From here h holds the eigenvectors, one to a column, and no longer the second derivatives.
  // They are stored in the order of the eigenvalues, and bondpathn relies on the third.
  props::diagonalize(h, e);
  const int n = ++cp.ncp;
  cp.iprpcp(n) = prop;
  for (int k = 1; k <= 3; ++k) {
    cp.evalcp(n, k) = e[std::size_t(k - 1)];
    for (int i = 1; i <= 3; ++i) cp.eveccp(n, i, k) = h[std::size_t((i - 1) + 3 * (k - 1))];
  }
  cp.xcp(n) = start[0];
  cp.ycp(n) = start[1];
  cp.zcp(n) = start[2];
  cp.itypcp(n) = ncptyp(e);
  cp.prcp(n) = f;
}

// Follows the gradient from start until odestep reports an atom, and returns that atom's number;
// every other ending returns 0. The distance is added to length, which is not reset, so the caller
// can put in a stretch already covered. ode.iznak must be set before the call.
int pathint(props::Eval& ev, OdeState& ode, const Vec3& start, int prop, double& length) {
  density::Model& m = ev.model;
  double h = m.odesolv.step, next = 0.0;
  Vec3 p = start;
  for (int n = 0;; ++n) {
    if (n == kMaxPathSteps) {
      vq::vqtextio(vq::ff::format("(a,i0,a)", " PathInt :: the path stops after ", kMaxPathSteps, " steps"));
      return 0;
    }
    double v = 0.0, len = 0.0, d = 0.0;
    Vec3 g{};
    calcgrad(ev, prop, p, v, g, len);
    if (std::abs(v) < 1e-12) {
      vq::vqtextio(" PathInt :: property is too small");
      return 0;
    }
    if (len < 1e-12) {
      vq::vqtextio(" PathInt :: gradient is too small");
      return 0;
    }
    const Vec3 before = p;
    int atom = 0;
    odestep(ev, ode, prop, p, g, len, h, next, atom, d, " PathInt :: unknown integrator");
    const double moved = dist(before, p);
    length += moved;
    // This test comes before the one for an atom, so a step that did not move ends the path with 0
    // in either case.
    if (moved < 1e-8) return 0;
    if (atom != 0) {
      // On arrival odestep also gives d, which is counted on top of the distance moved in this
      // step.
      length += d;
      return atom;
    }
    if (std::abs(next) < 1e-5) {
      vq::vqtextio(" PathInt :: step is too small");
      return 0;
    }
    // odestep proposes the size of the following step, so the configured step only serves as the
    // first one.
    h = next;
  }
}

// Traces both halves of the bond path of table entry cp. Atoms come back in rising order with
// their lengths, and 0 stands for a half that reached no atom. The texts appear only when two
// different atoms are joined.
void bondpathn(props::Eval& ev, OdeState& ode, int cp, int prop, int& atom1, int& atom2, double& length1,
               double& length2) {
  density::Model& m = ev.model;
  atom1 = atom2 = 0;
  length1 = length2 = 0.0;
  if (m.cpgeom.itypcp(cp) != 2) vq::vqexit(" BondPath :: NOT a BCP !");
  // The third eigenvector is the direction in which the path leaves a bond point, hence the check
  // of the type above. It is brought to unit length so that the offset below is a true distance.
  Vec3 dir{m.cpgeom.eveccp(cp, 1, 3), m.cpgeom.eveccp(cp, 2, 3), m.cpgeom.eveccp(cp, 3, 3)};
  const double l = norm(dir);
  for (double& x : dir) x /= l;
  // Uphill, towards the nuclei. The value stays in the shared state after the return, so a caller
  // that traces next has to set its own.
  ode.iznak = -1;
  const Vec3 c{m.cpgeom.xcp(cp), m.cpgeom.ycp(cp), m.cpgeom.zcp(cp)};
  for (int half = 0; half < 2; ++half) {
    const double s = half == 0 ? kOffCp : -kOffCp;
    const Vec3 start{c[0] + s * dir[0], c[1] + s * dir[1], c[2] + s * dir[2]};
    // The first step off the critical point belongs to the path, so each half starts with 0.001
    // already counted.
    double len = kOffCp;
    const int a = pathint(ev, ode, start, prop, len);
    (half == 0 ? atom1 : atom2) = a;
    (half == 0 ? length1 : length2) = len;
  }
  // Sorting also moves a missing atom, number 0, into atom1, so the single zero test below covers
  // a failure of either half. The lengths have to change places with the atoms.
  if (atom2 < atom1) {
    std::swap(atom1, atom2);
    std::swap(length1, length2);
  }
  if (atom1 == 0 || atom1 == atom2) return;
  vq::vqtextio(" ");
  vq::vqtextio(vq::ff::format("(' Bond Critical Point ',i4,' connects atoms ',a,' and ',a)", cp,
                              trim(m.labels.atlab(atom1)), trim(m.labels.atlab(atom2))));
  vq::vqtextio(vq::ff::format("(' Bond path to ',a,' = ',f12.4,' Angstroms')", trim(m.labels.atlab(atom1)), length1));
  vq::vqtextio(vq::ff::format("(' Bond path to ',a,' = ',f12.4,' Angstroms')", trim(m.labels.atlab(atom2)), length2));
  const double d = dist(atom_pos(m, atom1), atom_pos(m, atom2));
  vq::vqtextio(vq::ff::format("(' Total bond path = ',f12.4,' Angstroms')", length1 + length2));
  vq::vqtextio(vq::ff::format("(' Distance        = ',f12.4,' Angstroms')", d));
  // A ratio of 1 means a straight path; a path of 1.53 over a distance of 1.50 gives 1.02.
  vq::vqtextio(vq::ff::format("(' Ratio           = ',f12.4)", (length1 + length2) / d));
}

// Traces one path and writes it as a single line to both files, returning its length in Angstrom.
// With keep nonzero each step is put back into the plot plane. The limits are in plot axes, and
// ode.iznak gives the direction. Line colour, type and width must be set before the call.
double tracetrajplt(props::Eval& ev, TopoState& st, const Vec3& start, const PlotFrame& f, int prop, int unit,
                    double xlow, double xhigh, double ylow, double yhigh, int keep) {
  density::Model& m = ev.model;
  OdeState& ode = st.ode;
  PsDriver& ps = st.ps;
  double h = m.odesolv.step, next = 0.0, length = 0.0, previous = 0.0;
  Vec3 cur = start;
  Vec3 p = tofromplot(0, f, start);
  if (keep != 0) p[2] = 0.0;
  vq::write(unit, "(3x,'Line (',f12.5,',',f12.5,' ) ')", p[0], p[1]);
  psdraw(ps, 3, p[0], p[1]);
  int n = 0;
  for (;;) {
    if (n == kMaxPathSteps) {
      vq::vqtextio(vq::ff::format("(16x,a,i0,a)", "the path stops after ", kMaxPathSteps, " steps"));
      break;
    }
    double v = 0.0, len = 0.0, d = 0.0;
    Vec3 g{};
    calcgrad(ev, prop, cur, v, g, len);
    const Vec3 before = cur;
    // Downhill, the path is over where the gradient has died away; uphill, where it has grown
    // beyond 1e10.
    if ((ode.iznak == 1 && len <= 1e-10) || (ode.iznak == -1 && len > 1e10)) break;
    int atom = 0;
    odestep(ev, ode, prop, cur, g, len, h, next, atom, d, " TraceTrajPlt :: unknown integrator");
    const double moved = dist(before, cur);
    length += moved;
    if (moved < 1e-8) break;
    h = next;
    p = tofromplot(0, f, cur);
    if (atom != 0) {
      length += d;
      break;
    }
    // The window is tested after the step, so the point outside it is still written after the loop
    // and the curve reaches past the edge.
    if (p[0] <= xlow || p[0] > xhigh || p[1] <= ylow || p[1] > yhigh) break;
    ++n;
    // The height above the plane is removed and the point converted back, so the next gradient is
    // taken in the plane as well.
    if (keep != 0) {
      p[2] = 0.0;
      cur = tofromplot(1, f, p);
    }
    // v is the property at the start of this step and previous that of the step before, so there
    // is nothing to compare until the second step. A change against the chosen direction ends the
    // path.
    if (n >= 2) {
      if (ode.iznak == 1 && v > previous) {
        vq::vqtextio("                property increases...");
        break;
      }
      if (ode.iznak == -1 && v < previous) {
        vq::vqtextio("                property decreases...");
        break;
      }
    }
    previous = v;
    vq::write(unit, "(8x,'(',f12.5,',',f12.5,' ) ')", p[0], p[1]);
    psdraw(ps, 2, p[0], p[1]);
    // The warning prints before, the place where v was evaluated, and not the end point of the
    // step.
    if (prop == 3 && v < -0.001)
      vq::vqtextio(vq::ff::format("(a,3f8.4,a,f8.4)", "!Warning: a negative rho was found at :", before, " rho = ", v));
  }
  // Paths that end at an atom, outside the window or on a wrong change of the property leave the
  // loop with their last point unwritten. For the other endings this repeats the point written
  // last, which adds nothing visible.
  vq::write(unit, "(8x,'(',f12.5,',',f12.5,' ) ')", p[0], p[1]);
  psdraw(ps, 2, p[0], p[1]);
  // Strokes the path and balances the gsave that pen 3 wrote at the start; the semicolon below
  // ends the CGM line in the same way.
  psflushpath(ps);
  vq::write(unit, "(8x,' ; ')");
  vq::vqtextio(vq::ff::format("(16x,'nsteps =',i8,3x,'pathlength =',f12.6,' Angstroms')", n, length));
  return length;
}

void trajplt(props::Eval& ev, TopoState& st, int prop) {
  density::Model& m = ev.model;
  TrajSettings& t = st.traj;
  PsDriver& ps = st.ps;
  const int io = m.io;
  m.flags = 1;
  m.for_vqbas = 1;
  if (prop != 3 && prop != 35) {
    vq::vqtextio(" TrajPlt :: Only RHO and ESP are supported !");
    return;
  }
  const std::string name = prop == 3 ? "rho_traj" : "esp_traj";
  list_settings(m, t, prop == 3 ? "RHO" : "ESP");
  const PlotFrame f = getcoord(m, t, io);

  std::string cgmfile = name + ".cgm";
  int unit = kCgmUnit;
  if (const int ierr = vq::ofile(unit, "", "", "", "", 0, cgmfile, "UNKNOWN,REPLACE"); ierr != 0)
    vq::vqexit(vq::ff::format("(' * * * open error on CGM file (', A, '):', I6)", cgmfile, ierr));
  cgm_head(unit, f);
  // A PostScript file that cannot be opened does not stop the plot: the driver calls do nothing
  // and the CGM file is still written. An open error on the CGM file above goes to vqexit.
  psinit(ps, kPsUnit, t.xgrid, t.ygrid, name);
  // ps.error is 1 after a normal close too, so success has to be noted now for the message at the
  // end.
  const bool ps_ok = ps.error == 0;
  // Red, solid and width 2 repeat the attributes that cgm_head has just written, so both files
  // show the fans alike.
  pssetlinecolor(ps, 2);
  pssetlinestyle(ps, 1);
  pssetlinewidth(ps, 2.0);

  // The atoms in the window; fans of paths around the selected ones.
  st.ode.iznak = 1;
  // XYTOL widens the window on all four sides: a size of 8 with a margin of 0.5 accepts x from
  // -0.5 to 8.5.
  const double xlow = -t.xytol, xhigh = f.xsize + t.xytol, ylow = -t.xytol, yhigh = f.ysize + t.xytol;
  std::vector<std::pair<int, Vec3>> accepted;
  vq::write(io, "(/a)", " Coordinates of accepted atoms in plot axes :");
  vq::vqtextio(" ");
  vq::vqtextio(" ****** Tracing trajectories ******");
  vq::vqtextio(" ");
  constexpr double kDeg = 3.141592653589793 / 180.0;
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    const Vec3 x = tofromplot(0, f, atom_pos(m, a));
    if (x[0] < xlow || x[0] > xhigh || x[1] < ylow || x[1] > yhigh) continue;
    if (t.zcut != 0.0 && std::abs(x[2]) > t.zcut) continue;
    // Every atom within the limits is kept with its plot coordinates and marked later, but only
    // the selected ones get a fan of paths.
    accepted.push_back({a, x});
    const std::string label = trim(m.labels.atlab(a));
    vq::write(io, "(/i5,2x,a,2x,3f12.5)", a, vq::padded(m.labels.atlab(a), 8), x);
    if (!selected(m, a)) continue;
    vq::write(unit, "(/3a)", " % TRAJECTORIES OF ATOM ", label, " %");
    for (int k = 1; k <= t.npath; ++k) {
      // The fan starts along plot Y and turns towards X. With npath 4 the angles are 0, 90, 180
      // and 270 degrees, and the second path starts at x + rdis.
      const double th = (k - 1) * 360.0 / t.npath * kDeg;
      // The start has height 0: for an atom off the plane, the ring lies around its projection on
      // the plot.
      const Vec3 sp{x[0] + t.rdis * std::sin(th), x[1] + t.rdis * std::cos(th), 0.0};
      vq::write(unit, "(/2a,4x,a,i4,a/)", " % ATOM ", label, "TRAJECTORY ", k, " %");
      vq::vqtextio(vq::ff::format("(3a,i3)", " atom ", vq::padded(m.labels.atlab(a), 8), "  trajectory # ", k));
      tracetrajplt(ev, st, tofromplot(1, f, sp), f, prop, unit, xlow, xhigh, ylow, yhigh, t.lplane);
    }
  }

  // Newton searches from a grid over the plane.
  density::CPgeom& cp = m.cpgeom;
  // The search fills the table from its first entry, so points left there by earlier instructions
  // are given up.
  cp.ncp = 0;
  vq::write(io, "(/a/)", " Performing CP search on a grid :");
  vq::vqtextio(" ");
  vq::vqtextio(vq::ff::format("(' Performing CP search on a grid of ',f8.3,' Angstroms ..')", t.cpgrid));
  for (double gx = 0.0;; gx += t.cpgrid) {
    // The end is tested after the search, so each row also takes one point beyond the edge. A
    // height of 1.0 with spacing 0.3 is searched at 0, 0.3, 0.6, 0.9 and 1.2.
    for (double gy = 0.0;; gy += t.cpgrid) {
      const int before = cp.ncp;
      Vec3 s = tofromplot(1, f, {gx, gy, 0.0});
      cpsearch1(ev, s, prop);
      if (cp.ncp == before + 1) {
        const int n = cp.ncp;
        const Vec3 x{cp.xcp(n), cp.ycp(n), cp.zcp(n)};
        // The new entry is judged where it stands in the table. If its value is below cplim in
        // size, or it lies within 0.1 Angstrom of a point already kept, ncp steps back and the
        // next find overwrites it.
        bool drop = std::abs(cp.prcp(n)) < t.cplim;
        for (int j = 1; j < n && !drop; ++j) drop = dist(x, {cp.xcp(j), cp.ycp(j), cp.zcp(j)}) <= 0.1;
        if (drop)
          --cp.ncp;
        else
          vq::vqtextio(vq::ff::format("(i5,' critical point(s) found, function value = ',f10.6)", n, cp.prcp(n)));
      }
      if (gy > f.ysize) break;
    }
    if (gx > f.xsize) break;
  }
  for (int n = 1; n <= cp.ncp; ++n)
    vq::write(io, "(i5,3f10.3,3x,a,f10.6)", n, cp.xcp(n), cp.ycp(n), cp.zcp(n), m.prplab(cp.itypcp(n) + 54),
              cp.prcp(n));

  // Interatomic-surface traces and bond paths through the bond points.
  std::vector<char> done(std::size_t(cp.ncp) + 1, 0);
  vq::write(unit, "(/a/)", " % SECTION BASINS AND/OR BOND PATHS %");
  cgm(unit, "   LineWidth 4.0;");
  pssetlinewidth(ps, 4.0);
  // The configured step is saved because the traces below run with 0.001. It is put back after
  // each pass, so bondpathn uses it for the next point.
  const double step0 = m.odesolv.step;
  for (int n = 1; n <= cp.ncp; ++n) {
    if (cp.itypcp(n) != 2) continue;
    const Vec3 c{cp.xcp(n), cp.ycp(n), cp.zcp(n)};
    const Vec3 pc = tofromplot(0, f, c);
    if (t.zcut != 0.0 && std::abs(pc[2]) > t.zcut) continue;
    std::array<Vec3, 3> e{}, ep{};
    for (int k = 0; k < 3; ++k) {
      e[std::size_t(k)] = {cp.eveccp(n, 1, k + 1), cp.eveccp(n, 2, k + 1), cp.eveccp(n, 3, k + 1)};
      // Directions are only rotated; tofromplot would shift them by the origin as well.
      props::m_2_v(f.to_plot, e[std::size_t(k)], ep[std::size_t(k)]);
    }
    int a1 = 0, a2 = 0;
    double l1 = 0.0, l2 = 0.0;
    bondpathn(ev, st.ode, n, prop, a1, a2, l1, l2);
    if (a1 == 0 || a2 == 0 || a1 == a2) {
      // A bond point whose paths do not join two different atoms gets no traces, and this mark
      // also keeps it from getting a disc later.
      done[std::size_t(n)] = 1;
      continue;
    }
    vq::write(unit, "(/' %    CP ',i4,' IS BETWEEN ATOMS ',a,' - ',a,' %'/)", n, vq::padded(m.labels.atlab(a1), 8),
              vq::padded(m.labels.atlab(a2), 8));
    const double d = dist(atom_pos(m, a1), atom_pos(m, a2));
    // The bond path is solid when the atoms are no farther apart than the sum of their atompar
    // values plus 0.2, and dashed otherwise. Two values of 0.7 would put the limit at 1.6.
    const bool solid =
        d <= m.wavef.atompar(m.tables.isftb(a1)) + m.wavef.atompar(m.tables.isftb(a2)) + 0.2;
    for (int pass = 0; pass < 2; ++pass) {
      m.odesolv.step = 0.001;
      Vec3 dir{};
      // The first pass draws the surface traces in brown, downhill from the bond point; the second
      // draws the bond path in black, uphill along the third eigenvector. Each attribute goes to
      // both files, so a change has to be made in pairs.
      if (pass == 0) {
        pssetlinecolor(ps, 5);
        pssetlinestyle(ps, 1);
        cgm(unit, "   LineColr 5;");
        cgm(unit, "   LineType 1;");
        // Of the two eigenvectors across the bond, the one with the smaller component out of the
        // plot plane is followed, since its trace stays nearer to the drawing.
        dir = std::abs(ep[0][2]) < std::abs(ep[1][2]) ? e[0] : e[1];
        st.ode.iznak = 1;
      } else {
        pssetlinecolor(ps, 1);
        pssetlinestyle(ps, solid ? 1 : 2);
        cgm(unit, "   LineColr 1;");
        cgm(unit, solid ? "   LineType 1;" : "   LineType 2;");
        dir = e[2];
        st.ode.iznak = -1;
      }
      const double l = norm(dir);
      for (const double s : {kOffCp, -kOffCp}) {
        const Vec3 start{c[0] + s * dir[0] / l, c[1] + s * dir[1] / l, c[2] + s * dir[2] / l};
        // Bond paths pass 0 for keep: they run freely in space and only their projection is drawn,
        // whereas the surface traces follow the PLANE setting.
        tracetrajplt(ev, st, start, f, prop, unit, xlow, xhigh, ylow, yhigh, pass == 0 ? t.lplane : 0);
      }
      m.odesolv.step = step0;
    }
  }

  // The critical points as discs.
  vq::write(unit, "(/a/)", " % SECTION CRITICAL POINTS %");
  cgm(unit, "   EdgeVis ON;");
  cgm(unit, "   IntStyle SOLID;");
  pssetlinestyle(ps, 1);
  for (int n = 1; n <= cp.ncp; ++n) {
    // Points of type 1 are left out, as are bond points marked above for want of two atoms.
    if (done[std::size_t(n)] != 0 || cp.itypcp(n) == 1) continue;
    const Vec3 pc = tofromplot(0, f, {cp.xcp(n), cp.ycp(n), cp.zcp(n)});
    if (t.zcut != 0.0 && std::abs(pc[2]) > t.zcut) continue;
    const int colour = cp.itypcp(n) == 2 ? 4 : cp.itypcp(n) == 3 ? 3 : 6;
    vq::write(unit, "(/' %    CP ',i4,' : ',a,' %'/)", n, m.prplab(cp.itypcp(n) + 54));
    vq::write(unit, "('   FillColr ',i2,';')", colour);
    vq::write(unit, "(3x,'Circle (',f12.5,',',f12.5,' ), ',f12.5,' ;')", pc[0], pc[1], t.cprad);
    // pscirclefill paints in the current line colour, so this call sets the colour of the disc,
    // matching FillColr in the CGM file.
    pssetlinecolor(ps, colour);
    pscirclefill(ps, pc[0], pc[1], t.cprad);
  }

  // The atoms: circle, cross and label.
  vq::write(unit, "(/a/)", " % SECTION ATOMS  %");
  for (const char* l : {"   LineWidth 4.0;", "   LineColr 1;", "   EdgeVis ON;", "   EdgeWidth 4.0;",
                        "   IntStyle SOLID;", "   FillColr 0;", "   TextColr 1; ", "   CharHeight 0.15 ;   ",
                        "   CharExpan 1 ; "})
    cgm(unit, l);
  pssetlinecolor(ps, 1);
  // White fill under a black outline: the discs hide the starts of the curves beneath them, which
  // is why the atoms come last.
  pssetfillcolor(ps, 0);
  pssettextcolor(ps, 1);
  pssetlinewidth(ps, 4.0);
  // The label stands 1.2 * rdis to the right of and above the atom, 0.12 Angstrom for rdis 0.1.
  const double r = t.atrad, dl = 1.2 * t.rdis;
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    const auto& [a, x] = accepted[i];
    const std::string label = trim(m.labels.atlab(a));
    vq::write(unit, "(/3a/)", " %    ATOM ", label, " %");
    vq::write(unit, "(3x,'Circle (',f12.5,',',f12.5,' ), ',f12.5,' ;')", x[0], x[1], r);
    vq::write(unit, "(3x,'Line',2(' (',f12.5,',',f12.5,' )',3x),' ; ')", x[0] - r, x[1], x[0] + r, x[1]);
    vq::write(unit, "(3x,'Line',2(' (',f12.5,',',f12.5,' )',3x),' ; ')", x[0], x[1] - r, x[0], x[1] + r);
    vq::write(unit, "(3x,'Text ',f10.4,', ',f10.4,' final \"',a,'\";')", x[0] + dl, x[1] + dl, label);
    pscircle(ps, x[0], x[1], r);
    psdraw(ps, 3, x[0] - r, x[1]);
    psdraw(ps, 2, x[0] + r, x[1]);
    psflushpath(ps);
    psdraw(ps, 3, x[0], x[1] - r);
    psdraw(ps, 2, x[0], x[1] + r);
    psflushpath(ps);
    // The font is set once, outside any gsave, so it holds for the labels that follow. A plot
    // without accepted atoms writes no font.
    if (i == 0) psinitfont(ps, "Helvetica-Bold");
    pstext(ps, x[0] + dl, x[1] + dl, label);
  }

  for (const char* l : {"  ", " EndPIC;", "EndMF;"}) cgm(unit, l);
  if (const int ierr = vq::cfile(unit); ierr != 0)
    vq::vqexit(vq::ff::format("(' * * * write error on CGM file (', A, '):', I6)", cgmfile, ierr));
  psclose(ps);

  vq::density::SelectAtoms& sel = m.selectatoms;
  // SELECT words change the selection held in the model, so it is initialised again once the plot
  // is done.
  sel.iniselectatoms(m.atoms.natoms);

  vq::write_line(io, "");
  // Both halves are needed: ps_ok tells of the open, and open_error now holds the result of the
  // close, or still the open code if the file was never opened.
  if (ps_ok && ps.open_error == 0) {
    vq::write_line(io, " Trajectories have been written to PostScript file : " + ps.file);
  } else {
    vq::write(io, "(' * * * The PostScript file ',a,' could not be written (error',i6,')')", ps.file,
              ps.open_error);
    vq::vqtextio(vq::ff::format("(' * * * The PostScript file ',a,' could not be written (error',i6,')')", ps.file,
                                ps.open_error));
  }
  vq::write_line(io, "");
  vq::write_line(io, " Trajectories have also been written to CGM file   : " + cgmfile);
  vq::write_line(io, "");
  vq::write_line(io, " Note: colors & some other parameters can be changed directly in cgm file");
  vq::write_line(io, "");
  vq::write_line(io, " To convert CGM file to PostScript format use command :");
  vq::write_line(io, "     ralcgm -d ps -oC < " + cgmfile + " > plot.ps");
  vq::write(io, "(/1x,100a)", m.lines.stars);
  // The points found for the plot are not left in the shared table for later instructions.
  cp.ncp = 0;
}

}  // namespace vq::topo
