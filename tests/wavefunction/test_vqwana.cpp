// The built vqwana in a fresh working directory: the files of a run, the
// numbers against the Gauss-Hermite reference, the reflection methods, the
// stops, and the files read back by the suite's readers (the refinement's
// record splitter, the set-up engine).
#include "wave_fixture.hpp"
#include "../common/bad_input_table.hpp"

#include <cmath>
#include <map>

#include "common/blkdat.hpp"
#include "common/freefm.hpp"
#include "common/hklrecord.hpp"
#include "common/strtools.hpp"

namespace {

class Vqwana : public wavetest::WorkDir {
public:
  Table table() { return WorkDir::table("vq_wana.dat"); }
  std::string screen() { return get("screen.txt"); }
};

TEST_F(Vqwana, WaterBoxWritesEveryFile) {
  copy_fixture("h2o.wfn");
  master({"SELECT *HKLIM TITLE water in a 20 A box", "UCELL 20", "WFNFL FILE h2o.wfn", "EXPORT *VQ *SH *CR NBATCH 400"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  for (const char* f : {"vq_wana.out", "vq_wana.dat", "shelx.hkl", "vq_phased.hkl", "vq_set.inp", "prop.input"})
    EXPECT_TRUE(exists(f)) << f;
  // The box 0..0: F(000) is the electron count.
  EXPECT_EQ(get("vq_wana.dat"),
            "      nref      h   k   l          F               A               B          stl\n\n"
            "         1      0   0   0       10.000000       10.000000        0.000000   0.0000\n");
  EXPECT_EQ(get("vq_phased.hkl"), " vq     F   NDAT  -7\n    0    0    0 1    10.00000 1.0  0.00000\n");
  EXPECT_EQ(get("shelx.hkl"), "   0   0   0 0.00000 0.00000   1\n");
  EXPECT_EQ(get("prop.input"), "XFAC\n1\n    0    0    0\nEND\n");
  const auto start = lines(get("vq_set.inp"));
  ASSERT_EQ(start.size(), 11u);
  EXPECT_EQ(vq::trimmed(start[0]), "TITL  VQ   water in a 20 A box");
  EXPECT_EQ(start[1], "CELL      20.000    20.000    20.000    90.000    90.000    90.000");
  EXPECT_EQ(start[2], "LATT   A  P");
  EXPECT_EQ(start[3], "LOADPAR    3");
  EXPECT_EQ(start[4], "O1          0.000000    0.000000    0.005865");
  EXPECT_EQ(start[5], "    0.000000    0.000000    0.000000    0.000000    0.000000    0.000000");
  EXPECT_EQ(start[6], "H2          0.000000    0.037860   -0.023460");
  EXPECT_EQ(start[10], "END");
  const std::string out = get("vq_wana.out");
  EXPECT_TRUE(has_line(out, "     Unit cell volume:     8000.00  cubic Angstroms"));
  EXPECT_TRUE(has_line(out, " iRefl =  1"));
  EXPECT_TRUE(has(lines(out).back(), " Elapsed CPU time :"));
  EXPECT_TRUE(has_line(screen(), " Gaussian wavefunction read - NCENT=3   NMO=5   NPRIMS=36"));
  EXPECT_TRUE(has_line(screen(), "    -  VQ reflection file (F NDAT -7) = vq_phased.hkl"));
}

TEST_F(Vqwana, ListOfReflectionsAgainstGaussHermite) {
  // hkl of the reference for HF (f functions), and for water with one
  // primitive of the exponent 1e150 or 1e200, whose share vanishes (9.999495
  // electrons; the overflow of a product of two exponents took every pair
  // out and wrote zeros), through the list file; the amplitude, A and B
  // against the numpy quadrature, and the amplitudes of vq_phased.hkl.
  for (const std::string name : {"hf.wfn", "h2o_1e150.wfn", "h2o_1e200.wfn"}) {
    SCOPED_TRACE(name);
    put_wavefunction(name);
    std::string list = "! reflections of the reference\n";
    std::map<std::array<int, 3>, std::array<double, 2>> ref;
    for (const auto& r : reference("fhkl")) {
      if (r[1] != name) continue;
      const std::array<int, 3> h{std::stoi(r[3]), std::stoi(r[4]), std::stoi(r[5])};
      ref[h] = {std::stod(r[6]), std::stod(r[7])};
      list += r[3] + " " + r[4] + " " + r[5] + "\n";
    }
    put("hf.hkl", list);
    master({"SELECT *HKLIST PRINT 3", "UCELL 20", "WFNFL FILE '" + name + "'", "HKLIST FILE hf.hkl", "EXPORT *VQ"});
    ASSERT_EQ(run("vqwana"), 0) << screen();
    const auto t = table();
    ASSERT_EQ(t.size(), ref.size());
    for (const auto& [h, ab] : ref) {
      const auto& x = t.at(h);
      EXPECT_NEAR(x[1], ab[0], 3.5e-6);
      EXPECT_NEAR(x[2], ab[1], 3.5e-6);
      EXPECT_NEAR(x[0], std::hypot(ab[0], ab[1]), 3.5e-6);
      EXPECT_NEAR(x[3], std::sqrt(double(h[0] * h[0] + h[1] * h[1] + h[2] * h[2])) / 40.0, 5e-5);
    }
    std::size_t n = 0;
    for (const auto& l : lines(get("vq_phased.hkl"))) {
      std::array<int, 4> ints;
      std::array<double, 10> reals;
      if (!vq::parse_reflection(l, 1, ints, reals)) continue;
      EXPECT_NEAR(reals[0], t.at({ints[0], ints[1], ints[2]})[0], 6e-6) << l;
      ++n;
    }
    EXPECT_EQ(n, t.size());
    EXPECT_FALSE(exists("shelx.hkl"));
    // The progress line every PRINT reflections.
    EXPECT_TRUE(has(screen(), "s/ref=")) << screen();
    EXPECT_TRUE(has(screen(), " est. time  : 0 d  0 h  0 m")) << screen();
  }
}

TEST_F(Vqwana, ShellWithUisoScalesTheExportedAmplitudes) {
  copy_fixture("n2.wfn");
  master({"SELECT *RESOL UISO 0.01", "RESOL STLMIN 0.45 STLMAX 0.5", "UCELL 8 9 10", "WFNFL FILE n2.wfn",
          "EXPORT *VQ *SH"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  const auto t = table();
  ASSERT_GT(t.size(), 100u);
  // The centrosymmetric molecule at the origin: every B is 0.
  for (const auto& [h, x] : t) EXPECT_EQ(x[2], 0.0);
  // vq_phased.hkl, shelx.hkl and every column of the table carry
  // exp(-8 pi^2 Uiso s^2) F, against the static F of a run without Uiso.
  const std::string smeared = get("vq_phased.hkl"), smeared_shelx = get("shelx.hkl"), listing = get("vq_wana.out");
  const std::string ranges = screen();
  master({"SELECT *RESOL", "RESOL STLMIN 0.45 STLMAX 0.5", "UCELL 8 9 10", "WFNFL FILE n2.wfn", "EXPORT *VQ"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  const auto fixed = table();
  std::size_t n = 0;
  for (const auto& l : lines(smeared)) {
    std::array<int, 4> ints;
    std::array<double, 10> reals;
    if (!vq::parse_reflection(l, 1, ints, reals)) continue;
    const auto& x = t.at({ints[0], ints[1], ints[2]});
    const auto& x0 = fixed.at({ints[0], ints[1], ints[2]});
    const double s2 = 0.25 * (std::pow(ints[0] / 8.0, 2) + std::pow(ints[1] / 9.0, 2) + std::pow(ints[2] / 10.0, 2));
    const double scale = std::exp(-78.95684 * 0.01 * s2);
    EXPECT_NEAR(reals[0], x[0], 1e-5);
    for (int c : {0, 1}) EXPECT_NEAR(x[std::size_t(c)], x0[std::size_t(c)] * scale, 2e-6) << c;
    EXPECT_NEAR(x[0], std::abs(x[1]), 1e-6);
    EXPECT_NEAR(std::abs(reals[2]), x[1] < 0 ? 3.14159 : 0.0, 1e-5);
    ++n;
  }
  EXPECT_EQ(n, t.size());
  const auto shelx = lines(smeared_shelx);
  ASSERT_EQ(shelx.size(), t.size() + 1);
  for (std::size_t i = 0; i + 1 < shelx.size(); i += 50) {
    const std::array<int, 3> h{std::stoi(shelx[i].substr(0, 4)), std::stoi(shelx[i].substr(4, 4)), std::stoi(shelx[i].substr(8, 4))};
    const double f = t.at(h)[0];
    EXPECT_NEAR(std::stod(shelx[i].substr(12, 8)), f * f, 2e-5 * std::max(1.0, f * f)) << shelx[i];
  }
  EXPECT_TRUE(has_line(ranges, " Sin(theta)/lambda range is 0.450 -> 0.500"));
  EXPECT_TRUE(has_line(listing, " Nrefl = " + std::to_string(t.size())));
}

TEST_F(Vqwana, ObliqueCellListingAndStartFile) {
  copy_fixture("h2o.wfn");
  master({"SELECT *HKLIM", "UCELL 10 12 14", "WFNFL FILE h2o.wfn", "HKLIM HMAX 1", "EXPORT *SH"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  const std::string out = get("vq_wana.out");
  EXPECT_TRUE(has_line(out, "     Unit cell volume:     1680.00  cubic Angstroms")) << out;
  EXPECT_TRUE(has_line(out, "       a*  =   0.10000  0.00000  0.00000 Angstrom-1"));
  EXPECT_TRUE(has_line(out, "        c  =   0.00000  0.00000 14.00000 Angstroms"));
  EXPECT_EQ(lines(get("shelx.hkl")).size(), 2u);  // 1 0 0 and the closing record

  // In a monoclinic cell the start file holds fractional coordinates.
  master({"SELECT *HKLIM", "UCELL 10 10 10 90 120 90", "WFNFL FILE h2o.wfn", "EXPORT *VQ"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  const auto start = lines(get("vq_set.inp"));
  double x, y, z;
  std::istringstream(start[4].substr(8)) >> x >> y >> z;
  // O at Cartesian (0, 0, 0.22166486) bohr: z along c sin(beta), x = -z cot(beta).
  const double zc = 0.22166486 * 0.5291772083;
  EXPECT_NEAR(z, zc / (10 * std::sin(120 * M_PI / 180)), 1e-6);
  EXPECT_NEAR(x + z * std::cos(120 * M_PI / 180), 0.0, 1e-6);
}

TEST_F(Vqwana, ListLengthAndCrystalBatches) {
  copy_fixture("h2o.wfn");
  put("list.hkl", "1 0 0\n# comment\n0 1 0\n0 0 1\n1 1 0\n1 0 1\n0 1 1\n1 1 1\n");
  master({"SELECT *HKLIS PRINT 0", "WFNFL FILE h2o.wfn", "HKLIST MAXREF 5 FILE list.hkl", "EXPORT *VQ *CR NBATCH 3"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  EXPECT_EQ(table().size(), 5u);
  EXPECT_TRUE(has_line(screen(), " Maximum number of reflections to calculate = 5"));
  // The batches hold the whole list.
  EXPECT_EQ(get("prop1.input"), "XFAC\n3\n    1    0    0\n    0    1    0\n    0    0    1\nEND\n");
  EXPECT_EQ(get("prop3.input"), "XFAC\n1\n    1    1    1\nEND\n");
  EXPECT_FALSE(exists("prop4.input"));
}

// The files of a run take their places together: a batch file that cannot
// be created (a directory of its name) stops the run, and every file of the
// run before stays as it was (the batches were written last, after the
// other files had been replaced, and their failure went unreported).
TEST_F(Vqwana, ResultsTakeTheirPlacesTogether) {
  copy_fixture("h2o.wfn");
  put("list.hkl", "1 0 0\n0 1 0\n0 0 1\n1 1 0\n1 0 1\n");
  master({"SELECT *HKLIS", "WFNFL FILE h2o.wfn", "HKLIST FILE list.hkl", "EXPORT *VQ *SH *CR NBATCH 2"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  const std::vector<std::string> results = {"vq_wana.dat", "vq_phased.hkl", "shelx.hkl",  "vq_set.inp",
                                            "prop1.input", "prop3.input"};
  std::map<std::string, std::string> before;
  for (const auto& f : results) before[f] = get(f);
  std::filesystem::remove("prop2.input");
  std::filesystem::create_directory("prop2.input");
  master({"SELECT *HKLIS", "UCELL 25", "WFNFL FILE h2o.wfn", "HKLIST FILE list.hkl", "EXPORT *VQ *SH *CR NBATCH 2"});
  EXPECT_EQ(run("vqwana"), 1);
  EXPECT_TRUE(has(screen(), "\nCannot create the CRYSTAL batch file prop2.input: Is a directory\n")) << screen();
  for (const auto& f : results) EXPECT_EQ(get(f), before[f]) << f;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(".")) ++files;
  EXPECT_EQ(files, results.size() + 6u);  // the inputs, the listing, screen.txt and the directory
}

TEST_F(Vqwana, CrystalBatchesAloneNeedNoWavefunction) {
  master({"SELECT *HKLIM", "HKLIM HMIN -1 HMAX 1", "WFNFL FILE absent.wfn", "EXPORT *CRYSTAL"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  EXPECT_EQ(lines(get("prop.input")).size(), 6u);
  EXPECT_FALSE(exists("vq_set.inp"));
  EXPECT_TRUE(has(screen(), " Elapsed CPU time :"));
}

TEST_F(Vqwana, Stops) {
  struct Case {
    std::vector<std::string> section;
    std::string message;
  };
  copy_fixture("h2o.wfn");
  copy_fixture("h2sto.molden");
  std::filesystem::create_directory("data");
  copy_fixture("h2o.wfn", "data/h2o.wfn");
  const Case cases[] = {
      {{"SELECT *HKLIM", "WFNFL FILE h2o.wfn"}, " Nothing to do !"},
      {{"SELECT *HKLIM", "WFNFL FILE absent.wfn", "EXPORT *VQ"}, " Cannot open wavefunction file absent.wfn"},
      {{"SELECT *HKLIM", "WFNFL FILE data/h2o.wfn", "EXPORT *VQ"}, " The wavefunction file data/h2o.wfn is not quoted"},
      {{"SELECT *HKLIM", "WFNFL FILE h2sto.molden *STO", "EXPORT *VQ"},
       " Cannot compute structure factors for STO wavefunction !"},
      {{"SELECT", "WFNFL FILE h2o.wfn", "EXPORT *VQ"}, " Type of HKL indices not specified in VQ.MAS !"},
      {{"SELECT *RESOL", "RESOL STLMAX 1.x", "EXPORT *VQ"}, " >>> RESOL STLMAX 1.x"},
      {{"SELECT *HKLIM", "HKLIM HMIN 2 HMAX 1", "WFNFL FILE h2o.wfn", "EXPORT *VQ"},
       "No reflection indices to be calculated"},
      {{"SELECT *HKLIM", "HKLIM HMIN -999 HMAX 9999 KMIN -999 KMAX 9999 LMIN -999 LMAX 9999", "EXPORT *VQ"},
       " Too many reflections to calculate: 1330637032999; the memory of this machine ("},
      {{"SELECT *HKLIS", "HKLIST FILE none.hkl", "EXPORT *VQ"}, " Cannot open reflection listfile none.hkl"},
      {{"SELECT *HKLIM", "UCELL 10 10 10 120 120 120", "EXPORT *VQ"}, "Cannot invert matrix INVRT"},
  };
  // A run that stops keeps the files of an earlier run; only a run without
  // a reflection method has completed the start file when it stops.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    master(c.section);
    put("vq_set.inp", "TITL earlier run\n");
    EXPECT_EQ(run("vqwana"), 1);
    EXPECT_TRUE(has(screen(), "\n" + c.message)) << screen();
    EXPECT_FALSE(exists("vq_wana.dat"));
    if (!has(c.message, "Type of HKL")) {
      EXPECT_EQ(get("vq_set.inp"), "TITL earlier run\n");
    }
  }
  // The quoted path is read; an STO file is listed before it is refused.
  master({"SELECT *HKLIM", "WFNFL FILE 'data/h2o.wfn'", "EXPORT *VQ"});
  EXPECT_EQ(run("vqwana"), 0) << screen();
  master({"SELECT *HKLIM", "WFNFL FILE h2sto.molden *STO", "EXPORT *VQ"});
  EXPECT_EQ(run("vqwana"), 1);
  EXPECT_TRUE(has_line(get("vq_wana.out"), " *** WFN file: STO Molden format *****"));
  EXPECT_TRUE(has_line(get("vq_wana.out"), "MO:  1     Energy:    -0.57820  Occupation: 2.00000  Primitives:  2"));
  EXPECT_TRUE(has_line(screen(), " SLATER wavefunction read - NCENT = 2  NMO = 1  NPRIMS = 2"));
  // Without the section; without the master file.
  put("vq.mas", "TITLE x\n");
  EXPECT_EQ(run("vqwana"), 1);
  EXPECT_TRUE(has_line(screen(), "No VQWAV section in VQ.MAS !"));
  std::filesystem::remove("vq.mas");
  EXPECT_EQ(run("vqwana"), 1);
  EXPECT_TRUE(has_line(screen(), " Cannot open VQ.MAS"));
}

// A list line without three integers (text, NaN, an index beyond the
// integers) is passed over as a comment, and the wavefunction file ends at
// column 80 of its fixed columns: neither makes a case.
TEST_F(Vqwana, BadInputs) {
  const std::string mas = "TITLE wavefunction test\n   MODULE VQWAV\nSELECT *HKLIST TITLE water\nUCELL 20\n"
                          "WFNFL FILE h2o.wfn\nHKLIST FILE list.hkl\nEXPORT *VQ *SH *CR NBATCH 400\n   END  VQWAV\n";
  const std::string wfn = get(fixture("h2o.wfn"));
  const std::string list = "1 0 0\n0 1 0\n0 0 1\n1 1 0\n";
  using vqtest::binary;
  using vqtest::replaced;
  vqtest::expect_refused(
      {"vqwana", {}, {{"vq.mas", mas}, {"h2o.wfn", wfn}, {"list.hkl", list}}, {"vq_wana.out"}, {"vq_wana.out"}},
      {
          {"truncated wavefunction", {{"h2o.wfn", vqtest::cut_before(wfn, "MO  2 ")}}, {},
           {"h2o.wfn line 26: cannot read the header of orbital 2"}},
          {"binary wavefunction", {{"h2o.wfn", binary(3000)}}, {}, {"Error reading wavefunction file h2o.wfn"}},
          {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"No VQWAV section in VQ.MAS !"}},
          {"binary list file", {{"list.hkl", binary(3000)}}, {}, {"list.hkl, line 1: control byte 11"}},
          {"10 000-character list line", {{"list.hkl", "1 0 0 " + std::string(10000, '1') + "\n" + list}}, {},
           {"list.hkl, line 1: the line is longer than 255 characters"}},
          // An option past column 255 was cut off without a word.
          {"master-file line of 301 characters",
           {{"vq.mas", replaced(mas, "UCELL 20", "UCELL 20" + std::string(292, ' ') + "X")}}, {},
           {" * * * vq.mas, line 4: the line holds 301 characters (without its comment), more than the 255 a line of "
            "the master file takes"}},
          {"1e999 cell", {{"vq.mas", replaced(mas, "UCELL 20", "UCELL 1e999")}}, {}, {" >>> UCELL 1e999"}},
          {"NaN coordinate", {{"h2o.wfn", replaced(wfn, "1.43090052 -0.88665943", "       NaN -0.88665943")}}, {},
           {"h2o.wfn line 4: the centre record holds a value that is no finite number"}},
          {"1e999 exponent", {{"h2o.wfn", replaced(wfn, "5.4846717E+03", "    1.0E+999")}}, {},
           {"h2o.wfn line 10: the exponent record holds a value that is no finite number"}},
          {"NaN coefficient", {{"h2o.wfn", replaced(wfn, " 8.27275716E-01", "            NaN")}}, {},
           {"h2o.wfn line 19: the coefficient record of orbital 1 holds a value that is no finite number"}},
          {"NaN occupation", {{"h2o.wfn", replaced(wfn, "OCC NO =   2.00000000", "OCC NO =          NaN")}}, {},
           {"h2o.wfn line 18: the header of orbital 1 holds a value that is no finite number"}},
          {"negative primitive count", {{"h2o.wfn", replaced(wfn, "     36 PRIMITIVES", "    -36 PRIMITIVES")}}, {},
           {"h2o.wfn line 2: counts NCENT = 3, NPRIMS = -36, NMO = 5"}},
          {"huge primitive count", {{"h2o.wfn", replaced(wfn, "     36 PRIMITIVES", "999999999 PRIMITIVES")}}, {},
           {"h2o.wfn line 2: counts NCENT = ", "bytes of the file hold"}},
          {"huge orbital count", {{"h2o.wfn", replaced(wfn, "GAUSSIAN              5", "GAUSSIAN      999999999")}}, {},
           {"h2o.wfn line 2: counts NCENT = ", "bytes of the file hold"}},
          {"huge centre count", {{"h2o.wfn", replaced(wfn, "      3 NUCLEI", "999999999 NUCLEI")}}, {},
           {"h2o.wfn line 2: counts NCENT = ", "bytes of the file hold"}},
          {"missing wavefunction", {}, {"h2o.wfn"}, {"Cannot open wavefunction file h2o.wfn"}},
          {"missing list file", {}, {"list.hkl"}, {"Cannot open reflection listfile list.hkl"}},
          {"missing master file", {}, {"vq.mas"}, {"Cannot open VQ.MAS"}},
      });
}

TEST_F(Vqwana, FilesReadBackThroughTheSuite) {
  copy_fixture("h2o.wfn");
  master({"SELECT *HKLIM TITLE water", "UCELL 20", "WFNFL FILE h2o.wfn", "HKLIM HMIN -3 HMAX 3 KMIN -2 KMAX 2 LMAX 2",
          "EXPORT *VQ *SH"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  const auto t = table();

  // vq_phased.hkl: the header of the suite's reflection file and records of
  // h k l ISC F sigma and the phase.
  const auto v = lines(get("vq_phased.hkl"));
  vq::ParsedLine head;
  head.line = v[0];
  vq::freefm(head);
  EXPECT_EQ(head.word[0], "VQ");
  EXPECT_EQ(head.word[1], "F");
  EXPECT_EQ(head.num[0], -7.0);
  ASSERT_EQ(v.size(), t.size() + 1);
  for (std::size_t i = 1; i < v.size(); ++i) {
    std::array<int, 4> ints;
    std::array<double, 10> reals;
    ASSERT_TRUE(vq::parse_reflection(v[i], 1, ints, reals)) << v[i];
    const auto& x = t.at({ints[0], ints[1], ints[2]});
    EXPECT_EQ(ints[3], 1);
    EXPECT_NEAR(reals[0], x[0], 1e-5);
    EXPECT_EQ(reals[1], 1.0);
    EXPECT_NEAR(reals[0] * std::cos(reals[2]), x[1], 1e-4);
    EXPECT_NEAR(reals[0] * std::sin(reals[2]), x[2], 1e-4);
  }

  // shelx.hkl through the set-up engine's SHELX route: F^2 in vq.hkl.
  put("shelx.ins",
      "TITL VQ water\nCELL 0.71073 20 20 20 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\nSFAC O H\nUNIT 1 2\n"
      "O1    1   0.000000    0.000000    0.005865  11.00000  0.01\n"
      "H2    2   0.000000    0.037860   -0.023460  11.00000  0.02\n"
      "H3    2   0.000000   -0.037860   -0.023460  11.00000  0.02\nHKLF 4\nEND\n");
  std::filesystem::rename("vq.mas", "wave.mas");
  ASSERT_EQ(run("vqseteng", {"VQ", "shelx"}), 0) << screen() << get("ERROR");
  const auto hkl = lines(get("vq.hkl"));
  std::size_t n = 0;
  for (std::size_t i = 1; i < hkl.size(); ++i) {
    std::array<int, 4> ints;
    std::array<double, 10> reals;
    ASSERT_TRUE(vq::parse_reflection(hkl[i], 0, ints, reals)) << hkl[i];
    const double f = t.at({ints[0], ints[1], ints[2]})[0];
    EXPECT_NEAR(reals[0], f * f, 5e-4 + 1e-6 * f * f);
    EXPECT_NEAR(reals[1], 0.015 * f * f, 5e-4 + 1e-6 * f * f);
    ++n;
  }
  EXPECT_EQ(n, t.size() - 1);  // all but 0 0 0
}

}  // namespace

namespace {

// Damaged inputs of every reader of vqwana: the VQWAV section (cell,
// resolution, index box, file names), the list file and the wavefunction.
// Each stops with status 1 and a message naming the file, line or value,
// keeps the results of the good run byte for byte (vq_phased.hkl, shelx.hkl,
// vq_set.inp, vq_wana.dat and the CRYSTAL batches, also when the run stops
// after the start file is complete) and writes no unreadable value.
TEST_F(Vqwana, DamagedInputsStopAndKeepEarlierResults) {
  const std::string mas = "TITLE wavefunction test\n   MODULE VQWAV\nSELECT *HKLIST TITLE water\nUCELL 20\n"
                          "WFNFL FILE h2o.wfn\nHKLIST FILE list.hkl\nEXPORT *VQ *SH *CR NBATCH 3\n   END  VQWAV\n";
  const std::string wfn = get(fixture("h2o.wfn"));
  using vqtest::replaced;
  using wavetest::replaced_all;
  auto section = [&](const std::string& what, const std::string& by) {
    return std::map<std::string, std::string>{{"vq.mas", replaced(mas, what, by)}};
  };
  auto shell = [&](const std::string& lines, const std::string& cell = "UCELL 20") {
    return std::map<std::string, std::string>{
        {"vq.mas", replaced(replaced(mas, "SELECT *HKLIST TITLE water", "SELECT *RESOL\n" + lines), "UCELL 20", cell)}};
  };
  auto box = [&](const std::string& line) { return section("SELECT *HKLIST TITLE water", "SELECT *HKLIM\n" + line); };
  const std::string range = "the files hold indices from -999 to 9999 only";
  const std::vector<vqtest::BadInput> cases = {
      // The cell: zeros were taken as 'unchanged' (a zero cell became the
      // 30 A default and ran into the reflection limit), a flat cell ran.
      {"zero angles", section("UCELL 20", "UCELL 9 9 9 0 0 0"), {},
       {" >>> UCELL 9 9 9 0 0 0", "vq.mas line 4: the cell angle alpha = 0 is not above 0"}},
      {"zero cell", shell("TITLE water", "UCELL 0"), {}, {"vq.mas line 5: the cell edge a = 0 is not above 0"}},
      {"angle of 200 degrees", section("UCELL 20", "UCELL 10 10 10 90 90 200"), {},
       {"vq.mas line 4: the cell angle gamma = 200 is not below 180 degrees"}},
      {"angles of a plane", section("UCELL 20", "UCELL 10 10 10 120 120 120"), {},
       {"Cannot invert matrix INVRT", " The cell 10 10 10 120 120 120 (UCELL) has no volume"}},
      {"edge beyond the start file", section("UCELL 20", "UCELL 20 2e6"), {},
       {"vq.mas line 4: the cell edge b = 2000000 A is longer than the CELL record of vq_set.inp can show"}},
      {"atoms beyond the start file", section("UCELL 20", "UCELL 1e-30"), {},
       {"vq_set.inp: the atom O1 at x, y, z = 0, 0, ", "cannot be written in the columns of its record"}},
      {"negative Uiso", section("UCELL 20", "UCELL 20\nSELECT UISO -0.05"), {},
       {"vq.mas line 5: UISO = -0.05 A**2 is below 0"}},
      {"Uiso of 50 A**2", section("UCELL 20", "UCELL 20\nSELECT UISO 50"), {},
       {"vq.mas line 5: UISO = 50 A**2 is above 10 A**2"}},
      {"control byte in the title", section("TITLE water", std::string("TITLE wa\x02ter")), {},
       {"vq.mas line 3: control byte 2 in the line"}},
      // Resolution shells and index boxes.
      {"unreadable STLMIN", shell("RESOL STLMIN x"), {},
       {" >>> RESOL STLMIN x", "vq.mas line 4: no number after STLMIN"}},
      {"shell beyond the memory", shell("RESOL STLMAX 1e300"), {},
       {" Too many reflections to calculate: about 1.34e+905; the memory of this machine ("}},
      {"shell beyond the indices", shell("RESOL STLMAX 0.1", "UCELL 20 20 999999"), {},
       {"the shell to sin(theta)/lambda 0.1 reaches the index l = 200000 in this cell, and " + range}},
      {"empty shell", shell("RESOL STLMIN 0.026 STLMAX 0.03"), {},
       {"No reflection indices to be calculated",
        " No reflection of this cell has sin(theta)/lambda from 0.026 to 0.03"}},
      {"negative resolution", shell("RESOL STLMAX -1"), {},
       {"No reflection indices to be calculated", " RESOL STLMIN 0 STLMAX -1: the upper limit of sin(theta)/lambda is "
                                                  "not above 0"}},
      {"box beyond the indices", box("HKLIM LMIN -1000"), {}, {" HKLIM LMIN = -1000: " + range}},
      {"box beyond the memory", box("HKLIM HMIN -999 HMAX 9999 KMIN -999 KMAX 9999 LMIN -999 LMAX 9999"), {},
       {" Too many reflections to calculate: 1330637032999; the memory of this machine ("}},
      // File names, the list file.
      {"list file without a name", section("FILE list.hkl", "FILE \"\""), {},
       {" The reflection list file has no name: give it after FILE"}},
      {"wavefunction without a name", section("WFNFL FILE h2o.wfn\n", ""), {},
       {" The wavefunction file has no name: give it after FILE"}},
      // A list cut in the middle of its last line lost that reflection
      // unnoticed (other lines without three indices are comments).
      {"list file cut short", {{"list.hkl", "1 0 0\n0 1 0\n0 0"}}, {},
       {" list.hkl, line 3: the file ends within this line, which holds no h k l: 0 0 (is the file cut short?)"}},
      {"index above 9999", {{"list.hkl", "1 0 0\n10000 0 0\n"}}, {},
       {"list.hkl, line 2: the reflection 10000 0 0 cannot be written: " + range}},
      {"index at the end of the integers", {{"list.hkl", "1 0 -2147483648\n"}}, {},
       {"list.hkl, line 1: the reflection 1 0 -2147483648 cannot be written"}},
      // The wavefunction: the run stops before or after the start file is
      // complete.
      {"fewer orbitals in the header", {{"h2o.wfn", replaced(wfn, "GAUSSIAN              5", "GAUSSIAN              4")}},
       {}, {"h2o.wfn line 54: no END DATA record after the 4 orbitals of 36 primitives the header gives: MO  5 "}},
      {"exponent 0", {{"h2o.wfn", replaced(wfn, "5.4846717E+03", "0.0000000E+00")}}, {},
       {"h2o.wfn line 10: the exponent of primitive 1 is 0, not above 0"}},
      {"negative exponent", {{"h2o.wfn", replaced(wfn, "1.6127780E-01\n", "-.6127780E-01\n")}}, {},
       {"h2o.wfn line 17: the exponent of primitive 36 is -0.0612778, not above 0"}},
      {"no electrons", {{"h2o.wfn", replaced_all(wfn, "OCC NO =   2.00000000", "OCC NO =   0.00000000")}}, {},
       {"h2o.wfn: the occupations of its 5 orbitals add up to 0: the wavefunction holds no electrons"}},
      // An orbital holds from 0 to 2 electrons: -2 took 4 electrons off F(000).
      {"negative occupation", {{"h2o.wfn", replaced(wfn, "OCC NO =   2.00000000", "OCC NO =  -2.00000000")}}, {},
       {"h2o.wfn line 18: the occupation of orbital 1 is -2, not from 0 to 2 (an orbital holds at most two electrons)"}},
      {"occupation above 2", {{"h2o.wfn", replaced(wfn, "OCC NO =   2.00000000", "OCC NO = 1000000.0000")}}, {},
       {"h2o.wfn line 18: the occupation of orbital 1 is 1000000, not from 0 to 2"}},
      {"negative nuclear charge", {{"h2o.wfn", replaced(wfn, "CHARGE =  8.0", "CHARGE = -8.0")}}, {},
       {"h2o.wfn line 3: the centre O    1 has the nuclear charge -8, not from 0 to 118 (the elements)"}},
      {"F^2 too large for shelx.hkl", {{"h2o.wfn", replaced(wfn, " 8.27275716E-01", " 8.27275716E+04")}}, {},
       {"shelx.hkl: the reflection 1 0 0 with I = F^2 = ", "cannot be written in the columns of its record"}},
      {"overflowing coefficient", {{"h2o.wfn", replaced(wfn, " 8.27275716E-01", " 8.27275716E+99")}}, {},
       {"vq_phased.hkl: the reflection 1 0 0 with F = inf"}},
      // Orbital blocks that do not match the counts: a coefficient record
      // missing (the next header is read as coefficients), and a Slater-type
      // orbital short of a coefficient.
      {"coefficient record missing", {{"h2o.wfn", replaced(wfn, " -3.53476697E-05\nMO  2", "MO  2")}}, {},
       {"h2o.wfn line 26: cannot read the coefficients of orbital 1"}},
      {"Slater orbital without a coefficient",
       {{"vq.mas", replaced(mas, "WFNFL FILE h2o.wfn", "WFNFL FILE h2sto.molden *STO")},
        {"h2sto.molden", replaced(get(fixture("h2sto.molden")), "   2   0.5340736\n", "")}},
       {},
       {"Error reading Slater wfn file h2sto.molden line 16: orbital 1 gives coefficients of 1 of the 2 functions"}},
  };
  vqtest::expect_refused({"vqwana",
                                    {},
                                    {{"vq.mas", mas}, {"h2o.wfn", wfn}, {"list.hkl", "1 0 0\n0 1 0\n0 0 1\n1 1 0\n"}},
                                    {"vq_wana.out"},
                                    {"vq_wana.out"}},
                                   cases);
}

// Values that the run can do without: a warning names them, and the run
// goes on with the setting it had and writes readable files.  A list longer
// than 50 000 reflections is laid out (and computed: test_long_lists).
TEST_F(Vqwana, WarningsAndLongLists) {
  const std::string mas = "TITLE wavefunction test\n   MODULE VQWAV\nSELECT *HKLIM\nUCELL 20\nWFNFL FILE h2o.wfn\n"
                          "EXPORT *VQ *SH *CR\n   END  VQWAV\n";
  using vqtest::replaced;
  auto section = [&](const std::string& what, const std::string& by) {
    return std::map<std::string, std::string>{{"vq.mas", replaced(mas, what, by)}};
  };
  vqtest::expect_warned(
      {"vqwana", {}, {{"vq.mas", mas}, {"h2o.wfn", get(fixture("h2o.wfn"))}}, {"vq_wana.out"}, {}},
      {
          {"a word in the cell", section("UCELL 20", "UCELL 20 21 angstrom"), {},
           {" WARNING: vq.mas line 4: the UCELL line \"UCELL 20 21 angstrom\" holds a word that is no number; the cell "
            "takes the 2 numbers before it"}},
          // An effective core potential, or a slip: the density is the file's.
          {"two centres at one place",
           {{"h2o.wfn", replaced(get(fixture("h2o.wfn")), "-1.43090052 -0.88665943", " 1.43090052 -0.88665943")}}, {},
           {" WARNING: h2o.wfn: the centres 2 (H    2) and 3 (H    3) lie 0.000 bohr apart, closer than any two nuclei"}},
          {"charge of another element", {{"h2o.wfn", replaced(get(fixture("h2o.wfn")), "CHARGE =  8.0", "CHARGE =  6.0")}},
           {}, {" WARNING: h2o.wfn line 3: the centre O    1 has the nuclear charge 6, not that of O (8)"}},
          {"words for numbers",
           section("SELECT *HKLIM", "SELECT *HKLIM PRINT x\nSELECT UISO y\nEXPORT *VQ *CR NBATCH z"),
           {},
           {" WARNING: vq.mas line 3: no number after PRINT on the line \"SELECT *HKLIM PRINT x\"; PRINT stays 1000",
            " WARNING: vq.mas line 4: no number after UISO on the line \"SELECT UISO y\"; UISO stays 0",
            " WARNING: vq.mas line 5: no number after NBATCH on the line \"EXPORT *VQ *CR NBATCH z\"; the CRYSTAL "
            "reflections go to one file"}},
      });

  // The 56 541 reflections to sin(theta)/lambda 0.5 in a cell of 30 A (one of
  // each Friedel pair of the 113 081 with h^2 + k^2 + l^2 <= 900), as
  // CRYSTAL indices.
  master({"SELECT *RESOL", "UCELL 30", "RESOL STLMAX 0.5", "EXPORT *CR NBATCH -1"});
  ASSERT_EQ(run("vqwana"), 0) << screen();
  const auto batch = lines(get("prop.input"));
  ASSERT_EQ(batch.size(), 56541u + 3u);
  EXPECT_EQ(batch[1], "56541");
}

}  // namespace
