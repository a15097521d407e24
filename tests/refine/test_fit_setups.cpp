// Set-ups that vqset makes from SHELX files, refined as the shipped example
// refines thpp: hydrogen atoms riding on the atom that fixes the origin of a
// polar space group converge, and a P1 structure whose atoms come in pairs
// related by a pseudo-translation (a normal matrix singular to working
// precision) refines without destroying its parameter file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../common/scratch_dir.hpp"
#include "shelx_setup.hpp"

namespace {

class FitSetups : public vqtest::ScratchDir {};

// The KEY row of an atom in vq.mas (the text after the label).
std::string key_row(const std::string& atom) {
  bool in_key = false;
  for (const auto& l : vqtest::lines_of(vqtest::read_text("vq.mas"))) {
    if (l.rfind("KEY     XYZ", 0) == 0) in_key = true;
    if (in_key && l.rfind(atom + " ", 0) == 0) return l.substr(8);
  }
  return "";
}

// Methanol-like molecule in P2_1 (polar axis b): O(1), the first atom, fixes
// the origin along b, and H(1) rides on it (CON 1 Y/1 -1 Y/3 = 0 among the
// riding constraints).  The term on the fixed Y/1 has no shift, so the
// constraint holds H(1)/Y as well; were the constraint dropped, H(1)/Y would
// refine freely and RESET BOND would put it back every cycle.
TEST_F(FitSetups, RidingHydrogenOnTheOriginAtomConverges) {
  const std::string set = vqtest::setup_by_vqset("riding", "MOL", {5.2, 6.1, 7.3, 90.0, 97.0, 90.0}, 0.6, 53, 1.0);
  EXPECT_NE(set.find("4 hydrogen atom(s) moved to the standard neutron X-H distances, the largest change O(1)-H(1)"),
            std::string::npos)
      << set;
  // Only the polar coordinate of atom 1 is fixed.
  EXPECT_EQ(key_row("O(1)").substr(0, 3), "101");
  EXPECT_EQ(key_row("C(1)").substr(0, 3), "111");
  ASSERT_NE(vqtest::read_text("riding.con").find("CON 1 Y/1 -1 Y/3 = 0"), std::string::npos);

  vqtest::spherical_stage(10);
  // The start: C(1) moved by 0.02 Angstrom along a, the scale 5 % low.
  vqtest::replace_in("vq.inp", "0.495640", "0.499640");
  const auto r = vqtest::run_program(vqtest::vqfit_program(), {"MOL"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Ignored"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" >> 1 constraint term(s) on parameters the KEY table keeps fixed: their shifts are zero\n"
                       "    Y/1\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(vqtest::read_text("vq_fit.out").find(" >> Fixed Y/1 has no shift in constraint : CON 1 Y/1 -1 Y/3 = 0"),
            std::string::npos);
  const double ratio = vqtest::final_shift_ratio(r.out);
  EXPECT_GE(ratio, 0.0) << r.out;
  EXPECT_LT(ratio, 0.05) << r.out;
  const auto res = vqtest::read_parfile("vq.res");
  EXPECT_NEAR(res.v.at("C(1)/X"), 0.49564, 2e-4);
}

// Si2O4 in P1 as two fragments related exactly by (1/2, 1/2, 0): the
// reflections with h + k odd have F = 0, their derivatives vanish, and the
// normal matrix is singular in the differences of the paired atoms.  Gauss-
// Jordan elimination gives no zero pivot but an inverse of no precision
// (negative variances, shifts of 1e20); the solution falls back to
// diagonalisation, which leaves those directions alone.
TEST_F(FitSetups, PseudoTranslationInP1StaysReadable) {
  // Data without noise, so that the pseudo-symmetry is exact in every cycle.
  vqtest::setup_by_vqset("pseudo", "PSEU", {5.0, 9.0, 7.0, 90.0, 90.0, 90.0}, 0.6, 0, 1.0);
  EXPECT_EQ(key_row("Si(1)").substr(0, 3), "000");  // P1: the origin on all three axes
  vqtest::spherical_stage(3);
  const auto r = vqtest::run_program(vqtest::vqfit_program(), {"PSEU"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("ami(i,i) < zero"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" >> LSQ matrix singular to working precision: solved by diagonalisation"), std::string::npos)
      << r.out;
  const auto res = vqtest::read_parfile("vq.res");
  for (const auto& [key, value] : res.v) EXPECT_TRUE(std::isfinite(value)) << key;
  EXPECT_NEAR(res.v.at("O(1)/Y"), 0.35, 2e-3);
  EXPECT_NEAR(res.v.at("O(3)/Y"), 0.85, 2e-3);
  EXPECT_LT(res.rvalues.at(1), 1e-4);  // R(F^2) of all data
}

}  // namespace
