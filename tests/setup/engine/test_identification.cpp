// Space-group identification: cases with known answers, and the operator
// lists of the Avogadro crystal corpus against the numbers their files give.
#include <fstream>
#include <memory>

#include "common/blkdat.hpp"
#include "common/strtools.hpp"
#include "setup/engine/metric.hpp"
#include "setup/engine/spgid.hpp"
#include "setup_fixture.hpp"

namespace {

using namespace vq::setup;

class Identify : public setuptest::WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    s = std::make_unique<SetupModel>();
    vq::OpenOptions o;
    ASSERT_EQ(vq::units().open(warning_channel, "WARNING", o), 0);
    ASSERT_EQ(vq::units().open(listing, "listing.txt", o), 0);
  }

  void card(const std::string& text) {
    vq::common().ff.line = text;
    int ierr = 0;
    rdsym(*s, ierr);
    ASSERT_EQ(ierr, 0) << text;
  }

  // SHELX-style: LATT code and SYMM cards, expanded and identified.
  void shelx(int latt, const std::vector<std::string>& cards) {
    s->symm.icent = latt > 0 ? 1 : 0;
    lattinp(*s, latt);
    for (const auto& c : cards) card("SYMM " + c);
    ensure_identity(*s);
    s->npar.nopsx = s->npar.nops;
    if (s->symm.icent == 1) expandtocentrosymmetry(*s);
    getspacegroup(*s, s->npar.nopsx, s->npar.nops, listing, 0);
  }

  std::string listing_text() {
    vq::units().close(listing);
    return get("listing.txt");
  }
  std::string warning_text() {
    vq::units().close(warning_channel);
    return get("WARNING");
  }

  static constexpr int listing = 12;
  std::unique_ptr<SetupModel> s;
};

TEST_F(Identify, MonoclinicP21c) {
  shelx(1, {"-X, 1/2+Y, 1/2-Z"});
  EXPECT_EQ(s->npar.nopsx, 4);
  EXPECT_EQ(s->symm.ispgr, 14);
  EXPECT_EQ(s->symm.cent, "Y");
  EXPECT_EQ(s->symm.icent, 1);
  EXPECT_EQ(s->symm.crystalsystem, "monoclinic");
  EXPECT_EQ(s->symm.ipolar, 0);
  const std::string l = listing_text();
  EXPECT_TRUE(has_line(l, " SPACE GROUP number: 14")) << l;
  EXPECT_TRUE(has_line(l, " Hall symbol: -P 2ybc        H-M symbol: P 1 21/c 1     Polar axes: none")) << l;
  EXPECT_TRUE(has_line(l, " Lattice setting = P     Centrosymmetric = Y     Crystal system = monoclinic")) << l;
  EXPECT_EQ(warning_text(), "");
}

TEST_F(Identify, PolarP21AndP1) {
  shelx(-1, {"-X, 1/2+Y, -Z"});
  EXPECT_EQ(s->symm.ispgr, 4);
  EXPECT_EQ(s->symm.ipolar, 6);
  EXPECT_EQ((s->symm.polarkey), (std::array<int, 3>{1, 0, 1}));
  EXPECT_EQ(s->symm.cpolar1, "b");
  EXPECT_NE(listing_text().find("Polar axes: b"), std::string::npos);
  EXPECT_TRUE(has_line(warning_text(),
                       " * * * COMMENT: This space group has a polar axis (floating origin) along the b axis"));

  // P1 from LATT -1 alone: the identity is the only operator.
  s = std::make_unique<SetupModel>();
  ASSERT_EQ(vq::units().open(warning_channel, "WARNING", vq::OpenOptions{}), 0);
  ASSERT_EQ(vq::units().open(listing, "listing.txt", vq::OpenOptions{}), 0);
  shelx(-1, {});
  EXPECT_EQ(s->symm.ispgr, 1);
  EXPECT_EQ(s->symm.ipolar, 1);
  EXPECT_EQ(s->symm.cpolar2, "all axes");
  EXPECT_EQ((s->symm.polarkey), (std::array<int, 3>{0, 0, 0}));
}

TEST_F(Identify, CentringGivenTwiceIsNoGroup) {
  shelx(7, {"1/2+X, 1/2+Y, Z"});
  EXPECT_EQ(s->symm.nsym, 8);
  EXPECT_EQ(s->symm.ispgr, 0);
  EXPECT_EQ(s->symm.cpolar1, "none");
  EXPECT_TRUE(has_line(listing_text(), " SPACE GROUP: unknown"));
}

