// Published structures set up as published: the whole set-up chain (vqset)
// on the CIFs of tests/fixtures/setup/published, then vqfit refining the
// scale alone against F^2 computed by cctbx from the same CIF.  A right
// set-up (elements, occupancies, symmetry) gives R{F^2} well below 1 %.
#include <gtest/gtest.h>

#include <sstream>

#include "../engine/setup_fixture.hpp"
#include "../fit_listing.hpp"

namespace {

const std::string clean_chain = " Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0";

class Published : public setuptest::WorkDir {
public:
  void copy(const std::string& folder) {
    const std::string from = std::string(VQ_FIXTURES_DIR) + "/setup/published/" + folder;
    for (const auto& e : std::filesystem::directory_iterator(from))
      std::filesystem::copy_file(e.path(), e.path().filename());
  }
  // The parameter-file lines of an atom: its atom line, displacements and
  // populations (Pv first).
  std::vector<std::string> atom_lines(const std::string& label) {
    const auto inp = lines(get("vq.inp"));
    for (std::size_t k = 0; k + 2 < inp.size(); ++k)
      if (inp[k].rfind(label + " ", 0) == 0) return {inp[k], inp[k + 1], inp[k + 2]};
    ADD_FAILURE() << label << " is not in vq.inp";
    return {"", "", ""};
  }
};

// Dickite gives no type symbols, and its hydroxyl oxygens are labelled
// O-H1 to O-H4 (their table was "O-", which no databank holds); Li2O's
// lithium has 22 neighbours within the bond distance (the ring search of
// vqnefa stopped at 20).
TEST_F(Published, SetUpAndScaleRefinedToTheirStructureFactors) {
  for (const auto& [folder, name] : {std::pair{"dickite-oh-labels", "Dickite"}, std::pair{"li2o", "Li2O"}}) {
    SCOPED_TRACE(folder);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    copy(folder);
    ASSERT_EQ(run_program("vqset", {name, "cif"}), 0) << get("screen.txt");
    EXPECT_TRUE(has_line(get("screen.txt"), clean_chain)) << get("screen.txt");
    ASSERT_EQ(run_program("vqfit", {}), 0) << get("screen.txt");
    const double r = setuptest::final_r_f2(get("vq_fit.out"));
    EXPECT_GE(r, 0.0);
    EXPECT_LT(r, 0.01);
  }
  // Dickite's tables are those of its elements; the hydroxyl oxygens keep
  // their labels.
  for (const auto& f : files()) std::filesystem::remove_all(f);
  copy("dickite-oh-labels");
  ASSERT_EQ(run_program("vqset", {"Dickite", "cif"}), 0);
  std::vector<std::string> tables;
  bool scat = false;
  for (const auto& l : lines(get("vq.mas"))) {
    if (l.rfind("SCAT CORE", 0) == 0) scat = true;
    else if (l.rfind("END SCAT", 0) == 0) scat = false;
    else if (scat) tables.push_back(l.substr(0, l.find(' ')));
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"Si", "Al", "O"}));
  for (const char* label : {"O(-H1)", "O(-H2)", "O(-H3)", "O(-H4)"}) EXPECT_EQ(atom_lines(label)[0].substr(0, 6), label);
}

// Uranium (5f3 6d1 7s2) starts neutral: Pv = 6 x its occupancy on 4c of
// Cmcm (0.25); it started with 3, as the SCAT row's last population ran
// into f' (-11.0305 at Mo K-alpha) and was not read.
TEST_F(Published, UraniumStartsNeutral) {
  copy("u-alpha");
  ASSERT_EQ(run_program("vqset", {"Ualpha", "cif"}), 0) << get("screen.txt");
  const auto u = atom_lines("U(1)");
  std::istringstream atom(u[0]), pops(u[2]);
  std::vector<std::string> w;
  for (std::string t; atom >> t;) w.push_back(t);
  ASSERT_EQ(w.size(), 16u) << u[0];
  double pv = 0.0;
  pops >> pv;
  EXPECT_DOUBLE_EQ(std::stod(w[15]), 0.25);
  EXPECT_NEAR(pv, 6.0 * 0.25, 1e-4);
}

// XTAL files give the site occupation factor (the chemical occupancy
// divided by the order of the site symmetry): so given, Li2O refines as
// from its CIF; given as the chemical occupancies (1, as the CIF has them),
// the set-up warns, and the refinement shows why.
TEST_F(Published, XtalOccupanciesAreSiteOccupationFactors) {
  copy("li2o-xtal");
  ASSERT_EQ(run_program("vqset", {"Li2O", "xtal"}), 0) << get("screen.txt");
  EXPECT_TRUE(has_line(get("screen.txt"), clean_chain));
  EXPECT_EQ(get("screen.txt").find("exceeds what its site allows"), std::string::npos);
  ASSERT_EQ(run_program("vqfit", {}), 0) << get("screen.txt");
  EXPECT_LT(setuptest::final_r_f2(get("vq_fit.out")), 0.01);

  for (const auto& f : files()) std::filesystem::remove_all(f);
  copy("li2o-xtal");
  std::string atm = get("xtal.atm");
  for (const char* sof : {"0.0208333", "0.0416667"}) atm.replace(atm.find(sof), std::string(sof).size(), "1.0");
  put("xtal.atm", atm);
  ASSERT_EQ(run_program("vqset", {"Li2O", "xtal"}), 0) << get("screen.txt");
  const std::string screen = get("screen.txt");
  EXPECT_TRUE(has_line(screen, " * * * WARNING: xtal.atm: the occupancy of 2 atom(s) exceeds what its site allows:"));
  EXPECT_TRUE(has_line(screen, "       O(1): 1.0000 on a site of symmetry order 48 (at most 0.0208)"));
  EXPECT_TRUE(has_line(screen, "       Li(1): 1.0000 on a site of symmetry order 24 (at most 0.0417)"));
  ASSERT_EQ(run_program("vqfit", {}), 0) << get("screen.txt");
  EXPECT_GT(setuptest::final_r_f2(get("vq_fit.out")), 0.1);
}

}  // namespace
