// INTEREN through the properties program on the water dimer: the section
// of the example (quadrature block, fragments, pair table, Ees in five
// units, the totals), every method in one run with the listing blocks each
// writes, the atom-atom terms under molecular multipoles, and the stops.
#include "../eval/eval_support.hpp"

#include <numeric>

namespace {

using namespace evaltest;

class InterenRun : public EvalDir {
protected:
  // The values (kJ/mol) of the five-unit block that follows the title.
  std::vector<double> block(const std::string& title, std::size_t which = 0) {
    const auto l = lines_of(get("vq_eval.out"));
    std::size_t seen = 0;
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i] == title && seen++ == which) {
        std::vector<double> v;
        for (std::size_t k = 1; k <= 5 && i + k < l.size(); ++k) v.push_back(numbers(l[i + k]).at(0));
        return v;
      }
    return {};
  }
  // The pair lines: Ees, Erep, Edisp, Eind of each.
  std::vector<std::vector<double>> pairs() {
    std::vector<std::vector<double>> out;
    for (const auto& l : lines_of(get("vq_eval.out")))
      if (l.size() > 31 && (l.compare(27, 2, "EP") == 0 || l.compare(26, 3, "aMM") == 0)) out.push_back(numbers(l, 31));
    return out;
  }
};

TEST_F(InterenRun, ExampleSection) {
  setup("water_dimer",
        "QUADINT 3 75 300 *BECKE *STOCK\nATATPOT *EXREP spack *wilcox\nINTEREN frag 1 1 -3 *neutral\n"
        "INTEREN frag 2 4 -6\nINTEREN EP aMM mMM *EPMM rCrit1 4. rCrit2 15.\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" Input value of NANG for Lebedev quadrature reset from   300 to   302"));
  EXPECT_TRUE(has(" Quadrature integration parameters : \n   3D space partitioning    = Stockholder\n"
                  "   radial  quadrature type  = Euler-Maclaurin-Mura-Knowles      \n"
                  "   number of radial points  =     75\n"));
  EXPECT_TRUE(has(" *************           INTERACTION ENERGY CALCULATION           **************\n"));
  EXPECT_TRUE(has(" Selected method for calculation of Ees = EPMM (   EP/aMM/mMM hybrid  ) \n\n"
                  "                                                  | <--- INTERMOLECULAR distance\n"
                  "  | <----------- INTERATOMIC distance ----------> |\n"
                  " 0.0000                  4.0000                 15.0000         Angstroms\n"
                  "  | <------ Zone1 ------> | <------ Zone2 ------> | <------ Zone3 ------>\n"
                  "       EXACT POTENTIAL        ATOMIC MULTIPOLES     MOLECULAR MULTIPOLES\n"));
  EXPECT_TRUE(has("\n Fragment [1]   atoms =    3 : \n     1     2     3\n\n Fragment [2]   atoms =    3 : \n"
                  "     4     5     6\n\n Rescale Pv's and charges in fragment 1 to satisfy electroneutrality\n"));
  EXPECT_TRUE(has("  Exchange-Repulsion : Williams & Cox, Acta Cryst. B40 (1984)\n"));
  EXPECT_TRUE(has(" Number of electrons in fragment 1 =     10.00000\n Net charge of fragment 1          =      0.00000"));
  EXPECT_TRUE(has(" Distance between centers    =       2.9359 Ang.\n"));
  EXPECT_TRUE(has("   to atom         R     Method     Ees       Erep     Edisp      Eind\n"
                  "                 [Ang.]            <--------------  kJ/mol ------------>\n\n"
                  " from atom     1   O(1)     : \n    4 O(2)       2.910     EP  "));
  EXPECT_TRUE(has(" Total interactions calculated =        9\n    interactions integrated    =        9\n"
                  "    interactions approximated  =        0\n"));
  // The pair table adds up to the totals; Ees in five units.
  const auto p = pairs();
  ASSERT_EQ(p.size(), 9u);
  double ees = 0, erep = 0;
  for (const auto& v : p) {
    ees += v.at(0);
    erep += v.at(1);
    EXPECT_EQ(v.at(2), 0.0);
    EXPECT_EQ(v.at(3), 0.0);
  }
  const auto e = block(" Electrostatic Interaction Energy between fragments :");
  ASSERT_EQ(e.size(), 5u);
  EXPECT_NEAR(e[1], ees, 0.005);
  // Hartree is listed to 8 decimals.
  EXPECT_NEAR(e[1], e[0] * 2625.5, 2625.5 * 5e-9);
  EXPECT_NEAR(e[2], e[0] * 627.5095, 627.5095 * 5e-9);
  EXPECT_NEAR(e[3], e[0] * 27.2113845, 27.2113845 * 5e-9);
  EXPECT_NEAR(e[4], e[0] * 315774.65, 315774.65 * 5e-9);
  EXPECT_LT(e[1], -10.0);  // a hydrogen bond
  EXPECT_GT(e[1], -30.0);
  const auto rep = grep("   Exchange-Repulsion        = ");
  ASSERT_EQ(rep.size(), 1u);
  EXPECT_NEAR(numbers(rep[0], 30).at(0), erep, 0.005);
  const auto t = block(" Total Interaction Energy between fragments :");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_NEAR(t[1], e[1] + numbers(rep[0], 30).at(0), 1e-4);
  EXPECT_TRUE(has("   Ex.-Rep.                  =  "));
  EXPECT_TRUE(has(" Total Interaction Energy between fragments :\n"));
  EXPECT_TRUE(r.out.find(" Total Intermolecular Interaction Energy :") != std::string::npos);
}

TEST_F(InterenRun, EveryMethod) {
  // One run: EP, aMM, mMM and EPMM beyond its outer radius (molecular
  // multipoles), the last two with repulsion.
  std::string section = "QUADINT 2 30 110\nSELECT LMAX 4\n";
  for (const char* method : {"*EP", "*AMM", "*MMM", "*EPMM rcrit1 1 rcrit2 2"}) {
    if (std::string(method) == "*MMM") section += "ATATPOT *EXREP *SPACK\n";
    section += "INTEREN FRAG 1 1 -3\nINTEREN FRAG 2 4 -6\nINTEREN " + std::string(method) + "\n";
  }
  setup("water_dimer", section);
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string listing = get("vq_eval.out");
  std::vector<double> ees;
  for (std::size_t k = 0; k < 4; ++k) ees.push_back(block(" Electrostatic Interaction Energy between fragments :", k).at(1));
  // EP: the parts of the energy; aMM and mMM: the terms by rank pair.
  EXPECT_TRUE(has("\n Contributions to the Electrostatic Interaction Energy [H] :\n   Nuclei-Nuclei repulsion     = "));
  EXPECT_EQ(grep(" Individual multipole contributions to Ees :").size(), 3u);
  EXPECT_TRUE(has("          E(MM)  =     0.000   kJ/mol  (~R^-1)\n"));  // neutral molecules
  EXPECT_TRUE(has("          E(HH)  = "));
  EXPECT_EQ(grep(" EPMM will use MOLECULAR MULTIPOLES for calculation").size(), 1u);
  EXPECT_EQ(grep(" Molecular moments of fragment 1 (Debye-Angstrom^(l-1)) : ").size(), 2u);
  EXPECT_EQ(ees[2], ees[3]);  // mMM, and EPMM beyond its outer radius
  EXPECT_NE(ees[0], ees[1]);
  EXPECT_NE(ees[1], ees[2]);
  // mMM with repulsion: the atom pairs give the repulsion, without pair
  // lines; the pair table lists only the EP and aMM runs.
  EXPECT_EQ(pairs().size(), 18u);
  const auto rep = grep("   Exchange-Repulsion        = ");
  ASSERT_EQ(rep.size(), 2u);
  EXPECT_EQ(rep[0], rep[1]);
  EXPECT_GT(numbers(rep[0], 30).at(0), 0.0);
  EXPECT_EQ(grep("   to atom         R     Method").size(), 3u);  // EP, aMM and the EPMM run with repulsion
}

TEST_F(InterenRun, Stops) {
  expect_fatal("water_dimer",
               {{"INTEREN FRAG 3 1 -3\n", " DCodeInterEn :: There can be only 2 fragments!!!"},
                {"INTEREN FRAG 1 1 -3\nINTEREN FRAG 2 4 -7\nINTEREN *AMM\n",
                 " SetFragMask :: atom      7 does not exist (fragment 2; the model has 6 atoms)"},
                {"INTEREN FRAG 1 1 -3\nINTEREN *MMM\n", " INTEREN :: fragment 2 holds no atoms"},
                {"HBONDS H(1) O(3) 1.9\n", " DCodeHBONDS :: unknown atom : O(3)"},
                {"HPOLAR H(9)\n", " DCodeHPOLAR :: unknown atom : H(9)"}});
}

}  // namespace
