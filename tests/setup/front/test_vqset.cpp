// vqset as a program: the real set-up chain on thpp (SHELX) and on a small
// CIF, and, with stub programs beside a link to the built front end, the
// failure paths: an engine that reports an error, programs that cannot start
// or are killed, a failing vqnefa or vqsite, and the CIF syntax check.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "../../common/bad_input_table.hpp"
#include "../../common/scratch_dir.hpp"
#include "../../common/text_lines.hpp"
#include "../../refine/run_program.hpp"
#include "../fit_listing.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const std::string bin_dir = VQ_BIN_DIR;
const std::string fixtures = VQ_FIXTURES_DIR;

bool has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
std::size_t count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A record of vq.hkl whose index P2_1/n extinguishes (h0l with h + l odd,
// 0k0 with k odd): thpp's space group.
bool p21n_absence(const std::string& record) {
  std::istringstream in(record);
  int h = 0, k = 0, l = 0;
  if (!(in >> h >> k >> l)) return false;
  return (k == 0 && (h + l) % 2 != 0) || (h == 0 && l == 0 && k % 2 != 0);
}

class Vqset : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  }

  static bool exists(const std::string& name) { return fs::exists(name); }

  // The user's results of an earlier set-up.
  void put_earlier() {
    put("vq.mas", "earlier vq.mas\n");
    put("vq.inp", "earlier vq.inp\n");
    put("vq.hkl", "earlier vq.hkl\n");
  }
  void expect_earlier_unchanged() {
    EXPECT_EQ(get("vq.mas"), "earlier vq.mas\n");
    EXPECT_EQ(get("vq.inp"), "earlier vq.inp\n");
    EXPECT_EQ(get("vq.hkl"), "earlier vq.hkl\n");
    for (const auto& f : files()) EXPECT_FALSE(has(f, "vqset-saved")) << f;
  }
};

// ---- the real chain --------------------------------------------------------------

// Kuhs rows of a report: label -> the five numbers.
std::map<std::string, std::vector<double>> kuhs_rows(const std::string& text) {
  std::map<std::string, std::vector<double>> rows;
  std::istringstream in(text);
  bool table = false;
  for (std::string l; std::getline(in, l);) {
    if (has(l, "n = 3      n = 4")) table = true;
    if (has(l, "-----")) table = false;
    std::istringstream w(l);
    std::string label;
    std::vector<double> v(5);
    if (table && (w >> label >> v[0] >> v[1] >> v[2] >> v[3] >> v[4])) rows[label] = v;
  }
  return rows;
}

TEST_F(Vqset, ThppFromShelxFiles) {
  fs::copy_file(fixtures + "/thpp/thpp.ins", "shelx.ins");
  fs::copy_file(fixtures + "/thpp/thpp.hkl", "shelx.hkl");
  put_earlier();  // replaced by a set-up that succeeds
  put("vq_site.out", "of an earlier run\n");
  const auto r = vqtest::run_program(bin_dir + "/vqset", {"THPP", "shelx"});
  ASSERT_EQ(r.status, 0) << r.out;

  // The merged results in place, the chain's work files gone.
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl", "vqset.out", "vq_sta.out", "shelx.ins", "shelx.hkl"})
    EXPECT_TRUE(exists(f)) << f;
  for (const char* f : {"ERROR", "WARNING", "disord.dat", "executable.info", "nefa.inp", "vq_new.mas", "vq_new.inp",
                        "vq_nefa.mas", "vq_nefa.inp", "reset.inc", "muabs.dat"})
    EXPECT_FALSE(exists(f)) << f;
  for (const auto& f : files()) EXPECT_FALSE(has(f, "vqset-saved")) << f;
  const std::string mas = get("vq.mas");
  EXPECT_TRUE(has(mas, "\nDUM1 ")) << "vqnefa's dummy atom";
  EXPECT_FALSE(has(mas, "DUM0"));
  EXPECT_TRUE(has(mas, "\nC(9)    111 111111 1111111111 111111111111111 10 111 11111 1111111 111111111\n"));
  EXPECT_TRUE(has(get("vq.inp"), "\nUSAGE     18   2  4  13"));
  EXPECT_TRUE(has(get("vq.hkl"), "THPP"));

  // The report: status, disorder, merging, resolution verdict, Kuhs table.
  const std::string& out = r.out;
  EXPECT_TRUE(has(out, " >>> VQ_NEFA.MAS & VQ_NEFA.INP renamed as VQ.MAS & VQ.INP"));
  EXPECT_TRUE(has(out, " Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0"));
  EXPECT_TRUE(has(out, " * * * The following WARNINGS & COMMENTS have been issued:"));
  EXPECT_TRUE(has(out, " * * * COMMENT: Pseudo-symmetry NOT applied to multipole parameters"));
  EXPECT_TRUE(has(out, " * * * WARNING: The following 4 sites appear to be disordered (or partially occupied):\n"
                       "       N(3) C(7A) C(7B) C(3)\n"));
  EXPECT_TRUE(has(out, "       Summed site occupancies of all atoms in model =  16.00"));
  EXPECT_TRUE(has(out, " * * * WARNING: The input reflection file was not merged !!"));
  EXPECT_TRUE(exists("vq.hkl.merged"));
  // The absences vqsta left out of the merged reflections (and their
  // equivalents) have left vq.hkl: it is the engine's vq.hkl without them,
  // every other line as the engine wrote it.
  EXPECT_TRUE(has(out, " * * * COMMENT: The 114 systematic absences listed in vq_sta.out were left out\n"
                       "       of vq.hkl (294 records).\n"))
      << out;
  fs::create_directory("engine");
  fs::copy_file("shelx.ins", "engine/shelx.ins");
  fs::copy_file("shelx.hkl", "engine/shelx.hkl");
  fs::current_path("engine");
  const auto engine = vqtest::run_program(bin_dir + "/vqseteng", {"THPP", "shelx"});
  fs::current_path("..");
  ASSERT_EQ(engine.status, 0) << engine.out;
  Lines expected = vqtest::lines(get("engine/vq.hkl"));
  ASSERT_EQ(expected.size(), 1u + 14205u);
  expected.erase(std::remove_if(expected.begin() + 1, expected.end(), p21n_absence), expected.end());
  EXPECT_EQ(expected.size(), 1u + 14205u - 294u);
  EXPECT_EQ(vqtest::lines(get("vq.hkl")), expected);
  EXPECT_TRUE(has(out, " * * * COMMENT: Maximum resolution in sin(theta)/lambda is  0.714\n"
                       "       Of the 2975 unique reflections, only 125 have sin(theta)/lambda < 0.25\n"
                       "       Resolution is NOT sufficient for charge density refinement, but note that\n"));
  // The Kuhs table against numpy's eigenvalues of the same tensors.
  const auto rows = kuhs_rows(out);
  std::ifstream ref(std::string(VQ_SOURCE_DIR) + "/tests/setup/front/kuhs_reference.txt");
  int compared = 0;
  for (std::string l; std::getline(ref, l);) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream w(l);
    std::string label;
    std::vector<double> v(5);
    w >> label >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
    const auto it = rows.find(label);
    if (it == rows.end()) continue;  // rows for the first ten atoms only
    for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(it->second[k], v[k], k < 3 ? 0.0006 : 0.006) << label << k;
    ++compared;
  }
  EXPECT_EQ(compared, 10);  // nine atoms (N(3) is isotropic) and the average
  EXPECT_TRUE(has(out, std::string(80, '-')));

  // The log holds the engine's listing and the report.
  const std::string log = get("vqset.out");
  EXPECT_TRUE(has(log, " * * *  Number of reflections:   14205  * * *"));  // the closing 0 0 0 record is none
  EXPECT_TRUE(has(log, "MODULE   VQNEFA"));
  EXPECT_TRUE(has(log, " Execute status indicators :"));
  EXPECT_TRUE(has(log, " * * * COMMENT: Maximum resolution"));
  EXPECT_FALSE(has(log, "of an earlier run"));
}

