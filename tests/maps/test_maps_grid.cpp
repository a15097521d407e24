// The plot grid and the plot atoms of vqmaps on thpp: the default and the
// three-point grids, the command lines that move, turn, limit and permute
// them, their errors, and the atoms of the parameter file with APPLY copies.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/geometry.hpp"
#include "maps/fmatoms.hpp"
#include "maps/fmgrid.hpp"
#include "maps/fmsetup.hpp"
#include "maps_fixture.hpp"

using namespace vq::vqmaps;
namespace fs = std::filesystem;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string fixtures = std::string(VQ_FIXTURES_DIR) + "/maps/fourier/";

class Grid : public vqtest::MapsDir {
protected:
  // thpp with the VQMAPS section given, set up and its atoms read.
  void setup(const std::string& section) {
    if (!fs::exists("vq.res")) fs::copy_file(fixtures + "vq.res", "vq.res");
    load_master(get(fixtures + "thpp.mas") + "MODULE *VQMAPS\nSELECT *fobs\n" + section + "END VQMAPS\n");
    run = vq::vqmaps::MapsRun{};
    jsetup(run);
    readpar(run, run.comunic.iout, 10);
    doapply(run);
    start = listed().size();
  }
  std::string grid_listing() { return listed().substr(start); }
  const vq::Vec3& atom(const std::string& label) {
    for (int i = 0; i < run.molpar.natoms; ++i)
      if (vq::trimmed(run.molpar.atlab[std::size_t(i)]) == label) return run.molpar.xyz[std::size_t(i)];
    throw std::runtime_error("no atom " + label);
  }
  // Length of a fractional vector in angstroms.
  double length(const vq::Vec3& v) const { return std::sqrt(dot(v, v)); }
  double dot(const vq::Vec3& u, const vq::Vec3& v) const {
    const vq::Vec3 gv = vq::mul(run.g, v);
    return u[0] * gv[0] + u[1] * gv[1] + u[2] * gv[2];
  }
  std::size_t start = 0;
};

const std::string three_points =
    "GRID *3-points\nATOM label C(4) *mark\nATOM label C(2) *mark\nATOM label C(10) *mark\n";

TEST_F(Grid, DefaultCrystalAxesGrid) {
  for (const std::string& section : {std::string(), std::string("GRID nothing starred\n")}) {
    setup(section);
    plotco(run);
    const auto& g = run.gridef;
    EXPECT_EQ(g.crysgrid, 1);
    EXPECT_EQ((std::array<int, 3>{g.nx, g.ny, g.nz}), (std::array<int, 3>{41, 41, 40}));
    EXPECT_DOUBLE_EQ(g.xinc, 0.025);
    EXPECT_DOUBLE_EQ(g.zinc, 0.025);
    EXPECT_DOUBLE_EQ(g.zmin + 39 * g.zinc, 0.975);
    EXPECT_EQ(g.axes, (vq::Mat3{vq::Vec3{1, 0, 0}, vq::Vec3{0, 1, 0}, vq::Vec3{0, 0, 1}}));
    EXPECT_EQ(run.plotat.napl, 0);
    const std::string out = grid_listing();
    if (section.empty()) { EXPECT_NE(out.find(" Warning: No grid definition on master file."), std::string::npos); }
    EXPECT_NE(out.find("    X       0.0000       1.0000       1.0000         41       0.0250\n"), std::string::npos) << out;
    EXPECT_NE(out.find("    Z       0.0000       0.9750       0.9750         40       0.0250\n"), std::string::npos);
  }
}

TEST_F(Grid, LimitsWithOnePointAndRotationOfTheCrystalGrid) {
  setup("GRID *crystal\nLIMITS nz 1 zmin 0\nLIMI XMIN 0.3 XMAX 0.3\nROTA Z 90\n");
  plotco(run);
  const auto& g = run.gridef;
  EXPECT_EQ(g.nz, 1);
  EXPECT_EQ(g.nx, 1);
  EXPECT_EQ(g.xlen, 1.0);
  EXPECT_EQ(g.xinc, 1.0);
  EXPECT_EQ(g.axes, (vq::Mat3{vq::Vec3{1, 0, 0}, vq::Vec3{0, 1, 0}, vq::Vec3{0, 0, 1}}));
  const std::string out = grid_listing();
  EXPECT_NE(out.find("\n    Z      only for Z=   0.0000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n    X      only for X=   0.3000\n"), std::string::npos);
}

