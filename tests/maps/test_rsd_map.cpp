// The residual-density map of vqrsd: the thpp map against the numpy/cctbx
// reference (tests/maps/make_rsd_reference.py), the integer map of map.bin,
// the output files, and runs that fail or are interrupted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/bad_input_table.hpp"
#include "../common/scratch_dir.hpp"
#include "../refine/run_program.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/geometry.hpp"
#include "maps/rsd_atoms.hpp"
#include "maps/rsd_map.hpp"
#include "maps/rsd_peaks.hpp"
#include "maps/rsd_search.hpp"
#include "common/parmio.hpp"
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

// The search's symmetry of the thpp cell, P2_1/n: x, y, z and 1/2 - x,
// 1/2 + y, 1/2 - z, with the inversion.
rsd::SearchState thpp_search_state() {
  rsd::SearchState st;
  st.cell = {6.9196, 14.5749, 9.7248, 90.0, 90.637, 90.0};
  st.r = {rsd::Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, rsd::Mat3{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}};
  st.t = {{0, 0, 0}, {0.5, 0.5, 0.5}};
  st.nsym = 2;
  st.centric = 1;
  rsd::derive(st);
  st.g = vq::Cell::from_constants(6.9196, 14.5749, 9.7248, 90.0, 90.637, 90.0).g;
  return st;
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
  // The nodes: 32 along c at c/32 from 0 to 31 c/32, their centre c/64
  // below the centre of the cell, from which the atoms are given.
  EXPECT_EQ(g.head[5], "   -0.15195       -0.14416       -0.14575");
  EXPECT_EQ(g.head[6], "    9.42090        6.63128       14.28340");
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

// map.bin after the map pass, read before the run ends: the integer map,
// the reference times the integer unit (2^28 integers over the bound of the
// map by its coefficients, 6.8 e/A^3 here), the extremes as found.  A small
// work space makes many slabs and blocks; the map must not change.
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
    const double unit = run.map.per_rho;
    EXPECT_NEAR(unit * 2.0 * run.exp.amplitude_sum / run.xtal.metric.volume, double(rsd::map_integer_range), 1e3);
    EXPECT_NEAR(head->get<double>(), unit / run.xtal.metric.volume, 1e-12 * unit);
    EXPECT_EQ(head->get<std::int32_t>(), 0);
    std::array<double, 6> cell{};
    head->get(std::span<double>(cell));
    EXPECT_EQ(cell, run.xtal.cell);
    EXPECT_EQ(head->get<std::int32_t>(), 2);
    EXPECT_EQ(head->get<std::int32_t>(), 1);
    EXPECT_EQ(head->get<std::int32_t>(), 1);
    EXPECT_EQ(head->get<std::int32_t>(), int(run.xtal.metric.volume / 40.0));
    auto dims = vq::read_record(u);
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->get<std::int32_t>(), ref.nx);
    EXPECT_EQ(dims->get<std::int32_t>(), ref.nz);
    EXPECT_EQ(dims->get<std::int32_t>(), ref.ny);
    double worst = 0;
    for (int y = 0; y < ref.ny; ++y) {
      auto sec = vq::read_record(u);
      ASSERT_TRUE(sec);
      ASSERT_EQ(sec->size(), std::size_t(4 * (ref.nx + 2) * ref.nz));
      for (int z = 0; z < ref.nz; ++z) {
        std::vector<std::int32_t> row(std::size_t(ref.nx + 2));
        sec->get(std::span<std::int32_t>(row));
        for (int x = 0; x < ref.nx; ++x)
          worst = std::max(worst, std::fabs(row[std::size_t(x)] - unit * ref.at(x, y, z)));
        EXPECT_EQ(row[std::size_t(ref.nx)], row[0]);
        EXPECT_EQ(row[std::size_t(ref.nx + 1)], row[1]);
      }
    }
    EXPECT_LE(worst, unit * 1e-5);  // the reference's rounding
    auto ext = vq::read_record(u);
    ASSERT_TRUE(ext);
    EXPECT_NEAR(ext->get<double>(), 100.0 * ref.min, 1e-3);
    EXPECT_NEAR(ext->get<double>(), 100.0 * ref.max, 1e-3);
    EXPECT_FALSE(vq::read_record(u));
  }
}

