// The results step of a refinement pass: goodness of fit, shifts and su,
// kappa damping, the S/E figure, the listing blocks (full final listing,
// compact table, extinction summary), the tensor test and its fatal stop,
// the console lines, and the guard of the cycle loop (the run's best
// parameters, the divergence test, the closing lines of an error stop).
// Run in process on a small model built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/units.hpp"
#include "model_fixture.hpp"
#include "run_program.hpp"
#include "../common/bad_input_table.hpp"
#include "refine/console.hpp"
#include "refine/cycleguard.hpp"
#include "refine/fitlisting.hpp"
#include "refine/modules.hpp"
#include "refine/output.hpp"

using namespace vq::refine;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// A record, compared without trailing blanks (a record ending in X edits
// holds none).
bool has_line(const std::string& text, const std::string& line) {
  const std::string want = rtrim(line);
  for (const auto& l : lines_of(text))
    if (rtrim(l) == want) return true;
  return false;
}

std::string sp(int n) { return std::string(std::size_t(n), ' '); }

// One owner/label cell of the compact table: owner right-justified in 8
// columns, '/', label in 5.
std::string cell(const std::string& owner, const std::string& label) {
  return sp(8 - int(owner.size())) + owner + "/" + label + sp(5 - int(label.size()));
}

// One value cell (2x,f10.6,2x), written out by hand for the values used here.
std::string num(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "  %10.6f  ", x);
  return b;
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

// Two atoms (C1 refined, O1 all zero and fixed), one kappa set, one scale
// factor: variables 1-3 the coordinates of C1, 4 its Pv, 5 kappa, 6 the
// scale.  The pass's weighted sum of squares S = 376 and S0 = 376 over
// kref = 100 reflections and 6 parameters: GOFw = GOF = 2 (sigma weights);
// the solution's shifts are predicted to leave S = 94, which scales the su
// by 1.
class Output : public vqtest::ModelDir {
protected:
  void SetUp() override {
    ModelDir::SetUp();
    make(2, 0, 2, 1);
    vq::common().verbose = 1;
    auto& np = m.npar;
    np.na = 2;
    np.nz = 1;
    np.nq = 1;
    np.ntbl = 1;
    np.nc = 2;
    np.mode[0] = 4;
    np.iext = 0;
    auto& a = m.atoms;
    a.label(1) = "C1";
    a.label(2) = "O1";
    for (int i = 1; i <= 2; ++i) {
      a.itbl(i) = 1;
      a.isfz(i) = 1;
      a.jtf(i) = 2;
      a.npol(i) = 4;
      a.amu(i) = 1.0;
      a.isym(i) = 1;
    }
    a.icor1(1) = -1;
    a.icor2(1) = 2;
    a.nax(1) = 2;
    a.nay1(1) = 1;
    a.nay2(1) = 2;
    a.ichcon(1) = 0;
    a.ifz(1) = 1;
    m.wavefunction.zel(1) = 6;
    m.wavefunction.ncor(1) = 2;
    auto& p = m.parame;
    p.xyz(1, 1) = 0.1;
    p.xyz(1, 2) = 0.2;
    p.xyz(1, 3) = 0.3;
    for (int c = 1; c <= 3; ++c) p.b2(1, c) = 0.02;
    p.pa(1, 1) = 4.0;
    for (int j = 0; j <= 5; ++j) p.z(j, 1) = 1.0;
    p.sc[0] = 1.0;
    variable(1, pos_atom(1, 1));
    variable(2, pos_atom(1, 2));
    variable(3, pos_atom(1, 3));
    variable(4, pos_atom(1, 35));
    variable(5, pos_kappa(1, 0));
    variable(6, pos_scale(1));
    p.kxyz(1, 1) = 1;
    p.kxyz(1, 2) = 2;
    p.kxyz(1, 3) = 3;
    p.kpa(1, 1) = 4;
    p.kz(0, 1) = 5;
    p.ksc[0] = 6;
    np.nv = 6;
    const std::array<double, 6> shift = {0.001, -0.002, 0.0, 0.05, 0.02, -0.01};
    const std::array<double, 6> su = {0.002, 0.001, 0.001, 0.002, 0.01, 0.005};
    for (int k = 1; k <= 6; ++k) {
      m.deriv.v(k) = shift[std::size_t(k - 1)];
      m.deriv.dera(k) = m.deriv.deras(k) = su[std::size_t(k - 1)];
    }
    auto& rf = m.rfactors;
    rf.iref = 110;
    rf.jref = {4, 3, 3};
    rf.nskip = 10;
    rf.kref = 100;
    rf.sigpass = 4 * 94.0;
    rf.sig = 94.0;
    rf.sig0 = 4 * 94.0;
    rf.r1 = 0.04;
    rf.r2 = 0.07;
    rf.r1w = 0.05;
    rf.r2w = 0.09;
    rf.r10 = 0.045;
    rf.r20 = 0.075;
    m.log.f2 = true;
    m.log.fcal = false;
    ASSERT_EQ(vq::units().open(vq::screen_unit, "screen.txt", {}), 0);
  }
  int pos_atom(int i, int slot) { return (slot - 1) * m.nparame.newnat + i; }
  int pos_kappa(int s, int j) { return 60 * m.nparame.newnat + 6 * (s - 1) + j + 1; }
  int pos_ext(int e) { return 60 * m.nparame.newnat + 6 * m.nparame.newnzz + e; }
  int pos_scale(int q) { return pos_ext(8) + q; }
  void variable(int k, int pos) { m.parame.ivar(k) = pos; }
  std::string screen() {
    vq::units().close(vq::screen_unit);
    return get("screen.txt");
  }
};

