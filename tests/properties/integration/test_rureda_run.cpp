// RUREDA and CRYSTAL in the properties program on hydrogen atoms with exact
// 1s densities (fixture h1: one atom at (1, 0, 0) A, a centre of symmetry
// at the origin): the isolated atom against the closed forms of the 1s
// density, the pair made by APPLY against an independent quadrature of its
// half-space basins (h2_basin_reference.txt), the crystal fragment and its
// unit-cell listing, and the same results on one and on three threads.
#include "../eval/eval_support.hpp"

#include <cctype>
#include <cmath>
#include <fstream>
#include <algorithm>
#include <map>

#include "../../common/env_guard.hpp"

namespace {

using namespace evaltest;

class RuredaRun : public EvalDir {
protected:
  // The values of one listed quantity (9 blanks, the 6-character label),
  // one per atom in listing order.
  std::vector<double> values(const std::string& label) {
    std::vector<double> out;
    const std::string key = std::string(9, ' ') + label;
    for (const auto& l : lines_of(get("vq_eval.out")))
      if (l.size() > 15 && l.compare(0, 15, key) == 0) out.push_back(std::stod(l.substr(15)));
    return out;
  }
  double value(const std::string& label) {
    const auto v = values(label);
    EXPECT_EQ(v.size(), 1u) << label;
    return v.empty() ? 0.0 : v[0];
  }
  // A text without the lines that hold CPU times.
  static std::string without_times(const std::string& text) {
    std::string out;
    for (const auto& l : lines_of(text))
      if (l.find("CPU time") == std::string::npos && l.find("atomic basin integration =") == std::string::npos &&
          l.find("  total = ") == std::string::npos)
        out += l + "\n";
    return out;
  }
  // label -> value of the reference file.
  static std::map<std::string, double> reference() {
    std::map<std::string, double> r;
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/properties/integration/h2_basin_reference.txt");
    std::string name;
    for (double v; in >> name >> v;) r[name] = v;
    return r;
  }
};

// One atom: every ray reaches rmax, and the basin integrals are those of
// the 1s density, N = 1, <r^n> = 1, 1.5, 3, 7.5, 22.5 for n = -1..4, the
// Shannon entropy 3 + ln(pi), the volume of the 8 A sphere.  Also: a
// property other than RHO and ESP integrates nothing, UNIQ wins over
// SELECT, and INTEGR chooses the path integrator.  The second run, in
// atomic units (the sections carry "Atomic Units" and the bare values),
// leaves the radius to the critical points: there is none, the radius is
// 0.95e20 (reported) and the rays start at rmax.
TEST_F(RuredaRun, IsolatedAtom) {
  for (const bool au : {false, true}) {
    setup("h1", std::string(au ? "SELECT *AU\n" : "") +
                    "INTEGR *BS 1e-6 0.01\nPROPERTY *ELF\nRUREDA atoms\nPROPERTY *RHO\nQUADINT 2 50 6\n"
                    "RUREDA step 0.05 0 8\n" + (au ? "" : "RUREDA spheres H(1) 0.3\n") +
                    "RUREDA atoms all *uniq *select H(1)\n");
    const auto r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has("\n RurEda :: Only RHO and ESP are supported !\n"));
    EXPECT_EQ(grep("INTEGRATED PROPERTIES OF TOPOLOGICAL ATOMS IN THE FIELD OF RHO").size(), 1u);
    EXPECT_TRUE(has(" Search step along integration ray =       0.050000 Angstroms\n"
                    " Accuracy in surface determination =       0.001000 Angstroms\n"
                    " Maximum length of integration ray =         8.0000 Angstroms\n"
                    " Number of nuclei in a cluster around integrated atom =      1\n"));
    EXPECT_TRUE(has(" ODE Integrator = Bulirsch-Stoer\n Required accuracy of integration =     1.000000E-06\n"));
    EXPECT_TRUE(has(" Integrate ALL UNIQUE atoms\n"));
    if (au) {
      EXPECT_TRUE(has(" No critical point found: the beta sphere of H(1) has the radius 0.95E+20"));
      EXPECT_TRUE(has("\nRUREDA spheres H(1) 9.500E+19\n"));
    } else {
      EXPECT_TRUE(has("\n  0.300 H(1)    ,\n"));
      EXPECT_FALSE(has("Beta sphere radii not specified"));
    }

    EXPECT_NEAR(value("     N"), 1.0, 1e-6);
    EXPECT_LT(std::abs(value("     L")), 1e-8);
    const double moments[5] = {1.0, 1.5, 3.0, 7.5, 22.5};  // <r^n>, n = -1, 1, 2, 3, 4
    const char* labels[5] = {" R(-1)", " R(+1)", " R(+2)", " R(+3)", " R(+4)"};
    for (int n = 0; n < 5; ++n) EXPECT_NEAR(value(labels[n]), moments[n], 2e-6 * moments[n]) << labels[n];
    EXPECT_NEAR(value("   IUN"), 3.0 + std::log(kPi), 1e-6);
    EXPECT_NEAR(value("  FAXA"), 0.0, 1e-12);
    EXPECT_EQ(value("  VNET"), 0.0);
    // The 0.001 envelope of the 1s density at r = -ln(0.001 pi)/2 bohr.
    const double r001 = -0.5 * std::log(0.001 * kPi);
    const double vol = au ? 1.0 : kA0 * kA0 * kA0;
    EXPECT_NEAR(value("  V001"), 4.0 / 3.0 * kPi * std::pow(r001, 3) * vol, 0.01 * 14.86 * (au ? 1 / 0.1482 : 1));
    EXPECT_NEAR(value("  N001"), 1.0 - std::exp(-2.0 * r001) * (1.0 + 2.0 * r001 + 2.0 * r001 * r001), 3e-3);
    EXPECT_NEAR(value("  VTOT"), 4.0 / 3.0 * kPi * std::pow(8.0 / (au ? kA0 : 1.0), 3), 1e-8);
    const char* unit = au ? "Atomic Units" : "Debye";
    EXPECT_TRUE(has(std::string(" Atomic dipole moment vector (") + unit + ") :\n"));
    EXPECT_TRUE(has(std::string(" Atomic volumes and related properties (") + (au ? "Atomic Units" : "Angstroms^3") +
                    ") :\n"));
    EXPECT_NEAR(value("    CX"), au ? 1.0 / kA0 : 1.0, 1e-9);  // the centroid sits on the nucleus
  }
  // Six rays of 8 A along the axes, and the atom.
  EXPECT_EQ(get("h1_rureda.rays"),
            "\nSerial number of ATOM/NNA =      1\n"
            "Integ. rays lengths (Angstrom) as a function of xo, yo, zo (in Angstrom)\n"
            "i, xo(i), yo(i), zo(i), raylength(i) : ntheta=   6  nphi=  1\n"
            "     1    8.0000000000    0.0000000000    0.0000000000    8.0000000000\n"
            "     2   -8.0000000000    0.0000000000    0.0000000000    8.0000000000\n"
            "     3    0.0000000000    8.0000000000    0.0000000000    8.0000000000\n"
            "     4    0.0000000000   -8.0000000000    0.0000000000    8.0000000000\n"
            "     5    0.0000000000    0.0000000000    8.0000000000    8.0000000000\n"
            "     6    0.0000000000    0.0000000000   -8.0000000000    8.0000000000\n"
            "\ngeometry    angstrom\n"
            "atom         1.00000000     0.00000000     0.00000000     0.00000000  H(1)    \n");
}

