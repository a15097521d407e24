// Whole-program checks of the refinement cycles on the simulated data of the
// round-trip model: the console line of every cycle, numbered result files
// under a cycle file, a parameter without derivative, damping, an eigenvalue
// cut-off that removes everything, a run without variables and a model of
// more than 999 atoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;

namespace {

const std::string zero_atom_key = "000 000000 0000000000 000000000000000 00 000 00000 0000000 000000000";

class FitCycles : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    vqtest::ScratchDir::SetUp();
    // The block products are small; a threaded BLAS only spins on them.
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  }
  // The round-trip model and its noise-free data, with the cycle count and
  // further SELECT words.
  void prepare(int cycles, const std::string& select_more = "") {
    ASSERT_NO_FATAL_FAILURE(vqtest::make_roundtrip_data(0));
    vqtest::replace_in("vq.mas", "CYCLE 15 BASED_ON *F^2",
                       "CYCLE " + std::to_string(cycles) + " BASED_ON *F^2" + select_more);
  }
  // Replaces the KEY table: every atom row by atom_key, the kappa rows by
  // the given ones, and the scale row; the CON lines go.
  void keys(const std::string& atom_key, const std::vector<std::string>& kappa, int scale) {
    std::string out;
    bool in_key = false;
    int k = 0;
    for (const auto& line : vqtest::lines_of(get("vq.mas"))) {
      if (line.rfind("KEY ", 0) == 0) in_key = true;
      if (line.rfind("END KEY", 0) == 0) in_key = false;
      if (line.rfind("CON ", 0) == 0) continue;
      std::string l = line;
      if (in_key && line.rfind("KEY ", 0) != 0) {
        const std::string w = vqtest::words_of(line)[0];
        if (w == "KAPPA")
          l = "KAPPA   " + kappa.at(std::size_t(k++));
        else if (w == "SCALE")
          l = "SCALE   " + std::to_string(scale);
        else if (w != "OVTHP")
          l = line.substr(0, 8) + atom_key;
      }
      out += l + "\n";
    }
    put("vq.mas", out);
  }
  static vqtest::RunResult run() { return vqtest::run_program(vqtest::vqfit_program(), {"RTRIP"}); }
};

}  // namespace

// One console line per cycle after a heading, then after an empty line the
// final line with the R of the final structure-factor pass, which is that
// of the model written (screen lines lose their trailing blanks); the
// parameter file's R values are the same pass's.
TEST_F(FitCycles, ConsoleLinePerCycle) {
  ASSERT_NO_FATAL_FAILURE(prepare(3));
  const auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto lines = vqtest::lines_of(r.out);
  const auto heading =
      std::find(lines.begin(), lines.end(), " VQFIT -   3 cycle(s) requested - refinement on F-squared");
  ASSERT_NE(heading, lines.end()) << r.out;
  ASSERT_GE(lines.end() - heading, 7);
  EXPECT_EQ(heading[-1], " ");
  EXPECT_EQ(heading[1], " ");
  const std::string num = R"(\d\.\d{4}E[+-]\d\d)";
  const std::string owner = R"(  for [ A-Z0-9]{8}/[A-Z0-9+-]{1,5})";
  const std::regex cycle_line(R"( R-Factor[ \d]{3}\.\d\d%  Cycle  ([123])  Max\(shift/su\)  )" + num + owner);
  const std::regex final_line(R"( Final R-Factor([ \d]{3}\.\d\d)%      Max\(shift/su\)  )" + num + owner);
  std::smatch match;
  for (int c = 1; c <= 3; ++c) {
    ASSERT_TRUE(std::regex_match(heading[1 + c], match, cycle_line)) << heading[1 + c];
    EXPECT_EQ(match[1], std::to_string(c));
  }
  EXPECT_EQ(heading[5], " ");
  ASSERT_TRUE(std::regex_match(heading[6], match, final_line)) << heading[6];
  EXPECT_EQ(vqtest::count_of(r.out, "R-Factor"), 4) << r.out;
  const auto res = vqtest::read_parfile("vq.res");
  ASSERT_GE(res.rvalues.size(), 4u);
  EXPECT_NEAR(std::stod(match[1].str()), 100 * res.rvalues[3], 0.005 + 1e-9) << heading[6];
  // The result file was written over in every cycle.
  EXPECT_TRUE(fs::exists("vq.res"));
  EXPECT_FALSE(fs::exists("vq.res.01"));
}

