// One-line run options of the VQFIT section, the key template and the
// kappa reset, on hand-made lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/freefm.hpp"
#include "common/units.hpp"
#include "refine/lsinp.hpp"

using namespace vq::refine;

namespace {

// The text must be in pl.line before freefm runs, which splits it into the words and numbers the
// handlers read.
vq::ParsedLine parsed(const std::string& text) {
  vq::ParsedLine pl;
  pl.line = text;
  vq::freefm(pl);
  return pl;
}

// Each test gets a fresh Model, but verbose lives in vq::common(), outside the model, and outlasts
// a test, so SetUp puts it back to -1 every time.
struct Options : ::testing::Test {
  Model m;
  void SetUp() override {
    vq::common().verbose = -1;
    m.setdefaults();
    m.xprnt.initializexprnt();
    m.nparame.nout = 0;  // no listing: handler messages go nowhere
  }
};

}  // namespace

TEST_F(Options, Select) {
  // With BASED_ON F^2 the third MODEL number, 1, is stored as 11; the other three numbers go in
  // unchanged.
  do_select(m, parsed("SELECT *MODEL 4 2 1 0 CYCLE 5 BASED_ON F^2"));
  EXPECT_EQ(m.npar.mode[0], 4);
  EXPECT_EQ(m.npar.mode[1], 2);
  EXPECT_EQ(m.npar.mode[2], 11);
  EXPECT_EQ(m.npar.mode[3], 0);
  EXPECT_EQ(m.npar.nc, 5);
  EXPECT_TRUE(m.log.f2);

  // A second model is needed because m already holds the modes 4 2 11 0, which would hide whether
  // the unstarred MODEL stored anything.
  Model m2;
  m2.setdefaults();
  do_select(m2, parsed("SELECT MODEL 4 2 1 0 CYCLE 5 CMIN 0.3 DAMPKAPPA 0.5 DAMPLSQ 0.7 CONVCRIT 0.01"));
  EXPECT_EQ(m2.npar.mode[0], 0);  // unstarred MODEL: its numbers are skipped
  EXPECT_EQ(m2.npar.nc, 5);
  EXPECT_EQ(m2.cnst.cmin, 0.3);
  EXPECT_EQ(m2.cnst.dampkappa, 0.5);
  EXPECT_EQ(m2.cnst.damplsq, 0.7);
  EXPECT_EQ(m2.cnst.convergence, 0.01);

  do_select(m, parsed("SELECT CYCLE 3 TEST"));
  EXPECT_FALSE(m.log.test);
  do_select(m, parsed("SELECT CYCLE 3 *TEST VERBOSE 2"));
  EXPECT_TRUE(m.log.test);
  EXPECT_EQ(vq::common().verbose, 2);
  // VERBOSE 2 was written to the shared state, not to m, so it is put back by hand before the
  // remaining checks.
  vq::common().verbose = -1;
  EXPECT_EQ(m.npar.nc, 3);
  EXPECT_THROW(do_select(m, parsed("SELECT CYCLE 2 FOO")), vq::Stop);
}

// The choices are packed into the decimal digits of next. The units digit is the type (1 for
// TYPE_1, 3 for TYPE_3 and TYPE_G), the tens digit is 1 for DISTR_L, and the hundreds digit is 1
// for ANISO or 2 when MSC_1 is added. So ANISO, TYPE_3 and DISTR_L give 100 + 10 + 3 = 113.
TEST_F(Options, ExtinctionModelCodes) {
  do_extcn(m, parsed("EXTCN *ANISO *TYPE_3 *DISTR_L"));
  EXPECT_EQ(m.npar.next, 113);
  do_extcn(m, parsed("EXTCN *ISO *TYPE_1 *DISTR_G"));
  EXPECT_EQ(m.npar.next, 1);
  do_extcn(m, parsed("EXTCN *ANISO *TYPE_G *MSC_1"));
  EXPECT_EQ(m.npar.next, 203);
  // A later line keeps the mosaic choice but resets to isotropic: inconsistent.
  EXPECT_THROW(do_extcn(m, parsed("EXTCN")), vq::Stop);
  // MSC_1 went through with TYPE_G above but stops with TYPE_2. The model is fresh so that no
  // earlier mosaic choice can cause the stop.
  Model m2;
  m2.setdefaults();
  EXPECT_THROW(do_extcn(m2, parsed("EXTCN *ANISO *TYPE_2 *MSC_1")), vq::Stop);
}

