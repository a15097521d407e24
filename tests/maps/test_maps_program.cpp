// The vqmaps program as a whole on the thpp Fourier file: the listing of a
// run, the files left behind by a normal and by a fatal stop (no scratch
// file anywhere), and the stops of its driver.  The maps themselves:
// test_maps_sum.cpp.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <map>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../refine/run_program.hpp"
#include "../common/bad_input_table.hpp"
#include "common/fortran_format.hpp"
#include "maps/smergn.hpp"
#include "maps/vqmaps.hpp"
#include "maps_fixture.hpp"

namespace fs = std::filesystem;

namespace {

const std::string fixtures = std::string(VQ_FIXTURES_DIR) + "/maps/fourier/";

class Program : public vqtest::ScratchDir {
protected:
  // thpp's general cards with a VQMAPS section of the given lines.
  void thpp(const std::string& section, bool with_fou = true) {
    put("vq.mas", get(fixtures + "thpp.mas") + "   MODULE *VQMAPS\n" + section + "   END VQMAPS\n");
    if (with_fou) fs::copy_file(fixtures + "vq.fou", "vq.fou");
    fs::copy_file(fixtures + "vq.res", "vq.res");
  }
  vqtest::RunResult run(const std::vector<std::string>& args = {"THPP"}) {
    auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqmaps", args);
    listing = get("vq_maps.out");
    return r;
  }
  bool listed(const std::string& text) const { return listing.find(text) != std::string::npos; }
  std::string listing;
};

TEST_F(Program, ThppListingShowsSetupCoefficientsExpansionAndSort) {
  thpp("SELECT   *fobs *fmod1 fmod2 print snlmin 0. snlmax 2.\nGRID *crystal\nLIMITS nx 11 ny 11 nz 2\n");
  const auto r = run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(listed("!                 <<< V Q M A P S >>> $Revision: 2024.1a (Dec 23 2024)$        !\n"));
  EXPECT_TRUE(listed("\n Compound ID: THPP    Model ID:         "));
  EXPECT_TRUE(listed("            6.919600      14.574900       9.724800         90.000         90.637         90.000"));
  EXPECT_TRUE(listed(" SYMM  4      1/2 + X, 1/2 - Y, 1/2 + Z"));
  EXPECT_TRUE(listed("\n ISST =    1    0    0\n Indices are permuted :  1 3 2\n"));
  EXPECT_TRUE(listed("\n Fourier coefficients : FOBS  - FMOD1\n Nref   =    0\n Ntapin =   25\n"));
  EXPECT_TRUE(listed("\n Minimum sin(theta)/lambda (sntlmin) = 0.00\n Maximim sin(theta)/lambda (sntlmax) = 2.00\n"));
  // The counts of the expansion by numpy (tests/maps/thpp_reference.txt).
  const int terms = int(vqtest::reference_number("terms"));
  // The absences of P2_1/n (h0l with h + l odd, 0k0 with k odd) are counted first.
  EXPECT_TRUE(listed(vq::ff::format("(' The ',i0,' records of reflections the space group forbids (systematic "
                                    "absences) were left out.'//' The ',i0,' independent reflections have been "
                                    "expanded to ',i0,' terms.'/)",
                                    int(vqtest::reference_number("absent")),
                                    int(vqtest::reference_number("independent")), terms)));
  EXPECT_TRUE(listed(vq::ff::format("(' F(000) reflection record read from vq.fou. F(000) = ',f10.2)",
                                    vqtest::reference_number("f000"))));
  EXPECT_TRUE(listed("*****  SORT\n\n TITLE THPP"));
  EXPECT_TRUE(listed(vq::ff::format("(1x,'Number of reflections sorted ',i10/1x,'Number of reflections measured in "
                                    "one octant ',i10)",
                                    terms, int(vqtest::reference_number("octant")))));
  EXPECT_TRUE(listed("\n   h  l  k           A1      A2      A3      A4      B1      B2      B3      B4\n"));
  EXPECT_TRUE(listed(" Elapsed CPU time : "));
  EXPECT_TRUE(listed("\n***** FSUM\n"));
  EXPECT_FALSE(listed("***** FPRINT"));
  EXPECT_EQ(files(), (std::vector<std::string>{"vq.fou", "vq.mas", "vq.res", "vq_maps.grd", "vq_maps.out",
                                               "vqgrid_3D_MAPS.matrix"}));
}

TEST_F(Program, FatalStopsLeaveNoScratchFile) {
  struct Case {
    std::string section;
    bool fou;
    std::string listed, screen;
  };
  const std::vector<Case> cases = {
      {"SELECT *fobs\n", false, " *** Open error on fourier file (vq.fou):", ""},
      {"SELECT fobs\n", true, "", " No valid selection"},
      {"GRID\n", true, "", "Error: Key \"SELECT\" not found in master file (specific section)."},
      {"SELECT *fobs\n", true, " * * * Read error on Fourier file:", "Truncated record 21 of file vq.fou"},
  };
  for (const Case& k : cases) {
    for (const auto& f : files()) fs::remove(f);
    thpp(k.section, k.fou);
    if (&k == &cases.back()) fs::resize_file("vq.fou", 1000);
    const auto r = run();
    EXPECT_EQ(r.status, 1) << k.section;
    if (!k.listed.empty()) { EXPECT_TRUE(listed(k.listed)) << k.section << listing; }
    EXPECT_NE(r.out.find(k.screen), std::string::npos) << k.section << r.out;
    std::vector<std::string> want = {"vq.mas", "vq.res", "vq_maps.out"};
    if (k.fou) want.insert(want.begin(), "vq.fou");
    EXPECT_EQ(files(), want) << k.section;
  }
}

// A run that makes no map writes no grid-orientation file either: it
// would pass for the orientation of an earlier map.
TEST_F(Program, RunWithoutMasterFileOrListingWritesNoMatrixFile) {
  put("vqgrid_3D_MAPS.matrix", "earlier\n");
  const auto r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(listed("VQMAPS not selected in master file\n")) << listing;
  EXPECT_TRUE(listed(" * * * open error on master file (): "));
  EXPECT_EQ(get("vqgrid_3D_MAPS.matrix"), "earlier\n");
  fs::remove_all("vq_maps.out");
  fs::create_directory("vq_maps.out");
  thpp("SELECT *fobs\n");
  const auto r2 = run();
  EXPECT_EQ(r2.status, 1);
  EXPECT_NE(r2.out.find(" * * * open error on output file (vq_maps.out):"), std::string::npos) << r2.out;
  EXPECT_NE(r2.out.find(" Elapsed CPU time : "), std::string::npos);
  EXPECT_EQ(get("vqgrid_3D_MAPS.matrix"), "earlier\n");
}

// A Fourier file of the first n records of the fixture, record k (from 1)
// replaced by hkl and values.
std::string fou_with(std::size_t n, std::size_t k, std::array<int, 3> hkl, std::array<float, 7> v) {
  std::string f;
  {
    std::ifstream in(fixtures + "vq.fou", std::ios::binary);
    f.assign(std::istreambuf_iterator<char>(in), {});
  }
  f.resize(48 * n);
  char rec[40];
  std::memcpy(rec, hkl.data(), 12);
  std::memcpy(rec + 12, v.data(), 28);
  std::memcpy(f.data() + 48 * (k - 1) + 4, rec, 40);
  return f;
}

// The faults every program's inputs are tried with: status 1, the file (and
// line or record) named on the screen or in the listing, the map and matrix
// files of the good run kept.  The master file's reader is lenient with
// control bytes (read as blanks) for every program: a binary master file is
// met as one without CELL.  The parameter file lends
// its atoms to the map; it must read to its end.
TEST_F(Program, BadInputTable) {
  using vqtest::binary;
  using vqtest::replaced;
  const std::string mas = get(fixtures + "thpp.mas") +
                          "   MODULE *VQMAPS\nSELECT   *fobs *fmod1 fmod2 print snlmin 0. snlmax 2.\nGRID *crystal\n"
                          "LIMITS nx 11 ny 11 nz 2\n   END VQMAPS\n";
  // Records 2 to 400 of the fixture and its last, F(000), which closes the file.
  const std::string whole = get(fixtures + "vq.fou");
  const std::string fou = whole.substr(48, 48 * 399) + whole.substr(whole.size() - 48);
  const std::string res = get(fixtures + "vq.res");
  const float nan = std::numeric_limits<float>::quiet_NaN();
  vqtest::expect_refused(
      {"vqmaps", {}, {{"vq.mas", mas}, {"vq.fou", fou}, {"vq.res", res}}, {"vq_maps.out"}, {"vq_maps.out"}},
      {
          {"truncated Fourier file", {{"vq.fou", fou.substr(0, 1000)}}, {}, {"Truncated record 21 of file vq.fou"}},
          {"Fourier file cut at a record boundary", {{"vq.fou", fou.substr(0, 48 * 250)}}, {},
           {"Fourier file vq.fou: the file ends after record 250 without the record 0 0 0 (F(000)) that closes a "
            "Fourier file: it is cut short"}},
          {"binary Fourier file", {{"vq.fou", binary(3000)}}, {}, {"Truncated record 1 of file vq.fou"}},
          {"empty Fourier file", {{"vq.fou", ""}}, {}, {" RIP : no reflections in the Fourier file vq.fou"}},
          {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"Key \"CELL\" not found in master file"}},
          {"1e999 grid", {{"vq.mas", replaced(mas, "nx 11", "nx 1e999")}}, {},
           {"1E999 is no finite number on the line \"LIMITS nx 1e999 ny 11 nz 2\""}},
          {"NaN limit", {{"vq.mas", replaced(mas, "snlmax 2.", "snlmax NaN")}}, {}, {"NAN is no finite number"}},
          {"NaN cell", {{"vq.mas", replaced(mas, "CELL      6.9196", "CELL         NaN")}}, {},
           {"Wrong number of numeric fieldsin master file CELL entry"}},
          {"NaN coefficient", {{"vq.fou", fou_with(401, 6, {1, 2, 3}, {nan, 1, 0, 0, 0, 0, 0}).substr(48)}}, {},
           {"Fourier file vq.fou: record 5 holds a value without a finite value"}},
          {"negative count", {{"vq.mas", replaced(mas, "nx 11", "nx -11")}}, {},
           {"VQMAPS GRID: NX = -11; a whole number, at least 1, at most 10000 on the line \"LIMITS nx -11 ny 11 nz 2\""}},
          {"huge count", {{"vq.mas", replaced(mas, "nx 11", "nx 99999999999")}}, {},
           {"VQMAPS GRID: NX = 99999999999; a whole number, at least 1, at most 10000"}},
          {"count that is no whole number", {{"vq.mas", replaced(mas, "nx 11", "nx 2.5")}}, {},
           {"VQMAPS GRID: NX = 2.5; a whole number, at least 1, at most 10000 on the line \"LIMITS nx 2.5 ny 11 nz 2\""}},
          {"limits out of order", {{"vq.mas", replaced(mas, "LIMITS nx 11", "LIMITS xmin 0.9 xmax 0.1 nx 11")}}, {},
           {"VQMAPS GRID: the limits along X are out of order: XMIN 0.9 lies above XMAX 0.1 on the line \"LIMITS xmin "
            "0.9 xmax 0.1 nx 11 ny 11 nz 2\""}},
          {"missing Fourier file", {}, {"vq.fou"}, {"Open error on fourier file (vq.fou)"}},
          {"huge amplitude", {{"vq.fou", fou_with(401, 6, {1, 2, 3}, {3e38f, 1, 0, 0, 0, 0, 0}).substr(48)}}, {},
           {"Fourier file vq.fou: record 5: FOBS = ", "is beyond 1000000000 (no structure factor is that large)"}},
          {"negative sigma", {{"vq.fou", fou_with(401, 6, {1, 2, 3}, {5, -1, 0, 0, 0, 0, 0}).substr(48)}}, {},
           {"Fourier file vq.fou: record 5: SIGFOBS = -1 is below 0"}},
          {"CELL of five numbers", {{"vq.mas", replaced(mas, "90.637    90.000", "90.637")}}, {},
           {"vq.mas: the CELL card \"CELL      6.9196   14.5749    9.7248    90.000    90.637\" holds 5 numbers"}},
          {"lattice letter Q", {{"vq.mas", replaced(mas, "LATT  C P", "LATT  C Q")}}, {},
           {"vq.mas: the card \"LATT  C Q\" does not read: the lattice type Q is none of P, A, B, C, I, F, R"}},
          {"SYMM card with a slip", {{"vq.mas", replaced(mas, "0.5+Y", "0.5+Q")}}, {},
           {"vq.mas: the card \"SYMM 0.5-X,0.5+Q,0.5-Z\" does not read: the character 'Q' stands in no operator"}},
          {"four-fold axis in a monoclinic cell", {{"vq.mas", replaced(mas, "SYMM 0.5-X,0.5+Y,0.5-Z", "SYMM -Y,X,Z")}}, {},
           {"vq.mas: the card \"SYMM -Y,X,Z\": the symmetry operator -Y,+X,+Z does not fit the cell (6.9196 14.5749 "
            "9.7248 90 90.637 90)"}},
          {"misspelt LIMITS keyword", {{"vq.mas", replaced(mas, "nz 2", "nzz 2")}}, {},
           {"VQMAPS GRID: the keyword NZZ is none of XMIN, XMAX, YMIN, YMAX, ZMIN, ZMAX, NX, NY, NZ"}},
          {"misspelt line", {{"vq.mas", replaced(mas, "LIMITS nx", "LIMTS nx")}}, {},
           {"VQMAPS GRID: the line is none of TRAN, ROTA, LIMITS, PERM, APPLY on the line \"LIMTS nx 11 ny 11 nz 2\""}},
          {"PERM of two alike", {{"vq.mas", replaced(mas, "LIMITS nx", "PERM X X Z\nLIMITS nx")}}, {},
           {"the axes of the PERM line are no permutation of X, Y, Z"}},
          {"shift far away", {{"vq.mas", replaced(mas, "LIMITS nx", "TRAN 1e300 0 0\nLIMITS nx")}}, {},
           {"VQMAPS GRID: the shift 1e+300 lies beyond +-1000"}},
          {"APPLY of an operator not there", {{"vq.mas", replaced(mas, "LIMITS nx", "APPLY 9 0 0 0 ALL\nLIMITS nx")}}, {},
           {"APPLY line \"APPLY 9 0 0 0 ALL\": symmetry operation 9 outside 1 to 4"}},
          {"point translated far away",
           {{"vq.mas", replaced(mas, "GRID *crystal\n",
                                "GRID *3-points\nATOM     label C(4) symm 1 trans 1e9 0 0\nATOM     label C(2)\n"
                                "ATOM     label C(10)\n")}},
           {},
           {"VQMAPS GRID: the translation 1000000000 lies beyond +-100 on the line"}},
          // The set-up's template line with the placeholder's word LABEL deleted.
          {"ATOM line without LABEL",
           {{"vq.mas", replaced(mas, "GRID *crystal\n",
                                "GRID *3-points\nATOM     C(4) symm 1 trans 0 0 0 *mark on plot\n"
                                "ATOM     label C(2)\nATOM     label C(10)\n")}},
           {},
           {"VQMAPS GRID: the ATOM line names atom C(4) without the word LABEL before it (ATOM LABEL C(4) ...) on the "
            "line \"ATOM     C(4) symm 1 trans 0 0 0 *mark on plot\""}},
          // Numbers are taken in the order they stand: a word among them
          // handed its place to the next number.
          {"a word among the coordinates",
           {{"vq.mas", replaced(mas, "GRID *crystal\n",
                                "GRID *3-points\nXYZ P2 0.1 abc 0.3 symm 1 trans 0 0 0 *mark on plot\n"
                                "ATOM     label C(2)\nATOM     label C(10)\n")}},
           {},
           {"VQMAPS GRID: the word \"abc\" stands among the coordinates of the XYZ line (XYZ name x y z) on the line "
            "\"XYZ P2 0.1 abc 0.3 symm 1 trans 0 0 0 *mark on plot\""}},
          {"a word among the numbers of trans",
           {{"vq.mas", replaced(mas, "GRID *crystal\n",
                                "GRID *3-points\nATOM     label C(4) trans 0 x 0 symm 2\nATOM     label C(2)\n"
                                "ATOM     label C(10)\n")}},
           {},
           {"VQMAPS GRID: trans takes 3 numbers right after it, and \"x\" stands there"}},
          {"SNLMIN above SNLMAX", {{"vq.mas", replaced(mas, "snlmin 0. snlmax 2.", "*snlmin 1.5 *snlmax 0.5")}}, {},
           {"VQMAPS section of vq.mas: SNLMIN = 1.5 is not below SNLMAX = 0.5: no reflection would be left"}},
          {"parameter file without its last line", {{"vq.res", res.substr(0, res.rfind('\n', res.size() - 2) + 1)}},
           {}, {"end of file vq.res, line "}},
      });
}

