// The weighting analysis vqwgts: the weight of a reflection in closed form,
// the reading of the master and parameter files, whole runs on thpp's
// refinement files against the numpy analysis of make_wgts_reference.py, and
// a small set of reflections built so that every residual is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "../common/bad_input_table.hpp"
#include "common/units.hpp"
#include "companions/weights.hpp"
#include "companions_fixture.hpp"
#include "par_writer.hpp"

namespace {

using namespace vqtest;
using vq::companions::wght;

// The weights the refinement forms (a = -1 unit, a < -1 sigma, a > -1 the
// SHELXL scheme) and the weighted residual on the refinement's scale.
TEST(Weight, ClosedForms) {
  using vq::companions::FcoRecord;
  using vq::companions::weighted_residual;
  const double fo = 5.0, sfo = 0.2, sfo2 = 2.0, fc2 = 16.0, s = 0.4, lambda = 0.71073;
  auto expect_weights = [](const vq::companions::Weights& w, double sw1, double sw2, const std::string& what) {
    EXPECT_NEAR(w.sw1, sw1, 1e-12 * sw1) << what;
    EXPECT_NEAR(w.w1, sw1 * sw1, 1e-12 * sw1 * sw1) << what;
    EXPECT_NEAR(w.sw2, sw2, 1e-12 * sw2) << what;
    EXPECT_NEAR(w.w2, sw2 * sw2, 1e-12 * sw2 * sw2) << what;
  };
  expect_weights(wght({-1, 0.3, 2, 4, 5, 0.5}, fo, fo * fo, sfo, sfo2, fc2, s, lambda), 1.0, 1.0, "unit");
  expect_weights(wght({-2, 0.3, 2, 4, 5, 0.5}, fo, fo * fo, sfo, sfo2, fc2, s, lambda), 1 / sfo, 1 / sfo2, "sigma");
  // a > -1: w2 = q / [(aP)^2 + sigma^2 + bP + d + e s lambda], P = f Fo^2 +
  // (1 - f) Fc^2, q = exp(c s^2) or 1 - exp(c s^2); on F 1/sigma(F) with
  // sigma(F) = sqrt(Fo^2 + 1/sw2) - Fo.
  for (const double c : {1.2, -0.8}) {
    const std::array<double, 6> wt{0.1, 0.3, c, 0.2, 0.5, 0.25};
    const double p = 0.25 * fo * fo + 0.75 * fc2;
    const double t = 0.01 * p * p + sfo2 * sfo2 + 0.3 * p + 0.2 + 0.5 * s * lambda;
    const double q = c > 0 ? std::exp(c * s * s) : 1.0 - std::exp(c * s * s);
    const double sw2 = std::sqrt(q / t);
    expect_weights(wght(wt, fo, fo * fo, sfo, sfo2, fc2, s, lambda), 1 / (std::sqrt(fo * fo + 1 / sw2) - fo), sw2,
                   "c = " + std::to_string(c));
  }
  // vq.fco holds Fo^2, sigma(Fo^2) and Fc^2 divided by the square of the
  // scale factor: unit weights on the refinement's scale 2.
  FcoRecord x;
  x.fo2 = 5.0;
  x.fc2 = 3.0;
  x.sig2 = 1.0;
  x.scale = 2.0;
  const std::array<double, 6> unit{-1, 0, 0, 0, 0, 0}, sigma{-2, 0, 0, 0, 0, 0};
  EXPECT_DOUBLE_EQ(weighted_residual(2, x, unit, lambda), 4.0 * 2.0);
  EXPECT_DOUBLE_EQ(weighted_residual(1, x, unit, lambda), 2.0 * (std::sqrt(5.0) - std::sqrt(3.0)));
  EXPECT_DOUBLE_EQ(weighted_residual(2, x, sigma, lambda), 2.0);
  // On F sigma(F) = sigma(F^2) / 2Fo; for Fo = 0 half sigma(F^2) (on the
  // refinement's scale, so that here the scale does not cancel).
  EXPECT_NEAR(weighted_residual(1, x, sigma, lambda), (std::sqrt(5.0) - std::sqrt(3.0)) * 2.0 * std::sqrt(5.0), 1e-12);
  x.fo2 = 0.0;
  EXPECT_NEAR(weighted_residual(1, x, sigma, lambda), -2.0 * std::sqrt(3.0) / 2.0, 1e-12);
}

// The items of a refinement CIF that tie it to vq.fco and the parameter
// file: the reflections used, the parameters, R{F}, Rall{F} and R{F^2}.
std::string refinement_cif(long nref, int npar, double r1 = 0.05, double r10 = 0.05, double r2 = 0.06) {
  char text[400];
  std::snprintf(text, sizeof text,
                "data_test\n_refine_ls_R_factor_gt %.4f\n_refine_ls_R_factor_all %.4f\n_refine_ls_R_Fsqd_factor %.4f\n"
                "_refine_ls_number_reflns %ld\n_refine_ls_number_parameters %d\n",
                r1, r10, r2, nref, npar);
  return text;
}

class WeightsRun : public WorkDir {
public:
  // The thpp files, with the WEIGHT card and the SELECT line's refinement
  // on F or F^2 replaced.
  void thpp(const std::string& weight = "", bool f2 = false) {
    copy(fixture("thpp/vq.fco"), "vq.fco");
    copy(fixture("thpp/vq.res"), "vq.res");
    copy(fixture("thpp/vq_fit.cif"), "vq_fit.cif");
    std::string mas = read_file(fixture("thpp/vq.mas"));
    if (!weight.empty()) {
      const auto at = mas.find("WEIGHT   -2.0 .0 .0 .0 .0 0.3333");
      ASSERT_NE(at, std::string::npos);
      mas.replace(at, mas.find('\n', at) - at, "WEIGHT " + weight);
    }
    if (f2) {
      const auto at = mas.find("based_on F ");
      ASSERT_NE(at, std::string::npos);
      mas.replace(at, 11, "based_on F^2 ");
    }
    write_file("vq.mas", mas);
  }
};

// One record of vq.fco: h = i, k = 0, l = 1, sin(theta)/lambda 0.2.
std::string ff_row(int i, double fc2, double fo2, double sig, int code) {
  std::ostringstream o;
  o << "  " << i << " 0 1 " << fc2 << " " << fo2 << " " << sig << " 0.2 " << code << "\n";
  return o.str();
}

// One analysis of the listing: numbers by the keys of the reference file.
using Analysis = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// Splits vq_wgts.out into its two analyses.
std::vector<Analysis> parse_listing(const std::string& text) {
  std::vector<Analysis> out;
  const auto lines = lines_of(text);
  std::size_t i = 0;
  // Moves past the next line holding mark and the blank lines after it;
  // returns the line holding mark.
  auto after = [&](const std::string& mark) {
    while (i < lines.size() && !contains(lines.at(i), mark)) ++i;
    const std::size_t at = i++;
    while (i < lines.size() && words(lines.at(i)).empty()) ++i;
    return at;
  };
  static const char* parity_labels[] = {"EEE", "EEO", "EOE", "EOO", "OEE", "OEO", "OOE", "OOO"};
  while (true) {
    while (i < lines.size() && !contains(lines.at(i), "VQWGTS - version")) ++i;
    if (i == lines.size()) break;
    Analysis a;
    after("VQWGTS - version");
    while (!contains(lines.at(i), "observations")) ++i;
    a["n"] = {words(lines.at(i)).at(0)};
    a["S"] = {words(lines.at(i + 2)).back()};
    a["discrepant"] = {words(lines.at(after("Number of discrepant"))).back()};
    after("percent  delta/sig*S");
    for (int c = 1; c <= 6; ++c, ++i) a["class_" + std::to_string(c)] = {words(lines.at(i)).at(0)};
    after("H    av Fo      R   av w D sq   N");
    for (; !contains(lines.at(i), "For all"); ++i) {
      const std::string& l = lines.at(i);
      static const std::pair<std::size_t, std::size_t> cols[] = {{0, 41}, {41, 39}, {80, 45}};
      for (int j = 0; j < 3; ++j) {
        const auto w = l.size() > cols[j].first ? words(l.substr(cols[j].first, cols[j].second)) : std::vector<std::string>{};
        if (w.size() == 5) a[std::string(1, "hkl"[j]) + "_" + w.at(0)] = {w.at(1), w.at(2), w.at(3), w.at(4)};
      }
    }
    {
      const auto w = words(lines.at(i));  // For all N data,  av Fo = x  R = y  av w D sq = z
      a["all"] = {w.at(7), w.at(10), w.at(16), w.at(2)};
    }
    after("av Fo        R     av w D sq      N");
    for (int c = 0; c < 8; ++c, ++i) {
      const auto w = words(lines.at(i));
      EXPECT_EQ(w.at(0), parity_labels[c]);
      a[std::string("parity_") + parity_labels[c]] = {w.at(1), w.at(2), w.at(3), w.at(4)};
    }
    after("Sum   parity");
    for (int g = 0; g < 14; ++g, ++i) {
      const auto w = words(lines.at(i));
      a["sum_" + w.at(0) + "_" + w.at(1)] = {w.at(2), w.at(3), w.at(4), w.at(5)};
    }
    after("Range");
    for (int k = 1; k <= 10; ++k, ++i) {
      const auto w = words(lines.at(i));
      a["fo_" + std::to_string(k)] = {w.at(0), w.at(2), w.at(3), w.at(4), w.at(5), w.at(6)};
    }
    after("s/l up to");
    for (int k = 1; k <= 10; ++k, ++i) {
      const auto w = words(lines.at(i));
      a["stl_" + std::to_string(k)] = {w.at(0), w.at(1), w.at(2), w.at(3), w.at(4)};
    }
    out.push_back(a);
  }
  return out;
}

// True when printed (with its decimals) is value rounded.
bool agrees(const std::string& printed, double value) {
  const auto point = printed.find('.');
  const int decimals = point == std::string::npos ? 0 : int(printed.size() - point - 1);
  return std::abs(std::stod(printed) - value) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + 1e-12;
}

TEST_F(WeightsRun, AgreesWithTheNumpyAnalysisOfThpp) {
  struct Case {
    std::string name, weight;
    bool f2;
  };
  const std::vector<Case> cases = {{"master", "", false},
                                   {"f2_c_positive", "0.05 0.5 1.5 0.0 0.0 0.3333333", true},
                                   {"f_c_negative", "0.02 0.1 -2.0 0.01 0.05 0.5", false}};
  std::map<std::string, std::vector<std::pair<std::string, std::vector<double>>>> ref;
  for (const std::string& line : lines_of(read_file(std::string(VQ_SOURCE_DIR) + "/tests/companions/wgts_reference.txt"))) {
    if (line.empty() || line[0] == '#') continue;
    auto w = words(line);
    std::vector<double> values;
    for (std::size_t j = 3; j < w.size(); ++j) values.push_back(std::stod(w[j]));
    ref[w[0] + " " + w[1]].push_back({w[2], values});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    thpp(c.weight, c.f2);
    const RunResult r = run("vqwgts");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "  1421 reflections read from VQ.FCO"));
    const std::vector<Analysis> got = parse_listing(read_file("vq_wgts.out"));
    ASSERT_EQ(got.size(), 2u);
    for (int selection = 1; selection <= 2; ++selection) {
      const auto& expected = ref.at(c.name + " " + std::to_string(selection));
      const Analysis& a = got[std::size_t(selection - 1)];
      ASSERT_GT(expected.size(), 60u);
      for (const auto& [key, values] : expected) {
        SCOPED_TRACE(key + " selection " + std::to_string(selection));
        const auto it = a.find(key);
        ASSERT_NE(it, a.end());
        ASSERT_EQ(it->second.size(), values.size());
        for (std::size_t j = 0; j < values.size(); ++j) EXPECT_TRUE(agrees(it->second[j], values[j])) << it->second[j] << " vs " << values[j];
      }
    }
  }
}