TEST(Posdef, PrincipalMinorsDecide) {
  struct Case {
    std::array<double, 6> t;  // t11 t22 t33 t12 t13 t23
    int flag;
    double det;
  };
  // Eigenvalues: identity 1,1,1; all-ones 3,0,0 (semidefinite, det 0
  // accepted); [[1,2,2],[2,1,2],[2,2,1]] 5,-1,-1; [[1,1,2],[1,1,2],[2,2,1]]
  // has leading minors 1, 0, 0 but is indefinite (1 - 2 sqrt 2 < 0).
  const std::vector<Case> cases = {
      {{1, 1, 1, 0, 0, 0}, 0, 1.0},    {{1, 1, 1, 1, 1, 1}, 0, 0.0},  {{1, 1, 1, 2, 2, 2}, 1, 5.0},
      {{1, 1, 1, 1, 2, 2}, 1, 0.0},    {{2, 3, 4, 0.5, -0.2, 0.1}, 0, 2 * (12 - 0.01) - 4 * 0.25 - 2 * 0.5 * 0.2 * 0.1 - 3 * 0.04},
      {{-1, 1, 1, 0, 0, 0}, 1, 0.0},   {{1, 0, 1, 0, 0, 0}, 1, 0.0},
  };
  for (const auto& c : cases) {
    int flag = -1;
    double det = -99.0;
    posdef(c.t, flag, det);
    EXPECT_EQ(flag, c.flag) << c.t[0] << " " << c.t[3] << " " << c.t[4];
    EXPECT_NEAR(det, c.det, 1e-12);
  }
}

TEST(SeFigure, ExponentOfE61LessOne) {
  EXPECT_EQ(se_figure(3.0), 0);
  EXPECT_EQ(se_figure(25.0), 1);
  EXPECT_EQ(se_figure(0.05), -2);
  EXPECT_EQ(se_figure(0.0), -1);
  EXPECT_EQ(se_figure(0.5), -1);
  // Three-digit exponents lose the E; the sign still counts.
  EXPECT_EQ(se_figure(1e120), 120);
  EXPECT_EQ(se_figure(1e-120), -120);
}

TEST(Shfpesd, FloorAndFirstLargestWins) {
  double largest = 0.0, ratio = 0.0;
  int imax = 0;
  double su = 0.0;
  shfpesd(2e-8, su, ratio, largest, 3, imax);
  EXPECT_EQ(su, 1e-8);
  EXPECT_DOUBLE_EQ(ratio, 2.0);
  EXPECT_EQ(imax, 3);
  su = 0.5;
  shfpesd(-1.0, su, ratio, largest, 4, imax);  // a tie keeps the first
  EXPECT_DOUBLE_EQ(ratio, 2.0);
  EXPECT_EQ(imax, 3);
}

TEST_F(Output, FinalCycleListsAndAppliesEveryParameter) {
  // Charge group 2 holds C1: 6 - 2 electrons of the nucleus less Pv.
  m.con1.ncgm = 1;
  m.con1.ncgrp(1) = 2;
  m.con1.ngr(2, 1) = 1;
  output(m, 2, 6, 0);
  const std::string out = listing();
  auto& p = m.parame;
  EXPECT_DOUBLE_EQ(p.xyz(1, 1), 0.101);
  EXPECT_DOUBLE_EQ(p.xyz(1, 2), 0.198);
  EXPECT_DOUBLE_EQ(p.pa(1, 1), 4.05);
  EXPECT_DOUBLE_EQ(p.z(0, 1), 1.02);
  EXPECT_DOUBLE_EQ(p.sc[0], 0.99);
  EXPECT_DOUBLE_EQ(m.eparameter.epar(1, 1), 0.002);
  EXPECT_DOUBLE_EQ(m.eparameter.ez(0, 1), 0.01);
  EXPECT_DOUBLE_EQ(m.rfactors.errwt, 1.0);
  // Largest ratio: Pv, 0.05 / 0.002 = 25.
  EXPECT_DOUBLE_EQ(m.spem.spemax, 25.0);
  EXPECT_DOUBLE_EQ(m.rfactors.varshmax, 25.0);

  for (const std::string l : std::vector<std::string>{
           "  Number of data              =    110",
           "  Included in the refinement  =    100",
           "                      Residuals at the start of cycle   2",
           "  R{ F } =     0.0400" + sp(32) + "Rw{ F } =     0.0500",
           "   GOFw  =     2.0000" + sp(5) + "      GOF =     2.0000" + sp(5) + "Nref/Nv =    16.6667",
           "                      Variables after final cycle ",
           " ATOM #   1               <<< C1 >>>",
           " Occupation=  1.0000, Core #  1, Kappa Set #  1, Tmax= 2, Lmax= 4, Symm #  1",
           " Local System: -R(XY)  C1-O1 C1-O1, Constrain: No",
           std::string(" PARAMETER ") + "   OLD     " + "   SHIFT    " + "    NEW     " + "     SU  " + "    VAR  S/E  ",
           " X          0.100000    0.001000    0.101000    0.002000     1   -1",
           " Y          0.200000   -0.002000    0.198000    0.001000     2    0",
           " Z          0.300000    0.000000    0.300000    0.001000     3   -1",
           " U11        0.020000" + sp(14) + "  0.020000",
           " M1         4.000000    0.050000    4.050000    0.002000     4    1",
           " ATOM #   2               <<< O1 >>>",
           std::string(" KAPPA SET") + "    OLD     " + "   SHIFT    " + "    NEW     " + "     SU  " + "     VAR  S/E  ",
           " KS     1   1.000000    0.020000    1.020000    0.010000     5    0",
           " K4     1   1.000000" + sp(14) + "  1.000000",
           " OVTHP      0.000000" + sp(14) + "  0.000000",
           " SCALE      1.000000   -0.010000    0.990000    0.005000     6    0",
           "     Mean(Shift/su)  = 0.525000E+01",
           "     Max(Shift/su)   = 0.250000E+02 for variable       C1/M1   ",
           "               Atom-Group(s) (net charge) ",
           "  2 (-0.050000)",
       })
    EXPECT_TRUE(has_line(out, l)) << "missing: [" << l << "]\n" << out;
  // Rall values belong to the final pass only.
  EXPECT_EQ(count_of(out, "Rall"), 0);
  // Atom O1 has nothing non-zero or refined: header lines, then rules only.
  const auto v = lines_of(out);
  const auto o1 = std::find(v.begin(), v.end(), " ATOM #   2               <<< O1 >>>");
  ASSERT_NE(o1, v.end());
  EXPECT_EQ(*(o1 + 3), std::string(80, '-'));
  EXPECT_EQ(*(o1 + 5), std::string(80, '-'));
  EXPECT_EQ(*(o1 + 6), std::string(80, '-'));
  EXPECT_EQ(count_of(out, "\n K"), 6 + 1);  // six kappa lines and the KAPPA SET heading

  // The last cycle's line is a cycle line: the final one follows the final
  // pass.
  const std::string scr = screen();
  EXPECT_TRUE(has_line(scr, " R-Factor  7.50%  Cycle  2  Max(shift/su)  0.2500E+02  for       C1/M1")) << scr;
  EXPECT_EQ(count_of(scr, "Final R-Factor"), 0) << scr;
}

