// The normal-mode program vqmod1 on frequency outputs made from synthetic
// Hessians (make_normal_mode_fixtures.py): the displacement matrices against
// the statistical-mechanics formula evaluated by numpy, the mode selections,
// linear molecules, the layouts of both output files and the stops.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "common/units.hpp"
#include "thermal/mod1.hpp"
#include "thermal/turnfit.hpp"
#include "thermal_fixture.hpp"
#include "../common/bad_input_table.hpp"

using namespace vq::thermal;

namespace {

// The n x n matrix of a molecule of normal_mode_reference.txt.
std::vector<double> reference_matrix(const std::string& name, int& n) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/thermal/normal_mode_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    const auto w = vqtest::words_of(line);
    if (w.size() >= 4 && w[0] == "molecule" && w[1] == name) {
      n = std::stoi(w[3]);
      std::vector<double> u(std::size_t(n * n));
      for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
          double x = 0;
          in >> x;
          u[std::size_t(i + n * j)] = u[std::size_t(j + n * i)] = x;
        }
      return u;
    }
  }
  ADD_FAILURE() << "no molecule " << name;
  return {};
}

// The lower triangle of vq_mod1_sig.dat.
std::vector<double> sigma_matrix(const std::string& text, int n) {
  std::vector<double> u(std::size_t(n * n), -1.0);
  const auto lines = vqtest::lines_of(text);
  std::vector<int> cols;
  for (std::size_t k = 5; k < lines.size(); ++k) {
    const auto w = vqtest::words_of(lines[k]);
    if (w.empty()) continue;
    if (lines[k].find('.') == std::string::npos) {
      cols.clear();
      for (const auto& x : w) cols.push_back(std::stoi(x));
      continue;
    }
    const int row = std::stoi(w[0]);
    for (std::size_t c = 1; c < w.size(); ++c) u[std::size_t(row - 1 + n * (cols[c - 1] - 1))] = std::stod(w[c]);
  }
  return u;
}

// The per-atom blocks of vq_mod1.par: the six values of each atom.
std::vector<std::array<double, 6>> par_tensors(const std::string& text) {
  std::vector<std::array<double, 6>> t;
  const auto lines = vqtest::lines_of(text);
  for (std::size_t k = 3; k < lines.size(); k += 2) {
    const auto w = vqtest::words_of(lines[k]);
    if (w.size() != 6) break;
    std::array<double, 6> v{};
    for (std::size_t c = 0; c < 6; ++c) v[c] = std::stod(w[c]);
    t.push_back(v);
  }
  return t;
}

class Mod1 : public vqtest::ThermalDir {
 protected:
  vqtest::RunResult mod1(const std::string& section, const std::string& file = "water_g09.out") {
    if (!exists(file)) copy(vqtest::thermal_fixtures + file, file);
    put("vq.mas", "TITLE WATER normal modes\nCELL 10 10 10 90 90 90\n   MODULE VQMOD\n" + section + "   END  VQMOD\n");
    const auto r = run("vqmod1");
    listing = get("vq_mod1.out");
    par = get("vq_mod1.par");
    sig = get("vq_mod1_sig.dat");
    return r;
  }
  // vq_mod1_sig.dat and the diagonal blocks of vq_mod1.par against the reference.
  void expect_matrix(const std::string& name) {
    int n = 0;
    const std::vector<double> ref = reference_matrix(name, n);
    const std::vector<double> u = sigma_matrix(sig, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j <= i; ++j)
        EXPECT_NEAR(u[std::size_t(i + n * j)], ref[std::size_t(i + n * j)], 1e-5) << name << " " << i << " " << j;
    const auto t = par_tensors(par);
    ASSERT_EQ(int(t.size()), n / 3) << par;
    for (int a = 0; a < n / 3; ++a) {
      const int b = 3 * a;
      auto r = [&](int i, int j) { return ref[std::size_t(b + i + n * (b + j))]; };
      const std::array<double, 6> want = {r(0, 0), r(1, 1), r(2, 2), r(0, 1), r(0, 2), r(1, 2)};
      for (std::size_t c = 0; c < 6; ++c) EXPECT_NEAR(t[std::size_t(a)][c], want[c], 1.5e-6) << name << " atom " << a;
    }
  }
  std::string listing, par, sig;
};