// thpp with one fault at a time, through the whole chain: status 1, the
// cause on the screen, and every result of the good run (vq.hkl.merged and
// key.table too) as it was.  A 4-fold axis in the monoclinic cell once
// stopped the set-up only at vqsite, after vqsta had rewritten
// vq.hkl.merged from the false symmetry; an origin that no setting has still
// does.
TEST_F(Vqset, DamagedInputLeavesEveryEarlierResult) {
  using vqtest::replaced;
  const std::string ins = get(fixtures + "/thpp/thpp.ins"), hkl = get(fixtures + "/thpp/thpp.hkl");
  std::string big = hkl;  // an intensity of 1e300 in line 5000
  std::size_t at = 0;
  for (int k = 1; k < 5000; ++k) at = big.find('\n', at) + 1;
  big.replace(at + 12, 8, "   1e300");
  vqtest::ProgramRun p{bin_dir + "/vqset", {"THPP", "shelx"}, {{"shelx.ins", ins}, {"shelx.hkl", hkl}},
                       {"vqset.out", "vq_set.out", "vq_nefa.out", "vq_site.out", "vq_sta.out", "muabs.dat"}, {}};
  vqtest::expect_refused(
      p, {
             {"an intensity of 1e300", {{"shelx.hkl", big}}, {}, {" * * * FATAL: shelx.hkl line 5000: the value 1e+300"}},
             {"beta 180", {{"shelx.ins", replaced(ins, "90.637 90", "180 90")}}, {},
              {" * * * FATAL: CELL in shelx.ins line 2: the cell 6.9196 14.5749 9.7248 90 180 90 has no volume"}},
             {"a 4-fold axis", {{"shelx.ins", replaced(ins, "SYMM 0.5-X,0.5+Y,0.5-Z", "SYMM -Y,X,Z")}}, {},
              {" * * * FATAL: the symmetry operator -Y,+X,+Z does not fit the cell"}},
             // (The engine stops it: with the inversion of LATT 1 it makes no group.)
             {"an origin of no setting", {{"shelx.ins", replaced(ins, "SYMM 0.5-X", "SYMM 0.3-X")}}, {},
              {" * * * FATAL: shelx.ins line 5: the card \"SYMM 0.3-X,0.5+Y,0.5-Z\": the operator 1/3-X,1/2+Y,1/2-Z "
               "applied after -X,-Y,-Z gives 1/3+X,1/2-Y,1/2+Z",
               " >>> The set-up did not succeed: the earlier vq.mas, vq.inp, vq.hkl, vq.hkl.merged, key.table are kept "
               "unchanged"}},
             {"C10 on C9's site", {{"shelx.ins", replaced(ins, "C10   1     0.26210  0.54987 -0.09061", "C10   1     0.30101  0.58265  0.04215")}},
              {}, {"       C(9) and C(10) are 0.000 Angstrom apart, occupancies  1.000 + 1.000"}},
             {"labels too long", {{"shelx.ins", replaced(replaced(ins, "F1    3 ", "FLUORO1 3 "), "F2    3 ", "FLUORO2 3 ")}}, {},
              {"the atom label FLUORO1 does not fit the 8 characters of a label as F(LUORO1)"}},
         });
  // The engine's stop stands once on the screen (vqset showed it again from ERROR).
  put("shelx.ins", replaced(ins, "90.637 90", "180 90"));
  const auto once = vqtest::run_program(bin_dir + "/vqset", {"THPP", "shelx"});
  EXPECT_EQ(count(once.out, " * * * FATAL: CELL in shelx.ins line 2:"), 1u) << once.out;
  EXPECT_TRUE(has(once.out, " >>> Module VQSET ends in error"));
  put("shelx.ins", ins);
  // A directory where a result goes (it was set aside, and then stood in
  // the way of every later run): said before anything runs.
  fs::remove("vq.hkl.merged");
  fs::create_directory("vq.hkl.merged");
  const auto r = vqtest::run_program(bin_dir + "/vqset", {"THPP", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " * * * vqset: vq.hkl.merged is a directory (or no regular file)")) << r.out;
  EXPECT_TRUE(fs::is_directory("vq.hkl.merged"));
  for (const auto& f : files()) EXPECT_FALSE(has(f, "vqset-saved")) << f;
}