// Two kappa sets on one scattering table (the hydrogen atoms of a molecule
// in two sets, say): each block of the kappa table names its own set.
// A data set of millions of reflections: the data counts and Nref/Nv are
// wider than their fields and shown whole in the run's listing (opened as
// vqfit opens vq_fit.out), never as asterisks.
TEST_F(Output, DataCountsAndNrefNvOfMillionsOfReflections) {
  vq::units().close(m.nparame.nout);
  int unit = m.nparame.nout;
  std::string name = "listing.out";
  ASSERT_EQ(vq::ofile(unit, "", "", "", "", 0, name, "UNKNOWN,LISTING"), 0);
  auto& rf = m.rfactors;
  rf.iref = 2100000;
  rf.jref = {40000, 30000, 30000};
  rf.nskip = 100000;
  rf.kref = 2000000;
  output(m, 2, 6, 0);
  const std::string out = listing();
  EXPECT_EQ(vqtest::unreadable_value(out), "") << out;
  for (const std::string l : {"  Number of data              =  2100000", "  Total number of rejections  = 100000",
                              "  Included in the refinement  =  2000000"})
    EXPECT_TRUE(has_line(out, l)) << "missing: [" << l << "]\n" << out;
  EXPECT_NE(out.find("Nref/Nv =  333333.3333\n"), std::string::npos) << out;
}

TEST_F(Output, KappaTableRowsNameTheirSet) {
  m.npar.nz = 2;
  m.atoms.ifz(2) = 1;
  for (int j = 0; j <= 5; ++j) m.parame.z(j, 2) = 1.2;
  output(m, 2, 6, 0);
  const std::string out = listing();
  EXPECT_TRUE(has_line(out, " KS     1   1.000000    0.020000    1.020000    0.010000     5    0")) << out;
  EXPECT_TRUE(has_line(out, " KS     2   1.200000" + sp(14) + "  1.200000")) << out;
  EXPECT_TRUE(has_line(out, " K4     2   1.200000" + sp(14) + "  1.200000")) << out;
  EXPECT_EQ(count_of(out, "\n KS     1 "), 1) << out;
}

TEST_F(Output, OtherCycleShiftsThroughFlatVectorAndLeavesRatios) {
  vq::common().verbose = 2;
  m.cnst.dampkappa = 0.5;
  output(m, 1, 6, 0);
  const std::string out = listing();
  // DAMPK 0.5 halves the kappa shift and its su: the ratio stays 2.
  EXPECT_DOUBLE_EQ(m.parame.z(0, 1), 1.01);
  EXPECT_DOUBLE_EQ(m.deriv.dv(5), 2.0);
  EXPECT_DOUBLE_EQ(m.deriv.dv(1), 0.5);
  EXPECT_DOUBLE_EQ(m.parame.xyz(1, 1), 0.101);
  EXPECT_DOUBLE_EQ(m.parame.sc[0], 0.99);
  // Not the final cycle: no su stored.
  EXPECT_EQ(m.eparameter.epar(1, 1), 0.0);
  // Six variables: two rows, the second with one variable.
  EXPECT_EQ(count_of(out, " AT/VAR "), 2);
  for (const std::string l : std::vector<std::string>{
           "                      Residuals at the start of cycle   1",
           "                      Variables after cycle   1",
           " AT/VAR " + cell("C1", "X") + cell("C1", "Y") + cell("C1", "Z") + cell("C1", "M1") + cell("1", "KS"),
           "   OLD  " + num(0.1) + num(0.2) + num(0.3) + num(4.0) + num(1.0),
           "   NEW  " + num(0.101) + num(0.198) + num(0.3) + num(4.05) + num(1.01),
           "   SU   " + num(0.002) + num(0.001) + num(0.001) + num(0.002) + num(0.005),
           "SHIFT/SU   .5000E+00     .2000E+01     .0000E+00     .2500E+02     .2000E+01  ",
           " AT/VAR " + cell("1", "SCALE"),
       })
    EXPECT_TRUE(has_line(out, l)) << "missing: [" << l << "]\n" << out;
  const std::string scr = screen();
  EXPECT_TRUE(has_line(scr, " VQFIT -   2 cycle(s) requested - refinement on F-squared")) << scr;
  EXPECT_TRUE(has_line(scr, " R-Factor  7.50%  Cycle  1  Max(shift/su)  0.2500E+02  for       C1/M1")) << scr;
}

