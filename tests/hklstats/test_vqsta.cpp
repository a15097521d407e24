// The built vqsta run in a fresh working directory: thpp's statistics
// against cctbx, the command line, and the stops.
#include "hklstats_fixture.hpp"
#include "../common/bad_input_table.hpp"

#include <cmath>
#include <map>
#include <regex>

#include "hklstats/vqsta.hpp"

namespace {

class Program : public hklstatstest::WorkDir {
public:
  void thpp() {
    copy_fixture("hklstats/thpp.mas", "vq.mas");
    copy_fixture("thpp/thpp.hkl", "thpp.hkl");
  }
};

TEST_F(Program, ThppStatisticsAgreeWithCctbx) {
  thpp();
  ASSERT_EQ(run({"thpp.hkl"}), 0) << get("screen.txt");
  const std::string out = get("vq_sta.out");
  EXPECT_TRUE(has_line(out, "  14205 reflections read in format : shelx")) << out;
  EXPECT_TRUE(has_line(out, " Suggested lattice type is P"));
  // The nine shells: theta edges, counts, band percentages and <I/sig(I)>.
  const auto shells = reference("shell");
  ASSERT_EQ(shells.size(), 9u);
  const auto v = lines(out);
  auto row = std::find_if(v.begin(), v.end(), [](const std::string& l) { return l.find("<I/sig(I)>") != std::string::npos; });
  ASSERT_NE(row, v.end());
  row += 2;
  for (const auto& ref : shells) {
    ASSERT_NE(row, v.end());
    std::istringstream in(*row++);
    double lo, hi, p[5], mean;
    int n;
    in >> lo >> hi >> n >> p[0] >> p[1] >> p[2] >> p[3] >> p[4] >> mean;
    SCOPED_TRACE(ref[1]);
    EXPECT_NEAR(lo, std::stod(ref[2]), 0.051);
    EXPECT_NEAR(hi, std::stod(ref[3]), 0.051);
    EXPECT_EQ(n, std::stoi(ref[4]));
    for (int b = 0; b < 5; ++b) EXPECT_NEAR(p[b], std::stod(ref[std::size_t(5 + b)]), 0.051);
    EXPECT_NEAR(mean, std::stod(ref[10]), 0.0051);
  }
  const auto range = reference("stol_range")[0];
  const auto find = [&](const std::string& label) {
    auto it = std::find_if(v.begin(), v.end(), [&](const std::string& l) { return l.find(label) == 3; });
    return it == v.end() ? std::string() : it->substr(22);
  };
  std::istringstream s(find("Sin(theta)/lambda"));
  double smax, smin;
  s >> smax >> smin;
  EXPECT_NEAR(smax, std::stod(range[2]), 5e-5);
  EXPECT_NEAR(smin, std::stod(range[1]), 5e-5);
  std::istringstream fsq(find("Fsq"));
  double imax, imin, imean;
  fsq >> imax >> imin >> imean;
  EXPECT_NEAR(imean, std::stod(reference("mean_i")[0][1]), 0.051);
  EXPECT_TRUE(has_line(out, "   Number of reflections with sin(theta)/lambda < 0.25 =    " +
                                reference("low_angle")[0][1]));
  EXPECT_TRUE(has_line(out, "     Cell volume:    980.710 (  0.022) Angstrom**3.   Wavelength:   0.71073"));
  // Screen: the predicted count and the completeness.
  EXPECT_TRUE(has_line(get("screen.txt"), "   2996 unique reflections predicted for sin(theta)/lambda max =  0.7144"));
}

// The cell block of a cubic and a trigonal cell: the volume's s.u. with the
// ties of the operators (cctbx: 0.00955 and 0.14915, CVOLUME of
// tests/geometry/su_reference.txt; a, b, c and the angles taken apart gave
// 0.006 and 0.113), while the blocks keep their order: the cell, the lines
// of the symmetry cards' reading (also those of a stop), the operators.
TEST_F(Program, CellBlockWithTheTiedVolumeSu) {
  const std::string hkl = "TEST     F^2  NDAT  6\n   1   1   1   1  123.45   2.30\n   2   0   0   1    4.50   0.60\n";
  struct Case {
    const char* model;
    const char* volume;
  };
  for (const Case& c : {Case{"nacl", "     Cell volume:    179.511 (  0.010) Angstrom**3.   Wavelength:   0.71073"},
                        Case{"calcite", "     Cell volume:    368.373 (  0.149) Angstrom**3.   Wavelength:   0.71073"}}) {
    SCOPED_TRACE(c.model);
    copy_fixture(std::string("geometry/") + c.model + "/vq.mas", "vq.mas");
    put("r.hkl", hkl);
    ASSERT_EQ(run({"r.hkl", "-silent"}), 0) << get("screen.txt");
    EXPECT_TRUE(has_line(get("vq_sta.out"), c.volume)) << get("vq_sta.out");
  }
  // The position of a line in the listing (its end when absent).
  const auto at = [](const std::vector<std::string>& v, const std::string& part) {
    return std::size_t(std::find_if(v.begin(), v.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }) -
                       v.begin());
  };
  std::string mas = get("vq.mas");
  put("vq.mas", std::regex_replace(mas, std::regex("\nLATT [^\n]*"), ""));
  ASSERT_EQ(run({"r.hkl", "-silent"}), 0) << get("screen.txt");
  auto v = lines(get("vq_sta.out"));
  EXPECT_LT(at(v, "Cell volume:"), at(v, " No LATT entry - LATT C P assumed"));
  EXPECT_LT(at(v, " No LATT entry - LATT C P assumed"), at(v, " Symmetry information"));
  EXPECT_LT(at(v, " Symmetry information"), v.size());
  put("vq.mas", mas + "SYMM X,Y,Z+Q\n");
  ASSERT_EQ(run({"r.hkl", "-silent"}), 1);
  v = lines(get("vq_sta.out"));
  EXPECT_LT(at(v, "Cell volume:"), at(v, " * * * Symmetry card no."));
  EXPECT_LT(at(v, " * * * Symmetry card no."), v.size()) << get("vq_sta.out");
}

