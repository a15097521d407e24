// Start-up checks: the reset of a small net charge of the asymmetric unit
// (RESET PARAMETERS with a charge group) and the stop on CHEMCON pairs of
// unequal occupancy.  Screen lines go to a file opened on the screen channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "common/error.hpp"
#include "model_fixture.hpp"
#include "refine/prlim.hpp"
#include "refine/startchecks.hpp"

using namespace vq::refine;

namespace {

class StartChecks : public vqtest::ModelDir {
protected:
  // C1 (carbon, 4 valence electrons, full site) and O1 (oxygen, 6 valence
  // electrons, half occupied); populations as the parameter file holds them
  // (occupancy-weighted), adding up to 7 - q electrons.
  void model(double q) {
    make(2, 0, 1, 2);
    vq::common().verbose = 1;
    ASSERT_EQ(vq::units().open(6, "screen.out", {}), 0);
    m.npar.na = 2;
    m.atoms.label(1) = "C1";
    m.atoms.label(2) = "O1";
    m.atoms.itbl(1) = 1;
    m.atoms.itbl(2) = 2;
    m.wavefunction.zel(1) = 6;
    m.wavefunction.ncor(1) = 2;
    m.wavefunction.zel(2) = 8;
    m.wavefunction.ncor(2) = 2;
    m.atoms.amu(1) = 1.0;
    m.atoms.amu(2) = 0.5;
    m.parame.pa(1, 1) = 3.9;
    m.parame.pa(1, 2) = 0.1 - q;
    m.parame.pa(2, 1) = 3.0;
    m.parame.pa(2, 2) = 0.0;
    m.npar.ns = 2;
    m.npar.nt = 1;
    m.npar.latt = 1;
    m.log.charge = true;
    m.resetkappa.lresetparameters = true;
  }
  std::string screen() {
    vq::units().close(6);
    std::string s = get("screen.out");
    std::remove("screen.out");
    for (std::size_t p; (p = s.find(" \n")) != std::string::npos;) s.erase(p, 1);
    return s;
  }
  double charge() {
    netchar(m, m.npar.na, 1);
    return m.group.grch(0);
  }
};

}  // namespace

// A charge of 0.004 electrons is spread over the valence populations by
// occupancy and the charge becomes 0; the report as gfortran writes it.
TEST_F(StartChecks, ResetParametersZeroesTheNetCharge) {
  model(0.004);
  const double q = charge();
  EXPECT_NEAR(q, 0.004, 1e-12);
  doresetmonopoles(m);
  EXPECT_NEAR(charge(), 0.0, 1e-14);
  EXPECT_NEAR(m.parame.pa(1, 1), 3.9 + q / 1.5, 1e-15);
  EXPECT_NEAR(m.parame.pa(2, 1), 3.0 + 0.5 * q / 1.5, 1e-15);
  EXPECT_EQ(m.parame.pa(1, 2), 0.1 - 0.004);  // the monopole P00 is not touched
  const std::string s = screen();
  EXPECT_EQ(s.substr(0, s.find(" Reset ASU charge")),
            "\n"
            " Resetting electroneutrality of ASU ...\n"
            " Overall ASU charge from input populations  =     0.004000\n"
            " Sum of the monopole population in ASU      =     6.996000\n"
            " Idealised monopole population for ASU   =     7.000000\n"
            " Discrepancy between populations in ASU  =    -0.004000\n"
            " Sum of monopole population in unit cell    =    27.984000 (-0.016000)\n"
            "\n"
            " Sum of atomic occupancies in ASU        =     1.500000\n"
            " Sum of atomic occupancies in unit cell  =     6.000000 ( 0.000000)\n"
            " Total adjustment to ASU monopole pops.  =     0.004000\n");
  EXPECT_NE(s.find(" Difference between initial & modified charge =    0.400000E-02\n"), std::string::npos) << s;
}

// The window of corrected charges and the two switches.
TEST_F(StartChecks, ResetOnlyForASmallChargeWithBothSwitches) {
  struct Case {
    double q;
    bool reset, group, corrected;
  } cases[] = {{0.004, true, true, true},   {-0.0049, true, true, true}, {0.006, true, true, false},
               {5e-7, true, true, false},   {-0.006, true, true, false}, {0.004, false, true, false},
               {0.004, true, false, false}, {2e-6, true, true, true}};
  model(0.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    m.parame.pa(1, 1) = 3.9;
    m.parame.pa(1, 2) = 0.1 - c.q;
    m.parame.pa(2, 1) = 3.0;
    m.resetkappa.lresetparameters = c.reset;
    m.log.charge = c.group;
    const double q = charge();
    vq::units().close(6);
    ASSERT_EQ(vq::units().open(6, "screen.out", {}), 0);
    doresetmonopoles(m);
    EXPECT_NEAR(charge(), c.corrected ? 0.0 : q, 1e-14);
    EXPECT_EQ(screen().empty(), !c.corrected);
    ASSERT_EQ(vq::units().open(6, "screen.out", {}), 0);
  }
}

// A centrosymmetric structure (latt > 0) counts twice the asymmetric units
// in the reported cell sums; the correction is the same.
TEST_F(StartChecks, CentrosymmetricDoublesTheCellCount) {
  model(0.004);
  m.npar.latt = -1;
  doresetmonopoles(m);
  const std::string s = screen();
  EXPECT_NE(s.find(" Sum of monopole population in unit cell    =    13.992000 (-0.008000)\n"), std::string::npos)
      << s;
  EXPECT_NEAR(charge(), 0.0, 1e-14);
}

// Three atoms tied to C1, one with a different occupancy: one pair reported,
// then the fatal stop; equal occupancies pass silently.
TEST_F(StartChecks, ChemconPairOfUnequalOccupancyStops) {
  make(4, 0, 1, 1);
  vq::common().verbose = 1;
  ASSERT_EQ(vq::units().open(6, "screen.out", {}), 0);
  m.npar.na = 4;
  const char* labels[] = {"C1", "C2", "C3", "C4"};
  for (int i = 1; i <= 4; ++i) {
    m.atoms.label(i) = labels[i - 1];
    m.atoms.amu(i) = 1.0;
    m.atoms.ichcon(i) = i == 1 ? 0 : 1;
  }
  checkchemcon(m);
  EXPECT_EQ(screen(), "");

  ASSERT_EQ(vq::units().open(6, "screen.out", {}), 0);
  m.atoms.amu(3) = 0.5;
  try {
    checkchemcon(m);
    ADD_FAILURE() << "no stop";
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_EQ(screen(),
            " WARNING: Atoms C1 and C3 are linked by a CHEMCON constraint\n"
            " but have different site occupancies :  1.0000 and  0.5000\n"
            "\n"
            " VQFIT stops : Please remove the CHEMCON constraints for these atoms\n"
            " To apply chemical constraints for these atoms, use explicit CON instructions instead\n");
}