// A kappa shift that would take kappa below s_max / 1.97 (the end of its
// scattering table, here 0.98 for s_max 1.97 x 0.98) stops there, with a
// line in the listing and one on the screen: a free variable's shift alone,
// a constrained one's by scaling every shift of the cycle alike.
struct KappaLimitCase {
  int ic;            // the final cycle (2) lists every parameter
  bool constrained;  // KS in a constraint row with Pv
  double x;          // C1/X after the cycle: 0.1 + 0.001, or that shift scaled by 0.4
  std::string note;
};

class KappaLimit : public Output, public ::testing::WithParamInterface<KappaLimitCase> {};

TEST_P(KappaLimit, ShiftStopsAtTheEndOfTheTables) {
  const KappaLimitCase& c = GetParam();
  const double range = 1.9699999559670687;  // 1.97 in single precision
  m.refl.snlm = range * 0.98;
  m.deriv.v(5) = -0.05;
  if (c.constrained) m.con0.rows = {ConstraintRow{"CON 1", {{5, 1.0}, {4, -1.0}}, 0.0, true}};
  output(m, c.ic, 6, 0);
  EXPECT_DOUBLE_EQ(m.parame.z(0, 1), range * 0.98 / range);
  EXPECT_NEAR(m.parame.xyz(1, 1), c.x, 1e-15);
  const std::string out = listing();
  EXPECT_TRUE(has_line(out, " >> 1/KS: shift -0.050000 limited to -0.020000" + c.note +
                                ": 0.980000 is the least kappa for which the scattering tables (to sin(theta)/lambda "
                                "1.97) reach the data's 1.9306"))
      << out;
  // The listing's new kappa is the one applied.
  if (c.ic == 2) EXPECT_TRUE(has_line(out, " KS     1   1.000000   -0.020000    0.980000    0.010000     5    0")) << out;
  EXPECT_TRUE(has_line(screen(), " >> Kappa shift limited for 1 variable(s), the first 1/KS, at the least kappa the "
                                 "scattering tables allow (0.980000)"));
}

INSTANTIATE_TEST_SUITE_P(
    Output, KappaLimit,
    ::testing::Values(KappaLimitCase{2, false, 0.101, ""},
                      KappaLimitCase{1, true, 0.1004,
                                     " (every shift of the cycle scaled alike: the variable is constrained)"}));

TEST_F(Output, SevenVariablesMakeTwoRows) {
  vq::common().verbose = -2;  // absolute level above 1 lists the table, screen silent
  m.parame.kto = 7;
  variable(7, pos_ext(8));
  m.npar.nv = 7;
  m.deriv.v(7) = 0.1;
  m.deriv.dera(7) = m.deriv.deras(7) = 0.1;
  output(m, 1, 7, 0);
  const std::string out = listing();
  EXPECT_EQ(count_of(out, " AT/VAR "), 2);
  EXPECT_TRUE(has_line(out, " AT/VAR " + cell("1", "SCALE") + cell("", "OVTHP"))) << out;
  EXPECT_DOUBLE_EQ(m.parame.to, 0.1);
}

TEST_F(Output, NoVariablesNamesNoVariable) {
  vq::common().verbose = 2;
  m.npar.nv = 0;
  output(m, 1, 0, 0);
  const std::string out = listing();
  EXPECT_EQ(m.spem.spemax, 0.0);
  // One row of headings without values.
  EXPECT_EQ(count_of(out, " AT/VAR "), 1);
  EXPECT_TRUE(has_line(out, " AT/VAR ")) << out;
  EXPECT_TRUE(has_line(out, "     Mean(Shift/su)  = 0.000000E+00")) << out;
  EXPECT_TRUE(has_line(out, "     Max(Shift/su)   = 0.000000E+00 for variable " + cell("", "?"))) << out;
  EXPECT_TRUE(has_line(screen(), " R-Factor  7.50%  Cycle  1  Max(shift/su)  0.0000E+00  for " + sp(8) + "/?"));
}

TEST_F(Output, ZeroShiftsNameNoVariable) {
  for (int k = 1; k <= 6; ++k) m.deriv.v(k) = 0.0;
  output(m, 2, 6, 0);
  const std::string out = listing();
  EXPECT_EQ(m.spem.spemax, 0.0);
  EXPECT_TRUE(has_line(out, "     Max(Shift/su)   = 0.000000E+00 for variable " + cell("", "?"))) << out;
}

TEST_F(Output, NoDegreesOfFreedomNoErrorCalculation) {
  m.rfactors.kref = 6;
  output(m, 1, 6, 0);
  const std::string out = listing();
  EXPECT_TRUE(has_line(out, " * * * Number of data = Number of variables  No Error Calculation * * *")) << out;
  EXPECT_DOUBLE_EQ(m.rfactors.errwt, 1.0);
  EXPECT_DOUBLE_EQ(m.deriv.dv(1), 0.001 / 0.002);  // su = dera x 1
}

