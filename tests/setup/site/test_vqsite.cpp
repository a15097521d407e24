// The built vqsite run in a fresh working directory after the set-up engine
// (and, for the keys of hydrogen atoms, after the whole set-up chain).
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "common/strtools.hpp"
#include "site_fixture.hpp"
#include "../../common/bad_input_table.hpp"
#include "special_check.hpp"

namespace {

class Program : public sitetest::WorkDir {
public:
  // Urea set up by the engine's SHELX route: vq.mas, vq.inp, muabs.dat.
  void setup_urea() {
    copy_site("urea.ins", "shelx.ins");
    copy_site("urea.hkl", "shelx.hkl");
    ASSERT_EQ(run("vqseteng", {"UREA", "shelx"}), 0) << get("ERROR");
  }
  // Replaces the first match of pattern in a file.
  static void edit(const std::string& file, const std::string& pattern, const std::string& by) {
    put(file, std::regex_replace(get(file), std::regex(pattern), by, std::regex_constants::format_first_only));
  }
};

TEST_F(Program, SpaceGroupBlockAndConsoleCopy) {
  setup_urea();
  put("ERROR", "left by an earlier run\n");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  EXPECT_FALSE(exists("ERROR"));
  EXPECT_FALSE(exists("site_console.out"));
  const std::string out = get("vq_site.out");
  EXPECT_TRUE(has_line(out, "   MODULE  VQSITE  -  AUTOMATIC SETUP OF THE SITE SYMMETRY CONSTRAINTS")) << out;
  EXPECT_TRUE(has_line(out, " Read VQ parameter file : vq.inp"));
  EXPECT_TRUE(has_line(out, " SPACE GROUP number: 113"));
  EXPECT_TRUE(has_line(out, " Hall symbol: P -4 2ab       H-M symbol: P -4 21 m      Polar axes: none"));
  EXPECT_TRUE(has_line(out, " Total no. symmetry operators = 8"));
  EXPECT_TRUE(has_line(out, " Number of unique positions   = 8"));
  EXPECT_TRUE(has_line(out, " SYMM  8      1/2 + Y, 1/2 + X, + Z"));
  // The console log went to the screen and to the front end's log.
  const std::string log = get("vqset.out");
  EXPECT_TRUE(has_line(log, " SPACE GROUP number: 113")) << log;
  EXPECT_FALSE(has_line(log, " Total no. symmetry operators = 8"));
  EXPECT_NE(log.find(" Elapsed CPU time : 0 days  0 hours  0 minutes "), std::string::npos);
  EXPECT_TRUE(has_line(get("screen.txt"), " SPACE GROUP number: 113"));
  EXPECT_FALSE(exists("muabs.dat"));
}

// Time-of-flight data have no one absorption coefficient: the engine's
// muabs.dat says so and vqsite gives no figure (it reported the file as
// missing and a coefficient of 0.000 mm-1 beside the engine's comment).
TEST_F(Program, TimeOfFlightDataGetNoAbsorptionFigure) {
  copy_site("urea.ins", "shelx.ins");
  copy_site("urea.hkl", "shelx.hkl");
  put("vq_set.inp", "NEUTRON TOF\n");
  ASSERT_EQ(run("vqseteng", {"UREA", "shelx"}), 0) << get("ERROR");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  EXPECT_TRUE(has_line(get("vq_site.out"), " Linear absorption coefficient: none (time-of-flight data: the absorption "
                                           "differs with the wavelength of each reflection)"))
      << get("vq_site.out");
  const std::string warning = get("WARNING");
  EXPECT_EQ(warning.find("Linear absorption coefficient"), std::string::npos) << warning;
  EXPECT_EQ(warning.find("muabs.dat"), std::string::npos) << warning;
  EXPECT_FALSE(exists("muabs.dat"));
}

TEST_F(Program, UnreadableInputKeepsErrorWithTheReason) {
  setup_urea();
  const std::string inp = get("vq.inp");
  const std::string mas = get("vq.mas");
  struct Case {
    std::string what;
    std::function<void()> spoil;
    std::string error;
  };
  const Case cases[] = {
      {"no parameter file", [] { std::filesystem::remove("vq.inp"); }, " * * * FATAL:  VQ.INP not found (vq.inp)"},
      {"one atom line fewer", [&] { edit("vq.mas", "H\\(2\\)     N\\(1\\)[^\\n]*\\n", ""); },
       " * * * FATAL: FATAL: no. of atoms in VQ.MAS & parameter file are different! (vq.mas)"},
      {"a damaged atom record", [&] { edit("vq.inp", "0\\.145900", "0.14x900"); },
       " * * * FATAL: Problem with atomic coordinates line #1 (vq.inp)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("vq.inp", inp);
    put("vq.mas", mas);
    c.spoil();
    EXPECT_EQ(run("vqsite"), 1);
    EXPECT_EQ(get("ERROR"), c.error + "\n");
    EXPECT_FALSE(exists("vq_site.inp"));
    EXPECT_FALSE(exists("vq_site.mas"));
    EXPECT_NE(get("vq_site.out").find(" Elapsed CPU time"), std::string::npos);
  }
}

// The faults every program's inputs are tried with, on urea's set-up:
// status 1, the file (and line) on the screen (and in ERROR), and the
// results of the good run (vq_site.inp, vq_site.mas, anharmonic.con) kept:
// they take their places only at the end of a run that succeeds.
TEST_F(Program, BadInputTable) {
  using vqtest::binary;
  using vqtest::replaced;
  setup_urea();
  const std::string mas = get("vq.mas"), inp = get("vq.inp"), muabs = get("muabs.dat");
  const std::string wide(10000, '1');
  vqtest::ProgramRun p{"vqsite", {}, {{"vq.mas", mas}, {"vq.inp", inp}, {"muabs.dat", muabs}},
                       {"ERROR", "WARNING", "vq_site.out", "site_console.out", "vqset.out"},
                       {}};
  // muabs.dat goes only with a run whose results take their places: each
  // case below finds it as it was.
  vqtest::expect_refused(
      p, {
             {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"FATAL: vq.mas, line 1: control byte 11"}},
             {"binary parameter file", {{"vq.inp", binary(3000)}}, {}, {"FATAL: vq.inp, line 1: control byte 11"}},
             {"truncated parameter file", {{"vq.inp", vqtest::cut_before(inp, "H(1) ")}}, {},
              {"FATAL: Problem with atomic coordinates line #1 (vq.inp)"}},
             {"10 000-character line", {{"vq.mas", "TITLE " + wide + "\n" + mas}}, {},
              {"FATAL: vq.mas, line 1: line longer than 255 characters"}},
             {"1e999 cell", {{"vq.mas", replaced(mas, "CELL      5.5650", "CELL       1e999")}}, {},
              {"FATAL: CELL card without six finite numbers (line 5) (vq.mas)"}},
             {"NaN cell", {{"vq.mas", replaced(mas, "90.000    90.000    90.000", "90.000       NaN    90.000")}}, {},
              {"FATAL: CELL card without six finite numbers (line 5) (vq.mas)"}},
             {"NaN coordinate", {{"vq.inp", replaced(inp, " 0.000000  0.500000", " NaN       0.500000")}}, {},
              {"FATAL: A value without a finite value on line 10 (vq.inp)"}},
             {"1e999 displacement", {{"vq.inp", replaced(inp, "  0.015000", "     1e999")}}, {},
              {"FATAL: A value without a finite value on line 11 (vq.inp)"}},
             // Values that no writer of the suite puts in their fields, as
             // every reader of the suite judges them.
             {"coordinate beyond its field", {{"vq.inp", replaced(inp, " 0.000000  0.500000", " 1e300     0.500000")}}, {},
              {"FATAL: atom O(1): the coordinate x = 1e+300 does not fit its field F10.6 of the parameter file (line 10) "
               "(vq.inp)"}},
             {"displacement beyond its field", {{"vq.inp", replaced(inp, "  0.015000", "    1000.0")}}, {},
              {"FATAL: atom O(1): the displacement parameter 1 = 1000 does not fit its field F10.6 of the parameter file "
               "(line 11) (vq.inp)"}},
             {"population beyond its field", {{"vq.inp", replaced(inp, "  1.500000  0.000000", "  1.5E4  0.000000")}}, {},
              {"FATAL: atom O(1): the valence population = 15000 does not fit its field F10.6 of the parameter file "
               "(line 12) (vq.inp)"}},
             {"huge count", {{"vq.inp", replaced(inp, "USAGE      5", "USAGE  99999")}}, {}, {"(vq.inp)"}},
             // Once read until the atom lines ran out, after seconds of sizing.
             {"atom count beyond the readers", {{"vq.inp", replaced(inp, "USAGE      5", "USAGE 875000")}}, {},
              {"FATAL: USAGE declares 875000 atoms - the program holds 100000 (vq.inp)"}},
             {"negative count", {{"vq.inp", replaced(inp, "USAGE      5", "USAGE     -5")}}, {}, {"(vq.inp)"}},
             {"missing parameter file", {}, {"vq.inp"}, {"VQ.INP not found (vq.inp)"}},
             // Once removed the earlier vq_site.inp and vq_site.mas first.
             {"no lattice letter", {{"vq.mas", replaced(mas, "LATT  A P", "LATT  A Q")}}, {},
              {" * * * vq.mas: the card \"LATT  A Q\" does not read: the lattice type Q is none of P, A, B, C, I, F, R"}},
             // Not checked before: the group found would be another.
             {"an operator of another lattice", {{"vq.mas", replaced(mas, "SYMM -X, -Y, Z", "SYMM -X, -Y, Z\nSYMM Z, X, Y")}},
              {},
              {" * * * vq.mas: the card \"SYMM Z, X, Y\": the symmetry operator +Z,+X,+Y does not fit the cell (5.565 "
               "5.565 4.684 90 90 90): it maps the cell onto one of other edges or angles (an operator of another "
               "lattice)"}},
             // Once wrote "Linear absorption coefficient = NaN mm-1".
             {"a cell of no volume", {{"vq.mas", replaced(mas, "90.000    90.000    90.000", "90.000   180.000    90.000")}},
              {},
              {"FATAL: CELL card (line 5): the cell 5.565 5.565 4.684 90 180 90 has no volume"}},
             {"an absorption coefficient that does not read", {{"muabs.dat", replaced(muabs, "  ", " x ")}}, {},
              {"FATAL: muabs.dat, line 1: no absorption coefficient"}},
             // Each was passed over with a word at most, and the run went on
             // with another group or the keys of another atom.
             {"a SYMM card that does not read", {{"vq.mas", replaced(mas, "SYMM -X, -Y, Z", "SYMM -X, -Y")}}, {},
              {" * * * vq.mas: the card \"SYMM -X, -Y\" does not read: the operator -X,-Y is neither three rows (such "
               "as -X,1/2+Y,-Z) nor twelve numbers"}},
             {"a KEY row that does not read", {{"vq.mas", replaced(mas, "C(1)    111", "C(1)    1x1")}}, {},
              {"FATAL: The KEY row of C(1) in vq.mas does not read as its 60 flags"}},
             {"a KEY row of another atom", {{"vq.mas", replaced(mas, "C(1)    111", "X(1)    111")}}, {},
              {"FATAL: The KEY table of vq.mas has the row of X(1) where atom 3, C(1), stands in the ATOM table"}},
             {"a key.table row that does not read", {{"key.table", "C(1)    1x1 111111\n"}}, {},
              {" * * * FATAL: key.table, line 1: the row \"C(1)    1x1 111111\" does not read"},
              std::vector<std::string>{"-pseudo"}},
             // Each ran as if all was well: without the keys asked for, with
             // a misspelt option ignored, with two atoms tied on one site,
             // or with an unnamed stop.
             {"-pseudo without key.table", {}, {},
              {" * * * FATAL: vqsite -pseudo: the file key.table (the multipole keys of the pseudo symmetry) is not "
               "there"},
              std::vector<std::string>{"-pseudo"}},
             {"a misspelt option", {}, {},
              {" * * * FATAL: vqsite: the command-line word \"-pseud\" is no option of the program.  USAGE : vqsite "
               "[-pseudo]"},
              std::vector<std::string>{"-pseud"}},
             {"two full atoms on one site", {{"vq.inp", replaced(inp, "0.000000  0.500000  0.595300", "0.000000  0.500000  0.326000")}},
              {},
              {" * * * FATAL: vq.inp: atoms on one site whose occupancies add up to more than 1 (two atoms where one "
               "can be):",
               "       O(1) and C(1) (0.000 Angstrom apart): occupancies 1.000 + 1.000 = 2.000"}},
             {"operators of no group", {{"vq.mas", replaced(mas, "SYMM -X, -Y, Z", "SYMM -X, 1/3-Y, Z")}}, {},
              {" * * * FATAL: vq.mas: the operators of the LATT and SYMM cards match no space group (check the SYMM "
               "entries); the cards read:",
               "       LATT  A P", "       SYMM -X, 1/3-Y, Z"}},
         });
  // Half a site each is a split site: the run goes on.
  vqtest::ProgramRun warned = p;
  warned.message_files = {"WARNING"};
  vqtest::expect_warned(
      warned, {{"a split site",
           {{"vq.inp", replaced(replaced(inp, "0.000000  0.500000  0.595300 0.2500", "0.000000  0.500000  0.326000 0.1250"),
                                "0.000000  0.500000  0.326000 0.2500", "0.000000  0.500000  0.326000 0.1250")}},
           {},
           {" * * * COMMENT: The following pairs of atoms occupy the same site:"}}});
}

// The set-up chain's side files when a run stops: disord.dat that cannot be
// written is named, and muabs.dat stays for the next run (it was deleted
// as soon as read, and the rerun gave an absorption of 0 without a word).
TEST_F(Program, SideFilesOfAStoppedRun) {
  setup_urea();
  const std::string muabs = get("muabs.dat");
  std::filesystem::create_directories("disord.dat/x");
  EXPECT_EQ(run("vqsite"), 1);
  EXPECT_TRUE(has_line(get("screen.txt"), " * * * FATAL: cannot write the file disord.dat: Is a directory"))
      << get("screen.txt");
  EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: cannot write the file disord.dat: Is a directory"));
  std::filesystem::remove_all("disord.dat");
  // The set-up's log that cannot be written (its console copy was left out
  // of it without a word, status 0).
  std::filesystem::remove("vqset.out");
  std::filesystem::create_directories("vqset.out/x");
  EXPECT_EQ(run("vqsite"), 1);
  EXPECT_TRUE(has_line(get("screen.txt"), " * * * FATAL: vqsite: cannot write the set-up's log vqset.out: it is a "
                                          "directory"))
      << get("screen.txt");
  std::filesystem::remove_all("vqset.out");
  std::filesystem::create_directory("vq_site.inp");
  EXPECT_EQ(run("vqsite"), 1);
  EXPECT_EQ(get("muabs.dat"), muabs);
  std::filesystem::remove("vq_site.inp");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  EXPECT_FALSE(exists("muabs.dat"));
  // Without it the absorption is not known, and the run says so.
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  const std::string missing =
      " * * * WARNING: muabs.dat is not there: the linear absorption coefficient is not known (given as 0)";
  EXPECT_TRUE(has_line(get("screen.txt"), missing));
  EXPECT_TRUE(has_line(get("vq_site.out"), missing));
  EXPECT_TRUE(has_line(get("WARNING"), missing));
}

TEST_F(Program, LatticeCards) {
  setup_urea();
  const std::string mas = get("vq.mas");
  struct Case {
    std::string latt;
    std::string error;
  };
  // Operators of no group: the stop names the file and lists the cards read.
  const std::string unknown =
      " * * * FATAL: vq.mas: the operators of the LATT and SYMM cards match no space group (check the SYMM entries); "
      "the cards read:";
  for (const Case& c :
       {Case{"", unknown},
        Case{"LATT A", " * * * vq.mas: the card \"LATT A\" does not read: the lattice type (none) is none of P, A, B, "
                       "C, I, F, R"},
        Case{"LATT", " * * * vq.mas: the card \"LATT\" does not read: the centricity (none) is neither A nor C"}}) {
    SCOPED_TRACE(c.latt);
    put("vq.mas", std::regex_replace(mas, std::regex("LATT  A P"), c.latt));
    EXPECT_EQ(run("vqsite"), 1);
    EXPECT_TRUE(has_line(get("ERROR"), c.error)) << get("ERROR");
    if (c.error == unknown) {
      EXPECT_TRUE(has_line(get("WARNING"), unknown));
      EXPECT_TRUE(has_line(get("ERROR"), "       (no LATT card)"));
      EXPECT_TRUE(has_line(get("ERROR"), "       SYMM 1/2-Y, 1/2-X, Z"));
      EXPECT_TRUE(has_line(get("vq_site.out"), unknown));
      EXPECT_TRUE(exists("muabs.dat"));  // left for the next run
    }
  }
  // Cards in lower case read as in upper case: the run gives the results of
  // the cards as the set-up wrote them.
  put("vq.mas", mas);
  const std::string muabs = get("muabs.dat");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  const std::string site_inp = get("vq_site.inp"), site_mas = get("vq_site.mas");
  put("muabs.dat", muabs);  // the good run used it up
  put("vq.mas", std::regex_replace(std::regex_replace(mas, std::regex("LATT  A P"), "latt  a p"),
                                   std::regex("\nSYMM"), "\nsymm"));
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  EXPECT_EQ(get("vq_site.inp"), site_inp);
  EXPECT_EQ(std::regex_replace(std::regex_replace(get("vq_site.mas"), std::regex("latt  a p"), "LATT  A P"),
                               std::regex("\nsymm"), "\nSYMM"),
            site_mas);
  // Cards indented and split by tabs read as with blanks.
  put("muabs.dat", muabs);
  put("vq.mas", std::regex_replace(std::regex_replace(mas, std::regex("LATT  A P"), "\tLATT\tA\tP"),
                                   std::regex("\nSYMM "), "\n\tSYMM\t"));
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  EXPECT_EQ(get("vq_site.inp"), site_inp);
}

TEST_F(Program, UreaSpecialPositions) {
  setup_urea();
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  EXPECT_FALSE(exists("ERROR"));
  EXPECT_FALSE(exists("disord.dat"));  // no disorder: the file it made goes again
  const std::string out = get("vq_site.out");
  EXPECT_TRUE(has_line(out, " There are 5 atoms in special positions")) << out;
  EXPECT_TRUE(has_line(out, " Atom O(1) has a site multiplicity of 4 (2 as listed in International Tables)"));
  EXPECT_TRUE(has_line(out, " Site symm = 2.mm    special position number = 4(1,1)"));
  EXPECT_TRUE(has_line(out, " The codes for the site-symmetry restrictions on Uij, Cijk & Dijkl are : B11, C22 and D21"));
  EXPECT_TRUE(has_line(out, " Refinement key = 001 111100 0010010101 111110000111001 10 001 10010 1001000 100100010"));
  EXPECT_TRUE(has_line(out, " ATOM N(1)      0.145900  0.645900  0.176600   ..m     2     2     4     5     3     1     1   "
                            "[1,1,0]   [0,0,1]"));
  EXPECT_TRUE(has_line(out, " Point-group generators for O(1)  : symmetry mm2   position 0,0,z  primary =   2[0,0,1]   "
                            "secondary =  -2[1,1,0]"));

  // The ATOM and KEY tables, the dummy atoms and the constraints after !CON.
  const std::string mas = get("vq_site.mas");
  EXPECT_TRUE(has_line(mas, "O(1)     DUM1      Z  O(1)     DUM2     Y   R   2  1   1   4  2.mm")) << mas;
  EXPECT_TRUE(has_line(mas, "H(2)     DUM9      Z  H(2)     DUM10    Y   R   1  4   4   2  ..m"));
  EXPECT_TRUE(has_line(mas, "DUM1        0.000000    0.500000    1.595300"));
  EXPECT_TRUE(has_line(mas, "DUM4        1.145900    0.645900    0.176600"));
  EXPECT_TRUE(has_line(mas, "N(1)    111 111111 1111111111 111111111111111 10 110 10011 0110011 100110011"));
  // H(1) on the mirror x,x+1/2,z: the coordinates and Uij of its site, no
  // anharmonic terms, multipoles up to the quadrupoles.
  EXPECT_TRUE(has_line(mas, "H(1)    111 111111 0000000000 000000000000000 10 110 10011 0000000 000000000"));
  EXPECT_TRUE(has_line(mas, "CON 1.0 X/4 -1.0 Y/4 = 0.0"));
  const auto l = lines(mas);
  const auto con = std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.rfind("!CON", 0) == 0; });
  ASSERT_NE(con, l.end());
  EXPECT_EQ(*(con + 1), "! Required constraints on Uij parameters for O(1)");
  EXPECT_EQ(*(con + 2), "CON 1.0 U11/1 -1.0 U22/1 = 0.0");
  EXPECT_TRUE(has_line(mas, "CON 1.0 X/2 -1.0 Y/2 = 0.0"));
  EXPECT_TRUE(has_line(mas, "!include anharmonic.con"));
  EXPECT_FALSE(has_line(mas, "DUM0      0.000000  0.000000  0.000000"));
  // The anharmonic constraints and the comments.
  const std::string anh = get("anharmonic.con");
  EXPECT_EQ(lines(anh)[1], "! Constraints for atom O(1)    ");
  EXPECT_TRUE(has_line(anh, "CON 1.0 C113/1 -1.0 C223/1 = 0.0"));
  EXPECT_TRUE(has_line(anh, "! Refinement keys for atom H(1)       111 111111 1111111111 111111111111111 10 110 10011 "
                            "0110011 100110011"));
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: Some H atoms are in special positions."));
  // The parameter file: ten dummies, the site codes of the symbols.
  const auto inp = lines(get("vq_site.inp"));
  EXPECT_EQ(inp[6], "USAGE      5   2  4   4   0   1   0   0   4   8     0   0   0 10");
  EXPECT_EQ(inp[19], "O(1)      3 2   6   1   7 2  1  1 4  25   0  0.000000  0.500000  0.595300 0.2500");

  // Every atom against cctbx's site and ADP constraints.
  const auto urea = sitetest::read_special("urea_special.txt");
  EXPECT_EQ(sitetest::check_special_atoms(mas, get("vq_site.inp"), urea.begin(), urea.end(), false), 5);

  // A second run on the program's own results changes nothing.
  const std::string inp_text = get("vq_site.inp");
  std::filesystem::rename("vq_site.mas", "vq.mas");
  std::filesystem::rename("vq_site.inp", "vq.inp");
  std::filesystem::rename("anharmonic.con", "anharmonic.first");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  EXPECT_EQ(get("vq_site.mas"), mas);
  EXPECT_EQ(get("vq_site.inp"), inp_text);
  EXPECT_EQ(get("anharmonic.con"), anh);
}