// Two atoms 2 A apart (APPLY through the centre of symmetry), beta spheres
// from the bond critical point: each basin is the half-space of its atom,
// cut at 5 A, and its integrals agree with a direct quadrature of that
// region.  The source function at a point of the mid-plane adds up to the
// density there.  A critical point found before is dropped from the list.
TEST_F(RuredaRun, TwoAtomsShareTheMidPlane) {
  setup("h1",
        "APPLY symm 2 translations 0 0 0 H(1)\nCPSEARCH BOND H(1) X2_H(1)\nSOURCE refpoint 0.0 0.3 0.0\n"
        "QUADINT 2 50 194\nRUREDA step 0.1 0 5\nRUREDA atoms\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  // The bond point found before is gone (and said so).
  EXPECT_TRUE(has(" The critical-point list (1 points) is emptied by the automatic beta-sphere radii\n"));
  EXPECT_TRUE(has(" Beta sphere radii not specified - will perform automatic determination !\n"));
  EXPECT_TRUE(has("\nRUREDA spheres H(1) 0.950\n"));  // 0.95 of the 1 A to the bond point
  EXPECT_TRUE(has(" Integrate ALL atoms\n"));
  const auto ref = reference();
  // The second atom mirrors the first through the mid-plane.
  struct Check {
    const char* label;
    const char* name;
    double tol;
    int mirror;
  };
  const Check checks[] = {
      {"     N", "N", 3e-5, 1},        {"  VNEO", "VNEO", 2e-5, 1},   {"  VNET", "VNET", 2e-5, 1},
      {"  FAXA", "FAXA", 1e-5, -1},    {"  FBXA", "FBXA", 2e-5, -1},  {" R(-1)", "R(-1)", 2e-5, 1},
      {" R(+1)", "R(+1)", 5e-5, 1},    {" R(+2)", "R(+2)", 1e-4, 1},  {"GR( 0)", "GR(0)", 1e-4, 1},
      {"   IUN", "IUN", 2e-4, 1},
  };
  for (const Check& c : checks) {
    const auto v = values(c.label);
    ASSERT_EQ(v.size(), 2u) << c.label;
    EXPECT_NEAR(v[0], ref.at(c.name), c.tol) << c.label;
    EXPECT_NEAR(v[1], c.mirror * ref.at(c.name), c.tol) << c.label;
  }
  for (double l : values("     L")) EXPECT_LT(std::abs(l), 1e-3);
  // The dipole in Debye, the volume in A^3 (the cut of the rays at 5 A is
  // seen by the angular grid as a step: 0.3 %).
  const auto dx = values("    DX");
  ASSERT_EQ(dx.size(), 2u);
  EXPECT_NEAR(dx[0], 2.54175 * ref.at("DX"), 2e-4);
  EXPECT_NEAR(dx[1], -2.54175 * ref.at("DX"), 2e-4);
  for (double v : values("  VTOT")) EXPECT_NEAR(v, ref.at("VTOT") * kA0 * kA0 * kA0, 0.004 * v);
  const auto pop = grep(" Total Population of selected fragment = ");
  ASSERT_EQ(pop.size(), 1u);
  EXPECT_NEAR(numbers(pop[0], 40).at(0), 2.0, 5e-5);
  const auto charge = grep(" Total Net Charge of selected fragment = ");
  ASSERT_EQ(charge.size(), 1u);
  EXPECT_NEAR(numbers(charge[0], 40).at(0), 2.0 - numbers(pop[0], 40).at(0), 1e-8);
  // Each atom's moments in the three frames, and the fragment's dipole,
  // zero by the mirror symmetry in both frames.
  for (const char* frame : {" <<< VQ Global Coordinate System >>>", " <<< Gaussian9x-like Coordinate System >>>",
                            " <<< Local Coordinate System >>>"})
    EXPECT_EQ(grep(frame).size(), 2u) << frame;
  const std::string text = get("vq_eval.out");
  const auto first = text.find(" ***** Total FIRST moment of selected fragment (Debye) *****");
  ASSERT_NE(first, std::string::npos);
  const auto dipoles = lines_of(text.substr(first, text.find(" ***** Total SECOND", first) - first));
  int frames = 0;
  for (const auto& l : dipoles)
    if (l.find("Tot=") != std::string::npos) {
      ++frames;
      std::string values_only = l;
      for (char& ch : values_only)
        if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '=') ch = ' ';
      const auto c = numbers(values_only);
      EXPECT_EQ(c.size(), 4u) << l;
      for (double x : c) EXPECT_LT(std::abs(x), 1e-3) << l;
    }
  EXPECT_EQ(frames, 2);

  // The two rays files; the ray towards the other atom ends on the plane.
  for (const char* file : {"h1_rureda.rays", "x2_h1_rureda.rays"}) {
    const auto l = lines_of(get(file));
    ASSERT_EQ(l.size(), 4u + 194u + 4u) << file;
    EXPECT_EQ(l[3], "i, xo(i), yo(i), zo(i), raylength(i) : ntheta= 194  nphi=  1");
    EXPECT_EQ(l[199], "geometry    angstrom");
  }
  const auto ray2 = numbers(lines_of(get("h1_rureda.rays"))[5]);  // direction -x
  ASSERT_EQ(ray2.size(), 5u);
  EXPECT_NEAR(ray2[4], 1.0, 0.001);

  // The source function: both basins together give the density at the
  // point (the 1/|r - r0| of the integrand on the surface through the
  // point leaves 2 % at this grid, 0.1 % at 150 x 1202 points).
  const auto total = grep(" Total rho from source (exact rho):");
  ASSERT_EQ(total.size(), 1u);
  const auto t = numbers(total[0].substr(36));
  ASSERT_GE(t.size(), 1u);
  const double exact = 2.0 * h1s(std::hypot(1.0, 0.3));
  EXPECT_NEAR(t[0], exact, 0.03 * exact) << total[0];
}

