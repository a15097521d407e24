// SYMM and LATT cards and the identification of the space group.
#include "common/error.hpp"
#include "common/units.hpp"
#include "setup/site/spacegroup.hpp"
#include "site_fixture.hpp"

namespace {

using vq::site::Model;
using vq::site::Symm;

class Symmetry : public sitetest::WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    vq::OpenOptions opt;
    ASSERT_EQ(vq::units().open(m.out, "vq_site.out", opt), 0);
    ASSERT_EQ(vq::units().open(m.out1, "site_console.out", opt), 0);
    ASSERT_EQ(vq::units().open(vq::site::warning_channel, "WARNING", opt), 0);
    ASSERT_EQ(vq::units().open(vq::site::error_channel, "ERROR", opt), 0);
  }
  // The group of a LATT card and SYMM cards.
  int identify(char centricity, char lattice, const std::vector<std::string>& cards) {
    s.symminit();
    s.rdlatt(centricity, lattice);
    for (const auto& c : cards) s.rdsym(c);
    if (s.nsym == 0) s.rdsym("SYMM   +X, +Y, +Z");
    vq::site::getspacegroup(m, s, g);
    return s.ispgr;
  }
  Model m;
  Symm s;
  vq::sg::GetSpec g;
};

TEST_F(Symmetry, Cards) {
  s.rdsym("SYMM x, y, z");
  EXPECT_EQ(s.nsym, 1);
  s.rdsym("SYMM -X,-Y,Z; X+1/2,-Y+1/2,-Z");
  EXPECT_EQ(s.nsym, 3);
  s.rdsym("SYMM 0,-1,0,0,0,0,-1,0,0.5,0,0,1");
  ASSERT_EQ(s.nsym, 4);
  EXPECT_EQ(s.card(4).rot[0][0], -1.0);
  EXPECT_EQ(s.card(4).trans[2], 0.5);
  // A card ending in ';' keeps its complete operators; a card that cannot be
  // read keeps those before the operator at fault.
  s.rdsym("SYMM -X,Y,-Z;");
  EXPECT_EQ(s.nsym, 5);
  EXPECT_EQ(s.rdsym("SYMM -X,-Y,-Z; X,Y"), 1021);
  EXPECT_EQ(s.nsym, 6);

  s.rdlatt('c', 'r');
  EXPECT_EQ(s.nt, 3);
  EXPECT_EQ(s.latt, 3);
  EXPECT_EQ(s.icent, 1);
  s.rdlatt('A', 'F');
  EXPECT_EQ(s.nt, 4);
  EXPECT_EQ(s.latt, -4);
  EXPECT_THROW(s.rdlatt('C', 'Q'), vq::Stop);
  EXPECT_THROW(s.rdlatt('X', 'P'), vq::Stop);
  EXPECT_THROW(s.rdlatt('C', ' '), vq::Stop);
  vq::units().close(vq::site::error_channel);
  EXPECT_EQ(get("ERROR"), " * * * Invalid lattice type: Q\n * * * Invalid centricity: X\n * * * Invalid lattice type:  \n");

  // Translations as twelfths in the listing.
  s.symminit();
  s.rdsym("SYMM X+1/3, Y+1/4, Z+5/6");
  s.symout(m.out, 2);
  vq::units().close(m.out);
  EXPECT_TRUE(has_line(get("vq_site.out"), " SYMM  2      1/3 + X, 1/4 + Y, 5/6 + Z")) << get("vq_site.out");
}