TEST_F(Program, NoSpecialPositions) {
  copy_from("thpp/thpp.ins", "shelx.ins");
  copy_from("thpp/thpp.hkl", "shelx.hkl");
  ASSERT_EQ(run("vqseteng", {"THPP", "shelx"}), 0) << get("ERROR");
  const std::string before = get("vq.inp");
  // With -pseudo vq.inp stays as it is (no key of key.table is needed).
  ASSERT_EQ(run("vqsite", {"-pseudo"}), 0) << get("ERROR");
  EXPECT_EQ(get("vq.inp"), before);
  EXPECT_TRUE(has_line(get("vq_site.out"), " There are no atoms in special positions"));
  EXPECT_FALSE(exists("vq_site.inp"));
  EXPECT_FALSE(exists("vq_site.mas"));
  EXPECT_FALSE(exists("anharmonic.con"));
  EXPECT_EQ(lines(get("disord.dat")), (std::vector<std::string>{"found in VQSITE", "SUM OCC =       16.000"}));
  // Without it vq.inp is written anew.
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  const auto now = lines(get("vq.inp"));
  EXPECT_NE(get("vq.inp"), before);
  EXPECT_EQ(now[6], "USAGE     18   2  4   3   0   1   0   0   3   2     0   0   0  1");
  EXPECT_FALSE(exists("vq_site.inp"));
  EXPECT_FALSE(exists("ERROR"));
}

