// Li2O (Fm-3m) as published, set up by vqset from its CIF and refined with
// Uiso and Pv free: O on 4a and Li on 8c carry the site factors 1/48 and
// 1/24 in the parameter file.  The CIFs give the populations of the atoms
// (Pv(O) near 6, not 6/48), the refined Uiso of O, which goes below 0, is
// named in the listing and counted on the screen, and a set-up from the
// suite's own CIF refuses that value with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "run_program.hpp"

namespace {

namespace fs = std::filesystem;

class Li2O : public vqtest::ScratchDir {};

// The first number of the row of `label` in the loop that `first_item` opens.
double row_value(const std::string& cif, const std::string& first_item, const std::string& label) {
  const std::size_t loop = cif.find(first_item);
  if (loop == std::string::npos) return -999.0;
  std::smatch m;
  const std::string rest = cif.substr(loop);
  if (!std::regex_search(rest, m, std::regex("\n" + std::regex_replace(label, std::regex("[()]"), "\\$&") +
                                             " +([-0-9.]+)")))
    return -999.0;
  return std::stod(m[1]);
}

TEST_F(Li2O, PopulationsOfTheAtomsAndAUisoBelowZero) {
  const fs::path from = fs::path(VQ_FIXTURES_DIR) / "published-cif" / "li2o";
  for (const char* f : {"vq.cif", "vq.fcf"}) fs::copy_file(from / f, f);
  const auto set = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqset", {"LI2O", "cif"});
  ASSERT_EQ(set.status, 0) << set.out;
  // A kappa-free monopole model: Uiso and Pv of both atoms refined.
  std::string mas = vqtest::read_text("vq.mas");
  mas = std::regex_replace(mas, std::regex("SELECT  \\*model -?[0-9]+ "), "SELECT  *model 4 ");
  mas = std::regex_replace(mas, std::regex("(SELECT  cycle) -?[0-9]+"), "$1 5");
  // The two atom rows of the KEY table.
  std::string keyed;
  bool in_key = false;
  for (const std::string& l : vqtest::lines_of(mas)) {
    if (l.rfind("KEY     XYZ", 0) == 0) in_key = true;
    if (l.rfind("END KEY", 0) == 0) in_key = false;
    const bool atom = in_key && (l.rfind("O(1) ", 0) == 0 || l.rfind("Li(1) ", 0) == 0);
    keyed += (atom ? l.substr(0, 8) + "000 100000 0000000000 000000000000000 10 000 00000 0000000 000000000" : l) + "\n";
  }
  mas = keyed;
  vqtest::write_text("vq.mas", mas);
  const auto fit = vqtest::run_program(vqtest::vqfit_program(), {"LI2O"});
  ASSERT_EQ(fit.status, 0) << fit.out;

  const std::string cif = vqtest::read_text("vq_fit.cif");
  // Occupancy 1 and the populations of the atoms: O2- to O, Li+ to Li.
  EXPECT_TRUE(std::regex_search(cif, std::regex("\nO\\(1\\) O 0 0 0 -[0-9.]+\\([0-9]+\\) 1 4 Uiso\n"))) << cif;
  const double pv_o = row_value(cif, "_atom_rho_multipole_atom_label", "O(1)");
  const double pv_li = row_value(cif, "_atom_rho_multipole_atom_label", "Li(1)");
  EXPECT_NEAR(pv_o, 6.0, 0.5) << cif;
  EXPECT_NEAR(pv_li, 1.0, 0.5) << cif;
  // The parameter file keeps them times the site factor of its atom line
  // (1/48 and 1/24 as its F7.4 field holds them), to the CIF's digits.
  const auto res = vqtest::read_parfile("vq.res");
  const std::string par = vqtest::read_text("vq.res");
  const auto site_factor = [&](const std::string& label) {
    std::smatch m;
    const std::string pattern = "\n" + std::regex_replace(label, std::regex("[()]"), "\\$&") + " [^\n]* ([0-9.]+)\n";
    return std::regex_search(par, m, std::regex(pattern)) ? std::stod(m[1]) : -1.0;
  };
  EXPECT_NEAR(site_factor("O(1)"), 1.0 / 48, 5e-5);
  EXPECT_NEAR(site_factor("Li(1)"), 1.0 / 24, 5e-5);
  EXPECT_NEAR(res.v.at("O(1)/M1"), pv_o * site_factor("O(1)"), 2e-5);
  EXPECT_NEAR(res.v.at("Li(1)/M1"), pv_li * site_factor("Li(1)"), 2e-5);

  // O's Uiso refines below 0: the listing names it, the screen counts it.
  const std::string listing = vqtest::read_text("vq_fit.out");
  EXPECT_TRUE(std::regex_search(listing, std::regex(" \\* \\* \\* WARNING: Uiso  -0\\.0000[0-9]+ of atom O\\(1\\)     is not "
                                                    "positive !!!")))
      << listing;
  EXPECT_NE(fit.out.find(" * * * WARNING: Uiso not positive for 1 atom(s), the first O(1)"), std::string::npos) << fit.out;

  // vqdist publishes the same populations of the atoms.
  const auto dist = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqdist", {"LI2O"});
  ASSERT_EQ(dist.status, 0) << dist.out;
  const std::string dis = vqtest::read_text("vq_dis.cif");
  EXPECT_NEAR(row_value(dis, "_atom_rho_multipole_atom_label", "O(1)"), pv_o, 0.0005) << dis;

  // The suite's own CIF set up again: the negative Uiso is refused, said.
  fs::create_directory("again");
  fs::copy_file("vq_dis.cif", "again/vq.cif");
  fs::copy_file("vq.fcf", "again/vq.fcf");
  fs::current_path("again");
  const auto again = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqset", {"LI2O", "cif"});
  fs::current_path("..");
  EXPECT_EQ(again.status, 1) << again.out;
  EXPECT_TRUE(std::regex_search(again.out, std::regex("atom O\\(1\\): the isotropic displacement parameter -[0-9.e-]+ is "
                                                      "negative")))
      << again.out;
}

}  // namespace
