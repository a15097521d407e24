// The set-up front end's pieces in process: options and program names, the
// vqnefa instruction file and the merge of the master and parameter files,
// the chain files and their reports, the resolution verdict, the Kuhs table
// and the CIF syntax check.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "../../common/bad_input_table.hpp"
#include "../../common/scratch_dir.hpp"
#include "../../common/text_lines.hpp"
#include "common/fortran_read.hpp"
#include "common/kuhs.hpp"
#include "setup/front/chainfiles.hpp"
#include "setup/front/commands.hpp"
#include "setup/front/nefamerge.hpp"
#include "setup/front/resolution.hpp"
#include "setup/front/vcif.hpp"
#include "setup/front/vqset.hpp"

namespace {

using namespace vq::front;

using Lines = std::vector<std::string>;

std::string joined(const Lines& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// The screen output of f.
template <class F>
std::string screen_of(F f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

class Files : public vqtest::ScratchDir {
public:
  static bool exists(const std::string& name) { return std::filesystem::exists(name); }
};

// ---- options, command lines and program names ------------------------------------

TEST(Options, WholeWordsInOneCase) {
  struct Case {
    const char* word;
    bool nosort, nomod, norename, pseudo, clean;
  };
  const Case cases[] = {
      {"-nosort", true, false, false, false, false},  {"-nosor", true, false, false, false, false},
      {"-NOSORT", true, false, false, false, false},  {"-NoSort", false, false, false, false, false},
      {"-nosorted", false, false, false, false, false}, {"-nomod", false, true, false, false, false},
      {"-NoMod", false, false, false, false, false},   {"-norenam", false, false, true, false, false},
      {"-norename", false, false, true, false, false}, {"-norena", false, false, false, false, false},
      {"-pseudo", false, false, false, true, false},   {"-PSEUDO", false, false, false, true, false},
      {"-clean", false, false, false, false, true},    {"x-clean", false, false, false, false, false},
      {"-cleanall", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    const FrontOptions o = front_options({"thpp", "shelx", c.word});
    EXPECT_EQ(o.nosort, c.nosort) << c.word;
    EXPECT_EQ(o.nomod, c.nomod) << c.word;
    EXPECT_EQ(o.norename, c.norename) << c.word;
    EXPECT_EQ(o.pseudo, c.pseudo) << c.word;
    EXPECT_EQ(o.clean, c.clean) << c.word;
  }
  // The compound name is never an option.
  EXPECT_FALSE(front_options({"-clean", "shelx"}).clean);
  EXPECT_TRUE(cif_input({"x", "CiF"}));
  EXPECT_FALSE(cif_input({"cif", "shelx"}));
  EXPECT_FALSE(cif_input({"x", "cifs"}));
}

TEST(Options, EngineCommandLineAndWords) {
  EXPECT_EQ(engine_command_line({"test", "shelx", "-pseudo"}), "test shelx");
  EXPECT_EQ(engine_command_line({"test", "shelx", "-nosort", "SCM"}), "test shelx -nosort SCM");
  // Nothing has a shell meaning: words are split on blanks only.
  EXPECT_EQ(command_words("test shelx x;rm * $(id) `id` 'a b'"),
            (Lines{"test", "shelx", "x;rm", "*", "$(id)", "`id`", "'a", "b'"}));
  EXPECT_EQ(command_words("   "), Lines{});
}

TEST(ProgramNames, PathDecidesTheNames) {
  // Unix names with a directory prefix from the own name.
  ProgramNames n = program_names("/usr/bin:/bin", "/opt/vq/bin/vqset");
  EXPECT_TRUE(n.unix);
  EXPECT_EQ(n.path[prog_seteng], "/opt/vq/bin/vqseteng");
  EXPECT_EQ(n.path[prog_vcif], "/opt/vq/bin/vqvcif");
  EXPECT_EQ(n.path[prog_sta], "/opt/vq/bin/vqsta");
  // A bare own name: bare names, found along PATH.
  n = program_names("/usr/bin", "vqset");
  EXPECT_EQ(n.path[prog_nefa], "vqnefa");
  // One backslash in PATH still selects Unix names, without looking at argv[0].
  n = program_names("C:\\bin", "C:\\vq\\bin\\vqset.exe");
  EXPECT_TRUE(n.unix);
  // Two or more: Windows names, "64.exe" when the own name holds it.
  n = program_names("C:\\bin;C:\\vq", "C:\\vq\\vqset.exe");
  EXPECT_FALSE(n.unix);
  EXPECT_EQ(n.path[prog_site], "C:\\vq\\vqsite.exe");
  n = program_names("C:\\bin;C:\\vq", "C:\\vq\\vqset64.exe");
  EXPECT_EQ(n.path[prog_ano], "C:\\vq\\vqano64.exe");
  // No backslash in PATH: those of the own name count.
  EXPECT_FALSE(program_names("", "C:\\vq\\bin\\vqset.exe").unix);
}

// ---- nefa.inp and the merge ----------------------------------------------------

TEST(NefaInput, LinesFollowTheOptions) {
  Lines l = nefa_input(nefa_options({"thpp", "shelx"}));
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l[2], "VQBANK  CR ");
  EXPECT_EQ(l[3], "VERBOSE   4");
  EXPECT_EQ(l[7], "KEYGEN  *XYZUIJ *all ordered  *MULT *all ordered  *KAPPA");
  EXPECT_EQ(l[9], "CHEMCON  *hydrogen   *other");
  EXPECT_EQ(nefa_input(nefa_options({"thpp", "shelx", "scm"}))[2], "VQBANK  SCM");
  EXPECT_EQ(nefa_input(nefa_options({"thpp", "shelx", "ZORA"}))[2], "VQBANK  VM ");
  EXPECT_EQ(nefa_input(nefa_options({"thpp", "shelx", "-v0"}))[3], "VERBOSE   4");
  EXPECT_EQ(nefa_input(nefa_options({"thpp", "shelx", "-v7"}))[3], "VERBOSE   7");
  EXPECT_EQ(nefa_input(nefa_options({"thpp", "shelx", "-nomult"}))[7],
            "KEYGEN  *XYZUIJ *all ordered   MULT  all ordered  *KAPPA");
  EXPECT_EQ(nefa_input(nefa_options({"thpp", "shelx", "-noxyzu", "-nokappa"}))[7],
            "KEYGEN   XYZUIJ  all ordered  *MULT *all ordered   KAPPA");
  EXPECT_EQ(nefa_input(nefa_options({"thpp", "shelx", "-nocons"}))[9], "CHEMCON   hydrogen    other");
  // Only whole arguments after the compound name count.
  EXPECT_EQ(nefa_input(nefa_options({"SCM", "shelx", "x-nomult"}))[2], "VQBANK  CR ");
  EXPECT_EQ(nefa_input(nefa_options({"SCM", "shelx", "x-nomult"}))[7],
            "KEYGEN  *XYZUIJ *all ordered  *MULT *all ordered  *KAPPA");
}

TEST(NefaMerge, KeyTemplatesAndResetLines) {
  const std::string c = "C(1)    111 111111 0000000000 000000000000000 00 000 00000 0000000 000000000";
  const std::string h = "H(1)    111 100000 0000000000 000000000000000 00 000 00000 0000000 000000000";
  EXPECT_EQ(merged_key_line(c, false), c.substr(0, 46) + key_template_full);
  EXPECT_EQ(merged_key_line(h, false), h.substr(0, 46) + key_template_hydrogen);
  EXPECT_EQ(merged_key_line("D(2)    111", false).substr(46), key_template_hydrogen);
  EXPECT_EQ(merged_key_line(c + " extra", false).size(), 76u);
  EXPECT_EQ(merged_key_line(c, true), c);
  EXPECT_EQ(merged_key_line(h, true), h);

  // Three records of 40 characters: one line of 98, then the empty line of the end.
  const std::string r1 = "RESET    bond C(1) H(1) 1.09 C(2) H(2) 1";
  const std::string r2 = "RESET    bond C(3) H(3) 1.09 C(4) H(4) 2";
  const std::string r3 = "RESET    bond C(5) H(5) 1.09 C(6) H(6) 3";
  const Lines out = reset_lines({r1, r2, r3});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], r1 + " " + r2.substr(12) + " " + r3.substr(12));
  EXPECT_EQ(out[0].size(), 98u);
  EXPECT_EQ(out[1], "");
  EXPECT_EQ(reset_lines({r1}), Lines{r1});
}

// Master files of the engine and of vqnefa for two atoms.
const char* engine_mas =
    "TITLE T\n"
    "CELL 5 6 7 90 90 90\n"
    "\n"
    "ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON\n"
    "C(1)     H(1)      Z  C(1)     O(1)     Y   R   2  1   1   4  NO\n"
    "H(1)     C(1)      Z  H(1)     O(1)     Y   R   1  2   2   1  NO\n"
    "DUM0      0.000000  0.000000  0.000000\n"
    "END ATOM\n"
    "KEEP     kappa 1 2\n"
    "!RESET    bond C(1) H(1) 1.09 ...\n"
    "!RESET    kappa  all onlykp 1 1.0 2 1.0 3 1.0 ...\n"
    "!CON      num1 par1/iat1 num2 par2/iat2 ... = num0\n"
    "KEY     XYZ --U2-- ----U3---- ------U4------- M- -D- --Q-- ---O--- ----H----\n"
    "C(1)    111 111111 0000000000 000000000000000 10 111 11111 1111111 111111111\n"
    "H(1)    111 100000 0000000000 000000000000000 10 001 10000 0000000 000000000\n"
    "KAPPA   000000\n"
    "KAPPA   000000\n"
    "SCALE   1\n"
    "END KEY\n"
    "   END VQFIT\n"
    "   MODULE VQRSD\n";

const char* nefa_mas =
    "TITLE T\n"
    " ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON\n"
    "C(1)     O(1)      X  C(1)     H(1)     Y   R   2  1   1   4   m\n"
    "\n"
    "H(1)     C(1)      Z  H(1)     O(1)     Y   R   1  2   2   1   cyl\n"
    "DUM1        0.100000    0.200000    0.300000\n"
    "END ATOM\n"
    "KEEP     kappa 1 2 3\n"
    "KEEP     Kappa 4\n"
    "KEY     XYZ --U2-- ----U3---- ------U4------- M- -D- --Q-- ---O--- ----H----\n"
    "C(1)    111 111111 0000000000 000000000000000 10 110 10011 0110011 100110011\n"
    "H(1)    111 100000 0000000000 000000000000000 10 001 10000 0000000 000000000\n"
    "KAPPA   000000\n"
    "KAPPA   000000\n"
    "KAPPA   000000\n"
    "SCALE   1\n"
    "END KEY\n";

TEST_F(Files, MasterFileMerge) {
  put("vq.mas", engine_mas);
  put("vq_new.mas", nefa_mas);
  put("reset.inc", "RESET    bond C(1) H(1) 1.09\n");
  put("riding.con", "   \n\n");
  editvqmas(false, true);

  // The engine's file lost its blank and DUM0 lines.
  EXPECT_EQ(get("vq.mas").find("DUM0"), std::string::npos);
  EXPECT_EQ(get("vq.mas").find("\n\n"), std::string::npos);
  EXPECT_FALSE(exists("reset.inc"));
  EXPECT_FALSE(exists("riding.con"));  // blank: deleted, no include line

  const std::string merged = get("vq_nefa.mas");
  EXPECT_EQ(merged,
            "TITLE T\n"
            "CELL 5 6 7 90 90 90\n"
            "ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON\n"
            "C(1)     O(1)      X  C(1)     H(1)     Y   R   2  1   1   4   m\n"
            "H(1)     C(1)      Z  H(1)     O(1)     Y   R   1  2   2   1   cyl\n"
            "DUM1        0.100000    0.200000    0.300000\n"
            "END ATOM\n"
            "KEEP     kappa 1 2 3\n"
            "KEEP     Kappa 4\n"
            "!RESET    bond C(1) H(1) 1.09 ...\n"
            "RESET    bond C(1) H(1) 1.09\n"
            "!RESET    kappa  all onlykp 1 1.0 2 1.0 3 1.0 ...\n"
            "!CON      num1 par1/iat1 num2 par2/iat2 ... = num0\n"
            "KEY     XYZ --U2-- ----U3---- ------U4------- M- -D- --Q-- ---O--- ----H----\n"
            "C(1)    111 111111 0000000000 000000000000000 10 111 11111 1111111 111111111\n"
            "H(1)    111 100000 0000000000 000000000000000 10 001 10000 0000000 000000000\n"
            "KAPPA   000000\n"
            "KAPPA   000000\n"
            "KAPPA   000000\n"
            "SCALE   1\n"
            "END KEY\n"
            "   END VQFIT\n"
            "   MODULE VQRSD\n");
  // key.table: vqnefa's rows unchanged.
  EXPECT_EQ(get("key.table"),
            "C(1)    111 111111 0000000000 000000000000000 10 110 10011 0110011 100110011\n"
            "H(1)    111 100000 0000000000 000000000000000 10 001 10000 0000000 000000000\n"
            "KAPPA   000000\nKAPPA   000000\nKAPPA   000000\nSCALE   1\nEND KEY\n");

  // Pseudo symmetry keeps vqnefa's multipole keys; a riding file with
  // constraints is included and kept.
  put("vq.mas", engine_mas);
  put("riding.con", "CON 1 X/2 -1 X/1 = 0\n");
  editvqmas(true, true);
  EXPECT_NE(get("vq_nefa.mas").find("C(1)    111 111111 0000000000 000000000000000 10 110 10011 0110011 100110011"),
            std::string::npos);
  EXPECT_NE(get("vq_nefa.mas").find("!CON      num1 par1/iat1 num2 par2/iat2 ... = num0\ninclude riding.con\n"),
            std::string::npos);
  EXPECT_TRUE(exists("riding.con"));
  // ... unless -nowrcon: then it is deleted.
  put("vq.mas", engine_mas);
  editvqmas(false, false);
  EXPECT_EQ(get("vq_nefa.mas").find("include riding.con"), std::string::npos);
  EXPECT_FALSE(exists("riding.con"));
}

const char* engine_inp =
    "! banner\n"
    "VQPARFILE VERSION  2\n"
    "   T     MODEL   0  0  0  0\n"
    "LIMITS nat 10000 ntx  31 lmx  4 nzz 100 nto  0 nsc  99 ntb  20 nov  11500\n"
    "USAGE      2   0  0   2   0   1   0   0   2   2     0   0   0  0\n"
    "  0.100000  0.200000  0.000000  0.000000  0.000000  0.000000  0.000000 0.000E+00\n"
    "  1.000000  0.000000  0.000000  0.000000  0.000000  0.333300\n"
    "C(1)   engine atom records\n";

TEST_F(Files, ParameterFileMerge) {
  put("vq.inp", engine_inp);
  put("vq_new.inp",
      "! nefa\n"
      "USAGE      2    2   4    2    0    1    0    0    2    2      0    0    0    1\n"
      "   9.000000   9.000000   9.000000   9.000000   9.000000   9.000000   9.000000   9.000000\n"
      "   9.000000   9.000000   9.000000   9.000000   9.000000   9.000000\n"
      "        0.1        0.2        0.3\n"
      "C(1)   nefa atom records\n"
      "\n"
      "H(1)   nefa atom records\n");
  editvqinp();
  EXPECT_EQ(get("vq_nefa.inp"),
            "! banner\n"
            "VQPARFILE VERSION  2\n"
            "   T     MODEL   0  0  0  0\n"
            "LIMITS nat 10000 ntx  31 lmx  4 nzz 100 nto  0 nsc  99 ntb  20 nov  11500\n"
            "USAGE      2   2  4   2   0   1   0   0   2   2     0   0   0  1\n"
            "  0.100000  0.200000  0.000000  0.000000  0.000000  0.000000  0.000000 0.000E+00\n"
            "  1.000000  0.000000  0.000000  0.000000  0.000000  0.333300\n"
            "       0.100000       0.200000       0.300000\n"
            "C(1)   nefa atom records\n"
            "H(1)   nefa atom records\n");
  EXPECT_TRUE(exists("vq_new.inp"));

  // No dummy atoms: the rest of vq_new.inp follows the six-number line.
  put("vq_new.inp", "USAGE 2 2 4 2 0 1 0 0 2 2 0 0 0 0\nx\ny\nC(1)   nefa\n");
  editvqinp();
  EXPECT_NE(get("vq_nefa.inp").find("0.333300\nC(1)   nefa\n"), std::string::npos);

  // Counts and values that fill their fields (1000 kappa sets after the
  // level, an agreement figure of -99.123456, a dummy coordinate of
  // -1000000.5) stay apart, as the readers take them as free lists.
  std::string inp = engine_inp;
  inp.replace(inp.find("  0.100000  0.200000"), 20, "-99.123456 -99.123456");
  put("vq.inp", inp);
  put("vq_new.inp", "USAGE 2 2 4 1000 0 1 0 0 2 2 0 0 0 1\nx\ny\n-1000000.5 -10000000.5 0.5\nC(1)   nefa\n");
  ASSERT_TRUE(editvqinp());
  const Lines merged = vqtest::lines(get("vq_nefa.inp"));
  ASSERT_EQ(merged.size(), 9u);
  std::array<int, 14> usage{};
  vq::ff::read_list(merged[4].substr(5), usage);
  EXPECT_EQ(usage, (std::array<int, 14>{2, 2, 4, 1000, 0, 1, 0, 0, 2, 2, 0, 0, 0, 1})) << merged[4];
  std::array<double, 8> r{};
  vq::ff::read_list(merged[5], r);
  EXPECT_EQ(r[0], -99.123456) << merged[5];
  EXPECT_EQ(r[1], -99.123456) << merged[5];
  std::array<double, 3> dummy{};
  vq::ff::read_list(merged[7], dummy);
  EXPECT_EQ(dummy, (std::array<double, 3>{-1000000.5, -10000000.5, 0.5})) << merged[7];

  // A file that does not read: vq.inp kept, vq_new.inp and vq_nefa.inp deleted.
  put("vq.inp", engine_inp);
  put("vq_new.inp", "USAGE 2 2 4\n");
  EXPECT_FALSE(editvqinp());
  EXPECT_FALSE(exists("vq_new.inp"));
  EXPECT_FALSE(exists("vq_nefa.inp"));
  EXPECT_EQ(get("vq.inp"), engine_inp);
}

// ---- chain files and reports ---------------------------------------------------

TEST_F(Files, RenameAndClean) {
  put("vq.inp", "old\n");
  put("vq.mas", "old\n");
  put("vq_site.inp", "new inp\n\n  \nline 2\n");
  renamefiles("site");  // no vq_site.mas: nothing happens
  EXPECT_EQ(get("vq.inp"), "old\n");
  EXPECT_TRUE(exists("vq_site.inp"));

  put("vq_site.mas", "new mas\n");
  const std::string screen = screen_of([] { renamefiles("site"); });
  EXPECT_EQ(get("vq.inp"), "new inp\nline 2\n");
  EXPECT_EQ(get("vq.mas"), "new mas\n");
  EXPECT_FALSE(exists("vq_site.inp"));
  EXPECT_FALSE(exists("vq_site.mas"));
  EXPECT_NE(screen.find(" >>> VQ_SITE.MAS & VQ_SITE.INP renamed as VQ.MAS & VQ.INP"), std::string::npos);
  EXPECT_EQ(get("vqset.out"), "\n >>> VQ_SITE.MAS & VQ_SITE.INP renamed as VQ.MAS & VQ.INP\n");

  for (const char* f : {"vq.hkl", "ERROR", "WARNING", "nefa.inp", "shelx.ins", "vq.cif"}) put(f, "x\n");
  clean(0);
  EXPECT_EQ(files(), (Lines{"shelx.ins", "vq.cif", "vq.hkl", "vq.inp", "vq.mas"}));
  clean(1);
  EXPECT_EQ(files(), (Lines{"shelx.ins", "vq.cif"}));
}

TEST_F(Files, ErrorAndWarningReports) {
  // An empty ERROR is deleted and the run goes on.
  put("ERROR", "\n  \n");
  EXPECT_FALSE(errmess("VQSET"));
  EXPECT_FALSE(exists("ERROR"));
  put("ERROR", " * * * FATAL: no cell\n\n");
  std::string screen = screen_of([] { EXPECT_TRUE(errmess("VQNEFA")); });
  EXPECT_EQ(screen, " * * * FATAL: no cell\n \n >>> Module VQNEFA ends in error\n");
  EXPECT_FALSE(exists("ERROR"));

  // Blank lines only: deleted without a report.
  put("WARNING", "\n   \n");
  EXPECT_EQ(screen_of([] { printwarnings(); }), "");
  EXPECT_FALSE(exists("WARNING"));

  put("WARNING", " * * * COMMENT: one\n       more\n * * * WARNING: two\n");
  screen = screen_of([] { printwarnings(); });
  const std::string report =
      "\n * * * The following WARNINGS & COMMENTS have been issued:\n"
      "       COMMENTS are for information only, WARNINGS almost certainly require some attention.\n"
      "\n * * * COMMENT: one\n       more\n\n * * * WARNING: two\n\n";
  EXPECT_EQ(get("vqset.out"), report);
  EXPECT_FALSE(exists("WARNING"));
  EXPECT_NE(screen.find(" * * * The following WARNINGS"), std::string::npos);

  // The reflection count: the last line that reads.
  put("vq_set.out",
      " * * *  Number of reflections:     120  * * *\n"
      " * * *  Number of reflections:    1234  * * *\n"
      " * * *  Number of reflections:   xxxxx  * * *\n");
  EXPECT_EQ(getfilen(), 1234);
}

TEST_F(Files, DisorderReport) {
  put("disord.dat", "found in VQSET\nC1\nfound in VQNEFA\n c1\nO2\nfound in VQSITE\nSUM OCC =       11.500\n");
  printdisorder(false);
  EXPECT_EQ(get("WARNING"),
            " * * * WARNING: The following 2 sites appear to be disordered (or partially occupied):\n"
            "       C1 O2\n"
            "\n"
            "       Refining disordered structures with VQ may be problematical !!\n"
            "       Summed site occupancies of all atoms in model =  11.50\n");
  EXPECT_FALSE(exists("disord.dat"));

  // Headers and the sum only: deleted without a warning.
  std::remove("WARNING");
  put("disord.dat", "found in VQSET\nfound in VQSITE\nSUM OCC =        4.000\n");
  printdisorder(true);
  EXPECT_FALSE(exists("WARNING"));
  EXPECT_FALSE(exists("disord.dat"));

  // One site, CIF input.
  put("disord.dat", "found in VQSET\nCL1\n");
  printdisorder(true);
  const std::string text = get("WARNING");
  EXPECT_EQ(text.substr(0, text.find('\n')),
            " * * * WARNING: The following site appears to be disordered (or partially occupied):");
  EXPECT_NE(text.find("\n       Cl1\n"), std::string::npos);
  // The engine alone (vqset -nomod) computes no sum of the occupancies:
  // none is reported.
  EXPECT_EQ(text.find("Summed site occupancies"), std::string::npos) << text;
  EXPECT_NE(text.find("       an occupancy of 1.0, unless they actually are disordered (or partially occupied).\n"),
            std::string::npos);

  EXPECT_EQ(disorder_label("CL1"), "Cl1");
  EXPECT_EQ(disorder_label("c10"), "C10");
  EXPECT_EQ(disorder_label("n(3)"), "N(3)");
  // Labels of eight characters: eight to a line, in columns 8 to 78.
  const Lines labels(20, "ABCDEFGH");
  const Lines laid = disorder_lines(labels);
  ASSERT_EQ(laid.size(), 3u);
  EXPECT_EQ(laid[0].size(), 78u);
  EXPECT_EQ(laid[0], std::string(7, ' ') + "ABCDEFGH ABCDEFGH ABCDEFGH ABCDEFGH ABCDEFGH ABCDEFGH ABCDEFGH ABCDEFGH");
  EXPECT_EQ(laid[2], std::string(7, ' ') + "ABCDEFGH ABCDEFGH ABCDEFGH ABCDEFGH");
}

// ---- resolution verdict and Kuhs table -------------------------------------------

// X-ray data beyond the refinement's scattering-factor tables (synchrotron
// data to 0.23 A): the comment says where the tables end, that the
// reflections stay in vq.hkl, and what becomes of them in vqfit's run: the
// template's SKIP line leaves them out, or (a line that does not) how to.
// Neutron data (their model reads no table) and data up to 1.99: nothing.
TEST(Resolution, DataBeyondTheScatteringTables) {
  StaFacts f;
  f.nunique = 9000;
  f.nlow = 200;
  f.smax = 2.2;
  const Lines head = {" * * * WARNING: The data reach sin(theta)/lambda 2.200, beyond the 1.99 where the",
                      "       scattering-factor tables of vqfit end. The reflections beyond stay in"};
  const Lines limited = {"       vq.hkl; the SKIP line of vq.mas limits sin(theta)/lambda to 1.99",
                         "       (*sinthl 0. 1.99), so that vqfit leaves them out of the run."};
  const Lines open = {"       vq.hkl: vqfit leaves out those above the SKIP line's sin(theta)/lambda",
                      "       limit (2 unless the line sets one) and stops at any other. To refine the",
                      "       data up to 1.99, star that limit on the SKIP line: *sinthl 0. 1.99"};
  for (const bool at_tables : {true, false}) {
    Lines expected = head;
    for (const auto& l : at_tables ? limited : open) expected.push_back(l);
    const Lines w = resolution_comment(f, false, at_tables);
    ASSERT_EQ(w.size(), 5 + expected.size());
    EXPECT_EQ(Lines(w.begin() + 5, w.end()), expected) << at_tables;
  }
  EXPECT_EQ(resolution_comment(f, false, true).at(2).find("       Resolution is suitable"), 0u);
  EXPECT_EQ(resolution_comment(f, true, false).size(), 2u);
  f.smax = 1.99;
  EXPECT_EQ(resolution_comment(f, false, false).size(), 5u);
}

TEST(Resolution, ListingAndVerdict) {
  StaFacts f;
  read_sta_listing({"   Sin(theta)/lambda     1.1000        0.0343",
                    "   2975 unique reflections       R(int) =  0.0528",
                    "    125 of these have sin(theta)/lambda < 0.25",
                    "   3000 unique reflections predicted for sin(theta)/lambda max =  1.1000"},
                   f);
  // The later "unique reflections" line overrides the earlier one.
  EXPECT_EQ(f.nunique, 3000);
  EXPECT_EQ(f.nlow, 125);
  // Counts that outgrow their seven columns, as vqsta widens them.
  StaFacts big;
  read_sta_listing({" 10000000 unique reflections       R(int) =  0.0528",
                    " 12345678 of these have sin(theta)/lambda < 0.25"},
                   big);
  EXPECT_EQ(big.nunique, 10000000);
  EXPECT_EQ(big.nlow, 12345678);
  EXPECT_DOUBLE_EQ(f.smax, 1.1);
  EXPECT_FALSE(f.merged);
  EXPECT_EQ(resolution_comment(f, false, false),
            (Lines{" * * * COMMENT: Maximum resolution in sin(theta)/lambda is  1.100",
                   "       Of the 3000 unique reflections, only 125 have sin(theta)/lambda < 0.25",
                   "       Resolution is sufficient for charge density refinement, but note that",
                   "       good quality low angle data are also necessary for a successful charge",
                   "       density refinement."}));
  // Neutron data: no verdict.
  EXPECT_EQ(resolution_comment(f, true, false).size(), 2u);
  // No unique reflections counted: nothing.
  EXPECT_TRUE(resolution_comment(StaFacts{}, false, false).empty());

  const struct {
    double s;
    const char* word;
  } boundaries[] = {{1.1001, "suitable"}, {1.1, "sufficient"}, {0.9501, "sufficient"}, {0.95, "possibly sufficient"},
                    {0.8501, "possibly sufficient"}, {0.85, "NOT sufficient"}, {0.5, "NOT sufficient"}};
  for (const auto& b : boundaries)
    EXPECT_EQ(verdict_line(b.s), std::string("       Resolution is ") + b.word +
                                     " for charge density refinement, but note that")
        << b.s;

  // Merging: no duplicates, time-of-flight data: nothing; one scale factor
  // the warning, more the comment.
  StaFacts merged;
  read_sta_listing({" There were no duplicate reflections."}, merged);
  EXPECT_TRUE(merged.merged);
  EXPECT_TRUE(merge_comment(merged, false, 1, false).empty());
  EXPECT_TRUE(merge_comment(f, true, 1, false).empty());
  EXPECT_EQ(merge_comment(f, false, 1, false).at(2),
            "       \"vq.hkl.merged\" has been created and should be renamed as \"vq.hkl\".");
  EXPECT_EQ(merge_comment(f, false, 2, false).at(0),
            " * * * COMMENT: The input reflection file is not merged and there is more than one");
}

// The count of the absences vqsta left out of its merged reflections; unique
// data get no merging note (vq.hkl loses the absences itself, so there is no
// rename to advise), and where the data came in batches the report says
// which files go together.
TEST(Resolution, AbsencesAndMergedFiles) {
  const Lines absent_line = {"    241 systematic absences removed.    Mean I/sigma of absences =    0.34",
                             " There were no duplicate reflections."};
  StaFacts unique_absent, retained, unmerged;
  read_sta_listing(absent_line, unique_absent);
  read_sta_listing({"    241 systematic absences retained.   Mean I/sigma of absences =    0.34", absent_line[1]},
                   retained);
  EXPECT_EQ(unique_absent.absent, 241);
  EXPECT_TRUE(unique_absent.merged);
  EXPECT_EQ(retained.absent, 0);

  for (bool tof : {false, true}) EXPECT_TRUE(merge_comment(unique_absent, tof, 1, false).empty()) << tof;

  // Several scale factors: the merged reflections go with the merged
  // parameter and master files.
  const Lines go_together = {"       \"vq.hkl.merged\" holds every reflection in scale group 1: refine it as",
                             "       \"vq.hkl\" with \"vq.inp.merged\" and \"vq.mas.merged\" (one scale factor) as",
                             "       \"vq.inp\" and \"vq.mas\"; \"vq.hkl\" goes with the \"vq.inp\" and \"vq.mas\" of",
                             "       its 50 scale factors."};
  const Lines w = merge_comment(unmerged, false, 50, true);
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(Lines(w.end() - 4, w.end()), go_together);
  EXPECT_EQ(merge_comment(unmerged, false, 50, false).size(), 3u);
}

TEST(Kuhs, ClosedFormAndRows) {
  // sqrt(n ln2 / pi) / (2 pi sqrt(u)) at u = 0.01.
  EXPECT_NEAR(vq::kuhs(3, 0.01), 1.29485, 1e-5);
  EXPECT_NEAR(vq::kuhs(4, 0.01), 1.49516, 1e-5);

  KuhsRow r;
  ASSERT_TRUE(kuhs_row({0.01, 0.01, 0.01, 0, 0, 0}, r));
  EXPECT_EQ(vq::ff::format("(3f8.3,7x,f6.2,5x,f6.2)", r.rms, r.q3, r.q4),
            "   0.100   0.100   0.100         1.29       1.50");
  // Eigenvalues 0.02, 0.01, 0.005 in a rotated frame: the same Q3, Q4.
  const double c = std::cos(0.4), s = std::sin(0.4);
  const double l1 = 0.005, l2 = 0.02, l3 = 0.01;  // along x', y', z
  const std::array<double, 6> u = {c * c * l1 + s * s * l2, s * s * l1 + c * c * l2, l3, c * s * (l1 - l2), 0, 0};
  ASSERT_TRUE(kuhs_row(u, r));
  EXPECT_EQ(vq::ff::format("(3f8.3,7x,f6.2,5x,f6.2)", r.rms, r.q3, r.q4),
            "   0.141   0.100   0.071         1.29       1.50");
  // Not positive definite: left out.
  EXPECT_FALSE(kuhs_row({0.01, 0.01, 0.00005, 0, 0, 0}, r));
  EXPECT_FALSE(kuhs_row({0.01, 0.01, 0.01, 0.02, 0, 0}, r));

  EXPECT_FALSE(luaniso({0.02, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(luaniso({0.02, 0, 0, 0, 0, -1e-6}));
}

TEST(Kuhs, TableRowsForTheFirstTenAtoms) {
  // Twelve atoms, the first isotropic: rows for atoms 2 to 10, averages over eleven.
  std::vector<KuhsAtom> atoms;
  atoms.push_back({"O(1)", {0.02, 0, 0, 0, 0, 0}});
  for (int k = 2; k <= 12; ++k) {
    const double v = k == 12 ? 0.04 : 0.01;
    atoms.push_back({"C(" + std::to_string(k) + ")", {v, v, v, 0, 0, 1e-9}});
  }
  const Lines t = kuhs_table(atoms);
  ASSERT_EQ(t.size(), 8u + 9u + 2u + 2u);
  EXPECT_EQ(t[0], " * * * COMMENT: Regarding the refinement of anharmonic thermal parameters ...");
  EXPECT_EQ(t[5], "        Atom       Principal M.D.A's (A)       Min. resolution Qn");
  EXPECT_EQ(t[6], std::string(47, ' ') + "sin(theta)/lambda");
  EXPECT_EQ(t[7], std::string(48, ' ') + "n = 3      n = 4");
  EXPECT_EQ(t[8], "        C(2)       0.100   0.100   0.100         1.29       1.50");
  EXPECT_EQ(t[16].substr(0, 16), "        C(10)   ");
  EXPECT_EQ(t[17], "");
  // Ten atoms of rms 0.1 and one of 0.2: mean rms 1.2/11, mean Q3 (10 x 1.29485 + 0.64742)/11.
  EXPECT_EQ(t[18], "        Average    0.109   0.109   0.109         1.24       1.43");
  EXPECT_EQ(t[20], std::string(80, '-'));
  // No anisotropic atom: no table.
  EXPECT_TRUE(kuhs_table({atoms[0]}).empty());
}

// An anisotropic atom whose U is not positive definite has no row; a line
// says so, so that it is not taken for an isotropic one.
TEST(Kuhs, AtomLeftOutIsNamed) {
  const Lines t = kuhs_table({{"Ca(1)", {0.0138, 0.0126, 0.0005, 0, 0.0038, 0}}, {"S(2)", {0.01, 0.01, 0.01, 0, 0, 1e-9}}});
  ASSERT_EQ(t.size(), 8u + 2u + 2u + 2u);
  EXPECT_EQ(t[8], "        Ca(1)      left out: U has a principal value of 0.0001 A**2 or less");
  EXPECT_EQ(t[9], "        S(2)       0.100   0.100   0.100         1.29       1.50");
  EXPECT_EQ(t[11], "        Average    0.100   0.100   0.100         1.29       1.50");
}

// ---- CIF syntax check ----------------------------------------------------------

TEST_F(Files, CifSyntaxCheck) {
  put("good.cif", "data_x\n_cell_length_a 5.0(1)\nloop_\n_atom_site_label\n_atom_site_fract_x\nC1 0.1\nO1 0.2\n");
  CifCheck c = check_cif_syntax("good.cif");
  EXPECT_EQ(c.errors, 0);
  // A loop whose values do not fill its packets.
  put("bad.cif", "data_x\n_cell_length_a 5.0(1)\nloop_\n_atom_site_label\n_atom_site_fract_x\nC1 0.1\nO1\n");
  c = check_cif_syntax("bad.cif");
  EXPECT_EQ(c.errors, 1);
  EXPECT_NE(joined(c.report).find("Item miscount in loop"), std::string::npos) << joined(c.report);
  // A name without a value.
  put("bad2.cif", "data_x\n_cell_length_a\n_cell_length_b 5\n");
  EXPECT_EQ(check_cif_syntax("bad2.cif").errors, 1);
  EXPECT_EQ(check_cif_syntax("missing.cif").errors, 1);

  // The program's report file.
  EXPECT_EQ(vqvcif({"good.cif"}), 0);
  EXPECT_EQ(get("vcif.out"), " VCIF found 0 syntax errors\n");
  EXPECT_EQ(vqvcif({"bad.cif"}), 1);
  EXPECT_NE(get("vcif.out").find(" VCIF found 1 syntax errors\n"), std::string::npos);
}

// vqvcif on damaged files: status 1 and the report vcif.out naming the file
// and line.  Numbers are values of the syntax like any other: 1e999 and NaN
// pass it (status 0); the set-up engine refuses them when it reads them.
TEST_F(Files, VcifBadInputs) {
  const std::string cif = get(std::string(VQ_FIXTURES_DIR) + "/setup/mpole.cif");
  using vqtest::replaced;
  vqtest::ProgramRun p{"vqvcif", {"x.cif"}, {{"x.cif", cif}}, {"vcif.out"}, {"vcif.out"}};
  vqtest::expect_refused(
      p, {
             {"truncated", {{"x.cif", cif.substr(0, cif.find("C(1) C 0.2") + 12)}}, {},
              {" x.cif line 31, data_mp:\n CIFtbx syntax error >>  Item miscount in loop\n VCIF found 1 syntax errors"}},
             {"binary file", {{"x.cif", vqtest::binary(3000)}}, {}, {" x.cif: no data block"}},
             {"10 000-character line", {{"x.cif", replaced(cif, "7.0000(5)", "7." + std::string(10000, '1'))}}, {},
              {" x.cif line 5:", " a line of 10032 characters: CIF 1.1 allows 2048"}},
             {"10 000 characters after a text field", {{"x.cif", vqtest::cut_before(cif, "loop_") + "_vq_text\n;\ntext " + std::string(10000, 'x') + "\n;\n_vq_long_number 1" + std::string(10000, '0') + "\n" + cif.substr(cif.find("loop_"))}}, {},
              {" x.cif line 18:\n a line of 10005 characters: CIF 1.1 allows 2048", " x.cif line 20:\n a line of 10017"}},
             {"unterminated text field", {{"x.cif", vqtest::cut_before(cif, "loop_") + ";\ntext\n"}}, {},
              {" x.cif line 16, data_mp:\n CIFtbx syntax error"}},
             {"missing file", {}, {"x.cif"}, {" x.cif: the file cannot be opened as a CIF"}},
             // What the toolbox reads on but the set-up engine refuses: each
             // an error (the report said 0).
             {"a data name given twice", {{"x.cif", replaced(cif, "_cell_length_b ", "_cell_length_a 9.5\n_cell_length_b ")}}, {},
              {" x.cif line 6, data_mp:\n data item _cell_length_a given a second time (first at line 5)\n"
               " VCIF found 1 syntax errors"}},
             {"two data blocks of one name", {{"x.cif", cif + "data_mp\n_cell_length_a 7.5\n"}}, {},
              {" a second data block data_mp (the first at line 4)\n VCIF found 1 syntax errors"}},
             // gemmi and cctbx refuse it; the toolbox reads the string to
             // the end of its line with a warning.
             {"a quoted string not closed", {{"x.cif", replaced(cif, "'Mo K\\a'", "'Mo K\\a")}}, {},
              {" CIFtbx warning: x.cif data_mp line:     12\n  Quoted string not closed\n",
               " x.cif line 12:\n a quoted string not closed on its line: a CIF value in quotes ends at the same quote "
               "on its line\n VCIF found 1 syntax errors"}},
             {"NUL bytes in a line", {{"x.cif", replaced(cif, "7.0000(5)", std::string("7.0000(5)\0\0", 11))}}, {},
              {" x.cif line 5:\n control byte 0 in the line: a CIF holds text only\n VCIF found 1 syntax errors"}},
             // The engine refused it as "the data block  cannot be read again".
             {"a data item before the first data_ line", {{"x.cif", "_journal_year 1999\n" + cif}}, {},
              {" x.cif line 1:\n a data item before the first data_ line: a CIF holds its items in data blocks\n"
               " VCIF found 1 syntax errors"}},
             // CIF 1.1's limits: lines of 2048 characters (in text fields too),
             // data names of 75, ASCII characters.
             {"100 000 characters in a text field",
              {{"x.cif", vqtest::cut_before(cif, "loop_") + "_vq_text\n;\n" + std::string(100000, 'x') + "\n;\n" +
                             cif.substr(cif.find("loop_"))}},
              {},
              {" x.cif line 18:\n a line of 100000 characters: CIF 1.1 allows 2048\n VCIF found 1 syntax errors"}},
             {"a data name of 100 characters",
              {{"x.cif", vqtest::cut_before(cif, "loop_") + "_" + std::string(99, 'n') + " 5\n" + cif.substr(cif.find("loop_"))}},
              {},
              {" x.cif line 16:\n a data name of 100 characters (_nnnnnnnnnnnnnnnnnnn...): CIF 1.1 allows 75\n"
               " VCIF found 1 syntax errors"}},
             {"a byte beyond ASCII in a value",
              {{"x.cif", vqtest::cut_before(cif, "loop_") + "_chemical_name_common 'M\xC3\xBCller'\n" + cif.substr(cif.find("loop_"))}},
              {},
              {" x.cif line 16:\n byte 195 in column 25: CIF 1.1 holds ASCII characters only", " VCIF found 1 syntax errors"}},
             {"12 lines with bytes beyond ASCII",
              {{"x.cif", vqtest::cut_before(cif, "loop_") + [] {
                           std::string t;
                           for (int i = 0; i < 12; ++i) t += "_vq_name_" + std::to_string(i) + " '\xC3\xBC'\n";
                           return t;
                         }() + cif.substr(cif.find("loop_"))}},
              {},
              {" x.cif line 25:\n byte 195", " x.cif:\n 2 more lines of the kind above\n VCIF found 12 syntax errors"}},
         });
  // A report that cannot be written (a directory of its name) is said on the
  // screen; status 1.
  std::filesystem::remove_all("vcif.out");
  std::filesystem::create_directory("vcif.out");
  put("x.cif", cif);
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqvcif", {"x.cif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" * * * vqvcif: the report vcif.out cannot be written: Is a directory"), std::string::npos) << r.out;
  std::filesystem::remove_all("vcif.out");
  p.status = 0;
  // CR line ends (CIF allows them; the whole file was one line of more
  // than 255 characters) and a byte-order mark pass as the file does.
  auto ends = [](std::string text, const std::string& end) {
    std::string t;
    for (const char c : text) t += c == '\n' ? end : std::string(1, c);
    return t;
  };
  vqtest::expect_refused(p, {{"1e999 and NaN", {{"x.cif", replaced(replaced(cif, "7.0000(5)", "1e999"), "8.0000(6)", "NaN")}},
                              {}, {" VCIF found 0 syntax errors"}},
                             {"CR line ends", {{"x.cif", ends(cif, "\r")}}, {}, {" VCIF found 0 syntax errors"}},
                             {"CR LF line ends", {{"x.cif", ends(cif, "\r\n")}}, {}, {" VCIF found 0 syntax errors"}},
                             {"a byte-order mark", {{"x.cif", "\xEF\xBB\xBF" + cif}}, {}, {" VCIF found 0 syntax errors"}}});
}

}  // namespace
