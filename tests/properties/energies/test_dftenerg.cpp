// DFTENERG on the hydrogen atom: the electron count, the electron-nuclear
// and electron-electron energies, the von Weizsaecker, Thomas-Fermi and
// Slater-Dirac integrals against their closed forms for the density
// exp(-2r)/pi, the rcrit and density cut-offs of the integrand, and the
// listing of the instruction with its IAM and difference blocks.
#include "../integration/integ_support.hpp"

#include <cmath>
#include <fstream>

#include "properties/energies/dftenerg.hpp"
#include "properties/integration/quadrature.hpp"

namespace {

using namespace integ_test;
namespace en = vq::energ;

class Dft : public dens_test::InTempDir {
protected:
  vq::props::Eval ev;
  vq::density::Model& m = ev.model;
  void SetUp() override {
    InTempDir::SetUp();
    iam_model(m, {{"H", 1, {0.3, -0.2, 0.1}}});
    m.atoms.jmask(1) = 1;
    m.quadpar = {3, 100, 302, 1};
    m.integrateatoms.naint = 1;
    m.integrateatoms.ninta(1) = 1;
  }
  std::vector<double> integrate(double rcrit) {
    std::vector<double> v;
    vq::integ::quad3dint(
        m,
        [rcrit](vq::density::Model& w, const vq::integ::QuadAtom&, double x, double y, double z, std::span<double> out) {
          en::rhoen(w, rcrit, x, y, z, out);
        },
        en::kDftComponents, v, 2);
    return v;
  }
};

TEST_F(Dft, HydrogenAtomAgainstClosedForms) {
  const std::vector<double> e = integrate(0.0);
  EXPECT_NEAR(e[53], 1.0, 1e-6);            // electrons
  EXPECT_NEAR(e[17], -1.0, 1e-6);           // -<1/r>
  EXPECT_NEAR(e[18], 5.0 / 16.0, 1e-6);     // half the Hartree energy 5/8
  EXPECT_NEAR(e[13], 0.5, 1e-6);            // von Weizsaecker = exact T
  EXPECT_NEAR(e[0], -0.2127415, 1e-6);      // -(3/4)(3/pi)^(1/3) 27/(64 pi^(1/3))
  EXPECT_NEAR(e[12], 0.2891273, 1e-6);      // Thomas-Fermi
  for (int k = 19; k < 53; ++k) EXPECT_EQ(e[std::size_t(k)], 0.0);

  // Within rcrit of the nucleus no electrostatic terms; the rest unchanged.
  const std::vector<double> c = integrate(0.5);
  EXPECT_EQ(c[0], e[0]);
  EXPECT_EQ(c[53], e[53]);
  EXPECT_GT(c[17], e[17] + 0.5);  // most of -<1/r> comes from within 0.5 A
  // -<1/r> beyond R bohr is -(1 + 2R) exp(-2R); the cut makes the
  // integrand discontinuous, which the radial rule resolves to ~1e-2.
  const double r = 0.5 / kA0;
  EXPECT_NEAR(c[17], -(1.0 + 2.0 * r) * std::exp(-2.0 * r), 1.5e-2);

  // A point with no density contributes nothing, not even to the count.
  std::vector<double> v(en::kDftComponents, 7.0);
  en::rhoen(m, 0.0, 200.0, 0.0, 0.0, v);
  for (double x : v) EXPECT_EQ(x, 0.0);
}

TEST_F(Dft, TwoAtomsOnOneSiteUnderBeckeCells) {
  // A mixed site: the two atoms share the space around it, and the
  // integrals stay finite (two electrons).
  ev.model = vq::density::Model{};
  iam_model(m, {{"H", 1, {0.3, -0.2, 0.1}}, {"H", 1, {0.3, -0.2, 0.1}}});
  m.atoms.jmask(1) = m.atoms.jmask(2) = 1;
  m.quadpar = {3, 60, 110, 1};
  m.integrateatoms.naint = 2;
  m.integrateatoms.ninta(1) = 1;
  m.integrateatoms.ninta(2) = 2;
  const std::vector<double> e = integrate(0.0);
  EXPECT_NEAR(e[53], 2.0, 1e-5);
  EXPECT_NEAR(e[12], 2.0 * std::pow(2.0, 2.0 / 3.0) * 0.2891273, 1e-4);  // TF of the doubled density
}

// The hydrogen of the multipole model holds 0.9 electrons (Pv 0.85 and
// P00 0.05), the neutral atom 1: each block compares its own integral with
// its own sum, 0.9, 1 and their difference -0.1.
TEST_F(Dft, InstructionListing) {
  int iam = 0;
  m.quadpar = {3, 60, 194, 0};
  m.multipoles.pv(1) = 0.85;
  m.multipoles.kappa(1, 2) = 1.0;
  m.multipoles.pjlm(1, 0, 0) = m.plocal.pilm(1, 0, 0) = 0.05;
  parse("DFTENERG run rCrit 1.D-04");
  testing::internal::CaptureStdout();
  en::dftenergy(ev, iam, 2);
  EXPECT_NE(testing::internal::GetCapturedStdout().find(" WARNING: DFTENERG does nothing"),
            std::string::npos);  // no star: nothing but the warning
  parse("DFTENERG *run rCrit 1.D-04");
  testing::internal::CaptureStdout();
  en::dftenergy(ev, iam, 2);
  const std::string screen = testing::internal::GetCapturedStdout();
  EXPECT_NE(screen.find(" Integrate Lee-Lee-Parr kinetic" + std::string(19, ' ') + "[iProp= 17]"), std::string::npos) << screen;
  EXPECT_EQ(iam, 1);
  EXPECT_EQ(m.quadpar.partition, 1);
  vq::units().close(8);
  std::ifstream in("vq_eval.out");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* s : {" Min. distance to nucleus at which to calculate potential (Ang) =    1.000E-04",
                        " Warning!!!! No space partitioning is specified!!!!\n Using Becke's partition function by default...",
                        " INTEGRATED ENERGIES FROM MULTIPOLAR MODEL :", " INTEGRATED ENERGIES FROM IAM MODEL :",
                        " DIFFERENCE ENERGIES :", "   Nuclear-Nuclear repulsion (exact)    =       0.00000000",
                        "   SVWN5        ", " calculated with true Virial Coefficient -V/T = 2"})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  auto values = [&](const std::string& head) {
    std::vector<double> v;
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
      v.push_back(std::stod(text.substr(at + head.size())));
    return v;
  };
  const auto integral = values(" Integral over electron density   = ");
  const auto sum = values(" Sum of monopole+core populations = ");
  const auto error = values(" Estimated error of integration   = ");
  ASSERT_EQ(integral.size(), 3u);
  ASSERT_EQ(sum.size(), 3u);
  ASSERT_EQ(error.size(), 3u);
  const double electrons[3] = {0.9, 1.0, -0.1};
  for (std::size_t b = 0; b < 3; ++b) {
    EXPECT_NEAR(sum[b], electrons[b], 1e-9) << b;
    EXPECT_NEAR(integral[b], electrons[b], 1e-5) << b;
    EXPECT_NEAR(error[b], std::abs(integral[b] - sum[b]), 1e-9 + 1e-5 * error[b]) << b;
    EXPECT_LT(error[b], 1e-5) << b;
  }
}

}  // namespace
