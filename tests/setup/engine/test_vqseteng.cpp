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
  put("vq_set.inp", "LOADPAR 1\nC1 0.1 0.2 0.3 1.0 0.02\nLOADREF 1 6\n 1 0 0  10.0 1.0 1\nEND\n");
  EXPECT_EQ(run({}), 0) << get("ERROR");
  EXPECT_FALSE(exists("ERROR"));
  EXPECT_TRUE(has_line(get("vq.mas"), "BANK CR"));
  // The databank key of the command line (this checkout ships no VM bank).
  std::filesystem::remove("vq.mas");
  EXPECT_EQ(run({"abc", "zora"}), 1);
  EXPECT_NE(get("ERROR").find(" * * * Open error on databank file:"), std::string::npos) << get("ERROR");
  EXPECT_FALSE(exists("vq.mas"));
  // No atoms, or no reflections: no set-up.
  for (const auto& [keys, error] :
       {std::pair{"END\n", " * * * FATAL: no atom was read: the set-up needs the atoms of a structure"},
        std::pair{"LOADREF 1 6\n 1 0 0  10.0 1.0 1\nEND\n",
                  " * * * FATAL: no atom was read: the set-up needs the atoms of a structure"},
        std::pair{"LOADPAR 1\nC1 0.1 0.2 0.3 1.0 0.02\nEND\n",
                  " * * * FATAL: no reflections were read: the set-up needs a reflection file"}}) {
    put("vq_set.inp", keys);
    std::filesystem::remove("vq.inp");
    EXPECT_EQ(run({}), 1);
    EXPECT_TRUE(has_line(get("ERROR"), error)) << keys << get("ERROR");
    EXPECT_FALSE(exists("vq.mas"));
    EXPECT_FALSE(exists("vq.inp"));
  }
}

// The hydrogen isotopes: one table of H for X-rays (one electron each);
// for neutrons a table of H each, with Sears' lengths (D 6.671 fm, T 4.792
// fm; deuterium scattered with hydrogen's -3.739), no f', f'', the absorption
// cross-sections at the WAVE card's wavelength (Sears, 2200 m/s values
// times lambda / 1.798 A), and the hydrogen atoms' displacements refined.
TEST_F(Program, HydrogenIsotopesAndNeutronTables) {
  const std::string keys =
      "TITLE t\nCELL 10 11 12 90 90 90\nWAVE 1.2\nLOADPAR 4\n"
      "N1 0.1 0.1 0.1 1 0.02\nH1 0.2 0.1 0.1 1 0.03\nD1 0.1 0.2 0.1 1 0.03\nT1 0.1 0.1 0.2 1 0.03\n"
      "LOADREF 2 6\n 1 0 0 10.0 1.0 1\n 0 1 0 20.0 2.0 1\nEND\n";
  auto scat = [&] {
    std::vector<std::string> rows;
    for (const auto& l : lines(get("vq.mas")))
      if (l.find(" CHFW CHFW CSZD ") != std::string::npos) rows.push_back(l.substr(0, 4) + l.substr(l.size() - 24));
    return rows;
  };
  put("vq_set.inp", keys);
  ASSERT_EQ(run({}), 0) << get("ERROR");
  // (No dispersion program here: f' and f'' of 1.2 A are 0, with a warning.)
  EXPECT_EQ(scat(), (std::vector<std::string>{"N     0.0000  0.0000   9.360", "H     0.0000  0.0000  -3.739"}));
  EXPECT_TRUE(has_line(get("WARNING"), " * * * WARNING: non-standard wavelength   1.20000"));
  EXPECT_TRUE(has_line(get("vq.mas"), "D(1)    111 000000 0000000000 000000000000000 00 000 00000 0000000 000000000"));

  for (const auto& f : files()) std::filesystem::remove(f);
  put("vq_set.inp", "NEUTRON\n" + keys);
  ASSERT_EQ(run({}), 0) << get("ERROR");
  EXPECT_EQ(scat(), (std::vector<std::string>{"N     0.0000  0.0000   9.360", "H     0.0000  0.0000  -3.739",
                                              "H     0.0000  0.0000   6.671", "H     0.0000  0.0000   4.792"}));
  const std::string mas = get("vq.mas");
  EXPECT_TRUE(has_line(mas, "D(1)     N(1)      Z  D(1)     H(1)     Y   R   1  3   3   2  NO")) << mas;
  EXPECT_TRUE(has_line(mas, "T(1)     N(1)      Z  T(1)     H(1)     Y   R   1  4   4   2  NO")) << mas;
  EXPECT_TRUE(has_line(mas, "D(1)    111 100000 0000000000 000000000000000 10 001 00000 0000000 000000000"));
  const auto mu = lines(get("muabs.dat"));
  ASSERT_EQ(mu.size(), 4u);
  const double expected[] = {1.90, 0.3326, 0.000519, 0.0};
  for (std::size_t t = 0; t < 4; ++t) EXPECT_NEAR(std::stod(mu[t].substr(2)), expected[t] * 1.2 / 1.798, 1e-9) << t;
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: T(1) scatter neutrons with table 4 (H, the length of tritium, "
                                       "4.792 fm)"));

  // The comment names the model the template selects.
  EXPECT_TRUE(has_line(mas, "SELECT  *model -4 2 0 0 based_on F test verbose 1"));
  EXPECT_TRUE(has_line(get("WARNING"), "       Using neutron scattering model  *MODEL -4 2 0 0"));

  // Time of flight: every reflection has its own wavelength, the crystal no
  // one absorption coefficient: muabs.dat says so and holds none (an earlier
  // run's coefficients go).
  std::filesystem::remove("vq.mas");
  put("vq_set.inp", "NEUTRON TOF\n" + keys);
  ASSERT_EQ(run({}), 0) << get("ERROR");
  EXPECT_EQ(get("muabs.dat"), "! time-of-flight data: the absorption differs with the wavelength of each reflection\n");
  EXPECT_TRUE(has_line(get("WARNING"), "       no linear absorption coefficient is given"));
}