TEST_F(Options, SolveExportSaveDmsdaSwat) {
  struct Case {
    const char* line;
    int isolv;
  };
  // INV gives 1 and DIAG gives 2, and a *COND that follows turns the sign. It has no effect when
  // it stands before the method, or when four other words come in between.
  for (const Case& c : {Case{"SOLVE *INV *COND", -1}, {"SOLVE *COND *INV", 1}, {"SOLVE *DIAG *COND", -2},
                        {"SOLVE *DIAG A B C D *COND", 2}}) {
    Model mm;
    mm.setdefaults();
    do_solve(mm, parsed(c.line));
    EXPECT_EQ(mm.npar.isolv, c.isolv) << c.line;
  }
  // Only starred words set their flag: *CORMAT sets the second one, while the plain DERIV leaves
  // the third false.
  do_save(m, parsed("SAVE *CORMAT DERIV"));
  EXPECT_EQ(m.log.lsav, (std::array<bool, 3>{false, true, false}));
  do_export(m, parsed("EXPORT *LSQMAT *DERIV"));
  EXPECT_EQ(m.log.lexp, (std::array<bool, 4>{true, false, true, false}));
  // One number switches the calculation on but leaves the lower limit at its default, 1.1 widened
  // from single precision. The pair further down is what changes the limits.
  do_dmsda(m, parsed("DMSDA 1.2"));
  EXPECT_TRUE(m.log.msd);
  EXPECT_EQ(m.cnst.rmdmin, 1.100000023841858);
  do_dmsda(m, parsed("DMSDA 1.2 1.6"));
  EXPECT_EQ(m.cnst.rmdmax, 1.6);
  do_swat(m, parsed("SWAT 0.9 2.5"));
  EXPECT_TRUE(m.swat.lswat);
  EXPECT_EQ(m.swat.uswat, 2.5);
}

// SWAT g U: two numbers in this order, or each number after its word, in
// either order (SWAT U 50 g 0.5 was read as g = 50, U = 0.5).  Any other
// order of words and numbers stops.
TEST_F(Options, SwatNumbersBelongToTheWordBeforeThem) {
  // The words are accepted in either case, and all four spellings must end as g = 0.5 and U = 50.
  for (const char* line : {"SWAT 0.5 50", "SWAT g 0.5 U 50", "SWAT U 50 g 0.5", "SWAT u 50 G 0.5"}) {
    Model mm;
    mm.setdefaults();
    do_swat(mm, parsed(line));
    EXPECT_EQ(mm.swat.gswat, 0.5) << line;
    EXPECT_EQ(mm.swat.uswat, 50.0) << line;
  }
  // These mix the two forms, repeat a word, part a number from its word or use an unknown word.
  // lswat must still be false after the stop, so a refused line does not switch the option on.
  for (const char* line : {"SWAT g U 0.5 50", "SWAT 0.5 g 50 U", "SWAT g 0.5 g 50", "SWAT g 0.5 50", "SWAT x 0.5 U 50"}) {
    Model mm;
    mm.setdefaults();
    EXPECT_THROW(do_swat(mm, parsed(line)), vq::Stop) << line;
    EXPECT_FALSE(mm.swat.lswat) << line;
  }
}