// The peak search on the thpp residual map (0.2 A): the peaks the spherical
// atoms leave are the hydrogen atoms of the methyl and methylene groups,
// 0.8 to 1.1 A from a carbon atom; the holes lie at the atoms or between.
TEST_F(RsdMap, ThppPeakSearch) {
  rsdtest::copy_thpp();
  std::string mas = get("vq.mas");
  mas.replace(mas.find("gridsize 0.3"), 12, "gridsize 0.2");
  mas.replace(mas.find("*gridf  peakf"), 13, "gridf  *peakf");
  put("vq.mas", mas);
  const auto r = vqtest::run_program(vqrsd, {"THPP"});
  ASSERT_EQ(r.status, 0) << r.out;
  expect_files(*this, {"vq_rsd.cif", "vq_rsd.out", "vq_rsd.pks", "vqgrid_3D_RSD.matrix"});
  const std::string list = get("vq_rsd.out");
  for (const char* text : {"The program will look for   10 peaks", "The program will look for   10 holes",
                           "only half the map will be searched", "                                   Peak list",
                           "Interpretation of cluster  1  starting with peak number  1", "Interpreted peak list",
                           "Table of interpeak distances", "Table of bond angles"}) {
    EXPECT_NE(list.find(text), std::string::npos) << text << "\n" << list;
  }

  // The atoms of the model and the operators of P2_1/n.
  rsd::RsdAtomList model;
  int unit = 22, version = 0, ierr = 0;
  vq::opar(6, unit, "", "", "OLD", 1, version, ierr);
  ASSERT_EQ(rsd::rdvq(model, 6, unit), 0);
  vq::units().close_all();
  vq::common().oc = {};
  const rsd::SearchState st = thpp_search_state();
  auto nearest_carbon = [&](const rsd::Vec3& x) {
    double best = 1e30;
    for (const rsd::RsdAtom& a : model.atoms) {
      if (a.label[0] != 'C') continue;
      for (int k = 1; k <= st.neq; ++k) {
        const rsd::Vec3 im = rsd::oper(st, k, a.x);
        rsd::Vec3 d{x[0] - im[0], x[1] - im[1], x[2] - im[2]};
        for (double& c : d) c -= std::nearbyint(c);
        best = std::min(best, std::sqrt(rsd::quad(d, d, st.g)));
      }
    }
    return best;
  };

  // vq_rsd.pks: ten peaks, then ten holes; the peaks not at an atom are hydrogens.
  std::istringstream pks(get("vq_rsd.pks"));
  std::string line;
  int npk = 0, nhl = 0, hydrogens = 0;
  while (std::getline(pks, line)) {
    ASSERT_EQ(line.size(), 48u) << line;
    const double h = std::stod(line.substr(38));
    const rsd::Vec3 x{std::stod(line.substr(8, 10)), std::stod(line.substr(18, 10)), std::stod(line.substr(28, 10))};
    if (line.rfind("PK(", 0) == 0) {
      ++npk;
      EXPECT_GT(h, 0.5) << line;
      const double d = nearest_carbon(x);
      if (d > 0.5) {
        EXPECT_GT(d, 0.8) << line;
        EXPECT_LT(d, 1.1) << line;
        ++hydrogens;
      }
    } else {
      ++nhl;
      EXPECT_EQ(line.rfind("HL(", 0), 0u) << line;
      EXPECT_LT(h, -0.2) << line;
    }
  }
  EXPECT_EQ(npk, 10);
  EXPECT_EQ(nhl, 10);
  EXPECT_EQ(hydrogens, 9);
}

