// The residual-density map of vqrsd: the thpp map against the numpy/cctbx
// reference (tests/maps/make_rsd_reference.py), the integer map of map.bin,
// the output files, and runs that fail or are interrupted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "../refine/run_program.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "maps/rsd_map.hpp"
#include "rsd_test_util.hpp"

namespace rsd = vq::maps::rsd;
namespace fs = std::filesystem;

namespace {

const std::string vqrsd = std::string(VQ_BIN_DIR) + "/vqrsd";

// The reference map of the fixture: values in e/A^3, x fastest, then y, then z.
struct ReferenceMap {
  int nx = 0, ny = 0, nz = 0;
  double min = 0, max = 0, rms = 0;
  std::vector<double> rho;
  double at(int x, int y, int z) const { return rho[std::size_t((z * ny + y) * nx + x)]; }
};

const ReferenceMap& reference() {
  static const ReferenceMap r = [] {
    ReferenceMap m;
    std::ifstream in(rsdtest::fixture_dir() + "map_reference.txt");
    in >> m.nx >> m.ny >> m.nz >> m.min >> m.max >> m.rms;
    long v = 0;
    while (in >> v) m.rho.push_back(double(v) * 1e-5);
    return m;
  }();
  return r;
}

// The values of a grid file and the lines before them.
struct Grd {
  std::vector<std::string> head;
  std::vector<double> values;
};

Grd read_grd(const std::string& path) {
  Grd g;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    g.head.push_back(line);
    if (line == "! Values") break;
  }
  double v = 0;
  while (in >> v) g.values.push_back(v);
  return g;
}

std::string run_line(const ReferenceMap& r) {
  return vq::ff::format("(' Function values range from',f10.3,' to ',f10.3,2x,'RMS = ',f8.3)", r.min, r.max, r.rms);
}

class RsdMap : public vqtest::ScratchDir {};

// The directory holds only these files besides the inputs.
void expect_files(const RsdMap& t, std::vector<std::string> made) {
  made.insert(made.end(), {"vq.fou", "vq.mas", "vq.res"});
  std::sort(made.begin(), made.end());
  EXPECT_EQ(t.files(), made);
}

}  // namespace

TEST_F(RsdMap, ThppResidualMapMatchesTheReference) {
  rsdtest::copy_thpp();
  const auto r = vqtest::run_program(vqrsd, {"THPP"});
  ASSERT_EQ(r.status, 0) << r.out;
  const ReferenceMap& ref = reference();
  EXPECT_NE(r.out.find(run_line(ref)), std::string::npos) << r.out;
  expect_files(*this, {"vq_rsd.cif", "vq_rsd.grd", "vq_rsd.out", "vqgrid_3D_RSD.matrix"});

  // Grid file: axes c, a, b; the atoms with their symmetry copies.
  const Grd g = read_grd("vq_rsd.grd");
  ASSERT_GE(g.head.size(), 12u);
  EXPECT_EQ(g.head[0], "3DGRDFIL  0");
  EXPECT_EQ(g.head[1], "THPP     FFT");
  EXPECT_EQ(g.head[2], "");
  EXPECT_EQ(g.head[4], vq::ff::format("(3i15)", 32, 24, 50));
  EXPECT_EQ(g.head[6], "    9.72480        6.91960       14.57490");
  EXPECT_EQ(g.head[8], "        72");  // 18 atoms, 2 operators, with inversion
  EXPECT_EQ(g.head[9], "F(1)       2.55240  -2.30394  -1.07792 ATOM");
  EXPECT_EQ(g.head[10], "F(1)_2     2.31000  -1.15586   6.20953 ATOM");
  EXPECT_EQ(g.head[45], "F(1)_1*   -2.55240   2.30394   1.07792 ATOM");
  EXPECT_EQ(g.head[g.head.size() - 3], "! Connections");
  // Values: sections along b, x outer and z inner.
  ASSERT_EQ(g.values.size(), ref.rho.size());
  double worst = 0.0;
  std::size_t i = 0;
  for (int y = 0; y < ref.ny; ++y) {
    for (int x = 0; x < ref.nx; ++x) {
      for (int z = 0; z < ref.nz; ++z) worst = std::max(worst, std::fabs(g.values[i++] - ref.at(x, y, z)));
    }
  }
  EXPECT_LT(worst, 2e-5);

  vq::units().close_all();
  const std::string list = get("vq_rsd.out");
  EXPECT_NE(list.find(run_line(ref) + "\n"), std::string::npos) << list;
  EXPECT_NE(list.find(" in Fourier map              24        50        32\n"), std::string::npos) << list;
  EXPECT_NE(list.find(" 2506 reflections have been expanded to 4905 reflections\n"), std::string::npos) << list;
  EXPECT_EQ(get("vq_rsd.cif"), vq::ff::format("('data_THPP'/'_refine_diff_density_max',f10.3/"
                                              "'_refine_diff_density_min',f10.3/'_refine_diff_density_rms',f10.3)",
                                              ref.max, ref.min, ref.rms) +
                                   "\n");
  EXPECT_EQ(get("vqgrid_3D_RSD.matrix"),
            "! Origin\n    0.00000000    0.00000000    0.00000000\n! Matrix\n"
            "    1.00000000    0.00000000    0.00000000\n    0.00000000    1.00000000    0.00000000\n"
            "    0.00000000    0.00000000    1.00000000\n");
}