// A count beyond the integers stops (99999999999 cycles ran as
// 1 215 752 191, 1e300 as 0); the largest integer is still a count.
TEST_F(Options, CountsBeyondTheIntegersStop) {
  // Each line carries one number beyond 2147483647 in size. 3e9 is the closest: it would fit 32
  // unsigned bits but not a signed int. The 1 215 752 191 quoted above is 99999999999 less 23
  // times 2^32.
  for (const char* line : {"SELECT CYCLE 99999999999", "SELECT CYCLE 1e300", "SELECT CYCLE -1e300", "SELECT VERBOSE 3e9",
                           "SELECT *MODEL 4 2 1e20 0", "SET CYCLE 1e10", "RESET KAPPA 1e12 1.0", "FOUR FMOD1 4 2 1e11 0"}) {
    Model mm;
    mm.setdefaults();
    mm.nparame.nout = 0;
    SCOPED_TRACE(line);
    const vq::ParsedLine pl = parsed(line);
    // The first word picks the handler. A line added to the list with another keyword needs its
    // own branch here, otherwise it runs no handler and checks nothing.
    if (pl.word[0] == "SELECT") EXPECT_THROW(do_select(mm, pl), vq::Stop);
    if (pl.word[0] == "SET") EXPECT_THROW(do_set(mm, pl), vq::Stop);
    if (pl.word[0] == "RESET") EXPECT_THROW(do_resetkappa(mm, pl), vq::Stop);
    if (pl.word[0] == "FOUR") EXPECT_THROW(do_four(mm, pl), vq::Stop);
  }
  do_select(m, parsed("SELECT CYCLE 2147483647"));
  EXPECT_EQ(m.npar.nc, 2147483647);
  do_select(m, parsed("SELECT CYCLE -2147483647"));
  EXPECT_EQ(m.npar.nc, -2147483647);
}

TEST_F(Options, WeightAndItsLimit) {
  // Numbers are stored from the front, so a single one replaces only the first weight and the
  // sixth keeps its widened default.
  do_weight(m, parsed("WEIGHT 0.1"));
  EXPECT_EQ(m.misc.wght, (std::array<double, 6>{0.1, 0, 0, 0, 0, 0.33333298563957214}));
  do_weight(m, parsed("WEIGHT -2 0 0 0 0 0.3333"));
  EXPECT_EQ(m.misc.wght[5], 0.3333);
  // Seven numbers exceed the six weights. The handler sets the error flag cod instead of stopping,
  // and the values of the previous line stay.
  do_weight(m, parsed("WEIGHT 1 2 3 4 5 6 7"));
  EXPECT_TRUE(m.log.cod);
  EXPECT_EQ(m.misc.wght[0], -2.0);  // nothing stored
}

TEST_F(Options, ResetKappaPairsAndLimit) {
  do_resetkappa(m, parsed("RESET KAPPA 1 0.98 2 1.02 *ALL"));
  EXPECT_TRUE(m.resetkappa.lresetkappa);
  EXPECT_TRUE(m.resetkappa.lresetkappaall);
  EXPECT_EQ(m.resetkappa.nresetk, 2);
  EXPECT_EQ(m.resetkappa.reset_kappa_setno[1], 2);
  EXPECT_EQ(m.resetkappa.reset_kappa_value[1], 1.02);
  // A new line replaces the earlier request, so the count falls from 2 to 1 and the ALL flag is
  // cleared. A set number without a value gets 1.0.
  do_resetkappa(m, parsed("RESET KAPPA 3 *ONLYKP"));
  EXPECT_FALSE(m.resetkappa.lresetkappaall);
  EXPECT_TRUE(m.resetkappa.lresetkappaprime);
  EXPECT_EQ(m.resetkappa.nresetk, 1);
  EXPECT_EQ(m.resetkappa.reset_kappa_value[0], 1.0);

  // A line holds at most 80 items: 39 pairs after RESET KAPPA fit the 50 held.
  std::string line = "RESET KAPPA";
  // 45 pairs make 90 numbers, 92 items with the two words. Only 80 items are held, which leaves 78
  // numbers, or 39 pairs, and no error is raised.
  for (int i = 1; i <= 45; ++i) {
    line += ' ';
    line += std::to_string(i);
    line += " 1.0";
  }
  do_resetkappa(m, parsed(line));
  EXPECT_FALSE(m.log.cod);
  EXPECT_EQ(m.resetkappa.nresetk, 39);
}

