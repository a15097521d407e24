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
  // The pair lines of the EP run (the first): distance and energy.
  std::vector<std::pair<double, double>> ep_pairs;
  const auto l = lines_of(get("vq_eval.out"));
  for (std::size_t i = 0; i + 2 < l.size(); ++i) {
    if (l[i] == " Electrostatic Interaction Energy between fragments :") ees.push_back(numbers(l[i + 2]).at(0));
    if (ees.empty() && l[i].size() > 40 && l[i].substr(27, 2) == "EP")
      ep_pairs.emplace_back(numbers(l[i].substr(14, 8)).at(0), numbers(l[i], 31).at(0));
  }
  ASSERT_EQ(ees.size(), 5u);
  ASSERT_EQ(ep_pairs.size(), 18u * 18u);
  EXPECT_LT(ees[0], -20.0);  // EP: penetration of the stacked rings
  EXPECT_EQ(ees[1], 0.0);
  EXPECT_EQ(ees[2], 0.0);
  const auto counts = grep("    interactions integrated    = ");
  ASSERT_EQ(counts.size(), 2u);

  // EPMM integrates the pairs within its inner radius as EP does and gives
  // the others nothing (aMM of neutral spherical atoms): it misses the EP
  // pairs beyond the radius, to the rounding of the pair lines.
  const double radii[] = {4.0, 6.0};
  for (int k = 0; k < 2; ++k) {
    double beyond = 0.0;
    int within = 0;
    for (const auto& [rab, e] : ep_pairs) {
      if (rab >= radii[k]) beyond += e;
      else ++within;
    }
    EXPECT_EQ(numbers(counts[std::size_t(k)], 33).at(0), within) << radii[k];
    EXPECT_NEAR(ees[std::size_t(3 + k)], ees[0] - beyond, 324 * 5e-4 + 1e-3) << radii[k];
  }
  // At 4 A EPMM misses penetration; at 6 A it agrees with EP within what
  // this coarse grid resolves: the far pairs, whose penetration vanishes,
  // come out at up to 0.2 kJ/mol each (below 0.001 at 75 x 302 points) and
  // the EP total moves by about 1 kJ/mol between the two grids.
  EXPECT_GT(std::abs(ees[3] - ees[0]), 1.0);
  EXPECT_LT(std::abs(ees[4] - ees[0]), 1.0);
}

}  // namespace