// A CH group over three parts (0.48, 0.33, 0.17) whose atoms overlap in a
// chain: C(15)-C(15A)-C(15B) 0.451 A apart in turn, H(15) 0.430 A from
// C(15B), no two of them more than 0.81 together.  The chain once counted
// as one site of 1.460, and vqnefa stopped the set-up (vqfit stopped a
// -nomod set-up alike).  It sets up and refines; with part 2 at 0.6 the
// pair C(15) and C(15A) holds 1.08 and the engine stops.
TEST_F(Vqset, DisorderOverlappingInAChainSetsUpAndRefines) {
  const std::string dir = fixtures + "/setup/chain/disorder-group";
  fs::copy_file(dir + "/shelx.ins", "shelx.ins");
  fs::copy_file(dir + "/shelx.hkl", "shelx.hkl");
  auto r = vqtest::run_program(bin_dir + "/vqset", {"DG", "shelx"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " * * * WARNING: shelx.ins: 3 pair(s) of atoms share one site (a split or mixed site):\n"
                         "       C(15) and C(15A) are 0.451 Angstrom apart, occupancies  0.480 + 0.330\n"
                         "       H(15) and C(15B) are 0.430 Angstrom apart, occupancies  0.480 + 0.170\n"
                         "       C(15A) and C(15B) are 0.451 Angstrom apart, occupancies  0.330 + 0.170\n"))
      << r.out;
  EXPECT_FALSE(has(r.out, "FATAL")) << r.out;
  r = vqtest::run_program(bin_dir + "/vqfit", {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Final R-Factor")) << r.out;

  std::string ins = get("shelx.ins");
  ins.replace(ins.find("10.33000"), 8, "10.60000");
  ins.replace(ins.find("10.33000"), 8, "10.60000");
  put("shelx.ins", ins);
  r = vqtest::run_program(bin_dir + "/vqset", {"DG", "shelx"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, " * * * FATAL: shelx.ins: atoms on one site whose occupancies add up to more than 1 (two "
                         "atoms where one can be):\n"
                         "       C(15) and C(15A) are 0.451 Angstrom apart, occupancies  0.480 + 0.600\n"))
      << r.out;
}

// Measured NaCl in 50 batches (scale groups): the merged reflections are all
// in group 1 and go with the merged parameter and master files, which the
// report names.  Refined with the batches' vq.inp, 49 scale factors had no
// reflection (the matrix could not be inverted, status 0): vqfit now stops
// naming them.  The compound id E5 reads as an exponent to a Fortran F
// read, and vqnefa once stopped on it.  An earlier refinement's vq.res is
// not the source of vq.inp.merged.
TEST_F(Vqset, BatchedDataAndTheirMergedFiles) {
  const std::string dir = fixtures + "/setup/chain/nacl-batches";
  fs::copy_file(dir + "/shelx.ins", "shelx.ins");
  fs::copy_file(dir + "/shelx.hkl", "shelx.hkl");
  put("vq.res", "left by an earlier refinement\n");
  auto r = vqtest::run_program(bin_dir + "/vqset", {"E5", "shelx"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0")) << r.out;
  EXPECT_TRUE(has(get("vq.inp"), "\n   E5       MODEL "));
  EXPECT_TRUE(has(r.out, "       \"vq.hkl.merged\" holds every reflection in scale group 1: refine it as\n"
                       "       \"vq.hkl\" with \"vq.inp.merged\" and \"vq.mas.merged\" (one scale factor) as\n"
                       "       \"vq.inp\" and \"vq.mas\"; \"vq.hkl\" goes with the \"vq.inp\" and \"vq.mas\" of\n"
                       "       its 50 scale factors.\n"))
      << r.out;
  EXPECT_TRUE(has(get("vq.inp"), "\nUSAGE      2   2  4   2   0  50"));
  ASSERT_TRUE(exists("vq.inp.merged") && exists("vq.mas.merged"));
  EXPECT_EQ(get("vq.inp.merged").substr(0, 200), get("vq.inp").substr(0, 200));

  fs::remove("vq.res");
  fs::rename("vq.hkl", "batches.hkl");
  fs::copy_file("vq.hkl.merged", "vq.hkl");
  r = vqtest::run_program(bin_dir + "/vqfit", {});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, " *** ERROR: Refined scale factor(s) 2-50 of 50: no accepted reflection of vq.hkl is in "
                         "their scale group(s).")) << r.out;
  EXPECT_FALSE(exists("vq.res"));
  for (const char* f : {"vq.inp", "vq.mas"}) fs::copy_file(std::string(f) + ".merged", f, fs::copy_options::overwrite_existing);
  r = vqtest::run_program(bin_dir + "/vqfit", {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "Final R-Factor")) << r.out;
}

// X-ray data beyond sin(theta)/lambda 1.99, where vqfit's scattering
// tables end: the report says that the template's SKIP line leaves the
// reflections beyond out (it told the user to set the limit the template
// now has), after -nomod too; neutron data (refined to their end) get no
// such warning.  The keyword file names the structure files.
TEST_F(Vqset, DataBeyondTheScatteringTables) {
  const std::string keys = "TITLE t\nCELL 10 10 10 90 90 90\nWAVE 0.71073\nLATT A P\nLOADPAR 2\n"
                           "C1 0.1 0.1 0.1 1 0.02\nO1 0.2 0.1 0.1 1 0.02\nLOADREF 6 6\n"
                           " 1 0 0 10.0 1.0 1\n 0 1 0 20.0 2.0 1\n 0 0 1 15.0 1.0 1\n 0 1 1 12.0 1.0 1\n"
                           " 42 0 0 1.0 0.5 1\n 2 0 0 9.0 1.0 1\nEND\n";
  const std::string beyond = " * * * WARNING: The data reach sin(theta)/lambda 2.100, beyond the 1.99 where the\n"
                             "       scattering-factor tables of vqfit end. The reflections beyond stay in\n"
                             "       vq.hkl; the SKIP line of vq.mas limits sin(theta)/lambda to 1.99\n"
                             "       (*sinthl 0. 1.99), so that vqfit leaves them out of the run.\n";
  const struct {
    Lines args;
    std::string keys;
    bool warned;
  } cases[] = {{{}, keys, true}, {{"t", "-nomod"}, keys, true}, {{}, "NEUTRON\n" + keys, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.substr(0, 8) + (c.args.empty() ? "" : " -nomod"));
    put("vq_set.inp", c.keys);
    const auto r = vqtest::run_program(bin_dir + "/vqset", c.args);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(has(r.out, beyond), c.warned) << r.out;
    EXPECT_FALSE(has(r.out, "stops at any other"));
    EXPECT_EQ(has(r.out, "Resolution is suitable"), c.warned);  // no verdict for neutron data
  }
}

// A keyword file without a LATT line goes through the whole chain: vq.mas
// gets the LATT C P the structure is taken in (vqsite, which reads no
// operator without a LATT card, stopped the chain).  Run again with a FILE
// line that names vq.hkl, set aside by then, the set-up stops at that line
// and the earlier results stay.
TEST_F(Vqset, KeywordFileWithoutLatticeAndOneNamingVqHkl) {
  const std::string keys = "TITLE t\nCELL 10 11 12 90 95 90\nWAVE MO\nSYMM -X, 1/2+Y, 1/2-Z\nLOADPAR 2\n"
                           "C1 0.1 0.2 0.3 1 0.02\nO1 0.3 0.2 0.1 1 0.02\n";
  put("vq_set.inp", keys + "LOADREF 3 6\n 1 0 0 10.0 1.0 1\n 0 1 0 20.0 2.0 1\n 1 1 1 15.0 1.0 1\nEND\n");
  const auto r = vqtest::run_program(bin_dir + "/vqset", {});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "vq_set.inp has no LATT line: the structure is taken as centrosymmetric and primitive"));
  EXPECT_TRUE(has(get("vq.mas"), "\nLATT  C P\nSYMM -X, 1/2+Y, 1/2-Z\n")) << get("vq.mas");
  EXPECT_TRUE(has(get("vq_site.out"), "SPACE GROUP number: 14")) << get("vq_site.out");
  const std::string hkl = get("vq.hkl"), mas = get("vq.mas");

  put("vq_set.inp", keys + "FILE ./vq.hkl\nLOADREF 3 6\nEND\n");
  const auto again = vqtest::run_program(bin_dir + "/vqset", {});
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(has(again.out, " * * * FATAL: vq_set.inp line 8: FILE ./vq.hkl names vq.hkl, a file the set-up "
                             "writes itself"))
      << again.out;
  EXPECT_EQ(get("vq.hkl"), hkl);
  EXPECT_EQ(get("vq.mas"), mas);
}

// A VANTI set-up through the whole chain: Li2O's list of 96 operators and
// its unique data with direction cosines.  Once vqnefa refused the SYMM
// cards of twelve numbers (cut at 80 columns) and vqsta stopped the set-up
// because a merged file could not hold the cosines of data that need no
// merging.
TEST_F(Vqset, VantiFilesThroughTheChain) {
  const std::string dir = fixtures + "/setup/published/li2o-vanti";
  for (const char* f : {"vanti.inp", "vanti.par", "vanti.hkl"}) fs::copy_file(dir + "/" + f, f);
  auto r = vqtest::run_program(bin_dir + "/vqset", {"LI2O", "vanti"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "VQSET    0   0   VQNEFA    0   0   VQSITE    0   0")) << r.out;
  EXPECT_FALSE(has(r.out, "VQSTA")) << r.out;  // no failure of the statistics
  EXPECT_TRUE(has(get("vq_sta.out"), "vq.hkl.merged not written: the data with direction cosines hold no equivalent"));
  EXPECT_FALSE(fs::exists("vq.hkl.merged"));
  EXPECT_TRUE(has(get("vq.hkl"), "NDAT   13"));
  // The scale alone against the data of the published model.
  r = vqtest::run_program(bin_dir + "/vqfit", {});
  ASSERT_EQ(r.status, 0) << r.out;
  const double rf2 = setuptest::final_r_f2(get("vq_fit.out"));
  EXPECT_GE(rf2, 0.0);
  EXPECT_LT(rf2, 0.005);
}