// Twelve reflections used in the refinement on F^2 with the weight 1
// (sigma(Fo^2) = 1, no other term) whose |Fo^2 - Fc^2| are 3, 1, 0.5 (four
// times) and 0 (six times): with 1 parameter S = sqrt(11/11) = 1 and every
// delta/sig*S is the |Fo^2 - Fc^2| itself.  A thirteenth reflection, not
// used in the refinement, has the largest sin(theta)/lambda.
constexpr const char* exact_fco =
    "data_test\nloop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_squared_calc\n"
    " _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_sint/lambda\n _refln_VQ_refine_code\n"
    "   30    2    1    3.25   0.25   1.0   0.60   0\n"
    "   -3    1    0    1.25   0.25   1.0   0.30   0\n"
    "    1   -1    1    0.75   0.25   1.0   0.20   0\n"
    "    2    0    1    0.75   0.25   1.0   0.20   0\n"
    "   -1    3    0    0.75   0.25   1.0   0.25   0\n"
    "    0    0    1    0.75   0.25   1.0   0.10   0\n"
    "    1    1    0    0.25   0.25   1.0   0.15   0\n"
    "    1    2    0    0.25   0.25   1.0   0.16   0\n"
    "    2    2    0    0.25   0.25   1.0   0.22   0\n"
    "    3    1    1    0.25   0.25   1.0   0.33   0\n"
    "    4    1    0    0.25   0.25   1.0   0.41   0\n"
    "    0    2    0    0.25   0.25   1.0   0.12   0\n"
    "    5    0    0    0.25   0.25   1.0   0.95   1\n";

