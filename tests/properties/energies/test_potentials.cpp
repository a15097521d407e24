// The atom-atom potentials and the energy listings in process: the ATATPOT
// forms, each form's pair energy against the published formula, undefined
// Lennard-Jones pairs, the user's hydrogen bonds and polar hydrogens, the
// tables and their listing, the stops of HBONDS and HPOLAR, the listing
// routines, and the parameter tables against their source and physics.
#include "../../common/run_program.hpp"
#include "../integration/integ_support.hpp"

#include <cmath>

#include "common/strtools.hpp"

#include "properties/energies/energy_listing.hpp"
#include "properties/energies/potential_params.hpp"
#include "properties/energies/potentials.hpp"

namespace {

using namespace integ_test;
namespace en = vq::energ;

struct Atom {
  const char* label;
  int z;
  std::array<double, 3> pos;
};

class Potentials : public dens_test::InTempDir {
protected:
  vq::density::Model m;
  en::PotentialTables t;

  // Atoms by label, element and position (no densities).
  void atoms(const std::vector<Atom>& list) {
    dens_test::small_model(m, int(list.size()) + 1, 1);
    m.atoms.natoms = m.vqaply1.nasym = int(list.size());
    for (int i = 1; i <= m.atoms.natoms; ++i) {
      const Atom& a = list[std::size_t(i - 1)];
      m.labels.atlab(i) = vq::padded(a.label, 8);
      m.atoms.iz(i) = a.z;
      m.atoms.xa(i) = a.pos[0];
      m.atoms.ya(i) = a.pos[1];
      m.atoms.za(i) = a.pos[2];
      m.atoms.jmask(i) = 1;
    }
  }
  void line(const std::string& text) {
    parse(text);
    const std::string w = vq::common().ff.word[0];
    if (w == "ATATPOT") en::dcodeatatpot(m);
    if (w == "HBONDS") en::dcodehbonds(m);
    if (w == "HPOLAR") en::dcodehpolar(m);
  }
  // The pair energies of atoms a and b with the forms of the lines given.
  en::PairEnergy pair(int a, int b, std::initializer_list<const char*> lines) {
    m.totale.fill(0);
    for (const char* l : lines) line(l);
    en::definevdw(m, t, 0);
    const double rb = std::sqrt(std::pow(m.atoms.xa(b) - m.atoms.xa(a), 2) + std::pow(m.atoms.ya(b) - m.atoms.ya(a), 2) +
                                std::pow(m.atoms.za(b) - m.atoms.za(a), 2)) /
                      kA0;
    testing::internal::CaptureStdout();
    const en::PairEnergy e = en::calcvdw(m, t, a, b, rb);
    screen = testing::internal::GetCapturedStdout();
    return e;
  }
  std::string screen;
};

TEST_F(Potentials, AtatpotForms) {
  atoms({{"C(1)", 6, {0, 0, 0}}});
  const struct {
    const char* line;
    int largest, rep, disp, ind;
  } cases[] = {
      {"ATATPOT *EXREP SPACK *WILCOX", 2, 2, 0, 0},
      {"ATATPOT *EXREP SPACK *WILCOX LJ *SAPTP", 4, 4, 0, 0},  // the last starred position
      {"ATATPOT EXREP *SPACK *WILCOX", 0, 0, 0, 0},            // EXREP without star: off
      {"ATATPOT *DISPR *SPACK", 1, 0, 1, 0},
      {"ATATPOT *DISPR SPACK WILCOX *LJ", 3, 0, 3, 0},
      {"ATATPOT *DISPR", 0, 0, 0, 0},
      {"ATATPOT *INDUC SAPTP", 0, 0, 0, 0},
      {"ATATPOT *INDUC *SAPTP", 4, 0, 0, 4},
      {"ATATPOT *OTHER *SPACK", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    m.totale.fill(0);
    line(c.line);
    EXPECT_EQ(m.totale[0], c.largest) << c.line;
    EXPECT_EQ(m.totale[1], c.rep) << c.line;
    EXPECT_EQ(m.totale[2], c.disp) << c.line;
    EXPECT_EQ(m.totale[5], c.ind) << c.line;
  }
  // Lines add up: the largest follows every line.
  m.totale.fill(0);
  line("ATATPOT *EXREP *SPACK");
  line("ATATPOT *DISPR SPACK *WILCOX");
  EXPECT_EQ(m.totale[0], 2);
  line("ATATPOT DISPR");
  EXPECT_EQ(m.totale[0], 1);
}

TEST_F(Potentials, PairEnergyByForm) {
  // A carbon and an oxygen 3.5 A apart, each form against its formula with
  // the published parameters (kJ/mol; R in Angstrom, rb in bohr).
  atoms({{"C(1)", 6, {0, 0, 0}}, {"O(1)", 8, {2.1, 2.8, 0}}});
  const double r = 3.5, rb = r / kA0;
  en::PairEnergy e = pair(1, 2, {"ATATPOT *EXREP *SPACK", "ATATPOT *DISPR *SPACK"});
  EXPECT_NEAR(e.rep, 2625.5 * 5.8459 * 9.8367 * std::exp(-(0.793 + 1.005) * rb), 1e-12);
  EXPECT_NEAR(e.disp, -2625.5 * 7.029 * 4.204 / std::pow(rb, 6), 1e-12);
  EXPECT_EQ(e.ind, 0.0);
  e = pair(1, 2, {"ATATPOT *EXREP SPACK *WILCOX", "ATATPOT *DISPR SPACK *WILCOX"});
  EXPECT_NEAR(e.rep, std::sqrt(369743 * 230064.1) * std::exp(-0.5 * (3.6 + 3.96) * r), 1e-12);
  EXPECT_NEAR(e.disp, -std::sqrt(2439.8 * 1123.6) / std::pow(r, 6), 1e-12);
  e = pair(1, 2, {"ATATPOT *EXREP SPACK WILCOX *LJ", "ATATPOT *DISPR SPACK WILCOX *LJ"});
  EXPECT_NEAR(e.rep, 2463889.8192 / std::pow(r, 12), 1e-12);
  EXPECT_NEAR(e.disp, -2651.6275728 / std::pow(r, 6), 1e-12);
  e = pair(2, 1, {"ATATPOT *EXREP SPACK WILCOX LJ *SAPTP", "ATATPOT *DISPR SPACK WILCOX LJ *SAPTP",
                  "ATATPOT *INDUC *SAPTP"});
  EXPECT_NEAR(e.rep, 6752815.0f / std::pow(r, 12) + -28879462.0f / std::pow(r, 14), 1e-12);
  EXPECT_NEAR(e.disp, -(285.46f / std::pow(r, 5) + -163303568.0f / std::pow(r, 20)), 1e-12);
  EXPECT_NEAR(e.ind, -(4511.83f / std::pow(r, 7) + 935743744.0f / std::pow(r, 21)), 1e-12);
  EXPECT_EQ(double(453.24f), 453.239990234375);  // the pairwise coefficients are single precision
}

TEST_F(Potentials, UndefinedLennardJonesPairs) {
  // Boron with carbon has no coefficient, nor has fluorine (beyond the
  // tables of elements 1 to 8): reported, and the pair contributes nothing.
  atoms({{"B(1)", 5, {0, 0, 0}}, {"C(1)", 6, {3, 0, 0}}, {"F(1)", 9, {0, 3, 0}}});
  en::PairEnergy e = pair(1, 2, {"ATATPOT *EXREP SPACK WILCOX *LJ", "ATATPOT *DISPR SPACK WILCOX *LJ"});
  EXPECT_EQ(e.rep, 0.0);
  EXPECT_EQ(e.disp, 0.0);
  EXPECT_EQ(screen, " \n Warning: Lennard-Jones C12 potential for   5-  6 is not defined!\n");
  e = pair(3, 2, {"ATATPOT *DISPR SPACK WILCOX *LJ"});
  EXPECT_EQ(e.disp, 0.0);
  EXPECT_EQ(screen, " \n Warning: Lennard-Jones C6 potential for   9-  6 is not defined!\n");
  // Dispersion undefined after a defined repulsion: the repulsion stays.
  e = pair(3, 2, {"ATATPOT *EXREP *SPACK", "ATATPOT *DISPR SPACK WILCOX *LJ"});
  EXPECT_GT(e.rep, 0.0);
  EXPECT_EQ(e.disp, 0.0);
  EXPECT_NE(listing().find("\n Warning: Lennard-Jones C6 potential for   9-  6 is not defined!\n"), std::string::npos);
}

TEST_F(Potentials, HydrogenBondsAndPolarHydrogens) {
  // O(1)-H(1) ... O(2): H(1) to O(2) 1.9 A; C(1) 3 A from H(1); atom 5 an
  // image of H(1) (beyond the unique atoms) 1.9 A from O(2) too.
  atoms({{"O(1)", 8, {-0.96, 0, 0}}, {"H(1)", 1, {0, 0, 0}}, {"O(2)", 8, {1.9, 0, 0}}, {"C(1)", 6, {0, 3, 0}},
         {"X2_H(1)", 1, {3.8, 0, 0}}});
  m.vqaply1.nasym = 4;
  m.vqaply1.isj(5, 1) = 2;
  line("HBONDS H(1) O(2) 1.9");
  ASSERT_EQ(m.hbond.count, 1);
  const double r = 1.9;
  // Form 1: no repulsion and no dispersion for the bond (either order, and
  // for the image), the usual terms for another pair.
  for (const auto& [a, b] : {std::pair{2, 3}, std::pair{3, 2}, std::pair{5, 3}}) {
    const en::PairEnergy e = pair(a, b, {"ATATPOT *EXREP *SPACK", "ATATPOT *DISPR *SPACK"});
    EXPECT_EQ(e.rep, 0.0) << a << b;
    EXPECT_EQ(e.disp, 0.0) << a << b;
  }
  EXPECT_GT(pair(2, 4, {"ATATPOT *EXREP *SPACK"}).rep, 0.0);
  // Form 3: the hydrogen-bond C12 and -C10/R^10.
  en::PairEnergy e = pair(2, 3, {"ATATPOT *EXREP SPACK WILCOX *LJ", "ATATPOT *DISPR SPACK WILCOX *LJ"});
  EXPECT_NEAR(e.rep, 316184.88 / std::pow(r, 12), 1e-12);
  EXPECT_NEAR(e.disp, -99788.4 / std::pow(r, 10), 1e-12);
  // A stored length 0.011 A off does not match.
  m.hbond.distance[0] = 1.911;
  e = pair(2, 3, {"ATATPOT *EXREP SPACK WILCOX *LJ", "ATATPOT *DISPR SPACK WILCOX *LJ"});
  EXPECT_NEAR(e.rep, 162839.77376 / std::pow(r, 12), 1e-12);
  EXPECT_NEAR(e.disp, -519.0218528 / std::pow(r, 6), 1e-12);

  // Williams-Cox: a polar hydrogen takes row 120, its image too.
  line("HPOLAR H(1)");
  for (int h : {2, 5}) {
    const int c = 4;
    e = pair(h, c, {"ATATPOT *EXREP SPACK *WILCOX", "ATATPOT *DISPR SPACK *WILCOX"});
    const double rhc = std::hypot(m.atoms.xa(h) - m.atoms.xa(c), m.atoms.ya(h) - m.atoms.ya(c));
    EXPECT_NEAR(e.rep, std::sqrt(5029.6 * 369743) * std::exp(-0.5 * (4.66 + 3.6) * rhc), 1e-12) << h;
    EXPECT_NEAR(e.disp, -std::sqrt(21.5 * 2439.8) / std::pow(rhc, 6), 1e-12) << h;
  }
  EXPECT_NE(listing().find("    IDHBond :: H-bond found: H(1) ... O(2)=  1.900 Ang\n"), std::string::npos);
}

TEST_F(Potentials, TablesAndListing) {
  atoms({{"O(1)", 8, {0, 0, 0}}, {"H(1)", 1, {1, 0, 0}}, {"C(1)", 6, {0, 1.5, 0}}, {"H(2)", 1, {0, 0, 1}}});
  // Refilling a kind leaves nothing of the form before.
  en::repulsive(t, 4);
  EXPECT_EQ(t.pairwise(8, 1, 1, en::kRepulsion), double(4059.84f));
  en::repulsive(t, 1);
  EXPECT_EQ(t.pairwise(1, 8, 1, en::kRepulsion), 0.0);
  EXPECT_EQ(t.element(6, 1, en::kRepulsion), 5.8459);
  en::repulsive(t, 3);
  EXPECT_EQ(t.element(6, 1, en::kRepulsion), 0.0);
  EXPECT_EQ(t.lj(6, 6, 2), 5324780.152);
  EXPECT_EQ(t.lj(1, 8, 3), 316184.88);
  EXPECT_EQ(t.lj(6, 8, 3), 0.0);
  EXPECT_EQ(t.lj(9, 6, 1), 0.0);  // beyond the table

  // Pairwise repulsion only: its form line and the pairs of the elements 8,
  // 1 and 6 in increasing order, nothing of dispersion or induction.
  line("ATATPOT *EXREP SPACK WILCOX LJ *SAPTP");
  line("ATATPOT *INDUC *SAPTP");
  m.totale[2] = 0;
  EXPECT_EQ(en::definevdw(m, t, m.io), 0);
  std::string text = listing();
  EXPECT_NE(text.find("\n Total Interaction energy calculation was requested\n\n"
                      "  Exchange-Repulsion : SAPT2/6-31G**/DC+BS in PAIRWISE form  \n"
                      "  Induction          : SAPT2/6-31G**/DC+BS in PAIRWISE form  \n\n"
                      " Repulsion potentials are in form : \n"
                      "   Erep(AB) = a(A,B)/R^b(A,B) + c(A,B)/R^d(A,B) \n\n"
                      " Z(A)  Z(B)             a(A,B)          b(A,B)          c(A,B)          d(A,B)\n"
                      "   1 -   1  :          453.240           6.000        -188.030           8.000\n"
                      "   1 -   6  :        -3188.190           6.000       11931.070           7.000\n"
                      "   1 -   8  :         4059.840           7.000       -6973.700          10.000\n"
                      "   6 -   6  :      7856404.000          11.000   -14663972.000          12.000\n"
                      "   6 -   8  :      6752815.000          12.000   -28879462.000          14.000\n"
                      "   8 -   8  :          -26.710           2.000     1134123.125          11.000\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Dispersion potentials"), std::string::npos);
  EXPECT_EQ(text.find("Induction potentials"), std::string::npos);

  // Williams-Cox with a polar hydrogen: its row 120 in the atom list.
  ASSERT_EQ(vq::units().open(8, "vq_eval.out", vq::OpenOptions{}), 0);
  m.totale.fill(0);
  line("ATATPOT *EXREP SPACK *WILCOX");
  line("ATATPOT *DISPR *SPACK");
  line("HPOLAR H(2)");
  EXPECT_EQ(en::definevdw(m, t, m.io), 1);
  text = listing();
  EXPECT_NE(text.find(" Use Coombes'96 potential for the following H-atoms :\n   H(2) "), std::string::npos) << text;
  EXPECT_NE(text.find("\n     N  atom       iZ           b             c\n"
                      "     1  O(1)        8    230064.100         3.960\n"
                      "     2  H(1)        1     11971.000         3.740\n"
                      "     3  C(1)        6    369743.000         3.600\n"
                      "     4  H(2)      120      5029.600         4.660\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" Dispersion potentials are in form : \n   Edisp(AB) = -a(A)*a(B)/R^6 \n\n"
                      "     N  atom       iZ           a\n     1  O(1)        8         4.204\n"),
            std::string::npos)
      << text;
}

TEST_F(Potentials, HbondsAndHpolarStops) {
  atoms({{"O(1)", 8, {0, 0, 0}}, {"H(1)", 1, {1, 0, 0}}});
  line("HBONDS h(1) o(1) 1.0 H(1)");  // labels as typed match; a word without partner is ignored
  EXPECT_EQ(m.hbond.count, 1);
  EXPECT_EQ(m.hbond.hydrogen[0], 2);
  const std::pair<std::string, std::string> fatal[] = {
      {"HBONDS H(1) O(9) 1.9", " DCodeHBONDS :: unknown atom : O(9)"},
      {"HPOLAR H(1) H(7)", " DCodeHPOLAR :: unknown atom : H(7)"},
  };
  for (const auto& [l, text] : fatal)
    EXPECT_NE(stop_message([&] { line(l); }).find(text), std::string::npos) << l;
  // The fixed limits: 200 hydrogen bonds, the atom capacity of polar
  // hydrogens.
  m.hbond.count = 199;
  line("HBONDS H(1) O(1) 1.0");
  EXPECT_NE(stop_message([&] { line("HBONDS H(1) O(1) 1.0"); }).find(" DCodeHBONDS :: more than 200 hydrogen bonds"),
            std::string::npos);
  m.polarhydrogens.npolar = 0;
  EXPECT_NE(stop_message([&] { line("HPOLAR H(1) H(1) H(1) H(1)"); })
                .find(" DCodeHPOLAR :: more than 3 polar hydrogens (NAT)"),
            std::string::npos);
}

TEST_F(Potentials, EnergyListings) {
  ASSERT_EQ(vq::units().open(9, "list.out", vq::OpenOptions{}), 0);
  en::prtenergy(9, " Energy :   ", 1.0);
  en::prttoten(9, {2, 1, 2, 0}, -10.0, 3.0, -2.0, 0.0, -9.0);
  en::prttoten(9, {4, 0, 0, 4}, -10.0, 0.0, 0.0, -1.5, -11.5);
  en::ElmTable elm{};
  elm[0][0] = 0.002;
  elm[0][1] = -0.002;
  elm[1][1] = 0.0005;
  en::prtelm(9, elm, 1, 1);
  en::prtencontrib(9, {1.0, -0.5, 0.25, -0.125});
  vq::units().close(9);
  std::ifstream in("list.out");
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(),
            "\n Energy :\n"
            "                     1.00000000 Hartree\n"
            "                  2625.50000000 kJ/mol\n"
            "                   627.50950000 kcal/mol\n"
            "                    27.21138450 eV\n"
            "                315774.65000000 Kelvin\n"
            "   Exchange-Repulsion        =        3.00000 kJ/mol\n"
            "   Dispersion                =       -2.00000 kJ/mol\n"
            "   -------------------------------------------------\n"
            "   Ex.-Rep. + Disp.          =        1.00000 kJ/mol\n"
            "   Electrostatic             =      -10.00000 kJ/mol\n"
            "   -------------------------------------------------\n"
            "   Total Interaction Energy  =       -9.00000 kJ/mol\n"
            "   -------------------------------------------------\n"
            "\n"
            "   Induction                 =       -1.50000 kJ/mol\n"
            "   -------------------------------------------------\n"
            "    + Ind.                   =       -1.50000 kJ/mol\n"
            "   Electrostatic             =      -10.00000 kJ/mol\n"
            "   -------------------------------------------------\n"
            "   Total Interaction Energy  =      -11.50000 kJ/mol\n"
            "   -------------------------------------------------\n"
            "\n"
            "          E(MM)  =     5.251   kJ/mol  (~R^-1)\n"
            "          E(MD)  =    -5.251   kJ/mol  (~R^-2)\n"
            "          E(DD)  =     1.313   kJ/mol  (~R^-3)\n"
            "\n"
            " Contributions to the Electrostatic Interaction Energy [H] :\n"
            "   Nuclei-Nuclei repulsion     =     1.00000000\n"
            "   Electron-Electron repulsion =     0.25000000\n"
            "   Total N-N and E-E repulsion =     1.25000000\n"
            "   Electron-Nuclei attraction  =    -0.62500000\n");
  EXPECT_NE(stop_message([&] { en::prtelm(6, elm, 1, 4); }).find(" PrtElm :: invalid IUNIT"), std::string::npos);
}

TEST_F(Potentials, ParameterTables) {
  // The compiled tables are the generator's output from the published
  // tables it reads.
  if (access("/usr/bin/python3", X_OK) == 0) {
    const std::string top = VQ_SOURCE_DIR;
    const auto r = vqtest::run_program("/usr/bin/python3", {top + "/tools/energies/gen_potential_params.py", "--check",
                                                            top + "/src/properties/energies/potential_params.cpp"});
    EXPECT_EQ(r.status, 0) << r.out;
  }
  // Where each potential has its minimum: the Lennard-Jones contacts of
  // 2.1 (H...H) to 3.6 A (C...C), the hydrogen bond's 12-10 minimum near
  // 1.95 A, the Williams-Cox exp-6 contacts of 3.3 to 3.9 A.
  for (const en::LennardJonesPair& p : en::kLennardJones) {
    const double rmin = std::pow(2 * p.c12 / p.c6, 1.0 / 6);
    EXPECT_GT(rmin, p.za == 1 ? 1.9 : 3.0) << p.za << "-" << p.zb;
    EXPECT_LT(rmin, p.za == 1 ? 3.2 : 3.8) << p.za << "-" << p.zb;
  }
  EXPECT_NEAR(std::sqrt(1.2 * en::kHbondC12 / en::kHbondC10), 1.95, 0.01);
  for (const en::ElementParams& a : en::kWilliamsCox) {
    if (a.z == 120) continue;
    // Zero of d/dR [b exp(-c R) - a / R^6] by bisection.
    double lo = 2.0, hi = 5.0;
    for (int k = 0; k < 60; ++k) {
      const double r = 0.5 * (lo + hi);
      (a.b * a.c * std::exp(-a.c * r) > 6 * a.a / std::pow(r, 7) ? lo : hi) = r;
    }
    EXPECT_GT(lo, 2.6) << a.z;
    EXPECT_LT(lo, 4.0) << a.z;
  }
  // Spackman's repulsion exponents (1/bohr) grow from carbon to fluorine,
  // the dispersion parameters fall.
  for (std::size_t k = 2; k < 5; ++k) {
    EXPECT_GT(en::kSpackman[k].c, en::kSpackman[k - 1].c) << en::kSpackman[k].z;
    EXPECT_LT(en::kSpackman[k].a, en::kSpackman[k - 1].a) << en::kSpackman[k].z;
  }
}

}  // namespace
