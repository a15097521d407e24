// Set-ups that vqset makes from SHELX files, refined as the shipped example
// refines thpp: hydrogen atoms riding on the atom that fixes the origin of a
// polar space group converge, the guide's hydrogen recipe keeps the R of the
// kappa stage below the spherical one's, the guide's multipole step refines
// only the terms an atom's site allows, and a P1 structure whose atoms come in pairs
// related by a pseudo-translation (a normal matrix singular to working
// precision) refines without destroying its parameter file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "shelx_setup.hpp"

namespace {

class FitSetups : public vqtest::ScratchDir {};

// The KEY row of an atom in vq.mas (the text after the label).
std::string key_row(const std::string& atom) {
  bool in_key = false;
  for (const auto& l : vqtest::lines_of(vqtest::read_text("vq.mas"))) {
    if (l.rfind("KEY     XYZ", 0) == 0) in_key = true;
    if (in_key && l.rfind(atom + " ", 0) == 0) return l.substr(8);
  }
  return "";
}

// Methanol-like molecule in P2_1 (polar axis b): O(1), the first atom, fixes
// the origin along b, and H(1) rides on it (CON 1 Y/1 -1 Y/3 = 0 among the
// riding constraints).  The term on the fixed Y/1 has no shift, so the
// constraint holds H(1)/Y as well; were the constraint dropped, H(1)/Y would
// refine freely and RESET BOND would put it back every cycle.
TEST_F(FitSetups, RidingHydrogenOnTheOriginAtomConverges) {
  const std::string set = vqtest::setup_by_vqset("riding", "MOL", {5.2, 6.1, 7.3, 90.0, 97.0, 90.0}, 0.6, 53, 1.0);
  EXPECT_NE(set.find("4 hydrogen atom(s) moved to the standard neutron X-H distances, the largest change O(1)-H(1)"),
            std::string::npos)
      << set;
  // Only the polar coordinate of atom 1 is fixed.
  EXPECT_EQ(key_row("O(1)").substr(0, 3), "101");
  EXPECT_EQ(key_row("C(1)").substr(0, 3), "111");
  ASSERT_NE(vqtest::read_text("riding.con").find("CON 1 Y/1 -1 Y/3 = 0"), std::string::npos);

  vqtest::spherical_stage(10);
  // The start: C(1) moved by 0.02 Angstrom along a, the scale 5 % low.
  vqtest::replace_in("vq.inp", "0.495640", "0.499640");
  const auto r = vqtest::run_program(vqtest::vqfit_program(), {"MOL"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Ignored"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" >> 1 constraint term(s) on parameters the KEY table keeps fixed: their shifts are zero\n"
                       "    Y/1\n"),
            std::string::npos)
      << r.out;
  const std::string listing = vqtest::read_text("vq_fit.out");
  EXPECT_NE(listing.find(" >> Fixed Y/1 keeps its value in constraint : CON 1 Y/1 -1 Y/3 = 0"), std::string::npos);
  // A hydrogen atom's coordinate is not its parent's: the riding
  // constraints tie the shifts (ten of twelve: H(1) and H(1B) share z with
  // their parents), and no start value is moved onto them.
  EXPECT_NE(listing.find(" >> 10 constraint(s) that the start values do not meet tie only the shifts"),
            std::string::npos)
      << listing;
  EXPECT_EQ(listing.find(" >> Start value of "), std::string::npos) << listing;
  const double ratio = vqtest::final_shift_ratio(r.out);
  EXPECT_GE(ratio, 0.0) << r.out;
  EXPECT_LT(ratio, 0.05) << r.out;
  const auto res = vqtest::read_parfile("vq.res");
  EXPECT_NEAR(res.v.at("C(1)/X"), 0.49564, 2e-4);
}

// The guide's hydrogen recipe (docs/guide/vqfit.md) on the methanol set-up,
// with data of a model whose hydrogen atoms have kappa 1.2 (a bonded
// hydrogen's contracted density) and Uiso 0.040 to 0.045.  The recipe sets
// kappa(H) to 1.2 where Uiso(H) is refined, in the spherical stage, and
// fixes Uiso(H) from the kappa stage on: Uiso(H) come out near the true
// ones, and the kappa stage's R does not rise above the spherical stage's.
// Refined with kappa 1 instead, Uiso(H) make up for the contraction (a
// third of the true ones or less), and fixed there they raise the kappa
// stage's R.
TEST_F(FitSetups, HydrogenRecipeKappaStageDoesNotRaiseR) {
  const std::array<double, 6> cell = {5.2, 6.1, 7.3, 90.0, 97.0, 90.0};
  vqtest::setup_by_vqset("riding", "MOL", cell, 0.7, 11, 1.0);
  // The data: the set-up model with kappa 1.2 in the hydrogen sets 3 and 4
  // (both of table 3).
  const std::string inp = vqtest::read_text("vq.inp"), mas = vqtest::read_text("vq.mas");
  const std::string one = "  1.000000  1.000000  1.000000  1.000000  1.000000  1.000000";
  std::string contracted;
  for (const std::string& l : vqtest::lines_of(inp))
    contracted += (l == "  3" + one ? "  3" + std::regex_replace(one, std::regex("1\\.0"), "1.2") : l) + "\n";
  ASSERT_EQ(vqtest::count_of(contracted, "  3  1.200000"), 2);
  vqtest::write_text("vq.inp", contracted);
  vqtest::write_text("vq.mas", std::regex_replace(mas, std::regex("SELECT  \\*model [^\\n]*"),
                                                  "SELECT  *model 0 2 1 0 based_on F^2 verbose 1"));
  vqtest::write_hkl("vq.hkl", "MOL", vqtest::structure_factors("MOL", vqtest::half_sphere(cell, 0.7)), 11);
  vqtest::write_text("vq.mas", mas);

  auto refine = [](const std::string& name) {
    const auto run = vqtest::run_program(vqtest::vqfit_program(), {"MOL"});
    EXPECT_EQ(run.status, 0) << name << "\n" << run.out;
    EXPECT_LT(vqtest::final_shift_ratio(run.out), 0.05) << name << "\n" << run.out;
    return vqtest::read_parfile("vq.res");
  };
  // Spherical atoms: positions (riding), displacements, scale; with the
  // recipe's line the hydrogen sets have kappa 1.2.
  auto spherical_stage = [&](bool reset_kappa) {
    vqtest::write_text("vq.inp", inp);
    vqtest::write_text("vq.mas", mas);
    vqtest::spherical_stage(10);
    if (reset_kappa) vqtest::replace_in("vq.mas", "\n!RESET    kappa  all onlykp 1 1.0 2 1.0 3 1.0 ...", "\nRESET kappa 3 1.2 4 1.2");
    return refine(reset_kappa ? "spherical stage, kappa(H) 1.2" : "spherical stage, kappa 1");
  };
  // Kappa: valence populations, kappa of sets 1 and 2 refined, the hydrogen
  // sets at 1.2 and fixed, Uiso(H) fixed.
  auto kappa_stage = [&]() {
    std::filesystem::copy_file("vq.res", "vq.inp", std::filesystem::copy_options::overwrite_existing);
    std::string t = std::regex_replace(vqtest::read_text("vq.mas"), std::regex("SELECT  \\*model -1 "), "SELECT  *model 0 ");
    t = std::regex_replace(t, std::regex("\n!RESET    kappa [^\\n]*"), "\nRESET kappa 3 1.2 4 1.2");
    std::vector<std::string> lines = vqtest::lines_of(t);
    int kappa_rows = 0;
    bool in_key = false;
    for (auto& l : lines) {
      if (l.rfind("KEY     XYZ", 0) == 0) {
        in_key = true;
        continue;
      }
      if (!in_key) continue;
      if (l.rfind("END KEY", 0) == 0) break;
      if (l.rfind("KAPPA", 0) == 0) {
        l = ++kappa_rows <= 2 ? "KAPPA   100000" : "KAPPA   000000";
      } else if (std::regex_search(l, std::regex("^(O|C|H)\\("))) {
        l = l.substr(0, 46) + "10" + l.substr(48);
        if (l[0] == 'H') l.replace(12, 6, "000000");
      }
    }
    t.clear();
    for (const auto& l : lines) t += l + "\n";
    vqtest::write_text("vq.mas", t);
    return refine("kappa stage");
  };
  const std::vector<std::pair<std::string, double>> true_uiso = {
      {"H(1)", 0.040}, {"H(1A)", 0.045}, {"H(1B)", 0.045}, {"H(1C)", 0.045}};

  const vqtest::ParFile sph = spherical_stage(true);
  for (const auto& [h, u] : true_uiso) EXPECT_NEAR(sph.v.at(h + "/U11"), u, 0.006) << h;
  const vqtest::ParFile kap = kappa_stage();
  EXPECT_NEAR(kap.v.at("3/KS"), 1.2, 1e-9);
  // R{F} and the refined wR{F^2} (the unweighted R{F^2}, which no stage
  // minimises, moves by the noise of the data either way).
  EXPECT_LE(kap.rvalues.at(2), sph.rvalues.at(2));
  EXPECT_LE(kap.rvalues.at(5), sph.rvalues.at(5));

  const vqtest::ParFile sph1 = spherical_stage(false);
  for (const auto& [h, u] : true_uiso) EXPECT_LT(sph1.v.at(h + "/U11"), u / 3.0) << h;
  const vqtest::ParFile kap1 = kappa_stage();
  EXPECT_GT(kap1.rvalues.at(2), sph1.rvalues.at(2) + 0.002);
  EXPECT_GT(kap1.rvalues.at(5), sph1.rvalues.at(5) + 0.002);
}

// The guide's multipole step (docs/guide/vqfit.md) on ferrocene, Fe(1) on
// the inversion centre of P2_1/a: the multipole keys of key.table copied over
// the KEY table turn on only what each site allows (Fe(1): no dipoles, no
// octupoles), so the normal matrix has no zero column and vqfit prints no
// singular-matrix message; Fe's odd terms stay fixed at 0.
TEST_F(FitSetups, GuideMultipoleStepKeepsTheSiteKeys) {
  vqtest::setup_by_vqset("ferrocene", "FC", {10.443, 7.572, 5.824, 90.0, 120.95, 90.0}, 0.65, 5, 1.0);
  std::map<std::string, std::string> keys;  // label -> columns 47 on, from key.table
  for (const auto& l : vqtest::lines_of(vqtest::read_text("key.table")))
    if (l.size() > 46 && l.find('(') != std::string::npos) keys[l.substr(0, l.find(' '))] = l.substr(46);
  ASSERT_EQ(keys.count("Fe(1)"), 1u);
  EXPECT_EQ(keys.at("Fe(1)"), "10 000 11111 0000000 111111111");  // the keys of site -1
  EXPECT_EQ(key_row("Fe(1)").substr(38), keys.at("Fe(1)"));

  // The step: multipoles to octupoles, the KEY rows' columns 47 on from
  // key.table (as the guide's awk does).
  std::string mas = std::regex_replace(vqtest::read_text("vq.mas"), std::regex("SELECT  \\*model [^\\n]*"),
                                       "SELECT  *model 3 2 1 0 based_on F^2 verbose 1");
  mas = std::regex_replace(mas, std::regex("(SELECT  cycle) -?[0-9]+"), "$1 4");
  std::string edited;
  bool in_key = false;
  for (std::string l : vqtest::lines_of(mas)) {
    if (l.rfind("KEY     XYZ", 0) == 0) in_key = true;
    if (l.rfind("END KEY", 0) == 0) in_key = false;
    const std::string label = l.substr(0, l.find(' '));
    if (in_key && keys.count(label) == 1 && l.size() >= 46) l = l.substr(0, 46) + keys.at(label);
    edited += l + "\n";
  }
  vqtest::write_text("vq.mas", edited);
  const auto r = vqtest::run_program(vqtest::vqfit_program(), {"FC"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("cannot be inverted"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("singular to working precision"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("should never arise"), std::string::npos) << r.out;
  const auto res = vqtest::read_parfile("vq.res");
  for (const char* p : {"D1+", "D1-", "D0", "O0", "O3+", "O3-"}) EXPECT_EQ(res.v.at(std::string("Fe(1)/") + p), 0.0) << p;
  EXPECT_LT(res.rvalues.at(2), 0.02);  // R{F}: data of the set-up model, noise only
}

// Si2O4 in P1 as two fragments related exactly by (1/2, 1/2, 0): the
// reflections with h + k odd have F = 0, their derivatives vanish, and the
// normal matrix is singular in the differences of the paired atoms.  Gauss-
// Jordan elimination gives no zero pivot but an inverse of no precision
// (negative variances, shifts of 1e20); the solution falls back to
// diagonalisation, which leaves those directions alone.
TEST_F(FitSetups, PseudoTranslationInP1StaysReadable) {
  // Data without noise, so that the pseudo-symmetry is exact in every cycle.
  vqtest::setup_by_vqset("pseudo", "PSEU", {5.0, 9.0, 7.0, 90.0, 90.0, 90.0}, 0.6, 0, 1.0);
  EXPECT_EQ(key_row("Si(1)").substr(0, 3), "000");  // P1: the origin on all three axes
  vqtest::spherical_stage(3);
  const auto r = vqtest::run_program(vqtest::vqfit_program(), {"PSEU"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("ami(i,i) < zero"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" >> LSQ matrix singular to working precision: solved by diagonalisation"), std::string::npos)
      << r.out;
  const auto res = vqtest::read_parfile("vq.res");
  for (const auto& [key, value] : res.v) EXPECT_TRUE(std::isfinite(value)) << key;
  EXPECT_NEAR(res.v.at("O(1)/Y"), 0.35, 2e-3);
  EXPECT_NEAR(res.v.at("O(3)/Y"), 0.85, 2e-3);
  EXPECT_LT(res.rvalues.at(1), 1e-4);  // R(F^2) of all data
}

}  // namespace
