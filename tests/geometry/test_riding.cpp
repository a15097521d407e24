// vqdist after a refinement with riding hydrogen atoms: vqset sets up a
// methanol-like molecule from SHELX files (its hydrogen atoms put at the
// neutron X-H distances and tied to their parents by CON lines), vqfit
// refines it on simulated data and writes the covariance file, and vqdist
// writes the geometry.  A distance or angle that the constraints fix has no
// s.u.; the others keep theirs.
#include <regex>

#include "dist_fixture.hpp"

#include "../refine/shelx_setup.hpp"

namespace disttest {
namespace {

// The value field of the CIF loop row that begins with the given labels.
std::string cif_value_of(const std::string& cif, const std::vector<std::string>& labels) {
  for (const std::string& line : vqtest::lines_of(cif)) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.size() <= labels.size()) continue;
    if (std::equal(labels.begin(), labels.end(), w.begin())) return w[labels.size()];
  }
  return "";
}

TEST_F(Vqdist, ConstrainedGeometryOfRidingHydrogenAtomsHasNoStandardUncertainty) {
  vqtest::setup_by_vqset("riding", "MOL", {5.2, 6.1, 7.3, 90.0, 97.0, 90.0}, 0.6, 53, 1.0);
  vqtest::spherical_stage(5);
  const auto fit = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {"MOL"});
  ASSERT_EQ(fit.status, 0) << fit.out;
  ASSERT_TRUE(std::filesystem::exists("vq.cov"));
  const auto r = run({"MOL"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string cif = get("vq_dis.cif");
  // Fixed by the constraints: the X-H distances at their neutron values,
  // written to the decimals of the tables, and the H-C-H angles.
  for (const auto& [labels, value] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"O(1)", "H(1)"}, "0.983"},
           {{"C(1)", "H(1A)"}, "1.084"},
           {{"C(1)", "H(1C)"}, "1.084"},
           {{"H(1A)", "C(1)", "H(1B)"}, "109.44"},
           {{"H(1B)", "C(1)", "H(1C)"}, "109.44"}})
    EXPECT_EQ(cif_value_of(cif, labels), value) << labels[0] << "-" << labels[1];
  // Refined: an s.u. of one or two digits, the value to its decimals.
  const std::regex with_su("[0-9]+\\.[0-9]{1,5}\\([1-9][0-9]?\\)");
  for (const std::vector<std::string>& labels : std::vector<std::vector<std::string>>{
           {"O(1)", "C(1)"}, {"C(1)", "O(1)", "H(1)"}, {"O(1)", "C(1)", "H(1A)"}})
    EXPECT_TRUE(std::regex_match(cif_value_of(cif, labels), with_su)) << labels[0] << "-" << labels[1] << ": "
                                                                      << cif_value_of(cif, labels);
  // The listing: no s.u. digits for the fixed distances either.
  for (const std::string& line : vqtest::lines_of(get("vq_dis.out"))) {
    if (line.find("C(1) -  H(1") != std::string::npos && line.find(" -  ", 10) == std::string::npos) {
      EXPECT_EQ(line.find('('), 2u) << line;  // the only parenthesis is that of the label C(1)
    }
  }
}

}  // namespace
}  // namespace disttest