void write_exact_files(int npar) {
  write_file("vq.fco", exact_fco);
  write_file("vq.mas",
             "TITLE exact residuals\nMODULE *VQFIT\nSELECT based_on F^2\nWEIGHT 0 0 0 0 0 1\nEND VQFIT\n");
  write_file("vq.inp", "! parameter file\nVQPARFILE VERSION  2\n   TEST     MODEL   4  2  1  0\n"
                       "LIMITS nat 1 ntx 2 lmx 4 nzz 1 nto 0 nsc 1 ntb 1 nov 10\n"
                       "USAGE 1 2 4 1 0 1 0 0 1 1 " + std::to_string(npar) + " 1 1 0\n"
                       "  0.050000  0.060000  0.050000  0.060000  0.040000  0.050000  1.000000 0.110E+02\n");
  write_file("vq_fit.cif", refinement_cif(12, npar));
}

TEST_F(WeightsRun, ExactResidualsAtTheClassLimits) {
  write_exact_files(1);
  const RunResult r = run("vqwgts");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = read_file("vq_wgts.out");
  const std::vector<Analysis> got = parse_listing(text);
  ASSERT_EQ(got.size(), 2u);
  const Analysis& used = got[1];
  EXPECT_EQ(used.at("n")[0], "12");  // the reflection with code 1 is left out
  EXPECT_EQ(used.at("S")[0], "1.00");
  // r = 3.0 is not discrepant; r = 0.5 and 1 fall in the class 0.5 - 1.5.
  EXPECT_EQ(used.at("discrepant")[0], "0");
  const std::vector<std::string> classes = {"6", "5", "0", "1", "0", "0"};
  for (int c = 1; c <= 6; ++c) EXPECT_EQ(used.at("class_" + std::to_string(c))[0], classes[std::size_t(c - 1)]) << c;
  // Index 30 is counted in row 24; negative indices by their absolute value.
  EXPECT_EQ(used.at("h_24")[3], "1");
  EXPECT_EQ(used.at("h_3")[3], "2");
  EXPECT_EQ(used.at("k_1")[3], "5");
  // The shells end at the largest sin(theta)/lambda of the selection:
  // (0.6^3 + 0.001)^(1/3) without the reflection of code 1, (0.95^3 +
  // 0.001)^(1/3) with it.
  EXPECT_TRUE(agrees(used.at("stl_10")[0], std::cbrt(0.216 + 0.001)));
  EXPECT_TRUE(agrees(got[0].at("stl_10")[0], std::cbrt(0.857375 + 0.001)));
  EXPECT_EQ(got[0].at("discrepant")[0], "1");  // S = sqrt(11/12) in the first analysis
  // Rows beyond the largest l (1) show the h and k groups only.
  const auto row = text.find("\n     24 ");
  ASSERT_NE(row, std::string::npos);
  EXPECT_LT(text.find('\n', row + 1) - row, 42u);
  EXPECT_TRUE(contains(text, " VQWGTS completed."));
}