// A VANTI model kept as the files give it (-nomod): its dummy atom stays in
// vq.mas with O(1)'s second axis, which goes to it, and the refinement takes
// the frame.  Once the first dummy was DUM0, the engine's placeholder the
// merge takes out, and the axis named an atom vq.mas no longer held.
TEST_F(Vqset, VantiDummyAtomStaysWithTheAxesNamingIt) {
  for (const char* f : {"vanti.inp", "vanti.par", "vanti.hkl"})
    fs::copy_file(fixtures + "/setup/vanti/" + f, f);
  auto r = vqtest::run_program(bin_dir + "/vqset", {"VA", "vanti", "-nomod"});
  ASSERT_EQ(r.status, 0) << r.out;
  const Lines mas = vqtest::lines(get("vq.mas"));
  EXPECT_NE(std::find(mas.begin(), mas.end(), "DUM1      0.300000  0.300000  0.300000"), mas.end()) << get("vq.mas");
  EXPECT_TRUE(std::any_of(mas.begin(), mas.end(), [](const std::string& l) {
    return l.rfind("O(1)     C(1)      Z  O(1)     DUM1     Y   R", 0) == 0;
  })) << get("vq.mas");
  EXPECT_FALSE(has(get("vq.mas"), "DUM0"));
  r = vqtest::run_program(bin_dir + "/vqfit", {});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(get("vq_fit.out"), "DUM1")) << get("vq_fit.out");
}

// Unique data (one record per reflection) with their systematic absences:
// vq.hkl, the file vqfit refines, loses the absences vq_sta.out says
// removed, and holds what a merged file would (which goes, with the other
// merged files).  Once vq.hkl kept them and vqfit refined them.
TEST_F(Vqset, UniqueDataWithSystematicAbsences) {
  const std::string dir = fixtures + "/setup/chain/thpp-unique";
  fs::copy_file(dir + "/shelx.ins", "shelx.ins");
  fs::copy_file(dir + "/shelx.hkl", "shelx.hkl");
  auto r = vqtest::run_program(bin_dir + "/vqset", {"D20", "shelx"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "VQSET    0   0   VQNEFA    0   0   VQSITE    0   0")) << r.out;
  EXPECT_TRUE(has(get("vq_sta.out"), "     41 systematic absences removed."));
  const std::string comment = " * * * COMMENT: The 41 systematic absences listed in vq_sta.out were left out\n"
                              "       of vq.hkl (41 records).\n";
  EXPECT_TRUE(has(r.out, comment)) << r.out;
  EXPECT_TRUE(has(get("vqset.out"), comment));
  EXPECT_FALSE(has(r.out, "should be renamed")) << r.out;
  for (const char* f : {"vq.hkl.merged", "vq.inp.merged", "vq.mas.merged"}) EXPECT_FALSE(exists(f)) << f;
  const Lines hkl = vqtest::lines(get("vq.hkl"));
  ASSERT_FALSE(hkl.empty());
  EXPECT_EQ(hkl[0], "D20          F^2        NDAT    6");
  EXPECT_EQ(hkl.size(), 1u + 528u);
  EXPECT_EQ(std::count_if(hkl.begin() + 1, hkl.end(), p21n_absence), 0);

  r = vqtest::run_program(bin_dir + "/vqfit", {});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(get("vq_fit.out"), "  Reflections stored:      528 "));
}

// Both ions of NaCl lie on special positions (m-3m), so vqsite writes the
// master file; its VQSTA section keeps *absent, and the reflections the F
// lattice forbids (h, k, l of mixed parity), added to the measured data,
// leave the merged file and vq.hkl, while every other record stays.
TEST_F(Vqset, AbsencesLeaveTheDataOfAtomsOnSpecialPositions) {
  const std::string dir = fixtures + "/setup/chain/nacl-batches";
  fs::copy_file(dir + "/shelx.ins", "shelx.ins");
  const Lines measured = vqtest::lines(get(dir + "/shelx.hkl"));
  ASSERT_EQ(measured.size(), 8579u);  // 8578 records and the 0 0 0 end
  const Lines forbidden = {"   1   0   0   12.00    3.00   1", "   2   1   0    5.00    2.50   1",
                           "  -3   2   1    1.50    1.20   2"};
  Lines hkl(measured.begin(), measured.end() - 1);
  hkl.insert(hkl.begin() + 100, forbidden.begin(), forbidden.end());
  hkl.push_back(measured.back());
  std::string text;
  for (const std::string& l : hkl) text += l + "\n";
  put("shelx.hkl", text);
  const auto r = vqtest::run_program(bin_dir + "/vqset", {"E5", "shelx"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "VQSET    0   0   VQNEFA    0   0   VQSITE    0   0")) << r.out;
  EXPECT_TRUE(has(get("vq_site.out"), "atoms in special positions")) << get("vq_site.out");
  EXPECT_TRUE(has(get("vq.mas"), "\nSELECT   *merge  zero  remove  *absent  cryph\n"));
  const std::string sta = get("vq_sta.out");
  // Each under its standard index.
  for (const char* line : {" Reflection   0   0   1  is a systematic absence", " Reflection   0   1   2  is a systematic absence",
                           " Reflection   1   2   3  is a systematic absence"})
    EXPECT_TRUE(has(sta, line)) << line;
  EXPECT_TRUE(has(sta, "      3 systematic absences removed.")) << sta;
  EXPECT_TRUE(has(r.out, " * * * COMMENT: The 3 systematic absences listed in vq_sta.out were left out\n"
                         "       of vq.hkl (3 records).\n"))
      << r.out;
  const Lines out = vqtest::lines(get("vq.hkl"));
  ASSERT_EQ(out.size(), 1u + 8578u);
  auto mixed = [](const std::string& record) {
    std::istringstream in(record);
    int h = 0, k = 0, l = 0;
    return (in >> h >> k >> l) && !((h - k) % 2 == 0 && (k - l) % 2 == 0);
  };
  EXPECT_EQ(std::count_if(out.begin() + 1, out.end(), mixed), 0);
  const Lines merged = vqtest::lines(get("vq.hkl.merged"));
  ASSERT_FALSE(merged.empty());
  EXPECT_EQ(std::count_if(merged.begin() + 1, merged.end(), mixed), 0);
}

