// The electrostatic interaction energy of a thpp dimer (the refined model
// and its image through the centre of symmetry, 3.57 A apart) by every
// method: the refined atoms are neutral and spherical, so the atomic and
// molecular multipoles give nothing and the exact potential gives the
// penetration energy alone, which EPMM recovers once its inner radius takes
// in the pairs that overlap.
#include "../eval/eval_support.hpp"

namespace {

using namespace evaltest;

class InterenThpp : public EvalDir {};

TEST_F(InterenThpp, DimerByEveryMethod) {
  std::string section = "SIZE NAT 40\nSELECT LMAX 4\nQUADINT 2 30 74\nAPPLY SYMM 3 TRANS 1 1 0 ALL\n";
  for (const char* method : {"*EP", "*AMM", "*MMM", "*EPMM RCRIT1 4 RCRIT2 15", "*EPMM RCRIT1 6 RCRIT2 15"})
    section += "INTEREN FRAG 1 1 -18\nINTEREN FRAG 2 19 -36\nINTEREN " + std::string(method) + "\n";
  setup("thpp", section);
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" Distance between centers    =       3.5661 Ang.\n"));
  std::vector<double> ees;
  const auto l = lines_of(get("vq_eval.out"));
  for (std::size_t i = 0; i + 2 < l.size(); ++i)
    if (l[i] == " Electrostatic Interaction Energy between fragments :") ees.push_back(numbers(l[i + 2]).at(0));
  ASSERT_EQ(ees.size(), 5u);
  EXPECT_LT(ees[0], -20.0);  // EP: penetration of the stacked rings
  EXPECT_EQ(ees[1], 0.0);
  EXPECT_EQ(ees[2], 0.0);
  const auto counts = grep("    interactions integrated    = ");
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_LT(numbers(counts[0], 33).at(0), numbers(counts[1], 33).at(0));
  // EPMM approaches EP as the inner radius grows: within 0.1 kJ/mol at 6 A,
  // below what the grid resolves (the energy moves by about 1 kJ/mol
  // between 30 x 74 and 75 x 302 points).
  EXPECT_GT(std::abs(ees[3] - ees[0]), 1.0);
  EXPECT_LT(std::abs(ees[4] - ees[0]), 0.1);
}

}  // namespace