TEST_F(WeightsRun, NoDegreesOfFreedomOrNoReflections) {
  write_exact_files(20);
  const RunResult r = run("vqwgts");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = read_file("vq_wgts.out");
  EXPECT_TRUE(contains(text, "undefined: no more observations than"));
  EXPECT_FALSE(contains(text, "nan"));
  EXPECT_FALSE(contains(text, "Inf"));

  std::string fco = exact_fco;
  for (std::size_t p; (p = fco.find("   0\n")) != std::string::npos;) fco.replace(p, 5, "  -3\n");
  write_file("vq.fco", fco);
  write_file("vq_fit.cif", refinement_cif(0, 20));
  const RunResult none = run("vqwgts");
  ASSERT_EQ(none.status, 0) << none.out;
  const std::string empty = read_file("vq_wgts.out");
  EXPECT_TRUE(contains(empty, "No reflections in this selection"));
  EXPECT_TRUE(contains(empty, " VQWGTS completed."));
}

// A data set of 100000 reflections and more: the counts that fill their
// fields are written whole, with a blank in front.
TEST_F(WeightsRun, CountsWiderThanTheirFields) {
  thpp();
  const std::string fco = read_file("vq.fco");
  const std::size_t first = fco.find('\n', fco.find("_refln_VQ_refine_code")) + 1;
  std::string big = fco.substr(0, first);
  for (int i = 0; i < 80; ++i) big += fco.substr(first);
  write_file("vq.fco", big);
  write_file("vq_fit.cif", vqtest::replaced(read_file("vq_fit.cif"), " 1317\n", " " + std::to_string(80 * 1317) + "\n"));
  const RunResult r = run("vqwgts");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string text = read_file("vq_wgts.out");
  EXPECT_EQ(vqtest::unreadable_value(text), "");
  const long n = 80 * long(std::count(fco.begin() + long(first), fco.end(), '\n'));
  ASSERT_GT(n, 99999);
  EXPECT_TRUE(contains(text, "\n       " + std::to_string(n) + " observations\n")) << text.substr(0, 400);
}