TEST_F(Program, CommandLine) {
  using vq::hklstats::parse_command_line;
  struct Case {
    std::vector<std::string> args;
    std::string file;
    bool silent;
    int mopt;
  };
  const Case cases[] = {
      {{"-silent"}, "", true, -1},
      {{"a.hkl", "-r", "b.hkl"}, "b.hkl", false, 1},
      {{"silent"}, "silent", true, -1},
      {{"-zero", "-Z", "-k"}, "", false, 2},
      {{"a.hkl", "", "b.hkl", "-z"}, "a.hkl", false, -1},
  };
  for (const Case& c : cases) {
    const auto o = parse_command_line(c.args);
    EXPECT_EQ(o.file, c.file);
    EXPECT_EQ(o.silent, c.silent);
    EXPECT_EQ(o.mopt, c.mopt);
  }
}

TEST_F(Program, SilentRunAndNoncentricNote) {
  thpp();
  std::filesystem::copy_file("thpp.hkl", "vq.hkl");
  ASSERT_EQ(run({"-silent"}), 0);
  // Silent: the elapsed-time lines alone.
  const auto screen = lines(get("screen.txt"));
  ASSERT_EQ(screen.size(), 2u) << get("screen.txt");
  EXPECT_EQ(screen[0], " ");
  EXPECT_EQ(screen[1].rfind(" Elapsed CPU time : 0 days  0 hours  0 minutes ", 0), 0u);
  EXPECT_TRUE(has(get("vq_sta.out"), "  14205 reflections read in format : shelx"));
  // Non-centrosymmetric: the note after the completeness.
  std::string mas = get("vq.mas");
  mas.replace(mas.find("LATT C P"), 8, "LATT A P");
  put("vq.mas", mas);
  ASSERT_EQ(run({}), 0);
  EXPECT_TRUE(has_line(get("screen.txt"),
                       " NOTE :: for noncentric structures, predicted total includes all Friedel pairs"));
}

