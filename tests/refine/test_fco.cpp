// The FCO files: the data-line layout against gfortran's output for the same
// edit descriptors, both files of a small case, and their replacement.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "../common/scratch_dir.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "refine/fco.hpp"
#include "run_program.hpp"
#include "thpp_setup.hpp"

namespace fs = std::filesystem;
using vq::refine::fco_line;

namespace {

// Lines written by gfortran (write(*,fmt)) with the format that the row of
// the magnitude table selects, but for a value that fills its field: vqwgts
// reads the lines as free lists, so such a value has a blank in front of it.
TEST(FcoLine, DecimalsFollowTheLargestMagnitude) {
  struct Case {
    std::array<int, 3> hkl;
    double c, o, s, stl;
    int code;
    std::string expected;
  };
  // The largest of the three magnitudes sets the decimals for all three values: 5 while it stays
  // below 10000, then one fewer for each further digit before the point. So -54321.0 gives
  // 12345.6789 four decimals too. The sin(theta)/lambda column keeps its four decimals throughout.
  const std::vector<Case> cases = {
      {{1, -2, 3}, 123.456789, -999.999999, 0.5, 0.1234, 0,
       "    1   -2    3  123.45679 -1000.00000    0.50000     0.1234   0"},
      {{10, 0, -3}, 9999.99999, 1.0, 2.0, 0.98765, -3, "   10    0   -3 9999.99999    1.00000    2.00000     0.9877  -3"},
      {{0, 0, 2}, 12345.6789, -54321.0, 10.0, 0.1, -1, "    0    0    2 12345.6789 -54321.0000    10.0000     0.1000  -1"},
      {{1, 1, 1}, 999999.999, 1.0, 2.0, 0.2, 0, "    1    1    1 999999.999      1.000      2.000     0.2000   0"},
      {{1, 1, 1}, 1.0, -9999999.99, 2.0, 0.2, 0, "    1    1    1       1.00 -9999999.99       2.00     0.2000   0"},
      {{1, 1, 1}, 1.0, 99999999.9, 2.0, 0.2, 0, "    1    1    1        1.0 99999999.9        2.0     0.2000   0"},
      // Above 99999999.9 the three values become whole numbers; one that
      // does not fit i11 is written wider.
      {{1, 1, 1}, 123456789.4, 2.0, -3.0, 0.2, 0, "    1    1    1  123456789          2         -3     0.2000   0"},
      {{1, 1, 1}, -1.2345678e9, 2.0, -3.0, 0.2, 0, "    1    1    1 -1234567800          2         -3     0.2000   0"},
      {{1, 1, 1}, 123456789012.0, 2.0, -3.0, 0.2, 0, "    1    1    1 123456789012          2         -3     0.2000   0"},
  };
  for (const auto& c : cases) EXPECT_EQ(fco_line(c.hkl, c.c, c.o, c.s, c.stl, c.code), c.expected);
}

class Fco : public vqtest::ScratchDir {
protected:
  // GoogleTest constructs a new fixture for each test, so no model values carry over from one test
  // to the next.
  vq::refine::Model m;