TEST_F(WeightsRun, MasterAndParameterFiles) {
  struct Case {
    std::string mas;
    double wave;
    std::array<double, 6> wt;
    int mode;
  };
  const double f = vq::companions::wgts_default_f;
  const std::vector<Case> cases = {
      {"TITLE t\nEND VQFIT\n", double(0.71073f), {0, 0, 0, 0, 0, f}, 1},
      {"WAVE 1.54184\nSELECT based_on F\nWEIGHT 0.1 0.2 3\nEND VQFIT\n", 1.54184, {0.1, 0.2, 3, 0, 0, f}, 1},
      {"select *BASED_ON f^2\nweight 1 2 3 4 5 6 7\n   END VQFIT\nWAVE 2.0\n", double(0.71073f), {1, 2, 3, 4, 5, 6}, 2},
      // Tabs separate the words as blanks do (an editor's tabs).
      {"\tWAVE\t1.54184\nSELECT\tbased_on\tF^2\nWEIGHT\t2.03\t2.05 \t3\nEND VQFIT\n", 1.54184, {2.03, 2.05, 3, 0, 0, f}, 2},
  };
  write_file("vq.inp", "VQPARFILE VERSION  2\nM\nL\nUSAGE 1 2 4 1 0 1 0 0 1 1 77 1 1 0\n");
  write_file("vq.res", "VQPARFILE VERSION  2\nM\nL\nUSAGE 1 2 4 1 0 1 0 0 1 1 153 1 1 0\n");
  for (const Case& c : cases) {
    write_file("vq.mas", c.mas);
    vq::companions::WeightingSetup st;
    vq::companions::rdvq(st);
    vq::units().close(51);
    EXPECT_EQ(st.wave, c.wave) << c.mas;
    EXPECT_EQ(st.wt, c.wt) << c.mas;
    EXPECT_EQ(st.mode, c.mode) << c.mas;
    EXPECT_EQ(st.nvar, 153);  // vq.res before vq.inp
    EXPECT_EQ(st.parameter_file, "vq.res");
    EXPECT_FALSE(st.cif.found);
  }
  // The refinement's CIF gives its independent variables (the value on the
  // name's line or the next), none when that is no whole number.
  for (const auto& [cif, npar] : std::vector<std::pair<std::string, int>>{
           {"_refine_ls_number_reflns 900\n_refine_ls_number_parameters        149\n", 149},
           {"_REFINE_LS_NUMBER_PARAMETERS\n   12\n", 12},
           {"_refine_ls_number_parameters  ?\n", -1},
           {"_refine_ls_number_parameters  1.5\n", -1}}) {
    write_file("vq_fit.cif", cif);
    vq::companions::WeightingSetup st;
    vq::companions::rdvq(st);
    vq::units().close(51);
    EXPECT_TRUE(st.cif.found);
    EXPECT_EQ(st.cif.npar.value_or(-1), npar) << cif;
  }
  fs::remove("vq_fit.cif");
  // A master file without the end of the VQFIT section, or a number that
  // does not read, stops the program.
  write_file("vq.mas", "WAVE 1.5\n");
  write_file("vq.fco", exact_fco);
  RunResult r = run("vqwgts");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, " Read error in VQ.MAS"));
  write_file("vq.mas", "WAVE 1.5x\nEND VQFIT\n");
  EXPECT_TRUE(contains(run("vqwgts").out, " Read error in VQ.MAS"));
  write_file("vq.mas", "END VQFIT\n");
  fs::remove("vq.fco");
  r = run("vqwgts");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, " Failure opening FCO file vq.fco: No such file or directory")) << r.out;
  // A listing whose name a directory holds: named with the reason.
  write_file("vq.fco", exact_fco);
  fs::remove("vq_wgts.out");
  fs::create_directory("vq_wgts.out");
  r = run("vqwgts");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, " Failure opening list file vq_wgts.out: Is a directory")) << r.out;
  fs::remove("vq_wgts.out");
}