// CRYSTAL: limits in either order, the lower limit inside and the upper
// outside, more than six numbers, a line without numbers keeping the
// limits, no atom generated twice, and the unit-cell listing; at verbosity
// 3 every candidate in geneq.out.  Limits that do not reach RCUT beyond
// every face of the cell are widened as far as that needs (here RCUT
// 0.001 A in the 10 A cell: to -0.0001 and 1.0001), so the images on the
// far faces of the cell (y or z 1) are made too.
TEST_F(RuredaRun, CrystalFragment) {
  setup("h1",
        "SELECT RCUT 0.001\nSELECT VERBOSE 3\nCRYSTAL -0.1 1.1 0 0.5 0 0.5\nSELECT VERBOSE 1\n"
        "CRYSTAL 1.1 -0.1 0 0.5 0 0.5 5 6\nCRYSTAL\nCRYSTAL 1.2 0.3\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(grep("                         << CRYSTAL option activated >>").size(), 4u);
  EXPECT_TRUE(has(" Limits of fractional coordinates of atoms to be generated :\n"
                  "     -0.1000 < a-axis <   +1.1000\n     +0.0000 < b-axis <   +0.5000\n"
                  "     +0.0000 < c-axis <   +0.5000\n\n"
                  " The atoms within RCUT =   0.0010 Ang of a point of the cell (heights 10.0000 10.0000 10.0000 Ang)"
                  " need the limits :\n"
                  "     -0.1000 < a-axis <   +1.1000\n     -0.0001 < b-axis <   +1.0001\n"
                  "     -0.0001 < c-axis <   +1.0001\n"));
  EXPECT_NE(r.out.find(" CRYSTAL: the limits are widened to -0.1000 +1.1000 -0.0001 +1.0001 -0.0001 +1.0001 to hold "
                       "the atoms within RCUT =  0.0010 Ang of the cell"),
            std::string::npos);
  // The line without numbers keeps the widened limits, and needs no note.
  EXPECT_TRUE(has(" Limits of fractional coordinates of atoms to be generated :\n"
                  "     -0.1000 < a-axis <   +1.1000\n     -0.0001 < b-axis <   +1.0001\n"
                  "     -0.0001 < c-axis <   +1.0001\n\n New atoms generated"));
  EXPECT_TRUE(has("     +0.3000 < a-axis <   +1.2000\n"));
  EXPECT_TRUE(has("\n CRYSTAL: only the first six numbers are limits; 2 more ignored\n"));
  const auto made = grep(" New atoms generated      = ");
  ASSERT_EQ(made.size(), 4u);
  // x 0.1, -0.1 and 0.9 (1.1 is the upper limit) by y and z 0 and 1; nothing
  // new twice; then x 1.1.
  const int expected[4] = {11, 0, 0, 4};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(numbers(made[std::size_t(k)], 28).at(0), expected[k]) << k;
  EXPECT_TRUE(has(" Total atoms in the array =       16\n"));
  // The last unit-cell listing: the atom and its image at 0.9, on both faces.
  const std::string text = get("vq_eval.out");
  const std::string tail = text.substr(text.rfind(" Listing of all atoms in the unit cell : "));
  EXPECT_EQ(tail.substr(0, tail.find("\n\n", 200) + 2),
            " Listing of all atoms in the unit cell : \n\n"
            " ityp - atom type/kind ; isq - symmetry-equivalent atom of the kind ityp\n\n"
            " -------------------------------------------------------------------------------\n"
            "   N. Atom    ityp isq     xf       yf       zf       x(Ang)    y(Ang)    z(Ang)\n"
            " -------------------------------------------------------------------------------\n"
            "    1 H(1)       1   1   0.1000   0.0000   0.0000     1.0000    0.0000    0.0000\n"
            "    2 H(1)       1   2   0.1000   0.0000   1.0000     1.0000    0.0000   10.0000\n"
            "    3 H(1)       1   3   0.1000   1.0000   0.0000     1.0000   10.0000    0.0000\n"
            "    4 H(1)       1   4   0.1000   1.0000   1.0000     1.0000   10.0000   10.0000\n"
            "    5 H(1)       1   5   0.9000   0.0000   0.0000     9.0000    0.0000    0.0000\n"
            "    6 H(1)       1   6   0.9000   0.0000   1.0000     9.0000    0.0000   10.0000\n"
            "    7 H(1)       1   7   0.9000   1.0000   0.0000     9.0000   10.0000    0.0000\n"
            "    8 H(1)       1   8   0.9000   1.0000   1.0000     9.0000   10.0000   10.0000\n\n");
  // The trace of the first line: the accepted inversion image and the atom
  // APPLY made, and the image on the upper limit left out.
  EXPECT_TRUE(has("    5  1  H(1)        -0.100000   0.000000   0.000000 <- atom accepted\n"
                  "    5  1  X2_H(1)     -0.100000   0.000000   0.000000 <-- from DO_APPLY\n",
                  "geneq.out"));
  EXPECT_TRUE(has(" This sym.-equiv. of H(1) is out of limits: xyz(fra)=   1.100000   0.000000   0.000000\n",
                  "geneq.out"));
}

// CRYSTAL in a cell 3.95 A thick between opposite faces (magnesite on its
// rhombohedral axes): the default limits reach 2 A beyond the faces, less
// than RCUT.  CRYSTAL widens them to hold the atoms within RCUT (3 A at that
// point) of the cell, and the SELECT RCUT 4 that follows it (the template's
// order) widens them again; the density at three critical points of the
// cell is then that of the crystal summed to 4 A, as the independent
// search of tests/topology/make_cp_reference.py gives it, and the same as
// from a block of four cells a side.
TEST_F(RuredaRun, CrystalHoldsTheAtomsWithinRcutOfTheCell) {
  // The first image of the first three sets of the reference, and their rho.
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/topology/magnesite_cps.txt");
  std::vector<std::array<double, 3>> at;
  std::vector<double> rho;
  for (std::string l; std::getline(in, l) && at.size() < 3;)
    if (l.rfind("(3,", 0) == 0) {
      rho.push_back(numbers(l, 6).at(0));
      std::getline(in, l);
      const auto f = numbers(l);
      at.push_back({f.at(0), f.at(1), f.at(2)});
    }
  ASSERT_EQ(at.size(), 3u);
  // Cartesian from fractional coordinates: a along x, b in the xy plane.
  const double a = 5.87, al = 47.36 * kPi / 180, ca = std::cos(al), sa = std::sin(al);
  const double m23 = a * (ca - ca * ca) / sa, m33 = std::sqrt(a * a - a * a * ca * ca - m23 * m23);
  std::string points;
  for (const auto& f : at) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "POINT %.6f %.6f %.6f\n", a * f[0] + a * ca * f[1] + a * ca * f[2],
                  a * sa * f[1] + m23 * f[2], m33 * f[2]);
    points += buf;
  }
  for (const char* crystal : {"CRYSTAL\nSELECT RCUT 4.0\n", "SELECT RCUT 4.0\nCRYSTAL -1.5 2.5 -1.5 2.5 -1.5 2.5\n"}) {
    setup("../topology/magnesite", crystal + points);
    std::string mas = get("vq.mas");
    mas.replace(mas.find("SIZE     napl 8"), 15, "SIZE     napl 600");
    put("vq.mas", mas);
    const auto r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    const auto values = grep(" Property       :");
    ASSERT_EQ(values.size(), 3u) << crystal;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(numbers(values[k], 18).at(0), rho[k], 2e-6) << crystal << k;
  }
  // The default limits, widened twice.
  setup("../topology/magnesite", "CRYSTAL\nSELECT RCUT 4.0\n");
  std::string mas = get("vq.mas");
  mas.replace(mas.find("SIZE     napl 8"), 15, "SIZE     napl 600");
  put("vq.mas", mas);
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" The atoms within RCUT =   3.0000 Ang of a point of the cell (heights  3.9503  3.9503  3.9503 Ang)"
                  " need the limits :\n     -0.7595 < a-axis <   +1.7595\n"));
  EXPECT_TRUE(has(" RCUT has been reset  to 4.0000E+00 Ang.      \n\n"
                  " The atoms within RCUT =   4.0000 Ang of a point of the cell (heights  3.9503  3.9503  3.9503 Ang)"
                  " need the limits :\n     -1.0126 < a-axis <   +2.0126\n"));
  EXPECT_NE(r.out.find(" CRYSTAL: the limits are widened to -1.0126 +2.0126 -1.0126 +2.0126 -1.0126 +2.0126 to hold "
                       "the atoms within RCUT =  4.0000 Ang of the cell"),
            std::string::npos);
}