TEST_F(Vqset, EngineOnlyAndCleanOption) {
  // A compound name holding -clean is no option: the chain runs (and fails
  // without its input files), the earlier files stay.
  put_earlier();
  auto r = vqtest::run_program(bin_dir + "/vqset", {"x-clean", "shelx", "-nomod"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(has(r.out, ">>> Module VQSET ends in error")) << r.out;
  expect_earlier_unchanged();

  fs::copy_file(fixtures + "/thpp/thpp.ins", "shelx.ins");
  fs::copy_file(fixtures + "/thpp/thpp.hkl", "shelx.hkl");
  r = vqtest::run_program(bin_dir + "/vqset", {"THPP", "shelx", "-nomod"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, " * * * WARNING: Only module VQSET was executed."));
  EXPECT_TRUE(has(r.out, "VQSET    0   0   VQNEFA    0   0   VQSITE    0   0"));
  EXPECT_FALSE(has(r.out, "MODULE   VQNEFA"));
  EXPECT_TRUE(has(get("vq.mas"), "\nDUM0 "));  // the engine's own master file
  EXPECT_FALSE(exists("vq_site.out"));

  // -clean removes the set-up and runs nothing.
  put("nefa.inp", "x\n");
  r = vqtest::run_program(bin_dir + "/vqset", {"THPP", "shelx", "-clean"});
  EXPECT_EQ(r.status, 0);
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl", "nefa.inp", "vqset.out"}) EXPECT_FALSE(exists(f)) << f;
  EXPECT_TRUE(exists("shelx.ins"));
}

// A hydrogen atom far closer to its atom than any X-H bond (a misplaced
// or mislabelled one) is named with the distance on the console; at 0.84
// Angstrom (the fixture as it is) it is not.
TEST_F(Vqset, HydrogenAtomTooCloseToItsAtomIsNamed) {
  const std::string ins = get(fixtures + "/refine/riding/shelx.ins");
  const std::string h1 = "H1    3   0.16672   0.37571   0.16562";
  ASSERT_TRUE(has(ins, h1));
  put("shelx.hkl", "   1   0   0  100.00    1.00\n   0   1   1   90.00    1.00\n   0   0   0    0.00    0.00\n");
  for (const bool moved : {false, true}) {
    std::string text = ins;
    if (moved) text.replace(text.find(h1), h1.size(), "H1    3   0.19000   0.33000   0.16562");
    put("shelx.ins", text);
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) fs::remove(f);
    const auto r = vqtest::run_program(bin_dir + "/vqset", {"MOL", "shelx"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string report = r.out.substr(r.out.find("The following WARNINGS & COMMENTS"));
    EXPECT_EQ(has(report, " * * * WARNING: H(1) lies 0.537 Angstrom from O(1), closer than any X-H bond:\n"
                          "       check the position of H(1) in the structure file\n"),
              moved)
        << r.out;
    EXPECT_EQ(has(r.out, "closer than any X-H bond"), moved);
  }
}

TEST_F(Vqset, CifInputIsCheckedFirst) {
  fs::copy_file(fixtures + "/setup/mpole.cif", "vq.cif");
  fs::copy_file(fixtures + "/setup/mpole.fcf", "vq.fcf");
  // The engine alone keeps the CIF's multipole model; the whole chain
  // replaces it, and says so.
  const std::string replaced = " * * * WARNING: The CIF's multipole model was replaced by the set-up's defaults:\n"
                               "       neutral-atom populations, vqnefa's local axes and kappa sets, hydrogen\n"
                               "       atoms moved to standard X-H distances; vqset <name> cif -nomod keeps it\n";
  auto r = vqtest::run_program(bin_dir + "/vqset", {"mp", "cif"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, replaced)) << r.out;
  r = vqtest::run_program(bin_dir + "/vqset", {"mp", "cif", "-nomod"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(exists("vq.mas"));
  EXPECT_TRUE(has(get("vq.inp"), "  6.123400  0.000000  0.011000 -0.012000  0.013000"));  // O(1)'s populations
  EXPECT_FALSE(has(r.out, "multipole model was replaced")) << r.out;
  EXPECT_FALSE(exists("vcif.out"));

  // A reflection CIF with a syntax error stops the set-up before the engine.
  put_earlier();
  std::string fcf = get("vq.fcf");
  fcf += "\n_refln_extra_name_without_value\n";
  put("vq.fcf", fcf);
  r = vqtest::run_program(bin_dir + "/vqset", {"mp", "cif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " VCIF found 1 syntax errors")) << r.out;
  EXPECT_TRUE(has(r.out, " Please correct these syntax errors before proceeding"));
  EXPECT_FALSE(has(r.out, "MODULE   VQSET"));
  expect_earlier_unchanged();
  // The log holds the checker's report, as the screen does.
  const std::string log = get("vqset.out");
  EXPECT_TRUE(has(log, " VCIF found 1 syntax errors\n\n Please correct these syntax errors before proceeding\n")) << log;
  EXPECT_TRUE(has(log, " >>> The set-up did not succeed")) << log;

  // A quoted string not closed on its line (read on to the line's end by
  // the toolbox, once without a word): the line is named.
  fs::copy_file(fixtures + "/setup/mpole.fcf", "vq.fcf", fs::copy_options::overwrite_existing);
  put("vq.cif", vqtest::replaced(get("vq.cif"), "'Mo K\\a'", "'Mo K\\a"));
  r = vqtest::run_program(bin_dir + "/vqset", {"mp", "cif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " vq.cif line 12:\n  a quoted string not closed on its line")) << r.out;
  EXPECT_TRUE(has(r.out, " Please correct these syntax errors before proceeding"));
  expect_earlier_unchanged();
}

TEST_F(Vqset, UsageAndBareName) {
  auto r = vqtest::run_program(bin_dir + "/vqset", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " USAGE : vqset <name> shelx/cif/xtal"));
  // A keyword file names the structure files: the set-up runs on it, as
  // vqseteng does (it printed nothing and ended with status 1).
  put("vq_set.inp", "x\n");
  r = vqtest::run_program(bin_dir + "/vqset", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " >>> No command line arguments: the set-up reads the keyword file vq_set.inp")) << r.out;
  EXPECT_TRUE(has(r.out, " * * * FATAL: no atom was read: the set-up needs the atoms of a structure")) << r.out;
  fs::remove("vq_set.inp");

  // Started by its bare name, it finds its siblings along PATH.
  fs::copy_file(fixtures + "/thpp/thpp.ins", "shelx.ins");
  fs::copy_file(fixtures + "/thpp/thpp.hkl", "shelx.hkl");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin_dir + ":" + path).c_str(), 1);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("screen.txt", "w", stdout);
    ::execlp("vqset", "vqset", "THPP", "shelx", "-nomod", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << get("screen.txt");
  EXPECT_TRUE(exists("vq.mas"));
}

// ---- stub programs ---------------------------------------------------------------

// A directory with a link to the built vqset and stub programs beside it.
class Stubs : public Vqset {
public:
  void SetUp() override {
    Vqset::SetUp();
    fs::create_directory("bin");
    fs::create_symlink(bin_dir + "/vqset", "bin/vqset");
    fs::create_directory("work");
    fs::current_path("work");
    put_earlier();
  }

  static void stub(const std::string& name, const std::string& body) {
    const std::string file = "../bin/" + name;
    put(file, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  // An engine that writes its three files and a listing of n non-blank
  // lines; vq.hkl a copy of hkl when one is named.
  static void good_engine(int lines = 12, const std::string& hkl = "") {
    std::string body = "echo \"$@\" > engine.args\ncp executable.info engine.info 2>/dev/null\n"
                       "echo new > vq.mas\nprintf 'LIMITS\\nUSAGE 2 0 0 1 0 1 0 0 1 1 0 0 0 0\\n0 0 0 0 0 0 0 0\\n0 0 0 0 0 0\\n' > vq.inp\n" +
                       (hkl.empty() ? std::string("echo new > vq.hkl\n") : "cp " + hkl + " vq.hkl\n") +
                       ": > vq_set.out\n";
    for (int k = 1; k < lines; ++k) body += "echo 'listing line " + std::to_string(k) + "' >> vq_set.out\n";
    body += "echo ' * * *  Number of reflections:      10  * * *' >> vq_set.out\n";
    stub("vqseteng", body);
  }
  // vqnefa and vqsite that leave their results.
  static void good_nefa_and_site() {
    stub("vqnefa", "echo \"$@\" > nefa.args\ncp nefa.inp nefa.seen\n"
                   "printf 'ATOM     ATOM0\\nX\\nEND ATOM\\n' > vq_new.mas\n"
                   "printf 'USAGE 2 0 4 1 0 1 0 0 1 1 0 0 0 0\\na\\nb\\n' > vq_new.inp");
    stub("vqsite", "echo \"$@\" > site.args\necho site > vq_site.mas\necho site > vq_site.inp");
  }
  static void quiet_sta() { stub("vqsta", "echo \"$@\" > sta.args"); }

  vqtest::RunResult run(const Lines& args) { return vqtest::run_program("../bin/vqset", args); }
};

TEST_F(Stubs, EngineErrorLeavesTheEarlierFiles) {
  // The engine stops on an error it reports (exit status 1, message in ERROR).
  stub("vqseteng",
       "echo partial > vq.mas\n: > muabs.dat\necho ' * * * FATAL: shelx.ins cannot be opened' > ERROR\nexit 1");
  const auto r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " * * * FATAL: shelx.ins cannot be opened\n \n >>> Module VQSET ends in error\n")) << r.out;
  EXPECT_TRUE(has(r.out, " >>> The set-up did not succeed: the earlier vq.mas, vq.inp, vq.hkl are kept unchanged"));
  expect_earlier_unchanged();
  EXPECT_FALSE(exists("ERROR"));
  EXPECT_FALSE(exists("muabs.dat"));  // the failed set-up's absorption table
  // The log keeps the engine's message (it held the last line alone).
  EXPECT_TRUE(has(get("vqset.out"), " * * * FATAL: shelx.ins cannot be opened\n\n >>> Module VQSET ends in error\n"))
      << get("vqset.out");
  EXPECT_TRUE(has(get("vqset.out"), " >>> The set-up did not succeed"));
  // An engine that shows its stop as well (as the suite's programs do): the
  // message once on the screen, not again from ERROR.
  stub("vqseteng", "echo ' * * * FATAL: shelx.ins cannot be opened' | tee ERROR\nexit 1");
  const auto once = run({"test", "shelx"});
  EXPECT_EQ(once.status, 1);
  EXPECT_EQ(count(once.out, " * * * FATAL: shelx.ins cannot be opened"), 1u) << once.out;
  EXPECT_TRUE(has(once.out, " >>> Module VQSET ends in error")) << once.out;
  EXPECT_EQ(count(get("vqset.out"), " * * * FATAL: shelx.ins cannot be opened"), 1u) << get("vqset.out");
}

TEST_F(Stubs, ProgramsThatCannotStartOrAreKilled) {
  // No engine at all: a start failure (command status 1).
  auto r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " * * * WARNING: Failure in executing module VQSET")) << r.out;
  EXPECT_TRUE(has(r.out, "VQSET    1   0   VQNEFA    0   0   VQSITE    0   0"));
  expect_earlier_unchanged();

  // An engine file that is not executable cannot start either.
  put("../bin/vqseteng", "#!/bin/sh\nexit 0\n");
  r = run({"test", "shelx"});
  EXPECT_TRUE(has(r.out, "VQSET    1   0")) << r.out;
  expect_earlier_unchanged();

  // An engine killed by a signal: 128 + 9, the run-time error, its partial files gone.
  stub("vqseteng", "echo partial > vq.mas\n: > ERROR\nkill -9 $$");
  r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "VQSET    0 137   VQNEFA    0   0   VQSITE    0   0")) << r.out;
  EXPECT_TRUE(has(r.out, " * * * WARNING: Run time error in module VQSET!!   Program halted."));
  EXPECT_TRUE(has(r.out, " * * * WARNING: The file vq.inp could not be created !!"));
  EXPECT_TRUE(has(r.out, " * * * WARNING: The file vq.mas could not be created !!"));
  expect_earlier_unchanged();

  // vqnefa killed after a good engine run: the earlier files come back.
  good_engine();
  stub("vqnefa", "kill -9 $$");
  stub("vqsite", "echo site > vq_site.mas\necho site > vq_site.inp");
  quiet_sta();
  r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "VQSET    0   0   VQNEFA    0 137   VQSITE    0   0")) << r.out;
  EXPECT_TRUE(has(r.out, " * * * WARNING: Run time error in module VQNEFA!!   Check the results carefully."));
  expect_earlier_unchanged();
}