// map.bin after the map pass, read before the run ends: the integer map
// within one unit of 100 times the reference, the extremes as found.  A
// small work space makes many slabs and blocks; the map must not change.
TEST_F(RsdMap, MapFileHoldsTheIntegerMap) {
  const ReferenceMap& ref = reference();
  for (long size : {rsd::work_size, 4200L}) {
    SCOPED_TRACE(size);
    vq::units().close_all();
    vq::common().oc = {};
    rsdtest::copy_thpp();
    rsd::RsdRun run;
    run.cid = "THPP";
    ASSERT_EQ(rsd::expand(run), 0);
    std::vector<double> work(std::size_t(size), 0.0);
    ASSERT_EQ(rsd::pp1(run, work), 0);

    const int u = run.ch.map;
    vq::units().rewind(u);
    auto head = vq::read_record(u);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->get_text(72), std::string(72, ' '));
    EXPECT_EQ(head->get<std::int32_t>(), 1);
    EXPECT_NEAR(head->get<double>(), 100.0 / run.xtal.volume, 1e-12);
    EXPECT_EQ(head->get<std::int32_t>(), 0);
    std::array<double, 6> cell{};
    head->get(std::span<double>(cell));
    EXPECT_EQ(cell, run.xtal.cell);
    EXPECT_EQ(head->get<std::int32_t>(), 2);
    EXPECT_EQ(head->get<std::int32_t>(), 1);
    EXPECT_EQ(head->get<std::int32_t>(), 1);
    EXPECT_EQ(head->get<std::int32_t>(), int(run.xtal.volume / 40.0));
    auto dims = vq::read_record(u);
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->get<std::int32_t>(), ref.nx);
    EXPECT_EQ(dims->get<std::int32_t>(), ref.nz);
    EXPECT_EQ(dims->get<std::int32_t>(), ref.ny);
    int worst = 0;
    for (int y = 0; y < ref.ny; ++y) {
      auto sec = vq::read_record(u);
      ASSERT_TRUE(sec);
      ASSERT_EQ(sec->size(), std::size_t(4 * (ref.nx + 2) * ref.nz));
      for (int z = 0; z < ref.nz; ++z) {
        std::vector<std::int32_t> row(std::size_t(ref.nx + 2));
        sec->get(std::span<std::int32_t>(row));
        for (int x = 0; x < ref.nx; ++x)
          worst = std::max(worst, std::abs(row[std::size_t(x)] - int(std::lround(100.0 * ref.at(x, y, z)))));
        EXPECT_EQ(row[std::size_t(ref.nx)], row[0]);
        EXPECT_EQ(row[std::size_t(ref.nx + 1)], row[1]);
      }
    }
    EXPECT_LE(worst, 1);
    auto ext = vq::read_record(u);
    ASSERT_TRUE(ext);
    EXPECT_NEAR(ext->get<double>(), 100.0 * ref.min, 1e-3);
    EXPECT_NEAR(ext->get<double>(), 100.0 * ref.max, 1e-3);
    EXPECT_FALSE(vq::read_record(u));
  }
}

TEST(RsdSymlab, LabelsOfSymmetryCopies) {
  struct Case {
    const char* label;
    bool inversion;
    int op, centring;
    const char* want;
  };
  const Case cases[] = {
      {"C(1)", false, 1, 1, "C(1)"},     {"C(1)", false, 1, 2, "C(1)_1"},   {"C(1)", true, 3, 1, "C(1)_3*"},
      {"O(12)", true, 12, 1, "O(12)_12"}, {"C(1)A", false, 2, 1, "C(1)_2"}, {"C1", true, 4, 2, "C1"},
  };
  for (const Case& c : cases) EXPECT_EQ(rsd::symlab(c.label, c.inversion, c.op, c.centring), c.want) << c.label;
}

