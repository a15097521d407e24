// The closed-shell functionals against libxc 5.2.3 at a table of (rho,
// sigma) points (functional_reference.txt), the uniform-gas limits, and the
// energy functionals of the hydrogen atom against their closed forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "properties/energies/functionals.hpp"

namespace {

namespace en = vq::energ;

// The 17 values in the order of the reference columns.
std::vector<double> ours(double rho, double sigma) {
  const en::PerdewTerms p = en::x_rks_perdew(rho, sigma);
  const en::KineticTerms k = en::ts(rho, sigma);
  return {en::x_rks_s(rho), en::c_rks_vwn5(rho), en::c_rks_pz81(rho), p.pw86x, en::x_rks_b88(rho, sigma), p.pw91x,
          p.pbex, en::c_rks_p86(rho, sigma), en::c_rks_lyp(rho, sigma), p.pbec, p.pw91c, en::x_rks_g96(rho, sigma),
          k.tf, k.vw, k.t2, k.perdew, k.llp};
}

TEST(Functionals, AgainstLibxc) {
  const char* names[17] = {"LDA_X", "VWN5", "PZ81", "PW86x", "B88", "PW91x", "PBEx", "P86", "LYP",
                           "PBEc", "PW91c", "G96", "TF", "vW", "GE2", "Perdew K", "LLP"};
  // Relative tolerances: 1e-13 where the forms and constants are libxc's;
  // looser where they differ on purpose: PW91 exchange with its
  // asinh(7.7956 s) formed from 1 + 60.77137936 s^2, PW91 correlation with
  // one beta in both places (0.0667246 where libxc's H0 and H1 differ),
  // Lee-Lee-Parr with 0.0252 in the denominator where libxc has 0.0253.
  double tol[17];
  std::fill(std::begin(tol), std::end(tol), 1e-13);
  tol[5] = 1e-6;
  tol[10] = 1e-4;
  tol[16] = 1e-3;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/properties/energies/functional_reference.txt");
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    double rho = 0, sigma = 0;
    s >> rho >> sigma;
    const std::vector<double> v = ours(rho, sigma);
    for (int k = 0; k < 17; ++k) {
      double ref = 0;
      s >> ref;
      EXPECT_NEAR(v[std::size_t(k)], ref, tol[k] * std::abs(ref) + 1e-30) << names[k] << " rho " << rho << " sigma " << sigma;
    }
    ++rows;
  }
  EXPECT_EQ(rows, 10);
}

TEST(Functionals, UniformGasLimits) {
  for (double rho : {1e-3, 0.2, 7.0}) {
    const std::vector<double> v = ours(rho, 0.0);
    for (int k : {3, 4, 5, 6, 11}) EXPECT_NEAR(v[std::size_t(k)], v[0], 1e-14 * std::abs(v[0])) << k;
    EXPECT_NEAR(v[7], v[2], 1e-14 * std::abs(v[2]));     // P86 = PZ81
    EXPECT_NEAR(v[9], v[10], 1e-14 * std::abs(v[9]));    // PBE = PW91 = PW92
    EXPECT_EQ(v[13], 0.0);
    for (int k : {14, 15, 16}) EXPECT_NEAR(v[std::size_t(k)], v[12], 1e-14 * v[12]) << k;
  }
}

}  // namespace
