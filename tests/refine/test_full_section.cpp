// The second half of the section: SCAT, ATOM with a dummy atom, KEY, CON,
// GROUPn, KEEP and RESET BOND on the fixture full/, in process (the model
// it leaves) and as a program run (the listing and the fatal paths).
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/scratch_dir.hpp"
#include "common/fileio.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "common/units.hpp"
#include "refine/vqfit.hpp"
#include "refine/lsinp.hpp"
#include "run_program.hpp"
#include "listing_date.hpp"

namespace fs = std::filesystem;
using namespace vq::refine;

namespace {

const fs::path fixtures = fs::path(VQ_FIXTURES_DIR) / "refine";
const std::string vqfit = std::string(VQ_BIN_DIR) + "/vqfit";
const std::string end_input = "---------------------------------- END INPUT ----------------------------------\n";

class FullSection : public vqtest::ScratchDir {
protected:
  Model m;
  void use() {
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"})
      fs::copy_file(fixtures / "full" / f, dir_ / f, fs::copy_options::overwrite_existing);
  }
  void replace(const std::string& from, const std::string& to) {
    std::string text = get("vq.mas");
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    put("vq.mas", text);
  }
  void read() {
    m.setdefaults();
    vq::common().verbose = -1;
    vq::editmas();
    size_and_create(m);
    vq::common().verbose = -1;
    m.ch3.cid = "FULL";
    int unit = m.nparame.nout;
    std::string name = " ";
    ASSERT_EQ(vq::ofile(unit, "FULL", "", "fit", "out", 0, name, "UNKNOWN"), 0);
    lsinp(m);
  }
  vqtest::RunResult run() { return vqtest::run_program(vqfit, {"FULL"}); }
};

}  // namespace

TEST_F(FullSection, ScatteringTables) {
  use();
  read();
  ASSERT_EQ(m.npar.ntbl, 4);
  EXPECT_EQ(m.ch0.elem, (std::vector<std::string>{"O", "C", "N", "H", "", ""}));
  EXPECT_EQ(m.ch0.typd[1], "CHFW");
  EXPECT_EQ(m.ch0.typd[2], "RDSD");
  const double conv = m.cnst.conv;
  // O: short-form row, occupations 2 -2 0 0 -4, f', f'', scattering length.
  EXPECT_EQ(m.wavefunction.ioc(1, 1), 2);
  EXPECT_EQ(m.wavefunction.ioc(2, 1), -2);
  EXPECT_EQ(m.wavefunction.ioc(5, 1), -4);
  EXPECT_EQ(m.wavefunction.ncor(1), 2);
  EXPECT_EQ(m.wavefunction.nval(1), 6);
  EXPECT_EQ(m.wavefunction.zel(1), 8);
  EXPECT_EQ(m.factor.delfp(1), 0.011);
  EXPECT_EQ(m.factor.delfpp(1), 0.006);
  EXPECT_EQ(m.factor.sctl(1), 0.5803);
  EXPECT_TRUE(m.log.ansc[0]);
  // C: level 1 from the products (2S 2P) + (2P 2P); level 2 keeps its default.
  EXPECT_EQ(m.wavefunction.ndop(1, 2), 2);
  EXPECT_EQ(m.wavefunction.idop1(1, 1, 2), 2);
  EXPECT_EQ(m.wavefunction.idop2(1, 1, 2), 5);
  EXPECT_EQ(m.wavefunction.idop1(1, 2, 2), 5);
  EXPECT_EQ(m.wavefunction.idop2(1, 2, 2), 5);
  EXPECT_EQ(m.wavefunction.ndop(2, 2), 0);
  EXPECT_EQ(m.wavefunction.ncor(2), 2);  // from the databank's occupations
  // The databank's scattering length in fm, as the set-up writes it on a row
  // (C: 6.646 fm), so tables from rows and from the databank scatter alike.
  EXPECT_DOUBLE_EQ(m.factor.sctl(2), 6.646);
  EXPECT_EQ(m.wavefunction.nval(2), 4);
  EXPECT_GT(m.factor.zeta(2, 2), 0.0);
  EXPECT_EQ(m.factor.nxr(2, 2), 2);
  // N: n and zeta per level from the RDSD line, zeta converted to 1/A.
  for (int l = 0; l <= 4; ++l) {
    EXPECT_EQ(m.factor.nxr(l, 3), l < 3 ? 2 : l);
    EXPECT_DOUBLE_EQ(m.factor.zeta(l, 3), (3.5 + 0.1 * l) / conv);
  }
  // H: default single-zeta function, twice the 1s exponent; n(l) = l.
  for (int l = 0; l <= 4; ++l) {
    EXPECT_DOUBLE_EQ(m.factor.zeta(l, 4), 2.0 / conv);
    EXPECT_EQ(m.factor.nxr(l, 4), l);
  }
  EXPECT_DOUBLE_EQ(m.wavefunction.bx(1, 1, 4), 1.0 / conv);
}

