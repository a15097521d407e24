// srcvis: the summary of the source contributions, the scene and the program.
#include "utilities/srcvis.hpp"

#include <cmath>
#include <set>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "common/vqtextio.hpp"
#include "common/vqtime.hpp"
#include "utilities/elements.hpp"
#include "utilities/stops.hpp"

namespace vq::util {

namespace {

// The three units are distinct because they overlap in time: summary leaves out_unit open for
// write_src_scene, and scene_unit stays open there while include_unit is reused for one reference
// point after another.
constexpr int out_unit = 30;
constexpr int scene_unit = 20;
constexpr int include_unit = 11;

// The summed total of the integrated atoms at reference point r.
double summed_total(const SourceData& d, std::size_t r) {
  // Adds element 0, the total contribution, whatever d.type is, so core and valence shares are
  // also measured against the total. Without integrated atoms the sum is 0.
  double s = 0.0;
  for (const SourceRow& row : d.sf) s += row[r][0];
  return s;
}

std::string label10(const std::string& label) { return padded(label, 10); }

// k counts integrated atoms, not table rows: it indexes d.sf and d.integrated, which grow
// together, and the latter gives the place in d.atoms. Two values of k can lead to the same table
// atom.
const SourceAtom& integrated_atom(const SourceData& d, std::size_t k) {
  return d.atoms[std::size_t(d.integrated[k])];
}

std::string point_name(const SourceData& d, std::size_t r) {
  // The name may be a string of blanks rather than empty, hence lenstr. A point without a name
  // shows its number counted from 1, right-adjusted in ten columns.
  const std::string& n = d.refs[r].name;
  return lenstr(n) == 0 ? ff::format("(i10)", int(r + 1)) : n;
}

// An integer in Iw, or wider after one blank when it does not fit.
std::string integer(int n, int w) {
  // A number too wide for Iw comes back from the format as asterisks, which is the sign tested
  // here. With w = 2, 7 gives " 7" and 100, the highest point number allowed, gives " 100".
  const std::string s = ff::format("(i" + std::to_string(w) + ")", n);
  return s.find('*') == std::string::npos ? s : " " + std::to_string(n);
}

// The radius of an atom's sphere for a share of p percent: its volume grows
// with the share.
float sphere_radius(double p) {
  // The cube root makes the radius double when the share grows eightfold: 12.5 percent gives about
  // 0.232 and 100 percent about 0.463. The sign is dropped here; the caller shows it by colour.
  return std::max(0.05f, 0.075f * std::cbrt(float(std::abs(p)) * 3.0f * 0.25f * 3.1415927f));
}

// Every number the result files get must be one the suite can read back:
// a sum or a share beyond the range of the numbers stops the program
// before a file is written.
void check_numbers(const SourceData& d, const std::vector<std::vector<double>>& pc, double lerr) {
  for (double x : {d.sum_abs_l, d.max_l, lerr, d.sum_n - double(d.sum_z)}) {
    if (!std::isfinite(x)) vqexit(" The sums of the atom blocks of " + d.listing + " have no finite value");
  }
  for (std::size_t r = 0; r < d.refs.size(); ++r) {
    const double s = summed_total(d, r), rho = d.refs[r].rho;
    // The same formula as in summary, so that what is tested here is what gets printed there; keep
    // the two alike. A density of 0 gives an error of 0 instead of a division by zero.
    const double err = std::abs(rho) > 0.0 ? 100.0 * std::abs(s - rho) / rho : 0.0;
    if (!std::isfinite(s) || !std::isfinite(err)) {
      vqexit(" Reference point " + std::to_string(r + 1) + ": the summed contributions (" + ff::list(s) +
             ") or their error against rho (" + ff::list(rho) + ") have no finite value");
    }
    for (std::size_t k = 0; k < pc.size(); ++k) {
      // Both tests are needed. A share that is not a number would pass the second one, since
      // std::max then returns 0.05, while a share that is finite as a double can still overflow
      // the float arithmetic of the radius.
      if (!std::isfinite(pc[k][r]) || !std::isfinite(sphere_radius(pc[k][r]))) {
        vqexit(" Reference point " + std::to_string(r + 1) + ": the share of atom " + integrated_atom(d, k).label +
               " (" + ff::list(d.sf[k][r][std::size_t(d.type - 1)]) + " of a sum of " + ff::list(s) +
               ") has no finite percentage");
      }
    }
  }
}

}  // namespace

std::vector<std::vector<double>> percentages(const SourceData& d) {
  // Indexed as pc[k][r], integrated atom first and reference point second, and filled with 0 so
  // that a skipped point needs no further work.
  std::vector<std::vector<double>> pc(d.sf.size(), std::vector<double>(d.refs.size(), 0.0));
  for (std::size_t r = 0; r < d.refs.size(); ++r) {
    const double s = summed_total(d, r);
    if (s == 0.0) continue;  // nothing to share out
    // With type 2, a core part of 0.02 at a point whose totals sum to 0.08 gives 25 percent. Only
    // for type 1 do the shares of a point add up to 100.
    for (std::size_t k = 0; k < d.sf.size(); ++k) pc[k][r] = 100.0 * d.sf[k][r][std::size_t(d.type - 1)] / s;
  }
  return pc;
}

std::vector<std::vector<double>> summary(SourceData& d) {
  const std::size_t n = d.sf.size();
  const std::size_t nref = d.refs.size();
  // Lerr: the root of the summed squared atomic Lagrangians per atom (0
  // without integrated atoms).
  const double lerr = n > 0 ? std::sqrt(d.sum_l2) / double(n) : 0.0;
  const std::vector<std::vector<double>> pc = percentages(d);
  // Has to stay ahead of the open below, so that a stop here leaves no half-made summary behind.
  check_numbers(d, pc, lerr);

  // Closed with the scene files (srcvis), so that a stop on the way leaves
  // the older summary as it was.
  OpenOptions replace;
  replace.replace = true;
  if (const int rc = units().open(out_unit, "srcvis.out", replace); rc != 0) {
    vqexit("Cannot open srcvis.out" + status_text(rc));
  }
  // The first figure adds up absolute values, so positive and negative Lagrangians do not cancel;
  // the maximum is likewise the largest absolute value.
  write(out_unit, "(a,i0,a,i0/)", " Number of ref. points = ", int(nref), "   number of integrated atoms = ", int(n));
  write(out_unit, "(a,1p,e24.14/a,1p,e24.14/a,1p,e24.14/)", " Sum of atomic Lagrangians = ", d.sum_abs_l,
        " Maximum atomic Lagrangian = ", d.max_l, " Lerr (integrated Lagrangians) = ", lerr);

  // The scene is centred on the integrated atoms.
  if (n > 0) {
    // Holds the table indices already shifted. An atom integrated twice appears twice in
    // d.integrated, and without this set the centre would be subtracted from it twice.
    std::set<int> moved;
    Vec3f c{};
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t i = 0; i < 3; ++i) c[i] += integrated_atom(d, k).pos[i];
    }
    for (float& x : c) x /= float(n);
    for (int t : d.integrated) {
      if (!moved.insert(t).second) continue;
      for (std::size_t i = 0; i < 3; ++i) d.atoms[std::size_t(t)].pos[i] -= c[i];
    }
    // The points get the same shift as the atoms, which keeps their distances. This must come
    // after read_cps, which matches the points to the file by their unshifted positions.
    for (RefPoint& r : d.refs) {
      for (std::size_t i = 0; i < 3; ++i) r.pos[i] -= c[i];
    }
  }

  vqtextio(" ");
  vqtextio(" Summary of SF (Angstrom Units)");
  const std::string head = ff::format("(1x,a,21x,a,5x,a,7x,a,6x,a)", "Reference point", "sumSF", "rho", "diff", "% age");
  vqtextio(head);
  write_line(out_unit, head);
  double sum_del = 0.0, sum_err = 0.0;
  for (std::size_t r = 0; r < nref; ++r) {
    const double s = summed_total(d, r);
    const double rho = d.refs[r].rho;
    // For rho = 0.25 and a sum of 0.24 the line shows a difference of -0.0100 and an error of
    // 4.0000 percent.
    const double err = std::abs(rho) > 0.0 ? 100.0 * std::abs(s - rho) / rho : 0.0;
    sum_del += std::abs(s - rho);
    sum_err += err;
    const std::string line =
        padded(point_name(d, r), 32) + fixed(s, 10, 4) + fixed(rho, 10, 4) + fixed(s - rho, 10, 4) + fixed(err, 10, 4);
    vqtextio(line);
    write_line(out_unit, line);
  }

  // Every point counts in both means, including one with a density of 0, whose percentage error
  // was taken as 0.
  const double mean_del = nref > 0 ? sum_del / double(nref) : 0.0;
  const double mean_err = nref > 0 ? sum_err / double(nref) : 0.0;
  const std::string charge = " Charge = " + fixed(d.sum_n - double(d.sum_z), 8, 4) + "    Mean delrho = " +
                             fixed(mean_del, 8, 4) + "   Mean %age error = " + fixed(mean_err, 6, 2);
  write_line(out_unit, "");
  write_line(out_unit, charge);
  vqtextio(" ");
  vqtextio(charge);
  write_line(out_unit, " ");

  for (std::size_t r = 0; r < nref; ++r) {
    write_line(out_unit, "");
    // The position printed is the centred one, not the one in the listing.
    write_line(out_unit, "Reference point " + integer(int(r + 1), 2) + "  " + padded(point_name(d, r), 22) +
                             fixed3(d.refs[r].pos, 10, 6, ""));
    // Four atoms to a line, each its label and share (2x,4(a,f6.1,2x)).
    std::string line;
    for (std::size_t k = 0; k < n; ++k) {
      if (k % 4 == 0) line = "  ";
      line += label10(integrated_atom(d, k).label) + fixed(pc[k][r], 6, 1);
      // The line is written when it is full or the atoms run out: six atoms give a line of four
      // and a line of two. It is not cleared here, as the next multiple of four starts it afresh.
      if (k % 4 == 3 || k + 1 == n) {
        write_line(out_unit, line);
      } else {
        line += "  ";
      }
    }
  }
  return pc;
}

