// Round trip of the refinement on simulated data: F^2 of a known multipole
// model (tests/fixtures/refine/roundtrip: P2_1 2_1 2, C N O H, multipoles to
// l = 4, two refined kappa sets, Gram-Charlier terms on O2, O1 on a two-fold
// axis) are computed by the program's own structure-factor pass, and 15
// cycles from a perturbed start must bring the true model back: exactly
// without noise, within the standard uncertainties with seeded noise.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;

namespace {

class Roundtrip : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    vqtest::ScratchDir::SetUp();
    // The block products are small; a threaded BLAS only spins on them.
    ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  }
  // Refines the starting model against the simulated data; parameters.dat
  // (RESET PARAMETERS) keeps the result at full precision.
  vqtest::RunResult refine(std::uint64_t seed) {
    vqtest::make_roundtrip_data(seed);
    if (HasFatalFailure()) return {};
    vqtest::replace_in("vq.mas", "END VQFIT", "RESET PARAMETERS\nEND VQFIT");
    return vqtest::run_program(vqtest::vqfit_program(), {"RTRIP"});
  }

  // The conditions of the site of O1 on the two-fold axis along c and the
  // tie of the kappa-primes of set 1, on a parameter set of the run.
  static void special_position_holds(const vqtest::ParFile& p) {
    for (const char* s :
         {"X", "Y", "U13", "U23", "D1+", "D1-", "Q1+", "Q1-", "O1+", "O1-", "O3+", "O3-", "H1+", "H1-", "H3+", "H3-"})
      EXPECT_EQ(p.v.at(std::string("O1/") + s), 0.0) << s;
    // The tie goes through the constraint transformation: equal to rounding.
    for (const char* k : {"1/K2", "1/K3", "1/K4"}) EXPECT_NEAR(p.v.at(k), p.v.at("1/K1"), 1e-12) << k;
  }
};

// Half a unit of the last digit the parameter file writes for a value.
double written_precision(const std::string& key) {
  const std::string slot = key.substr(key.find('/') + 1);
  if (slot == "OCC") return 5e-5;
  if (slot.size() == 4 && slot[0] == 'C' && std::isdigit(static_cast<unsigned char>(slot[1]))) return 5e-11;
  if (slot.size() == 5 && slot[0] == 'D' && std::isdigit(static_cast<unsigned char>(slot[1]))) return 5e-11;
  if (slot == "X" || slot == "Y" || slot == "Z" || slot[0] == 'U' || slot[0] == 'K' || slot == "TBL") return 5e-7;
  if (slot == "SCALE") return 5e-7;
  if (key.rfind("EXT", 0) == 0 || key == "OVTHP") return 5e-5;
  return 5e-5;  // populations, f8.4
}

}  // namespace