// An atom on a special position stands exactly on it, however the input
// rounds its coordinates (quartz-like GeO2 in P 32 2 1 with Ge at z 0.6667
// for 2/3, ZnO with 0.33333 for 1/3): it stayed where it was read, its
// coordinates fixed by the keys 3.8e-4 Angstrom from its image by the
// 2-fold axis.  It moves to the mean of its images under the whole group
// of the site: Na at 0.0004 0 0, 0.004 A from a -3 site of P-3 whose -3+
// and -3- alone map it within the tolerance (3 maps it 0.007 A away), was
// put at 0.000267 0 0 with site symmetry 3 (the mean of those three images,
// no special position); the same near a -4 site and on a -3 site of R-3
// edited to 0.3337.  The listing says how far each atom moved.  The density of
// the crystal vqeval builds from the model vqsite wrote is the same at a
// general point 0.5 Angstrom from Ge and at its image by the 2-fold axis
// through Ge, up to what the six decimals of vq.inp leave (3.0e-5 of it;
// Ge left at 0.6667 gave 6.8678 and 6.8470 e/A^3, 0.3 % apart).
TEST_F(Program, AtomsOnSpecialPositionsStandOnThem) {
  // A 2-fold axis through an atom: the operator of the group that leaves
  // the atom's site where it is (in another cell), in a hexagonal cell.
  struct Axis {
    std::string atom;
    vq::Mat3 rot;
    vq::Vec3 trans;
    double a, c;
  };
  struct Case {
    std::string what, cell_and_cards, atoms;
    std::map<std::string, vq::Vec3> moved;  // label: where it stands
    std::vector<std::string> listing;
    std::optional<Axis> axis;
  };
  const std::vector<Case> cases = {
      {"GeO2, P 32 2 1",
       "CELL 0.71073 4.987 4.987 5.652 90 90 120\nLATT -1\nSYMM -Y,X-Y,2/3+Z\nSYMM -X+Y,-X,1/3+Z\n"
       "SYMM Y,X,-Z\nSYMM X-Y,-Y,1/3-Z\nSYMM -X,-X+Y,2/3-Z\nSFAC GE O\n",
       "GE1 1 0.4513 0.0000 0.6667 10.50000 0.0072\nO1 2 0.3969 0.3021 0.4242 11.00000 0.0180\n",
       {{"Ge(1)", {0.4513, 0.0, 2.0 / 3.0}}},
       {" Atom Ge(1) moved onto its special position by 1.88E-04 Angstrom:  0.451300  0.000000  0.666667 (read as  "
        "0.451300  0.000000  0.666700)"},
       Axis{"Ge(1)", {{{1, -1, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 1.0 / 3.0}, 4.987, 5.652}},
      {"ZnO, P 63 m c",
       "CELL 0.71073 3.2498 3.2498 5.2066 90 90 120\nLATT -1\nSYMM -Y,X-Y,Z\nSYMM -X+Y,-X,Z\nSYMM -X,-Y,1/2+Z\n"
       "SYMM Y,-X+Y,1/2+Z\nSYMM X-Y,X,1/2+Z\nSYMM -Y,-X,Z\nSYMM -X+Y,Y,Z\nSYMM X,X-Y,Z\nSYMM Y,X,1/2+Z\n"
       "SYMM X-Y,-Y,1/2+Z\nSYMM -X,-X+Y,1/2+Z\nSFAC ZN O\n",
       "ZN1 1 0.33333 0.66667 0.00000 10.16667 0.0072\nO1 2 0.33333 0.66667 0.38200 10.16667 0.0080\n",
       {{"Zn(1)", {1.0 / 3.0, 2.0 / 3.0, 0.0}}, {"O(1)", {1.0 / 3.0, 2.0 / 3.0, 0.382}}},
       {" Atom Zn(1) moved onto its special position by 1.88E-05 Angstrom:  0.333333  0.666667  0.000000 (read as  "
        "0.333330  0.666670  0.000000)"},
       std::nullopt},
      {"Na near a -3 site, P-3",
       "CELL 0.71073 10 10 6 90 90 120\nLATT 1\nSYMM -Y,X-Y,Z\nSYMM -X+Y,-X,Z\nSFAC NA CL\n",
       "NA1 1 0.0004 0.0000 0.0000 10.16667 0.0100\nCL1 2 0.3333 0.6667 0.2500 10.33333 0.0100\n",
       {{"Na(1)", {0.0, 0.0, 0.0}}, {"Cl(1)", {1.0 / 3.0, 2.0 / 3.0, 0.25}}},
       {" Atom Na(1) moved onto its special position by 4.00E-03 Angstrom:  0.000000  0.000000  0.000000 (read as  "
        "0.000400  0.000000  0.000000)",
        " Site symm = -3..    special position number = 7(1,1)"},
       std::nullopt},
      {"Na near a -4 site, P-4",
       "CELL 0.71073 8 8 6 90 90 90\nLATT -1\nSYMM -X,-Y,Z\nSYMM Y,-X,-Z\nSYMM -Y,X,-Z\nSFAC NA CL\n",
       "NA1 1 0.0004 0.0000 0.0000 10.25000 0.0100\nCL1 2 0.2137 0.3109 0.1723 11.00000 0.0100\n",
       {{"Na(1)", {0.0, 0.0, 0.0}}, {"Cl(1)", {0.2137, 0.3109, 0.1723}}},
       {" Atom Na(1) moved onto its special position by 3.20E-03 Angstrom:  0.000000  0.000000  0.000000 (read as  "
        "0.000400  0.000000  0.000000)",
        " Site symm = -4..    special position number = 8(1,1)"},
       std::nullopt},
      {"Na on a -3 site of R-3 edited to 0.3337",
       "CELL 0.71073 9 9 12 90 90 120\nLATT 3\nSYMM -Y,X-Y,Z\nSYMM -X+Y,-X,Z\nSFAC NA CL\n",
       "NA1 1 0.3337 0.6667 0.1667 10.16667 0.0100\nCL1 2 0.2137 0.1309 0.3123 11.00000 0.0100\n",
       {{"Na(1)", {1.0 / 3.0, 2.0 / 3.0, 1.0 / 6.0}}},
       {" Atom Na(1) moved onto its special position by 3.19E-03 Angstrom:  0.333333  0.666667  0.166667 (read as  "
        "0.333700  0.666700  0.166700)",
        " Site symm = -3.     special position number = 5(7,1)"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    put("shelx.ins", "TITL t\n" + c.cell_and_cards + "UNIT 1 1\n" + c.atoms + "HKLF 4\nEND\n");
    copy_site("urea.hkl", "shelx.hkl");
    ASSERT_EQ(run("vqseteng", {"T", "shelx"}), 0) << get("ERROR");
    ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
    for (const std::string& l : c.listing) EXPECT_TRUE(has_line(get("vq_site.out"), l)) << l << "\n" << get("vq_site.out");
    std::size_t seen = 0;
    for (const auto& a : sitetest::inp_atoms(get("vq_site.inp"))) {
      const auto it = c.moved.find(vq::trimmed(a.label));
      if (it == c.moved.end()) continue;
      ++seen;
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(a.xyz[k], it->second[k], 5e-7) << a.label;
    }
    EXPECT_EQ(seen, c.moved.size());
    if (!c.axis) continue;

    // The point and its image, Cartesian in the frame of vqeval's listings
    // (a along x, b in the xy plane).
    const Axis& ax = *c.axis;
    const double sin60 = std::sqrt(0.75);
    auto cart = [&](const vq::Vec3& f) { return vq::Vec3{ax.a * (f[0] - 0.5 * f[1]), ax.a * sin60 * f[1], ax.c * f[2]}; };
    auto frac = [&](const vq::Vec3& x) {
      const double v = x[1] / (ax.a * sin60);
      return vq::Vec3{x[0] / ax.a + 0.5 * v, v, x[2] / ax.c};
    };
    auto op = [&](const vq::Vec3& f) {
      vq::Vec3 g = ax.trans;
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) g[i] += ax.rot[i][j] * f[j];
      return g;
    };
    const vq::Vec3 site = c.moved.at(ax.atom), centre = cart(site), site_image = op(site);
    vq::Vec3 point = centre;
    const vq::Vec3 towards{0.3, 0.5, 0.8};
    for (std::size_t k = 0; k < 3; ++k) point[k] += 0.5 * towards[k] / std::sqrt(0.98);
    vq::Vec3 image = op(frac(point));
    for (std::size_t k = 0; k < 3; ++k) image[k] += std::round(site[k] - site_image[k]);
    image = cart(image);
    auto apart = [](const vq::Vec3& u, const vq::Vec3& v) {
      return std::sqrt((u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]) + (u[2] - v[2]) * (u[2] - v[2]));
    };
    ASSERT_NEAR(apart(image, centre), 0.5, 1e-9);
    ASSERT_GT(apart(image, point), 0.5);  // a point off the axis
    std::ostringstream points;
    points << std::fixed << std::setprecision(9);
    for (const vq::Vec3& x : {point, image}) points << "POINT " << x[0] << " " << x[1] << " " << x[2] << "\n";
    std::filesystem::rename("vq_site.inp", "vq.inp");
    std::filesystem::rename("vq_site.mas", "vq.mas");
    edit("vq.mas", "MODULE VQEVAL\n[\\s\\S]*?   END VQEVAL",
         "MODULE VQEVAL\nSIZE napl 400\nCRYSTAL\nPROPERTY *RHO\n" + points.str() + "   END VQEVAL");
    ASSERT_EQ(run("vqeval"), 0) << get("screen.txt");
    std::vector<std::vector<double>> rho, gradient;
    for (const auto& l : lines(get("vq_eval.out"))) {
      for (const auto& [head, into] : {std::pair{" Property       :", &rho}, std::pair{" Gradient       :", &gradient}}) {
        if (l.rfind(head, 0) != 0) continue;
        std::istringstream in(l.substr(std::strlen(head)));
        into->emplace_back();
        for (double v; in >> v;) into->back().push_back(v);
      }
    }
    ASSERT_EQ(rho.size(), 2u) << get("vq_eval.out");
    ASSERT_EQ(gradient.size(), 2u);
    ASSERT_EQ(rho[0].size(), 1u);
    ASSERT_EQ(rho[1].size(), 1u);
    ASSERT_EQ(gradient[0].size(), 3u);
    // The six decimals of vq.inp leave the atom up to 5e-7 of c off the
    // axis (0.666667 for 2/3): the densities on either side of it may differ
    // by twice that times their slope along c (3e-5 of the density here,
    // 100 times less than an atom left at 0.6667 gave).
    EXPECT_NEAR(rho[1][0], rho[0][0], 1e-6 * ax.c * std::fabs(gradient[0][2]));
  }
}

// The linear absorption coefficient counts each atom with its chemical
// occupancy, its site occupation factor times the order of its site: a
// site of Al 0.844 and Ga 0.156 absorbs as that mixture, a half-occupied
// inversion centre as half an atom.  With the cross-sections of muabs.dat
// below, 0.1 (2 0.844 1000 + 2 0.156 10000 + 100 + 0.5 100) / 1000 mm-1
// (every atom counted in full gave 2.220).  NaCl's ions, 0.0208 in vq.inp
// for 1/48, fill their sites: 0.1 4 (1000 + 100) / 5.641087^3 mm-1.
TEST_F(Program, AbsorptionCountsTheOccupancies) {
  struct Case {
    std::string what, ins;
    std::map<std::string, std::string> sigma;  // muabs.dat: element, cross-section
    std::string mu;
  };
  const std::vector<Case> cases = {
      {"a mixed site and inversion centres",
       "TITL t\nCELL 0.71073 10 10 10 90 90 90\nZERR 2 0.001 0.001 0.001 0 0 0\nLATT 1\nSFAC AL GA O\n"
       "UNIT 1 1 1\nAL1 1 0.1 0.2 0.3 10.844 0.01\nGA1 2 0.1 0.2 0.3 10.156 0.01\n"
       "O1 3 0 0 0 10.5 0.01\nO2 3 0.5 0.5 0.5 10.25 0.01\nHKLF 4\nEND\n",
       {{"Al", "1000.0"}, {"Ga", "10000.0"}, {"O ", "100.0"}}, "0.496"},
      {"NaCl", get(std::string(VQ_FIXTURES_DIR) + "/shelxl-corpus/HK_NaCl.res"), {{"Cl", "1000.0"}, {"Na", "100.0"}},
       "2.451"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    put("shelx.ins", c.ins);
    copy_site("urea.hkl", "shelx.hkl");
    ASSERT_EQ(run("vqseteng", {"T", "shelx"}), 0) << get("ERROR");
    std::string table;
    for (const auto& l : lines(get("muabs.dat"))) table += l.substr(0, 2) + "  " + c.sigma.at(l.substr(0, 2)) + "\n";
    put("muabs.dat", table);
    ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
    EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: Linear absorption coefficient =   " + c.mu + " mm-1"))
        << get("WARNING");
  }
}

TEST_F(Program, HexagonalMirrorSite) {
  // P6_3/mmc with an atom on the mirror x,2x,z and one on x,2x,1/4.
  put("shelx.ins",
      "TITL hex\nCELL 0.71073 3.2 3.2 5.2 90 90 120\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT 1\n"
      "SYMM -Y, X-Y, Z\nSYMM -X+Y, -X, Z\nSYMM -X, -Y, 1/2+Z\nSYMM Y, -X+Y, 1/2+Z\nSYMM X-Y, X, 1/2+Z\n"
      "SYMM Y, X, -Z\nSYMM X-Y, -Y, -Z\nSYMM -X, -X+Y, -Z\nSYMM -Y, -X, 1/2-Z\nSYMM -X+Y, Y, 1/2-Z\n"
      "SYMM X, X-Y, 1/2-Z\nSFAC C O\nUNIT 1 1\n"
      "C1    1   0.170000   0.340000   0.061000  10.50000  0.01000\n"
      "O1    2   0.830000   0.660000   0.250000  10.25000  0.01000\nHKLF 4\nEND\n");
  copy_site("urea.hkl", "shelx.hkl");
  ASSERT_EQ(run("vqseteng", {"HEX", "shelx"}), 0) << get("ERROR");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  const std::string out = get("vq_site.out");
  EXPECT_TRUE(has_line(out, " SPACE GROUP number: 194")) << out;
  const std::string mas = get("vq_site.mas");
  EXPECT_TRUE(has_line(mas, "CON 2.0 X/1 -1.0 Y/1 = 0.0") || has_line(mas, "CON 2.0 X/2 -1.0 Y/2 = 0.0")) << mas;
  EXPECT_TRUE(has_line(mas, "CON 0.5 U22/1 -1.0 U12/1 = 0.0") || has_line(mas, "CON 0.5 U22/2 -1.0 U12/2 = 0.0"));
}

TEST_F(Program, ConstraintsWithoutAConLine) {
  setup_urea();
  edit("vq.mas", "!CON [^\\n]*\\n", "");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  const auto l = lines(get("vq_site.mas"));
  const auto con = std::find(l.begin(), l.end(), "!CON");
  ASSERT_NE(con, l.end()) << get("vq_site.mas");
  EXPECT_EQ(*(con + 1), "! Required constraints on Uij parameters for O(1)");
  const auto key = std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.rfind("KEY     XYZ", 0) == 0; });
  EXPECT_EQ(*(key - 1), "!include anharmonic.con");
}

// The frame an atom on a special position gets is right-handed, whatever
// frame it had: Z towards its first dummy atom, Y towards its second, X =
// Y x Z, and vq.mas says R (an L left there reversed X in the refinement).
// An atom off the special positions keeps its frame as vq.mas gave it, in
// vq_site.inp too (-Z a negative AX1, L a negative ATOM0).  Struvite, P m n
// 21: P on the mirror at x = 0 (normal a), O(3) in a general position.
TEST_F(Program, FramesOfTheSitesAreRightHanded) {
  copy_site("struvite.ins", "shelx.ins");
  copy_site("struvite.hkl", "shelx.hkl");
  ASSERT_EQ(run("vqseteng", {"STRU", "shelx"}), 0) << get("ERROR");
  edit("vq.mas", "P\\(1\\)     O\\(1\\)      Z  P\\(1\\)     O\\(3\\)     Y   R",
       "P(1)     O(1)     -Z  P(1)     O(3)     Y   L");
  edit("vq.mas", "O\\(3\\)     P\\(1\\)      Z  O\\(3\\)     H\\(31\\)    Y   R",
       "O(3)     P(1)     -Z  O(3)     H(31)    Y   L");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  const std::string mas = get("vq_site.mas");
  EXPECT_TRUE(has_line(mas, "P(1)     DUM1      Z  P(1)     DUM2     Y   R   2  1   1   4  m..")) << mas;
  EXPECT_TRUE(has_line(mas, "O(3)     P(1)     -Z  O(3)     H(31)    Y   L   2  3   3   4  NO"));

  // P(1)'s axes from the positions vq_site.inp and vq_site.mas give them.
  const vq::Vec3 cell = {6.9550, 6.1420, 11.2180};
  std::map<std::string, vq::Vec3> at;
  for (const auto& a : sitetest::inp_atoms(get("vq_site.inp"))) at[vq::trimmed(a.label)] = a.xyz;
  for (const auto& l : lines(mas)) {
    std::istringstream in(l);
    std::string name;
    vq::Vec3 x{};
    if (l.rfind("DUM", 0) == 0 && in >> name >> x[0] >> x[1] >> x[2]) at[name] = x;
  }
  ASSERT_TRUE(at.count("P(1)") && at.count("DUM1") && at.count("DUM2"));
  auto cart = [&](const std::string& to, const std::string& from) {
    vq::Vec3 d{};
    for (std::size_t k = 0; k < 3; ++k) d[k] = (at[to][k] - at[from][k]) * cell[k];
    return d;
  };
  auto unit = [](vq::Vec3 v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (double& c : v) c /= n;
    return v;
  };
  auto cross = [](const vq::Vec3& u, const vq::Vec3& v) {
    return vq::Vec3{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  const vq::Vec3 z = unit(cart("DUM1", "P(1)"));
  vq::Vec3 y = cart("DUM2", "P(1)");
  const double along = y[0] * z[0] + y[1] * z[1] + y[2] * z[2];
  for (std::size_t k = 0; k < 3; ++k) y[k] -= along * z[k];
  y = unit(y);
  // The refinement's rule: X = Y x Z, reversed for L (the R/L word of the row).
  std::string hand;
  for (const auto& l : lines(mas)) {
    std::istringstream in(l);
    std::vector<std::string> w(7);
    for (auto& v : w) in >> v;
    if (w[0] == "P(1)") hand = w[6];
  }
  vq::Vec3 x = cross(y, z);
  if (hand == "L")
    for (double& c : x) c = -c;
  const double det = x[0] * (y[1] * z[2] - y[2] * z[1]) - x[1] * (y[0] * z[2] - y[2] * z[0]) +
                     x[2] * (y[0] * z[1] - y[1] * z[0]);
  EXPECT_NEAR(det, 1.0, 1e-9);
  EXPECT_NEAR(std::fabs(z[0]), 1.0, 1e-6);  // Z normal to the mirror, X and Y in it
  EXPECT_NEAR(x[0], 0.0, 1e-6);

  // The parameter file: AX1 AX2 ATOM0 ATOM1 ATOM2 after the label.
  auto codes = [&](const std::string& label) {
    std::array<int, 5> c{};
    for (const auto& l : lines(get("vq_site.inp"))) {
      if (l.rfind(label + " ", 0) != 0) continue;
      std::istringstream in(l.substr(8));
      for (int& v : c) in >> v;
    }
    return c;
  };
  EXPECT_EQ(codes("P(1)")[0], 3);
  EXPECT_GT(codes("P(1)")[2], 0);
  EXPECT_EQ(codes("O(3)")[0], -3);
  EXPECT_EQ(codes("O(3)")[2], -1);
}

// ---- keys of atoms on special positions against gemmi's site symmetry ------

// gemmi's special positions of a fixture (make_hydrogen_sites.py).
struct GemmiSite {
  std::string label;
  vq::Vec3 xyz{};
  std::vector<vq::Mat3> rotations;  // fractional
};
struct GemmiFixture {
  vq::Mat3 orth{};
  std::vector<GemmiSite> sites;
};

std::map<std::string, GemmiFixture> gemmi_sites() {
  std::map<std::string, GemmiFixture> r;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/site/hydrogen_sites.txt");
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    const std::vector<std::string> f = sitetest::fields(l, '|');
    GemmiFixture& fx = r[f[0]];
    if (f[1] == "orth") {
      std::istringstream m(f[2]);
      for (auto& row : fx.orth)
        for (double& x : row) m >> x;
      continue;
    }
    GemmiSite s{f[1], {}, {}};
    std::istringstream(f[2]) >> s.xyz[0] >> s.xyz[1] >> s.xyz[2];
    for (const std::string& op : sitetest::fields(f[3], ';')) {
      vq::Mat3 rot{};
      std::istringstream m(op);
      for (auto& row : rot)
        for (double& x : row) m >> x;
      s.rotations.push_back(rot);
    }
    fx.sites.push_back(s);
  }
  return r;
}

vq::Mat3 mat_mul(const vq::Mat3& a, const vq::Mat3& b) {
  vq::Mat3 c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

vq::Mat3 inverse(const vq::Mat3& a) {
  vq::Mat3 b{};
  double det = 0.0;
  vq::smi3(a, b, det);
  return b;
}

using Rows = std::vector<std::vector<double>>;

// What the key and the CON lines of an atom hold fixed among the parameters
// `names` (key digits from `first` on): a unit row for every fixed digit and
// every constraint that names them.
Rows held_fixed(const std::string& key, std::size_t first, const std::vector<std::string>& names,
                const std::vector<std::map<std::string, double>>& con) {
  Rows rows;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (key[first + i] != '0') continue;
    std::vector<double> r(names.size(), 0.0);
    r[i] = 1.0;
    rows.push_back(r);
  }
  const Rows named = sitetest::rows_in(con, names);
  rows.insert(rows.end(), named.begin(), named.end());
  return rows;
}

// The key and constraints of a parameter set against the site's conditions
// (rows that vanish on what the site allows): the key refines nothing the
// site fixes, and, unless `all` is false, everything it allows.
void expect_site_conditions(const Rows& fixed, const Rows& site, bool all, const std::string& what) {
  Rows both = fixed;
  both.insert(both.end(), site.begin(), site.end());
  const int r = sitetest::matrix_rank(fixed);
  EXPECT_EQ(sitetest::matrix_rank(both), r) << what << ": the key refines what the site fixes";
  if (all) {
    EXPECT_EQ(r, sitetest::matrix_rank(site)) << what << ": the key fixes what the site allows";
  }
}

// Position of an atom or dummy atom of the set-up (fractional).
std::optional<vq::Vec3> position(const std::string& name, const std::string& mas,
                                 const std::vector<sitetest::InpAtom>& atoms) {
  for (const auto& a : atoms)
    if (vq::trimmed(a.label) == name) return a.xyz;
  for (const auto& l : vqtest::lines(mas)) {
    std::istringstream in(l);
    std::string w;
    vq::Vec3 x{};
    if (in >> w && w == name && in >> x[0] >> x[1] >> x[2]) return x;
  }
  return std::nullopt;
}

// Checks the set-up's vq.mas and vq.inp against gemmi's sites of a fixture:
// the coordinates and Uij every special-position atom refines are those its
// site allows, and the dipoles and quadrupoles those invariant under the
// site in its local axes; hydrogen atoms refine no anharmonic terms,
// octupoles or hexadecapoles.  Returns the number of atoms checked.
int check_site_keys(const GemmiFixture& fx, const std::string& mas, const std::string& inp, bool polar) {
  const auto atoms = sitetest::inp_atoms(inp);
  const vq::Mat3 orth_inv = inverse(fx.orth);
  int checked = 0;
  for (const GemmiSite& site : fx.sites) {
    // The atom of the set-up nearest to gemmi's site (hydrogen atoms have
    // been moved along their bonds).
    int n = 0;
    double best = 0.3;
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      vq::Vec3 d{};
      for (std::size_t c = 0; c < 3; ++c) d[c] = atoms[i].xyz[c] - site.xyz[c];
      const vq::Vec3 dc = vq::mul(fx.orth, d);
      const double len = std::hypot(dc[0], dc[1], dc[2]);
      if (len < best) {
        best = len;
        n = int(i) + 1;
      }
    }
    SCOPED_TRACE(site.label);
    if (n == 0) {
      ADD_FAILURE() << "no atom of the set-up at gemmi's site";
      continue;
    }
    const std::string label = vq::trimmed(atoms[std::size_t(n - 1)].label);
    SCOPED_TRACE(label);
    const std::string key = sitetest::key_row(mas, atoms[std::size_t(n - 1)].label);
    if (key.size() != 68u) {
      ADD_FAILURE() << "no KEY row";
      continue;
    }
    const auto con = sitetest::constraints_of(mas, n);

    // Coordinates: (R - I) dx = 0 for every site operator R.
    Rows xyz_site, u_site;
    // Uij: U = N^-1 R N U N R^T N^-1 with N = diag(a*, b*, c*).
    vq::Mat3 nd{}, ndi{};
    for (std::size_t c = 0; c < 3; ++c) {
      nd[c][c] = std::hypot(orth_inv[c][0], orth_inv[c][1], orth_inv[c][2]);
      ndi[c][c] = 1.0 / nd[c][c];
    }
    static const std::array<std::array<std::size_t, 2>, 6> uij = {{{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}}};
    for (const vq::Mat3& r : site.rotations) {
      for (std::size_t i = 0; i < 3; ++i) {
        std::vector<double> row(3, 0.0);
        for (std::size_t j = 0; j < 3; ++j) row[j] = r[i][j] - (i == j ? 1.0 : 0.0);
        xyz_site.push_back(row);
      }
      const vq::Mat3 rn = mat_mul(ndi, mat_mul(r, nd));
      Rows image(6, std::vector<double>(6, 0.0));  // image[k][m]: component k of the image of basis tensor m
      for (std::size_t m = 0; m < 6; ++m) {
        vq::Mat3 u{};
        u[uij[m][0]][uij[m][1]] = u[uij[m][1]][uij[m][0]] = 1.0;
        const vq::Mat3 v = mat_mul(rn, mat_mul(u, vq::transposed(rn)));
        for (std::size_t k = 0; k < 6; ++k) image[k][m] = v[uij[k][0]][uij[k][1]] - u[uij[k][0]][uij[k][1]];
      }
      u_site.insert(u_site.end(), image.begin(), image.end());
    }
    expect_site_conditions(held_fixed(key, 0, {"X", "Y", "Z"}, con), xyz_site, !(polar && n == 1), "coordinates");
    expect_site_conditions(held_fixed(key, 4, {"U11", "U22", "U33", "U12", "U13", "U23"}, con), u_site, true, "Uij");

    // Local axes from the ATOM table: the atom, the point its first axis
    // points to, that axis, the atom again, the point of the second axis.
    std::string row;
    for (const auto& l : vqtest::lines(mas)) {
      std::istringstream in(l);
      std::string w;
      if (in >> w && w == label && l.find(" R ") != std::string::npos) row = l;
    }
    std::istringstream in(row);
    std::string w0, p1, a1, w3, p2, a2;
    const auto x0 = position(label, mas, atoms);
    if (!(in >> w0 >> p1 >> a1 >> w3 >> p2 >> a2) || !x0 || !position(p1, mas, atoms) || !position(p2, mas, atoms)) {
      ADD_FAILURE() << "no local axes in the ATOM table: " << row;
      continue;
    }
    const auto x1 = position(p1, mas, atoms), x2 = position(p2, mas, atoms);
    auto cart = [&](const vq::Vec3& to) {
      vq::Vec3 d{};
      for (std::size_t c = 0; c < 3; ++c) d[c] = to[c] - (*x0)[c];
      return vq::mul(fx.orth, d);
    };
    auto normed = [](vq::Vec3 v) {
      const double len = std::hypot(v[0], v[1], v[2]);
      for (double& x : v) x /= len;
      return v;
    };
    const vq::Vec3 e1 = normed(cart(*x1));
    vq::Vec3 e2 = cart(*x2);
    const double along = e2[0] * e1[0] + e2[1] * e1[1] + e2[2] * e1[2];
    for (std::size_t c = 0; c < 3; ++c) e2[c] -= along * e1[c];
    e2 = normed(e2);
    const vq::Vec3 e3{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    vq::Mat3 local{};  // rows: the local x, y, z axes
    const std::string axes = a1 + a2;
    const std::size_t i1 = std::size_t(a1[0] - 'X'), i2 = std::size_t(a2[0] - 'X');
    if (i1 >= 3 || i2 >= 3 || i1 == i2) {
      ADD_FAILURE() << "axes " << axes << ": " << row;
      continue;
    }
    const std::size_t i3 = 3 - i1 - i2;
    local[i1] = e1;
    local[i2] = e2;
    local[i3] = e3;

    // Dipoles x y z (P11 P1-1 P10) and quadrupoles 3z^2-r^2, xz, yz,
    // x^2-y^2, xy (P20 P21 P2-1 P22 P2-2) as quadratic forms.
    auto q = [](std::initializer_list<double> v) {
      vq::Mat3 m{};
      auto it = v.begin();
      for (auto& r : m)
        for (double& x : r) x = *it++;
      return m;
    };
    const std::array<vq::Mat3, 5> quad = {q({-1, 0, 0, 0, -1, 0, 0, 0, 2}), q({0, 0, 1, 0, 0, 0, 1, 0, 0}),
                                          q({0, 0, 0, 0, 0, 1, 0, 1, 0}), q({1, 0, 0, 0, -1, 0, 0, 0, 0}),
                                          q({0, 1, 0, 1, 0, 0, 0, 0, 0})};
    std::string dipoles = "111", quadrupoles = "11111";
    for (const vq::Mat3& r : site.rotations) {
      // The operator in the local axes: L O R O^-1 L^T.
      const vq::Mat3 rl = mat_mul(local, mat_mul(fx.orth, mat_mul(r, mat_mul(orth_inv, vq::transposed(local)))));
      for (std::size_t k = 0; k < 3; ++k) {
        // f = e_k . x is invariant when R^T e_k = e_k.
        for (std::size_t j = 0; j < 3; ++j)
          if (std::fabs(rl[k][j] - (j == k ? 1.0 : 0.0)) > 1e-6) dipoles[k] = '0';
      }
      for (std::size_t k = 0; k < 5; ++k) {
        const vq::Mat3 t = mat_mul(vq::transposed(rl), mat_mul(quad[k], rl));
        for (std::size_t i = 0; i < 3; ++i)
          for (std::size_t j = 0; j < 3; ++j)
            if (std::fabs(t[i][j] - quad[k][i][j]) > 1e-6) quadrupoles[k] = '0';
      }
    }
    const std::string allowed = "10 " + dipoles + " " + quadrupoles;
    EXPECT_EQ(key.substr(38, 12), allowed) << "local axes " << axes;
    if (label.rfind("H(", 0) == 0) {
      EXPECT_EQ(key.substr(11, 26), std::string(10, '0') + " " + std::string(15, '0'));
      EXPECT_EQ(key.substr(51), std::string(7, '0') + " " + std::string(9, '0'));
    }
    ++checked;
  }
  return checked;
}

// Hydrogen atoms on the mirror x = 0 of struvite (Pmn2_1), on the mirror
// y = 0 of the same structure with a and b exchanged (Pnm2_1), and on the
// two-fold axis of a sodium formate model (C2/c), set up by vqset: every
// special-position atom, the atoms the hydrogen atoms ride on included,
// refines what its site allows.
TEST_F(Program, HydrogenKeysFollowTheSite) {
  const auto reference = gemmi_sites();
  struct Case {
    std::string fixture;
    bool polar;
    int special;
    std::map<std::string, std::string> keys;  // expected KEY rows
  };
  const std::string mirror_a = "011 111001 0000000000 000000000000000 10 110 10011 0000000 000000000";
  const Case cases[] = {
      {"struvite", true, 11, {{"H(N1)", mirror_a}, {"H(N2)", mirror_a}, {"H(11)", mirror_a}, {"H(12)", mirror_a}}},
      // The mirror perpendicular to b gives hydrogen atoms the key they have
      // always had there.
      {"struvite_b", true, 11,
       {{"H(N1)", "101 111010 0000000000 000000000000000 10 110 10011 0000000 000000000"}}},
      {"formate", false, 3, {{"H(1)", "010 111010 0000000000 000000000000000 10 001 10011 0000000 000000000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    copy_site(c.fixture + ".ins", "shelx.ins");
    copy_site(c.fixture + ".hkl", "shelx.hkl");
    ASSERT_EQ(run("vqset", {"HKEY", "shelx"}), 0) << get("screen.txt");
    const std::string mas = get("vq.mas"), inp = get("vq.inp");
    if (c.fixture == "struvite") {
      // The summary names the hydrogen atoms of the water molecules, whose
      // O-H groups (the O bonded to Mg too) the extension does not know.
      const std::string out = get("screen.txt");
      EXPECT_NE(out.find(" * * * COMMENT: 3 hydrogen atom(s) moved to the standard neutron X-H distances, the largest "
                         "change N(1)-H(N3)  0.993 ->  1.036 Angstrom\n"),
                std::string::npos)
          << out;
      EXPECT_NE(out.find(" * * * COMMENT: 7 hydrogen atom(s) left at the X-H distances of the structure file:\n"
                         "       H(11) H(12) H(21) H(31) H(32) H(41) H(42)\n"),
                std::string::npos);
      EXPECT_TRUE(has_line(get("vqset.out"), " * * *  Number of reflections:     499  * * *"));
    }
    for (const auto& [label, key] : c.keys) {
      EXPECT_EQ(sitetest::key_row(mas, vq::padded(label, 8)), key) << label;
    }
    const auto fx = reference.find(c.fixture);
    ASSERT_NE(fx, reference.end());
    EXPECT_EQ(check_site_keys(fx->second, mas, inp, c.polar), c.special);
  }
}

}  // namespace