TEST_F(FullSection, AtomsKeysConstraintsGroupsAndRestraints) {
  use();
  read();
  EXPECT_EQ(m.npar.na, 4);
  EXPECT_EQ(m.npar.nad, 1);
  EXPECT_EQ(m.atoms.label(5), "DUM1");
  EXPECT_EQ(m.atoms.nax(3), -2);  // left-handed
  EXPECT_EQ(m.atoms.icor2(3), 1);
  EXPECT_EQ(m.atoms.icor1(4), -3);
  EXPECT_EQ(m.atoms.nay2(4), 5);  // the dummy atom
  EXPECT_EQ(m.atoms.ichcon(4), 3);
  EXPECT_TRUE(m.log.chem);
  EXPECT_EQ(m.npar.nz, 4);

  const Parame& p = m.parame;
  for (int i = 1; i <= 4; ++i)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(p.kxyz(i, k), 1);
  EXPECT_EQ(p.kb2(4, 1), 1);
  EXPECT_EQ(p.kb2(4, 2), 0);
  EXPECT_EQ(p.kpa(1, 1), 1);
  EXPECT_EQ(p.kpa(4, 4), 0);
  EXPECT_EQ(p.kpa(4, 5), 1);   // D0 of H1
  EXPECT_EQ(p.kpa(2, 11), 1);  // O0 of C1
  EXPECT_EQ(p.kpa(1, 11), 0);
  EXPECT_EQ(p.kz(5, 1), 1);
  EXPECT_EQ(p.kz(1, 2), 1);
  EXPECT_EQ(p.kz(2, 2), 0);
  EXPECT_EQ(p.kec[0], 1);
  EXPECT_EQ(p.ksc[0], 1);

  // CON 1 M1/3 -1 M1/4 (continued) = 0; CON 1 K1/2 -1 K1/3 = 0; CON 1 SCALE = 1.
  const Con0& c = m.con0;
  const int nat = m.nparame.newnat, nzz = m.nparame.newnzz;
  ASSERT_EQ(c.nco, 3);
  EXPECT_TRUE(m.log.con);
  auto term = [&](int card, std::size_t t) { return c.cards[std::size_t(card - 1)].terms.at(t); };
  ASSERT_EQ(c.cards[0].terms.size(), 2u);
  EXPECT_EQ(term(1, 0).par, 34 * nat + 3);
  EXPECT_EQ(term(1, 1).par, 34 * nat + 4);
  EXPECT_EQ(term(1, 0).coef, 1.0);
  EXPECT_EQ(term(1, 1).coef, -1.0);
  EXPECT_EQ(c.cards[0].z, 0.0);
  EXPECT_EQ(term(2, 0).par, 60 * nat + 6 + 3);
  EXPECT_EQ(term(2, 1).par, 60 * nat + 12 + 3);
  ASSERT_EQ(c.cards[2].terms.size(), 1u);
  EXPECT_EQ(term(3, 0).par, 60 * nat + 6 * nzz + 9);
  EXPECT_EQ(c.cards[2].z, 1.0);

  const Con1& g = m.con1;
  EXPECT_EQ(g.ngr(1, 0), 4);
  EXPECT_EQ(g.ngr(2, 0), 3);  // GROUP2 O1 C1 and GROUP2 N1
  EXPECT_EQ(g.ngr(2, 3), 3);
  EXPECT_EQ(g.ngr(3, 0), 1);
  EXPECT_EQ(g.ngr(3, 1), 4);
  EXPECT_EQ(g.ngrm, 3);
  EXPECT_EQ(g.ncgm, 1);
  EXPECT_EQ(g.ncgrp(1), 2);
  EXPECT_EQ(g.iconz(1), 1);
  EXPECT_EQ(g.iconz(2), 1);
  EXPECT_EQ(g.iconz(3), 0);
  EXPECT_TRUE(m.log.charge && m.log.kap && m.log.intra);
  EXPECT_EQ(g.nrgm, 1);
  EXPECT_EQ(g.nrgrp(1), 2);
  ASSERT_EQ(c.links.size(), 1u);
  ASSERT_EQ(c.links[0].size(), 3u);
  EXPECT_DOUBLE_EQ(c.links[0][0], 0.12);
  EXPECT_DOUBLE_EQ(c.links[0][2], 0.14);

  EXPECT_EQ(m.resetb.iresb, 1);
  EXPECT_EQ(m.resetb.irat1(1), 3);
  EXPECT_EQ(m.resetb.irat2(1), 4);
  EXPECT_EQ(m.resetb.resb(1), 1.01);
}