TEST_F(RsdMap, WorkSpaceTooSmallStops) {
  rsdtest::copy_thpp();
  rsd::RsdRun run;
  ASSERT_EQ(rsd::expand(run), 0);
  std::vector<double> work(1000);  // a plane of the slab takes 2 x 14 x 50 reals
  EXPECT_THROW(rsd::pp1(run, work), vq::Stop);
  vq::units().close_all();
  EXPECT_NE(get("vq_rsd.out").find(" Request too large. Space available is 1000 and space requested is 1400\n\n\n\n"),
            std::string::npos);
}

// An observed-amplitude map (map kind 3) writes no CIF items and removes an
// older vq_rsd.cif; its scale is 10.  P1 with F(000) = 100 and F(1 0 0) = 10
// in a 5 A cube: rho = (100 + 20 cos 2 pi x) / 125, all positive.
TEST_F(RsdMap, ObservedMapHasNoCif) {
  put("vq.mas", rsdtest::master("CELL 5 5 5 90 90 90\n", {"*fobs fmod1 fmod2", "gridsize 0.5 *gridf"}));
  rsdtest::write_fou("vq.fou", {{0, 0, 0, {100, 0, 0, 0, 0, 0, 0}}, {1, 0, 0, {10, 1, 0, 0, 0, 0, 0}}});
  put("vq.res", "");
  put("vq_rsd.cif", "data_OLD\n");
  const auto r = vqtest::run_program(vqrsd, {"OBS"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_files(*this, {"vq_rsd.grd", "vq_rsd.out", "vqgrid_3D_RSD.matrix"});
  EXPECT_NE(r.out.find(" Function values range from     0.640 to      0.960  RMS =    0.808\n"), std::string::npos)
      << r.out;
  const Grd g = read_grd("vq_rsd.grd");
  ASSERT_EQ(g.values.size(), 1000u);
  EXPECT_NEAR(g.values[0], 0.96, 1e-9);           // x = 0
  EXPECT_NEAR(g.values[5 * 10], 0.64, 1e-9);      // x = 1/2
  EXPECT_EQ(g.head[8], "         0");            // the empty parameter file gives no atoms
}

TEST_F(RsdMap, MissingFourierFileFails) {
  rsdtest::copy_thpp();
  fs::remove("vq.fou");
  put("vq_rsd.cif", "data_OLD\n");
  const auto r = vqtest::run_program(vqrsd, {"THPP"});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string msg = " * * * open error on input file (vq.fou): 2";
  EXPECT_NE(r.out.find(msg), std::string::npos) << r.out;
  EXPECT_NE(get("vq_rsd.out").find(msg), std::string::npos);
  EXPECT_EQ(get("vq_rsd.cif"), "data_OLD\n");
  std::vector<std::string> made{"vq_rsd.cif", "vq_rsd.out", "vqgrid_3D_RSD.matrix"};
  made.insert(made.end(), {"vq.mas", "vq.res"});
  std::sort(made.begin(), made.end());
  EXPECT_EQ(files(), made);
}

// A damaged record is no end of the file: the run stops, naming it, and
// leaves neither map.bin nor a half-written result behind.
TEST_F(RsdMap, DamagedFourierFileStops) {
  rsdtest::copy_thpp();
  const std::string fou = get("vq.fou");
  put("vq.fou", fou.substr(0, 48 * 1000 + 30));
  put("vq_rsd.cif", "data_OLD\n");
  const auto r = vqtest::run_program(vqrsd, {"THPP"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("read error on the Fourier file: Truncated record 1001 of file vq.fou"), std::string::npos)
      << r.out;
  EXPECT_EQ(get("vq_rsd.cif"), "data_OLD\n");
  expect_files(*this, {"vq_rsd.cif", "vq_rsd.out"});
}

// An interrupted run removes map.bin and its unfinished results.
TEST_F(RsdMap, InterruptedRunLeavesNoMapFile) {
  rsdtest::copy_thpp();
  std::string mas = get("vq.mas");
  mas.replace(mas.find("gridsize 0.3"), 12, "gridsize 0.02");
  put("vq.mas", mas);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open("/dev/null", O_WRONLY);
    ::dup2(fd, 1);
    ::execl(vqrsd.c_str(), vqrsd.c_str(), "THPP", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const auto start = std::chrono::steady_clock::now();
  while (!fs::exists("map.bin") && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  expect_files(*this, {"vq_rsd.out"});
  EXPECT_EQ(get("vq_rsd.out").find("Function values"), std::string::npos);
}
