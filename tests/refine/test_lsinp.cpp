// The section parser in process: the model it leaves behind for the
// hand-written fixtures (atoms from the parameter file, reordering to the
// atom table, the labels as the files spell them, general cards, run options), and the
// helpers of the atom table.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/scratch_dir.hpp"
#include "common/fileio.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "common/units.hpp"
#include "refine/vqfit.hpp"
#include "refine/lsinp.hpp"

namespace fs = std::filesystem;
using namespace vq::refine;

namespace {

const fs::path fixtures = fs::path(VQ_FIXTURES_DIR) / "refine";

class Lsinp : public vqtest::ScratchDir {
protected:
  Model m;
  // The program's steps up to and including the section parser.
  void copy(const std::string& set) {
    for (const char* f : {"vq.mas", "vq.inp"}) fs::copy_file(fixtures / set / f, dir_ / f);
  }
  void read(const std::string& set, const std::string& cid) {
    if (!fs::exists("vq.mas")) copy(set);
    m.setdefaults();
    vq::common().verbose = -1;
    vq::editmas();
    size_and_create(m);
    vq::common().verbose = -1;
    m.ch3.cid = cid;
    int unit = m.nparame.nout;
    std::string name = " ";
    ASSERT_EQ(vq::ofile(unit, cid, "", "fit", "out", 0, name, "UNKNOWN"), 0);
    lsinp(m);
  }
};

}  // namespace

TEST_F(Lsinp, AtomsFromTheParameterFile) {
  read("basic", "NACL");
  EXPECT_EQ(m.npar.na, 3);
  EXPECT_EQ(m.npar.nad, 1);
  EXPECT_EQ(m.npar.nz, 2);
  // Without an atom table, the labels as the parameter file spells them.
  EXPECT_EQ(m.atoms.label(1), "NA(1)");
  EXPECT_EQ(m.atoms.label(2), "CL(1)");
  EXPECT_EQ(m.atoms.label(4), "DUM 1");
  EXPECT_EQ(m.atoms.xyzd(1, 2), 0.125);
  EXPECT_EQ(m.atoms.nax(2), 1);
  EXPECT_EQ(m.atoms.jtf(1), 2);
  EXPECT_EQ(m.atoms.isfz(3), 2);
  EXPECT_EQ(m.atoms.ifz(2), 2);
  EXPECT_EQ(m.atoms.amu(3), 0.5);
  EXPECT_EQ(m.parame.pa(2, 1), 7.05);
  EXPECT_EQ(m.parame.b2(1, 1), 0.0123);
  EXPECT_EQ(m.parame.z(0, 2), 0.985);
  // Scale factors 0, 0.95, 0 on the file.
  EXPECT_EQ(m.npar.nq, 3);
  EXPECT_EQ(m.parame.sc[0], 1.0);
  EXPECT_EQ(m.parame.sc[1], 0.95);
  EXPECT_EQ(m.parame.sc[2], 1.0);
  EXPECT_NEAR(m.vqrevision, 2024.101, 1e-9);
  // General cards.
  EXPECT_EQ(m.metric.m[0], 5.6402);
  EXPECT_EQ(m.metric.m[5], 90.0);
  EXPECT_EQ(m.cnst.wave, 0.71073);
  EXPECT_EQ(m.npar.ns, 4);  // identity and three operators
  EXPECT_EQ(m.sym.rot[3][0][2], 1.0);  // Z, X, Y: row 1 takes z
  EXPECT_EQ(m.npar.nt, 4);
  EXPECT_EQ(m.sym.centring[1][0], 0.5);
  EXPECT_TRUE(m.log.cent);
  EXPECT_EQ(m.databankfile, "CR");
  // Run options of the section.
  EXPECT_EQ(m.npar.mode[2], 11);
  EXPECT_EQ(m.npar.nc, 2);
  EXPECT_TRUE(m.log.f2);
  EXPECT_EQ(m.cnst.cmin, 0.5);
  EXPECT_EQ(m.cnst.convergence, 0.01);
  EXPECT_EQ(m.npar.next, 2);
  EXPECT_EQ(m.misc.skip[12], 1.1);
  EXPECT_EQ(m.misc.wght[5], 0.3333);
  EXPECT_TRUE(m.log.lsav[1]);
  EXPECT_TRUE(m.log.lexp[0]);
  EXPECT_TRUE(m.log.lfour);
  EXPECT_EQ(m.npar.mode[4], 4);
  EXPECT_TRUE(m.swat.lswat);
  EXPECT_TRUE(m.resetkappa.lresetkappa);
  EXPECT_EQ(m.xprnt.prt[7], 10.0);
  // The parser's state afterwards.
  EXPECT_EQ(m.nparame.ninp, 11);
  EXPECT_FALSE(vq::units().is_open(51));
  EXPECT_FALSE(m.key.kp.allocated());
  EXPECT_FALSE(m.ato123.allocated);
}

