// vqprb: the atoms, cell and grid of the section, and the map of the
// probability density with its statistics.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "common/fileio.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "thermal/prb.hpp"

namespace vq::thermal {

namespace {

// Turns the section's request into grid numbers and evaluates the Gram-Charlier density of one
// atom on that grid. pdfmap picks the atom and the points of a plane, finds the highest tensor
// order present and fills run.axes and run.orient; pdfcalc depends on all of these. It prepares
// the tensors, writes the grid header and then the values row by row, and gathers ranges and
// integrals in the same pass. Both share the PrbRun, and pdfcalc closes the grid file and the
// listing at its end.
bool any_nonzero(std::span<const double> v) {
  return std::any_of(v.begin(), v.end(), [](double x) { return x != 0.0; });
}

// The nearest integer of a grid number, which has to stay well inside an int.
int grid_number(double x) {
  // The bound of 1e9 leaves room in a 32-bit int for adding the number of points to the first
  // index.
  if (!std::isfinite(x) || std::abs(x) > 1e9) pdfexit(" Grid limits give a step too small for the grid: check LIMITS");
  return int(std::lround(x));
}

// Crystal axis (0 a, 1 b, 2 c) of each map axis for a section orientation.
constexpr int map_axes[4][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}};

const std::array<const char*, 6> u_labels = {"U11  =", "U22  =", "U33  =", "U12  =", "U13  =", "U23  ="};
const std::array<const char*, 10> c_labels = {
    "C111 =", "C222 =", "C333 =", "C112 =", "C122 =", "C113 =", "C133 =", "C223 =", "C233 =", "C123 ="};
const std::array<const char*, 15> d_labels = {
    "D1111=", "D2222=", "D3333=", "D1112=", "D1113=", "D1122=", "D1123=", "D1133=",
    "D1222=", "D1223=", "D1233=", "D1333=", "D2223=", "D2233=", "D2333="};

// Labels and values are paired by index, and the shared N makes arrays of different length fail to
// compile. The format holds up to 15 components: three beside the title and four more lines of
// three.
template <std::size_t N>
void write_tensor(int l, const char* title, const std::array<const char*, N>& labels, const std::array<double, N>& v) {
  ff::ItemList items;
  items.add(title);
  for (std::size_t k = 0; k < N; ++k) {
    items.add(labels[k]);
    items.add(v[k]);
  }
  write(l, "(/a13,3(a,f9.6,5x),4(/13x,3(a,f9.6,5x)))", items);
}

// A line in the listing and on the screen.
void both(int l, const std::string& line) {
  write_line(l, line);
  vqtextio(line);
}

}  // namespace