// The final pass applies no shift; it gives the figures of the model the
// last cycle wrote: that parameter file is written again with them, and the
// console's final line shows them with the last cycle's largest shift/su.
TEST_F(Output, FinalPassListsAllDataAndAppliesNothing) {
  m.log.fcal = true;
  m.rfactors.sig = m.rfactors.sigpass = 94.0;  // no solution lowers it
  m.rfactors.varshmax = 0.25;
  m.rfactors.varshowner = "      C1";
  m.rfactors.varshlabel = "X    ";
  output(m, 3, 0, 0);
  const std::string out = listing();
  EXPECT_DOUBLE_EQ(m.parame.xyz(1, 1), 0.1);
  for (const std::string l : std::vector<std::string>{
           "  R{ F } =     0.0400     Rall{ F } =     0.0450     Rw{ F } =     0.0500",
           "  R{F^2} =     0.0700     Rall{F^2} =     0.0750     Rw{F^2} =     0.0900",
           "   GOFw  =     0.9695           GOF =     1.9391",
           "  Rall is based on all data",
       })
    EXPECT_TRUE(has_line(out, l)) << "missing: [" << l << "]\n" << out;
  // No parameter (the counts of a run without refinement cycles): no
  // Nref/Nv to show.
  EXPECT_EQ(out.find("Nref/Nv"), std::string::npos) << out;
  const std::string scr = screen();
  EXPECT_EQ(count_of(scr, "R-Factor"), 1) << scr;
  // R{F^2} of the reflections refined against, as the cycle lines' R.
  EXPECT_TRUE(has_line(scr, " Final R-Factor  7.00%      Max(shift/su)  0.2500E+00  for       C1/X")) << scr;
  const auto res = lines_of(get("vq.res"));
  ASSERT_GT(res.size(), 7u);
  EXPECT_EQ(rtrim(res[7]), "  0.045000  0.075000  0.040000  0.070000  0.050000  0.090000  0.969536 0.940E+02");

  // A run without refinement cycles writes neither.
  std::filesystem::remove("vq.res");
  ASSERT_EQ(vq::units().open(vq::screen_unit, "screen2.txt", {}), 0);
  ASSERT_EQ(vq::units().open(m.nparame.nout, "listing2.out", {}), 0);
  m.npar.nc = 0;
  output(m, 1, 0, 0);
  vq::units().close(vq::screen_unit);
  EXPECT_EQ(count_of(get("screen2.txt"), "R-Factor"), 0);
  EXPECT_FALSE(std::filesystem::exists("vq.res"));
}

TEST_F(Output, IsotropicExtinctionListingAndReset) {
  m.npar.iext = 1;
  m.npar.igod = 1;
  m.npar.itypex = 1;
  m.npar.idistr = 1;
  m.parame.ec[0] = 0.2;
  // A refined extinction parameter with su 0: the su is floored to 1e-8
  // (listed and stored), its ratio 1e6 is the largest, owner blank.
  m.parame.kec[0] = 7;
  variable(7, pos_ext(1));
  m.npar.nv = 7;
  m.deriv.v(7) = 0.01;
  m.deriv.dera(7) = m.deriv.deras(7) = 0.0;
  output(m, 2, 7, 0);
  std::string out = listing();
  EXPECT_TRUE(has_line(out, " EXT11      0.200000    0.010000    0.210000    0.000000     7    6")) << out;
  EXPECT_EQ(m.eparameter.eec[0], 1e-8);
  EXPECT_TRUE(has_line(out, "     Max(Shift/su)   = 0.100000E+07 for variable " + cell("", "EXT11"))) << out;
  // philis: mosaic = ss1 / x, domain = x wave 1e-4.
  const double ss1 = double(5.8186f), wave = double(0.71073f);
  EXPECT_TRUE(out.find("Mosaic Spread (seconds): ") != std::string::npos);
  double mosaic = 0, domain = 0;
  philis(m, 0.2, mosaic, domain);
  EXPECT_DOUBLE_EQ(mosaic, ss1 / 0.2);
  EXPECT_DOUBLE_EQ(domain, 0.2 * wave * 1e-4);
  EXPECT_NE(out.find(vq::ff::format("(20x,e13.6,23x,e13.6)", ss1 / 0.21, 0.21 * wave * 1e-4)), std::string::npos);

  // A negative value is reset and the mosaic block skipped.
  ASSERT_EQ(vq::units().open(m.nparame.nout, "listing2.out", {}), 0);
  m.parame.ec[0] = -0.1;
  output(m, 1, 6, 0);
  vq::units().close(m.nparame.nout);
  out = get("listing2.out");
  EXPECT_EQ(m.parame.ec[0], 1e-5);
  EXPECT_NE(out.find("!!! WARNING - negative isotropic Extinction Parameter !!!"), std::string::npos);
  EXPECT_EQ(out.find("Mosaic Spread (seconds)"), std::string::npos);
}

// The anisotropic summary against the closed forms: tensor
// [[2,1,0],[1,2,0],[0,0,4]] has principal values 1, 3, 4.
TEST_F(Output, AnisotropicExtinctionPrincipalValues) {
  auto& np = m.npar;
  np.iext = 2;
  np.igod = 6;
  np.itypex = 1;
  np.idistr = 2;
  np.imosaic = 0;
  m.parame.ec = {2, 2, 4, 1, 0, 0, 0};
  output(m, 1, 6, 0);
  const std::string out = listing();
  const double ss2 = double(3.2825f), wave = double(0.71073f);
  const std::array<double, 3> ev = {1, 3, 4};
  double mean = 0;
  for (double x : ev) {
    const double mos = ss2 / std::sqrt(x);
    mean += mos / 3;
    EXPECT_NE(out.find(vq::ff::format("(30x,e13.6)", mos)), std::string::npos) << x << "\n" << out;
  }
  EXPECT_NE(out.find("PRINCIPAL AXES OF MOSAIC SPREAD (seconds)"), std::string::npos);
  EXPECT_TRUE(has_line(out, vq::ff::format("(20x,e13.6,23x,e13.6)", mean, ss2 / mean * wave * 1e-4))) << out;

  // Particle-size type: domain = 1e-4 wave / sqrt(x).
  double mosaic = 1, domain = 1;
  np.itypex = 2;
  philis(m, 4.0, mosaic, domain);
  EXPECT_EQ(mosaic, 0.0);
  EXPECT_DOUBLE_EQ(domain, 1e-4 * wave / 2.0);
  philis(m, 0.0, mosaic, domain);
  EXPECT_EQ(domain, 0.0);
}