const std::string template_section =
    "SELECT   temp 100. scale 1. *nlinear linear\nMODES    *all frqmin 0. frqmax 1500.\n!MODES    include 1 2 3 "
    "...\nDATAFILE *gaussian Water_G09.out orient *standard input\n";

// The Gaussian file of a mixed-case name opens as typed (lower-cased, it
// named a file that is not there on a file system that tells cases apart).
TEST_F(Mod1, WaterWithTheTemplateSection) {
  copy(vqtest::thermal_fixtures + "water_g09.out", "Water_G09.out");
  const auto r = mod1(template_section, "Water_G09.out");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(screen, "Gaussian 09 output detected\n"));
  EXPECT_TRUE(contains(listing,
                       "------------------------------            VQ.MAS--------------------------------\n"
                       "TITLE WATER normal modes\nSELECT   TEMP 100. SCALE 1. *NLINEAR LINEAR\n"));
  EXPECT_TRUE(contains(listing,
                       " Frequencies of job 1 of 1 in Water_G09.out: the first job with high-precision normal coordinates\n"
                       " Geometry: the Standard orientation of line 17, the last before the frequencies\n"
                       "   1          8           0.000000    0.000000    0.117300\n"));
  // The screen echoes the Frequencies lines, and no line of numbers per frequency.
  EXPECT_TRUE(screen.ends_with("Gaussian 09 output detected\n"
                               "     Frequencies ---             1648.0000              3832.0000\n"))
      << screen;
  EXPECT_TRUE(contains(listing,
                       "\n Number of Atom=  3 Temperature= 100.000 K\n Frequencies are scaled by   1.0000\n"
                       " Number of vibrational modes =     3 (Nonlinear)\n\n"));
  EXPECT_TRUE(contains(listing,
                       "           3  Frequencies read            0  excluded (0)\n"
                       "--------------------------------------------------------------------------------\n"
                       "  1648.000(1)  3832.000(1)  3943.000(1)\n"));
  EXPECT_TRUE(
      par.starts_with("TITL          (VQMOD1)  TEMP 100.00 SCALE   1.00 Frequenies    3 Omitted    0\n"
                      "GROUP    3\nO1             1  0.000000  0.000000  0.117300\n  0.000000  0.000021  0.000042  0.000000 "));
  EXPECT_TRUE(par.ends_with("\n END\n"));
  EXPECT_TRUE(
      sig.starts_with("TITL          (VQMOD1)  TEMP 100.00 SCALE   1.00 Frequenies    3 Omitted    0\n"
                      "--------------------------------------------------------------------------------\n"
                      " Sigma matrix\n"
                      "--------------------------------------------------------------------------------\n\n"
                      "          1        2        3        4        5        6        7        8\n"
                      "   1    0.00000\n"));
  EXPECT_TRUE(contains(sig, "\n\n          9\n   9    0.00"));
  expect_matrix("water");
}

