// Refinements started far from the data's scale, as the spherical stage of a
// new structure is when the set-up took the scale from the SHELX file: the
// first cycle overshoots and the parameters run away.  The run stops as
// diverging before they become unreadable; its parameter file holds the
// parameters of the run's lowest wR (never the runaway ones); the listing
// and the console end with a FATAL line that says which and why, after the
// advice to refine the scale alone first.  A scale-only refinement (the
// negative cycle count of the set-up's template) from there brings the scale
// in, and the spherical stage then converges; its CIF gives the largest
// shift/su of the last cycle, however small.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "shelx_setup.hpp"

namespace {

class FitDivergence : public vqtest::ScratchDir {};

std::string last_line(const std::string& text) {
  const auto lines = vqtest::lines_of(text);
  for (auto l = lines.rbegin(); l != lines.rend(); ++l)
    if (l->find_first_not_of(' ') != std::string::npos) return *l;
  return "";
}

void set_cycles(int n) {
  std::string mas = vqtest::read_text("vq.mas");
  mas = std::regex_replace(mas, std::regex("(SELECT  cycle) -?[0-9]+"), "$1 " + std::to_string(n));
  vqtest::write_text("vq.mas", mas);
}

// Rw{F^2} of every pass in the listing, in pass order (an overflowing field
// as infinity).
std::vector<double> listed_wr(const std::string& listing) {
  std::vector<double> wr;
  const std::regex line(R"(Rw\{F\^2\} = +(\S+))");
  std::smatch m;
  for (const auto& l : vqtest::lines_of(listing))
    if (std::regex_search(l, m, line))
      wr.push_back(m[1].str().find('*') != std::string::npos ? std::numeric_limits<double>::infinity()
                                                             : std::stod(m[1].str()));
  return wr;
}

// Methanol in P2_1 with data ten times the scale of the start: the first
// cycle multiplies the scale by about 50 and wR by 36, which stops the run;
// no cycle bettered the start, so the parameter file holds the start.
TEST_F(FitDivergence, FarScaleStopsWithTheStartAndScaleCyclesBringItIn) {
  vqtest::setup_by_vqset("riding", "MOL", {5.2, 6.1, 7.3, 90.0, 97.0, 90.0}, 0.6, 53, 10.0);
  vqtest::spherical_stage(10);
  vqtest::write_text("vq.res", "an earlier run\n");
  const vqtest::ParFile start = vqtest::read_parfile("vq.inp");

  auto r = vqtest::run_program(vqtest::vqfit_program(), {"MOL"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex(R"( \* \* \* FATAL: wR\(F\^2\) rose from 99\.\d\d % in cycle 1 to \d+\.\d\d % in cycle 2: )"
                        "the refinement diverges\n")))
      << r.out;
  EXPECT_NE(r.out.find(" * * * Cycle 1 shifted scale factor 1 from 1.0000 by 4.9"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" * * * Refine the scale alone first (SELECT  cycle -10: a negative count refines only the "
                       "scale factors),"),
            std::string::npos);
  const std::regex closing(R"( \* \* \* FATAL: the run stops in cycle 2 \(the refinement diverges\); vq\.res holds )"
                           R"(the parameters this run started from \(wR\(F\^2\) 99\.\d\d % in cycle 1; no cycle )"
                           R"(improved on them\))");
  EXPECT_TRUE(std::regex_match(last_line(r.out), closing)) << r.out;
  EXPECT_TRUE(std::regex_match(last_line(vqtest::read_text("vq_fit.out")), closing));
  // (The start file holds anharmonic terms of harmonic atoms too.)
  const vqtest::ParFile kept = vqtest::read_parfile("vq.res");
  ASSERT_GT(kept.v.size(), 100u);
  for (const auto& [key, value] : kept.v) EXPECT_NEAR(value, start.v.at(key), 1e-6) << key;

  // The template's negative count: ten cycles on the scale alone, which
  // overshoots as much and comes back.
  set_cycles(-10);
  r = vqtest::run_program(vqtest::vqfit_program(), {"MOL"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(vqtest::read_parfile("vq.res").v.at("1/SCALE"), 10.0, 0.05);

  std::filesystem::copy_file("vq.res", "vq.inp", std::filesystem::copy_options::overwrite_existing);
  set_cycles(10);
  r = vqtest::run_program(vqtest::vqfit_program(), {"MOL"});
  ASSERT_EQ(r.status, 0) << r.out;
  const double ratio = vqtest::final_shift_ratio(r.out);
  EXPECT_LT(ratio, 0.05) << r.out;
  EXPECT_NEAR(vqtest::read_parfile("vq.res").v.at("C(1)/X"), 0.49564, 2e-4);
  // The CIF gives the last cycle's largest shift/su as the console does,
  // however small a converged refinement leaves it.
  std::smatch m;
  const std::string cif = vqtest::read_text("vq_fit.cif");
  ASSERT_TRUE(std::regex_search(cif, m, std::regex(R"(_refine_ls_shift/su_max +(\S+))"))) << cif;
  EXPECT_GT(ratio, 0.0);
  EXPECT_NEAR(std::stod(m[1].str()), ratio, 1e-3 * ratio) << m[0];
}

// Methanol with data a fifth of the scale of the start, refined on F^2 by
// the scale alone: the first cycle's R(F^2) of some 2400 % stands on the
// console as a number (F6.2 holds up to 999.99), and the scale comes in.
TEST_F(FitDivergence, FirstCycleFromAScaleFiveTimesTooLargeShowsItsR) {
  vqtest::setup_by_vqset("riding", "MOL", {5.2, 6.1, 7.3, 90.0, 97.0, 90.0}, 0.6, 53, 0.2);
  vqtest::spherical_stage(-4);
  const auto r = vqtest::run_program(vqtest::vqfit_program(), {"MOL"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(\n R-Factor (\d+\.\d\d)%  Cycle  1  Max\(shift/su\))")))
      << r.out;
  EXPECT_NEAR(std::stod(m[1].str()), 2400.0, 50.0) << m[0];
  EXPECT_EQ(r.out.find("******"), std::string::npos) << r.out;
  EXPECT_NEAR(vqtest::read_parfile("vq.res").v.at("1/SCALE"), 0.2, 0.002);
}

// Si2O4 in P1 with data a tenth of the scale of the start: wR falls for
// three cycles while the displacement parameters run away, then rises
// beyond any sense.  The parameter file holds the parameters whose wR was
// the lowest, and a structure-factor pass over them gives that wR.
TEST_F(FitDivergence, RunawayKeepsTheParametersOfTheLowestWR) {
  vqtest::setup_by_vqset("pseudo", "PSEU", {5.0, 9.0, 7.0, 90.0, 90.0, 90.0}, 0.6, 53, 0.1);
  vqtest::spherical_stage(10);
  auto r = vqtest::run_program(vqtest::vqfit_program(), {"PSEU"});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::regex closing(R"( \* \* \* FATAL: the run stops in cycle (\d+) \(the refinement diverges\); vq\.res )"
                           R"(holds the parameters refined in cycle (\d+) \(wR\(F\^2\) (\d+\.\d\d) % with them in )"
                           R"(cycle (\d+), the lowest of this run\))");
  std::smatch m;
  const std::string last = last_line(r.out);
  ASSERT_TRUE(std::regex_match(last, m, closing)) << r.out;
  const int stopped = std::stoi(m[1].str()), refined = std::stoi(m[2].str()), with = std::stoi(m[4].str());
  const double kept_wr = std::stod(m[3].str()) / 100.0;
  EXPECT_EQ(with, refined + 1);
  EXPECT_GT(stopped, with);

  // The listing's wR of the passes up to the stop: the kept one is the
  // lowest, and the stop's is more than ten times the one before.
  const std::vector<double> wr = listed_wr(vqtest::read_text("vq_fit.out"));
  ASSERT_EQ(int(wr.size()), stopped - 1) << "the stopped pass writes no residuals";
  for (double w : wr) EXPECT_GE(w, kept_wr - 1e-4);
  EXPECT_NEAR(wr[std::size_t(with - 1)], kept_wr, 1e-4);
  EXPECT_NE(r.out.find(" * * * Cycle 1 shifted scale factor 1 from 1.0000 by -4.9"), std::string::npos) << r.out;

  const vqtest::ParFile kept = vqtest::read_parfile("vq.res");
  for (const auto& [key, value] : kept.v) EXPECT_TRUE(std::isfinite(value)) << key;
  // The header gives the R values computed with these parameters.
  ASSERT_GE(kept.rvalues.size(), 6u);
  EXPECT_NEAR(kept.rvalues[5], kept_wr, 1e-4);

  // Structure factors only, from the kept parameters.
  std::filesystem::copy_file("vq.res", "vq.inp", std::filesystem::copy_options::overwrite_existing);
  set_cycles(0);
  r = vqtest::run_program(vqtest::vqfit_program(), {"PSEU"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<double> again = listed_wr(vqtest::read_text("vq_fit.out"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NEAR(again[0], kept_wr, 1e-4);
}

}  // namespace