// The weights the refinement used, on small sets of reflections whose
// weighted residuals are 2 (four times) and 0 (twice) when every weight and
// scale is the refinement's: with the two independent variables of
// vq_fit.cif (the USAGE line counts 57) S = sqrt(16 / 4) = 2 exactly.
// Sigma weights; unit weights on the scale 2 of vq.res; a scheme with a d
// term and two scale groups (1 and 2) that vq.hkl assigns, past a record of
// zero sigma the refinement left out.
TEST_F(WeightsRun, WeightsScalesAndParametersOfTheRefinement) {
  struct Case {
    std::string what, weight;
    std::vector<double> scales;
    std::vector<std::string> rows;  // Fc^2 Fo^2 sigma, group
    std::string note;
  };
  const std::vector<Case> cases = {
      {"sigma weights", "-2.0 .0 .0 .0 .0 0.3333", {0.4}, {"3 5 1", "3 5 1", "3 1 1", "4 6 1", "4 4 1", "2 2 2"}, ""},
      {"unit weights", "-1.0 .0 .0 .0 .0 0.3333", {2.0}, {"3 3.5 1", "3 2.5 1", "3 3.5 1", "4 4.5 1", "4 4 1", "2 2 2"},
       ""},
      // w = 1 / (sigma^2 + 5) on the refinement's scale: group 1 sigma 2 and
      // Fo^2 - Fc^2 = 6, group 2 (scale 2) 0.5 and 1.5.
      {"scale groups", "0 0 0 5 0 1", {1.0, 2.0}, {"3 9 2 1", "3 4.5 0.5 2", "3 -3 2 1", "3 1.5 0.5 2", "4 4 1 2", "2 2 2 1"},
       ""},
      {"scale groups without vq.hkl", "0 0 0 5 0 1", {1.0, 2.0}, {"3 9 2 1", "3 4.5 0.5 2", "3 -3 2 1", "3 1.5 0.5 2", "4 4 1 2", "2 2 2 1"},
       "The scale groups of the reflections are not known (there is no vq.hkl)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : {"vq.hkl", "vq_wgts.out"}) fs::remove(f);
    vqtest::ParFile par = vqtest::small_model();
    par.h.usage[5] = int(c.scales.size());
    par.scales = c.scales;
    vqtest::write_par("vq.res", par);
    write_file("vq.mas", "TITLE weights\nMODULE *VQFIT\nSELECT based_on F^2\nWEIGHT " + c.weight + "\nEND VQFIT\n");
    write_file("vq_fit.cif", refinement_cif(6, 2));
    std::string fco = "data_test\nloop_\n _refln_index_h\n _refln_VQ_refine_code\n";
    std::string hkl = "TEST F^2 NDAT 6\n    9 9 9 1 1.0 0.0\n";
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      std::istringstream in(c.rows[i]);
      double fc2 = 0, fo2 = 0, sig = 0;
      int group = 1;
      in >> fc2 >> fo2 >> sig >> group;
      const double k2 = c.scales[std::size_t(group - 1)] * c.scales[std::size_t(group - 1)];
      fco += ff_row(int(i) + 1, fc2, fo2, sig, 0);
      hkl += "    " + std::to_string(i + 1) + " 0 1 " + std::to_string(group) + " " + std::to_string(fo2 * k2) + " " +
             std::to_string(sig * k2) + "\n";
    }
    fco += ff_row(7, 1.0, 9.0, 0.1, -1);  // rejected: in vq.fco and vq.hkl, not in S
    hkl += "    7 0 1 2 36.0 0.4\n";
    write_file("vq.fco", fco);
    if (c.note.empty()) write_file("vq.hkl", hkl);
    const RunResult r = run("vqwgts");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string listing = read_file("vq_wgts.out");
    const std::vector<Analysis> got = parse_listing(listing);
    ASSERT_EQ(got.size(), 2u) << listing;
    EXPECT_EQ(got[1].at("n")[0], "6");
    // Without the groups the first scale stands for all: group 2's residuals
    // become 1.5 / sqrt(0.5^2 + 5), S = sqrt((16 + 2 2.25 / 5.25) / 4).
    EXPECT_EQ(got[1].at("S")[0], c.note.empty() ? "2.00" : "1.49") << listing;
    if (c.note.empty()) {
      EXPECT_FALSE(contains(listing, "not known") || contains(r.out, "not known"));
    } else {
      EXPECT_TRUE(contains(listing, c.note) && contains(r.out, c.note)) << r.out;
    }
  }
  // Only the CIF of the refinement of vq.fco and vq.res gives the
  // parameters: without one, or with that of another run (other
  // reflections, other R factors), nothing is analysed (the variables of
  // the USAGE line, 57, would give S = sqrt(16 / -51)).
  const std::vector<std::pair<std::string, std::string>> foreign = {
      {"", " * * * There is no vq_fit.cif: the number of parameters the refinement solved for"},
      {"_refine_ls_number_reflns 6\n", " * * * vq_fit.cif gives no _refine_ls_number_parameters"},
      {refinement_cif(9, 2), " * * * vq_fit.cif is not of the refinement of vq.fco: it counts 9 reflections of the "
                             "refinement, vq.fco 6"},
      {refinement_cif(6, 2, 0.05, 0.0512), " * * * vq_fit.cif is not of the refinement of vq.res: Rall{ F } 0.0512 "
                                           "there, 0.05 in vq.res"},
      {vqtest::replaced(refinement_cif(6, 2), "_refine_ls_R_Fsqd_factor", "_refine_ls_other"),
       " * * * vq_fit.cif is not of the refinement of vq.res: R{F^2} not given there, 0.06 in vq.res"},
  };
  for (const auto& [cif, message] : foreign) {
    fs::remove("vq_fit.cif");
    if (!cif.empty()) write_file("vq_fit.cif", cif);
    const RunResult r = run("vqwgts");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, message)) << r.out;
    EXPECT_FALSE(contains(read_file("vq_wgts.out"), "E.s.d. of observation"));
  }
}