TEST_F(Mod1, ModeSelectionsAndScaledFrequencies) {
  struct Case {
    std::string section, reference;
    int omitted;
  };
  const std::string data = "DATAFILE *gaussian water_g09.out\n";
  const std::vector<Case> cases = {
      {"SELECT temp 300. scale 1. *nlinear\nMODES exclude 1\n", "water_300K_without_mode_1", 1},
      // No *NLINEAR or *LINEAR: the bent molecule is taken as non-linear.
      {"SELECT temp 300.\nMODES all *frqmin frqmax 2000 4000\n", "water_300K_without_mode_1", 1},
      {"SELECT temp 300.\nMODES include 2 3\n", "water_300K_without_mode_1", 1},
      // The template's MODES line with its star taken away chooses nothing;
      // the next MODES line does.
      {"SELECT temp 300.\nMODES    all frqmin 0. frqmax 1500.\nMODES include 2 3\n", "water_300K_without_mode_1", 1},
      {"SELECT temp 100. scale 0.95 *nlinear\nMODES *all\n", "water_scaled_0.95", 0},
  };
  for (const Case& c : cases) {
    const auto r = mod1(c.section + data);
    ASSERT_EQ(r.status, 0) << c.section << r.out;
    EXPECT_TRUE(contains(par, vq::ff::format("('Omitted ',i4)", c.omitted) + "\n")) << c.section;
    expect_matrix(c.reference);
  }
  EXPECT_TRUE(contains(listing, " Scaled frequencies (0=excluded, 1=included)\n"));
  EXPECT_TRUE(contains(listing, "  1565.600(1)  3640.400(1)  3745.850(1)\n"));

  // The same line alone, with other limits: a range whose star was
  // forgotten is told of.
  ASSERT_EQ(mod1("SELECT temp 100.\nMODES all frqmin 500 frqmax 4000\n" + data).status, 0);
  EXPECT_TRUE(contains(screen, " * * * WARNING: the MODES line 5 of vq.mas stars no word and chooses no modes: every "
                               "mode is taken"));
  expect_matrix("water");
}

// The input orientation of this file is the standard one: a shift alone
// keeps the axes, and so the turn about the line.
TEST_F(Mod1, LinearMoleculeInTheOlderLayout) {
  for (const std::string select : {"SELECT temp 100. *linear\n", "SELECT temp 100.\n"})
    for (const std::string orient : {"", " orient standard *input"}) {
      const auto r = mod1(select + "DATAFILE *gaussian co2_g98.out" + orient + "\n", "co2_g98.out");
      ASSERT_EQ(r.status, 0) << r.out;
      EXPECT_FALSE(contains(screen, "Gaussian 09 output detected"));
      EXPECT_TRUE(contains(listing, " Number of vibrational modes =     4 (Linear)\n"));
      EXPECT_TRUE(contains(par, "GROUP    3\nC1             1  0.000000  0.000000  0.000000\n"));
      expect_matrix("co2");
    }
}

// The atomic-type column is recognised line by line, so output of later
// versions reads alike; *INPUT takes the input orientation.
TEST_F(Mod1, OtherVersionsAndTheInputOrientation) {
  copy(vqtest::thermal_fixtures + "water_g09.out", "water_g16.out");
  replace_in("water_g16.out", "Gaussian(R) 09 program", "Gaussian(R) 16 program");
  ASSERT_EQ(mod1("SELECT temp 100.\nDATAFILE *gaussian water_g16.out\n").status, 0);
  EXPECT_FALSE(contains(screen, "Gaussian 09 output detected"));
  expect_matrix("water");

  ASSERT_EQ(mod1("SELECT temp 100.\nDATAFILE *gaussian water_g09.out orient standard *input\n").status, 0);
  EXPECT_TRUE(contains(par, "GROUP    3\nO1             1  0.250000  0.250000  0.367300\n"));

  // Coordinates that fill their fields stay apart (vqmod2 reads them free-form).
  replace_in("water_g09.out",
             "        0.250000    0.250000    0.367300\n      2          1           0        0.250000    1.007200   -0.219200\n"
             "      3          1           0        0.250000   -0.507200   -0.219200\n",
             "      -12.250000  -13.250000  -14.367300\n      2          1           0      -12.250000  -12.492800  -14.953800\n"
             "      3          1           0      -12.250000  -14.007200  -14.953800\n");
  ASSERT_EQ(mod1("SELECT temp 100.\nDATAFILE *gaussian water_g09.out orient standard *input\n").status, 0);
  EXPECT_TRUE(contains(par, "GROUP    3\nO1             1 -12.250000 -13.250000 -14.367300\n"));
  expect_matrix("water");

  // A job without a standard orientation (NoSymm) computes in the input
  // orientation: its modes stand as they are.
  copy(vqtest::thermal_fixtures + "water_g09.out", "water_g09.out");
  replace_in("water_g09.out", "Standard orientation:", "Standard axes:");
  ASSERT_EQ(mod1("SELECT temp 100.\nDATAFILE *gaussian water_g09.out orient standard *input\n").status, 0);
  EXPECT_FALSE(contains(listing, "turned"));
  expect_matrix("water");

  const auto r = mod1("SELECT temp 100.\nDATAFILE *gaussian rtrip_g09.out\n", "rtrip_g09.out");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(par, "GROUP    5\nC1      "));
  expect_matrix("rtrip");
}