// X-ray data beyond the end of the refinement's scattering-factor tables
// (sin(theta)/lambda 1.99): the template's SKIP line limits the run to the
// tables (its limit 2 left the reflections between 1.99 and 2 to stop
// vqfit); the neutron model reads no table and keeps the limit.  A scale
// factor that no reflection the run takes belongs to is not refined (all were,
// and vqfit refused a batch without reflections), the COMMENT names it.
TEST_F(Program, DataBeyondTheTablesAndBatchesWithoutReflections) {
  // A cubic cell of 10 A: sin(theta)/lambda = h / 20.
  const std::string keys = "TITLE t\nCELL 10 10 10 90 90 90\nWAVE 0.71073\nSCALE 1 1 1 1 1\nLOADPAR 2\n"
                           "C1 0.1 0.1 0.1 1 0.02\nO1 0.2 0.1 0.1 1 0.02\nLOADREF 6 6\n"
                           " 1 0 0 10.0 1.0 1\n 0 1 0 20.0 2.0 1\n 0 0 1 15.0 1.0 2\n 0 1 1 12.0 1.0 2\n"
                           " 42 0 0 1.0 0.5 3\n 2 0 0 9.0 1.0 5\nEND\n";
  const std::string comment = " * * * COMMENT: Scale factor(s) 3-4 of 5 are not refined (0 on the SCALE row of vq.mas):";
  put("vq_set.inp", keys);
  ASSERT_EQ(run({}), 0) << get("ERROR");
  std::string mas = get("vq.mas");
  EXPECT_TRUE(has_line(mas, "SKIP     obs 0. 1.d10 *sigobs 0.0 1.d06 *sinthl 0. 1.99")) << mas;
  EXPECT_TRUE(has_line(mas, "SCALE   11001"));
  EXPECT_TRUE(has_line(get("WARNING"), comment));
  EXPECT_TRUE(has_line(get("WARNING"), "       no reflection of vq.hkl up to sin(theta)/lambda 1.99 (the SKIP line's "
                                       "limit) is in their scale group(s)"));
  EXPECT_EQ(run_program("vqfit", {"t"}), 0) << get("screen.txt");
  EXPECT_TRUE(has_line(get("vq_fit.out"), "  Left out: 1 reflection(s) beyond sin(theta)/lambda 1.99 (the end of the "
                                          "scattering-factor tables) and the SKIP limit 1.99 (the first: 42 0 0, line 6, "
                                          "sin(theta)/lambda 2.1)"))
      << get("vq_fit.out");

  // Neutron data: every reflection is refined, batch 3 with them.
  for (const auto& f : files()) std::filesystem::remove(f);
  put("vq_set.inp", "NEUTRON\n" + keys);
  ASSERT_EQ(run({}), 0) << get("ERROR");
  mas = get("vq.mas");
  EXPECT_TRUE(has_line(mas, "SKIP     obs 0. 1.d10 *sigobs 0.0 1.d06 sinthl 0. 2."));
  EXPECT_TRUE(has_line(mas, "SCALE   11101"));
  EXPECT_TRUE(has_line(get("WARNING"), " * * * COMMENT: Scale factor(s) 4 of 5 are not refined (0 on the SCALE row of "
                                       "vq.mas):"));

  // X-ray data within the tables, every batch with reflections: the template
  // as ever.
  for (const auto& f : files()) std::filesystem::remove(f);
  std::string within = keys;
  for (const auto& [from, to] : {std::pair{" 42 0 0", " 3 0 0"}, std::pair{"9.0 1.0 5", "9.0 1.0 3"},
                                 std::pair{"SCALE 1 1 1 1 1", "SCALE 1 1 1"}})
    within.replace(within.find(from), std::string(from).size(), to);
  put("vq_set.inp", within);
  ASSERT_EQ(run({}), 0) << get("ERROR");
  mas = get("vq.mas");
  EXPECT_TRUE(has_line(mas, "SKIP     obs 0. 1.d10 *sigobs 0.0 1.d06 sinthl 0. 2."));
  EXPECT_TRUE(has_line(mas, "SCALE   111"));
  EXPECT_EQ(get("WARNING").find("are not refined"), std::string::npos);
}

TEST_F(Program, ExecutableInfoIsReadAndRemoved) {
  put("vq_set.inp", "LOADPAR 1\nC1 0.1 0.2 0.3 1.0 0.02\nLOADREF 1 6\n 1 0 0  10.0 1.0 1\nEND\n");
  put("executable.info", "/opt/vq/bin/vqano\n");
  ASSERT_EQ(run({"abc"}), 0);
  EXPECT_FALSE(exists("executable.info"));
}

}  // namespace
