// LATEN and QFIT through the properties program on thpp's refined model:
// the listing blocks, the convergence table, the PLATON files, the charge
// fit with a CONSTRAIN line tying the two atoms of the mixed N/C site, and
// the stops of the program.
#include "../eval/eval_support.hpp"

namespace {

using namespace evaltest;

class LatenRun : public EvalDir {};

TEST_F(LatenRun, ThppLatticeSum) {
  setup("thpp",
        "LATEN    frag1 1 -18  *neutral\nLATEN    radii  0. 12.\n"
        "LATEN    EP *aMM  mMM EPMM  rCrit1 4. rCrit2 15.\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" *************         CRYSTAL BINDING ENERGY CALCULATION         **************\n"));
  EXPECT_TRUE(has(" Spherical summation range =     0.000 -    12.000  Ang.\n"));
  EXPECT_TRUE(has("    Axis    Rmax(Ang.)    Cell.param.  Ncells\n      1       12.0000        6.9196       2\n"
                  "      2       12.0000       14.5749       1\n      3       12.0000        9.7248       2\n"));
  EXPECT_TRUE(has(" Molecule-molecule interactions calculated =         36\n"));
  // Neutral spherical atoms: no electrostatic energy by atomic multipoles.
  EXPECT_TRUE(has(" Convergence of Electrostatic energy in R-shells (Ang.) :\n"
                  "  Shell    Rmin             Rmax         Eshell         Etot      Nint\n"
                  "     1   -0.000 <= R <    10.000         0.0000       0.0000        16\n"
                  "     2   10.000 <= R <    20.000         0.0000       0.0000        20\n"));
  EXPECT_TRUE(has(" To visualize EF vectors in PLATON, type : platon -p extEF.spf\n"));
  EXPECT_TRUE(has(" To visualize EF vectors in PLATON, type : platon -p intEF.spf\n"));
  for (const char* f : {"extEF.spf", "intEF.spf", "Dipole.spf"}) {
    const auto l = lines_of(get(f));
    ASSERT_FALSE(l.empty()) << f;
    EXPECT_EQ(l.front(), "TITLE         ") << f;  // no compound id on the command line
    EXPECT_EQ(l.back(), "PLOT") << f;
  }
  EXPECT_EQ(lines_of(get("extEF.spf")).size(), 1u + 36u + 12u);
  EXPECT_EQ(lines_of(get("extEF.spf"))[1].substr(0, 13), "ATOM F(1)    ");
  EXPECT_EQ(lines_of(get("extEF.spf"))[2].substr(0, 13), "ATOM X1      ");
}

TEST_F(LatenRun, ThppChargeFit) {
  setup("thpp",
        "QFIT     grid 11 length 7.0 width 1.0 constrain true\n"
        "CONSTRAIN 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 4\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" Constraint vector:  1  2  3  4  5  6  7  8  9 10 11 12 13 14 15 16 17  4\n"));
  EXPECT_TRUE(has("    Number of charges to be fitted:   17\n    Number of grid points for V(r): 1331\n"));
  const auto n3 = grep("  N(3)    "), c3 = grep("  C(3)    ");
  ASSERT_EQ(n3.size(), 1u);
  ASSERT_EQ(c3.size(), 1u);
  EXPECT_EQ(n3[0].substr(10), c3[0].substr(10));
  EXPECT_TRUE(has(" Sum of fitted charges for the selected group:  "));
}

TEST_F(LatenRun, Stops) {
  expect_fatal("thpp", {
      {"LATEN frag1 1 -18\nLATEN *aMM 4 15\n", " SPSORT :: N < 1"},
      {"LATEN frag1 1 -18\nLATEN radii 0 9000\nLATEN *aMM 4 15\n", " LATEN :: Ncells > 900"},
      {"QFIT grid 11 length 7.0 width 1.0 constrain false\n", "atoms 4 (N(3)) and 18 (C(3)) share one site"},
      {"QFIT grid 11 length 7.0 width 1.0 constrain true\nPOINT 0 0 0\n", "QFIT - Invalid CONSTRAINT"},
  });
}

}  // namespace