TEST_F(Program, Stops) {
  // No master file, in both modes.
  for (const char* mode : {"-silent", "-k"}) {
    EXPECT_EQ(run({mode}), 1);
    EXPECT_TRUE(has_line(get("screen.txt"), " Cannot open VQ.MAS")) << get("screen.txt");
  }
  thpp();
  EXPECT_EQ(run({"missing.hkl"}), 1);
  EXPECT_TRUE(has_line(get("screen.txt"), "Cannot open reflection file : missing.hkl"));
  EXPECT_EQ(run({}), 1);
  EXPECT_TRUE(has_line(get("screen.txt"), "Cannot open reflection file : VQ.HKL"));
  // A damaged file: status 1, with the file and the line.
  put("bad.hkl", "T F^2 NDAT 6\n 1 0 0 1 10.0 1.0\n 1 0 0 1 10.0\n");
  EXPECT_EQ(run({"bad.hkl", "-silent"}), 1);
  EXPECT_TRUE(has(get("screen.txt"), "(bad.hkl, line 3)")) << get("screen.txt");
  // Only 0 0 0 (a vq.hkl stores it): no unique reflections predicted, said instead of a completeness.
  put("zero.hkl", "T F^2 NDAT 6\n 0 0 0 1 5.0 1.0\n");
  EXPECT_EQ(run({"zero.hkl"}), 0);
  EXPECT_TRUE(has(get("vq_sta.out"), " No unique reflections predicted (sin(theta)/lambda max = 0)"));
  EXPECT_FALSE(has(get("screen.txt"), "Completeness"));
  // A file of no format stops the run (it ended with status 0 and a listing
  // of 0 reflections), said on the screen and in the listing after its cell.
  put("odd.dat", "nothing like reflections\n");
  EXPECT_EQ(run({"odd.dat"}), 1);
  const std::string stop = " * * * Unknown reflection file format: odd.dat is of no format vqsta reads (its first line: "
                           "\"nothing like reflections\"); the formats are vq (a header line holding NDAT), shelx "
                           "(records that read as (3i4,2f8.0)), sortav (.sortav in the file name), fcf (.fcf or .fco "
                           "in the name) and cif (.cif in the name, with a _shelx_hkl_file list)";
  EXPECT_TRUE(has_line(get("screen.txt"), stop)) << get("screen.txt");
  const std::string out = get("vq_sta.out");
  EXPECT_TRUE(has_line(out, stop));
  EXPECT_TRUE(has(out, " Unit cell information"));
  // An INPUT line takes a path whole (it was cut at the first slash).
  std::filesystem::create_directory("data");
  put("data/r.hkl", "T F^2 NDAT 6\n 1 0 0 1 10.0 1.0\n");
  std::string mas = get("vq.mas");
  put("vq.mas", mas.replace(mas.find("END VQSTA"), 0, "INPUT data/r.hkl\n"));
  EXPECT_EQ(run({"-k"}), 0) << get("screen.txt");
  EXPECT_TRUE(has_line(get("vq_sta.out"), " Loading reflection data from file : data/r.hkl"));
}