// The basin of the atom in its crystal fragment (16 atoms of the default
// limits): the same listing, screen and rays file on one thread and on
// three.
TEST_F(RuredaRun, CrystalAtomOnOneAndThreeThreads) {
  std::string listing, screen, rays;
  for (const char* threads : {"1", "3"}) {
    vqtest::EnvGuard env("OMP_NUM_THREADS", threads);
    setup("h1", "CRYSTAL\nQUADINT 2 30 26\nRUREDA step 0.2 0 4\nRUREDA atoms all *uniq\n");
    const auto r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    if (listing.empty()) {
      listing = without_times(get("vq_eval.out"));
      screen = without_times(r.out);
      rays = get("h1_rureda.rays");
      EXPECT_TRUE(has(" Total atoms in the array =       16\n"));
      EXPECT_TRUE(has(" Integrate ALL UNIQUE atoms\n"));
      EXPECT_NEAR(value("     N"), 1.0, 1e-3);
      EXPECT_EQ(lines_of(rays).size(), 4u + 26u + 2u + 16u);
      continue;
    }
    EXPECT_EQ(without_times(get("vq_eval.out")), listing);
    EXPECT_EQ(without_times(r.out), screen);
    EXPECT_EQ(get("h1_rureda.rays"), rays);
  }
}

// thpp's mixed site: N(3) and C(3) share one position.  Each keeps its
// four images in the unit cell (only an image of the same atom repeats it).
TEST_F(RuredaRun, CrystalKeepsTheImagesOfAtomsSharingASite) {
  setup("thpp", "SELECT RCUT 0.001\nCRYSTAL 0 1 0 1 0 1\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = get("vq_eval.out");
  const std::string cell = text.substr(text.rfind(" Listing of all atoms in the unit cell : "));
  for (const char* atom : {" N(3)    ", " C(3)    "}) {
    std::vector<std::string> sites;
    for (const auto& l : lines_of(cell))
      if (l.size() > 60 && l.compare(5, 9, atom) == 0) sites.push_back(l.substr(22, 27));
    EXPECT_EQ(sites.size(), 4u) << atom;
    std::sort(sites.begin(), sites.end());
    EXPECT_EQ(std::unique(sites.begin(), sites.end()), sites.end()) << atom;
  }
}

}  // namespace