TEST_F(Output, AnisotropicExtinctionResetByAbsoluteValues) {
  m.npar.iext = 2;
  m.npar.igod = 6;
  m.parame.ec = {-0.5, 1, 1, 0, 0, 0, 0};
  output(m, 1, 6, 0);
  const std::string out = listing();
  EXPECT_EQ(m.parame.ec[0], 0.5);
  EXPECT_NE(out.find(" * * * WARNING: non positive definite anisotropic Extinction  !!!"), std::string::npos);
  const std::string scr = screen();
  EXPECT_TRUE(has_line(scr, " * * * WARNING: non positive definite anisotropic extinction tensor !")) << scr;
  EXPECT_TRUE(has_line(scr, " Tensor :   -0.5000   1.0000   1.0000   0.0000   0.0000   0.0000  det =      0.00"));
  EXPECT_TRUE(has_line(scr, " Reset  :    0.5000   1.0000   1.0000   0.0000   0.0000   0.0000  det =      0.50"));
  EXPECT_TRUE(has_line(scr, " R-Factor  7.50%  Cycle  1  Max(shift/su)  0.2500E+02  for       C1/M1")) << scr;
}

// [[1,2,2],[2,1,2],[2,2,1]] (eigenvalues 5, -1, -1) has a positive diagonal
// and det 5: it must still be refused, and then the run stops with status 1
// before the parameter file and the console line.
TEST_F(Output, IndefiniteExtinctionTensorStops) {
  m.npar.iext = 2;
  m.npar.igod = 6;
  m.parame.ec = {1, 1, 1, 2, 2, 2, 0};
  try {
    output(m, 1, 6, 0);
    FAIL() << "no stop";
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_FALSE(m.parame.par.allocated());
  const std::string out = listing();
  EXPECT_NE(out.find("    !!! ERROR - cannot reset"), std::string::npos) << out;
  const std::string scr = screen();
  EXPECT_TRUE(has_line(scr, " * * * FATAL:   tensor cannot be reset")) << scr;
  EXPECT_EQ(count_of(scr, "R-Factor"), 0);
}

TEST_F(Output, SingularAdpAndKappaPrimeWarnings) {
  m.parame.b2(1, 4) = 0.05;  // U12 > sqrt(U11 U22)
  m.parame.z(3, 1) = 1.6;
  output(m, 1, 6, 0);
  const std::string out = listing();
  EXPECT_TRUE(has_line(out, " * * * WARNING: Singular ADP for atom C1       !!!")) << out;
  // O1 has U = 0: also singular.
  EXPECT_TRUE(has_line(out, " * * * WARNING: Singular ADP for atom O1       !!!")) << out;
  EXPECT_TRUE(has_line(out, "          !!! WARNING - Deformation set #   1 !!!")) << out;
  EXPECT_TRUE(has_line(out, "   Slater function R(2) is changed more than 50% ")) << out;
  // The screen counts them once, after the cycle's line.
  const auto scr = lines_of(screen());
  ASSERT_FALSE(scr.empty());
  EXPECT_EQ(scr.back(), " * * * WARNING: Singular ADP for 2 atom(s), the first C1");
}

// A refined Uiso of 0 or less (Li2O's O(1) at -0.000011) is named in the
// listing, and the screen counts such atoms, as it does singular tensors.
TEST_F(Output, NonPositiveUisoWarns) {
  m.atoms.jtf(1) = m.atoms.jtf(2) = 1;
  for (int c = 1; c <= 6; ++c) m.parame.b2(1, c) = m.parame.b2(2, c) = 0.0;
  m.parame.b2(2, 1) = -0.000011;
  output(m, 1, 6, 0);
  const std::string out = listing();
  EXPECT_TRUE(has_line(out, " * * * WARNING: Uiso   0.000000 of atom C1       is not positive !!!")) << out;
  EXPECT_TRUE(has_line(out, " * * * WARNING: Uiso  -0.000011 of atom O1       is not positive !!!")) << out;
  EXPECT_EQ(out.find("Singular ADP"), std::string::npos) << out;
  const auto scr = lines_of(screen());
  ASSERT_FALSE(scr.empty());
  EXPECT_EQ(scr.back(), " * * * WARNING: Uiso not positive for 2 atom(s), the first C1");
}

// A cycle whose new values the parameter file cannot hold (beyond the field,
// not a number) or whose solution is not a number stops the run naming the
// cycle, the parameter and the value; the cycle writes no parameter file and
// no console line, and the stop carries the reason for the cycle loop's
// closing line (test_cycleguard, test_fit_divergence).
struct Diverging {
  int k;  // variable
  double shift;
  double su;
  bool solution;  // refused by check_solution, before output
  std::string line;
};

class DivergingCycle : public Output, public ::testing::WithParamInterface<Diverging> {};

TEST_P(DivergingCycle, KeepsTheParameterFile) {
  const Diverging& c = GetParam();
  output(m, 1, 6, 0);  // a good cycle writes the parameter file
  screen();
  ASSERT_EQ(vq::units().open(vq::screen_unit, "screen.txt", {}), 0);
  const std::vector<std::string> written = files();
  std::string res;
  for (const auto& f : written)
    if (f.find(".res") != std::string::npos) res = f;
  ASSERT_FALSE(res.empty());
  const std::string good = get(res);
  m.deriv.v(c.k) = c.shift;
  m.deriv.dera(c.k) = m.deriv.deras(c.k) = c.su;
  try {
    if (c.solution) check_solution(m, 2);
    output(m, 2, 6, 0);
    ADD_FAILURE() << "no stop for " << c.line;
  } catch (const CycleStop& s) {
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.reason, c.line.substr(c.line.rfind(": ") + 2));
  }
  const std::string scr = screen();
  EXPECT_TRUE(has_line(scr, c.line)) << scr;
  EXPECT_EQ(count_of(scr, "R-Factor"), 0) << scr;
  EXPECT_EQ(get(res), good);
  EXPECT_EQ(files(), written);  // nor is any temporary left
}