// With a cycle file every cycle writes the next generation, and the next
// run reads the last one (the size pre-pass still reads the header of
// vq.inp).
TEST_F(FitCycles, CycleFileNumbersTheParameterFiles) {
  ASSERT_NO_FATAL_FAILURE(prepare(2));
  put("vq.cyc", "READ 0 WRITE 1 USECID\n");
  auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::exists("vq.res.01"));
  EXPECT_TRUE(fs::exists("vq.res.02"));
  EXPECT_FALSE(fs::exists("vq.res"));
  EXPECT_EQ(get("vq.cyc"), "READ    2  WRITE     3  USECID\n");
  // Each generation's R{F^2} on record is that of the model it holds: the
  // pass after the cycle that wrote it computed it (cycle 2 for generation
  // 1, the final pass for 2).
  const auto r2 = [](const std::string& listing) {
    std::vector<double> v;
    for (const auto& l : vqtest::lines_of(listing))
      if (l.rfind("  R{F^2} =", 0) == 0) v.push_back(std::stod(l.substr(10, 11)));
    return v;
  };
  const std::vector<double> first = r2(get("vq_fit.out"));
  ASSERT_EQ(first.size(), 3u);
  EXPECT_NEAR(vqtest::read_parfile("vq.res.01").rvalues.at(3), first[1], 5e-5);
  EXPECT_NEAR(vqtest::read_parfile("vq.res.02").rvalues.at(3), first[2], 5e-5);
  EXPECT_LT(first[1], 0.1 * first[0]);

  const std::string second = get("vq.res.02");
  vqtest::replace_in("vq.mas", "CYCLE 2", "CYCLE 1");
  r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(fs::exists("vq.res.03"));
  EXPECT_EQ(get("vq.res.02"), second);
  EXPECT_EQ(get("vq.cyc"), "READ    3  WRITE     4  USECID\n");
  const std::vector<double> third = r2(get("vq_fit.out"));
  ASSERT_EQ(third.size(), 2u);
  EXPECT_NEAR(third[0], first[2], 5e-5);  // the run went on from generation 2
  EXPECT_NEAR(vqtest::read_parfile("vq.res.03").rvalues.at(3), third[1], 5e-5);
}