// The values of a grid file.
std::vector<double> grid_values(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line) && line != "! Values") {
  }
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The Fobs maps of vqmaps and vqrsd from one Fourier file are one map, on
// the absolute scale that the 0 0 0 record gives them (F(000)/V = 0.430
// e/A^3 for thpp): both against a numpy sum with F(000), cctbx's expansion
// to P1 (tests/maps/make_fobs_reference.py), at 210 points of vqrsd's 0.3 A
// grid that a vqmaps box on the crystal axes holds as well.
TEST_F(Program, FobsMapsOfVqmapsAndVqrsdAgreeOnTheAbsoluteScale) {
  const std::string thpp = std::string(VQ_FIXTURES_DIR) + "/maps/rsd/thpp/";
  fs::copy_file(thpp + "vq.fou", "vq.fou");
  fs::copy_file(thpp + "vq.res", "vq.res");
  put("vq.mas", get(fixtures + "thpp.mas") +
                    "   MODULE *VQRSD\nSELECT *fobs fmod1 fmod2 snlmin 0. snlmax 2. *sig 0. phase 0.\n"
                    "SELECT gridsize 0.3 scale 1. npeak 0 nhole 0 *gridf\n   END VQRSD\n"
                    "   MODULE *VQMAPS\nSELECT *fobs\nGRID *cryst\n"
                    "LIMITS xmin 0 xmax 0.25 nx 7 ymin 0 ymax 0.1 ny 6 zmin 0 zmax 0.125 nz 5\n   END VQMAPS\n");
  const auto rr = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqrsd", {"THPP"});
  ASSERT_EQ(rr.status, 0) << rr.out;
  const auto rm = run();
  ASSERT_EQ(rm.status, 0) << rm.out;
  const std::vector<double> fft = grid_values("vq_rsd.grd"), sum = grid_values("vq_maps.grd");
  ASSERT_EQ(fft.size(), 24u * 50u * 32u);
  ASSERT_EQ(sum.size(), 7u * 6u * 5u);

  std::ifstream in(VQ_SOURCE_DIR "/tests/maps/fobs_reference.txt");
  std::string word;
  double f000 = 0, volume = 0, offset = 0;
  in >> word >> f000 >> word >> volume >> word >> offset;
  EXPECT_NEAR(offset, 0.430301, 1e-6);
  int n = 0;
  for (int i, j, k; in >> i >> j >> k;) {
    double want = 0;
    in >> want;
    // vq_rsd.grd: sections along b, x outer, z inner; vq_maps.grd: z, then y, x fastest.
    EXPECT_NEAR(fft[std::size_t((j * 24 + i) * 32 + k)], want, 2e-6) << i << " " << j << " " << k;
    EXPECT_NEAR(sum[std::size_t((k * 6 + j) * 7 + i)], want, 2e-6) << i << " " << j << " " << k;
    ++n;
  }
  EXPECT_EQ(n, 210);
}

