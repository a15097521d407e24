// Damaged lines of the newest instructions (QUADINT, STOCKMOM, RUREDA,
// CRYSTAL, INTEREN, ATATPOT, HBONDS, LATEN, QFIT, DFTENERG) in the section
// of thpp's refined model, as a user's typing slips make them.  Each run
// ends at once with status 1 and a message that names the line or the
// value (or, where going on is sound, with status 0 and a warning); none
// crashes, hangs or writes an unreadable value (asterisks, NaN, Infinity)
// into any file, and the results of earlier runs in the directory stay as
// they were.
#include "eval_support.hpp"
#include "../../common/bad_input_table.hpp"

namespace {

using namespace evaltest;

// A short run of the example's kind: stockholder F(1) on a coarse grid.
constexpr const char* kGood =
    "QUADINT  iqt 2  Nrad 5  Nang 6  becke *stock\n"
    "STOCKMOM orient min16 lmax 4 nmol 1 18\n"
    "STOCKMOM atoms all unique *select F(1)\n";

// Results of earlier runs that every instruction here may write.
const char* const kEarlierResults[] = {"orient.inp",  "min16.inp",      "Dipole.spf",     "extEF.spf",
                                       "intEF.spf",   "f1_rureda.rays", "c1_rureda.rays", "geneq.out",
                                       "dimer.ang",   "dimer_.shelx",   "vq_xy.dat",      "vq_rho.grd"};

// Each test hands expect_cases one expected exit status and a table of damaged sections; the
// fixture turns these into whole master files and runs vqeval on them. In nearly every case the
// damaged line stands before kGood, so the rest of the section is sound and the outcome can be
// laid to that line. A new case belongs in the test whose status it shares, since a single call
// cannot mix refusals (1) with warnings (0).
class DamagedLines : public EvalDir {
protected:
  void SetUp() override {
    // GoogleTest calls just the most derived SetUp, so the base part has to be called by hand, and
    // first, before the example is put in place and read.
    EvalDir::SetUp();
    setup("thpp", kGood);
    // Read once, before any case is built, so each table starts from the same model text whatever
    // the earlier steps did to the directory.
    res = get("vq.res");
  }

  // The master file with `section` as the VQEVAL section.
  std::string mas(const std::string& section) {
    // Works through the file on disk: the section is written into vq.mas and the whole file is
    // read back as a string. Each call therefore leaves vq.mas holding the last section given, and
    // callers must use the returned text and not the file.
    set_section(section);
    return get("vq.mas");
  }

  // The refined model with F(2) moved onto F(1), both fully occupied.
  std::string f2_on_f1() const {
    // The search text must match vq.res to the blank, with two spaces after the first number. Old
    // and new text are both 28 characters long, so the columns behind them do not shift. The const
    // method edits a copy; res itself stays as read.
    return vqtest::replaced(res, "0.130729  0.314998 -0.011918", "0.167026  0.426529 -0.237740");
  }

  // An aggregate filled by position: name, section, message, files. Reordering the members would
  // silently swap strings in the tables, as the first three have one type.
  struct Case {
    std::string name, section;
    // A stretch of the expected output, not always the whole message: several cases break off
    // before a limit ("at most") or before the quoted line ends. Leading blanks are part of the
    // text where given.
    std::string message;
    // The empty default lets a case leave the fourth entry out; the cases with F(2) on F(1) use it
    // to put another vq.res in place. An entry for vq.mas would have no effect, because
    // expect_cases sets that key afterwards.
    std::map<std::string, std::string> files = {};  // besides vq.mas
  };