TEST_F(Lsinp, ParameterFileReorderedToTheAtomTable) {
  // The atom table spells Cl1 and c2, the parameter file CL1 and C2: the
  // labels are compared upper-cased and then stand as the table spells them.
  copy("twenty");
  std::string mas = get("vq.mas");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"\nCL1 ", "\nCl1 "}, {"\nC2 ", "\nc2 "}}) {
    ASSERT_NE(mas.find(from), std::string::npos) << from;
    mas.replace(mas.find(from), from.size(), to);
  }
  put("vq.mas", mas);
  read("twenty", "TWENTY");
  ASSERT_EQ(m.npar.na, 20);
  // The file lists C19 ... C1, CL1; the atom table CL1, C1 ... C19.
  EXPECT_EQ(m.atoms.label(1), "Cl1");
  EXPECT_EQ(m.atoms.label(2), "C1");
  EXPECT_EQ(m.atoms.label(3), "c2");
  EXPECT_EQ(m.parame.xyz(1, 1), 0.0);
  EXPECT_EQ(m.parame.xyz(20, 1), 0.4);  // C19
  EXPECT_EQ(m.parame.xyz(20, 2), 0.45);
  EXPECT_EQ(m.parame.pa(1, 1), 7.0);
  EXPECT_EQ(m.parame.pa(2, 1), 4.0);
  // Codes come from the atom table.
  EXPECT_EQ(m.atoms.nax(1), 2);
  EXPECT_EQ(m.atoms.icor1(1), 3);
  EXPECT_EQ(m.atoms.icor2(1), 1);
  EXPECT_EQ(m.atoms.itbl(1), 1);
  EXPECT_EQ(m.npar.ntbl, 2);
  EXPECT_EQ(m.ch0.elem[0], "Cl");
  EXPECT_EQ(m.npar.nz, 2);
  EXPECT_EQ(m.atoms.ifz(1), 1);
  EXPECT_EQ(m.con1.ngr(1, 0), 20);
  EXPECT_FALSE(m.log.cent);
  EXPECT_EQ(m.npar.ns, 2);
  // No KEY table: the variable limit keeps its default, the matrices are not made.
  EXPECT_EQ(m.nparame.newnov, 11500);
  EXPECT_FALSE(m.deriv.am.allocated());
}

TEST_F(Lsinp, GeneralCardVariants) {
  copy("basic");
  std::string mas = get("vq.mas");
  mas.replace(mas.find("WAVE 0.71073"), 12, "WAVE CU     ");
  mas.replace(mas.find("LATT C F"), 8, "LATT A P");
  mas.replace(mas.find("MODULE *VQFIT"), 13, "MODULE VQFIT ");
  mas.replace(mas.find("END VQFIT"), 9, "end vqfit");
  mas += "CELL 1 1 1 90 90 90\n";
  put("vq.mas", mas);
  read("basic", "");
  EXPECT_EQ(m.ch3.cid, "NACL");  // from the TITLE card
  EXPECT_EQ(m.cnst.wave, 1.5418);
  EXPECT_TRUE(m.log.cu);
  EXPECT_FALSE(m.log.cent);
  EXPECT_EQ(m.npar.nt, 1);
  EXPECT_EQ(m.metric.m[0], 5.6402);  // the card after the section is not read
  EXPECT_EQ(m.npar.na, 3);
}

// A WAVE card without a value changes nothing.
TEST_F(Lsinp, BareWaveCardChangesNothing) {
  copy("basic");
  std::string mas = get("vq.mas");
  mas.replace(mas.find("WAVE 0.71073"), 12, "WAVE        ");
  put("vq.mas", mas);
  read("basic", "");
  EXPECT_EQ(m.cnst.wave, 0.7107300162315369);
  EXPECT_FALSE(m.log.cu);
}

TEST_F(Lsinp, KappaCountDifferentFromTheParameterFileWarnsAndResets) {
  copy("twenty");
  std::string inp = get("vq.inp");
  inp.replace(inp.find("USAGE     20   2  4   2"), 23, "USAGE     20   2  4   1");
  inp.erase(inp.find("  2  1.000000"), std::string("  2  1.000000  1.000000  1.000000  1.000000  1.000000  1.000000\n").size());
  put("vq.inp", inp);
  std::string mas = get("vq.mas");
  mas.replace(mas.find("C  CHFW"), 7, "H  CHFW");
  put("vq.mas", mas);
  read("twenty", "TWENTY");
  vq::cfile(m.nparame.nout);
  EXPECT_NE(get("vq_fit.out").find("   * * * MASTER file is inconsistent with PARAMETER file\n"
                                   " # KAPPA 2                                 1\n"
                                   "   Kappa's are re-defined according to the master file\n"),
            std::string::npos)
      << get("vq_fit.out");
  EXPECT_EQ(m.parame.z(0, 1), 1.0);
  EXPECT_EQ(m.parame.z(5, 2), 1.2);  // a hydrogen table
}

