// The plot instructions of vqbas as a whole: plane maps (PL2D), 3D grids
// (PL3D), the basin grid (VZ3D) and the drawings of MAPOUT, on thpp's
// refined model and on hydrogen atoms; the plot frame's Euler angles and the
// marking of the basin grid in process.
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/strtools.hpp"
#include "topology/plane_map.hpp"
#include "topology/viz3d.hpp"
#include "topology_support.hpp"

namespace {

using namespace topotest;

// The numbers of the lines of a file after the line `after` (all of them
// when it is empty), up to a line starting with `until`.
std::vector<double> values_after(const std::string& text, const std::string& after, std::size_t skip = 0,
                                 const std::string& until = "") {
  std::vector<double> v;
  bool inside = after.empty();
  for (const std::string& l : lines(text)) {
    if (!inside) {
      inside = l.rfind(after, 0) == 0;
      continue;
    }
    if (skip > 0) {
      --skip;
      continue;
    }
    if (!until.empty() && l.rfind(until, 0) == 0) break;
    for (const double x : numbers(l)) v.push_back(x);
  }
  return v;
}

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 unit(const Vec3& a) {
  const double n = std::sqrt(dot(a, a));
  return {a[0] / n, a[1] / n, a[2] / n};
}

class Plots : public TopoDir {
protected:
  std::string listing() { return get("vqbas.out"); }
  bool has(const std::string& text) { return listing().find(text) != std::string::npos; }
};

// Two hydrogen atoms 0.74 A apart along x in a 10 A cube, and the plane z
// = 5 A through them: A and B the atoms, C a point above them in y.
const std::vector<Vec3> kPair{{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}};
const char* const kGeneral =
    "PL2D GENERAL\nATOM 1 0 0 0\nATOM 2 0 0 0\nPOINT CAR 5.0 6.0 5.0\n"
    "RANGE %s\nORIGIN 5 0 0 0 0.5\nFILE 'h2' A4 0.5 'Hydrogen molecule'\n";

std::string general(const std::string& range) {
  char buf[512];
  std::snprintf(buf, sizeof buf, kGeneral, range.c_str());
  return buf;
}

TEST_F(Plots, ThppMapsGridsAndDrawing) {
  thpp("SIZE nat 1000 napl 100\n"
       "PL2D GENERAL\nATOM 1 0 0 0\nATOM 41 0 0 0\nATOM 33 0 0 1\nXRANGE -3.0 3.0 0.2 -2.4 2.4 0.2\n"
       "ORIGIN 5 0 0 0 0.5\nFILE 'thpp' A4 1.0 'THPP density'\n"
       "PL2D *RHOO nstar 10 radius 3.0\n"
       "PL3D GENERAL CAR\n 0.5 1.5 0.25\n 6.0 7.0 0.25\n -1.5 -0.5 0.5\n 'thpp'\n"
       "PL3D *PLOT RHOO LAPP GRHO XXXX\n"
       "MAPOUT plot thpp RHOO\n");
  const auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out << listing();
  for (const char* f : {"SURFRHOOthpp", "rhoo2D.grd", "MAPOUTINthpp", "3DRHOOthpp", "3DRHOOthpp.grd", "3DRHOOthpp.stf",
                        "3DLAPPthpp.stf", "3DGRHOthpp.stf", "surfrhoo.hpg", "surfrhoo.ps"})
    EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(has(" WARNING *** MAINTOP *** UNKNOWN 3D MAP TYPE XXXX WILL BE SKIPPED..."));
  EXPECT_TRUE(has(" NUMBER OF X-, Y- AND TOTAL POINTS  :       31      25     775"));

  vq::topology::Vqbas v;
  start(v);
  const vq::topology::Crystal& c = v.crystal;
  auto cell = [&](int k) { return Vec3{c.xyz(1, k), c.xyz(2, k), c.xyz(3, k)}; };
  const Vec3 a = cell(1), b = cell(41), up = vq::topology::tocar(c, {0, 0, 1});
  const Vec3 cc{cell(33)[0] + up[0], cell(33)[1] + up[1], cell(33)[2] + up[2]};
  const Vec3 o{(a[0] + b[0] + cc[0]) / 3, (a[1] + b[1] + cc[1]) / 3, (a[2] + b[2] + cc[2]) / 3};
  const Vec3 x = unit(sub(b, o));
  const Vec3 cy = sub(cc, o);
  const double cx = dot(cy, x);
  const Vec3 y = unit({cy[0] - cx * x[0], cy[1] - cx * x[1], cy[2] - cx * x[2]});

  // The SURFER grid: bohr and atomic units, rows from the bottom.
  const std::string surfer = get("SURFRHOOthpp");
  const auto head = lines(surfer);
  EXPECT_EQ(head[0], "DSAA");
  EXPECT_EQ(head[1], "  31  25");
  const std::vector<double> rho = values_after(surfer, "DSAA", 4);
  ASSERT_EQ(rho.size(), 31u * 25u);
  // The vqplots grid: the same map in e/A^3 (numbers after the header).
  const std::vector<double> grd = values_after(get("rhoo2D.grd"), "! Values");
  ASSERT_EQ(grd.size(), rho.size());
  for (const auto& [i, j] : {std::pair{0, 0}, {30, 0}, {15, 12}, {7, 20}, {30, 24}}) {
    const double px = (-3.0 + 0.2 * i) / kA0, py = (-2.4 + 0.2 * j) / kA0;
    const Vec3 p{o[0] + px * x[0] + py * y[0], o[1] + px * x[1] + py * y[1], o[2] + px * x[2] + py * y[2]};
    const double expected = evaluate(v, p, 0)[0];
    const std::size_t at = std::size_t(j * 31 + i);
    EXPECT_NEAR(rho[at], expected, 1e-7 * expected) << i << " " << j;
    EXPECT_NEAR(grd[at], expected / std::pow(kA0, 3), 1e-4 * expected / std::pow(kA0, 3)) << i << " " << j;
  }

  // The atoms of the plane once each: C (C(2) one cell up) is found again,
  // by another sum, as a neighbour of A.
  std::vector<std::vector<double>> objects;
  for (const std::string& l : lines(get("rhoo2D.grd")))
    if (l.size() > 5 && l.substr(l.size() - 5) == " ATOM") objects.push_back(numbers(l.substr(9)));
  ASSERT_GE(objects.size(), 4u);
  for (std::size_t i = 0; i < objects.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_GT(std::hypot(objects[i][0] - objects[j][0], objects[i][1] - objects[j][1], objects[i][2] - objects[j][2]),
                1e-3)
          << i << " " << j;

  // The information file of MAPOUT: sizes in bohr, the nuclei of the list.
  const auto info = lines(get("MAPOUTINthpp"));
  EXPECT_EQ(info[0].substr(0, 12), "THPP density");
  EXPECT_EQ(info[1], " 2");
  EXPECT_NEAR(numbers(info[2])[0], 6.0 / kA0, 1e-3);
  EXPECT_NEAR(numbers(info[2])[2], 1.0 / kA0, 1e-4);
  EXPECT_EQ(int(numbers(info[8])[0]), int(info.size()) - 9);

  // The 3D grid of the density: x fastest, e/A^3, against the evaluator.
  const std::string stf = get("3DRHOOthpp.stf");
  EXPECT_EQ(lines(stf)[4], "DIMENSIONS     5    5    3");
  const std::vector<double> box = values_after(stf, "DATA");
  ASSERT_EQ(box.size(), 75u);
  for (const auto& n : {std::array<int, 3>{0, 0, 0}, {4, 2, 1}, {1, 4, 2}}) {
    const Vec3 p{(0.5 + 0.25 * n[0]) / kA0, (6.0 + 0.25 * n[1]) / kA0, (-1.5 + 0.5 * n[2]) / kA0};
    const double expected = evaluate(v, p, 0)[0] / std::pow(kA0, 3);
    EXPECT_NEAR(box[std::size_t(n[0] + 5 * (n[1] + 5 * n[2]))], expected, 2e-7 * expected);
  }
  const std::string grd3 = get("3DRHOOthpp.grd");
  EXPECT_EQ(lines(grd3)[1], "CREATED_BY_VQBAS  RHOO");
  EXPECT_EQ(values_after(grd3, "! Values").size(), 75u);

  // The drawing: the plotter file starts with its area, the EPS page holds
  // what it draws inside its bounding box.
  // The plot and its strip, 8.5 x 4.8 cm, drawn to scale in a square area.
  EXPECT_EQ(lines(get("surfrhoo.hpg"))[0], "IP  1000   500  3000  2500;SC      0.      5.      0.      5.;");
  const std::string ps = get("surfrhoo.ps");
  const std::size_t at = ps.find("%%BoundingBox: ");
  ASSERT_NE(at, std::string::npos);
  const std::vector<double> declared = numbers(ps.substr(at + 15, ps.find('\n', at) - at - 15));
  if (!fs::exists("/usr/bin/gs")) GTEST_SKIP() << "ghostscript is not installed";
  const auto g = vqtest::run_program("/usr/bin/gs", {"-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=bbox", "surfrhoo.ps"});
  ASSERT_EQ(g.status, 0) << g.out;
  const std::size_t hi = g.out.find("%%HiResBoundingBox: ");
  ASSERT_NE(hi, std::string::npos) << g.out;
  const std::vector<double> found = numbers(g.out.substr(hi + 20));
  ASSERT_GE(found.size(), 4u);
  EXPECT_GE(found[0], declared[0]);
  EXPECT_GE(found[1], declared[1]);
  EXPECT_LE(found[2], declared[2]);
  EXPECT_LE(found[3], declared[3]);
  // Most of the page is drawn on: the frame, the strip and the contours.
  EXPECT_GT(found[2] - found[0], 0.9 * (declared[2] - declared[0] - 2));
  // The page is not at the strip's scale of 1 A/cm: the listing gives the
  // scale it has, which puts the 4.8 A of the map's height (the frame, the
  // highest and lowest thing drawn) where ghostscript finds them.
  const std::string key = " Scale of the PostScript page   : ";
  const std::size_t line = listing().find(key);
  ASSERT_NE(line, std::string::npos) << listing();
  const double scale = std::stod(listing().substr(line + key.size(), 8));
  EXPECT_NEAR(4.8 / scale, (found[3] - found[1]) * 2.54 / 72, 0.05) << scale;
}

// The plane of three atoms given by ATOM lines, and by points on them. A
// point on an atom is the atom: the same nuclei, molecular graph and map as
// the ATOM lines give, with a message for each point taken. thpp: F(1), C(1)
// and C(2), by Cartesian points to the listing's four decimals and by
// fractional ones as in the parameter file (9 bond critical points of the
// ring and its substituents, 9 nuclei); a point 0.02 A off an atom stays a
// point. Magnesite: the carbonate group's plane by the fractional positions
// of C(1) and two of its O(1) images (the 3 C-O bond critical points, where
// the independent search of magnesite_cps.txt has them; 12 nuclei).
TEST_F(Plots, PlaneByPointsOnItsAtoms) {
  struct Case {
    const char* points;
    bool atoms;  // the picture of the ATOM lines
  };
  struct Plane {
    std::function<void(const std::string&)> model;  // writes the structure with its VQBAS section
    std::string head, stem;
    std::size_t bcps, nuclei;
    std::array<const char*, 2> taken;  // the messages of points A and C on their atoms
    double bond_rho;                   // the reference's set of the graph's bond points; 0: none
    std::vector<Case> cases;           // the first: by ATOM lines
  };
  const Plane planes[] = {
      {[&](const std::string& s) { thpp(s); },
       "SIZE nat 1000 napl 100\n",
       "thpp",
       9,
       9,
       {" INFO *** PL2DFI *** POINT-A LIES ON ATOM F(1) (CELL ATOM 1, TRANSLATION   0  0  0,",
        " POINT-C LIES ON ATOM C(2) (CELL ATOM 33, TRANSLATION   0  0  1, 0.0000 ANG OFF): THE ATOM IS TAKEN"},
       0,
       {{"ATOM 1 0 0 0\nATOM 41 0 0 0\nATOM 33 0 0 1\n", true},
        {"POINT CAR 1.0733 6.2166 7.4124\nPOINT CAR 1.3338 6.6707 8.6685\nPOINT FRA 0.189058 0.403551 1.003480\n",
         true},
        {"POINT FRA 0.167026 0.426529 0.762260\nPOINT FRA 0.206680 0.457685 0.891439\n"
         "POINT FRA 0.189058 0.403551 1.003480\n",
         true},
        {"POINT CAR 1.0733 6.2166 7.4324\nATOM 41 0 0 0\nATOM 33 0 0 1\n", false}}},
      {[&](const std::string& s) { topology_fixture("magnesite", s); },
       "SIZE napl 2000\nCGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5\nMPAR  rcut 4.0d0  dstep 5.d-3  au iam esp\n",
       "mgco3",
       3,
       12,
       {" INFO *** PL2DFI *** POINT-A LIES ON ATOM C(1) (CELL ATOM 9, TRANSLATION   0  0  0,",
        " POINT-C LIES ON ATOM O(1) (CELL ATOM 4, TRANSLATION   0  0  0, 0.0000 ANG OFF): THE ATOM IS TAKEN"},
       2.559417,
       {{"ATOM 9 0 0 0\nATOM 3 0 0 0\nATOM 4 0 0 0\n", true},
        {"POINT FRA 0.25 0.25 0.25\nPOINT FRA 0.4894 0.0106 0.25\nPOINT FRA 0.25 0.4894 0.0106\n", true}}},
  };
  const CellReference ref = read_cp_reference("magnesite_cps.txt");
  for (const Plane& p : planes) {
    // Each structure in an emptied directory (thpp's vq.res would be read).
    for (const auto& e : fs::directory_iterator(fs::current_path())) fs::remove_all(e.path());
    const std::string rest = "XRANGE -3.0 3.0 0.1 -2.4 2.4 0.1\nORIGIN 5 0 0 0 0.5\nFILE '" + p.stem +
                             "' A4 0.8 'Plane'\n"
                             "PL2D *MOLGRAPH nstar 10 rmax 3.0 run cut 0 0 toler 0.5 0.3 plane thr 1.9 *tr1 *tr2 *tr3\n"
                             "PL2D *RHOO nstar 10 rmax 3.0\n";
    std::string graph, info, grid;
    for (const Case& c : p.cases) {
      p.model(p.head + "PL2D GENERAL\n" + c.points + rest);
      ASSERT_EQ(vqbas().status, 0) << c.points << listing();
      if (c.points == p.cases[0].points) {
        graph = get("MOLGRAPH" + p.stem);
        info = get("MAPOUTIN" + p.stem);
        grid = get("rhoo2D.grd");
        EXPECT_EQ(occurrences(graph, "  1  0\n"), p.bcps) << p.stem;
        EXPECT_EQ(numbers(lines(info)[8]), std::vector<double>{double(p.nuclei)}) << p.stem;
        if (p.bond_rho == 0) continue;
        // The bond points of the graph (bohr, after their record's "1 0")
        // are images of the reference's set.
        const Cell cell = cell_of(listing());
        const auto l = lines(graph);
        for (std::size_t k = 0; k + 1 < l.size(); ++k) {
          if (l[k] != "  1  0") continue;
          const std::vector<double> x = numbers(l[k + 1]);
          ASSERT_EQ(x.size(), 3u);
          const Vec3 f = cell.frac({x[0] * kA0, x[1] * kA0, x[2] * kA0});
          double nearest = 1e30;
          for (const ReferenceSet& s : ref.sets)
            if (s.type == "(3,-1)" && std::abs(s.rho - p.bond_rho) < 1e-6)
              for (const Vec3& y : s.images) nearest = std::min(nearest, cell.separation(f, y));
          EXPECT_LT(nearest, 1e-4) << p.stem << " " << l[k + 1];
        }
        continue;
      }
      EXPECT_EQ(get("MOLGRAPH" + p.stem) == graph, c.atoms)
          << c.points << occurrences(get("MOLGRAPH" + p.stem), "  1  0\n") << " bond critical points";
      EXPECT_EQ(get("MAPOUTIN" + p.stem) == info, c.atoms) << c.points;
      EXPECT_EQ(get("rhoo2D.grd") == grid, c.atoms) << c.points;
      for (const char* m : p.taken) EXPECT_EQ(has(m), c.atoms) << c.points << m;
      EXPECT_EQ(has(" POINT_A "), !c.atoms) << c.points;
    }
  }
}

// A window that is not centred on the plot's origin (H(1), with H(2) 0.74
// A along x) and whose range along x is no whole number of steps: 26 nodes
// from -1.0 to 1.5 A (1.55 asked for), 17 from -0.6 to 1.0. Every file
// places the nodes where they were computed: the SURFER range and the
// information file end on the last node; the 2D grid's origin line is the
// nodes' centre in the plot frame of its objects, so that a viewer placing
// the nodes by the header puts the density maximum on H(1).
TEST_F(Plots, PlaneMapFilesPlaceTheirNodes) {
  hydrogens({}, kPair,
            "PL2D GENERAL\nATOM 1 0 0 0\nATOM 2 0 0 0\nPOINT CAR 5.0 6.0 5.0\nRANGE -1.0 1.55 0.1 -0.6 1.0 0.1\n"
            "ORIGIN 4\nFILE 'h2' A4 0.5 'Hydrogen molecule'\nPL2D *RHOO nstar 4 radius 3.0\n");
  ASSERT_EQ(vqbas().status, 0) << listing();
  const auto surfer = lines(get("SURFRHOOh2"));
  EXPECT_EQ(surfer[1], "  26  17");
  for (const auto& [k, range] : {std::pair{2, std::array<double, 3>{-1.0, 1.5, 0.1}}, {3, {-0.6, 1.0, 0.1}}}) {
    const std::vector<double> v = numbers(surfer[std::size_t(k)]);
    ASSERT_EQ(v.size(), 3u);
    for (std::size_t q = 0; q < 3; ++q) EXPECT_NEAR(v[q], range[q] / kA0, 1e-7) << k << " " << q;
  }
  const auto info = lines(get("MAPOUTINh2"));
  EXPECT_NEAR(numbers(info[2])[0], 2.5 / kA0, 1e-4);
  EXPECT_NEAR(numbers(info[2])[1], 1.6 / kA0, 1e-4);
  EXPECT_NEAR(numbers(info[4])[1], 1.5 / kA0, 1e-4);

  const std::string grd = get("rhoo2D.grd");
  const auto l = lines(grd);
  EXPECT_EQ(l[4], "             26             17              0");
  EXPECT_EQ(l[5], "         0.2500         0.2000         0.0000");
  EXPECT_EQ(l[6], "         2.5000         1.6000         0.0000");
  EXPECT_EQ(l[9].rfind("H(1)", 0), 0u);
  for (const double c : numbers(l[9].substr(8, 37))) EXPECT_NEAR(c, 0.0, 1e-5);
  const std::vector<double> values = values_after(grd, "! Values");
  ASSERT_EQ(values.size(), 26u * 17u);
  const std::size_t top = std::size_t(std::max_element(values.begin(), values.end()) - values.begin());
  const double x = 0.25 - 2.5 / 2 + double(top % 26) * 2.5 / 25, y = 0.2 - 1.6 / 2 + double(top / 26) * 1.6 / 16;
  EXPECT_NEAR(x, 0.0, 1e-9);
  EXPECT_NEAR(y, 0.0, 1e-9);
}

TEST_F(Plots, PlaneMapLimitsAndErrors) {
  struct Case {
    std::string section;
    const char* message;  // empty: a normal run
  };
  const std::string map = "PL2D *RHOO nstar 4 radius 3.0\n";
  const Case cases[] = {
      {general("0.0 59.9 0.1  0.0 0.0 0.1") + map, ""},
      {general("0.0 60.0 0.1  0.0 0.0 0.1") + map,
       " ERROR *** PL2DFI *** TOO MANY NX GRID POINTS.INCREASE LOCAL PARAMETER NPMAX       601"},
      {map, " ERROR *** MAINTOP *** PL2D SECTION MUST START WITH 'GENERAL' INSTRUCTION"},
      {"PL2D GENERAL\nATOM 1 0 0 0\nATOM 2 0 0 0\nPOINT CAR 5 6 5\nRANGE 0 1 0.1 0 1 0.1\nORIGIN 5\n"
       "FILE 'h2' A4 0.5 title\n",
       " ERROR *** MAINTOP *** ERROR READING PL2D FILENAME/TITLE"},
      {general("0 1 0.1 0 1 0.1") + "PL2D *RHOX\n", " ERROR *** MAINTOP *** UNKNOWN MAP TYPE (RHOX) IN PL2D SECTION"},
      {"PL2D GENERAL\nATOM 3 0 0 0\nATOM 2 0 0 0\nPOINT CAR 5 6 5\nRANGE 0 1 0.1 0 1 0.1\nORIGIN 5\n"
       "FILE 'h2' A4 0.5 'title'\n" + map,
       " ERROR *** PL2DFI *** ATOM SPECIFYING POINT-A DOES NOT EXIST"},
      {"PL2D GENERAL\nATOM 1 0 0 0\nATOM 2 0 0 0\nPOINT CAR 5.74 5 5\nRANGE 0 1 0.1 0 1 0.1\nORIGIN 5\n"
       "FILE 'h2' A4 0.5 'title'\n" + map,
       " ERROR *** PL2DFI *** THE POINTS A, B AND C OF THE PLANE MAP LIE ON ONE LINE"},
  };
  for (const Case& c : cases) {
    hydrogens({}, kPair, c.section);
    const auto r = vqbas();
    if (*c.message == 0) {
      ASSERT_EQ(r.status, 0) << listing();
      EXPECT_EQ(lines(get("SURFRHOOh2"))[1], " 600   1");
      EXPECT_EQ(values_after(get("SURFRHOOh2"), "DSAA", 4).size(), 600u);
      EXPECT_EQ(values_after(get("rhoo2D.grd"), "! Values").size(), 600u);
    } else {
      EXPECT_EQ(r.status, 1) << c.section;
      EXPECT_TRUE(has(c.message)) << c.message << "\n" << listing();
    }
  }
}

TEST_F(Plots, PlaneMapTestRunWritesNoMap) {
  hydrogens({}, kPair, general("-1 1 0.1 -1 1 0.1") + "PL2D *RHOO nstar 4 radius 3.0 *test\n");
  ASSERT_EQ(vqbas().status, 0) << listing();
  EXPECT_TRUE(has(" NORNAL RUN / TEST RUN              :   TEST"));
  EXPECT_TRUE(has("*** ATOMS/POINTS AND TRANSFORMED COORD.(ANG) IN THE PLOT REF. FRAME ***"));
  for (const char* f : {"SURFRHOOh2", "rhoo2D.grd", "MAPOUTINh2"}) EXPECT_FALSE(fs::exists(f)) << f;
}

// The plot frame: B along x, C in the upper half plane; the rotation rebuilt
// from the Euler angles has rows x, y and the normal.
TEST(PlotFrame, EulerAnglesOfTheThreeCases) {
  struct Case {
    Vec3 b, c;
    Vec3 angles;  // phi, theta, psi; NaN: not checked
  };
  const double n = std::nan("");
  const Case cases[] = {
      {{1, 1, 0}, {-1, 1, 0}, {315, 0, 0}},     // in the xy plane, C to the left of O->B
      {{1, 1, 0}, {1, -1, 0}, {45, 180, 0}},    // C to the right: the normal points down
      {{0, 0, 2}, {1, 1, 0}, {90, 90, 315}},    // B straight above O
      {{0, 0, -2}, {1, 1, 0}, {270, 90, 135}},  // and below
      {{1, 2, 3}, {-2, 0.5, 1}, {n, n, n}},
      {{0.3, -1, 0.2}, {0.1, 0.4, -2}, {n, n, n}},
  };
  for (const Case& c : cases) {
    const Vec3 ang = vq::topology::euler_angles(c.b, c.c);
    for (int k = 0; k < 3; ++k)
      if (!std::isnan(c.angles[std::size_t(k)])) { EXPECT_NEAR(ang[std::size_t(k)], c.angles[std::size_t(k)], 1e-9); }
    const auto rot = vq::topology::euler_rotation(ang);
    const Vec3 x = unit(c.b);
    const double cx = dot(c.c, x);
    const Vec3 y = unit({c.c[0] - cx * x[0], c.c[1] - cx * x[1], c.c[2] - cx * x[2]});
    const Vec3 z{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(rot[0][k], x[k], 1e-12);
      EXPECT_NEAR(rot[1][k], y[k], 1e-12);
      EXPECT_NEAR(rot[2][k], z[k], 1e-12);
    }
  }
  EXPECT_THROW(vq::topology::euler_angles({0, 0, 0}, {1, 0, 0}), vq::Error);
  EXPECT_THROW(vq::topology::euler_angles({1, 0, 0}, {-2, 0, 0}), vq::Error);
}

TEST_F(Plots, GradientTrajectoriesOfThePlane) {
  // Hydrogen atoms: the fans start about the density maximum, which is the
  // nucleus itself, 0.1 bohr out (0.2 when the paths are kept in the plane).
  vq::topology::Vqbas v;
  hydrogens({}, kPair, "");
  start(v);
  for (const auto& [force, radius] : {std::pair{"", 0.1}, {" *force", 0.2}}) {
    hydrogens({}, kPair, general("-1.5 1.5 0.1 -1.5 1.5 0.1") + "PL2D *TRAJGRAD nstar 4 radius 3.0 cut 0 0 tol 0.5 0.2 traj 8 0" +
                             force + "\nMAPOUT plot h2 TRAJGRAD\n");
    ASSERT_EQ(vqbas().status, 0) << listing();
    EXPECT_FALSE(fs::exists("SURFTRAJh2"));
    EXPECT_TRUE(fs::exists("MAPOUTINh2"));
    EXPECT_TRUE(fs::exists("trajgrad.hpg"));
    EXPECT_TRUE(fs::exists("trajgrad.ps"));
    // Eight downhill paths from each atom, in the plane.
    const auto text = lines(get("TRAJGRADh2"));
    int paths = 0;
    for (std::size_t k = 0; k < text.size();) {
      const auto head = numbers(text[k]);
      ASSERT_EQ(head.size(), 2u);
      EXPECT_EQ(head[1], 0.0);
      const int m = int(head[0]);
      ASSERT_GE(m, 2);
      const auto first = numbers(text[k + 1]);
      const double d = std::min(std::abs(first[0] - 4.63 / kA0), std::abs(first[0] - 5.37 / kA0));
      EXPECT_NEAR(std::hypot(d, first[1] - 5.0 / kA0), radius, 1e-6) << force;
      // Each point but the last was left downhill.
      double before = 1e30;
      for (int q = 1; q <= m; ++q) {
        const auto p = numbers(text[k + std::size_t(q)]);
        EXPECT_NEAR(p[2], 5.0 / kA0, 1e-6);
        const double rho = evaluate(v, {p[0], p[1], p[2]}, 0)[0];
        if (q < m) { EXPECT_LE(rho, before * (1 + 1e-12)); }
        before = rho;
      }
      k += std::size_t(m) + 1;
      ++paths;
    }
    EXPECT_EQ(paths, 16) << force;
  }
}

// A third atom 0.05 A beside the plane, 1.3 A from the pair: without the
// paths held in the plane its fan starts at its own height, 0.1 bohr from
// its nucleus, and runs out from it within the slab (started in the plane it
// climbed away from the nucleus and left the slab within a few steps).
TEST_F(Plots, FanOfAnAtomBesideThePlane) {
  const Vec3 h3{0.5, 0.63, 0.505};
  hydrogens({}, {kPair[0], kPair[1], h3},
            general("-1.5 1.5 0.1 -1.5 2.0 0.1") + "PL2D *TRAJGRAD nstar 4 radius 3.0 cut 0 0 tol 0.5 0.2 traj 8 0\n");
  ASSERT_EQ(vqbas().status, 0) << listing();
  const Vec3 nucleus{h3[0] * 10 / kA0, h3[1] * 10 / kA0, h3[2] * 10 / kA0};
  const auto text = lines(get("TRAJGRADh2"));
  int fans = 0;
  for (std::size_t k = 0; k < text.size();) {
    const int m = int(numbers(text[k])[0]);
    const auto first = numbers(text[k + 1]);
    if (std::hypot(first[0] - nucleus[0], first[1] - nucleus[1]) < 0.2) {
      ++fans;
      EXPECT_NEAR(std::hypot(first[0] - nucleus[0], first[1] - nucleus[1], first[2] - nucleus[2]), 0.1, 1e-3);
      EXPECT_GT(m, 10);
      for (int q = 1; q <= m; ++q) EXPECT_LT(std::abs(numbers(text[k + std::size_t(q)])[2] - 5.0 / kA0), 0.2 / kA0);
    }
    k += std::size_t(m) + 1;
  }
  EXPECT_EQ(fans, 8);
}

// The molecular graph of the hydrogen molecule in its plane: one bond
// critical point at the midpoint, marked, with the paths along its
// eigenvectors: along the bond uphill to each nucleus (kind 3), across it
// downhill (kinds 1 and 2); kept in the plane only the bond path is drawn.
TEST_F(Plots, MolecularGraphOfThePlane) {
  vq::topology::Vqbas v;
  hydrogens({}, kPair, "");
  start(v);
  const Vec3 mid{5.0 / kA0, 5.0 / kA0, 5.0 / kA0};
  const double nucleus = 0.37 / kA0;
  struct Case {
    const char* line;
    std::string type;
    std::vector<int> kinds;  // of the paths after the marker, in order
  };
  const Case cases[] = {
      {"PL2D *MOLGRAPH nstar 4 radius 3.0 run cut 0 0 tol 0.5 0.2 force thr 2.0 *ev1 *ev2 *ev3", "MOLGRAPH",
       {1, 1, 2, 2, 3, 3}},
      {"PL2D *TRAJMOLG nstar 4 radius 3.0 run cut 0 0 tol 0.5 0.2 *force thr 2.0 4 0 *ev1 ev2 *ev3", "TRAJMOLG",
       {3, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    hydrogens({}, kPair, general("-1.5 1.5 0.1 -1.5 1.5 0.1") + c.line + "\nMAPOUT plot h2 " + c.type + "\n");
    ASSERT_EQ(vqbas().status, 0) << listing();
    for (const char* ext : {".hpg", ".ps"}) EXPECT_TRUE(fs::exists(vq::lower_case(c.type) + ext)) << c.type << ext;
    const auto text = lines(get(c.type + "h2"));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text[0], "  1  0");
    const auto marker = numbers(text[1]);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(marker[k], mid[k], 1e-6);
    std::vector<int> kinds;
    for (std::size_t k = 2; k < text.size();) {
      const auto head = numbers(text[k]);
      ASSERT_EQ(head.size(), 2u);
      const int m = int(head[0]), kind = int(head[1]);
      kinds.push_back(kind);
      const auto last = numbers(text[k + std::size_t(m)]);
      const auto first = numbers(text[k + 1]);
      if (kind != 0) {
        ASSERT_GE(m, 2);
        for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(first[a], mid[a], 1e-6);
      }
      if (kind == 3) {
        // Up the bond to within a step of a nucleus, on the axis.
        EXPECT_NEAR(std::abs(last[0] - mid[0]), nucleus, 0.03) << c.line;
        EXPECT_NEAR(last[1], mid[1], 1e-6);
        EXPECT_NEAR(last[2], mid[2], 1e-6);
      } else if (kind != 0) {
        // Across the bond in the plane of symmetry, away from the midpoint.
        EXPECT_NEAR(last[0], mid[0], 1e-6);
        EXPECT_GT(std::hypot(last[1] - mid[1], last[2] - mid[2]), 0.05);
      }
      if (std::string(c.line).find("*force") != std::string::npos)
        for (int q = 1; q <= m; ++q) {
          EXPECT_NEAR(numbers(text[k + std::size_t(q)])[2], mid[2], 1e-6);
        }
      k += std::size_t(m) + 1;
    }
    EXPECT_EQ(kinds, c.kinds) << c.line;
  }
  EXPECT_FALSE(has("*** MOLGRA ***")) << listing();
}

// PL3D on hydrogen atoms: a fractional box writes the SY files only; the
// point counts; the files' box that of the nodes; an atom on a face of the
// box is in it.
TEST_F(Plots, GridsOfTheBox) {
  hydrogens({}, {{0.5, 0.5, 0.5}},
            "PL3D GENERAL FRA\n 0.4 0.6 0.1\n 0.4 0.6 0.1\n 0.4 0.6 0.1\n 'box'\nPL3D *PLOT RHOO\n"
            "PL3D GENERAL CAR\n 5.0 6.0 0.5\n 5.0 6.0 0.3\n 4.0 5.0 1.0\n 'car'\nPL3D *PLOT LAPM\n"
            "PL3D GENERAL CAR\n 0.0 60.0 0.1\n 0 0 1\n 0 0 1\n 'wide'\nPL3D *PLOT RHOO\n");
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_TRUE(fs::exists("3DRHOObox"));
  EXPECT_FALSE(fs::exists("3DRHOObox.grd"));
  EXPECT_FALSE(fs::exists("3DRHOObox.stf"));
  EXPECT_EQ(lines(get("3DRHOObox"))[0], "   3   3   3");
  // The files give the box of the nodes: along y 4 nodes 0.3 A apart, 5.0
  // to 5.9 A (not to the 6.0 asked for), and the atom from their centre.
  const std::string grd = get("3DLAPMcar.grd");
  EXPECT_EQ(lines(grd)[4], "              3              4              2");
  EXPECT_EQ(lines(grd)[5], "         0.0000         0.0000         0.0000");
  EXPECT_EQ(lines(grd)[6], "         1.0000         0.9000         1.0000");
  EXPECT_EQ(lines(grd)[8], "         1");
  EXPECT_EQ(lines(grd)[9], "H(1)      -0.50000  -0.45000   0.50000 ATOM");
  EXPECT_EQ(lines(get("3DLAPMcar.stf"))[5], "BOUNDS     5.000000    6.000000    5.000000    5.900000    4.000000    5.000000");
  EXPECT_EQ(numbers(lines(get("3DLAPMcar"))[2]), (std::vector<double>{5.0, 5.9, 0.3}));
  EXPECT_EQ(values_after(grd, "! Values").size(), 24u);
  EXPECT_TRUE(has(" ERROR *** PL3DFI *** TOO MANY NX GRID POINTS.INCREASE LOCAL PARAMETER NPMAX       601"));
}

// A ray file of unique atom 1 of the hydrogen cube (a sphere of radius r
// bohr on a 4 x 8 grid of directions), with what ends the block.
std::string ray_file(double r, const std::string& end, int ni = 4, int nj = 8) {
  std::string s = "\n Serial number of ATOM/NNA =      1\n two\n lines\n";
  char buf[160];
  for (int i = 1; i <= ni; ++i)
    for (int j = 1; j <= nj; ++j) {
      std::snprintf(buf, sizeof buf, " %6d %18.10f %6d %18.10f  %18.10f\n", i, (i - 0.5) * kPi / ni, j,
                    (j - 1) * 2 * kPi / nj, r);
      s += buf;
    }
  return s + end;
}

TEST_F(Plots, BasinGridFromRayFiles) {
  hydrogens({}, {{0.5, 0.5, 0.5}, {0.2, 0.2, 0.2}},
            "VZ3D *plot\nFILES a.rays b.rays\nBASINS H(1)\nRANGE *auto\nGRID step 0.25 0.25 0.25 0.0\nEND VZ3D\n");
  // The first file's block ends at a line blank in its first seven columns
  // (whatever stands further right), the second's at the end of the file.
  put("a.rays", ray_file(1.0, "        9 9 9\n" + ray_file(3.0, "geometry    angstrom\n")));
  put("b.rays", ray_file(2.0, ""));
  ASSERT_EQ(vqbas().status, 0) << listing();
  EXPECT_TRUE(has("   N. OF RAYS READ FOR ATOM H(1)    :            32"));
  EXPECT_TRUE(has(" RADIUS TO ACCEPT GRID POINTS (ANG) :       0.43301"));
  EXPECT_TRUE(has("     30 RAYS OF ATOM H(1) ALREADY PROCESSED"));
  EXPECT_FALSE(has("     32 RAYS OF ATOM H(1) ALREADY PROCESSED"));
  // The later block replaces the earlier: a sphere of 2 bohr about the
  // atom; the automatic box has the outermost points on its faces.
  const std::string grd = get("basin.grd");
  const auto l = lines(grd);
  EXPECT_EQ(l[0], "3DGRDFIL  0");
  EXPECT_EQ(l[1], "ATOMIC_BASIN  TEST");
  // The header places the nodes as they were marked: n of them from the
  // lower corner by the step, the dimensions (n - 1) steps (the box is 1.96
  // A wide along x, its 8 nodes 1.75 A), the atom given from their centre.
  const auto counts = numbers(l[4]);
  const auto origin = numbers(l[5]);
  const auto dims = numbers(l[6]);
  const double reach = 2.0 * kA0 * std::sin(3 * kPi / 8), height = 2.0 * kA0 * std::cos(kPi / 8);
  EXPECT_EQ(counts, (std::vector<double>{8, 8, 8}));
  EXPECT_EQ(origin, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(dims, (std::vector<double>{1.75, 1.75, 1.75}));
  EXPECT_EQ(l[8], "         1");
  const std::vector<double> atom = numbers(l[9].substr(8, 30));
  const std::vector<double> expected{reach - 0.875, reach - 0.875, height - 0.875};
  for (std::size_t a = 0; a < 3; ++a) EXPECT_NEAR(atom[a], expected[a], 1e-5) << a;
  // Every node a viewer puts where the header says is marked when it lies
  // within the radius of a ray end (the sphere's 32 points), and only then.
  const std::vector<double> marks = values_after(grd, "! Values");
  ASSERT_EQ(marks.size(), std::size_t(counts[0] * counts[1] * counts[2]));
  const double radius = 0.43301;
  int marked = 0;
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        const double m = marks[std::size_t(i + 8 * (j + 8 * k))];
        EXPECT_TRUE(m == 0.0 || m == 100.0);
        marked += m == 100.0 ? 1 : 0;
        const Vec3 node{-0.875 + 0.25 * i - atom[0], -0.875 + 0.25 * j - atom[1], -0.875 + 0.25 * k - atom[2]};
        double nearest = 1e30;
        for (int it = 1; it <= 4; ++it)
          for (int jp = 1; jp <= 8; ++jp) {
            const double th = (it - 0.5) * kPi / 4, ph = (jp - 1) * 2 * kPi / 8, r = 2.0 * kA0;
            nearest = std::min(nearest, std::hypot(node[0] - r * std::sin(th) * std::cos(ph),
                                                   node[1] - r * std::sin(th) * std::sin(ph),
                                                   node[2] - r * std::cos(th)));
          }
        if (std::abs(nearest - radius) > 1e-4) EXPECT_EQ(m == 100.0, nearest < radius) << i << " " << j << " " << k;
      }
  EXPECT_GT(marked, 0);
  EXPECT_LT(marked, int(marks.size()));

  // Fewer than ten rays: a progress line for each.
  put("a.rays", ray_file(1.0, "", 1, 3));
  hydrogens({}, {{0.5, 0.5, 0.5}}, "VZ3D *plot\nFILES a.rays\nBASINS ALL\nRANGE 4.0 4.0 4.0 6.0 6.0 6.0\nGRID 0.25 0.25 0.25 0.0\nEND VZ3D\n");
  ASSERT_EQ(vqbas().status, 0) << listing();
  for (const char* l : {"      1 RAYS OF ATOM H(1) ALREADY PROCESSED", "      3 RAYS OF ATOM H(1) ALREADY PROCESSED"})
    EXPECT_TRUE(has(l)) << l;
  EXPECT_EQ(numbers(lines(get("basin.grd"))[4]), (std::vector<double>{9, 9, 9}));

  // An atom to draw without data stops after the listing of the atoms.
  hydrogens({}, {{0.5, 0.5, 0.5}, {0.2, 0.2, 0.2}}, "VZ3D *plot\nFILES a.rays\nBASINS H(2)\nEND VZ3D\n");
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_TRUE(has(" PLOT ATOMIC BASINS FOR ATOM(S)     : H(2)"));
  EXPECT_TRUE(has(" ERROR *** VIZ3D *** NO BASIN DATA FOR ATOM H(2)"));
  hydrogens({}, {{0.5, 0.5, 0.5}}, "VZ3D *plot\nFILES a.rays\nBASINS H(7)\nEND VZ3D\n");
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_TRUE(has(" ERROR *** MAINTOP *** VZ3D : ATOM H(7) DOES NOT EXIST - CHECK YOUR INPUT"));
}

TEST(BasinGrid, MarksWithinTheRadius) {
  // Exact single-precision coordinates: nodes 0, 0.5, ... 3 on each axis.
  const std::vector<float> axis = vq::topology::grid_axis(0.0, 3.2, 0.5);
  ASSERT_EQ(axis.size(), 7u);
  std::vector<float> marks(343, 0.0f), brute(343, 0.0f);
  const std::vector<std::array<float, 3>> points{{1.0f, 1.0f, 1.0f}, {2.75f, 0.25f, 3.0f}, {0.1f, 2.9f, 1.3f}};
  for (const auto& p : points) {
    vq::topology::mark_nodes(axis, axis, axis, p, 0.5, marks);
    for (std::size_t k = 0; k < 7; ++k)
      for (std::size_t j = 0; j < 7; ++j)
        for (std::size_t i = 0; i < 7; ++i) {
          const double dx = axis[i] - p[0], dy = axis[j] - p[1], dz = axis[k] - p[2];
          if (std::sqrt(dx * dx + dy * dy + dz * dz) <= 0.5) brute[i + 7 * (j + 7 * k)] = 100.0f;
        }
  }
  EXPECT_EQ(marks, brute);
  // A node at exactly the radius is marked: (1, 1, 1) has six of them.
  EXPECT_EQ(marks[2 + 7 * (2 + 7 * 1)], 100.0f);
  EXPECT_EQ(marks[2 + 7 * (1 + 7 * 2)], 100.0f);
}

// MAPOUT on files written here: the strip beside a tall plot, the nuclei
// near the plane, path records and the stops of mismatched grids.
class Drawing : public Plots {
protected:
  // A plot of w x h cm at 1 bohr per cm, nodes 0.5 bohr apart, the plane
  // the xy plane through the origin (Euler angles 0).
  void info(const std::string& stem, double w, double h, const std::vector<Vec3>& nuclei) {
    std::string s = "Test plot\n 2\n" + vq::ff::format("(6G13.5)", w, h, 1.0) + "\n" +
                    vq::ff::format("(6G13.5)", 0.0, 0.0, 0.0, 0.0, 0.0, 0.0) + "\n" +
                    vq::ff::format("(6G13.5)", 0.0, w, 0.5) + "\n" + vq::ff::format("(6G13.5)", 0.0, h, 0.5) +
                    "\n 0 0\n-1\n " + std::to_string(nuclei.size()) + "\n";
    for (const Vec3& p : nuclei) s += vq::ff::format("(3f12.5)", p) + "\n";
    put("MAPOUTIN" + stem, s);
  }
  void surfer(const std::string& name, int nx, int ny, double xmin, double value) {
    std::string s = "DSAA\n" + vq::ff::format("(2I4)", nx, ny) + "\n" +
                    vq::ff::format("(8(E15.8,1X))", xmin, xmin + 0.5 * (nx - 1), 0.5) + "\n" +
                    vq::ff::format("(8(E15.8,1X))", 0.0, 0.5 * (ny - 1), 0.5) + "\n" + vq::ff::format("(8(E15.8,1X))", 0.0, 0.0) + "\n";
    for (int j = 0; j < ny; ++j) s += vq::ff::format("(8(E15.8,1X))", std::vector<double>(std::size_t(nx), value)) + "\n";
    put(name, s);
  }
};

TEST_F(Drawing, StripNucleiAndPaths) {
  // 3 x 8 cm: taller than wide, the strip stands left of the plot.
  info("t", 3.0, 8.0, {{1.0, 1.0, 0.0}, {2.0, 3.0, 0.5}, {2.5, 5.0, 2.0}});
  put("MOLGRAPHt", "  1  0\n     9.00000000     1.00000000     0.00000000\n"
                   "  1  0\n     2.00000000     2.00000000     0.00000000\n"
                   "  3  3\n     1.00000000     1.00000000     0.00000000\n"
                   "     1.50000000     2.00000000     0.00000000\n     2.00000000     3.00000000     0.00000000\n");
  hydrogens({}, {{0.5, 0.5, 0.5}}, "MAPOUT plot t MOLGRAPH\n");
  ASSERT_EQ(vqbas().status, 0) << listing();
  const auto hpgl = lines(get("molgraph.hpg"));
  EXPECT_EQ(hpgl[0], "RO90;IP;");
  // The strip's rectangle from -0.5 m to -2.5 m (A4: m = 1 cm).
  const auto strip = std::find(hpgl.begin(), hpgl.end(), "SP    6;");
  ASSERT_LT(strip + 2, hpgl.end());
  EXPECT_EQ(strip[1], "PU-0.500, 0.000;");
  EXPECT_EQ(strip[2], "PD-2.500, 0.000;");
  // Nuclei: a full cross in the plane (2 strokes), an open one 0.5 cm
  // above it (4 strokes), none 2 cm above.
  std::size_t pen5 = 0;
  int strokes = 0;
  for (std::size_t k = 0; k < hpgl.size(); ++k)
    if (hpgl[k] == "SP    5;") {
      ++pen5;
      for (std::size_t q = k + 1; q < hpgl.size() && hpgl[q] != "SP    1;"; ++q) strokes += hpgl[q].rfind("PD", 0) == 0;
    }
  EXPECT_EQ(pen5, 2u);
  EXPECT_EQ(strokes, 2 + 4);
  // One dot (the critical point inside the frame), the bond path in full.
  EXPECT_EQ(std::count_if(hpgl.begin(), hpgl.end(), [](const std::string& l) { return l.rfind("CI", 0) == 0; }), 1);
  EXPECT_NE(std::find(hpgl.begin(), hpgl.end(), "PW  2.000;"), hpgl.end());
  EXPECT_NE(std::find(hpgl.begin(), hpgl.end(), "PD 2.000, 3.000;"), hpgl.end());
  EXPECT_FALSE(has("Total number of cont. levels"));
}

TEST_F(Drawing, DifferenceMapsAndTheirStops) {
  info("a", 4.0, 3.0, {});
  surfer("SURFLAPMa", 9, 7, 0.0, 0.3);
  surfer("SURFLAPMb", 9, 7, 0.0, 0.1);
  hydrogens({}, {{0.5, 0.5, 0.5}}, "MAPOUT *diff lapm a b\n");
  ASSERT_EQ(vqbas().status, 0) << listing();
  EXPECT_TRUE(has(" Names of          data files : SURFLAPMa"));
  EXPECT_TRUE(fs::exists("PL2D_DIFF"));
  EXPECT_TRUE(fs::exists("PL2D_DIFF.ps"));
  EXPECT_NE(get("vqbas.out").find("Scalar function     Lap1-Lap2"), std::string::npos);

  // Windows that differ in the last digit; grids of another size.
  surfer("SURFLAPMb", 9, 7, 1e-7, 0.1);
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_TRUE(has(" The two function files refer to different xy windows"));
  surfer("SURFLAPMb", 9, 6, 0.0, 0.1);
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_TRUE(has(" The two function files contain a different number of grid points"));
  surfer("SURFLAPMa", 8, 7, 0.0, 0.1);
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_TRUE(has(" The SURFER... file does not match the size given"));
  EXPECT_TRUE(has(" (SURFLAPMa: 8 x 7 points; the plane: 9 x 7)"));
  // A grid cut short, and one with a value that is no number: the line is named.
  surfer("SURFLAPMa", 9, 7, 0.0, 0.1);
  surfer("SURFLAPMb", 9, 7, 0.0, 0.1);
  const std::string whole = get("SURFLAPMa");
  put("SURFLAPMa", whole.substr(0, whole.size() - 200));
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_TRUE(has(" ERROR *** MAPOUT *** ERROR READING FILE SURFLAPMa, LINE 1"));
  std::string nan = whole;
  nan.replace(nan.find("0.10000000E+00"), 14, "           NaN");
  put("SURFLAPMa", nan);
  EXPECT_EQ(vqbas().status, 1);
  EXPECT_TRUE(has(" ERROR *** MAPOUT *** ERROR READING FILE SURFLAPMa, LINE 6"));
}

TEST_F(Drawing, PostScriptFileThatCannotBeWritten) {
  info("c", 4.0, 3.0, {});
  surfer("SURFRHOOc", 9, 7, 0.0, 0.3);
  fs::create_directory("surfrhoo.ps");
  hydrogens({}, {{0.5, 0.5, 0.5}}, "MAPOUT plot c RHOO\nMAPOUT plot missing RHOO\n");
  EXPECT_EQ(vqbas().status, 1);
  // A directory of the file's name is refused when the file is opened.
  EXPECT_TRUE(has(" WARNING *** MAPOUT *** CANNOT OPEN THE POSTSCRIPT FILE surfrhoo.ps: ONLY THE HPGL FILE surfrhoo.hpg IS WRITTEN"));
  EXPECT_TRUE(fs::exists("surfrhoo.hpg"));
  EXPECT_TRUE(has(" ERROR *** MAPOUT *** FILE NOT FOUND : MAPOUTINmissing"));
}

}  // namespace