  // The cases after one good run, with earlier results in the directory
  // (the table keeps them and refuses any new file).  A run is stopped
  // after two minutes.
  void expect_cases(int status, const std::vector<Case>& cases) {
    // The sound run that the damaged ones are measured against: kGood as the section and the model
    // as read in SetUp.
    std::map<std::string, std::string> inputs{{"vq.mas", mas(kGood)}, {"vq.res", res}};
    // Each planted file names itself in its text, so no two have the same content and a result
    // overwritten by, or exchanged with, another can be told apart.
    for (const char* f : kEarlierResults) inputs[f] = std::string("result of an earlier run: ") + f + "\n";
    // The program runs under timeout with a limit of 120 s. When the limit is hit, timeout itself
    // ends with status 124, which is neither 0 nor 1, so a hang cannot pass for a refusal or for a
    // warning.
    vqtest::ProgramRun p{"/usr/bin/timeout", {"120", std::string(VQ_BIN_DIR) + "/vqeval"}, inputs, {"vq_eval.out"},
                         {"vq_eval.out"}};
    // One status for the whole table: 1 where the run must stop, 0 where it goes on with a
    // warning.
    p.status = status;
    std::vector<vqtest::BadInput> table;
    for (const Case& c : cases) {
      // A copy, because the case is const and the master file still has to be added to its files.
      std::map<std::string, std::string> files = c.files;
      // Set after the case's own files are copied, so the section always decides vq.mas. The text
      // is stored in the table at once; the next case may then rewrite the file on disk without
      // changing this one.
      files["vq.mas"] = mas(c.section);
      table.push_back({c.name, files, {}, {c.message}});
    }
    // Despite its name the call also serves the table of LinesThatDoNothingSaySo, where the
    // expected status is 0 and the message a warning. The table is complete before this call, so
    // building it does not interleave with the runs.
    vqtest::expect_refused(p, table);
  }

