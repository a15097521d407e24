// The built vqseteng run in a fresh working directory on small fixtures.
#include "setup_fixture.hpp"

namespace {

class Program : public setuptest::WorkDir {};

TEST_F(Program, KeywordFileWritesHeadOfMasterFileAndListing) {
  copy_fixture("p21c.inp", "vq_set.inp");
  put("ERROR", "left by an earlier run\n");
  put("WARNING", "a warning of an earlier run\n");
  ASSERT_EQ(run({"abc"}), 0) << get("ERROR");
  EXPECT_FALSE(exists("ERROR"));
  EXPECT_TRUE(exists("WARNING"));
  EXPECT_EQ(get("WARNING"), "");

  const auto m = lines(get("vq.mas"));
  ASSERT_GT(m.size(), 10u) << get("vq.mas");
  EXPECT_EQ(m[0], std::string(79, '!'));
  EXPECT_EQ(m[1].substr(0, 62), "! <<< V Q MASTER FILE >>> $Revision: 2024.1a (Dec 23 2024)$   ");
  EXPECT_EQ(m[2], std::string(79, '!'));
  EXPECT_EQ(m[3], "TITLE ABC      test structure");
  EXPECT_EQ(m[4], "CELL      5.1234    6.2345    7.3456   90.0000  101.5000   90.0000");
  EXPECT_EQ(m[5], "WAVE   0.71073");
  EXPECT_EQ(m[6], "LATT C P");
  EXPECT_EQ(m[7], "SYMM -X, 1/2+Y, 1/2-Z");
  EXPECT_EQ(m[8], "BANK CR ");
  EXPECT_EQ(m[9], std::string(79, '!'));
  EXPECT_EQ(m[10], "    MODULE *VQFIT");

  const std::string out = get("vq_set.out");
  EXPECT_TRUE(has_line(out, "   MODULE   VQSET  -  INITIATION OF VQ SYSTEM FILES")) << out;
  EXPECT_TRUE(has_line(out, " SPACE GROUP number: 14"));
  EXPECT_TRUE(has_line(out, " Hall symbol: -P 2ybc        H-M symbol: P 1 21/c 1     Polar axes: none"));
  EXPECT_TRUE(has_line(out, " Lattice setting = P     Centrosymmetric = Y     Crystal system = monoclinic"));
  EXPECT_TRUE(has_line(out, " * * *  Number of atoms:             2  * * *"));
  EXPECT_TRUE(has_line(out, " * * *  Number of reflections:       3  * * *"));
  EXPECT_NE(out.find(" Elapsed CPU time : 0 days  0 hours  0 minutes "), std::string::npos);
  // Nothing else is left behind (no temporary files).
  EXPECT_EQ(files(), (std::vector<std::string>{"WARNING", "muabs.dat", "screen.txt", "vq.hkl", "vq.inp", "vq.mas",
                                               "vq_set.inp", "vq_set.out"}));
}

// BANKFILE: a key in either case, a file name as typed and whole, on the
// BANK card too (upper-cased and cut to three characters, it named another
// file where the cases count, and the refinement another databank).
TEST_F(Program, BankFileOfAMixedCaseName) {
  copy_fixture("p21c.inp", "vq_set.inp");
  std::string keys = get("vq_set.inp");
  keys.insert(keys.rfind("END"), "BANKFILE ./My_Bank.bnk\n");
  put("vq_set.inp", keys);
  put("My_Bank.bnk", get(std::string(VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR"));
  ASSERT_EQ(run({"abc"}), 0) << get("ERROR");  // the databank opened (./MY_BANK.BNK is not there)
  EXPECT_EQ(lines(get("vq.mas"))[8], "BANK ./My_Bank.bnk");

  for (const std::string f : {"vq.mas", "vq.inp", "vq.hkl", "vq_set.out", "My_Bank.bnk"}) std::filesystem::remove(f);
  keys.replace(keys.find("./My_Bank.bnk"), 13, "cr");
  put("vq_set.inp", keys);
  ASSERT_EQ(run({"abc"}), 0) << get("ERROR");
  EXPECT_EQ(lines(get("vq.mas"))[8], "BANK CR ");
}

TEST_F(Program, ExistingMasterFileIsKept) {
  copy_fixture("p21c.inp", "vq_set.inp");
  put("vq.mas", "the user's own master file\n");
  EXPECT_EQ(run({"abc"}), 1);
  EXPECT_EQ(get("vq.mas"), "the user's own master file\n");
  EXPECT_TRUE(has_line(get("ERROR"), " * * *  Open error on master file vq.mas  17"));
}

TEST_F(Program, BadSymmetryCardStops) {
  copy_fixture("bad_symm.inp", "vq_set.inp");
  EXPECT_EQ(run({"abc"}), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " Error reading SYMM card"));
  EXPECT_EQ(files(), (std::vector<std::string>{"ERROR", "WARNING", "screen.txt", "vq_set.inp", "vq_set.out"}));
}

// An id the readers of vq.inp and vq.hkl would take for a number (a
// database code) stops before anything is written; one with a letter runs.
TEST_F(Program, NumericCompoundIdStops) {
  copy_fixture("p21c.inp", "vq_set.inp");
  EXPECT_EQ(run({"2300259"}), 1);
  EXPECT_NE(get("ERROR").find("The compound id 2300259 reads as a number"), std::string::npos) << get("ERROR");
  EXPECT_FALSE(exists("vq.mas"));
  EXPECT_EQ(run({"C2300259"}), 0);
}

TEST_F(Program, PolarAxisComment) {
  copy_fixture("p21.inp", "vq_set.inp");
  ASSERT_EQ(run({"p21"}), 0) << get("ERROR");
  EXPECT_TRUE(has_line(get("WARNING"),
                       " * * * COMMENT: This space group has a polar axis (floating origin) along the b axis"));
  EXPECT_TRUE(has_line(get("vq_set.out"), " Hall symbol: P 2yb          H-M symbol: P 1 21 1       Polar axes: b"))
      << get("vq_set.out");
  EXPECT_TRUE(has_line(get("vq.mas"), "WAVE     1.54178"));
}

// The centring of the LATT card given again as a SYMM card makes no group
// (it was set up with status 0 and the space group unknown).
TEST_F(Program, CentringGivenTwiceIsRefused) {
  copy_fixture("centring_twice.inp", "vq_set.inp");
  ASSERT_EQ(run({"c2"}), 1);
  EXPECT_TRUE(has_line(get("vq_set.out"), " SPACE GROUP: unknown"));
  EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: vq_set.inp line 4: the card \"SYMM 1/2+X, 1/2+Y, Z\": the "
                                     "operator 1/2+X,1/2+Y,Z is the identity again (a centring vector and the "
                                     "inversion taken into account): each operator is given once"))
      << get("ERROR");
  EXPECT_FALSE(exists("vq.mas"));
}

TEST_F(Program, Modes) {
  // No source type and no keyword file.
  EXPECT_EQ(run({}), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * *  Open error on input file vq_set.inp  2"));
  // A source type without a keyword file runs the reader alone.
  EXPECT_EQ(run({"abc", "xtal"}), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL - No XTAL input file XTAL.INP"));
  // Without arguments the keyword file alone makes the set-up.
  put("vq_set.inp", "LOADREF 1 6\n 1 0 0  10.0 1.0 1\nEND\n");
  EXPECT_EQ(run({}), 0) << get("ERROR");
  EXPECT_FALSE(exists("ERROR"));
  EXPECT_TRUE(has_line(get("vq.mas"), "BANK CR"));
  // The databank key of the command line (this checkout ships no VM bank).
  std::filesystem::remove("vq.mas");
  EXPECT_EQ(run({"abc", "zora"}), 1);
  EXPECT_NE(get("ERROR").find(" * * * Open error on databank file:"), std::string::npos) << get("ERROR");
  EXPECT_FALSE(exists("vq.mas"));
  // No reflections: no set-up.
  put("vq_set.inp", "END\n");
  std::filesystem::remove("vq.inp");
  EXPECT_EQ(run({}), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: no reflections were read: the set-up needs a reflection file"));
  EXPECT_FALSE(exists("vq.mas"));
  EXPECT_FALSE(exists("vq.inp"));
}

TEST_F(Program, ExecutableInfoIsReadAndRemoved) {
  put("vq_set.inp", "LOADREF 1 6\n 1 0 0  10.0 1.0 1\nEND\n");
  put("executable.info", "/opt/vq/bin/vqano\n");
  ASSERT_EQ(run({"abc"}), 0);
  EXPECT_FALSE(exists("executable.info"));
}

}  // namespace