// K0 of kappa set 3 acts only on the P00 of N1, which is fixed at 0: a
// variable without derivative. The Gauss-Jordan inversion gives way to the
// diagonalisation, the listing shows the dependency, the screen the advice,
// and the other variables still refine.
TEST_F(FitCycles, ParameterWithoutDerivative) {
  ASSERT_NO_FATAL_FAILURE(prepare(3, " VERBOSE 3"));
  vqtest::replace_in("vq.mas", "KAPPA   000000", "KAPPA   010000");
  const auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string listing = get("vq_fit.out");
  EXPECT_NE(listing.find("  !!!!! LSQ matrix cannot be inverted by Gauss-Jordan method !!!!!\n"
                         "        A solution will be obtained throught diagonalization\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("  Singularities:  1 ( = # of Eigenvalue(s) < "), std::string::npos);
  EXPECT_NE(listing.find("  Linear dependencies among unconstrained variables\n"), std::string::npos);
  EXPECT_NE(r.out.find(" >> LSQ matrix cannot be inverted by Gauss-Jordan method !"), std::string::npos) << r.out;
  // The closing advice comes last on the screen.
  const std::size_t advice =
      r.out.find(" VQFIT reported problems inverting the LSQ matrix by the Gauss-Jordan method.");
  ASSERT_NE(advice, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("R-Factor", advice), std::string::npos);

  // The dependency is the variable K0 of set 3 alone.
  const auto vars = vqtest::final_variables(listing);
  int k0 = 0;
  for (const auto& v : vars)
    if (v.key == "3/K0") k0 = v.var;
  ASSERT_GT(k0, 0) << listing;
  char component[32];
  std::snprintf(component, sizeof component, "0.100E+01[%4d]", k0);  // either sign
  const std::size_t deps = listing.rfind("  Linear dependencies among unconstrained variables");
  ASSERT_NE(deps, std::string::npos);
  EXPECT_NE(listing.find(component, deps), std::string::npos) << component;

  const auto res = vqtest::read_parfile("vq.res");
  EXPECT_EQ(res.v.at("3/K0"), 1.0);
  const auto truth = vqtest::read_parfile("vq_true.inp");
  EXPECT_NEAR(res.v.at("1/SCALE"), truth.v.at("1/SCALE"), 1e-3);
}

// DAMPLSQ d > 1 multiplies the diagonal by 1 + d/1000 and DAMPK scales the
// kappa shifts; with one variable the shift is divided or scaled exactly.
// The su the listing gives is that of the undamped matrix whatever the
// damping: damping steers the shift, not the uncertainty.
TEST_F(FitCycles, DampingOfOneVariable) {
  struct Case {
    std::string select;  // further SELECT words
    std::string variable;
    double factor;  // of the undamped shift
  };
  const std::vector<Case> cases = {
      {"", "1/SCALE", 1.0},
      {" DAMPLSQ 1", "1/SCALE", 1.0},
      {" DAMPLSQ 1000", "1/SCALE", 0.5},
      {" DAMPLSQ 100", "1/SCALE", 1.0 / 1.1},
      {"", "1/KS", 1.0},
      {" DAMPK 0.5", "1/KS", 0.5},
  };
  std::map<std::string, double> undamped, undamped_su;
  const auto listed_su = [](const std::string& key) {
    for (const auto& v : vqtest::final_variables(get("vq_fit.out")))
      if (v.key == key) return v.su;
    return -1.0;
  };
  for (const auto& c : cases) {
    for (const char* f : {"vq.res", "vq_fit.out"}) fs::remove(f);
    ASSERT_NO_FATAL_FAILURE(prepare(1, c.select));
    const bool kappa = c.variable == "1/KS";
    keys(zero_atom_key, {kappa ? "100000" : "000000", "000000", "000000", "000000"}, kappa ? 0 : 1);
    const auto r = run();
    ASSERT_EQ(r.status, 0) << c.select << r.out;
    const double start = vqtest::read_parfile("vq.inp").v.at(c.variable);
    const double shift = vqtest::read_parfile("vq.res").v.at(c.variable) - start;
    const double su = listed_su(c.variable);
    if (c.factor == 1.0 && c.select.empty()) {
      undamped[c.variable] = shift;
      undamped_su[c.variable] = su;
      EXPECT_GT(std::abs(shift), 1e-3) << c.variable;
      EXPECT_GT(su, 0.0) << c.variable;
      continue;
    }
    EXPECT_NEAR(shift, c.factor * undamped.at(c.variable), 2e-6) << c.select;
    EXPECT_EQ(su, undamped_su.at(c.variable)) << c.select;
  }
}

// The S/E figure of the final listing is the power of ten of shift/su as
// E6.1 writes it, less one (3.0 gives 0, 25 gives 1, 0.05 gives -2).
int se_figure(double ratio) {
  if (ratio == 0.0) return -1;
  int e = int(std::floor(std::log10(ratio))) + 1;  // ratio = 0.d E e
  if (std::lround(ratio / std::pow(10.0, e) * 10.0) >= 10) ++e;
  return e - 1;
}

TEST(SeFigure, PowerOfTenOfTheEditDescriptor) {
  EXPECT_EQ(se_figure(3.0), 0);
  EXPECT_EQ(se_figure(25.0), 1);
  EXPECT_EQ(se_figure(0.05), -2);
  EXPECT_EQ(se_figure(0.0), -1);
  EXPECT_EQ(se_figure(0.96), 0);   // 0.1E+01
  EXPECT_EQ(se_figure(0.94), -1);  // 0.9E+00
}

TEST_F(FitCycles, SeFigureOfTheFinalListing) {
  ASSERT_NO_FATAL_FAILURE(prepare(1));
  const auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto vars = vqtest::final_variables(get("vq_fit.out"));
  ASSERT_GT(vars.size(), 150u);
  int checked = 0;
  for (const auto& v : vars) {
    // Only ratios the six listed decimals fix away from a rounding edge.
    if (std::abs(v.shift) < 1e-3 || v.su < 1e-4) continue;
    const double ratio = std::abs(v.shift / v.su);
    const double m = ratio / std::pow(10.0, std::floor(std::log10(ratio)));  // 1 <= m < 10
    if (std::abs(m - 9.5) < 0.5 || std::abs(m - 1.0) < 0.05) continue;
    EXPECT_EQ(v.se, se_figure(ratio)) << v.key << " shift " << v.shift << " su " << v.su;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

// An eigenvalue cut-off above the largest eigenvalue removes them all:
// every shift is 0 and no variable is named on the console.
TEST_F(FitCycles, EigenvalueCutRemovingEverything) {
  ASSERT_NO_FATAL_FAILURE(prepare(1, " EIGCUT 10 VERBOSE 3"));
  vqtest::replace_in("vq.mas", "END VQFIT", "SOLVE *DIAG\nEND VQFIT");
  const auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string listing = get("vq_fit.out");
  const std::size_t at = listing.find("  Singularities:");
  ASSERT_NE(at, std::string::npos) << listing;
  // Rank 0 after the cut.
  EXPECT_NE(listing.find("  Rank =   0", at), std::string::npos) << listing.substr(at, 400);
  EXPECT_NE(r.out.find("Max(shift/su)  0.0000E+00  for         /?\n"), std::string::npos) << r.out;
  // One cycle: the heading, the cycle's line and the final line.
  EXPECT_EQ(vqtest::count_of(r.out, "R-Factor"), 2) << r.out;
  EXPECT_EQ(vqtest::count_of(r.out, " Final R-Factor"), 1);
  const auto start = vqtest::read_parfile("vq.inp");
  const auto res = vqtest::read_parfile("vq.res");
  ASSERT_EQ(res.keys, start.keys);
  for (const auto& k : start.keys) EXPECT_EQ(res.v.at(k), start.v.at(k)) << k;
}

// Nothing refined: no cycle runs, only the final structure-factor pass.
TEST_F(FitCycles, NoVariables) {
  ASSERT_NO_FATAL_FAILURE(prepare(3));
  keys(zero_atom_key, {"000000", "000000", "000000", "000000"}, 0);
  const auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("R-Factor"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists("vq.res"));
  EXPECT_TRUE(fs::exists("vq.fco"));
  const std::string listing = get("vq_fit.out");
  EXPECT_NE(listing.find("Residuals after final cycle"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Rall is based on all data"), std::string::npos);
}

// 1000 atoms: the result file takes the wide atom format, and a run reads it
// back.
TEST_F(FitCycles, MoreThan999AtomsWideAtomFormat) {
  const int n = 1000, side = 10;
  auto label = [](int i) {
    std::string s = std::to_string(i);
    s.insert(s.begin(), 'C');
    return s;
  };
  auto index = [&](int a, int b, int c) {
    return 1 + ((a + side) % side) + side * ((b + side) % side) + side * side * c;
  };
  std::string mas =
      "TITLE BIG one thousand carbon atoms\nCELL 30.0 30.0 30.0 90.0 90.0 90.0\nWAVE 0.71073\nLATT A P\n"
      "BANK CR\nMODULE *VQFIT\nSELECT *MODEL 0 1 1 0 CYCLE 1 BASED_ON *F^2\n"
      "SKIP *OBS -1E10 1E10 *SIGOBS -1E10 1E10 *SINTHL 0.0 2.0\nSCAT CORE SPHV DEFV\nC  CHFW CHFW CSZD\n"
      "END SCAT\nATOM     ATOM0    AX1 ATOM1    ATOM2   AX2 R/L TP TBL KAP LMX SITESYM  CHEMCON\n";
  std::string key = "KEY     XYZ --U2-- ---U3---- ------U4------- M- -D- -Q--- --O---- --H------\n";
  std::string inp =
      "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
      "! <<< V Q PARAMETER FILE >>> $Revision: 2024.1a (Dec 23 2024)$       16-DEC-26!\n"
      "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
      "VQPARFILE VERSION  2\n   BIG      MODEL   0  1 11  0\n"
      "LIMITS nat  1000 ntx  31 lmx  0 nzz   1 nto  0 nsc  99 ntb   1 nov      0\n"
      "USAGE   1000   1  0   1   0   1   0   0   1   1     0   0   0  0\n"
      "  0.000000  0.000000  0.000000  0.000000  0.000000  0.000000  0.000000 0.000E+00\n"
      " -2.000000  0.000000  0.000000  0.000000  0.000000  0.333333\n";
  char buf[200];
  for (int c = 0; c < side; ++c)
    for (int b = 0; b < side; ++b)
      for (int a = 0; a < side; ++a) {
        const int i = index(a, b, c);
        std::snprintf(buf, sizeof buf, "%-8s %-8s Z   %-8s %-8s X  R  1   1   1   0   1\n", label(i).c_str(),
                      label(index(a + 1, b, c)).c_str(), label(i).c_str(), label(index(a, b + 1, c)).c_str());
        mas += buf;
        std::snprintf(buf, sizeof buf, "%-8s%s\n", label(i).c_str(), zero_atom_key.c_str());
        key += buf;
        std::snprintf(buf, sizeof buf, "%-8s %2d%2d%6d%6d%6d%2d%3d%3d%2d%4d%6d%10.6f%10.6f%10.6f%7.4f\n",
                      label(i).c_str(), 3, 1, index(a + 1, b, c), i, index(a, b + 1, c), 1, 1, 1, 0, 1, 0,
                      (a + 0.1 * (b % 3)) / side, (b + 0.05 * (c % 4)) / side, (c + 0.07 * (a % 5)) / side, 1.0);
        inp += buf;
        inp += "  0.020000  0.000000  0.000000  0.000000  0.000000  0.000000\n  4.0000  0.0000\n";
      }
  ASSERT_EQ(vqtest::count_of(inp, "  4.0000  0.0000\n"), n);
  mas += "END ATOM\n" + key + "KAPPA   000000\nOVTHP   0\nSCALE   1\nEND KEY\nEND VQFIT\n";
  inp += "  1  1.000000  1.000000  1.000000  1.000000  1.000000  1.000000\n";
  inp += " 0.0000E+00 0.0000E+00 0.0000E+00  0.0000E+00  0.0000E+00  0.0000E+00 0.0000E+00\n 0.0000E+00\n";
  inp += " 1.100000E+00\n";
  put("vq.mas", mas);
  put("vq.inp", inp);
  std::string hkl = "BIG     F^2     NDAT    6\n";
  for (int h = 0; h <= 3; ++h)
    for (int k = 0; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l) {
        if (h == 0 && k == 0 && l <= 0) continue;
        std::snprintf(buf, sizeof buf, "%5d%5d%5d%3d%13.3f%13.3f\n", h, k, l, 1, 100.0 + 10 * h + k + l, 2.0);
        hkl += buf;
      }
  put("vq.hkl", hkl);

  auto r = vqtest::run_program(vqtest::vqfit_program(), {"BIG"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto first = vqtest::read_parfile("vq.res");
  ASSERT_EQ(first.atoms.size(), std::size_t(n));
  // a8,1x,2i2,3i6,i2,2i3,i2,i4,i6,3f10.6,f7.4: 88 characters.
  for (const std::string& line : first.atom_lines) ASSERT_EQ(line.size(), 88u) << line;
  std::snprintf(buf, sizeof buf, "C1000     3 1   991  1000   910 1  1  1 0   1     0");
  EXPECT_EQ(first.atom_lines.back().substr(0, 51), buf);
  const auto start = vqtest::read_parfile("vq.inp");
  for (const auto& k : start.keys)
    if (!k.ends_with("SCALE")) {
      EXPECT_EQ(first.v.at(k), start.v.at(k)) << k;
    }
  EXPECT_EQ(first.ints, start.ints);

  // The wide file read back.
  fs::rename("vq.res", "vq.inp");
  r = vqtest::run_program(vqtest::vqfit_program(), {"BIG"});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto second = vqtest::read_parfile("vq.res");
  EXPECT_EQ(second.ints, first.ints);
  for (const auto& k : first.keys)
    if (!k.ends_with("SCALE")) {
      EXPECT_EQ(second.v.at(k), first.v.at(k)) << k;
    }
}