// A result that cannot be written (a directory of its name) stops the run
// naming it, and the other takes no place of an earlier one.
TEST_F(Program, ResultsInTheWayStopTheRun) {
  thpp("SELECT   *fobs *fmod1 fmod2 snlmin 0. snlmax 2.\nGRID *crystal\nLIMITS nx 5 ny 5 nz 1\n");
  ASSERT_EQ(run().status, 0);
  const std::vector<std::string> results = {"vq_maps.grd", "vqgrid_2D_MAPS.matrix"};
  std::map<std::string, std::string> good;
  for (const std::string& f : results) good[f] = get(f);
  for (const std::string& blocked : results) {
    SCOPED_TRACE(blocked);
    fs::remove(blocked);
    fs::create_directory(blocked);
    const auto r = run();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(blocked), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("21"), std::string::npos) << r.out;
    for (const std::string& f : results) {
      if (f != blocked) { EXPECT_EQ(get(f), good[f]) << f; }
    }
    fs::remove(blocked);
    put(blocked, good[blocked]);
  }
}

// Link targets of the open descriptors of this process.
std::vector<std::string> open_files() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    char buf[4096];
    const ssize_t n = ::readlink(e.path().c_str(), buf, sizeof buf - 1);
    if (n > 0) out.emplace_back(buf, std::size_t(n));
  }
  return out;
}

// The scratch channels are files without a name from the moment they are
// opened, so that nothing of them can outlive the process, however it ends.
TEST_F(Program, ScratchChannelsHaveNoNameInTheFileSystem) {
  const auto before = open_files();
  for (int unit : {21, 22, 24}) vq::vqmaps::open_scratch(unit);
  vq::OpenOptions direct;
  direct.status = vq::Status::scratch;
  direct.form = vq::Form::unformatted;
  direct.recl = 1024;
  ASSERT_EQ(vq::units().open(23, "", direct), 0);
  int unnamed = 0;
  for (const std::string& f : open_files()) {
    if (std::find(before.begin(), before.end(), f) != before.end()) continue;
    if (f.find("(deleted)") != std::string::npos) ++unnamed;
    else if (f.rfind("/", 0) == 0) ADD_FAILURE() << "scratch file with a name: " << f;
  }
  EXPECT_EQ(unnamed, 4);
}

}  // namespace