INSTANTIATE_TEST_SUITE_P(
    Output, DivergingCycle,
    ::testing::Values(
        Diverging{1, 1000.0, 0.002, false,
                  " * * * FATAL: cycle   2 gives C1/X =   1.0001E+03: a value the parameter file cannot hold"},
        Diverging{4, std::nan(""), 0.002, false,
                  " * * * FATAL: cycle   2 gives C1/M1 =          NaN: a value the parameter file cannot hold"},
        Diverging{6, -HUGE_VAL, 0.005, false,
                  " * * * FATAL: cycle   2 gives 1/SCALE =    -Infinity: a value the parameter file cannot hold"},
        Diverging{2, 0.001, std::nan(""), true,
                  " * * * FATAL: cycle   2 gives the su of C1/Y =          NaN: the solution of the normal equations "
                  "cannot be trusted"}));

// The guard of the cycle loop on a sequence of passes (the wR of each; the
// parameters each pass starts from are marked by C1/X = pass / 10): where
// the run stops as diverging, which starting set the parameter file then
// holds, and the closing line that says so.  Three cycles, pass 4 the final
// pass.
struct GuardCase {
  std::vector<double> wr;
  bool scale_only;
  double first_scale_shift;
  std::string diverging;  // the divergence line of the last pass, empty when none
  int kept;               // the pass whose starting set the file holds, 0 none
  std::string closing;    // the end of the closing FATAL line
  int nc = 3;             // refinement cycles (the last pass the final one when beyond)
};