  std::string res;
};

// Requests that could not end (or not fit the machine) stop at once and
// name the limit.
TEST_F(DamagedLines, RequestsBeyondTheMachineStopAtOnce) {
  // The first count can be retraced: 582069192696 = 2007 x 2007 x 2007 x 72, that is 18 atoms
  // times 4 operators over slightly more cells than the limits span. The needle needs the limit
  // per axis: its volume is just 1e9 x 0.001 x 0.001 = 1000 cells, so a check of the volume alone
  // would let it through. The RUREDA count is 5.0 / 1e-9 = 5000000000 steps.
  expect_cases(1, {
      {"CRYSTAL of 2000 cells a side", "CRYSTAL -1000 1000 -1000 1000 -1000 1000\n" + std::string(kGood),
       "CRYSTAL: the limits ask for 582069192696 candidate images"},
      {"CRYSTAL of a needle 1e9 cells long", "CRYSTAL 0 1e9 0 0.001 0 0.001\n" + std::string(kGood),
       "CRYSTAL: the limit 1000000000 lies beyond +-1000 cells"},
      {"CRYSTAL of 80 cells a side", "CRYSTAL -40 40 -40 40 -40 40\n" + std::string(kGood),
       "new images of F(1); at most 7 more fit (SIZE napl 8)"},
      {"CRYSTAL of 20 cells a side traced", "SELECT verbose 3\nCRYSTAL -10 10 -10 10 -10 10\n" + std::string(kGood),
       "candidate images (cell translations x operators x unique atoms); at most 1000000 at verbosity 3"},
      {"LATEN over 5000 A", "LATEN frag1 1 -18\nLATEN radii 0 5000\nLATEN *mMM\n" + std::string(kGood),
       "cell and operator combinations; at most 200000000"},
      {"RUREDA steps of 1e-9 A", "RUREDA step 1e-9 0.001 5.0 20\nRUREDA spheres F(1) 0.7\nRUREDA atoms all "
                                 "unique *select F(1)\n" + std::string(kGood),
       "take 5000000000 steps; at most 100000"},
      {"RUREDA surface to 1e-30 A", "RUREDA step 0.1 1e-30 5.0 20\n" + std::string(kGood),
       "RUREDA accur (A) = 1e-30; at least 1e-06"},
  });
}

// Counts read from a line are checked before any arithmetic: none wraps
// round an integer.
TEST_F(DamagedLines, CountsAreCheckedBeforeArithmetic) {
  // The messages must quote the value as typed, which shows that it was not narrowed first:
  // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits, a count that looks legal. In a fragment
  // a negative number closes a range, so "1 -1e12" means atoms 1 to 1e12, hence 1000000000000
  // atoms. -INF is read as the number -1.2e+34 and so meets the ordinary range check of CRYSTAL.
  expect_cases(1, {
      {"QFIT grid 100000", "QFIT grid 100000 length 7.0 width 1.0 constrain false\n" + std::string(kGood),
       "QFIT grid (points per edge) = 100000; at least 2, at most 200"},
      {"QFIT grid 1e12", "QFIT grid 1e12 length 7.0 width 1.0 constrain false\n" + std::string(kGood),
       "QFIT grid (points per edge) = 1000000000000"},
      {"QUADINT Nrad 2^32 + 1", "QUADINT iqt 2 Nrad 4294967297 Nang 6\n" + std::string(kGood),
       "Quad3DInt:: 4294967297 radial points; at most 200 (QUADINT Nrad)"},
      {"QUADINT rule 1e30", "QUADINT iqt 1e30 Nrad 20 Nang 50\n" + std::string(kGood),
       "QUADINT radial rule (iqt) = 1e+30; at least 1, at most 3"},
      {"STOCKMOM 1e12 molecules", "STOCKMOM *orient *min16 lmax 4 nmol 1e12\n" + std::string(kGood),
       "STOCKMOM ORIENT: 1000000000000 molecules; at most"},
      {"INTEREN fragment 1e12", "INTEREN frag 1e12 1\n" + std::string(kGood),
       "There can be only 2 fragments!!! The first number, 1000000000000, names fragment 1 or 2"},
      {"INTEREN range to -1e12", "INTEREN frag 1 1 -1e12\n" + std::string(kGood),
       "fragment 1 would hold 1000000000000 atoms; at most"},
      {"LATEN atom 1e12", "LATEN frag1 1e12\n" + std::string(kGood),
       "DCodeLaten :: atom 1000000000000 of fragment 1 is no atom number"},
      {"CRYSTAL -INF +INF", "CRYSTAL -INF +INF\n" + std::string(kGood), "the limit -1.2e+34 lies beyond"},
  });
}

// What used to end with status 0 and a wrong or unreadable result.
TEST_F(DamagedLines, NoWrongOrUnreadableResult) {
  // The molecule sizes fail in three separate ways: 50 exceeds the 18 atoms by itself, 10 + 7 = 17
  // misses the total, and three molecules come with two sizes. C(1) -5 has a case of its own
  // because beside F(1) 1e6 the message is about F(1). The last case leaves kGood out and
  // integrates with *becke; under kGood the same two atoms on one site give just a warning from
  // STOCKMOM, here DFTENERG must stop.
  expect_cases(1, {
      {"beta spheres 1e6 and -5", "RUREDA spheres F(1) 1e6 C(1) -5\n" + std::string(kGood),
       "RUREDA SPHERES: the radius 1000000 A of F(1) reaches atom C(1) at 1.3609 A"},
      {"a negative beta sphere", "RUREDA spheres C(1) -5\n" + std::string(kGood),
       "the radius -5 of C(1) is no radius"},
      {"rays of 1e9 A", "RUREDA step 0.1 0.001 1e9 20\n" + std::string(kGood), "RUREDA rmax (A) = 1000000000"},
      {"ORIENT rank 99999999999", "STOCKMOM *orient *min16 lmax 99999999999 nmol 1 18\n" + std::string(kGood),
       "STOCKMOM ORIENT lmax = 99999999999; at least 0, at most 9999"},
      {"molecules of 10 and 50 atoms", "STOCKMOM *orient *min16 lmax 4 nmol 2 10 50\n" + std::string(kGood),
       "STOCKMOM ORIENT atoms of molecule 2 = 50; at least 1, at most 18"},
      {"molecules of 10 and 7 atoms", "STOCKMOM *orient *min16 lmax 4 nmol 2 10 7\n" + std::string(kGood),
       "the 2 molecules hold 17 atoms; the model has 18"},
      {"three molecules, two sizes", "STOCKMOM *orient *min16 lmax 4 nmol 3 9 9\n" + std::string(kGood),
       "3 molecules need 3 atom counts; the line gives 2"},
      {"LATEN radii to 1e30", "LATEN frag1 1 -18\nLATEN radii 0 1e30\nLATEN *mMM\n" + std::string(kGood),
       "LATEN radii Rmax (A) = 1e+30"},
      {"QFIT box of 1e30 A", "QFIT grid 11 length 1e30 width 1.0 constrain false\n" + std::string(kGood),
       "QFIT length (A) = 1e+30"},
      {"QFIT negative width", "QFIT grid 11 length 7.0 width -1.0 constrain false\n" + std::string(kGood),
       "QFIT width (A) = -1; above 0"},
      {"DFTENERG negative rCrit", "DFTENERG *run rCrit -1\n" + std::string(kGood), "DFTENERG rCrit (A) = -1"},
      {"EPMM zone radius -4", "INTEREN frag 1 1 -9\nINTEREN frag 2 10 -18\nINTEREN *EPMM rCrit1 -4 rCrit2 15\n" +
                                  std::string(kGood),
       "EPMM rCrit1 (A) = -4; at least 0"},
      {"hydrogen bond of -2 A", "HBONDS F(1) N(8) -2\n" + std::string(kGood), "HBONDS length of F(1)...N(8) (A) = -2"},
      {"hydrogen bond without length", "HBONDS F(1) N(8)\n" + std::string(kGood),
       "the hydrogen bond F(1)...N(8) has no length"},
      {"DFTENERG with two atoms on one site", "QUADINT iqt 2 Nrad 5 Nang 6 *becke\nDFTENERG *run\n",
       "DFTENERG :: atoms F(1) and F(2) are 0.0000 A apart with occupancies 1.0000 and 1.0000", {{"vq.res", f2_on_f1()}}},
  });
}

// Counts and ranges of the instruction lines are checked where the
// instruction reads them, before any search, file or listing line: none is
// clamped or taken for another value without a word.
TEST_F(DamagedLines, CountsAndRangesAreCheckedWhereRead) {
  // A std::string, so that a literal can be joined to it with +; two plain character pointers
  // cannot be added.
  const std::string g(kGood);
  // Some checks need more than one number. The SHELL case has three factors of 1000, and it is
  // their product, 1e9 points, that breaks the limit of 10000000. RHOCUT1 is compared with the
  // RHOCUT2 kept from an earlier line, and the message quotes the later line, which broke the
  // order. A missing number, as after DS, counts as 0 and falls below the lower limit. Plot axes
  // also refuse equal limits (1.5 and 1.5), which would leave no height. Quoted lines appear in
  // capitals, as the program echoes them.
  expect_cases(1, {
      {"MOLGR level 7", "MOLGR *auto level 7 rmin 0.8 rmax 3.5 algrithm 2\n" + g,
       " MOLGR level = 7; at least 0, at most 3 (line \"MOLGR *AUTO LEVEL 7 RMIN 0.8 RMAX 3.5 ALGRITHM 2\""},
      {"MOLGR window below 0", "MOLGR *auto level 1 rmin -0.8 rmax 3.5\n" + g, " MOLGR rmin (A) = -0.8; at least 0"},
      // Codes the instruction does not know were taken for its default.
      {"MOLGR path algorithm 9", "MOLGR *auto level 1 rmin 0.8 rmax 3.5 algrithm 9\n" + g,
       " MOLGR path algorithm = 9; one of 0, 2, 6, -6 (line \"MOLGR *AUTO LEVEL 1 RMIN 0.8 RMAX 3.5 ALGRITHM 9\""},
      {"BPATH path algorithm 5", "CPSEARCH bond C(4) N(5)\nBPATH C(4) N(5) algrithm 5\n" + g,
       " BPATH path algorithm = 5; one of 0, 2, 6, -6"},
      {"CPSEARCH LINE signature 2", "CPSEARCH line 0 0 0 1 1 1 5 2\n" + g,
       " CPSEARCH LINE signature = 2; one of -3, -1, 0, 1, 3"},
      {"molecules of 5 and 5 atoms of 18", "EXPORT *orient *min16 lmax 4 nmol 2 5 5\nMULTMOM\n" + g,
       " * * * EXPORT: the 2 molecules hold 10 atoms; the model has 18 (line \"EXPORT"},
      {"40 molecules of 18 atoms", "EXPORT *orient lmax 4 nmol 40\nMULTMOM\n" + g,
       "EXPORT: 40 molecules; at most 18 (one per atom)"},
      {"line from an atom to itself", "LINE F(1) F(1) npts 5\n" + g,
       "LINE - atoms F(1) and F(1) lie at one place: a line needs two distinct end points"},
      {"ring of one atom", "CPSEARCH ring F(1) Q(9)\n" + g,
       " CPSEARCH RING: the line \"CPSEARCH RING F(1) Q(9)\" names 1 atom(s) of the model; the search starts at the centre of a ring of 3 atoms or more"},
      {"bond path of one atom", "CPSEARCH bond C(4) N(5)\nBPATH C(4) C(4)\n" + g,
       " BPATH :: C(4) and C(4) name one atom; a bond path joins two"},
      {"SELECT DX 0", "SELECT dx 0\n" + g, " SELECT DX (A) = 0; above 0, at most 1"},
      {"SELECT NSTEP 1e12", "SELECT nstep 1e12\n" + g, " SELECT NSTEP = 1000000000000; at least 1, at most 100000"},
      {"SELECT DS without its number", "SELECT *numdx ds\n" + g, " SELECT DS (A) = 0; at least 1e-05, at most 1"},
      {"SELECT VERBOSE 1e12", "SELECT verbose 1e12\n" + g, " SELECT VERBOSE = 1000000000000; at least -99, at most 999"},
      {"NEWPOLES order 1e9", "NEWPOLES *poles.dat 1e9 3\n" + g, " NEWPOLES lmax = 1000000000; at least 0, at most 99"},
      {"CPSEARCH SHELL of 1e9 points", "CPSEARCH shell C(4) 0.3 0.5 1000 1000 1000 16.0\n" + g,
       " CPSEARCH SHELL: 1000000000 points (shells x polar x azimuthal steps); at most 10000000"},
      {"CPSEARCH LINE of 1e12 points", "CPSEARCH line 0 0 0 1 1 1 1e12 0\n" + g,
       " CPSEARCH LINE npts = 1000000000000; at least 1, at most 100000"},
      // Each searched nothing, or one point again and again, without a word.
      {"CPSEARCH LINE of no points", "CPSEARCH line 0 0 0 1 1 1 0 0\n" + g,
       " CPSEARCH LINE npts = 0; at least 1, at most 100000 (line \"CPSEARCH LINE 0 0 0 1 1 1 0 0\""},
      {"CPSEARCH LINE between one point", "CPSEARCH line 1 1 1 1 1 1 5 0\n" + g,
       " CPSEARCH LINE: its two ends coincide; the line runs between two points apart (line \"CPSEARCH LINE 1 1 1"},
      {"ring of one atom named three times", "CPSEARCH ring F(1) F(1) F(1)\n" + g,
       " CPSEARCH RING: the atom F(1) is named twice; the ring's atoms are each named once (line \"CPSEARCH RING F(1) "
       "F(1) F(1)\""},
      {"CPSEARCH BUBBLE radius 1e6", "CPSEARCH bubble C(4) 1e6 0.5 -3 3\n" + g,
       " CPSEARCH BUBBLE rmin (A) = 1000000; at least -1000, at most 1000"},
      {"LINE of 1e9 points", "LINE C(4) C(5) 1e9\n" + g, " LINE npts = 1000000000; at most 1000000"},
      {"ODESOLVE accuracy 0", "ODESOLVE *rk eps 0 stepi 0.01\n" + g, " ODESOLVE eps = 0; above 0, at most 1"},
      {"EPFG zone radius -4", "EPFG *EPMM rCrit1 -4 rCrit2 15\n" + g, " EPFG rCrit1 (A) = -4; at least 0, at most 10000"},
      {"TRAJPLT 1e9 paths", "TRAJPLT *plot *plane npath 1e9\n" + g, " TRAJPLT npath = 1000000000; at least 0, at most 3600"},
      {"point at 1e30 A", "POINT 1e30 0 0\n" + g, " x (A) = 1e+30; at least -9999, at most 9999"},
      {"cube of 1e5 points a side", "CUBE centre 0 0 0 npts 100000 stepsize 0.1\n" + g,
       " *** CUBE: 100000 points per axis - at most 10000 (grid files)"},
      // Limits out of order leave a window no pair or point lies in, or a
      // plot that runs backwards or has no width.
      {"MOLGR window swapped", "MOLGR *auto level 1 rmin 1.8 rmax 1.0\n" + g,
       " MOLGR rmin (A) = 1.8 lies above MOLGR rmax (A) = 1; the limits are out of order (line \"MOLGR *AUTO LEVEL 1 "
       "RMIN 1.8 RMAX 1.0\""},
      {"CPSEARCH BOND window swapped", "CPSEARCH bond rmin 3.5 0.8\n" + g,
       " CPSEARCH BOND rmin (A) = 3.5 lies above CPSEARCH BOND rmax (A) = 0.8; the limits are out of order"},
      {"TRAJPLT X limits swapped", "TRAJPLT origin atom C(4)\nTRAJPLT xaxis atom C(6) 3.0 -3.0\n" + g,
       " TRAJPLT XAXIS Xdim1 (A) = 3 lies above TRAJPLT XAXIS Xdim2 (A) = -3; the limits are out of order"},
      {"TRAJPLT plot of no height", "TRAJPLT yaxis 0 1 0 1.5 1.5\n" + g,
       " TRAJPLT YAXIS Ydim1 (A) = 1.5 does not lie below TRAJPLT YAXIS Ydim2 (A) = 1.5; the limits are out of order"},
      {"TRAJPLT limit 1e6 A", "TRAJPLT xaxis 1 0 0 -1e6 3\n" + g, " TRAJPLT XAXIS Xdim1 (A) = -1000000; at least -999"},
      {"SELECT RHOCUT1 above an earlier RHOCUT2", "SELECT rhocut2 0.1\nSELECT rhocut1 0.5\n" + g,
       " SELECT RHOCUT1 = 0.5 lies above SELECT RHOCUT2 = 0.1; the limits are out of order (line \"SELECT RHOCUT1 "
       "0.5\""},
  });
}

// Lines that do nothing say so; two fully occupied atoms on one site are
// warned about (a disordered site is not).
TEST_F(DamagedLines, LinesThatDoNothingSaySo) {
  // These runs must finish, since kGood still follows the useless line. QUADINT Nang differs from
  // Nrad here: an Nang of 1e12 is reset to 5810 with a notice, whereas an Nrad beyond its limit
  // ends the run with status 1.
  expect_cases(0, {
      {"CPSEARCH SHELL round a misspelt label", "CPSEARCH shell Q(9) 0.3 0.5 2 3 3 16.0\n" + std::string(kGood),
       " WARNING: CPSEARCH SHELL: Q(9) names no atom of the model; no search is made (line \"CPSEARCH SHELL Q(9)"},
      {"GROUP of a misspelt label", "GROUP F(1) Q(9)\n" + std::string(kGood),
       " WARNING: GROUP: Q(9) names no atom of the model; it is passed over (line \"GROUP F(1) Q(9)\""},
      {"DEFGROUP of a misspelt label", "DEFGROUP Q(1)\n" + std::string(kGood),
       " WARNING: DEFGROUP: Q(1) names no atom of the model; it is passed over"},
      {"101 reference points", [] {
         // Built by a lambda called on the spot, as the table entry needs a single expression.
         std::string s;
         // k runs from 0 to 100 inclusive, which makes 101 lines, one more than the 100 points
         // held; the line for k = 100 is the one passed over. The third coordinate grows from
         // 0.000000 to 1.000000, so no two points are alike.
         for (int k = 0; k <= 100; ++k) s += "SOURCE refpoint 0.1 0.2 " + std::to_string(0.01 * k) + "\n";
         return s + kGood;
       }(),
       " WARNING: SOURCE REFPOINT: the 100 reference points the source function holds are taken; this one is passed over"},
      {"misspelt instruction", "PROPRETY *ELF\n" + std::string(kGood),
       " WARNING: 'PROPRETY' is no instruction of the VQEVAL section; the line is passed over (line \"PROPRETY *ELF\""},
      {"bare STOCKMOM", "STOCKMOM\n" + std::string(kGood), " WARNING: STOCKMOM does nothing"},
      {"STOCKMOM of an unknown form", "STOCKMOM unique\n" + std::string(kGood), " WARNING: STOCKMOM does nothing"},
      {"bare RUREDA", "RUREDA\n" + std::string(kGood), " WARNING: RUREDA does nothing"},
      {"bare INTEREN", "INTEREN\n" + std::string(kGood), " WARNING: INTEREN does nothing"},
      {"LATEN without a starred method", "LATEN EP aMM mMM EPMM rCrit1 4. rCrit2 15.\n" + std::string(kGood),
       " WARNING: LATEN does nothing"},
      {"DFTENERG without a star", "DFTENERG run\n" + std::string(kGood), " WARNING: DFTENERG does nothing"},
      {"bare ATATPOT", "ATATPOT\n" + std::string(kGood), " WARNING: ATATPOT does nothing"},
      {"ATATPOT *EXREP without a form", "ATATPOT *exrep spack\n" + std::string(kGood),
       "exchange-repulsion stays off"},
      {"QUADINT Nang 1e12", "QUADINT iqt 2 Nrad 5 Nang 1e12\n" + std::string(kGood),
       " Input value of NANG for Lebedev quadrature reset from 1000000000000 to  5810"},
      {"F(2) moved onto F(1)", kGood,
       " WARNING: STOCKMOM: atoms F(1) and F(2) are 0.0000 A apart with occupancies 1.0000 and 1.0000",
       {{"vq.res", f2_on_f1()}}},
  });
}

// Messages name the line and the value at fault.
TEST_F(DamagedLines, MessagesNameTheLineAndTheValue) {
  // LATEN frag1 and radii lines set values that the starred line then uses, so the place of an
  // error differs: reversed radii are reported at the RADII line, a missing fragment at the *MMM
  // line that needed it. Without a radii line both limits are 0, and no copy has its centre in
  // that window.
  expect_cases(1, {
      {"LATEN radii reversed", "LATEN frag1 1 -18\nLATEN radii 30 0\nLATEN *mMM\n" + std::string(kGood),
       "LATEN radii: Rmin = 30 A lies above Rmax = 0 A (line \"LATEN RADII 30 0\" of the VQEVAL section)"},
      {"LATEN without fragment", "LATEN radii 0 10\nLATEN *mMM\n" + std::string(kGood),
       "LATEN :: fragment 1 holds no atoms (give them on a LATEN frag1 line before the run line) (line \"LATEN "
       "*MMM\""},
      {"LATEN without copies", "LATEN frag1 1 -18\nLATEN *mMM\n" + std::string(kGood),
       "SPSORT :: N < 1: no copy of fragment 1 has its centre between Rmin = 0 and Rmax = 0 A"},
      {"LATEN atom beyond the model", "LATEN frag1 1 -18 1000000\nLATEN radii 0 7\nLATEN *mMM\n" + std::string(kGood),
       " SetFragMask :: atom 1000000 does not exist (fragment 1; the model has 18 atoms)"},
      {"INTEREN fragment without number", "INTEREN frag\n" + std::string(kGood),
       "The line gives no fragment number (1 or 2) after FRAG (line \"INTEREN FRAG\""},
      {"INTEREN fragment 3", "INTEREN frag 3 1 -9\n" + std::string(kGood), "The first number, 3, names fragment 1 or 2"},
      {"STOCKMOM selecting no atom", "STOCKMOM atoms all unique *select XX(9)\n" + std::string(kGood),
       "STOCKMOM ATOMS: the line names no atom of the model to integrate (line \"STOCKMOM ATOMS ALL UNIQUE *SELECT "
       "XX(9)\""},
      {"RUREDA selecting no atom", "RUREDA atoms all unique *select XX(1)\n" + std::string(kGood),
       "RUREDA ATOMS: the line names no atom of the model to integrate"},
      {"CPSEARCH BOND to no atom", "CPSEARCH bond C(1) C(99)\n" + std::string(kGood),
       " Illegal BOND: C(99) names no atom of the model (line \"CPSEARCH BOND C(1) C(99)\" of the VQEVAL section)"},
      {"CPSEARCH BOND of one label", "CPSEARCH bond C(1)\n" + std::string(kGood),
       " Illegal BOND: the line gives 1 atom label(s); CPSEARCH BOND takes two, or RMIN and a window of distances"},
  });
}

// The disordered N(3)/C(3) site of thpp holds one nucleus or the other:
// DFTENERG leaves that pair out of the nuclear repulsion, which is the sum
// over all other pairs of the listed positions, and every energy is finite.
TEST_F(DamagedLines, MixedSiteGivesFiniteEnergies) {
  // The coarse grid keeps the run short; the repulsion compared below follows from the nuclear
  // positions alone and does not depend on it.
  set_section("QUADINT  iqt 2  Nrad 5  Nang 6  *becke\nDFTENERG *run rCrit 1.D-04\n");
  const auto r = vqeval();
  // Stops here on failure, since everything below reads the listing of a finished run.
  ASSERT_EQ(r.status, 0) << r.out;
  // The occupancies 0.5 and 0.5 mark alternatives of one site. Two atoms at one place with
  // occupancies of 1 each are refused instead, as NoWrongOrUnreadableResult checks.
  EXPECT_TRUE(has(" Nuclear-nuclear repulsion: atoms N(3) and C(3) are 0.0000 A apart with occupancies 0.5000 and "
                  "0.5000: alternatives of one site, not a pair of nuclei"));
  // An empty string means that no unreadable value was found in the listing.
  EXPECT_EQ(vqtest::unreadable_value(get("vq_eval.out")), "");
  // Nuclear charges by the first letter of the label. The lookup with at() throws for any other
  // letter, so a model with a further element fails here and is not summed wrongly.
  std::map<std::string, int> z{{"F", 9}, {"N", 7}, {"C", 6}};
  // A vector, so that the pairs can be taken by index.
  std::vector<std::pair<std::string, std::array<double, 3>>> atoms;
  for (const auto& [label, xyz] : listed_positions()) atoms.push_back({label, xyz});
  // An atom lost from the listing would lower the sum unnoticed. Eighteen atoms make 18 x 17 / 2 =
  // 153 pairs, of which 152 remain without the mixed site.
  ASSERT_EQ(atoms.size(), 18u);
  double enn = 0.0;
  // With j starting at i + 1 each pair is counted once, so the sum needs no factor of one half.
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::size_t j = i + 1; j < atoms.size(); ++j) {
      const auto& [a, p] = atoms[i];
      const auto& [b, q] = atoms[j];
      // Both orders are tested, so the sum does not rely on which of the two is listed first. Left
      // in, the pair would divide 7 x 6 by a distance of zero and make the sum infinite.
      if ((a == "N(3)" && b == "C(3)") || (a == "C(3)" && b == "N(3)")) continue;
      // Dividing by kA0 turns A into bohr, which puts the sum in atomic units. For F(1) and C(1),
      // 1.3609 A apart, that is about 2.572 bohr and a term of 9 x 6 / 2.572, about 21.0.
      const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]) / kA0;
      enn += z.at(a.substr(0, 1)) * z.at(b.substr(0, 1)) / d;
    }
  const auto listed = grep("   Nuclear-Nuclear repulsion (exact)    =");
  // The count is asserted before listed[0] and listed[1] are read, so a missing line ends the test
  // and not the process.
  ASSERT_EQ(listed.size(), 3u);
  // 41 is the length of the label up to and including its "=", so reading starts at the value. The
  // tolerance is relative, one part in a million of the sum.
  EXPECT_NEAR(numbers(listed[0], 41).at(0), enn, 1e-6 * enn);  // positions listed to 1e-7 A
  // Compared as text, so the two lines must agree in every printed digit.
  EXPECT_EQ(listed[0], listed[1]);
}

}  // namespace