// One fault at a time in the master file or the reflection file: status 1,
// the file (and line) named, the merged file of the good run kept.
TEST_F(Program, BadInputTable) {
  using vqtest::binary;
  using vqtest::replaced;
  const std::string mas = get(fixture("hklstats/thpp.mas"));
  const std::string hkl = "TEST     F^2  NDAT  6\n   1   0   0   1  123.45   2.30\n  -1   2   3   2    4.50   0.60\n"
                          "   0   0   4   1   -1.25   0.50\n";
  const std::string fcf =
      "data_t\nloop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_squared_calc\n"
      " _refln_F_squared_meas\n _refln_F_squared_sigma\n   1   0   0   120.0   123.45   2.30\n"
      "  -1   2   3     4.0     4.50   0.60\n";
  const std::string wide(10000, '1');
  vqtest::expect_refused({"vqsta", {"r.hkl"}, {{"vq.mas", mas}, {"r.hkl", hkl}}, {"vq_sta.out"}, {}},
                         {
                             {"truncated record", {{"r.hkl", hkl.substr(0, hkl.size() - 12)}}, {}, {"(r.hkl, line 4)"}},
                             {"binary reflection file", {{"r.hkl", binary(3000)}}, {}, {"control byte 11 in (r.hkl, line 1)"}},
                             {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"No CELL card in vq.mas"}},
                             {"10 000-character record", {{"r.hkl", hkl + "   1   1   1   1 " + wide + "\n"}}, {}, {"(r.hkl, line 5)"}},
                             {"1e999", {{"r.hkl", replaced(hkl, "4.50", "1e999")}}, {}, {"no finite value in (r.hkl, line 3)"}},
                             {"NaN cell", {{"vq.mas", replaced(mas, "90.637", "NaN")}}, {}, {"Problem with CELL card in VQ.MAS (2 of vq.mas)"}},
                             {"negative count", {{"r.hkl", replaced(hkl, "NDAT  6", "NDAT  -99999999999")}}, {}, {"(r.hkl, line 1)"}},
                             {"huge index", {{"r.hkl", replaced(hkl, "  -1   2   3", "99999  2   3")}}, {}, {"limit of 9999"}},
                             {"missing reflection file", {}, {"r.hkl"}, {"Cannot open reflection file : r.hkl"}},
                             {"missing master file", {}, {"vq.mas"}, {"Cannot open VQ.MAS"}},
                             // Once gave I/sigma of 1e30 as asterisks in the listing.
                             {"a sigma of 1e-30", {{"r.hkl", replaced(hkl, "-1.25   0.50", "-1.25   1e-30")}}, {},
                              {"An intensity more than 1e12 times its sigma (no measurement) in (r.hkl, line 4)"}},
                             {"an intensity of 1e9", {{"r.hkl", replaced(hkl, "123.45", "1e9")}}, {},
                              {"An intensity or sigma beyond the 1e8 that the reflection files hold in (r.hkl, line 2)"}},
                             {"a cell of no volume", {{"vq.mas", replaced(mas, "90.637", "180")}}, {},
                              {"The CELL card of vq.mas: the cell 6.9196 14.5749 9.7248 90 180 90 has no volume"}},
                             // Merged in the group of another lattice, without a word.
                             {"an operator of another lattice",
                              {{"vq.mas", replaced(mas, "SYMM 1/2-X, 1/2+Y, 1/2-Z", "SYMM 1/2-X, 1/2+Y, 1/2-Z\nSYMM -Y,X,Z")}}, {},
                              {" * * * vq.mas: the card \"SYMM -Y,X,Z\": the symmetry operator -Y,+X,+Z does not fit the cell "
                               "(6.9196 14.5749 9.7248 90 90.637 90)"}},
                             {"an export limit that is no number",
                              {{"vq.mas", replaced(mas, "SELECT *MERGE", "SELECT *MERGE *EXPORT STLMAX abc")}}, {},
                              {"The VQSTA section of vq.mas: STLMAX needs a number after it: SELECT *MERGE *EXPORT STLMAX abc"}},
                             // Would have generated the indices of a sphere of radius 2e6.
                             {"an export limit beyond the data", {{"vq.mas", replaced(mas, "SELECT *MERGE", "SELECT *EXPORT STLMAX 1e6")}},
                              {}, {"STLMAX 1000000 lies outside 0 to 2"}},
                             // Was swapped without a word.
                             {"an export shell the wrong way round",
                              {{"vq.mas", replaced(mas, "SELECT *MERGE", "SELECT *MERGE *EXPORT STLMIN 0.5\nSELECT STLMAX 0.3")}}, {},
                              {"The VQSTA section of vq.mas: STLMIN 0.5 lies above STLMAX 0.3 (the export shell runs from "
                               "STLMIN up to STLMAX): SELECT *MERGE *EXPORT STLMIN 0.5 and SELECT STLMAX 0.3"}},
                             // Was no option: nothing merged, status 0.
                             {"a misspelt option", {{"vq.mas", replaced(mas, "SELECT *MERGE", "SELECT *MERG")}}, {},
                              {"The VQSTA section of vq.mas: *MERG is no option of a SELECT line (*MERGE, *ZERO, *REMOVE, "
                               "*ABSENT, *EXPORT, *CRYPH): SELECT *MERG"}},
                             {"an INPUT line without a name", {{"vq.mas", replaced(mas, "END VQSTA", "INPUT\nEND VQSTA")}},
                              {}, {"the INPUT line names no reflection file"}},
                             // Gave a volume s.u. of 1.9e32 in the listing.
                             {"a cell s.u. of 1e30", {{"vq.mas", replaced(mas, "CELLSD 0.0001", "CELLSD 1e30")}}, {},
                              {"The CELLSD card of vq.mas: the s.u. 1e+30 of a = 6.9196 A is negative or not below 6.9196"}},
                             {"a wavelength below 0", {{"vq.mas", replaced(mas, "WAVE   0.71073", "WAVE  -0.71")}}, {},
                              {"The WAVE card of vq.mas (line 4): the wavelength -0.71 A is not above 0: WAVE  -0.71"}},
                             // These ended with status 0 and 0 reflections.
                             {"a file of no format", {{"r.hkl", "CELL 10 10 10\n"}}, {},
                              {"Unknown reflection file format: r.hkl is of no format vqsta reads (its first line: \"CELL 10 10 10\")"}},
                             {"an empty file", {{"r.hkl", ""}}, {}, {"r.hkl is of no format vqsta reads (it holds no line of text)"}},
                             {"a header without records", {{"r.hkl", "TEST     F^2  NDAT  6\n"}}, {},
                              {"The reflection file r.hkl holds no reflections (read as vq)"}},
                             // Wrote a vq.hkl.merged of its header alone.
                             {"every reflection removed", {{"r.hkl", "TEST     F^2  NDAT  6\n   0   0   4   1   -1.25   0.50\n"}},
                              {}, {"vq.hkl.merged not written: no reflection is left after merging"},
                              std::vector<std::string>{"r.hkl", "-r"}},
                         });
  vqtest::expect_refused({"vqsta", {"r.fcf"}, {{"vq.mas", mas}, {"r.fcf", fcf}}, {"vq_sta.out"}, {}},
                         {{"FCF cut in a row", {{"r.fcf", fcf.substr(0, fcf.size() - 8)}}, {}, {"(r.fcf, line 10)"}},
                          {"FCF without its calculated values", {{"r.fcf", replaced(fcf, " _refln_F_squared_calc\n", "")}},
                           {}, {"r.fcf has no loop item _refln_F_squared_calc (or _refln_F_calc)"}}});
  // SORTAV and the SHELX list inside a CIF.
  const std::string sortav = " 1 0 0 123.45 2.30 1\n -1 2 3 4.50 0.60 2\n 0 0 4 -1.25 0.50 1\n";
  vqtest::expect_refused({"vqsta", {"r.sortav"}, {{"vq.mas", mas}, {"r.sortav", sortav}}, {"vq_sta.out"}, {}},
                         {{"a first record without its batch", {{"r.sortav", replaced(sortav, "2.30 1", "2.30")}}, {},
                           {"Reflection record without h k l F sigma batch (r.sortav, line 1)"}},
                          {"an index of 2.5", {{"r.sortav", replaced(sortav, "-1 2 3", "-1 2.5 3")}}, {},
                           {"An index 2.5 that is no whole number in (r.sortav, line 2)"}}});
  const std::string cif = "data_t\n_shelx_hkl_file\n;\n   1   0   0  123.45    2.30   1\n  -1   2   3    4.50    0.60   2\n"
                          "   0   0   0    0.00    0.00   0\n;\n";
  vqtest::expect_refused({"vqsta", {"r.cif"}, {{"vq.mas", mas}, {"r.cif", cif}}, {"vq_sta.out"}, {}},
                         {{"a list line that does not read", {{"r.cif", replaced(cif, "4.50 ", "4.5x ")}}, {},
                           {"A line of the SHELX list that does not read as (3i4,2f8.2,i4) (r.cif, line 5)"}},
                          {"a CIF without a list", {{"r.cif", replaced(cif, "_shelx_hkl_file", "_shelx_fab_file")}}, {},
                           {"r.cif holds no _shelx_hkl_file field with a SHELX reflection list"}}});
  // A result that cannot be written (a directory of its name) stops the run
  // naming it (it ended with status 0 without a word), the directory stays.
  // The group listing of *CRYPH too (it only warned).
  const std::vector<const char*> results = {"vq.hkl.merged", "prop.input", "listmerge.out"};
  for (const char* result : results) {
    SCOPED_TRACE(result);
    for (const auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
    put("vq.mas", replaced(mas, "SELECT *MERGE", "SELECT *MERGE *CRYPH *EXPORT STLMAX 0.3"));
    put("r.hkl", hkl);
    std::filesystem::create_directory(result);
    EXPECT_EQ(run({"r.hkl"}), 1);
    EXPECT_TRUE(has(get("screen.txt"), std::string(" * * * Cannot write ") + result + ": Is a directory"))
        << get("screen.txt");
    EXPECT_TRUE(std::filesystem::is_directory(result));
    for (const char* other : results) {
      if (std::string(other) != result) { EXPECT_FALSE(std::filesystem::exists(other)) << other; }
    }
  }
}

}  // namespace
