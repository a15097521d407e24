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
#include <map>
#include <regex>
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
  return 5e-7;  // populations, f10.6
}

}  // namespace

TEST_F(Roundtrip, WithoutNoiseTheTrueModelComesBack) {
  const auto r = refine(0);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(vqtest::count_of(r.out, "\n R-Factor"), 15) << r.out;  // every cycle, then the final line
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

// A near-perfect fit (data without noise, two cycles from the start) and
// the CIFs made from it: vq_fit.cif, vq_dis.cif from its vq.res and vq.cov,
// and the archive vqrpt gathers from both.  Read back by gemmi, the R
// factors of vq_fit.cif and of the archive are those of the listing (not 0),
// and each anisotropic atom's Ueq has the same value and s.u. in all three.
TEST_F(Roundtrip, CifFiguresOfANearPerfectFit) {
  vqtest::make_roundtrip_data(0);
  ASSERT_FALSE(HasFatalFailure());
  // Labels of the suite's form, element(number), which the geometry program
  // takes the element from; each keeps the width of its field.
  for (const char* file : {"vq.mas", "vq.inp"})
    vqtest::write_text(file, std::regex_replace(vqtest::read_text(file), std::regex(R"(\b([OCNH])([123])  )"), "$1($2)"));
  vqtest::replace_in("vq.mas", "CYCLE 15", "CYCLE 2");
  vqtest::replace_in("vq.mas", "END VQFIT", "SAVE *CORMAT\nEND VQFIT\nMODULE *VQDIST\nSELECT rmin 0.8 rmax 1.8 *ato\nEND VQDIST");
  const auto fit = vqtest::run_program(vqtest::vqfit_program(), {"RTRIP"});
  ASSERT_EQ(fit.status, 0) << fit.out;
  const auto dis = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqdist", {"RTRIP"});
  ASSERT_EQ(dis.status, 0) << dis.out;
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  // No terminal: both sources are taken, and the archive is written with
  // the items no source holds missing (status 1).
  const auto rpt = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqrpt", {"RTRIP"});
  EXPECT_EQ(rpt.status, 1) << rpt.out;
  ASSERT_TRUE(fs::exists("vq_archive.cif")) << rpt.out;

  if (vqtest::run_program("/usr/bin/python3", {"-c", "import gemmi"}).status != 0)
    GTEST_SKIP() << "/usr/bin/python3 has no gemmi (python3-gemmi)";
  const auto g = vqtest::run_program("/usr/bin/python3", {std::string(VQ_SOURCE_DIR) + "/tests/refine/cif_figures_gemmi.py",
                                                          "vq_fit.cif", "vq_dis.cif", "vq_archive.cif"});
  ASSERT_EQ(g.status, 0) << g.out;
  std::map<std::string, std::map<std::string, double>> r;          // file -> tag -> R
  std::map<std::string, std::map<std::string, std::string>> u;     // file -> label -> text
  std::map<std::string, double> su;                                 // label -> s.u. in vq_fit.cif
  for (const std::string& line : vqtest::lines_of(g.out)) {
    std::istringstream in(line);
    std::string kind, file, key, text, s;
    double v = 0.0;
    in >> kind >> file >> key;
    if (kind == "R" && in >> v) r[file][key] = v;
    if (kind == "U" && in >> text >> v >> s) {
      u[file][key] = text;
      if (file == "vq_fit.cif") su[key] = s == "-" ? 0.0 : std::stod(s);
    }
  }
  // The listing's R{F} of the final pass (F10.4), about 0.0006: three
  // decimals would have made it 0.001, and a fit twice as good 0.
  const double listed = vqtest::last_value_after(get("vq_fit.out"), "R{ F } = ");
  EXPECT_GT(listed, 0.0);
  for (const char* file : {"vq_fit.cif", "vq_archive.cif"})
    for (const char* tag : {"_refine_ls_R_factor_gt", "_refine_ls_R_factor_all"}) {
      ASSERT_TRUE(r[file].count(tag)) << file << " " << tag << "\n" << g.out;
      EXPECT_NEAR(r[file][tag], listed, 0.00006) << file << " " << tag;
    }
  ASSERT_EQ(u["vq_fit.cif"].size(), 7u) << g.out;
  for (const auto& [label, text] : u["vq_fit.cif"]) {
    EXPECT_EQ(u["vq_dis.cif"][label], text) << label;
    EXPECT_EQ(u["vq_archive.cif"][label], text) << label;
  }
  // O(2)'s Ueq has an s.u.; O(1)'s, below the six decimals of the
  // parameter file, has none (in vqdist's listing neither).
  EXPECT_GT(su["O(2)"], 0.0) << g.out;
  EXPECT_EQ(su["O(1)"], 0.0) << g.out;
}