// Expects d as summary left it, with centred positions and srcvis.out still open, and the
// percentages that summary returned. The scene is written first, then the include files; each
// finished file is parked, and all are committed together at the end.
void write_src_scene(const SourceData& d, const std::vector<std::vector<double>>& pc) {
  OpenOptions replace;
  replace.replace = true;
  if (const int rc = units().open(scene_unit, "srcvis.pov", replace); rc != 0) {
    vqexit("Cannot open srcvis.pov" + status_text(rc));
  }
  const int u = scene_unit;
  pov_header(u, "               V Q S R C F (Version 1.10)",
             {"    Source-function contributions of the integrated atoms: the atoms joined",
              "    by bonds; the include file holds the reference point (yellow) and one",
              "    sphere per atom sized by its percentage (blue positive, red negative)."},
             d.listing, d.date, padded(d.time, 30));
  // These names are a contract with the rest of the scene: the cylinders use the Bond names, the
  // camera View_Distance, and the include files the RefPoint names and the two signed textures.
  pov_texture(u, "Positive_Texture", "Blue", "Shiny", false);
  pov_texture(u, "Negative_Texture", "Red", "Shiny", false);
  pov_texture(u, "RefPoint_Texture", "Yellow", "Shiny", false);
  pov_texture(u, "Bond_Texture", "DkGreenCopper", "Metal", false);
  pov_value(u, "Bond_Radius", 0.03);
  pov_value(u, "RefPoint_Radius", 0.1);
  pov_value(u, "View_Distance", 35.0);
  pov_setup(u, "rgb < 1, 1, 1>");

  // Bonds between integrated atoms closer than the sum of their covalent
  // radii and the tolerance.  A label that names no element gets no bonds.
  const std::size_t n = d.sf.size();
  std::vector<ElementMatch> el(n);
  // A single atom can have no bond, so its element is not looked up and no message about it
  // appears.
  if (n >= 2) {
    for (std::size_t k = 0; k < n; ++k) {
      const std::string& label = integrated_atom(d, k).label;
      el[k] = element(src_symbol(label), RadiusTable::source);
      if (el[k].index == 0) vqtextio(" Cannot determine element type of atom " + label + ": no bonds drawn to it");
    }
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (el[i].index == 0 || el[j].index == 0) continue;
      const Vec3f& a = integrated_atom(d, i).pos;
      const Vec3f& b = integrated_atom(d, j).pos;
      const float dist = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                   (a[2] - b[2]) * (a[2] - b[2]));
      // Radii of 0.7 and 0.4 with the default tolerance of 0.3 bond up to 1.4 Angstrom. The lower
      // limit keeps out pairs at the same place, such as one atom integrated twice, which would
      // give a cylinder of no length.
      if (dist <= el[i].radius + el[j].radius + d.bondtol && dist >= 0.01f) {
        write_line(u, "/* Bond between " + pov_comment(label10(integrated_atom(d, i).label)) + " and " +
                          pov_comment(label10(integrated_atom(d, j).label)) + " */");
        pov_cylinder(u, a, b);
      }
    }
  }
  // Stands before the closing of the union, so that the included spheres turn and move with the
  // bonds. The scene names only the first point's file.
  write_line(u, "#include \"file.001\"");
  pov_closing(u, d.rotation, d.translation);

  vqtextio(" ");
  vqtextio(" Now writing POV-Ray files ...");
  for (std::size_t r = 0; r < d.refs.size(); ++r) {
    // Three digits with leading zeros are enough, as the readers stop beyond 100 points: file.001
    // to file.100.
    const std::string name = ff::format("('file.',i3.3)", int(r + 1));
    if (const int rc = units().open(include_unit, name, replace); rc != 0) {
      vqexit("Cannot open file " + name + status_text(rc));
    }
    write_line(include_unit, "/*  Refpoint " + pov_comment(padded(point_name(d, r), 21)) + " */");
    pov_sphere(include_unit, "RefPoint_Radius", "RefPoint_Texture", 1.0f, d.refs[r].pos);
    for (std::size_t k = 0; k < n; ++k) {
      const double p = pc[k][r];
      // Shares this small get no sphere. At a point whose sum is 0 all shares are 0, so its file
      // holds the reference point alone.
      if (std::abs(p) < 0.49) continue;
      // The sphere's volume grows with the percentage.
      const float radius = sphere_radius(p);
      write_line(include_unit, "/*  Atom " + pov_comment(label10(integrated_atom(d, k).label)) + " percentage contribution = " +
                                   fixed(p, 6, 2) + " */");
      pov_sphere(include_unit, fixed(radius, 10, 4), p < 0.0 ? "Negative_Texture" : "Positive_Texture", 1.0f,
                 integrated_atom(d, k).pos);
    }
    // Kept under its temporary name until every file of the run is
    // complete; then all take their places together.
    if (const int rc = units().park(include_unit); rc != 0) vqexit("Cannot complete " + name + status_text(rc));
  }
  if (const int rc = units().park(u); rc != 0) vqexit("Cannot complete srcvis.pov" + status_text(rc));
  // This is the unit that summary opened; it is parked last, once the scene files are complete.
  if (const int rc = units().park(out_unit); rc != 0) vqexit("Cannot complete srcvis.out" + status_text(rc));
  // The first message returned ends the program, so later ones are not shown.
  for (const std::string& m : units().commit_parked()) vqexit(m);
}

// The order of the steps matters: the options name the files, the listing settles how many points
// there are and whether the critical-point file is needed, and summary shifts the positions that
// the scene then uses.
int srcvis() {
  int level = 0;
  vqverbosity(level);
  common().verbose = level;
  vqtime(0);
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  SourceData d;
  d.date = mydate(t);
  d.time = gettime(t);

  std::vector<std::string> args;
  for (int i = 1; i <= nargs(); ++i) args.push_back(getarg(i));
  src_options(args, d);
  read_listing(d);
  // SOURCE refpoint lines already carry position and density. Points taken from the source
  // sections have no density yet, and get it here together with a name.
  if (!d.refs_from_listing) read_cps(d);
  const auto pc = summary(d);
  write_src_scene(d, pc);
  wrvqtime(vqtime(1), 0);
  return 0;
}

}  // namespace vq::util