TEST_F(Stubs, FailingNefaOrSite) {
  good_engine();
  quiet_sta();
  // vqnefa reports an error: its files go, vqsite works on the engine's.
  stub("vqnefa", "echo x > vq_new.mas\necho x > vq_new.inp\necho ' * * * FATAL: no bonds' > ERROR\nexit 1");
  stub("vqsite", "cp vq.mas site.saw\necho site > vq_site.mas\necho site > vq_site.inp");
  auto r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " * * * FATAL: no bonds\n \n >>> Module VQNEFA ends in error")) << r.out;
  EXPECT_TRUE(has(get("vqset.out"), " * * * FATAL: no bonds\n\n >>> Module VQNEFA ends in error")) << get("vqset.out");
  EXPECT_EQ(get("site.saw"), "new\n");
  expect_earlier_unchanged();
  EXPECT_FALSE(exists("vq_new.mas"));

  // Without earlier files the failed set-up leaves none of its results.
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) std::remove(f);
  r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " >>> The set-up did not succeed: none of its result files is kept")) << r.out;
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl", "vq_site.mas", "vq_site.inp"}) EXPECT_FALSE(exists(f)) << f;
  put_earlier();

  // vqnefa shows its stop itself: once on the screen.
  stub("vqnefa", "echo ' ERROR *** RINGS *** no bonds' | tee ERROR\nexit 1");
  r = run({"test", "shelx"});
  EXPECT_EQ(count(r.out, " ERROR *** RINGS *** no bonds"), 1u) << r.out;
  EXPECT_TRUE(has(r.out, " >>> Module VQNEFA ends in error")) << r.out;
  put_earlier();

  // vqsite reports an error: its listing and first error line are shown.
  good_nefa_and_site();
  stub("vqsite", "echo 'site listing' > vq_site.out\necho x > vq_site.mas\n"
                 "printf ' * * * FATAL: bad symmetry\\nsecond line\\n' > ERROR\nexit 1");
  r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "site listing\n \n * * * FATAL: bad symmetry\n")) << r.out;
  EXPECT_TRUE(has(r.out, "VQSITE    0   1"));
  EXPECT_FALSE(exists("vq_site.mas"));
  EXPECT_FALSE(exists("ERROR"));
  expect_earlier_unchanged();
  // vqsite that shows its listing and stop itself (its console holds both):
  // neither again.
  stub("vqsite", "echo 'site listing' | tee vq_site.out\necho x > vq_site.mas\n"
                 "echo ' * * * FATAL: bad symmetry' | tee ERROR\nexit 1");
  r = run({"test", "shelx"});
  EXPECT_EQ(count(r.out, "site listing"), 1u) << r.out;
  EXPECT_EQ(count(r.out, " * * * FATAL: bad symmetry"), 1u) << r.out;
  expect_earlier_unchanged();

  // vqsite killed: not taken either.
  stub("vqsite", "echo x > vq_site.mas\necho x > vq_site.inp\nkill -9 $$");
  r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, "VQSITE    0 137")) << r.out;
  expect_earlier_unchanged();
}

TEST_F(Stubs, WhatEachProgramIsGiven) {
  good_engine();
  good_nefa_and_site();
  quiet_sta();
  stub("vqano", "exit 0");
  const auto r = run({"x;rm*$(id)", "shelx", "SCM", "-pseudo", "-v2", "NOSORT"});
  ASSERT_EQ(r.status, 0) << r.out;
  // The engine gets the words of the command line without -pseudo, none of
  // them with a shell meaning; vqsite -pseudo; vqnefa -nokappa; vqsta -silent.
  EXPECT_EQ(get("engine.args"), "x;rm*$(id) shelx SCM -v2 NOSORT\n");
  EXPECT_EQ(get("engine.info"), "../bin/vqano\n");
  EXPECT_EQ(get("nefa.args"), "-nokappa\n");
  EXPECT_EQ(get("site.args"), "-pseudo\n");
  EXPECT_EQ(get("sta.args"), "-silent\n");
  EXPECT_TRUE(has(get("nefa.seen"), "VQBANK  SCM\n"));
  EXPECT_TRUE(has(r.out, " * * * COMMENT: Pseudo-symmetry applied to multipole parameters"));
  EXPECT_EQ(get("vq.mas"), "site\n");
  for (const char* f : {"vq.mas.vqset-saved", "executable.info", "nefa.inp", "vq_new.mas", "WARNING", "ERROR"})
    EXPECT_FALSE(exists(f)) << f;
}