// Gaussian prints the modes in its standard orientation.  The tensors are
// all of one job (the first with high-precision modes; the file below holds
// "opt freq" and a second job with freq=hpmodes at another level), at the
// geometry of that job (not the start of the optimisation), and turned into
// the input orientation when its positions are written: on three files whose
// orientations are turned against each other, a non-planar, a planar and a
// linear molecule.
TEST_F(Mod1, JobsAndOrientationsOfTheModes) {
  struct Case {
    std::string file, orient, reference, job;
  };
  const std::vector<Case> cases = {
      {"hooh_link1_g09.out", "*standard input", "hooh_job3", "job 3 of 3"},
      {"hooh_link1_g09.out", "standard *input", "hooh_job3_input", "job 3 of 3"},
      {"rtrip_g09.out", "standard *input", "rtrip_input", "job 1 of 1"},
      {"hcn_g16.out", "standard *input", "hcn_input", "job 1 of 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.orient);
    const auto r = mod1("SELECT temp 100.\nDATAFILE *gaussian " + c.file + " orient " + c.orient + "\n", c.file);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(listing, " Frequencies of " + c.job + " in " + c.file +
                                      ": the first job with high-precision normal coordinates\n"));
    EXPECT_EQ(contains(listing, " Normal coordinates turned from the Standard orientation"), c.orient[0] != '*');
    expect_matrix(c.reference);
  }
  // The positions written are those of the last job's orientation blocks.
  for (const std::string orient : {"standard", "input"}) {
    ASSERT_EQ(mod1("DATAFILE *gaussian hooh_link1_g09.out orient " +
                       std::string(orient == "input" ? "standard *input" : "*standard input") + "\n",
                   "hooh_link1_g09.out")
                  .status,
              0);
    const auto lines = vqtest::lines_of(par);
    for (const auto& p : vqtest::reference_rows("normal_mode_reference.txt", "position")) {
      if (p[0] != "hooh" || p[1] != orient) continue;
      const int i = std::stoi(p[2]);
      EXPECT_EQ(lines[std::size_t(2 * i)],
                vq::ff::format("(a8,i8,3f10.6)", aname(i < 3 ? 8 : 1, i), i, std::stod(p[3]), std::stod(p[4]),
                               std::stod(p[5])))
          << orient;
    }
  }
  EXPECT_TRUE(contains(listing, " Geometry: the Input orientation of line 132, the last before the frequencies\n"));
}