TEST_F(Options, SkipForms) {
  // In skip a lower limit at place n has its upper limit at n + 10, so SNLMIN belongs to skip[2]
  // and SNLMAX to skip[12]. SNLMIN has no star, so its 0.5 is ignored.
  do_skip(m, parsed("SKIP *OBSMIN 0.0 *SIGCUT 3.0 SNLMIN 0.5 *SNLMAX 1.1"));
  EXPECT_FALSE(m.log.cod);
  EXPECT_EQ(m.misc.skip[0], 0.0);
  EXPECT_EQ(m.misc.skip[1], 3.0);
  EXPECT_EQ(m.misc.skip[2], 0.0);
  EXPECT_EQ(m.misc.skip[12], 1.1);

  Model m2;
  m2.setdefaults();
  m2.nparame.nout = 0;
  // The old form gives a lower and an upper limit after each word: the pair of *SIGOBS lands in
  // skip[1] and skip[11].
  do_skip(m2, parsed("SKIP OBS 0 1E10 *SIGOBS 2.5 1E6 SINTHL 0 2"));
  EXPECT_FALSE(m2.log.cod);
  EXPECT_EQ(m2.misc.skip[1], 2.5);
  EXPECT_EQ(m2.misc.skip[11], 1e6);
  EXPECT_EQ(m2.misc.skip[0], 0.0);
  EXPECT_EQ(m2.misc.skip[12], 2.0);

  // Old form with a word of the new form: set by position, then the error.
  Model m3;
  m3.setdefaults();
  m3.nparame.nout = 0;
  do_skip(m3, parsed("SKIP *SNLMAX 1.0"));
  EXPECT_EQ(m3.misc.skip[9], 1.0);
  EXPECT_TRUE(m3.log.cod);

  // A word place beyond the twenty limits is refused, not written.
  Model m4;
  m4.setdefaults();
  m4.nparame.nout = 0;
  std::string line = "SKIP OBSMIN";
  // The eleven fillers push *SNLMAX from the first place after SKIP, where it stood in the case
  // above, to the thirteenth.
  for (int i = 0; i < 11; ++i) line += " X";
  line += " *SNLMAX";
  do_skip(m4, parsed(line + " 1"));
  EXPECT_TRUE(m4.log.cod);
}

TEST_F(Options, PrintOptionsTakeNumbersByTheirPlaceInTheList) {
  // DELTA is third in the list, so its limits are the third pair of numbers on the line, kept in
  // prt[2] and prt[7]. Only one pair is given here, so the 10 is not taken as its upper limit.
  do_print(m, parsed("PRINT *DELTA 0 10"));
  EXPECT_TRUE(m.xprnt.lprint[2]);
  EXPECT_EQ(m.xprnt.prt[2], 0.0);
  EXPECT_EQ(m.xprnt.prt[7], 0.0);
  do_print(m, parsed("PRINT SINTHL 0 2 OBS 0 15 *DELTA 0 10 *ABSSC"));
  EXPECT_EQ(m.xprnt.prt[2], 0.0);
  EXPECT_EQ(m.xprnt.prt[7], 10.0);
  EXPECT_FALSE(m.xprnt.lprint[0]);
  EXPECT_EQ(m.xprnt.nprt, 2);
  EXPECT_TRUE(m.xprnt.labssc);
  // DEL% is fourth, so it takes the seventh and eighth numbers, 1 and 50. The four zeros only fill
  // the places of OBS and DELTA.
  do_print(m, parsed("PRINT *SINTHL 0.1 0.9 *DEL% 0 0 0 0 1 50"));
  EXPECT_EQ(m.xprnt.prt[0], 0.1);
  EXPECT_EQ(m.xprnt.prt[5], 0.9);
  EXPECT_EQ(m.xprnt.prt[3], 1.0);
  EXPECT_EQ(m.xprnt.prt[8], 50.0);
}

TEST_F(Options, FourierFile) {
  do_four(m, parsed("FOUR BIN"));
  EXPECT_FALSE(m.log.lfour);
  // FMOD1 fills mode[4] to mode[7] and FMOD2 starts at mode[8]. Unlike MODEL in SELECT, these
  // words need no star for their numbers to count.
  do_four(m, parsed("FOUR *BIN *TEXT FMOD1 4 2 1 0 FMOD2 3 1 0 0"));
  EXPECT_TRUE(m.log.lfour);
  EXPECT_TRUE(m.log.lexp[3]);
  EXPECT_EQ(m.npar.mode[4], 4);
  EXPECT_EQ(m.npar.mode[7], 0);
  EXPECT_EQ(m.npar.mode[8], 3);
}

