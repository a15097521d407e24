// Published structures in another origin than their space group's row:
// silicon in F d -3 m origin choice 1 and GeO2 in P 32 2 1 with the origin
// moved along c (tests/fixtures/setup/origin), each from its CIF and from
// its SHELX form, set up by the built vqseteng in the row's origin.
#include <cmath>

#include "../../common/parfile_model.hpp"
#include "common/symtools.hpp"
#include "setup_fixture.hpp"
#include "spacegroup/origin.hpp"
#include "spacegroup/settings_table.hpp"

namespace {

using Vec3 = std::array<double, 3>;

class Origin : public setuptest::WorkDir {
public:
  void fixture(const std::string& folder, const std::vector<std::string>& names) {
    for (const auto& n : names)
      std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/setup/origin/" + folder + "/" + n, n);
  }
};

// The operators of the LATT and SYMM cards of a master file, every one of
// them (centring and, for LATT C, the inversion at the origin added).
std::vector<vq::SymOp> card_operators(const std::vector<std::string>& mas, bool& centric) {
  std::vector<vq::SymOp> reps = {vq::SymOp::identity()};
  std::vector<Vec3> centring = {{0, 0, 0}};
  centric = false;
  for (const std::string& l : mas) {
    if (l.rfind("LATT", 0) == 0) {
      centric = l.find(" C ") != std::string::npos;
      const char letter = l.back();
      if (letter == 'F') centring = {{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}};
    }
    if (l.rfind("SYMM", 0) == 0) {
      EXPECT_EQ(vq::symcrd(l.substr(4), reps), 0) << l;
    }
  }
  std::vector<vq::SymOp> all;
  for (const vq::SymOp& r : reps) {
    for (const double sign : {1.0, -1.0}) {
      if (sign < 0 && !centric) continue;
      for (const Vec3& c : centring) {
        vq::SymOp op = r;
        for (std::size_t i = 0; i < 3; ++i) {
          for (double& x : op.rot[i]) x *= sign;
          op.trans[i] += c[i];
        }
        all.push_back(op);
      }
    }
  }
  return all;
}

// Each structure from both sources: the master file holds the row's
// operators in the row's own origin (LATT C with the 23 SYMM cards of the
// 24 proper rotations for silicon: the refinement takes at most 24), the
// atoms stand where the move puts them, and the listing and WARNING say it.
TEST_F(Origin, SetUpInTheOriginOfTheRow) {
  struct Case {
    std::string folder, source;
    std::string latt;
    std::size_t symm_cards;
    std::string hall;
    std::vector<Vec3> atoms;
    std::string origin_line, comment;
  };
  const std::string si_line =
      " Origin: the inversion centre at (1/8,1/8,1/8) of the coordinates read is the origin of this setting";
  const std::string si_comment = " * * * COMMENT: The space group of the input, F d -3 m (No. 227), has its inversion "
                                 "centre at (1/8,1/8,1/8), not at the origin:";
  const std::string geo_line = " Origin: this setting has its origin at (0,0,1/3) of the coordinates read";
  const std::string geo_comment =
      " * * * COMMENT: The operators of the input are those of P 32 2 1 (No. 154) with its origin at (0,0,1/3):";
  const std::vector<Vec3> si = {{-0.125, -0.125, -0.125}};
  const std::vector<Vec3> geo = {{0.4513, 0.0, -1.0 / 3}, {0.3969, 0.3021, 0.0909 - 1.0 / 3}};
  const std::vector<Case> cases = {
      {"si-origin1", "cif", "LATT  C F", 23, "-F 4vw 2vw 3", si, si_line, si_comment},
      {"si-origin1", "shelx", "LATT  C F", 23, "-F 4vw 2vw 3", si, si_line, si_comment},
      {"geo2-shifted-origin", "cif", "LATT  A P", 5, "P 32 2\"", geo, geo_line, geo_comment},
      {"geo2-shifted-origin", "shelx", "LATT  A P", 5, "P 32 2\"", geo, geo_line, geo_comment},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    SCOPED_TRACE(c.source);
    for (const auto& f : files()) std::filesystem::remove(f);
    fixture(c.folder, c.source == "cif" ? std::vector<std::string>{"vq.cif", "vq.fcf"}
                                        : std::vector<std::string>{"shelx.ins", "shelx.hkl"});
    ASSERT_EQ(run({"X", c.source}), 0) << get("ERROR");
    const std::vector<std::string> mas = lines(get("vq.mas"));
    EXPECT_EQ(std::count(mas.begin(), mas.end(), c.latt), 1);
    EXPECT_EQ(std::size_t(std::count_if(mas.begin(), mas.end(),
                                        [](const std::string& l) { return l.rfind("SYMM", 0) == 0; })),
              c.symm_cards);
    // The cards are the row's own operators, with nothing left to move.
    bool centric = false;
    const std::vector<vq::SymOp> ops = card_operators(mas, centric);
    const vq::sg::SettingMatch m = vq::sg::find_setting(ops, centric);
    EXPECT_EQ(vq::sg::sghallsymbol(m.row, c.hall.size()), c.hall);
    EXPECT_FALSE(m.moved()) << vq::sg::origin_text(m.origin);

    const vqtest::ParModel p = vqtest::read_parfile();
    ASSERT_EQ(p.atoms.size(), c.atoms.size());
    for (std::size_t i = 0; i < c.atoms.size(); ++i) {
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(p.atoms[i].xyz[k], c.atoms[i][k], 1e-6) << p.atoms[i].label;
    }
    EXPECT_TRUE(has_line(get("vq_set.out"), c.origin_line)) << get("vq_set.out");
    EXPECT_TRUE(has_line(get("WARNING"), c.comment)) << get("WARNING");
    EXPECT_TRUE(has_line(get("vq_set.out"), c.comment));
  }
}

}  // namespace