  // Three reflections, the second rejected, the third in scale group 2.
  void build(double y) {
    m.ch3.cid = "NACL";
    const std::array<double, 9> cell = {5.64, 5.64, 5.64, 0, 0, 0, 90, 90, 120};
    for (int i = 0; i < 9; ++i) m.metric.m[std::size_t(i)] = cell[std::size_t(i)];
    // Powers of two keep the expected quotients exact: 400 / 2^2 = 100 in group 1 and 400 / 0.5^2
    // = 1600 in group 2.
    m.parame.sc[0] = 2.0;
    m.parame.sc[1] = 0.5;
    m.rfactors.iref = 3;
    m.refl.ndat = 1;
    m.deriv_focd.allocatefocd(10, 3);
    const double fc[] = {10.0, 3.0, 40.0};
    for (int i = 1; i <= 3; ++i) {
      m.deriv_focd.focd(i) = fc[i - 1];
      m.deriv_focd.ph(i) = y;
    }
    // wrfcf puts its messages on unit 12 and takes the reflections from unit 9, so both must be
    // open before it is called. A failed ASSERT here leaves only build(); the calling test would
    // still go on.
    ASSERT_EQ(vq::units().open(12, "listing.out", {}), 0);
    ASSERT_EQ(vq::units().open(9, "", {vq::Status::scratch, vq::Form::unformatted}), 0);
    struct R {
      int flag, h, k, l, isc;
      double stl, fo2, sfo2;
    };
    // The second reflection has a negative F^2(obs) as well as a negative flag. Neither may drop
    // it from the files: -4 / 2^2 is written as -1.00000, with -3 in the code column.
    for (const R& r : {R{0, 2, 0, 0, 1, 0.1773, 400.0, 8.0}, R{-3, 1, 1, 1, 1, 0.1536, -4.0, 2.0},
                       R{0, 2, 2, 0, 2, 0.2507, 400.0, 4.0}}) {
      // The record carries no field names, so the order and the widths (five 32-bit integers, then
      // doubles) must match what wrfcf reads; one changed type shifts every field after it.
      vq::RecordWriter w;
      w.put<std::int32_t>(r.flag).put<std::int32_t>(r.h).put<std::int32_t>(r.k).put<std::int32_t>(r.l);
      w.put<std::int32_t>(r.isc).put(r.stl).put(std::sqrt(std::abs(r.fo2))).put(1.0).put(r.fo2).put(r.sfo2);
      w.put(0.05);
      vq::write_record(9, w);
    }
  }
};

const std::string header_lines =
    "#\n"
    "#  Unique observations used in VQ refinement\n";
// The identifier is padded to eight characters, so the blanks after NACL are part of the
// comparison. The last loop name doubles as the mark where the data begin in the tests below.
const std::string cell_and_loop =
    "data_NACL    \n"
    "\n"
    "\n"
    "_cell_length_a       5.6400\n"
    "_cell_length_b       5.6400\n"
    "_cell_length_c       5.6400\n"
    "_cell_angle_alpha    90.000\n"
    "_cell_angle_beta     90.000\n"
    "_cell_angle_gamma   120.000\n"
    "\n"
    "loop_\n"
    " _refln_index_h\n"
    " _refln_index_k\n"
    " _refln_index_l\n"
    " _refln_F_squared_calc\n"
    " _refln_F_squared_meas\n"
    " _refln_F_squared_sigma\n"
    " _refln_sint/lambda\n"
    " _refln_VQ_refine_code\n";

// First reflection, with y = 0.5 and k = 2: (0.5 * 10)^2 = 25 against 400 / 4 = 100 in vq.fco,
// 10^2 = 100 against 400 / (2 * 0.5)^2 = 400 in vq_AGEN.fco. The ratio of calculated to observed
// is the same in both, as only the side carrying y changes.
TEST_F(Fco, BothFilesOfASmallCaseWithExtinction) {
  put("vq.fco", "an older file\n");
  build(0.5);
  vq::refine::wrfcf(m);
  EXPECT_EQ(get("vq.fco"),
            header_lines +
                "#  F^2(calc) includes anomalous dispersion and is corrected for extinction\n"
                "#  if the latter is included in the model.\n#\n\n\n" +
                cell_and_loop +
                // (y Fc)^2, Fo^2/k^2, sigma/k^2
                "    2    0    0   25.00000  100.00000    2.00000     0.1773   0\n"
                "    1    1    1    2.25000   -1.00000    0.50000     0.1536  -3\n"
                "    2    2    0  400.00000 1600.00000   16.00000     0.2507   0\n");
  EXPECT_EQ(get("vq_AGEN.fco"),
            header_lines +
                "#  F^2(calc) includes anomalous dispersion and F^2(obs) is\n"
                "#  corrected for extinction (if modelled).\n#\n\n\n" +
                cell_and_loop +
                // Fc^2, Fo^2/(k y)^2, sigma/(k y)^2
                "    2    0    0  100.00000  400.00000    8.00000     0.1773   0\n"
                "    1    1    1    9.00000   -4.00000    2.00000     0.1536  -3\n"
                "    2    2    0 1600.00000 6400.00000   64.00000     0.2507   0\n");
  // The listing is closed first so that its whole text is in the file when it is compared.
  vq::units().close(12);
  EXPECT_EQ(get("listing.out"),
            "          FCO file vq.fco is created.\n"
            "  Content :  H K L F^2(CALC) F^2(OBS) SIG[F^2(OBS)] SIN(THETA)/LAMBDA\n");
}

TEST_F(Fco, WithoutExtinctionBothFilesCarryTheSameData) {
  build(1.0);
  vq::refine::wrfcf(m);
  // The opening remarks of the two files differ even with y = 1, so the comparison starts at the
  // last loop name. If that name were absent, substr would throw and the test would fail.
  const auto data = [](const std::string& t) { return t.substr(t.find("_refln_VQ_refine_code")); };
  EXPECT_EQ(data(get("vq.fco")), data(get("vq_AGEN.fco")));
}

TEST_F(Fco, ChannelInUseStopsAndKeepsTheOlderFiles) {
  put("vq.fco", "an older file\n");
  build(1.0);
  // Occupying unit 77 makes the open of vq_AGEN.fco fail. The older vq.fco must survive this, so
  // it may not be replaced before both files could be opened.
  int unit = 77;
  std::string name = "other.txt";
  ASSERT_EQ(vq::ofile(unit, "", "", "", "txt", 0, name, "UNKNOWN"), 0);
  EXPECT_THROW(vq::refine::wrfcf(m), vq::Stop);
  vq::units().abandon_all();
  EXPECT_EQ(get("vq.fco"), "an older file\n");
  EXPECT_FALSE(fs::exists("vq_AGEN.fco"));
  EXPECT_NE(get("listing.out").find(" *** Open error on FCO export file (vq_AGEN.fco):  1003\n"), std::string::npos)
      << get("listing.out");
}

TEST_F(Fco, ShortScratchFileIsAnError) {
  build(1.0);
  // One reflection more than the three records on unit 9: the fourth read must end in an error,
  // not in a line of stale values.
  m.rfactors.iref = 4;
  EXPECT_THROW(vq::refine::wrfcf(m), vq::Error);
}

// A whole run without refinement cycles on the thpp set-up: the final pass
// alone, both FCO files with one line per reflection of vq.hkl, a normal stop.
TEST_F(Fco, ThppWithoutCyclesWritesTheFcoFiles) {
  ASSERT_TRUE(vqtest::setup_thpp({{"cycle -10", "cycle 0"}}));

  int n = 0;
  {
    std::istringstream hkl(get("vq.hkl"));
    std::string line;
    // The first line of vq.hkl is not a reflection and is left out of the count, as are blank
    // lines.
    std::getline(hkl, line);
    while (std::getline(hkl, line))
      if (line.find_first_not_of(' ') != std::string::npos) ++n;
  }
  ASSERT_GT(n, 14000);

  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {"THPP"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Elapsed"), std::string::npos) << r.out;
  for (const char* file : {"vq.fco", "vq_AGEN.fco"}) {
    std::istringstream in(get(file));
    std::string line;
    int data = 0, rejected = 0;
    bool in_loop = false;
    while (std::getline(in, line)) {
      if (line == " _refln_VQ_refine_code") {
        in_loop = true;
        continue;
      }
      if (!in_loop) continue;
      // 63 = 3 * 5 for the indices + 3 * 11 for the values + 11 + 4 for the code. A value filling
      // its field would widen the line and shift the fixed columns cut out below.
      ASSERT_EQ(line.size(), 63u) << file << ": " << line;
      ++data;
      rejected += std::stoi(line.substr(59)) < 0;
      // thpp is P2_1/n: F(calc) vanishes exactly for the systematic
      // absences (h0l with h + l odd, 0k0 with k odd) and nowhere else.
      const int h = std::stoi(line.substr(0, 5)), k = std::stoi(line.substr(5, 5)), l = std::stoi(line.substr(10, 5));
      const bool absent = (k == 0 && (h + l) % 2 != 0) || (h == 0 && l == 0 && k % 2 != 0);
      // This tests the printed number, so a permitted reflection whose F^2(calc) rounds to zero at
      // the decimals of its line would fail as well. Examples: 1 0 0 and 0 1 0 must be zero, 1 0 1
      // must not.
      EXPECT_EQ(std::stod(line.substr(15, 11)) > 0.0, !absent) << file << ": " << line;
      // Stops after the first bad line instead of reporting thousands. HasFailure covers the whole
      // test, so an earlier failure also ends this loop after one data line, and the count check
      // below then fails as a consequence.
      if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(data, n) << file;
    EXPECT_GT(rejected, 0) << file;
  }
  const std::string listing = get("vq_fit.out");
  EXPECT_NE(listing.find("          FCO file vq.fco is created.\n"), std::string::npos);
  EXPECT_NE(listing.find("Time statistics (seconds) :"), std::string::npos);
}

}  // namespace