TEST_F(Options, ObsoleteModelAndSet) {
  do_model(m, parsed("*MODEL 4 2 1 0 *TEST BASED_ON F^2"));
  EXPECT_EQ(m.npar.mode[2], 11);
  EXPECT_TRUE(m.log.test);
  EXPECT_TRUE(m.log.f2);
  do_set(m, parsed("SET CYCLE 4 CMAX 0.9 DAMP 0.5"));
  EXPECT_EQ(m.npar.nc, 4);
  EXPECT_EQ(m.cnst.cmax, 0.9);
  EXPECT_EQ(m.cnst.dampkappa, 0.5);
}

// ---------------------------------------------------------------- kappa reset

namespace {

// Three kappa sets exist, so set 7 in a later test is missing. Every kappa starts at 0.9, a value
// no test line requests, which lets an untouched kappa be told from a reset one. verbose is raised
// to 1 so that the messages can be captured.
struct Reset : ::testing::Test {
  Model m;
  void SetUp() override {
    vq::common().verbose = 1;
    m.setdefaults();
    Model::Limits lim;
    lim.nat = 2;
    lim.nzz = 3;
    lim.nov = 10;
    lim.nref = 1;
    m.create(lim);
    m.vqfit_init();
    for (int k = 1; k <= 3; ++k)
      for (int c = 0; c <= 5; ++c) m.parame.z(c, k) = 0.9;
    m.nparame.nout = 0;
  }
  void TearDown() override { vq::common().verbose = -1; }
  // do_resetkappa only stores the request; doresetkappa applies it to the kappas. The capture
  // starts between the two, so the text compared is that of the second step alone.
  std::string run(const std::string& line) {
    do_resetkappa(m, parsed(line));
    testing::internal::CaptureStdout();
    doresetkappa(m);
    return testing::internal::GetCapturedStdout();
  }
};

}  // namespace

TEST_F(Reset, AllWithUnacceptableValueRefusesEverySet) {
  // With *ALL the value given for set 1 goes to each of the three sets, and each refusal is
  // reported separately.
  const std::string out = run("RESET KAPPA 1 2.5 *ALL");
  EXPECT_EQ(out,
            " \n >> RESET KAPPA request being actioned ...\n"
            "    Requested kappa value of  2.50 for set # 1 is unrealistic - ignored!\n"
            "    Requested kappa value of  2.50 for set # 2 is unrealistic - ignored!\n"
            "    Requested kappa value of  2.50 for set # 3 is unrealistic - ignored!\n");
  EXPECT_EQ(m.parame.z(0, 1), 0.9);
}

TEST_F(Reset, PairsWithAMissingSet) {
  // One refinement flag in set 1 is enough for the "at least some will then be refined" message;
  // with no flag set, the next test gets "kept fixed". The missing set 7 does not undo the reset
  // of set 1.
  m.parame.kz(2, 1) = 1;
  const std::string out = run("RESET KAPPA 1 0.98 7 1.02");
  EXPECT_EQ(out,
            " \n >> RESET KAPPA request being actioned ...\n"
            "    Kappa's are reset and (at least some) will then be refined\n"
            "    All kappas (KS-K4) in set # 1 reset to  0.98\n"
            "    Cannot modify kappa set # 7 as it does not exist!\n");
  EXPECT_EQ(m.parame.z(0, 1), 0.98);
  EXPECT_EQ(m.parame.z(0, 2), 0.9);
}

TEST_F(Reset, OnlyDeformationKappas) {
  const std::string out = run("RESET KAPPA 2 1.1 *ONLYKP");
  EXPECT_NE(out.find("    Kappa's are reset and will then be kept fixed\n"), std::string::npos);
  EXPECT_NE(out.find("    Defv kappas (K0-K4) in set # 2 reset to  1.10\n"), std::string::npos);
  // Component 0 is KS and stays at 0.9; components 1 to 5 are K0 to K4 and take the new value.
  EXPECT_EQ(m.parame.z(0, 2), 0.9);
  EXPECT_EQ(m.parame.z(1, 2), 1.1);
  EXPECT_EQ(m.parame.z(5, 2), 1.1);
}

TEST_F(Reset, NoSetsGiven) {
  EXPECT_NE(run("RESET KAPPA").find("    No KAPPA sets specified!\n"), std::string::npos);
}

// --------------------------------------------------------------- key template