TEST_F(Mod1, Stops) {
  struct Case {
    std::string section, message;
  };
  const std::string data = "DATAFILE *gaussian water_g09.out\n";
  const std::vector<Case> cases = {
      {"MODES all *frqmin frqmax 0 2000\nMODES all *frqmin frqmax 0 3000\n" + data, " error in MODES selection"},
      {"MODES *all\nMODES all *frqmin frqmax 0 3000\n" + data, " error in MODES selection"},
      {"MODES include 1\nMODES exclude 2\n" + data, " error in MODES selection"},
      {"MODES include 2 7\n" + data, " * * * MODES: mode 7 - the calculation has 3 modes"},
      // A line of no form the section knows stopped reading it: the lines
      // after it were lost.
      {"MODES all frqmin 500 *frqmax 4000\n" + data,
       " * * * MODES (line 4 of vq.mas): no selection of modes: *all, all *frqmin f1 frqmax f2, include n1 n2 ... or "
       "exclude n1 n2 ...: MODES all frqmin 500 *frqmax 4000"},
      {"DATFILE *gaussian water_g09.out\nSELECT temp 300.\n",
       " * * * Line 4 of vq.mas is no line of the VQMOD section (SELECT, MODES, DATAFILE, END VQMOD): DATFILE *gaussian "
       "water_g09.out"},
      {"DATAFILE *gaussian nothere.out\n", " * * * Open error on file (nothere.out):"},
      // A selection that leaves no mode (the tensors were all 0).
      {"MODES all *frqmin frqmax 5000 6000\n" + data,
       " * * * The selection leaves none of the 3 modes: MODES all *frqmin frqmax 5000 6000 (line 4 of vq.mas); the "
       "frequencies run from 1648 to 3943 cm-1"},
      {"MODES exclude 1 2\nMODES exclude 3\n" + data,
       " * * * The selection leaves none of the 3 modes: MODES exclude 1 2 (line 4 of vq.mas); MODES exclude 3 (line 5 "
       "of vq.mas);"},
      // *LINEAR on a bent molecule asks for a mode more than the file has.
      {"SELECT temp 100. *linear\n" + data,
       " * * * The high-precision normal coordinates of job 1 of water_g09.out end after mode 3: mode 4 of the 4 (3N - "
       "5 for 3 atoms) is missing: 3N - 5 are the modes of a linear molecule, 3N - 6 of a non-linear one (*NLINEAR)"},
      // One mode of a degenerate pair of a linear molecule depends on the
      // turn about the line, which the positions leave open.
      {"MODES include 1\nDATAFILE *gaussian hcn_g16.out orient standard *input\n",
       " * * * hcn_g16.out: the positions of the linear molecule leave its turn about the line from the Standard into "
       "the Input orientation open, and the tensors of the modes taken differ by up to 0.011678 A**2 between such "
       "turns: take both modes of each degenerate pair, or orient *standard"},
  };
  copy(vqtest::thermal_fixtures + "hcn_g16.out", "hcn_g16.out");
  for (const Case& c : cases) {
    const auto r = mod1(c.section);
    EXPECT_EQ(r.status, 1) << c.section;
    EXPECT_TRUE(contains(screen, c.message)) << c.section << screen;
    EXPECT_FALSE(exists("vq_mod1.par")) << c.section;
  }
  // Both result files take their places together: one that cannot be
  // written keeps the other as it was.
  ASSERT_EQ(mod1(data).status, 0);
  const std::string par_before = par;
  std::remove("vq_mod1_sig.dat");
  std::filesystem::create_directory("vq_mod1_sig.dat");
  EXPECT_EQ(mod1("SELECT temp 300.\n" + data).status, 1);
  EXPECT_TRUE(contains(screen, " * * * Open error on file (vq_mod1_sig.dat):")) << screen;
  EXPECT_EQ(get("vq_mod1.par"), par_before);
  std::filesystem::remove("vq_mod1_sig.dat");

  // Without the high-precision normal coordinates the file ended, with no
  // word of what was missing.
  replace_in("water_g09.out", " Coord Atom Element:", " Coord Xtom Element:");
  EXPECT_EQ(mod1(data).status, 1);
  EXPECT_TRUE(contains(listing,
                       " * * * water_g09.out (1 job) holds no high-precision normal coordinates (the blocks headed Coord "
                       "Atom that freq=hpmodes writes): the frequencies of job 1 come with the ordinary normal "
                       "coordinates only\n"));
  // No VQMOD section.
  put("vq.mas", "TITLE WATER\n");
  EXPECT_EQ(run("vqmod1").status, 1);
  EXPECT_TRUE(contains(screen, "   * * * End of file vq.mas during read * * *"));
}