// Without arguments the engine reads the keyword file alone, and the chain
// goes on from its files as after any other source.
TEST_F(Stubs, KeywordFileWithoutArguments) {
  good_engine();
  good_nefa_and_site();
  quiet_sta();
  put("vq_set.inp", "SHELX\nEND\n");
  const auto r = run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(get("engine.args"), "\n");
  EXPECT_EQ(get("nefa.args"), "-nokappa\n");
  EXPECT_EQ(get("vq.mas"), "site\n");
}

// A word after the compound name that no program of the chain reads stops
// the front end before anything runs (status 1), naming the word, with the
// usage line: a misspelt source word left the engine looking for
// vq_set.inp, a misspelt option was dropped.  The earlier files stay.
// Time-of-flight data lose their absences like any other (once they were
// only named in a warning): the records of the others keep their
// wavelengths as the engine wrote them, and the merged files of unique data go.
TEST_F(Stubs, TimeOfFlightDataLoseTheirAbsences) {
  const std::string header = "test          F^2        NDAT    8";
  const Lines kept = {"    1    1    0  1      100.000        2.000 0.050000  0.8132",
                      "    0    2    0  1       40.000        1.000 0.050000  1.2031"};
  const std::string absent = "    0    1    0  1        0.300        1.000 0.050000  2.4062";
  put("tof.hkl", header + "\n" + kept[0] + "\n" + absent + "\n" + kept[1] + "\n");
  good_engine(12, "tof.hkl");
  good_nefa_and_site();
  // The operators vqsta reads (P2_1/c: 0k0 with k odd is absent) and its
  // listing, which says it removed the one absence.
  stub("vqsta", "printf 'CELL 0.8 5 6 7 90 100 90\\nLATT C P\\nSYMM -X, 1/2+Y, 1/2-Z\\n' > vq.mas\n"
                "printf '      1 systematic absences removed.    Mean I/sigma of absences =    0.30\\n"
                " There were no duplicate reflections.\\n' > vq_sta.out\n"
                "echo merged > vq.hkl.merged");
  const auto r = run({"test", "shelx"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(get("vq.hkl"), header + "\n" + kept[0] + "\n" + kept[1] + "\n");
  EXPECT_FALSE(exists("vq.hkl.merged"));
  EXPECT_TRUE(has(r.out, " * * * COMMENT: The 1 systematic absences listed in vq_sta.out were left out\n"
                         "       of vq.hkl (1 records).\n"))
      << r.out;
}

TEST_F(Stubs, UnknownWordsStopBeforeAnythingRuns) {
  good_engine();
  good_nefa_and_site();
  quiet_sta();
  const std::vector<std::pair<Lines, std::string>> refused = {
      {{"CU", "shelxx"}, "shelxx"},
      {{"test", "shelx", "-NoMod"}, "-NoMod"},  // options are lower or upper case
      {{"test", "shelx", "BB"}, "BB"},          // the bank is BBB
      {{"test", "cif", "-v"}, "-v"},            // -v with its level
      {{"test", "shelx", "nomod"}, "nomod"},
  };
  for (const auto& [args, word] : refused) {
    SCOPED_TRACE(word);
    const auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, " * * * vqset: unknown word on the command line: " + word + "\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n USAGE : vqset <name> shelx/cif/xtal {CR/BB/SCM/VM [CR]}")) << r.out;
    EXPECT_FALSE(exists("engine.args"));
    expect_earlier_unchanged();
  }
  for (const Lines& args : {Lines{"test", "SHELX", "cr", "-nosort", "-NOMOD"}, Lines{"test", "xtal", "-nocons", "-v3", "ZORA"},
                            Lines{"cif", "vanti", "-norenam", "-noxyzu", "-nomult", "-nokappa", "-nowrcon", "bbb"}}) {
    const auto r = run(args);
    EXPECT_FALSE(has(r.out, "unknown word")) << r.out;
    EXPECT_TRUE(exists("engine.args")) << args[1];
    std::remove("engine.args");
  }
}

TEST_F(Stubs, SavedFilesOfAnInterruptedRunStopTheNext) {
  good_engine();
  put("vq.inp.vqset-saved", "what an interrupted run set aside\n");
  const auto r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " * * * vqset: vq.inp.vqset-saved is left from an interrupted set-up")) << r.out;
  EXPECT_FALSE(exists("engine.args"));
  EXPECT_EQ(get("vq.inp.vqset-saved"), "what an interrupted run set aside\n");
  EXPECT_EQ(get("vq.inp"), "earlier vq.inp\n");
}

// A listing, the log or a work file of the chain whose name a directory
// has stops the run before anything is set aside (vq_sta.out as a directory
// lost the merged file with status 0); a log that cannot be written during
// the run stops it naming the log, and the earlier results go back.
TEST_F(Stubs, FilesOfTheChainThatCannotBeWritten) {
  good_engine();
  good_nefa_and_site();
  quiet_sta();
  put("vq.hkl.merged", "earlier merged\n");
  for (const char* f : {"vq_sta.out", "vqset.out", "vq_set.out", "listmerge.out", "WARNING"}) {
    SCOPED_TRACE(f);
    fs::create_directory(f);
    put(std::string(f) + "/keep", "x\n");
    const auto r = run({"test", "shelx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, std::string(" * * * vqset: ") + f + " is a directory (or no regular file): the set-up writes a "
                                                              "file of that name")) << r.out;
    EXPECT_FALSE(exists("engine.args"));
    EXPECT_TRUE(exists(std::string(f) + "/keep"));
    fs::remove_all(f);
    expect_earlier_unchanged();
    EXPECT_EQ(get("vq.hkl.merged"), "earlier merged\n");
  }
  // The log's name taken while the chain runs (it was not written, status 0).
  stub("vqseteng", "echo new > vq.mas\necho new > vq.inp\necho new > vq.hkl\necho listing > vq_set.out\nmkdir vqset.out");
  const auto r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has(r.out, " * * * vqset: cannot write its log vqset.out: it is a directory")) << r.out;
  EXPECT_TRUE(has(r.out, " >>> The set-up did not succeed: the earlier vq.mas, vq.inp, vq.hkl, vq.hkl.merged are kept "
                         "unchanged")) << r.out;
  EXPECT_FALSE(exists("nefa.args"));
  expect_earlier_unchanged();
  EXPECT_EQ(get("vq.hkl.merged"), "earlier merged\n");
}