class Guard : public Output, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Guard, KeepsTheLowestWRAndStopsOnARunaway) {
  const GuardCase& c = GetParam();
  m.npar.nc = c.nc;
  if (c.scale_only) {
    m.npar.nv = 1;
    m.parame.ivar(1) = pos_scale(1);
    m.parame.kxyz(1, 1) = m.parame.kxyz(1, 2) = m.parame.kxyz(1, 3) = m.parame.kpa(1, 1) = m.parame.kz(0, 1) = 0;
    m.parame.ksc[0] = 1;
    m.deriv.v(1) = c.first_scale_shift;
  } else {
    m.deriv.v(6) = c.first_scale_shift;
  }
  CycleGuard guard;
  int ic = 0;
  std::string diverging;
  try {
    for (double wr : c.wr) {
      ++ic;
      m.parame.xyz(1, 1) = ic / 10.0;
      m.rfactors.r2w = wr;
      guard.after_pass(m, ic);
      if (ic == 1) guard.after_first_solution(m);
    }
  } catch (const CycleStop& s) {
    EXPECT_EQ(s.reason, "the refinement diverges");
    EXPECT_EQ(ic, int(c.wr.size()));
    diverging = lines_of(screen()).back();
    ASSERT_EQ(vq::units().open(vq::screen_unit, "screen.txt", {}), 0);
  }
  EXPECT_EQ(diverging, c.diverging);
  EXPECT_EQ(guard.holds_a_set(), c.kept > 0);
  m.parame.xyz(1, 1) = 9.0;  // the runaway value the stop must not write
  try {
    guard.stop(m, ic, "an error");
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  const auto scr = lines_of(screen());
  ASSERT_FALSE(scr.empty());
  const std::string where = ic > c.nc ? "the final structure-factor pass" : "cycle " + std::to_string(ic);
  EXPECT_EQ(scr.back(), " * * * FATAL: the run stops in " + where + " (an error); " + c.closing);
  // The advice follows a large first scale shift, not in a scale-only run.
  const bool advised = !c.scale_only && c.first_scale_shift > 0.5;
  EXPECT_EQ(count_of(get("screen.txt"), "Refine the scale alone first"), advised ? 1 : 0);
  std::string res;
  for (const auto& f : files())
    if (f.find(".res") != std::string::npos) res = f;
  if (c.kept == 0) {
    EXPECT_TRUE(res.empty());
    return;
  }
  ASSERT_FALSE(res.empty());
  // C1's record: label, eleven integers, then x.
  for (const auto& l : lines_of(get(res)))
    if (l.rfind("C1 ", 0) == 0) {
      std::istringstream in(l);
      std::string w;
      for (int k = 0; k < 13; ++k) in >> w;
      EXPECT_DOUBLE_EQ(std::stod(w), c.kept / 10.0) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Output, Guard,
    ::testing::Values(
        // Improving to the final pass: an error there keeps the final set.
        GuardCase{{0.5, 0.4, 0.3, 0.2}, false, 0.0, "", 4,
                  "vq.res holds the parameters refined in cycle 3 (wR(F^2) 20.00 % with them in the final "
                  "structure-factor pass, the lowest of this run)"},
        // The final pass judges the model written against the run's lowest
        // wR: within a factor 1.2 it stands (small oscillations of the last
        // cycles) ...
        GuardCase{{0.5, 0.4, 0.3, 0.359}, false, 0.0, "", 3,
                  "vq.res holds the parameters refined in cycle 2 (wR(F^2) 30.00 % with them in cycle 3, the lowest "
                  "of this run)"},
        // ... beyond it the run diverged, even when no cycle rose tenfold
        // (Rw{F^2} 10.7 %, 44.7 %, 30.3 %, then 34.9 % at the end).
        GuardCase{{0.5, 0.4, 0.3, 4.0}, false, 0.0,
                  " * * * FATAL: wR(F^2) rose from 30.00 % in cycle 3 (the lowest of this run) to 400.00 % in the "
                  "final structure-factor pass: the refinement diverges",
                  3, "vq.res holds the parameters refined in cycle 2 (wR(F^2) 30.00 % with them in cycle 3, the lowest "
                     "of this run)"},
        GuardCase{{0.107, 0.447, 0.303, 0.349}, false, 0.0,
                  " * * * FATAL: wR(F^2) rose from 10.70 % in cycle 1 (the lowest of this run) to 34.90 % in the "
                  "final structure-factor pass: the refinement diverges",
                  1, "vq.res holds the parameters this run started from (wR(F^2) 10.70 % in cycle 1; no cycle improved "
                     "on them)"},
        // A single cycle is a probe: not judged.
        GuardCase{{0.5, 4.0}, false, 0.0, "", 1,
                  "vq.res holds the parameters this run started from (wR(F^2) 50.00 % in cycle 1; no cycle improved "
                  "on them)",
                  1},
        // Rises below the factor ten do not stop; no cycle bettered the start.
        GuardCase{{0.5, 0.6, 4.0}, false, 0.0, "", 1,
                  "vq.res holds the parameters this run started from (wR(F^2) 50.00 % in cycle 1; no cycle improved "
                  "on them)"},
        // A tenfold rise stops; the first cycle moved the scale from 1 to 5.
        GuardCase{{0.5, 0.3, 3.5}, false, 4.0,
                  " * * * FATAL: wR(F^2) rose from 30.00 % in cycle 2 to 350.00 % in cycle 3: the refinement diverges",
                  2, "vq.res holds the parameters refined in cycle 1 (wR(F^2) 30.00 % with them in cycle 2, the lowest "
                     "of this run)"},
        GuardCase{{0.5, std::nan("")}, false, 0.0,
                  " * * * FATAL: wR(F^2) of cycle 2 is not a number: the refinement diverges", 1,
                  "vq.res holds the parameters this run started from (wR(F^2) 50.00 % in cycle 1; no cycle improved "
                  "on them)"},
        GuardCase{{HUGE_VAL}, false, 0.0, " * * * FATAL: wR(F^2) of cycle 1 is infinite: the refinement diverges", 0,
                  "vq.res is not written: no pass of this run gave a wR that is a number"},
        // The scale alone overshoots and comes back: not a divergence, even
        // when the last cycles have not brought it back yet.
        GuardCase{{0.99, 24.0, 6.0, 1.5}, true, 49.5, "", 1,
                  "vq.res holds the parameters this run started from (wR(F^2) 99.00 % in cycle 1; no cycle improved "
                  "on them)"}));

TEST_F(Output, ConsoleLines) {
  m.gcref = 1;
  wconsol(m, 0.0312, 1.25, false, 1, 3, 0.123, "      C1", "X    ");
  wconsol(m, 1.5, 0.0123, true, 4, 3, 1.0, "       1", "KS   ");
  const auto v = lines_of(screen());
  const std::vector<std::string> want = {
      " ",
      " VQFIT -   3 cycle(s) requested - refinement on F",
      " ",
      " * * * WARNING: An old version of VQ was used",
      " UJKL and UJKLM RESET TO CJKL and CJKLM",
      " ",
      " R-Factor  3.12%  Cycle  1  Max(shift/su)  0.1230E+00  for       C1/X",
      " ",
      " Final R-Factor  1.23%      Max(shift/su)  0.1000E+01  for        1/KS",
  };
  EXPECT_EQ(v, want);
  // F6.2 holds up to 999.99 %; a larger R, as the first cycle from a scale
  // far off gives, takes a field that holds it after a blank.
  ASSERT_EQ(vq::units().open(vq::screen_unit, "screen2.txt", {}), 0);
  m.gcref = 0;
  wconsol(m, 1.5, 0.0, false, 2, 3, 0.5, "", "");
  wconsol(m, 9.9999, 0.0, false, 2, 3, 0.5, "", "");
  wconsol(m, 12.5, 0.0, false, 2, 3, 0.5, "", "");
  wconsol(m, 0.0, 24.0, true, 4, 3, 0.5, "", "");
  wconsol(m, 3.0e9, 0.0, false, 2, 3, 0.5, "", "");
  vq::units().close(vq::screen_unit);
  const std::string scr = get("screen2.txt");
  for (const std::string r : {"150.00", "999.99", " 1250.00", " 3.00E+11"})
    EXPECT_TRUE(has_line(scr, " R-Factor" + r + "%  Cycle  2  Max(shift/su)  0.5000E+00  for " + sp(8) + "/")) << scr;
  EXPECT_TRUE(has_line(scr, " Final R-Factor 2400.00%      Max(shift/su)  0.5000E+00  for " + sp(8) + "/")) << scr;
  EXPECT_EQ(scr.find('*'), std::string::npos) << scr;
}

// The example scripts judge convergence by the number after Max(shift/su)
// of the final line, whatever room the R value takes before it.
TEST_F(Output, ExampleScriptsReadTheShiftOfEveryFinalLine) {
  vq::units().close(vq::screen_unit);
  for (const double r : {0.0312, 5.71, 24.0}) {
    ASSERT_EQ(vq::units().open(vq::screen_unit, "final.txt", {}), 0);
    wconsol(m, 0.0, r, true, 3, 2, 4.363, "", "SCALE");
    vq::units().close(vq::screen_unit);
    const auto run = vqtest::run_program(
        "/bin/bash", {"-c", ". \"$0\" && largest_shift final.txt", std::string(VQ_SOURCE_DIR) + "/tools/example-steps.sh"});
    EXPECT_EQ(run.out, "0.4363E+01\n") << get("final.txt");
  }
}

}  // namespace