// A limit may pass the other one of its axis on the way: the order counts
// once the grid part is read, and not at all for an axis of one point.
TEST_F(Grid, LimitsInOrderOnceTheGridIsRead) {
  setup("GRID *crystal\nLIMI XMIN 2\nLIMI XMAX 3 NX 3\nLIMI NZ 1 ZMIN 2\n");
  plotco(run);
  const auto& g = run.gridef;
  EXPECT_EQ((std::array<double, 2>{g.xmin, g.xmax}), (std::array<double, 2>{2, 3}));
  EXPECT_DOUBLE_EQ(g.xinc, 0.5);
  EXPECT_EQ(g.nz, 1);
  EXPECT_EQ(g.zmax, 2.0);
}

TEST_F(Grid, ThreePointGridHasOrthonormalAxesInThePlaneOfThePoints) {
  setup(three_points);
  plotco(run);
  const auto& g = run.gridef;
  EXPECT_EQ(g.crysgrid, 0);
  const vq::Vec3 &p1 = atom("C(4)"), &p2 = atom("C(2)"), &p3 = atom("C(10)");
  for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(g.origin[c], (p1[c] + p2[c] + p3[c]) / 3, 1e-12);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(dot(g.axes[i], g.axes[j]), i == j ? 1.0 : 0.0, 1e-12);
  const vq::Vec3 d12{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const vq::Vec3 d13{p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  EXPECT_NEAR(dot(g.axes[0], d12), length(d12), 1e-12);  // x along P1 -> P2
  EXPECT_NEAR(dot(g.axes[2], d13), 0.0, 1e-12);          // P3 in the plane
  EXPECT_GT(dot(g.axes[1], d13), 0.0);                   // at y > 0
  // Marked points first, then every atom not used as a point.
  ASSERT_EQ(run.plotat.napl, 3 + 15);
  EXPECT_EQ(vq::trimmed(run.plotat.plotlb[0]), "C(4)");
  EXPECT_NEAR(run.plotat.zpl[1], 0.0, 1e-12);
  EXPECT_NEAR((run.plotat.xpl[1] - run.plotat.xpl[0]) * g.xlen, length(d12), 1e-12);
  const std::string out = grid_listing();
  EXPECT_NE(out.find(" Point no. 2 \"C(2)    \" fractional coordinates  "), std::string::npos) << out;
  EXPECT_NE(out.find("              Will be marked on plot.\n"), std::string::npos);
  EXPECT_NE(out.find("           C(10)   "), std::string::npos);
}

TEST_F(Grid, RotationPermutationAndTranslationOfAThreePointGrid) {
  setup(three_points);
  plotco(run);
  const vq::Mat3 a = run.gridef.axes;
  const vq::Vec3 o = run.gridef.origin;
  auto near = [](const vq::Vec3& x, const vq::Vec3& y) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(x[c], y[c], 1e-6) << c;
  };

  setup(three_points + "ROTA Z 90\n");
  plotco(run);
  near(run.gridef.axes[0], a[1]);
  near(run.gridef.axes[1], {-a[0][0], -a[0][1], -a[0][2]});

  setup(three_points + "PERM Y X Z\nTRAN 1 2 3\n");
  plotco(run);
  EXPECT_EQ(run.gridef.axes, (vq::Mat3{a[1], a[0], a[2]}));
  for (std::size_t c = 0; c < 3; ++c)
    EXPECT_NEAR(run.gridef.origin[c], o[c] + a[1][c] + 2 * a[0][c] + 3 * a[2][c], 1e-12);
  std::string out = grid_listing();
  EXPECT_NE(out.find("      New X-axis  =  Old Y-axis\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" Translate origin of coordinate system by :\n            1.00    2.00    3.00\n"), std::string::npos);

  // The obsolete form of PERM still acts.
  setup(three_points + "PERM X=Y Y=X\n");
  plotco(run);
  EXPECT_EQ(run.gridef.axes, (vq::Mat3{a[1], a[0], a[2]}));
  EXPECT_NE(grid_listing().find(" *** This form of the PERM command is obsolete."), std::string::npos);

  // A line that does not read stops the run naming it (the listing keeps
  // its note): left out, it would leave the grid other than asked for.
  struct Bad {
    const char* line;
    const char* message;
  };
  const Bad bad[] = {
      {"PERM X X Z", "the axes of the PERM line are no permutation of X, Y, Z"},
      {"PERM X=Z Y=Y", "the axes of the PERM line are no permutation of X, Y, Z"},
      {"PERM X W Z", "the axis W of the PERM line is none of X, Y, Z"},
      {"PERM X Y", "a PERM line names the three axes (PERM Y X Z, say)"},
      {"LIMI nx 5 foo 7", "the keyword FOO is none of XMIN, XMAX, YMIN, YMAX, ZMIN, ZMAX, NX, NY, NZ"},
      {"LIMI nx 5 ny", "more keywords than values"},
      {"LIMI NX=5", "this form of the LIMITS line is no longer valid (use LIMITS keyword value ...)"},
      {"LIMI xmin -2000", "the limit XMIN -2000 lies beyond +-1000"},
      // Counts are whole numbers of points (2.5 was taken as 2).
      {"LIMI nx 2.5", "NX = 2.5; a whole number, at least 1, at most 10000"},
      {"LIMI xmin -1 nz -1", "NZ = -1; a whole number, at least 0, at most 10000"},
      {"LIMI xmin 0.8 xmax 0.2", "the limits along X are out of order: XMIN 0.8 lies above XMAX 0.2"},
      {"SCALE 2", "the line is none of TRAN, ROTA, LIMITS, PERM, APPLY"},
      {"ROTA Q 30", "a ROTA line turns about X, Y or Z, or by Euler angles (ROTA EULE alpha beta gamma)"},
      {"ROTA Z", "incomplete ROTA line (no angle)"},
      {"TRAN 1e4 0 0", "the shift 10000 lies beyond +-1000"},
  };
  for (const Bad& b : bad) {
    setup(three_points + b.line + "\n");
    try {
      plotco(run);
      ADD_FAILURE() << b.line;
    } catch (const vq::Error& e) {
      EXPECT_EQ(std::string(e.what()), "VQMAPS GRID: " + std::string(b.message) + " on the line \"" + b.line + "\"");
    }
  }
}

TEST_F(Grid, PerpendicularGridRunsAlongTheFirstBond) {
  setup("GRID *perp\nATOM label C(4)\nATOM label C(9)\nATOM label N(3)\n");
  plotco(run);
  const auto& g = run.gridef;
  const vq::Vec3 &p1 = atom("C(4)"), &p2 = atom("C(9)"), &p3 = atom("N(3)");
  const vq::Vec3 d12{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
  const vq::Vec3 d13{p3[0] - p1[0], p3[1] - p1[1], p3[2] - p1[2]};
  EXPECT_EQ(g.origin, p1);
  EXPECT_NEAR(dot(g.axes[2], d12), length(d12), 1e-12);  // z from P1 to P2
  EXPECT_NEAR(dot(g.axes[1], d13), 0.0, 1e-12);          // y normal to the plane
  EXPECT_GT(dot(g.axes[0], d13), 0.0);                   // x towards P3
  EXPECT_EQ(run.plotat.napl, 15);                        // no point marked
}

TEST_F(Grid, PointsBySymmetryTranslationNumberAndMissingLabel) {
  setup("GRID *3-points *nocenter\nATOM label C(4) symm 3 trans 1 0 0 *mark\nATOM label Q(7)\n"
        "ATOM number 5 symm 2\nEND\n");
  plotco(run);
  const vq::Vec3& c4 = atom("C(4)");
  EXPECT_NEAR(run.gridef.origin[0], 1.0 - c4[0], 1e-12);  // -x + 1
  EXPECT_NEAR(run.gridef.origin[2], -c4[2], 1e-12);
  const std::string out = grid_listing();
  EXPECT_NE(out.find(" Warning: Atom \"Q(7)\" not found on parameter file.\n          Using atom no.     2 (F(2)) instead."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("              Applied symmetrie operation no.  3\n"), std::string::npos);
  EXPECT_NE(out.find("              Applied translation  1.0  0.0  0.0\n"), std::string::npos);
  EXPECT_EQ(run.plotat.napl, 1 + 18 - 3);  // the marked point; C(4) and atoms 2 and 5 were used
}

// An XYZ point is named by the word right before its coordinates, with or
// without a word of its own after XYZ; the options follow in any order.
TEST_F(Grid, XyzPointsWithOrWithoutTheirFirstWord) {
  setup("GRID *3-points\nXYZ P1 0.1 0.2 0.3 *mark symm 2\nXYZ a P2 0.4 0.2 0.3 *mark\nXYZ 0.1 0.5 0.3 *mark\n");
  plotco(run);
  ASSERT_GE(run.plotat.napl, 3);
  EXPECT_EQ(vq::trimmed(run.plotat.plotlb[0]), "P1");
  EXPECT_EQ(vq::trimmed(run.plotat.plotlb[1]), "P2");
  EXPECT_EQ(vq::trimmed(run.plotat.plotlb[2]), "");
  EXPECT_NE(grid_listing().find("Applied symmetrie operation no.  2"), std::string::npos);
}

TEST_F(Grid, BadPointListsStop) {
  struct Case {
    std::string section, message;
    bool error;
  };
  const std::vector<Case> cases = {
      {"GRID *3-po\nATOM label C(4)\nATOM label C(2)\n", " Error: not enough points", false},
      {three_points + "XYZ a P4 0.1 0.2 0.3\n", " Error: more than 3 points: XYZ a P4 0.1 0.2 0.3", false},
      {"GRID *3-po\nATOM label C(4)\nATOM label C(4)\nATOM label C(2)\n", " >>>> ERROR - ATOMS do not define plane !",
       false},
      {"GRID *3-po\nXYZ a P1 0 0 0\nXYZ a P2 0.1 0.1 0.1\nXYZ a P3 0.3 0.3 0.3\n",
       " >>>> The points: P1 (  0.0000  0.0000  0.0000) P2 (  0.1000  0.1000  0.1000) P3 (  0.3000  0.3000  0.3000)",
       false},
      {"GRID *3-po\nATOM n 19\nATOM label C(2)\nATOM label C(10)\n", "atom number 19 outside 1 to 18", true},
      {"GRID *3-po\nATOM n 1 symm 5\nATOM label C(2)\nATOM label C(10)\n", "symmetry operation 5 outside 1 to 4", true},
      // An atom named without LABEL took its number from the first number of
      // the line (atom 2 here), or from none at all.
      {"GRID *3-po\nATOM C(4) symm 2 *mark\nATOM label C(2)\nATOM label C(10)\n",
       "the ATOM line names atom C(4) without the word LABEL before it (ATOM LABEL C(4) ...) on the line \"ATOM C(4) "
       "symm 2 *mark\"", true},
      {"GRID *3-po\nATOM label C(2)\nATOM c(4)\nATOM label C(10)\n", "names atom c(4) without the word LABEL", true},
      {"GRID *3-po\nATOM 5 symm 2\nATOM label C(2)\nATOM label C(10)\n",
       "an ATOM line gives its atom as ATOM LABEL name or as ATOM NUMBER n (a word, then the atom's number) on the "
       "line \"ATOM 5 symm 2\"", true},
      {"GRID *3-po\nATOM Q(7) *mark\nATOM label C(2)\nATOM label C(10)\n", "ATOM LABEL name or as ATOM NUMBER n",
       true},
      {three_points + "TRAN 1 2\n", "three numbers expected after TRAN", true},
      // Items in the order they stand: a word where a number belongs, or a
      // number that no option takes, would shift the numbers after it.
      {"GRID *3-po\nXYZ a P1 0.1 b 0.3\nATOM label C(2)\nATOM label C(10)\n",
       "the word \"b\" stands among the coordinates of the XYZ line (XYZ name x y z) on the line \"XYZ a P1 0.1 b 0.3\"",
       true},
      {"GRID *3-po\nXYZ a b P1 0 0 0\nATOM label C(2)\nATOM label C(10)\n",
       "an XYZ line gives its point as XYZ name x y z (or XYZ word name x y z), not with 3 words before the "
       "coordinates",
       true},
      {"GRID *3-po\nXYZ P1 0.1 0.2\nATOM label C(2)\nATOM label C(10)\n",
       "an XYZ line gives three coordinates after its name, not 2", true},
      {"GRID *3-po\nATOM label C(4) symm trans 2 0 0\nATOM label C(2)\nATOM label C(10)\n",
       "symm takes 1 number right after it, and \"trans\" stands there", true},
      {"GRID *3-po\nATOM label C(4) 2 symm 3\nATOM label C(2)\nATOM label C(10)\n",
       "the number 2 belongs to no SYMM or TRANS on the line \"ATOM label C(4) 2 symm 3\"", true},
      {"GRID *crys\nLIMI NX 0\n", "NX = 0; a whole number, at least 1, at most 10000 on the line \"LIMI NX 0\"", true},
      // Limits of one axis on two lines are judged once the grid part is
      // read; an axis of one point has no window.
      {"GRID *crys\nLIMI YMIN 0.7\nLIMI YMAX 0.3\n",
       "VQMAPS GRID: the limits along Y are out of order: YMIN 0.7 (on the line \"LIMI YMIN 0.7\") lies above YMAX "
       "0.3 (on the line \"LIMI YMAX 0.3\")", true},
      {"GRID *crys\nLIMI ZMIN 2\nEND\n",
       "the limits along Z are out of order: ZMIN 2 (on the line \"LIMI ZMIN 2\") lies above ZMAX 0.975 (its default)",
       true},
  };
  for (const Case& k : cases) {
    setup(k.section);
    int kind = 0;
    std::string what;
    CaptureStdout();
    try {
      plotco(run);
    } catch (const vq::Stop&) {
      kind = 1;
    } catch (const vq::Error& e) {
      kind = 2;
      what = e.what();
    }
    const std::string screen = GetCapturedStdout();
    EXPECT_EQ(kind, k.error ? 2 : 1) << k.section;
    EXPECT_NE((k.error ? what : screen).find(k.message), std::string::npos) << k.section << screen << what;
  }
}

TEST(Srchar, FindsACharacterOrAnotherOneInEitherDirection) {
  EXPECT_EQ(srchar(1, 12, "ROTA X=30 Y", '=', 1), 7);
  EXPECT_EQ(srchar(8, 12, "ROTA X=30 Y", '=', 1), -1000);
  EXPECT_EQ(srchar(5, 1, "ROTA X=30", ' ', 0), 4);
  EXPECT_EQ(srchar(5, 12, "ROTA  X=30", ' ', 0), 7);
  EXPECT_TRUE(realeq(1.0, 1.0 + 1e-8));
  EXPECT_FALSE(realeq(1.0, 1.0 + 1e-6));
  EXPECT_TRUE(realeq(0.0, 5e-8));
}

// ------------------------------------------------------------- atoms --

TEST_F(Grid, AtomsOfTheParameterFileAndTheirApplyCopies) {
  setup("");
  ASSERT_EQ(run.molpar.natoms, 18);
  EXPECT_EQ(run.molpar.atlab[0], "F(1)    ");
  EXPECT_EQ(run.molpar.atlab[17], "C(3)    ");
  EXPECT_NEAR(run.molpar.xyz[0][1], 0.426043, 1e-9);

  setup("APPLY 2 0 0 1 symm ALL\nAPPLY 1 symm n(12) c(7b) C(9)\nAPPLY 3\nAPPLY 4 x F(2) F(2)\n");
  ASSERT_EQ(run.molpar.natoms, 18 + 18 + 3 + 2);
  const vq::Vec3& f1 = run.molpar.xyz[0];
  // Operator 2: 1/2 - x, 1/2 + y, 1/2 - z, one cell up along c.
  EXPECT_EQ(run.molpar.atlab[18], "F(1)   2");
  EXPECT_NEAR(run.molpar.xyz[18][0], 0.5 - f1[0], 1e-12);
  EXPECT_NEAR(run.molpar.xyz[18][1], 0.5 + f1[1], 1e-12);
  EXPECT_NEAR(run.molpar.xyz[18][2], 1.5 - f1[2], 1e-12);
  EXPECT_EQ(run.molpar.atlab[36], "N(12)  1");
  EXPECT_EQ(run.molpar.atlab[37], "C(7B)  1");
  EXPECT_EQ(run.molpar.xyz[38], atom("C(9)"));
  EXPECT_EQ(run.molpar.atlab[39], "F(2)   4");
  EXPECT_EQ(run.molpar.atlab[40], "F(2)   4");
  // An operator the list does not hold, or a copy cells away, stops the run.
  for (const char* line : {"APPLY 0 symm F(1)", "APPLY 5 symm F(1)", "APPLY 1 0 200 0 F(1)"}) {
    EXPECT_THROW(setup(std::string(line) + "\n"), vq::Error) << line;
  }
}

TEST_F(Grid, LongLabelsLoseTheirLastCharacters) {
  fs::copy_file(fixtures + "vq.res", "vq.res");
  std::string res = get("vq.res");
  const std::size_t p = res.find("C(7B)   ");
  ASSERT_NE(p, std::string::npos);
  res.replace(p, 8, "C(7B)xyz");
  put("vq.res", res);
  setup("APPLY 1 0 0 0 w c(7b)xyz\n");
  EXPECT_EQ(run.molpar.atlab.back(), "C(7B)X 1");
}

}  // namespace