TEST_F(Lsinp, ResetParametersTakesTheValuesOfParametersDat) {
  copy("basic");
  std::string mas = get("vq.mas");
  mas.insert(mas.find("END VQFIT"), "RESET PARAMETERS\n");
  put("vq.mas", mas);
  std::string dat = "3 2 4 2 0 3 0 0 2 1 0 0 0 1\n";
  for (int i = 1; i <= 3; ++i) {
    dat += "0.1 0.2 0.3 0.9\n0.01 0.01 0.01 0 0 0\n" + std::to_string(i) + ".5";
    for (int k = 0; k < 25; ++k) dat += k % 10 == 9 ? "\n0" : " 0";
    dat += "\n";
  }
  dat += "1 1 1 1 1 1\n1.1 1.1, 1.1 1.1 1.1 1.1\n0 0 0 0 0 0 0\n0.5\n1.5 2.5 3.5\n";
  put("parameters.dat", dat);
  read("basic", "NACL");
  EXPECT_EQ(m.parame.xyz(2, 3), 0.3);
  EXPECT_EQ(m.atoms.amu(3), 0.9);
  EXPECT_EQ(m.parame.pa(3, 1), 3.5);
  EXPECT_EQ(m.parame.z(0, 2), 1.1);
  EXPECT_EQ(m.parame.to, 0.5);
  EXPECT_EQ(m.parame.sc[2], 3.5);
  EXPECT_EQ(m.atoms.label(2), "CL(1)");  // codes and labels stay those of the parameter file
}

TEST_F(Lsinp, ResetParametersWithoutParametersDatChangesNothing) {
  copy("basic");
  std::string mas = get("vq.mas");
  mas.insert(mas.find("END VQFIT"), "RESET PARAMETERS\n");
  put("vq.mas", mas);
  read("basic", "NACL");
  EXPECT_TRUE(m.resetkappa.lresetparameters);
  EXPECT_EQ(m.parame.xyz(2, 3), 0.5);
  EXPECT_EQ(m.parame.sc[1], 0.95);
}

TEST_F(Lsinp, CompoundIdOfTheParameterFileIsTaken) {
  copy("basic");
  std::string mas = get("vq.mas");
  mas.replace(mas.find("TITLE NACL"), 10, "TITLE XYZ ");
  put("vq.mas", mas);
  read("basic", "XYZ");
  vq::cfile(m.nparame.nout);
  EXPECT_EQ(m.ch3.cid, "NACL");
  EXPECT_NE(get("vq_fit.out").find(" *** ERROR: Compound ID [XYZ] does not match [NACL] on parameter file.\n"),
            std::string::npos)
      << get("vq_fit.out");
}

TEST_F(Lsinp, RevisionStamp) {
  for (auto [text, v] : {std::pair{"!\n! stamp $Revision: 4.12b (Dec 1 2009)$\n", 4.122},
                         {"$Revision: 4.12\n", 4.12}, {"no stamp\n", 0.0}}) {
    put("stamp.txt", text);
    ASSERT_EQ(vq::units().open(33, "stamp.txt", {}), 0);
    EXPECT_NEAR(getvqver(33), v, 1e-12) << text;
    vq::units().close(33);
  }
}

// ------------------------------------------------------------- atom table

TEST(AtomTable, Tokens) {
  int count = 0;
  std::vector<int> start, length;
  parse("A,B", count, start, length, 10);
  EXPECT_EQ(count, 2);
  parse("A,,B", count, start, length, 10);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(length[1], 0);
  parse("A , B", count, start, length, 10);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(start[2], 5);
  std::string s12, s13;
  reparse("C(1) O(1) Z C(2) C(3) X R 2 1 1 4 mm2", s12, s13);
  EXPECT_EQ(s12, "mm2");
  EXPECT_EQ(s13, "");
  reparse("C(2) O(1) Z C(1) C(3) X R 2 1 1 4 1 C(1)", s12, s13);
  EXPECT_EQ(s12, "1");
  EXPECT_EQ(s13, "C(1)");
}

TEST(AtomTable, ArrangeReordersTheParameterFileAndRefusesUnknownNames) {
  vq::common().verbose = -1;
  Model m;
  m.setdefaults();
  Model::Limits lim;
  lim.nat = 2;
  lim.nzz = 1;
  lim.nref = 1;
  m.create(lim);
  m.vqfit_init();
  m.nparame.nout = 0;
  m.npar.na = 2;
  m.atoms.label(1) = "C1";
  m.atoms.label(2) = "C2";
  m.parame.xyz(1, 1) = 2.0;  // as read: C2 first
  m.parame.xyz(2, 1) = 1.0;
  m.atoms.amu(1) = 0.5;
  int status = 0;
  arrange(m, {"C2", "C1"}, 2, 0, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(m.parame.xyz(1, 1), 1.0);
  EXPECT_EQ(m.parame.xyz(2, 1), 2.0);
  EXPECT_EQ(m.atoms.amu(2), 0.5);
  arrange(m, {"C1", "C2"}, 2, 0, status);
  EXPECT_EQ(status, 0);
  EXPECT_THROW(arrange(m, {"C1", "C9"}, 2, 0, status), vq::Stop);
  EXPECT_THROW(arrange(m, {"C1", "C1"}, 2, 0, status), vq::Stop);
  EXPECT_EQ(check(m, "C2", 2), 2);
  EXPECT_EQ(check(m, "C2", 1), 0);
}