// The peaks and holes of a flat residual map (the thpp coefficients times
// 0.03: within +-0.03 e/A^3) and of the same amplitudes times 10, on grids
// of 0.3 and 0.1 A, against cctbx and numpy (make_rsd_flat_reference.py):
// the ten highest peaks and deepest holes in order, each at the same
// fitted position and within a grid step of the grid point of the
// reference's extremum.
TEST_F(RsdMap, PeaksAndHolesOfAFlatMap) {
  struct Extremum {
    rsd::Vec3 grid, fitted;
  };
  struct Case {
    double e = 0, step = 0;
    std::vector<Extremum> peaks, holes;
  };
  std::vector<Case> cases;
  {
    std::ifstream in(VQ_SOURCE_DIR "/tests/maps/rsd_flat_reference.txt");
    for (std::string line; std::getline(in, line);) {
      std::istringstream w(line);
      std::string kind;
      w >> kind;
      if (kind == "case") {
        cases.emplace_back();
        w >> cases.back().e >> cases.back().step;
      } else if (kind == "peak" || kind == "hole") {
        Extremum x;
        w >> x.grid[0] >> x.grid[1] >> x.grid[2] >> x.fitted[0] >> x.fitted[1] >> x.fitted[2];
        (kind == "peak" ? cases.back().peaks : cases.back().holes).push_back(x);
      }
    }
  }
  ASSERT_EQ(cases.size(), 4u);

  const rsd::SearchState st = thpp_search_state();
  auto distance = [&](const rsd::Vec3& a, const rsd::Vec3& b) {
    double best = 1e30;
    for (int k = 1; k <= st.neq; ++k) {
      const rsd::Vec3 im = rsd::oper(st, k, b);
      rsd::Vec3 d{a[0] - im[0], a[1] - im[1], a[2] - im[2]};
      for (double& c : d) c -= std::nearbyint(c);
      best = std::min(best, std::sqrt(rsd::quad(d, d, st.g)));
    }
    return best;
  };

  rsdtest::copy_thpp();
  fs::remove("vq.res");  // no atoms: every peak is listed as found
  const std::string mas = get("vq.mas");
  for (const Case& c : cases) {
    SCOPED_TRACE(vq::ff::format("('amplitudes times ',f4.2,', grid ',f3.1,' A')", c.e, c.step));
    rsdtest::write_flattened_fou(rsdtest::fixture_dir() + "vq.fou", "vq.fou", c.e);
    std::string m = mas;
    m.replace(m.find("gridsize 0.3"), 12, vq::ff::format("('gridsize ',f3.1)", c.step));
    m.replace(m.find("*gridf  peakf"), 13, "gridf  *peakf");
    put("vq.mas", m);
    const auto r = vqtest::run_program(vqrsd, {"THPP"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find(" Only "), std::string::npos) << r.out;
    const double grid_step = std::max({st.cell[0] / (c.step == 0.3 ? 24 : 72), st.cell[1] / (c.step == 0.3 ? 50 : 150),
                                       st.cell[2] / (c.step == 0.3 ? 32 : 100)});
    std::istringstream pks(get("vq_rsd.pks"));
    std::size_t npk = 0, nhl = 0;
    for (std::string line; std::getline(pks, line);) {
      const bool peak = line.rfind("PK(", 0) == 0;
      const std::size_t k = peak ? npk++ : nhl++;
      const std::vector<Extremum>& want = peak ? c.peaks : c.holes;
      ASSERT_LT(k, want.size()) << line;
      const rsd::Vec3 x{std::stod(line.substr(8, 10)), std::stod(line.substr(18, 10)), std::stod(line.substr(28, 10))};
      EXPECT_LT(distance(x, want[k].fitted), 0.002) << line;
      EXPECT_LT(distance(x, want[k].grid), grid_step) << line;
    }
    EXPECT_EQ(npk, 10u);
    EXPECT_EQ(nhl, 10u);
  }
}

// Fewer maxima than asked for: the search says so on the screen and in the
// listing.  P1 with F(1 0 0) = F(0 1 0) = F(0 0 1) = 1 in a 5 A cube: one
// maximum at the origin and one minimum at the centre of the cell.
TEST_F(RsdMap, FewerPeaksThanAskedForAreSaid) {
  put("vq.mas", rsdtest::master("CELL 5 5 5 90 90 90\n", {"*fobs *fmod1 fmod2", "gridsize 0.5 scale 1. npeak 5 nhole 4"}));
  rsdtest::write_fou("vq.fou", {{1, 0, 0, {1, 0.01, 0, 0, 0, 0, 0}},
                                {0, 1, 0, {1, 0.01, 0, 0, 0, 0, 0}},
                                {0, 0, 1, {1, 0.01, 0, 0, 0, 0, 0}}});
  const auto r = vqtest::run_program(vqrsd, {"FEW"});
  ASSERT_EQ(r.status, 0) << r.out;
  vq::units().close_all();
  const std::string list = get("vq_rsd.out");
  for (const char* text : {" Only 1 peak found in the map, 5 were searched for\n",
                           " Only 1 hole found in the map, 4 were searched for\n"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << r.out;
    EXPECT_NE(list.find(text), std::string::npos) << text;
  }
}

// NPEAK -1: the counts follow from the expected number of atoms, here
// int(V / 40) = 24: 36 peaks searched, 30 used.
TEST_F(RsdMap, PeakCountDecidedByTheProgram) {
  rsdtest::copy_thpp();
  std::string mas = get("vq.mas");
  mas.replace(mas.find("npeak 10"), 8, "npeak -1");
  mas.replace(mas.find("*gridf  peakf"), 13, "gridf  *peakf");
  put("vq.mas", mas);
  const auto r = vqtest::run_program(vqrsd, {"THPP"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(get("vq_rsd.out").find(" The number of peaks to use will be decided by the program"), std::string::npos);
  const std::string pks = get("vq_rsd.pks");
  EXPECT_NE(pks.find("PK(36)"), std::string::npos);
  EXPECT_EQ(pks.find("PK(37)"), std::string::npos);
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

// Values far beyond any density fill the integer map to its limits,
// symmetrically, so that the hole search may negate it.
TEST(RsdMapValue, BeyondTheIntegersSaturates) {
  EXPECT_EQ(rsd::map_value(1e300), INT_MAX);
  EXPECT_EQ(rsd::map_value(-1e300), -INT_MAX);
  EXPECT_EQ(rsd::map_value(double(INT_MIN)), -INT_MAX);
  EXPECT_EQ(rsd::map_value(-2.5), -3);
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

// The Fourier file is unformatted: in place of a binary file read as text it
// gets a text file and record markers of no record.  The parameter file
// lends its atoms to the peak list and the grid file: one that does not read
// to its end stops the run (a peak list from part of it would read as the
// whole model).  A reflection beyond the resolution range makes no case
// (counted and left out).  The
// numbers of the SELECT lines are taken by position: one missing shifts
// the others, so each must be there and within its range; a selection that
// leaves no reflection would give a flat map.  The crystal cards: a LATT
// letter or SYMM character that no card holds, an operator that is no
// symmetry of the cell.
TEST_F(RsdMap, BadInputs) {
  rsdtest::copy_thpp();
  const std::string mas = get("vq.mas"), fou = get("vq.fou"), res = get("vq.res");
  // vq.fou with the bytes at offset of record rec replaced by those of v.
  auto poked = [&](int rec, std::size_t offset, auto v) {
    std::string f = fou;
    std::memcpy(f.data() + 48 * rec + offset, &v, sizeof v);
    return f;
  };
  using vqtest::binary;
  using vqtest::replaced;
  vqtest::expect_refused(
      {"vqrsd", {"THPP"}, {{"vq.mas", mas}, {"vq.fou", fou}, {"vq.res", res}}, {"vq_rsd.out"}, {"vq_rsd.out"}},
      {
          {"truncated Fourier file", {{"vq.fou", fou.substr(0, 48 * 700 + 20)}}, {}, {"Truncated record 701 of file vq.fou"}},
          {"Fourier file cut at a record boundary", {{"vq.fou", fou.substr(0, 48 * 1250)}}, {},
           {"Fourier file vq.fou: the file ends after record 1250 without the record 0 0 0 (F(000)) that closes a "
            "Fourier file: it is cut short"}},
          {"text as Fourier file", {{"vq.fou", res}}, {}, {"Truncated record 1 of file vq.fou"}},
          {"empty Fourier file", {{"vq.fou", ""}}, {}, {"the Fourier file vq.fou holds no reflections"}},
          {"huge record length", {{"vq.fou", poked(3, 0, std::int32_t(0x7ffffff0))}}, {},
           {"Truncated record 4 of file vq.fou: 2147483632 bytes announced"}},
          {"NaN amplitude", {{"vq.fou", poked(10, 16, std::numeric_limits<float>::quiet_NaN())}}, {},
           {"Fourier file vq.fou: record 11 holds a value without a finite value"}},
          {"infinite amplitude", {{"vq.fou", poked(10, 16, std::numeric_limits<float>::infinity())}}, {},
           {"Fourier file vq.fou: record 11 holds a value without a finite value"}},
          // Without the VQRSD section the defaults stand: the cut must take the cell.
          {"truncated master file", {{"vq.mas", vqtest::cut_before(mas, "CELL ")}}, {},
           {"no valid CELL card in the master file"}},
          {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"no valid CELL card in the master file"}},
          {"1e999 grid size", {{"vq.mas", replaced(mas, "gridsize 0.3", "gridsize 1e999")}}, {},
           {"VQRSD section of vq.mas: 1E999 is no finite number"}},
          {"NaN sigma", {{"vq.mas", replaced(mas, "sig 3.", "sig NaN")}}, {}, {"VQRSD section of vq.mas: NAN is no finite number"}},
          {"tiny grid size", {{"vq.mas", replaced(mas, "gridsize 0.3", "gridsize 1e-9")}}, {},
           {"grid count", "the grid step 1e-09 A of the line \"SELECT   GRIDSIZE 1E-9"}},
          {"grid beyond the work space", {{"vq.mas", replaced(mas, "gridsize 0.3", "gridsize 0.0005")}}, {},
           {" Request too large. Space available is 2999999 and space requested is 288000000: the grid step 5e-04 A "
            "of the line \"SELECT   GRIDSIZE 0.0005", "gives 14400 x 20000 points along a and c"}},
          {"parameter file cut in half", {{"vq.res", res.substr(0, res.size() / 2)}}, {},
           {"vq.res", " * * * The parameter file vq.res does not read to its end: the run stops"}},
          {"NaN coordinate in the parameter file", {{"vq.res", replaced(res, "0.167041", "     NaN")}}, {},
           {"only 14 of 15 numbers on the atom line in file vq.res, line 11"}},
          {"negative grid size", {{"vq.mas", replaced(mas, "gridsize 0.3", "gridsize -0.3")}}, {},
           {"VQRSD section of vq.mas: the grid step = -0.3; above 0 on the line \"SELECT   GRIDSIZE -0.3 SCALE 1."}},
          {"NPEAK -5", {{"vq.mas", replaced(mas, "npeak 10", "npeak -5")}}, {},
           {"VQRSD section of vq.mas: NPEAK = -5; at least -1, at most 1000000 (-1 lets the program decide)"}},
          {"NHOLE a word", {{"vq.mas", replaced(mas, "nhole 10", "nhole abc")}}, {},
           {"VQRSD section of vq.mas: NHOLE is missing on the line",
            "(its numbers are taken by position: grid step, scale, NPEAK, NHOLE)"}},
          {"scale left out", {{"vq.mas", replaced(mas, "scale 1. ", "")}}, {}, {"NHOLE is missing"}},
          {"negative SIG", {{"vq.mas", replaced(mas, "sig 3.", "*sig -1")}}, {},
           {"VQRSD section of vq.mas: SIG = -1; at least 0 on the line",
            "(its numbers are taken by position: SNLMIN, SNLMAX, SIG, PHASE)"}},
          {"SNLMIN above SNLMAX", {{"vq.mas", replaced(mas, "snlmin 0. snlmax 2.", "*snlmin 1.5 *snlmax 0.5")}}, {},
           {"VQRSD section of vq.mas: SNLMIN = 1.5 is not below SNLMAX = 0.5"}},
          {"no reflection passes", {{"vq.mas", replaced(mas, "sig 3.", "*sig 1e6")}}, {},
           {"no reflection of vq.fou but F(000) passes the selection of the VQRSD section"}},
          {"F(000) alone", {{"vq.fou", fou.substr(fou.size() - 48)}}, {}, {"no reflection of vq.fou but F(000) passes"}},
          {"huge amplitude", {{"vq.fou", poked(10, 16, 3.4e38f)}}, {},
           {"Fourier file vq.fou: record 11: FOBS = 3.39999995", "e+38 is beyond 1000000000"}},
          {"negative sigma", {{"vq.fou", poked(0, 20, -1.0f)}}, {}, {"Fourier file vq.fou: record 1: SIGFOBS = -1 is below 0"}},
          {"lattice letter Q", {{"vq.mas", replaced(mas, "LATT  C P", "LATT  C Q")}}, {},
           {"vq.mas: the card \"LATT  C Q\" does not read: the lattice type Q is none of P, A, B, C, I, F, R"}},
          {"centricity X", {{"vq.mas", replaced(mas, "LATT  C P", "LATT  X P")}}, {},
           {"the centricity X is neither A nor C"}},
          {"SYMM card with a slip", {{"vq.mas", replaced(mas, "0.5+Y", "0.5+Q")}}, {},
           {"vq.mas: the card \"SYMM 0.5-X,0.5+Q,0.5-Z\" does not read: the character 'Q' stands in no operator"}},
          {"four-fold axis in a monoclinic cell", {{"vq.mas", replaced(mas, "SYMM 0.5-X,0.5+Y,0.5-Z", "SYMM -Y,X,Z")}},
           {}, {"vq.mas: the card \"SYMM -Y,X,Z\": the symmetry operator -Y,+X,+Z does not fit the cell (6.9196 14.5749 "
                "9.7248 90 90.637 90)"}},

          {"missing Fourier file", {}, {"vq.fou"}, {"open error on input file (vq.fou)"}},
          {"missing master file", {}, {"vq.mas"}, {"open error on master file (VQ.MAS)"}},
      });
}

// A result that cannot be written (a directory of its name) stops the run
// naming it, and none of the others takes its place: they are put in place
// together at the end.
TEST_F(RsdMap, ResultsInTheWayStopTheRun) {
  rsdtest::copy_thpp();
  std::string mas = get("vq.mas");
  mas.replace(mas.find("*gridf  peakf"), 13, "*gridf  *peakf");
  put("vq.mas", mas);
  ASSERT_EQ(vqtest::run_program(vqrsd, {"THPP"}).status, 0);
  const std::vector<std::string> results = {"vq_rsd.cif", "vq_rsd.grd", "vq_rsd.pks", "vqgrid_3D_RSD.matrix"};
  std::map<std::string, std::string> good;
  for (const std::string& f : results) good[f] = get(f);
  for (const std::string& blocked : results) {
    SCOPED_TRACE(blocked);
    fs::remove(blocked);
    fs::create_directory(blocked);
    const auto r = vqtest::run_program(vqrsd, {"THPP"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("open error on output file (" + blocked + "): 21"), std::string::npos) << r.out;
    for (const std::string& f : results) {
      if (f != blocked) { EXPECT_EQ(get(f), good[f]) << f; }
    }
    EXPECT_TRUE(fs::is_directory(blocked));
    fs::remove(blocked);
    put(blocked, good[blocked]);
  }
}

// An interrupted run removes map.bin and its unfinished results (its
// listing among them) and ends as the signal ends a program.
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
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  expect_files(*this, {});
}