TEST_F(Symmetry, SpaceGroups) {
  EXPECT_EQ(identify('A', 'P', {}), 1);
  EXPECT_EQ(s.crystalsystem, "triclinic");
  EXPECT_EQ(s.cpolar, "a b c");
  EXPECT_EQ(s.polarkey, (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(identify('C', 'P', {}), 2);
  EXPECT_EQ(s.cent, "Y");
  EXPECT_EQ(s.cpolar, "none");
  EXPECT_EQ(identify('C', 'P', {"SYMM -x, y+1/2, -z+1/2"}), 14);
  EXPECT_EQ(s.icryst, 2);
  // 1/2 written as -1/2 is the same translation.
  EXPECT_EQ(identify('C', 'P', {"SYMM -x, y-1/2, -z-1/2"}), 14);
  EXPECT_EQ(identify('A', 'P', {"SYMM -x, y+1/2, -z"}), 4);
  EXPECT_EQ(s.cpolar, "b");
  EXPECT_EQ(s.polarkey, (std::array<int, 3>{1, 0, 1}));
  // R3 on hexagonal axes, then on a rhombohedral cell.
  m.cell = {5, 5, 12, 90, 90, 120};
  EXPECT_EQ(identify('A', 'R', {"SYMM -y, x-y, z", "SYMM -x+y, -x, z"}), 146);
  EXPECT_EQ(s.lhex, 1);
  m.cell = {5, 5, 5, 80, 80, 80};
  EXPECT_EQ(identify('A', 'P', {"SYMM z, x, y", "SYMM y, z, x"}), 146);
  EXPECT_EQ(s.lhex, 0);
  EXPECT_EQ(s.crystalsystem, "trigonal");
  // Urea, P-42_1m: the special positions in the group's order.
  m.cell = {5.565, 5.565, 4.684, 90, 90, 90};
  EXPECT_EQ(identify('A', 'P', {"SYMM -X, -Y, Z", "SYMM Y, -X, -Z", "SYMM -Y, X, -Z", "SYMM 1/2-X, 1/2+Y, -Z",
                                "SYMM 1/2+X, 1/2-Y, -Z", "SYMM 1/2-Y, 1/2-X, Z", "SYMM 1/2+Y, 1/2+X, Z"}),
            113);
  EXPECT_EQ(s.sppos, (std::vector<std::string>{"x,y,z", "x,x+1/2,z", "0,0,z", "0,1/2,z", "0,0,1/2", "0,0,0"}));
  EXPECT_EQ(s.spsit, (std::vector<std::string>{"1", "..m", "2..", "2.mm", "-4..", "-4.."}));
  EXPECT_EQ(s.spmul, (std::vector<int>{8, 4, 4, 2, 2, 2}));
  vq::units().close(m.out);
  const std::string out = get("vq_site.out");
  EXPECT_TRUE(has_line(out, " Hall symbol: P -4 2ab       H-M symbol: P -4 21 m      Polar axes: none")) << out;
  EXPECT_TRUE(has_line(out, " Lattice setting = P     Centrosymmetric = N     Crystal system = tetragonal"));
  EXPECT_TRUE(has_line(out, " In the tetragonal crystal system, the symmetry directions are :"));
  EXPECT_TRUE(has_line(out, " Secondary direction = <a>"));
  EXPECT_TRUE(has_line(out, "  2  x,x+1/2,z     ..m        4"));
  EXPECT_TRUE(has_line(out, " NOTE: These \"standard\" settings of the special positions are not always"));
}

// PdO in P4_2/mmc with the origin of the table at (0,1/2,0) (the published
// setting, which cctbx names P 42/m m c (a,b+1/2,c)): the structure stays in
// its origin and the special positions come in its coordinates, the points
// of them those of cctbx's Wyckoff table of the list (a to f; d, 0,0,1/2,
// as its equivalent 1/2,1/2,0).
TEST_F(Symmetry, GroupInAnotherOrigin) {
  m.cell = {3.043, 3.043, 5.337, 90, 90, 90};
  EXPECT_EQ(identify('C', 'P', {"SYMM -x,-y,z", "SYMM 1/2-y,1/2+x,1/2+z", "SYMM 1/2+y,1/2-x,1/2+z", "SYMM -x,y,-z",
                                "SYMM x,-y,-z", "SYMM 1/2+y,1/2+x,1/2-z", "SYMM 1/2-y,1/2-x,1/2-z"}),
            131);
  for (const char* point : {"0,1/2,0", "1/2,0,0", "0,0,0", "1/2,1/2,0", "1/2,0,1/4", "0,1/2,1/4"}) {
    EXPECT_NE(std::find(s.sppos.begin(), s.sppos.end(), point), s.sppos.end()) << point;
  }
  EXPECT_EQ(s.sppos.size(), 18u);
  vq::units().close(m.out);
  const std::string out = get("vq_site.out");
  EXPECT_TRUE(has_line(out, " Origin: this setting has its origin at (0,1/2,0) of the coordinates of the master file:"))
      << out;
  EXPECT_TRUE(has_line(out, " the special positions below are given in those coordinates (x', y', z' of the "
                            "setting = x, y-1/2, z)"));
}

TEST_F(Symmetry, OperatorListMustBeTheGroupOneToOne) {
  // An explicit inversion beside a centrosymmetric LATT card lists every
  // operator twice: counting matches would take it for P2/m.
  EXPECT_THROW(identify('C', 'P', {"SYMM -X, -Y, -Z"}), vq::Stop);
  // No LATT card: no operators at all.
  s.symminit();
  s.rdsym("SYMM   +X, +Y, +Z");
  EXPECT_THROW(vq::site::getspacegroup(m, s, g), vq::Stop);
  vq::units().close(vq::site::warning_channel);
  // The stop names the file and lists the cards it read (here none).
  const std::string stop =
      " * * * FATAL: vq.mas: the operators of the LATT and SYMM cards match no space group (check the SYMM entries); "
      "the cards read:\n       (no LATT card)\n";
  EXPECT_EQ(get("WARNING"), stop + stop);
}

}  // namespace