namespace {

struct Template : ::testing::Test {
  std::filesystem::path file;
  void SetUp() override {
    vq::common().verbose = -1;
    // The process number in the name keeps test programs running at the same time from sharing one
    // file.
    file = std::filesystem::temp_directory_path() / ("vq_keytemp_" + std::to_string(::getpid()) + ".mas");
  }
  void TearDown() override {
    // Closing unit 51 again here covers a read that was left by an exception before its own close.
    vq::units().close(51);
    std::filesystem::remove(file);
  }
  Keytemp read(const std::string& text) {
    // The unnamed stream is closed at the end of this statement, so the whole text is on disk
    // before unit 51 opens the file.
    std::ofstream(file) << text;
    EXPECT_EQ(vq::units().open(51, file.string(), {}), 0);
    Model m;
    rdtempkey(m, 51);
    vq::units().close(51);
    return std::move(m.keytemp);
  }
};

// ATOM rows with TP at column 46 and the KEY digits from column 9.
const std::string atoms_and_keys =
    "ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON\n"
    "C(1)     O(1)     Z   C(2)     C(3)     X  R  1   1   1   4   mm2\n"
    "DUM1     0.0 0.0 0.0\n"
    "O(1)     C(1)     Z   C(2)     C(3)     X  R  2   2   2   4   mm2\n"
    "END ATOM\n"
    "KEY     XYZ --U2-- ----U3---- ------U4------- M- -D- --Q-- --O---- ---H-----\n"
    "C(1)    111 111111 0000000000 000000000000000 10 111 11111 0000000 111111111\n"
    "O(1)    111 111111 0000000000 000000000000000 10 111 11111 0000000 000000000\n"
    "KAPPA   111111\n"
    "END KEY\n";

}  // namespace

TEST_F(Template, StarredSelectModelLimitsTheTemplate) {
  // DUM1 has no KEY row, so the template holds two atoms. The starred MODEL lowers the limits from
  // 4 and 4 to L = 3 and T = 2.
  Keytemp kt = read("SELECT *MODEL 3 2 1 0 CYCLE 1\n" + atoms_and_keys);
  ASSERT_EQ(kt.natmpkey, 2);
  EXPECT_EQ(kt.globallmax, 3);
  EXPECT_EQ(kt.globaltmax, 2);
  EXPECT_EQ(kt.tempkey4(2, 1), 2);
  // Key digits are numbered straight across the groups: XYZ 1 to 3, U2 4 to 9, U3 10 to 19, U4 20
  // to 34, M 35 and 36. The M column reads 10, hence 1 and then 0. The hexadecapoles start at 52.
  EXPECT_EQ(kt.tempkey(1, 35), 1);
  EXPECT_EQ(kt.tempkey(1, 36), 0);
  EXPECT_TRUE(contest(kt, 52, 1));   // hexadecapole with the model's L = 3
  EXPECT_TRUE(contest(kt, 5, 1));    // U22 of an isotropic atom, although its digit is 1
  EXPECT_TRUE(kt.lcontst[2]);
  // The same U22 stays for atom 2, whose TP is 2, whereas atom 1 has TP 1.
  EXPECT_FALSE(contest(kt, 5, 2));
  EXPECT_TRUE(contest(kt, 10, 2));   // third order, not in the key
  EXPECT_FALSE(contest(kt, 1, 3));   // beyond the template: never dropped
}

TEST_F(Template, UnstarredModelKeepsTheDefaults) {
  Keytemp kt = read("SELECT MODEL 3 2 1 0 CYCLE 1\n" + atoms_and_keys);
  EXPECT_EQ(kt.globallmax, 4);
  EXPECT_EQ(kt.globaltmax, 4);
  // With the default L = 4 the digit alone decides: it is 1 for atom 1, so the term stays.
  EXPECT_FALSE(contest(kt, 52, 1));
  EXPECT_TRUE(contest(kt, 52, 2));  // its digit is 0
}

TEST_F(Template, NoKeyTableNoTemplate) {
  // An ATOM table without a KEY table leaves the atom count at 0, even though MODEL is starred.
  EXPECT_EQ(read("SELECT *MODEL 3 2 1 0\nATOM ATOM0\nEND ATOM\n").natmpkey, 0);
}
