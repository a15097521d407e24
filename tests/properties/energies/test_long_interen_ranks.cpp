// The atomic-moment energy (aMM) of the higher ranks against the exact
// potential (EP) in process: a C...O pair 8 A apart, beyond the overlap of
// their densities, each with one deformation population of rank up to 4.
// EP needs a fine grid to resolve these small terms (at 75 x 302 points it
// is off by up to 0.05 kJ/mol, at 200 x 1202 by 1.4e-4), hence a long test.
#include "../integration/integ_support.hpp"

#include <cmath>

#include "properties/energies/interen.hpp"

namespace {

using namespace integ_test;
namespace en = vq::energ;

class InterenRanks : public dens_test::InTempDir {
protected:
  vq::props::Eval ev;
  en::EnergyState st;
  vq::density::Model& m = ev.model;

  double run(int method) {
    m.interenpar.natf = {1, 1};
    m.interenpar.nfrag(1, 1) = 1;
    m.interenpar.nfrag(2, 1) = 2;
    m.interenpar.imeth = method;
    testing::internal::CaptureStdout();
    en::interen(ev, st, 0, 2);
    testing::internal::GetCapturedStdout();
    return st.energies.ees / en::kHartreeKJ;
  }
};

TEST_F(InterenRanks, HighRanksAgainstExactPotential) {
  // Populations 1 in frames parallel to the axes, O off every axis from C.
  // With charge2 -1 (one extra electron on O) O's charge sees C's rank-l1
  // moment alone; with neutral atoms the rank l1-l2 term is all there is.
  struct Case {
    int l1, m1, l2, m2;
    double charge2;
  };
  const Case cases[] = {{3, -3, 0, 0, -1}, {4, 0, 0, 0, -1}, {4, 3, 0, 0, -1}, {4, -4, 0, 0, -1}, {2, 1, 3, -2, 0},
                        {3, -1, 3, 2, 0},  {4, 2, 1, -1, 0}, {4, 4, 3, 3, 0},  {4, 0, 4, -2, 0}};
  for (const Case& c : cases) {
    ev.model = vq::density::Model{};
    iam_model(m, {{"C", 6, {0, 0, 0}}, {"O", 8, {4.4, 5.3, 4.0}}});
    m.origin.option = 0;
    m.parms.lmax = 4;
    m.quadpar = {3, 200, 1202, 0};
    m.multipoles.pv(2) -= c.charge2;
    for (int i = 1; i <= 2; ++i) {
      m.multipoles.lmax(i) = 4;
      for (int a = 1; a <= 3; ++a)
        for (int b = 1; b <= 3; ++b) m.axbuf.dtsi(a, b, i) = m.axbuf.dts(a, b, i) = a == b ? 1.0 : 0.0;
      m.axbuf.dset(i) = 1;
      for (int l = 0; l <= 4; ++l) m.multipoles.kappa(i, l + 2) = 1.0;
    }
    m.multipoles.pjlm(1, c.l1, c.m1) = m.plocal.pilm(1, c.l1, c.m1) = 1.0;
    if (c.l2 > 0) m.multipoles.pjlm(2, c.l2, c.m2) = m.plocal.pilm(2, c.l2, c.m2) = 1.0;
    const double amm = run(2);
    EXPECT_EQ(st.energies.approximated, 1);
    // The rank terms of the table: only the pairs present are non-zero.
    for (int l1 = 0; l1 <= 4; ++l1)
      for (int l2 = l1; l2 <= 4; ++l2) {
        const bool present = (l1 == std::min(c.l1, c.l2) && l2 == std::max(c.l1, c.l2));
        if (!present) EXPECT_NEAR(st.energies.elm[l1][l2], 0.0, 1e-12) << c.l1 << c.m1 << c.l2 << c.m2 << l1 << l2;
      }
    EXPECT_GT(std::abs(amm), 1e-7) << c.l1 << c.m1 << c.l2 << c.m2;
    // 2e-7 hartree = 5e-4 kJ/mol; the terms range from 1e-7 to 6e-5 hartree.
    EXPECT_NEAR(run(1), amm, 2e-7) << c.l1 << c.m1 << c.l2 << c.m2;
  }
}

}  // namespace