// A signal to vqset (or to its process group) while a program of the chain
// runs ends that program, puts the earlier results back and ends vqset with
// 128 + the signal (it left the engine's unfinished files under the result
// names and the earlier ones under *.vqset-saved).  Each stub marks its start
// and then sleeps; vqset holds the signal back until it knows the program,
// so the signal sent once the mark is there always reaches it.
TEST_F(Stubs, SignalPutsTheEarlierResultsBack) {
  struct Case {
    const char* step;  // the stub that sleeps
    int signal;
    bool group;  // to the process group (else to vqset alone)
    const char* name;
  };
  for (const Case& c : {Case{"vqseteng", SIGTERM, false, "SIGTERM"}, Case{"vqnefa", SIGINT, true, "SIGINT"},
                        Case{"vqsta", SIGHUP, false, "SIGHUP"}}) {
    SCOPED_TRACE(c.step);
    good_engine();
    good_nefa_and_site();
    quiet_sta();
    put("vq.hkl.merged", "earlier merged\n");
    const bool sta = std::string(c.step) == "vqsta";
    stub(c.step, std::string("echo unfinished > ") + (sta ? "vq.hkl.merged" : "vq.mas") +
                     "\n: > muabs.dat\n: > started\nexec sleep 20");
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setpgid(0, 0);
      for (const int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
      const int fd = ::open("screen.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execl("../bin/vqset", "../bin/vqset", "test", "shelx", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    for (int k = 0; k < 3000 && !exists("started") && !ended; ++k) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      ::usleep(10000);
    }
    ASSERT_FALSE(ended) << get("screen.txt");
    ASSERT_TRUE(exists("started"));
    ASSERT_EQ(::kill(c.group ? -pid : pid, c.signal), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string out = get("screen.txt");
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << out;
    EXPECT_TRUE(has(out, std::string(" >>> The set-up was interrupted (") + c.name +
                             "): the earlier vq.mas, vq.inp, vq.hkl, vq.hkl.merged are kept unchanged")) << out;
    expect_earlier_unchanged();
    EXPECT_EQ(get("vq.hkl.merged"), "earlier merged\n");
    for (const char* f : {"vq_site.mas", "vq_new.mas", "nefa.inp", "executable.info", "muabs.dat"})
      EXPECT_FALSE(exists(f)) << f;
    std::remove("started");
  }
}

TEST_F(Stubs, ShortEngineListingSkipsTheLaterSteps) {
  good_engine(9);
  good_nefa_and_site();
  quiet_sta();
  const auto r = run({"test", "shelx"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(exists("nefa.args"));
  EXPECT_FALSE(exists("site.args"));
  EXPECT_EQ(get("vq.mas"), "new\n");
}

TEST_F(Stubs, CifCheckerReports) {
  good_engine();
  good_nefa_and_site();
  quiet_sta();
  put("vq.cif", "x\n");
  put("shelx.cif", "x\n");
  // Status 1 with "VCIF found 0 syntax ..." in the report: the set-up goes on;
  // only vq.cif is checked, and no reflection CIF exists.
  stub("vqvcif", "echo \"$@\" >> vcif.args\necho ' VCIF found 0 syntax errors in this file' > vcif.out\nexit 1");
  auto r = run({"test", "cif"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(get("vcif.args"), "vq.cif\n");
  EXPECT_FALSE(exists("vcif.out"));

  // A clean structure CIF and a reflection CIF with errors: stopped after the
  // reflection CIF's report, each line shown after one blank.
  for (const char* f : {"vcif.args", "engine.args"}) std::remove(f);
  put_earlier();
  put("vq.fcf", "x\n");
  stub("vqvcif", "echo \"$@\" >> vcif.args\ncase \"$1\" in *fcf) printf 'line 3: bad\\nVCIF found 1 syntax errors\\n' "
                 "> vcif.out; exit 1;; esac\nexit 0");
  r = run({"test", "cif"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(get("vcif.args"), "vq.cif\nvq.fcf\n");
  EXPECT_TRUE(has(r.out, " line 3: bad\n VCIF found 1 syntax errors\n \n Please correct these syntax errors before proceeding"))
      << r.out;
  EXPECT_FALSE(exists("engine.args"));
  expect_earlier_unchanged();
}

// A keyword file that names CIF files (no source word on the command line)
// gets the CIF check of `vqset ID cif` (it went to the engine unchecked);
// a CIF line beside a source word is not read by the engine, nor checked.
TEST_F(Stubs, KeywordFileNamingCifIsChecked) {
  good_engine();
  good_nefa_and_site();
  quiet_sta();
  put("vq.cif", "x\n");
  stub("vqvcif", "echo \"$@\" >> vcif.args\nprintf 'line 2: bad\\nVCIF found 1 syntax errors\\n' > vcif.out\nexit 1");
  const struct {
    Lines args;
    std::string keys;
    bool checked;
  } cases[] = {
      {{}, "! the structure\ntitle t\n  cif  ! vq.cif and vq.fcf\nEND\n", true},
      {{"test"}, "CIF\n", true},
      {{}, "SHELX\nEND\nCIF\n", false},
      {{"test", "shelx"}, "CIF\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    for (const char* f : {"vcif.args", "engine.args"}) std::remove(f);
    put_earlier();
    put("vq_set.inp", c.keys);
    const auto r = run(c.args);
    EXPECT_EQ(exists("vcif.args"), c.checked) << r.out;
    EXPECT_EQ(r.status, c.checked ? 1 : 0) << r.out;
    EXPECT_EQ(has(r.out, " Please correct these syntax errors before proceeding"), c.checked);
    EXPECT_NE(exists("engine.args"), c.checked);
  }
}

// vqset's own reading of the chain's files, on a chain of stubs that pass on
// files of the working directory: the parameter file of vqnefa (eng.* are
// the engine's, new.* vqnefa's).  A file that cannot be merged stops the
// set-up with status 1, names the file and line, and the results of the good
// run before stay.
TEST_F(Stubs, BadChainFiles) {
  stub("vqseteng", "cp eng.mas vq.mas\ncp eng.inp vq.inp\necho hkl > vq.hkl\ncp eng.out vq_set.out");
  stub("vqnefa", "cp eng.mas vq_new.mas\ncp new.inp vq_new.inp");
  stub("vqsite", "cp vq.mas vq_site.mas\ncp vq.inp vq_site.inp");
  quiet_sta();
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) std::remove(f);
  const std::string inp = get(fixtures + "/companions/thpp/vq.res");
  std::string listing;
  for (int k = 1; k < 12; ++k) listing += "listing line " + std::to_string(k) + "\n";
  listing += " * * *  Number of reflections:      10  * * *\n";
  const std::string dummy = "   0.0000000000   0.0000000000   0.0000000000\n";
  using vqtest::binary;
  using vqtest::replaced;
  const std::string not_taken = ": the results of VQNEFA are not taken";
  vqtest::expect_refused(
      {"../bin/vqset",
       {"test", "shelx"},
       {{"eng.mas", get(fixtures + "/companions/thpp/vq.mas")}, {"eng.inp", inp}, {"eng.out", listing}, {"new.inp", inp}},
       {"vqset.out", "sta.args", "WARNING", "key.table"},
       {}},
      {
          {"truncated", {{"new.inp", vqtest::cut_before(inp, "USAGE")}}, {}, {" * * * vq_new.inp holds no USAGE line" + not_taken}},
          {"binary file", {{"new.inp", binary(3000)}}, {}, {" * * * vq_new.inp, line 1: control byte 11" + not_taken}},
          {"10 000-character line", {{"new.inp", replaced(inp, "F(1)  ", "F(1) " + std::string(10000, '1'))}}, {},
           {" * * * vq_new.inp, line 11: longer than 255 characters" + not_taken}},
          {"1e999", {{"new.inp", replaced(inp, dummy, "   1e999 0 0\n")}}, {},
           {" * * * vq_new.inp, line 10: no coordinates of a dummy atom" + not_taken}},
          {"NaN", {{"new.inp", replaced(inp, dummy, "   0 NaN 0\n")}}, {},
           {" * * * vq_new.inp, line 10: no coordinates of a dummy atom" + not_taken}},
          {"negative dummy count", {{"new.inp", replaced(inp, "   1  10  1\n", "   1  10 -1\n")}}, {},
           {" * * * vq_new.inp, line 7: the USAGE line does not read" + not_taken}},
          {"huge dummy count", {{"new.inp", replaced(inp, "   1  10  1\n", "   1  10 99999999\n")}}, {},
           {" * * * vq_new.inp, line 11: no coordinates of a dummy atom" + not_taken}},
          {"missing parameter file of the engine", {}, {"eng.inp"}, {"The file vq.inp could not be created"}},
      });
}

}  // namespace