void pdfmap(PrbRun& run) {
  PrbSection& s = run.sec;
  const PrbAtom* selected = nullptr;
  // The loop runs to the end, so of several atoms with the same label the last one is taken.
  for (const PrbAtom& a : run.atoms)
    if (a.label == s.atom) selected = &a;
  if (selected == nullptr) pdfexit(" Requested atom not found  -> " + s.atom);
  run.points[0] = selected->x;
  for (std::size_t p = 0; p < 2; ++p) {
    run.points[p + 1] = s.point_xyz[p];
    // A label that matches an atom replaces the coordinates given for the point; otherwise those
    // coordinates stay.
    for (const PrbAtom& a : run.atoms)
      if (a.label == s.point_label[p]) run.points[p + 1] = a.x;
  }

  const Cell& c = run.cell;
  const std::array<double, 3> len = {c.a, c.b, c.c};
  for (std::size_t k = 0; k < 3; ++k) {
    Vec3 f{};
    f[k] = 1.2 / len[k];
    run.axis_objects[k] = c.to_cartesian(f);
  }

  // The later tests override the earlier ones, so a nonzero D gives 3 even when C is all zero.
  // Order 0 means that the atom has no anisotropic tensor, which pdfcalc refuses.
  int order = 0;
  if (any_nonzero(selected->u)) order = 1;
  if (any_nonzero(selected->c)) order = 2;
  if (any_nonzero(selected->d)) order = 3;

  const bool plane = s.mode == GridMode::plane;
  // Cleared in the run itself, because pdfcalc and the grid header both read this flag.
  if (plane) s.ort = false;
  for (std::size_t k = 0; k < 3; ++k) {
    const int n = s.np[k];  // 1 to max_row, checked where it was read
    // For one point the divisor is 1 instead of 0. Limits that coincide give a zero step, replaced
    // below by 0.01 so that the divisions by d stay defined.
    double d = (s.hi[k] - s.lo[k]) / double(float(std::max(n - 1, 1)));
    if (d == 0.0) d = k < 2 ? double(0.01f) : 0.01;
    GridAxis& g = run.axes[k];
    // On a crystal grid the limits are in Angstrom: -0.5 to 0.5 with 51 points gives d = 0.02, so
    // a 10 Angstrom axis gets n = 500, first = -25 and last = 25. On a plane n counts steps per
    // plane vector, here 50.
    g.n = grid_number(plane ? 1.0 / d : len[k] / d);
    g.first = grid_number(s.lo[k] / d);
    g.last = n + g.first - 1;
    // A single point sits at index 0 whatever the lower limit says, so a crystal section passes
    // through the atom.
    if (n == 1) g.first = g.last = 0;
    // A plane has no third axis; the default GridAxis still counts as one point, which gives
    // pdfcalc a single section.
    if (plane && k == 2) g = GridAxis{};
    // One point needs no step; several points farther apart than two cell
    // lengths would have none.
    if (g.n == 0 && !(plane && k == 2)) {
      if (n > 1) pdfexit(" Grid points farther apart than twice the cell length: check LIMITS");
      g.n = 1;
    }
  }
  // If both the first and the second axis have one point, the second test wins and the orientation
  // is 1.
  run.orient = 0;
  if (s.np[0] == 1) run.orient = 3;
  if (s.np[1] == 1) run.orient = 1;
  pdfcalc(run, *selected, order);
}