TEST_F(Roundtrip, WithoutNoiseTheTrueModelComesBack) {
  const auto r = refine(0);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(vqtest::count_of(r.out, "\n R-Factor"), 14) << r.out;
  EXPECT_EQ(vqtest::count_of(r.out, "\n Final R-Factor"), 1) << r.out;

  const auto truth = vqtest::read_parfile("vq_true.inp");
  const auto start = vqtest::read_parfile("vq.inp");
  ASSERT_TRUE(fs::exists("vq.res")) << r.out;
  const auto res = vqtest::read_parfile("vq.res");
  ASSERT_EQ(res.keys, truth.keys);
  EXPECT_EQ(res.ints, truth.ints);
  // The start is really away from the truth.
  int moved = 0;
  for (const auto& k : truth.keys) moved += std::abs(start.v.at(k) - truth.v.at(k)) > 1e-3;
  EXPECT_GT(moved, 100);

  // Every value as written, then at full precision.
  for (const auto& k : truth.keys) EXPECT_NEAR(res.v.at(k), truth.v.at(k), 1e-6 + written_precision(k)) << k;
  ASSERT_TRUE(fs::exists("parameters.dat"));
  const auto full = vqtest::read_parameters_dat("parameters.dat", res);
  // The Gram-Charlier terms are small (1e-4 to 1e-2): 1e-6 of the largest.
  // (They all come back to about 1e-11.)
  for (const auto& k : full.keys) {
    if (k.ends_with("/TBL")) continue;
    const std::string slot = k.substr(k.find('/') + 1);
    const bool gc =
        slot.size() >= 4 && (slot[0] == 'C' || slot[0] == 'D') && std::isdigit(static_cast<unsigned char>(slot[1]));
    EXPECT_NEAR(full.v.at(k), truth.v.at(k), gc ? 1e-8 : 1e-6) << k;
  }
  special_position_holds(full);
  special_position_holds(res);

  // The final pass of the refined model reproduces the data (vq.fco: F^2
  // of the final pass against the observations, f11.5 for these values).
  const auto fco = vqtest::read_fco("vq.fco");
  std::vector<double> obs;
  {
    std::istringstream in(get("vq.hkl"));
    std::string line;
    std::getline(in, line);
    int h, k, l, isc;
    double f2, s;
    while (in >> h >> k >> l >> isc >> f2 >> s) obs.push_back(f2);
  }
  ASSERT_EQ(fco.size(), obs.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < obs.size(); ++i) worst = std::max(worst, std::abs(fco[i].f2 - obs[i]) / (obs[i] + 1.0));
  EXPECT_LT(worst, 1e-5);

  // R{F}, R{F^2}, Rall and the weighted ones of the last cycle, f10.6.
  ASSERT_GE(res.rvalues.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_LT(res.rvalues[i], 1e-6) << i;
  EXPECT_NE(r.out.find("\n Final R-Factor  0.00%"), std::string::npos) << r.out;
}

TEST_F(Roundtrip, WithNoiseTheErrorsMatchTheStandardUncertainties) {
  const auto r = refine(20261216);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string listing = get("vq_fit.out");
  const double gof = vqtest::last_value_after(listing, " GOFw  = ");
  EXPECT_NEAR(gof, 1.0, 0.05) << listing;

  const auto truth = vqtest::read_parfile("vq_true.inp");
  ASSERT_TRUE(fs::exists("parameters.dat"));
  const auto res = vqtest::read_parfile("vq.res");
  const auto full = vqtest::read_parameters_dat("parameters.dat", res);
  special_position_holds(full);

  const auto vars = vqtest::final_variables(listing);
  ASSERT_GT(vars.size(), 150u) << listing;
  double sum = 0.0, sum2 = 0.0;
  int n = 0;
  std::set<std::string> seen;
  for (const auto& v : vars) {
    ASSERT_TRUE(truth.v.count(v.key)) << v.key;
    EXPECT_TRUE(seen.insert(v.key).second) << v.key;
    // The listing has six decimals; the full-precision value is taken.
    EXPECT_NEAR(v.now, full.v.at(v.key), 5.1e-7) << v.key;
    ASSERT_GT(v.su, 0.0) << v.key;
    const double z = (full.v.at(v.key) - truth.v.at(v.key)) / v.su;
    EXPECT_LT(std::abs(z), 5.0) << v.key << " refined " << full.v.at(v.key) << " true " << truth.v.at(v.key) << " su "
                                << v.su;
    sum += z;
    sum2 += z * z;
    ++n;
  }
  const double mean = sum / n, rms = std::sqrt(sum2 / n);
  std::printf("GOFw %.4f, (refined - true)/su over %d parameters: mean %.3f, RMS %.3f\n", gof, n, mean, rms);
  // The errors of correlated parameters are correlated, so these figures
  // scatter more than for 170 independent ones: over seeds 1 to 6 the mean
  // ran from -0.19 to 0.06 and the RMS from 0.79 to 1.36. A su off by a
  // factor of two falls outside.
  EXPECT_NEAR(mean, 0.0, 0.3) << n << " parameters";
  EXPECT_NEAR(rms, 1.0, 0.4) << n << " parameters";
}
