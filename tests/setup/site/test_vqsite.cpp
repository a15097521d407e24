// The built vqsite run in a fresh working directory after the set-up engine.
#include <functional>
#include <regex>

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
// status 1, the file (and line) in ERROR, vq.inp and anharmonic.con of the
// good run kept.  vq_site.inp and vq_site.mas are removed by every run
// before it reads anything.
TEST_F(Program, BadInputTable) {
  using vqtest::binary;
  using vqtest::replaced;
  setup_urea();
  const std::string mas = get("vq.mas"), inp = get("vq.inp"), muabs = get("muabs.dat");
  const std::string wide(10000, '1');
  vqtest::ProgramRun p{"vqsite", {}, {{"vq.mas", mas}, {"vq.inp", inp}, {"muabs.dat", muabs}},
                       {"ERROR", "WARNING", "vq_site.out", "site_console.out", "vqset.out", "vq_site.inp", "vq_site.mas"},
                       {"ERROR"}};
  p.consumed = {"muabs.dat"};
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
             {"huge count", {{"vq.inp", replaced(inp, "USAGE      5", "USAGE  99999")}}, {}, {"(vq.inp)"}},
             // Once read until the atom lines ran out, after seconds of sizing.
             {"atom count beyond the readers", {{"vq.inp", replaced(inp, "USAGE      5", "USAGE 875000")}}, {},
              {"FATAL: USAGE declares 875000 atoms - the program holds 100000 (vq.inp)"}},
             {"negative count", {{"vq.inp", replaced(inp, "USAGE      5", "USAGE     -5")}}, {}, {"(vq.inp)"}},
             {"missing parameter file", {}, {"vq.inp"}, {"VQ.INP not found (vq.inp)"}},
         });
}

TEST_F(Program, LatticeCards) {
  setup_urea();
  const std::string mas = get("vq.mas");
  struct Case {
    std::string latt;
    std::string error;
  };
  const std::string unknown = " * * * WARNING: FATAL !! Unrecognised space group - check the SYMM entries";
  for (const Case& c : {Case{"", unknown}, Case{"latt A P", unknown}, Case{"LATT A", " * * * Invalid lattice type:"},
                        Case{"LATT", " * * * Invalid centricity:"}}) {
    SCOPED_TRACE(c.latt);
    put("vq.mas", std::regex_replace(mas, std::regex("LATT  A P"), c.latt));
    EXPECT_EQ(run("vqsite"), 1);
    EXPECT_TRUE(has_line(get("ERROR"), c.error)) << get("ERROR");
    if (c.error == unknown) {
      EXPECT_TRUE(has_line(get("WARNING"), unknown));
    }
  }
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
  EXPECT_TRUE(has_line(mas, "H(1)    101 111010 0000000000 000000000000000 10 110 10011 0000000 000000000"));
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
  // With -pseudo (anywhere in the first argument) vq.inp stays as it is.
  ASSERT_EQ(run("vqsite", {"x-pseudox"}), 0) << get("ERROR");
  EXPECT_EQ(get("vq.inp"), before);
  EXPECT_TRUE(has_line(get("vq_site.out"), " There are no atoms in special positions"));
  EXPECT_FALSE(exists("vq_site.inp"));
  EXPECT_FALSE(exists("vq_site.mas"));
  EXPECT_FALSE(exists("anharmonic.con"));
  EXPECT_EQ(lines(get("disord.dat")), (std::vector<std::string>{"found in VQSITE", "SUM OCC =       16.000"}));
  // The option as the second argument does not count: vq.inp is written anew.
  ASSERT_EQ(run("vqsite", {"THPP", "-pseudo"}), 0) << get("ERROR");
  const auto now = lines(get("vq.inp"));
  EXPECT_NE(get("vq.inp"), before);
  EXPECT_EQ(now[6], "USAGE     18   2  4   3   0   1   0   0   3   2     0   0   0  1");
  EXPECT_FALSE(exists("vq_site.inp"));
  EXPECT_FALSE(exists("ERROR"));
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

}  // namespace