TEST_F(Mod1, BadInputs) {
  const std::string mas = "TITLE WATER normal modes\nCELL 10 10 10 90 90 90\n   MODULE VQMOD\n" +
                          vqtest::replaced(template_section, "Water_G09.out", "water_g09.out") + "   END  VQMOD\n";
  const std::string out = get(vqtest::thermal_fixtures + "water_g09.out");
  using vqtest::binary;
  using vqtest::replaced;
  vqtest::expect_refused(
      {"vqmod1", {}, {{"vq.mas", mas}, {"water_g09.out", out}}, {"vq_mod1.out"}, {"vq_mod1.out"}},
      {
          {"truncated frequency file", {{"water_g09.out", vqtest::cut_before(out, "    2     3     1 ")}}, {},
           {"End of file water_g09.out during read",
            "water_g09.out ends within the normal coordinates of job 1 after mode 0: mode 1 of the 3 (3N - 6 for 3 "
            "atoms) is missing"}},
          // A job without the standard orientation (NoSymm) has only its input orientation.
          {"no standard orientation", {{"water_g09.out", replaced(out, "Standard orientation:", "Standard axes:")}}, {},
           {"Error in reading atomic coordinates of water_g09.out: no Standard orientation before the frequencies of "
            "job 1 of water_g09.out (a NoSymm job keeps the input orientation: orient *input)"}},
          {"input orientation of another geometry",
           {{"vq.mas", replaced(mas, "orient *standard input", "orient standard *input")},
            {"water_g09.out", replaced(out, "0.250000    1.007200   -0.219200", "0.250000    1.017200   -0.219200")}},
           {}, {" * * * The Input orientation (line 8) of job 1 of water_g09.out is no turn of its Standard orientation "
                "(line 17): an atom stays 0.00648 Angstrom off (0.001 allowed), so the modes cannot be turned into it"}},
          {"other atoms in the two orientations",
           {{"vq.mas", replaced(mas, "orient *standard input", "orient standard *input")},
            {"water_g09.out", replaced(out, "      3          1           0        0.250000", "      3          9           0        0.250000")}},
           {}, {" * * * The Input orientation (line 8) and the Standard orientation (line 17) of job 1 of water_g09.out "
                "hold other atoms"}},
          {"binary frequency file", {{"water_g09.out", binary(3000)}}, {}, {"water_g09.out, line 1: control byte 11"}},
          {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"End of file vq.mas during read"}},
          // The line is cut with a warning; the frequencies it held are missed.
          {"10 000-character line", {{"water_g09.out", replaced(out, " Frequencies --", std::string(10000, '7') + " Frequencies --")}},
           {}, {"*** WARNING: Buffer overflow while reading GAUSSIAN file.", "Normal coordinates of water_g09.out, line 40 do not match"}},
          {"1e999 temperature", {{"vq.mas", replaced(mas, "temp 100.", "temp 1e999")}}, {}, {"VQMOD section of vq.mas, line 4"}},
          {"NaN scale", {{"vq.mas", replaced(mas, "scale 1.", "scale NaN")}}, {}, {"VQMOD section of vq.mas, line 4"}},
          {"1e999 frequency", {{"water_g09.out", replaced(out, "1648.0000              3832.0000              3943.0000\n",
                                                           "1e999                  3832.0000              3943.0000\n")}},
           {}, {"water_g09.out, line 35: 1e999 is no number"}},
          {"NaN coordinate", {{"water_g09.out", replaced(out, "0.757200   -0.469200", "     NaN   -0.469200")}}, {},
           {"water_g09.out, line 23: NAN is no finite number"}},
          {"NaN reduced mass", {{"water_g09.out", replaced(out, "1.0964", "   NaN")}}, {}, {"water_g09.out, line 36: NaN is no number"}},
          {"NaN normal coordinate", {{"water_g09.out", replaced(out, "0.01418", "    NaN")}}, {}, {"water_g09.out, line 41: NAN is no finite number"}},
          {"negative temperature", {{"vq.mas", replaced(mas, "temp 100.", "temp -3")}}, {},
           {"SELECT (line 4 of vq.mas): TEMP = -3 K is below 0 K: SELECT   temp -3 scale 1. *nlinear linear"}},
          {"scale 0", {{"vq.mas", replaced(mas, "scale 1.", "scale 0")}}, {},
           {"SELECT (line 4 of vq.mas): SCALE = 0 is not above 0"}},
          {"frequency limits in the wrong order",
           {{"vq.mas", replaced(mas, "MODES    *all frqmin 0. frqmax 1500.", "MODES all *frqmin frqmax 4000 100")}}, {},
           {"MODES (line 5 of vq.mas): the lowest frequency 4000 is above the highest 100"}},
          {"one frequency limit",
           {{"vq.mas", replaced(mas, "MODES    *all frqmin 0. frqmax 1500.", "MODES all *frqmin frqmax 4000")}}, {},
           {"MODES (line 5 of vq.mas): *FRQMIN takes two numbers"}},
          {"temperature beyond the title of vq_mod1.par", {{"vq.mas", replaced(mas, "temp 100.", "temp 9999")}}, {},
           {"SELECT (line 4 of vq.mas): TEMP = 9999 K is above 999.99 K"}},
          // A letter in a number: the setting kept its value, a short line of
          // frequencies failed lines later, the atom block ended early.
          {"letter in the temperature", {{"vq.mas", replaced(mas, "temp 100.", "temp 1x0.")}}, {},
           {"SELECT (line 4 of vq.mas): no number after TEMP: SELECT   temp 1x0. scale 1."}},
          {"word among the mode numbers", {{"vq.mas", replaced(mas, "MODES    *all frqmin 0. frqmax 1500.", "MODES include 2 x")}},
           {}, {" * * * MODES: x is no mode number (line 5 of vq.mas)"}},
          {"letter in a frequency", {{"water_g09.out", replaced(out, "1648.0000  ", "1648.0x00  ")}}, {},
           {"water_g09.out, line 35: 1648.0x00 is no number:"}},
          {"letter in a reduced mass", {{"water_g09.out", replaced(out, "1.0964", "1.0x64")}}, {},
           {"water_g09.out, line 36: 1.0x64 is no number:"}},
          {"letter in a coordinate", {{"water_g09.out", replaced(out, "0.757200   -0.469200", "0.7572x0   -0.469200")}}, {},
           {"water_g09.out, line 23: the atom line does not read as centre number, atomic number, (type,) x, y, z:"}},
          // A mode of almost no frequency: amplitudes that vqmod2 could not read back.
          {"frequency of 0.01 cm-1", {{"water_g09.out", replaced(out, "1648.0000  ", "   0.0100  ")}}, {},
           {"vq_mod1.par: U22 = 4522.78", "of atom O1 does not fit its columns (f10.6): a mode of very low frequency?"}},
          {"negative mode number", {{"vq.mas", replaced(mas, "MODES    *all frqmin 0. frqmax 1500.", "MODES include -2")}}, {},
           {"-2 is no mode number (line 5 of vq.mas)"}},
          {"huge mode number", {{"vq.mas", replaced(mas, "MODES    *all frqmin 0. frqmax 1500.", "MODES include 99999999")}}, {},
           {"MODES: mode 99999999 - the calculation has 3 modes"}},
          {"huge atomic number", {{"water_g09.out", replaced(out, "      2          1           0        0.000000", "      2   99999999           0        0.000000")}}, {},
           {"Atomic number 99999999 of centre 2 outside 1 to 93 in water_g09.out, line 23"}},
          {"missing frequency file", {}, {"water_g09.out"}, {"Open error on file (water_g09.out)"}},
          {"missing master file", {}, {"vq.mas"}, {"Open error on file (vq.mas)"}},
      });
}