// Damaged inputs stop the program (status 1), naming the file and the line
// (its listing ends saying why): a master or parameter file
// that does not read, and a vq.fco that is no text file, that is cut short
// or holds a record that does not read (the analysis of the records before
// it would be that of another data set).
TEST_F(WeightsRun, BadInputs) {
  const std::string fco = read_file(fixture("thpp/vq.fco"));
  const std::string mas = read_file(fixture("thpp/vq.mas"));
  const std::string res = read_file(fixture("thpp/vq.res"));
  using vqtest::binary;
  using vqtest::replaced;
  const std::string record = "    0    0   -6    0.04945    5.63960    0.89046     0.3085   0\n";
  const std::string cif = read_file(fixture("thpp/vq_fit.cif"));
  vqtest::ProgramRun p{"vqwgts", {}, {{"vq.fco", fco}, {"vq.mas", mas}, {"vq.res", res}, {"vq_fit.cif", cif}},
                       {"vq_wgts.out"}, {}};
  vqtest::expect_refused(
      p, {
             {"binary reflection file", {{"vq.fco", binary(3000)}}, {}, {"vq.fco, line 1: control byte 11"}},
             {"binary after the header", {{"vq.fco", fco.substr(0, fco.find(record)) + binary(3000)}}, {},
              {"vq.fco, line 29: control byte 11"}},
             {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"Read error in VQ.MAS"}},
             {"truncated master file", {{"vq.mas", vqtest::cut_before(mas, "   END VQFIT")}}, {}, {"Read error in VQ.MAS"}},
             {"10 000-character line", {{"vq.mas", replaced(mas, "WAVE     0.71073", "WAVE  " + std::string(10000, '1'))}},
              {}, {"the line holds 10006 characters (without its comment), more than the 255 a line of the master "
                   "file takes"}},
             {"weights past column 80",
              {{"vq.mas", replaced(mas, "WEIGHT   -2.0 .0 .0 .0 .0", "WEIGHT   -2.0 .0 .0 .0" + std::string(60, ' ') + " .0")}}, {},
              {"Word 6 goes past the 80 columns read"}},
             {"1e999 weight", {{"vq.mas", replaced(mas, "WEIGHT   -2.0", "WEIGHT   1e999")}}, {},
              {"Read error in VQ.MAS:\n WEIGHT   1e999 .0", "The value of word 2 does not read"}},
             {"NaN wavelength", {{"vq.mas", replaced(mas, "WAVE     0.71073", "WAVE     NaN")}}, {},
              {"Read error in VQ.MAS:\n WAVE     NaN"}},
             {"negative parameter count", {{"vq.res", replaced(res, "   153   1  10", "   -15   1  10")}}, {},
              {"Read error in vq.res"}},
             {"huge parameter count", {{"vq.res", replaced(res, "   153   1  10", "   99999999999   1  10")}}, {},
              {"Read error in vq.res"}},
             {"truncated parameter file", {{"vq.res", vqtest::cut_before(res, "USAGE")}}, {}, {"Read error in vq.res"}},
             // The refinement on F weighs on its own scale: the scale factor closes the file.
             {"parameter file cut in its atoms", {{"vq.res", vqtest::cut_before(res, "F(2) ")}}, {},
              {"Unexpected end of file on unit 10\n in file vq.res after line 13"}},
             {"NaN scale factor", {{"vq.res", replaced(res, " 0.367099E+00", " NaN")}}, {},
              {"not a finite number (NaN) in file vq.res, line 70"}},
             {"missing reflection file", {}, {"vq.fco"}, {"Failure opening FCO file"}},
             {"missing master file", {}, {"vq.mas"}, {"No VQ.MAS file found"}},
             {"missing parameter file", {}, {"vq.res"}, {"No parameter file found"}},
             {"letter in F^2", {{"vq.fco", replaced(fco, record, replaced(record, "5.63960", "5.6x960"))}}, {},
              {" * * * An unreadable record of vq.fco: ", "on line 29 of vq.fco"}},
             {"NaN", {{"vq.fco", replaced(fco, record, replaced(record, "0.04945", "    NaN"))}}, {},
              {" * * * vq.fco, line 29: a value that is no finite number"}},
             {"1e999", {{"vq.fco", replaced(fco, record, replaced(record, "5.63960", "  1e999"))}}, {},
              {" * * * vq.fco, line 29: a value that is no finite number"}},
             {"10 000-character number", {{"vq.fco", replaced(fco, record, replaced(record, "5.63960", std::string(10000, '1')))}},
              {}, {" * * * vq.fco, line 29: a value that is no finite number"}},
             {"index of -1e7", {{"vq.fco", replaced(fco, record, replaced(record, "   -6", " -1e7"))}}, {},
              {" * * * vq.fco, line 29: an index out of range"}},
             // sin(theta)/lambda beyond the refinement's tables, or below 0.
             {"sin(theta)/lambda of 50", {{"vq.fco", replaced(fco, record, replaced(record, "0.3085", "50.000"))}}, {},
              {" * * * vq.fco, line 29: sin(theta)/lambda = 50, outside 0 to 2"}},
             {"negative sin(theta)/lambda", {{"vq.fco", replaced(fco, record, replaced(record, " 0.3085", "-0.3085"))}}, {},
              {" * * * vq.fco, line 29: sin(theta)/lambda = -0.3085, outside 0 to 2"}},
             {"cut in a record", {{"vq.fco", fco.substr(0, fco.find(record) + 30)}}, {},
              {" * * * vq.fco, line 29: a record cut short by the end of the file"}},
             {"cut after the loop header", {{"vq.fco", vqtest::cut_before(fco, "    0    0   -1")}}, {},
              {" * * * vq.fco holds no reflection record after its loop header: it is cut short"}},
             {"cut before the loop header", {{"vq.fco", vqtest::cut_before(fco, " _refln_VQ_refine_code")}}, {},
              {" * * * vq.fco has no line with _refln_VQ_refine_code: it is cut short, or no FCO file at all"}},
         });
}

}  // namespace