TEST_F(Identify, RepeatedOperatorIsNoGroup) {
  // {1, 2, 2} has as many operators as a group of order 3 but is not one.
  shelx(-1, {"-X, -Y, Z", "-X, -Y, Z"});
  EXPECT_EQ(s->symm.nsym, 3);
  EXPECT_EQ(s->symm.ispgr, 0);
}

TEST_F(Identify, TranslationsModuloWholeCells) {
  shelx(1, {"-X, Y-1/2, -Z-1/2"});
  EXPECT_EQ(s->symm.ispgr, 14);
  vq::SymOp a = vq::SymOp::identity(), b = vq::SymOp::identity();
  a.trans = {0.5, 0.0, 1.0 - 1e-9};
  b.trans = {-0.5, 0.0, 0.0};
  EXPECT_TRUE(meqrt(a, b));
  b.trans[1] = 0.25;
  EXPECT_FALSE(meqrt(a, b));
}

// A group of the table in another origin, given as SHELX cards: identified
// with its origin, and the structure moved there with its operators, atoms
// and dummy atoms, the cards made anew.  P2_1/c with the origin of the
// table at (1/4,0,1/8) (its inversion centre there: LATT -1 lists the whole
// group) and GeO2's P3_221 with it at z = 1/3.
TEST_F(Identify, GroupInAnotherOriginIsMoved) {
  struct Case {
    std::vector<std::string> cards;
    int number;
    std::string origin_line;
    std::vector<std::string> symcards;
    int nops, nopsx;
    vq::Vec3 atom, moved;
    std::vector<std::string> comment;
  };
  const std::vector<Case> cases = {
      {{"-X+1/2,Y+1/2,-Z+3/4", "-X+1/2,-Y,-Z+1/4", "X,-Y+1/2,Z+1/2"},
       14,
       " Origin: the inversion centre at (1/4,0,1/8) of the coordinates read is the origin of this setting",
       {"LATT  C P", "SYMM  - X, 1/2 + Y, 1/2 - Z"},
       2,
       4,
       {0.30, 0.20, 0.40},
       {0.05, 0.20, 0.275},
       {" * * * COMMENT: The space group of the input, P 1 21/c 1 (No. 14), has its inversion centre at (1/4,0,1/8), "
        "not at the origin:",
        "       the set-up moves the origin onto it, where the refinement takes the centre",
        "       of a centrosymmetric structure to be: positions x', y', z' = x-1/4, y, z-1/8 of the input (|F| stays as "
        "it is)"}},
      {{"Y,X,2/3-Z", "-Y,X-Y,2/3+Z", "-X,-X+Y,1/3-Z", "-X+Y,-X,1/3+Z", "X-Y,-Y,-Z"},
       154,
       " Origin: this setting has its origin at (0,0,1/3) of the coordinates read",
       {"LATT  A P", "SYMM  + Y, + X, - Z", "SYMM  - Y, + X - Y, 2/3 + Z", "SYMM  - X, - X + Y, 2/3 - Z",
        "SYMM  - X + Y, - X, 1/3 + Z", "SYMM  + X - Y, - Y, 1/3 - Z"},
       6,
       6,
       {0.4513, 0.0, 0.0},
       {0.4513, 0.0, -1.0 / 3},
       {" * * * COMMENT: The operators of the input are those of P 32 2 1 (No. 154) with its origin at (0,0,1/3):",
        "       the set-up moves the origin to that of the table: positions x', y', z' = x, y, z-1/3 of the input (|F| "
        "stays as it is)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards[0]);
    s = std::make_unique<SetupModel>();
    for (const auto& [unit, name] : {std::pair{warning_channel, "WARNING"}, std::pair{listing, "listing.txt"}}) {
      if (!vq::units().is_open(unit)) {
        ASSERT_EQ(vq::units().open(unit, name, vq::OpenOptions{}), 0);
      }
    }
    shelx(-1, c.cards);
    EXPECT_EQ(s->symm.ispgr, c.number);
    // One atom and one dummy atom, copied behind the atoms as the CIF reader does.
    s->npar.nat = 1;
    s->npar.ndum = 1;
    s->param.xyz[1] = c.atom;
    s->atom.xdum[1] = c.atom;
    s->param.xyz[2] = c.atom;
    s->symcards = {"LATT  A P", "SYMM as read"};
    move_origin(*s);
    EXPECT_EQ(s->symcards, c.symcards);
    EXPECT_EQ(s->npar.nops, c.nops);
    EXPECT_EQ(s->npar.nopsx, c.nopsx);
    EXPECT_EQ(s->symm.icent, c.number == 14 ? 1 : 0);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(s->param.xyz[1][k], c.moved[k], 1e-12);
      EXPECT_NEAR(s->atom.xdum[1][k], c.moved[k], 1e-12);
      EXPECT_NEAR(s->param.xyz[2][k], c.moved[k], 1e-12);
    }
    // The operators as moved: the identified row's own, with no shift left.
    vq::Vec3 origin = s->symm.origin;
    getspacegroup(*s, s->npar.nopsx, s->npar.nops, listing, 0);
    EXPECT_EQ(s->symm.ispgr, c.number);
    EXPECT_EQ(s->symm.origin, vq::Vec3{}) << origin[2];
    EXPECT_TRUE(has_line(listing_text(), c.origin_line));
    const std::string w = warning_text();
    for (const std::string& l : c.comment) EXPECT_TRUE(has_line(w, l)) << l << "\n" << w;
  }
}

TEST(CrystalSystem, NumberBoundaries) {
  const std::vector<std::pair<int, const char*>> cases = {
      {1, "triclinic"},   {2, "triclinic"},  {3, "monoclinic"}, {15, "monoclinic"}, {16, "orthorhombic"},
      {74, "orthorhombic"}, {75, "tetragonal"}, {142, "tetragonal"}, {143, "trigonal"}, {167, "trigonal"},
      {168, "hexagonal"}, {194, "hexagonal"}, {195, "cubic"},      {230, "cubic"}};
  for (const auto& [n, name] : cases) {
    Symm m;
    m.ispgr = n;
    getcrystalsystem(m);
    EXPECT_EQ(m.crystalsystem, name) << n;
  }
}

// Every file of the corpus that gives a number and an operator list: its
// operators, read with the SYMM card parser, identify as that number.  The
// origin moves exactly where gemmi's table has no setting with these
// operators (a group in an origin of its own: PdO, beryl) or where the list
// is centrosymmetric without the inversion at its origin (origin choice 1:
// diamond, silicon, ...).
TEST_F(Identify, AvogadroCorpus) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/engine/avogadro_symmetry.txt");
  ASSERT_TRUE(in);
  int checked = 0, shifted = 0, centres = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t p1 = line.find('|');
    const std::size_t p2 = line.find('|', p1 + 1);
    const std::size_t p3 = line.find('|', p2 + 1);
    const std::string file = line.substr(0, p1);
    const int number = std::stoi(line.substr(p1 + 1, p2 - p1 - 1));
    const int gemmi_number = std::stoi(line.substr(p2 + 1, p3 - p2 - 1));
    if (number == 0) continue;
    s = std::make_unique<SetupModel>();
    ensure_identity(*s);
    const std::string ops = line.substr(p3 + 1);
    std::size_t pos = 0;
    while (pos <= ops.size()) {
      std::size_t end = ops.find(';', pos);
      if (end == std::string::npos) end = ops.size();
      card(ops.substr(pos, end - pos));  // the identity is passed over by the parser
      pos = end + 1;
    }
    getspacegroup(*s, s->npar.nops, s->npar.nops, listing, 1);
    EXPECT_EQ(s->symm.ispgr, number) << file << " (" << s->npar.nops << " operators)";
    bool centric = false, centre = false;
    for (int k = 1; k <= s->npar.nops; ++k) {
      const vq::SymOp& op = s->sym.ops[std::size_t(k)];
      bool inversion = true;
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) inversion = inversion && op.rot[i][j] == (i == j ? -1.0 : 0.0);
      centric = centric || inversion;
      centre = centre || (inversion && op.trans == vq::Vec3{});
    }
    const bool moved = s->symm.origin != vq::Vec3{};
    EXPECT_EQ(moved, gemmi_number == 0 || (centric && !centre)) << file;
    shifted += gemmi_number == 0 ? 1 : 0;
    centres += centric && !centre ? 1 : 0;
    ++checked;
  }
  EXPECT_GT(checked, 450);
  EXPECT_EQ(shifted, 2);
  EXPECT_EQ(centres, 15);
}

}  // namespace