// The fit of one orientation onto another: points turned and moved by known
// turns come back with the turn, a shift alone with the identity, and
// positions of two geometries with their misfit.
TEST(TurnFit, KnownTurnsOfAChiralMoleculeAndOfAPlanarOne) {
  const double a = 0.9, b = -0.4, c = 2.2;
  const vq::Mat3 rx = {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
  const vq::Mat3 ry = {{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
  const vq::Mat3 rz = {{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
  const vq::Mat3 rot = vq::double_(rz, vq::double_(ry, rx));
  vq::Mat3 inverted = rot;
  for (auto& row : inverted)
    for (double& x : row) x = -x;
  const vq::Mat3 unit = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const std::vector<vq::Vec3> chiral = {{0.1, 0.2, 0.3}, {1.4, 0.1, -0.2}, {-0.3, 1.2, 0.4}, {0.2, -0.5, 1.3}};
  const std::vector<vq::Vec3> planar = {{0.0, 0.0, 0.0}, {1.2, 0.1, 0.0}, {-0.4, 0.9, 0.0}};
  const struct {
    std::vector<vq::Vec3> x;
    vq::Mat3 r;
  } cases[] = {{chiral, rot}, {chiral, inverted}, {chiral, unit}, {planar, rot}};
  for (const auto& t : cases) {
    std::vector<vq::Vec3> to;
    for (const vq::Vec3& p : t.x) {
      vq::Vec3 q = vq::mul(t.r, p);
      to.push_back({q[0] + 3.0, q[1] - 1.0, q[2] + 0.5});
    }
    const Turn fit = fit_turn(t.x, to);
    EXPECT_LT(fit.misfit, 1e-12);
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(fit.r[i][j], t.r[i][j], 1e-12) << i << j;
  }
  std::vector<vq::Vec3> other = chiral;
  other[3][2] += 0.01;
  EXPECT_GT(fit_turn(chiral, other).misfit, turn_misfit_limit);
}

TEST(Mod1Units, ConstantsAreHOver8Pi2cAndHcOver2k) {
  for (const auto& r : vqtest::reference_rows("normal_mode_reference.txt", "constant")) {
    const double v = std::stod(r[1]);
    EXPECT_NEAR(r[0] == "h_over_8pi2c" ? msda_constant : hc_over_2k, v, 1e-5 * v) << r[0];
  }
}

TEST_F(Mod1, LabelsAndLowerTriangle) {
  EXPECT_EQ(aname(6, 1), "C1      ");
  EXPECT_EQ(aname(17, 12), "CL12    ");
  EXPECT_EQ(aname(93, 100), "D100    ");
  ASSERT_EQ(vq::units().open(40, "m.dat", {}), 0);
  std::vector<double> a(100);
  for (int j = 0; j < 10; ++j)
    for (int i = 0; i < 10; ++i) a[std::size_t(i + 10 * j)] = 0.1 * i + 0.01 * j;
  putmat(40, 10, a);
  vq::units().close(40);
  EXPECT_EQ(get("m.dat"),
            "          1        2        3        4        5        6        7        8\n"
            "   1    0.00000\n   2    0.10000  0.11000\n   3    0.20000  0.21000  0.22000\n"
            "   4    0.30000  0.31000  0.32000  0.33000\n   5    0.40000  0.41000  0.42000  0.43000  0.44000\n"
            "   6    0.50000  0.51000  0.52000  0.53000  0.54000  0.55000\n"
            "   7    0.60000  0.61000  0.62000  0.63000  0.64000  0.65000  0.66000\n"
            "   8    0.70000  0.71000  0.72000  0.73000  0.74000  0.75000  0.76000  0.77000\n"
            "   9    0.80000  0.81000  0.82000  0.83000  0.84000  0.85000  0.86000  0.87000\n"
            "  10    0.90000  0.91000  0.92000  0.93000  0.94000  0.95000  0.96000  0.97000\n\n"
            "          9       10\n   9    0.88000\n  10    0.98000  0.99000\n\n");
}

}  // namespace