TEST(KeyCodes, DigitsFromColumnNine) {
  std::vector<int> codes;
  int count = 0;
  // Label, four blanks, the digit groups; blanks or hyphens between them do not matter.
  const std::string row = "C(1)    111 111111 0000000000 000000000000000 10 111 11111 0000000 000000000";
  rdkey(row, codes, 99, count, 60);
  EXPECT_EQ(count, 60);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(codes[std::size_t(k)], 1) << k;
  EXPECT_EQ(codes[34], 1);  // M1
  EXPECT_EQ(codes[35], 0);  // M2
  for (int k = 36; k < 44; ++k) EXPECT_EQ(codes[std::size_t(k)], 1) << k;
  for (int k = 44; k < 60; ++k) EXPECT_EQ(codes[std::size_t(k)], 0) << k;
  rdkey("C(1)----111-111111-0000000000-000000000000000-10-111-11111-0000000-000000000", codes, 99, count, 60);
  EXPECT_EQ(codes[34], 1);
  EXPECT_EQ(codes[36], 1);
  // Digits inside the first eight columns belong to the label.
  rdkey("C11101  10", codes, 99, count, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(codes[0], 1);
  EXPECT_EQ(codes[1], 0);
  rdkey("KAPPA   111", codes, 99, count, 6);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(codes[2], 1);
  EXPECT_EQ(codes[3], 0);

  EXPECT_EQ(ipar(2, 1, 10, 2), 2);              // X of atom 2
  EXPECT_EQ(ipar(1, 2, 10, 2), 11);             // Y of atom 1
  EXPECT_EQ(ipar(1, 66, 10, 2), 606);           // K4 of kappa set 1
  EXPECT_EQ(ipar(0, 67, 10, 2), 613);           // EXT11
  EXPECT_EQ(ipar(0, 75, 10, 2), 621);           // SCALE: scale factor 1
  EXPECT_EQ(ipar(3, 75, 10, 2), 623);
}

// Through the model preliminaries and the reflection reader: the section's
// INTRA links need a larger constraint limit, and the CON card on K1 of
// kappa set 3 needs that parameter refined.
// The whole input is read and listed; the cycle then stops, as three
// reflections cannot determine the model's variables.
TEST_F(FullSection, ProgramReachesTheEndOfInput) {
  use();
  replace("SELECT CYCLE 1\n", "SELECT CYCLE 1\nSIZE NCST 8\n");
  replace("KAPPA   100000", "KAPPA   101000");
  const auto r = run();
  EXPECT_EQ(r.status, 1) << r.out;
  // 76 variables less 6 constraints: CON 1 M1/3 -1 M1/4 ties Pv of N1 to
  // Pv of H1, which CHEMCON already makes one variable (its terms add up
  // to 0, and the row is left out).
  EXPECT_NE(r.out.find("Cycle 1: 3 accepted reflection(s) for 70 refined variables"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists("vq.res"));
  // The input part of the listing; the cycle and its results follow it.
  const std::string listing = get("vq_fit.out");
  const std::string input = get((fixtures / "full" / "vq_fit.out.expected").string());
  EXPECT_EQ(vqtest::without_date(listing).substr(0, input.size()), input);
  EXPECT_NE(listing.find(end_input), std::string::npos);
}

// Fatal paths: the listing lines (in order) and the screen line, status 1.
TEST_F(FullSection, FatalPaths) {
  struct Case {
    std::string from, to;
    std::vector<std::string> listing;
    std::string screen;
  };
  const std::string end_key_error = "   * * * Input error detected in command line :  38 * * *";
  const std::vector<Case> cases = {
      {"H  CHFW CHFW CSZD", "XX CHFW CHFW CSZD",
       {"  * * * Unrecognized element [Xx      ] * * *", "  Available elements in VQ.BNK file :",
        "H       He      Li      Be      B       C       N       O       F       Ne      ",
        "Pa      U       Np      Pu      Am      Cm      ",
        "  For unknown element the SCAT options must be:", "  CORE rdtb; SPHV rdtb; DEFV rdtb or rdsd",
        "  * * * Input error detected in command line :  17 * * *"},
       "  * * * Input error detected in command line :  17 * * *"},
      {"2   4   4   1   1        N1", "2   4   3   1   1        N1",
       {"   * * * Atoms N1 and H1 share the same kappa set  3", "   applied to different scattering factors * * *"},
       "   applied to different scattering factors * * *"},
      {"2   4   4   1   1        N1", "2   5   4   1   1        N1",
       {"   * * * Atom H1 refers to an undefined SCAT table  5"}, "   * * * Atom H1 refers to an undefined SCAT table  5"},
      {"O1      111 111111 0000000000 000000000000000 11 111 11111 0000000 000000000\n"
       "C1      111 111111 0000000000 000000000000000 11 111 11111 1111111 000000000",
       "C1      111 111111 0000000000 000000000000000 11 111 11111 1111111 000000000\n"
       "O1      111 111111 0000000000 000000000000000 11 111 11111 0000000 000000000",
       {" END KEY", end_key_error}, end_key_error},
      {"KAPPA   000000\n", "", {"   * * * Inconsistency in KEY integers * * *"},
       "   * * * Inconsistency in KEY integers * * *"},
      {"KAPPA   000000", "KAPPA   000000\nKAPPA   000000",
       {"   * * * KEY table: KAPPA row 5 exceeds the limit NZZ = 4 * * *"}, "KAPPA row 5 exceeds the limit NZZ = 4"},
      {"CON 1 K1/2", "CON 1 QQ/2", {"   * * * Error in symbol: QQ/2     * * *"}, "Input error detected"},
      {"GROUP2 N1", "GROUP2 N9", {"   N9       is not in the atom list but included in GROUP  2"}, "Input error"},
      {"RESET BOND N1 H1 1.01", "RESET BOND N1 H9 1.01",
       {"   H9       is not in the atom list but included in RESET BOND"}, "Input error"},
      {"RESET BOND N1 H1 1.01", "RESET BOND N1 H1 C1 1.01", {" RESET BOND N1 H1 C1 1.01"}, "Input error"},
      {"KEEP DIST O1 C1 C1 N1", "KEEP DIST O1 O1", {" KEEP DIST O1 O1"}, "Input error"},
      {"KEEP CHARGE GROUP2", "KEEP CHARGE GROUP7", {" KEEP CHARGE GROUP7"}, "Input error"},
      {"H  CHFW CHFW CSZD", "H  RDTB CHFW CSZD\n1 1 X 1 1 1 1 1",
       {"  * * * Free format error in reading numeric field * * *",
        "  * * * Input error detected in command line :  18 * * *"},
       "  * * * Input error detected in command line :  18 * * *"},
      {"(2S2P)+(2P2P)", "(2S9P)",
       {"  * * * Free format error in reading character field * * *",
        "  * * * Input error detected in command line :  13 * * *"},
       "  * * * Input error detected in command line :  13 * * *"},
      {"(2S2P)+(2P2P)", "2S2P", {"  * * * Free format error in reading numeric field * * *"}, "command line :  13"},
      {"EXTCN   1000000", "EXTCN   0100000",
       {"   A domain size variable is included, but extinction type",
        "   is not the generalised type_3, please check vq.mas"},
       "   is not the generalised type_3, please check vq.mas"},
  };
  for (const Case& c : cases) {
    use();
    replace(c.from, c.to);
    const auto r = run();
    EXPECT_EQ(r.status, 1) << c.to;
    const std::string listing = get("vq_fit.out");
    std::size_t pos = 0;
    for (const auto& l : c.listing) {
      pos = listing.find(l + "\n", pos);
      EXPECT_NE(pos, std::string::npos) << c.to << ": " << l << "\n" << listing;
    }
    EXPECT_NE(r.out.find(c.screen), std::string::npos) << c.to << "\n" << r.out;
    EXPECT_EQ(listing.find(end_input), std::string::npos) << c.to;
  }
}

TEST_F(FullSection, FunctionLimitOfTheDatabank) {
  use();
  fs::copy_file(fixtures / "bank" / "nfunc.bnk", dir_ / "nfunc.bnk");
  replace("BANK CR", "BANK ./nfunc.bnk");
  replace("O  CHFW CHFW CSZD 2 -2 0 0 -4 0 0 0 0 0 0.011 0.006 0.5803", "H  CHFW CHFW CSZD");
  const auto r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Please increase parameter nfunc"), std::string::npos) << r.out;
  EXPECT_NE(get("vq_fit.out").find(" Element H, orbital 1S: 31 functions, the limit NFUNC is 30\n"), std::string::npos);
}

TEST_F(FullSection, ElementOutsideTheDatabankFromTables) {
  use();
  std::string tables = "XX RDTB RDTB RDSD\n";
  for (int r = 0; r < 50; ++r) tables += "1 1 1 1 1 1 1 1\n";
  tables += "2 3.0 2 3.0 2 3.0 3 3.0 4 3.0\n";
  // Per-level lines: level 3 tabulated, level 2 with its power only.
  tables += "YY RDTB RDTB RDTB\n";
  for (int r = 0; r < 50; ++r) tables += "2 2 2 2 2 2 2 2\n";
  tables += "RDTB 3\n";
  for (int r = 0; r < 25; ++r) tables += "3 3 3 3 3 3 3 3\n";
  tables += "CSZD 1\nRDSD 2 5\n";
  replace("H  CHFW CHFW CSZD\n", "H  CHFW CHFW CSZD\n" + tables);
  read();
  EXPECT_EQ(m.npar.ntbl, 6);
  EXPECT_EQ(m.factor.nxr(3, 6), -999);
  EXPECT_EQ(m.factor.fz(200, 5, 6), 3.0);
  EXPECT_EQ(m.factor.nxr(2, 6), 5);
  EXPECT_EQ(m.factor.fct(1, 6), 2.0);
  EXPECT_EQ(m.ch0.elem[4], "Xx");
  EXPECT_EQ(m.ch0.typc[4], "RDTB");
  EXPECT_EQ(m.factor.fct(200, 5), 1.0);
  EXPECT_EQ(m.factor.fz(1, 1, 5), 1.0);
  EXPECT_EQ(m.factor.nxr(4, 5), 4);
  EXPECT_EQ(m.wavefunction.zel(5), 0);
}

TEST_F(FullSection, ConstraintOnAnUnrefinedVariableIsDropped) {
  use();
  replace("CON 1 SCALE = 1\n", "CON 1 SCALE = 1\nCON 1 Q0/4 -1 Q0/3 = 0\n");
  read();
  EXPECT_EQ(m.con0.nco, 3);
  EXPECT_EQ(m.keytemp.nkeyignore, 1);
  vq::units().close(m.nparame.nout);
  const std::string rec = " >> Ignored constraint on unrefined variable : CON 1 Q0/4 -1 Q0/3 = 0";
  EXPECT_NE(get("vq_fit.out").find(rec + std::string(80 - rec.size(), ' ') + "\n"), std::string::npos)
      << get("vq_fit.out");
}

// U22 of H1 belongs to its model (TP 2) but its KEY digit keeps it fixed:
// its shift is 0 and it stays in the constraint with its value, so the
// constraint holds U22 of N1 (the coefficient of U22/3 is the second number
// of the line).
TEST_F(FullSection, ConstraintTermOnAFixedParameterBindsTheOthers) {
  use();
  replace("CON 1 SCALE = 1\n", "CON 1 SCALE = 1\nCON 1 U22/4 -1 U22/3 = 0\n");
  read();
  EXPECT_EQ(m.con0.nco, 4);
  EXPECT_EQ(m.keytemp.nkeyignore, 0);
  EXPECT_EQ(m.keytemp.keyfixed, std::vector<std::string>{"U22/4"});
  // The fixed term stays in the card with its coefficient.
  const ConCard& card = m.con0.cards.back();
  ASSERT_EQ(card.terms.size(), 2u);
  const int nat = m.nparame.newnat;
  EXPECT_EQ(card.terms[0].par, (5 - 1) * nat + 4);  // slot 5 (U22) of atom 4, fixed
  EXPECT_TRUE(card.terms[0].fixed);
  EXPECT_EQ(card.terms[0].coef, 1.0);
  EXPECT_EQ(card.terms[1].par, (5 - 1) * nat + 3);  // slot 5 (U22) of atom 3
  EXPECT_FALSE(card.terms[1].fixed);
  EXPECT_EQ(card.terms[1].coef, -1.0);
  EXPECT_EQ(card.z, 0.0);
  vq::units().close(m.nparame.nout);
  const std::string rec = " >> Fixed U22/4 keeps its value in constraint : CON 1 U22/4 -1 U22/3 = 0";
  EXPECT_NE(get("vq_fit.out").find(rec + std::string(80 - rec.size(), ' ') + "\n"), std::string::npos)
      << get("vq_fit.out");
}

TEST_F(FullSection, LongFormRowWithoutAnomalousScattering) {
  use();
  replace("O  CHFW CHFW CSZD 2 -2 0 0 -4 0 0 0 0 0 0.011 0.006 0.5803",
          "O  CHFW CHFW CSZD 2 -2 0 0 -4 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0.5803");
  read();
  EXPECT_EQ(m.wavefunction.ioc(5, 1), -4);
  EXPECT_EQ(m.wavefunction.nval(1), 6);
  EXPECT_EQ(m.factor.delfp(1), 0.0);
  EXPECT_EQ(m.factor.delfpp(1), 0.0);
  EXPECT_EQ(m.factor.sctl(1), 0.5803);
  EXPECT_FALSE(m.log.ansc[0]);
  EXPECT_TRUE(m.log.ansc[1]);  // carbon keeps the databank's terms
}