void pdfcalc(PrbRun& run, const PrbAtom& atom, int order) {
  const PrbSection& s = run.sec;
  const Cell& cell = run.cell;
  const int l = run.listing;
  const bool plane = s.mode == GridMode::plane;
  const int code = plane ? 0 : run.orient;

  Tensor2 beta{};
  // Copies, because pdfrejig converts c and d in place; the atom keeps its values as read, and the
  // listing below shows the converted ones.
  Tensor3 c = atom.c;
  Tensor4 d = atom.d;
  const Vec3 rl = {cell.ar, cell.br, cell.cr};
  pdfrejig(atom.u, c, d, rl, run.revision, beta);
  const std::array<double, 3> cell_len = {cell.a, cell.b, cell.c};

  const int* ax = map_axes[code];
  // The axis orders a,b,c and b,c,a are even permutations and the other two odd, so reversing the
  // third axis for codes 0 and 3 gives all four the same handedness. pdfwgrh reverses the centre
  // for the same codes, so the two must change together.
  const double sign3 = code == 0 || code == 3 ? -1.0 : 1.0;
  std::array<GridAxis, 3> g{};
  // From here on g is in map order, with g[0] varying fastest, while run.axes stays in the order
  // a, b, c.
  for (std::size_t k = 0; k < 3; ++k) g[k] = run.axes[std::size_t(ax[k])];

  bool second = s.order[0], third = s.order[1], fourth = s.order[2];
  std::string chosen;
  for (std::size_t k = 0; k < 3; ++k)
    if (s.order[k]) chosen += char('2' + k);
  if (chosen.empty()) {
    write(l, "(' No cumulants selected - default map calculated')");
    second = true;
    chosen = "2";
  }

  Plane pl;
  if (plane)
    pl = pdfplan(run.points[0], run.points[1], run.points[2], run.axes[0].n, run.axes[1].n, run.axes[0].first,
                 run.axes[1].first, cell.g);

  // order tells which tensors are present, the flags which were asked for. A null C beside a
  // nonzero D gets through here and is caught by the sums below.
  if ((order <= 1 && (third || fourth)) || (order == 2 && fourth)) pdfexit("Illegal selection of cumulants");

  const int np1 = g[0].points(), np2 = g[1].points(), np3 = g[2].points();
  if (np1 > max_row || np2 > max_row || np3 > max_row) pdfexit(" Too many grid points requested !");
  std::array<double, 3> step{};
  if (plane) {
    // This call also stops on points that define no plane, so it has to come before pdfcord uses
    // pl.
    pdfwrpl(pl, run.points, l);
  } else {
    // Fractions of a cell axis, rounded to single precision before they are widened.
    for (std::size_t k = 0; k < 3; ++k) step[k] = double(1.0f / float(g[k].n));
  }
  if (order == 0) pdfexit(" Selected atom is isotropic !");

  write(l, "(' PDF map is calculated for atom : ', a//                           13x,3(a4,f9.6,2x)/)", atom.label,
        "X = ", atom.x[0], "Y = ", atom.x[1], "Z = ", atom.x[2]);
  write_tensor(l, " U-tensor : ", u_labels, atom.u);
  if (order > 1) {
    if (run.revision <= old_style_revision)
      write(l, "(/' >> NOTE : Anharmonic tensors converted from',            ' (assumed !) Uijk,Uijkl format'/)");
    write_tensor(l, " C-tensor : ", c_labels, c);
  }
  if (order == 3) write_tensor(l, " D-tensor : ", d_labels, d);
  {
    std::vector<std::string> digits;
    for (char ch : chosen) digits.emplace_back(1, ch);
    ff::ItemList items;
    items.add(digits);
    for (const auto& r : ff::records("(/' Cumulants used in calculating the PDF : ',3(a,1x)/)", items))
      write_line(l, r);
  }

  GcDensity gc;
  gc.third = third;
  gc.fourth = fourth;
  gc.d2 = second ? 1.0 : 0.0;
  gc.c = c;
  gc.d = d;
  if (order >= 2) {
    double sc = 0.0, sd = 0.0;
    for (double x : c) sc += std::abs(x);
    for (double x : d) sd += std::abs(x);
    // A chosen tensor that is practically zero is dropped. The program stops only if nothing above
    // second order is left of what was asked for: with both chosen and C null, the map goes on
    // with D alone.
    if (sc < 1e-11) gc.third = false;
    if (sd < 1e-11) gc.fourth = false;
    if ((third || fourth) && !gc.third && !gc.fourth) {
      write(l, "(' ERROR : The selected tensors are null !')");
      pdfexit(" The selected tensors are null !");
    }
    for (std::size_t n = 0; n < 10; ++n) gc.cs[n] = std::abs(c[n]) > 1e-9;
    for (std::size_t n = 0; n < 15; ++n) gc.ds[n] = std::abs(d[n]) > 1e-10;
  }

  // Fills gc.m and gc.n0, which the levels and every evaluation of gc below rely on.
  if (!pdfinv(beta, gc.m, gc.n0)) pdfexit("Error in INVERT routine : probably bad harmonic parameters");
  // Values per unit of fractional volume (the density per cubic Angstrom
  // times the cell volume), or with *ANG per cubic Angstrom; the listing
  // says which.
  const double f = s.ang ? 1.0 / cell.volume : 1.0;
  const std::string unit = s.ang ? "/Angstrom**3" : "/Angstrom**3 times the cell volume";
  std::array<double, 6> level{};
  for (std::size_t p = 0; p < 6; ++p) level[p] = level_constant[p] * f * gc.n0;

  const bool threed = np1 > 1 && np2 > 1 && np3 > 1;
  // The integrated probabilities and volumes of the crystal grid sum the
  // values over the volume the points fill; a section (or a line) of the
  // density fills none, and its sum would mean nothing.
  const bool crystal = s.mode == GridMode::crystal;
  const bool stats = crystal && threed;
  // The header has to precede the values, which follow it row by row in the same file.
  pdfwgrh(run, np1, np2, np3, threed);
  write(l, "(' A ',a,'D-grid is calculated')", threed ? "3" : "2");
  if (stats) {
    if (s.ort) {
      ff::ItemList items;
      // The inner loop runs over the rows of m, so each printed line holds one column of the
      // matrix.
      for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t r = 0; r < 3; ++r) items.add(cell.m[r][k]);
      write(l,
            "(/' The gridfile is calculated on an orthogonal grid'/              ' Orthogonalisation matrix :',"
            "3(/20x,3f10.5)/)",
            items);
    } else {
      write(l, "(/' The gridfile is in sections parallel to cell axes'/)");
    }
  }

  // The volume of a grid point in units of the cell: steps of 1/N of the
  // cell axes, or on Cartesian axes of 1/N of the cell lengths.
  double dv = 1.0 / (double(g[0].n) * double(g[1].n) * double(g[2].n));
  // The ratio of the rectangular box to the real cell; it is 1 when the cell angles are all 90
  // degrees. On a plane g[2].n is 0 and dv has no meaning, but only the statistics use it, and
  // they need a crystal grid.
  if (s.ort) dv *= cell.a * cell.b * cell.c / cell.volume;
  std::array<double, 6> lvol{}, lprob{};
  double negp = 0.0, negv = 0.0, posp = 0.0, posv = 0.0;
  // Starting from zero, the reported range always includes the equilibrium position.
  Vec3 umin{}, umax{};
  std::vector<double> row(static_cast<std::size_t>(np1));
  long counter = 0;
  for (int k = 1; k <= np3; ++k) {
    double smin = 1e10, smax = -1e10;
    for (int j = 1; j <= np2; ++j) {
      for (int i = 1; i <= np1; ++i) {
        Vec3 u{};
        if (plane) {
          // The counter has to advance once per point with i innermost, since pdfcord derives
          // column and row from it.
          const Vec3 p = pdfcord(pl, np1, counter++);
          for (std::size_t q = 0; q < 3; ++q) u[q] = p[q] - atom.x[q];
        } else {
          // With first = -25 and a step of 1/500, i = 1 gives -0.05 of the axis and i = 26 gives
          // zero displacement.
          u[std::size_t(ax[0])] = (g[0].first + i - 1) * step[0];
          u[std::size_t(ax[1])] = (g[1].first + j - 1) * step[1];
          u[std::size_t(ax[2])] = sign3 * (g[2].first + k - 1) * step[2];
          // The fractions times the cell lengths are Cartesian Angstroms here; gc needs them back
          // as fractional displacements.
          if (s.ort) u = cell.to_fractional({u[0] * cell.a, u[1] * cell.b, u[2] * cell.c});
        }
        const double v = gc(u) * s.scale * f;
        row[std::size_t(i - 1)] = v;
        smin = std::min(smin, v);
        smax = std::max(smax, v);
        for (std::size_t q = 0; q < 3; ++q) {
          umin[q] = std::min(umin[q], u[q]);
          umax[q] = std::max(umax[q], u[q]);
        }
        if (stats) {
          for (std::size_t p = 0; p < 6; ++p) {
            // The levels are not exclusive: a point adds to every level it reaches, so each sum
            // covers the whole region at or above its level.
            if (v >= level[p]) {
              lvol[p] += dv;
              // Dividing by f takes the unit factor out again, so the probabilities are the same
              // with and without *ANG.
              lprob[p] += dv * v / f;
            }
          }
          if (v < 0.0) {
            negp += dv * v / f;
            negv += dv;
          } else {
            posp += dv * v / f;
            posv += dv;
          }
        }
      }
      // Each row starts a new record: 50 points fill eight records of six values and a ninth with
      // two.
      write(run.grid, "(6e13.5)", std::span<const double>(row));
    }
    both(l, ff::format("(' Section ',i3,' : PDF values range from ',f10.2,' to',           f10.2,' ',a)",
                       ff::ItemList(k, smin, smax, unit), ff::Overflow::widen));
  }

  // In Angstrom along the cell axes, on every kind of map (a plane's
  // points are fractional positions too).
  for (std::size_t q = 0; q < 3; ++q) {
    umin[q] *= cell_len[q];
    umax[q] *= cell_len[q];
  }
  write(l,
        "(/' Extreme displacements in the map from ','the equilibrium position of atom ',a/,' deltaX = ',f7.2,' to "
        "',f7.2/5x,' deltaY = ',f7.2,' to ',f7.2/5x,' deltaZ = ',f7.2,' to ',f7.2)",
        atom.label, umin[0], umax[0], umin[1], umax[1], umin[2], umax[2]);

  // The density at the nucleus with the terms of the map (without SCALE).
  const double nucleus = f * gc(Vec3{});

  if (crystal && !stats) {
    vqtextio(" ");
    // Three extended axes cannot occur here, since a crystal grid with three has statistics.
    const int extended = int(np1 > 1) + int(np2 > 1) + int(np3 > 1);
    both(l, " No integrated probabilities: the map is a " +
                std::string(extended == 2 ? "section" : extended == 1 ? "line" : "point") +
                " of the density and holds no volume");
  }
  if (stats) {
    vqtextio(" ");
    for (const char* sign : {"negative", "positive"}) {
      const bool neg = sign[0] == 'n';
      both(l, ff::format("(' Total integrated ',a,' probability     :', f10.3,' %')",
                         ff::ItemList(sign, (neg ? negp : posp) * 100.0), ff::Overflow::widen));
      // The sums are in units of the cell, so the cell volume turns them into cubic Angstroms.
      both(l, ff::format("(' Integrated volume for ',a,' probability:',               f10.3,' Angstrom**3')",
                         ff::ItemList(sign, (neg ? negv : posv) * cell.volume), ff::Overflow::widen));
      if (neg) both(l, " ");
    }
    for (std::size_t p = 0; p < 6; ++p) {
      write_line(l, "");
      write(l, "(' At probability density  ', f10.3,a,' [',       i2,'% probability surface (harmonic approx.)]:')",
            level[p], unit, level_percent[p]);
      write(l, "(' Integrated volume      :',f10.3,' Angstrom**3')", lvol[p] * cell.volume);
      write(l, "(' Integrated probability :', f10.3,' %')", lprob[p] * 100.0);
    }
    std::string warning;
    // The strongest warning that applies replaces the weaker ones: a negative share of 7 percent
    // passes the second test but not the third.
    if (negp < 0.0) warning = ff::format("(' WARNING : some slightly negative areas of pdf')");
    if (negp < -0.05) warning = ff::format("(' WARNING : some very negative areas of pdf !!')");
    if (negp < -0.1)
      warning =
          ff::format("(' WARNING : pdf has unrealistic negative areas -',         ' very probably incorrect !!')");
    if (!warning.empty()) {
      vqtextio(" ");
      vqtextio(warning);
    }
  }
  std::string value = ff::list(nucleus);
  // The max keeps the start of substr from wrapping to a huge unsigned number should ifs return 0.
  vqtextio(" Total pdf at nuclear position  = " + value.substr(std::size_t(std::max(ifs(value) - 1, 0))));
  cfile(run.grid);
  // The listing is closed here, so nothing can be added to it after pdfcalc returns.
  cfile(l);
}

}  // namespace vq::thermal
