// Pieces of the special-position output: multipole keys and dummy placement,
// the dummy-atom list of the rewritten ATOM table, atoms sharing a site, the
// KEY table read back and merged from key.table, and the capacities.
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "setup/site/constraints.hpp"
#include "setup/site/masfile.hpp"
#include "setup/site/sitesym.hpp"
#include "setup/site/spacegroup.hpp"
#include "setup/site/special.hpp"
#include "site_fixture.hpp"
#include "spacegroup/settings_table.hpp"

namespace {

using namespace vq::site;

class Special : public sitetest::WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    vq::OpenOptions opt;
    for (int u : {listing_channel, console_channel, warning_channel, error_channel}) {
      ASSERT_EQ(vq::units().open(u, "f" + std::to_string(u), opt), 0);
    }
  }
  std::string closed(int unit) {
    vq::units().close(unit);
    return get("f" + std::to_string(unit));
  }
  void atoms(const std::vector<std::string>& labels) {
    m.allocatemodel(int(labels.size()), 1, 1, 1);
    m.na = int(labels.size());
    for (int i = 1; i <= m.na; ++i) m.atom(i) = labels[std::size_t(i - 1)];
  }
  Model m;
  Symm s;
};

TEST_F(Special, DirectionsAndDummies) {
  for (const auto& [in, out] : std::vector<std::pair<std::array<int, 3>, std::array<int, 3>>>{
           {{-1, 0, 0}, {1, 0, 0}}, {{0, -1, -1}, {0, 1, 1}}, {{-1, -1, -1}, {1, 1, 1}}, {{-1, 1, 0}, {-1, 1, 0}}}) {
    std::array<int, 3> t = in;
    normalisevec(t);
    EXPECT_EQ(t, out);
  }
  EXPECT_EQ(getstandardvec(-11), (vq::Vec3{1, 1, 1}));
  EXPECT_EQ(getstandardvec(9), (vq::Vec3{1, -1, 0}));

  // From the operators: M = R(ip)^-1 R(iq).
  atoms({"A1"});
  m.allocatespecpos(1);
  for (int c = 1; c <= 3; ++c) m.spatom(1, c) = 0.25;
  vq::SymOp inv = vq::SymOp::identity();
  for (int i = 0; i < 3; ++i) inv.rot[std::size_t(i)][std::size_t(i)] = -1;
  s.rx = {vq::SymOp::identity(), inv};
  m.sprot(1, 1) = m.sprot(1, 2) = 1;
  m.spaxes(1, 1) = 3, m.spaxes(1, 2) = 7;
  defloca(m, s, 1);
  EXPECT_EQ(m.spdummy(1, 1, 3), 1.25);
  EXPECT_EQ(m.spdummy(1, 2, 2), -0.75);  // along [1,-1,0]
  m.sprot(1, 2) = 2;  // M = -1: (0,-1,0) is stored as (0,1,0)
  m.spaxes(1, 1) = 2;
  defloca(m, s, 1);
  EXPECT_EQ(m.sptvec(1, 1, 2), 1);
  // From the site table: a 2 along [1,1,0] (row 136), and a cubic site along
  // the cell axes rather than its 4 and 3.
  m.spsitesymm(1) = "..2", m.spbcode(1) = "B19", m.spccode(1) = "C48", m.spdcode(1) = "D29";
  deflocb(m, s, 1);
  EXPECT_EQ((std::array<double, 3>{m.spdummy(1, 1, 1), m.spdummy(1, 1, 2), m.spdummy(1, 1, 3)}),
            (std::array<double, 3>{1.25, 1.25, 0.25}));
  EXPECT_EQ((std::array<double, 3>{m.spdummy(1, 2, 1), m.spdummy(1, 2, 2), m.spdummy(1, 2, 3)}),
            (std::array<double, 3>{1.25, 0.25, 0.25}));
  m.spsitesymm(1) = "m-3m", m.spbcode(1) = "B1", m.spccode(1) = "C0", m.spdcode(1) = "D1";
  deflocb(m, s, 1);
  EXPECT_EQ(m.spdummy(1, 1, 3), 1.25);
  EXPECT_EQ(m.spdummy(1, 2, 2), 1.25);
}

TEST_F(Special, MultipoleKeys) {
  atoms({"NA1"});
  m.allocatespecpos(1);
  m.spatno(1) = 1;
  s.icryst = 7;
  s.rx = {vq::SymOp::identity()};
  m.spsitesymm(1) = "m-3m", m.spbcode(1) = "B1", m.spccode(1) = "C0", m.spdcode(1) = "D1";
  EXPECT_EQ(getmultipolekeys(m, s, 1, "m-3m", "NA1"), "10 000 00000 0000000 100000010");
  EXPECT_EQ(m.spaxes(1, 1), 3);
  EXPECT_EQ(m.spaxes(1, 2), 2);
  EXPECT_EQ(m.constraint_list,
            (std::vector<std::string>{"! Required constraint on multipole populations for NA1     ",
                                      "CON 1.0 H4+/1 -0.74045 H0/1 = 0.0"}));
  // .-3m has no such constraint; -1 is no cubic site; ? is no site at all.
  EXPECT_EQ(getmultipolekeys(m, s, 1, ".-3m", "NA1"), "10 000 10000 0000000 100001000");
  EXPECT_EQ(m.nconlis(), 2);
  EXPECT_THROW(getmultipolekeys(m, s, 1, "-1", "NA1"), vq::Stop);
  s.icryst = 2;
  EXPECT_EQ(getmultipolekeys(m, s, 1, "2mm", "NA1"), "10 001 10010 1001000 100100010");
  EXPECT_EQ(m.spaxes(1, 1), 1);
  EXPECT_THROW(getmultipolekeys(m, s, 1, "?", "NA1"), vq::Stop);
  EXPECT_EQ(closed(error_channel), "* * * ERROR: Unrecognised site symmetry: -1     of atom NA1\n"
                                   "* * * ERROR: Unrecognised site symmetry: ?      of atom NA1\n");
}

TEST_F(Special, DummyList) {
  // Atoms A1 and A2 off special positions keep DUM4 and DUM2 of four old
  // dummies; A3 and A4 on special positions get DUM5 to DUM8.
  atoms({"A1", "A2", "A3", "A4"});
  m.sections[0] = {"ATOM     ATOM0    AX1 ATOM1    ATOM2   AX2",
                   "A1       DUM4      Z  A1       DUM2     Y",
                   "A2       A1        Z  A2       DUM4     Y",
                   "A3       DUM5      Z  A3       DUM6     Y",
                   "A4       DUM7      Z  A4       DUM8     Y",
                   "END ATOM"};
  m.kat1 = 2, m.kat2 = 5;
  m.nad = 4;
  for (int j = 1; j <= 4; ++j) {
    m.dumn(j) = "DUM" + std::to_string(j);
    for (int c = 1; c <= 3; ++c) m.dxyz(j, c) = j;
  }
  m.dumind(2) = m.dumind(4) = 1;
  m.nad = 2;
  rejigdummies1(m, 4);
  EXPECT_EQ(m.dumn(1), "DUM1");
  EXPECT_EQ(m.dxyz(1, 1), 2.0);  // was DUM2
  EXPECT_EQ(m.sections[0][1].substr(9, 8), "DUM2    ");
  EXPECT_EQ(m.sections[0][1].substr(31, 8), "DUM1    ");
  for (int j = 5; j <= 8; ++j) {
    ++m.nad;
    m.dumn(m.nad) = "DUM" + std::to_string(j);
    for (int c = 1; c <= 3; ++c) m.dxyz(m.nad, c) = j;
  }
  rejigdummies2(m);
  EXPECT_EQ(m.sections[0][3].substr(9, 8), "DUM3    ");
  orderthedummies(m);
  // Numbered by first use down the table: the old DUM4 first.
  EXPECT_EQ(m.sections[0][1].substr(0, 40), "A1       DUM1      Z  A1       DUM2     ");
  EXPECT_EQ(m.sections[0][2].substr(31, 8), "DUM1    ");
  EXPECT_EQ(m.dxyz(1, 1), 4.0);
  EXPECT_EQ(m.dxyz(2, 1), 2.0);
  EXPECT_EQ(m.dxyz(6, 1), 8.0);
}

// The site of a point on or near a special position, against cctbx's
// site_symmetry with the same distance tolerance (site_groups.txt, from
// tools/site/make_site_groups.py): the order of the site group and the
// point it moves to.  Na 0.0004 0 0 in P-3 once moved to 0.000267 0 0 (the
// mean of its images by -3+ and -3-, the only ones within 0.005 A, which
// make no group) with site symmetry 3; it moves onto the -3 site, as on the
// -4 site, and stays a general position where no image falls within the
// tolerance.
TEST_F(Special, SiteGroupsAsCctbxFindsThem) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/site/site_groups.txt");
  ASSERT_TRUE(in.good());
  int cases = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = vq::split(line, '|', 8, line.size(), vq::split_trim);
    ASSERT_EQ(f.size(), 8u) << line;
    SCOPED_TRACE(f[0] + " " + f[2] + ": " + f[7]);
    auto numbers = [](const std::string& t) {
      std::vector<double> v;
      std::istringstream w(t);
      for (double x; w >> x;) v.push_back(x);
      return v;
    };
    vq::sg::GetSpec g;
    g.gsphall(f[0]);
    std::array<vq::sg::Mat3d, 48> r{};
    std::array<vq::sg::Vec3d, 48> t{};
    std::array<vq::sg::Vec3d, 4> lat{};
    g.gspseitzmatrices(r, t);
    g.gsptransmatrices(lat);
    Symm sym;
    for (int k = 0; k < g.gspnsym(); ++k) sym.rs.push_back(vq::SymOp{r[std::size_t(k)], t[std::size_t(k)]});
    sym.nsym = g.gspnsym();
    sym.nt = g.gspnlatt();
    for (int k = 0; k < sym.nt; ++k) sym.tt[std::size_t(k)] = lat[std::size_t(k)];
    expandtofullsymmetry(sym);
    Model model;
    const std::vector<double> cell = numbers(f[1]), x = numbers(f[2]), exact = numbers(f[5]);
    for (std::size_t k = 0; k < 6; ++k) model.cell[k] = cell[k];
    model.told = std::stod(f[3]);
    vq::Vec3 p{x[0], x[1], x[2]};
    nfrac(p);
    const SitePosition site = site_position(model, sym, p);
    EXPECT_EQ(int(site.ops.size()) + 1, std::stoi(f[4])) << "point group " << f[6];
    for (std::size_t k = 0; k < 3; ++k) {
      const double d = p[k] + site.shift[k] - exact[k];
      EXPECT_NEAR(d - std::round(d), 0.0, 1e-9) << "coordinate " << k;
    }
    // Every operator of the group fixes the point it moved to.
    vq::Vec3 at = p;
    for (std::size_t k = 0; k < 3; ++k) at[k] += site.shift[k];
    for (const int op : site.ops) {
      const vq::Vec3 y = vq::apply(sym.card(op), at);
      double off = 1e9;
      for (int l = 0; l < sym.nt; ++l) {
        vq::Vec3 d{};
        for (std::size_t k = 0; k < 3; ++k) {
          d[k] = y[k] + sym.tt[std::size_t(l)][k] - at[k];
          d[k] -= std::round(d[k]);
        }
        off = std::min(off, distfc(model, d, vq::Vec3{}));
      }
      EXPECT_LT(off, 1e-9) << "operator " << op;
    }
    ++cases;
  }
  EXPECT_EQ(cases, 22);
}

TEST_F(Special, SharedSitesAndKeys) {
  atoms({"A", "B", "C"});
  m.cell = {5, 5, 5, 90, 90, 90};
  for (int c = 1; c <= 3; ++c) m.xyz(1, c) = m.xyz(2, c) = 0.1 * c;
  m.xyz(3, 1) = 1.1, m.xyz(3, 2) = 0.2, m.xyz(3, 3) = 0.3;  // A one cell along a: not the same site
  m.rkey.fill(1);
  m.rkey(2, 2) = 0;
  checksiteconstraints(m);
  ASSERT_EQ(m.nconlis(), 9);
  EXPECT_EQ(m.constraint_list[0], "! Required constraints on atoms A and B sharing the same site");
  EXPECT_EQ(m.constraint_list[1], "CON 1.0 X/1 -1.0 X/2 = 0.0");
  EXPECT_EQ(m.constraint_list[2], "CON 1.0 Z/1 -1.0 Z/2 = 0.0");  // Y of B is fixed
  EXPECT_EQ(closed(warning_channel), " * * * COMMENT: The following pairs of atoms occupy the same site:\n"
                                     "       A and B   \n");

  // The KEY table read back into the flags; a row with nothing after the label
  // gives zeros.
  m.sections[0] = {"KEY     XYZ --U2-- ----U3---- ------U4------- M- -D- --Q-- ---O--- ----H----",
                   "A       101 111000 0000000000 000000000000000 10 001 10000 0000000 100000000",
                   "B", "C       111 111111 1111111111 111111111111111 10 111 11111 1111111 111111111",
                   "KAPPA   000000"};
  updaterkeys(m);
  EXPECT_EQ(m.rkey(1, 2), 0);
  EXPECT_EQ(m.rkey(1, 39), 1);
  EXPECT_EQ(m.rkey(2, 1), 0);
  EXPECT_EQ(m.rkey(3, 60), 1);

  // key.table merges the multipole flags of atoms off special positions.
  m.atosp(1) = 2;
  put("key.table", "A       111 111111 1111111111 111111111111111 11 111 11111 1111111 111111111\n"
                   "B       111 111111 1111111111 111111111111111 11 000 11111 1111111 111111111\n"
                   "KAPPA   111111\n"
                   "C       111 111111 1111111111 111111111111111 11 000 00000 0000000 000000000\nEND KEY\n");
  m.sections[0][2] = "B       111 111111 0000000000 000000000000000 10 111 11111 1111111 111111111";
  rdtable(m);
  EXPECT_EQ(m.sections[0][1].substr(46), "10 001 10000 0000000 100000000");  // on a special position
  EXPECT_EQ(m.sections[0][2], "B       111 111111 0000000000 000000000000000 11 000 11111 1111111 111111111");
  EXPECT_EQ(m.sections[0][3].substr(46), "11 000 00000 0000000 000000000");
  // A heading line reads as no row of keys: the table is refused, naming the
  // line (it was left unused without a word, its heading taken for an entry
  // too many).
  put("key.table", "KEY     XYZ\nA       111 111111 1111111111 111111111111111 10 000 00000 0000000 000000000\n"
                   "B       111 111111 1111111111 111111111111111 10 000 00000 0000000 000000000\n"
                   "C       111 111111 1111111111 111111111111111 10 000 00000 0000000 000000000\n");
  EXPECT_THROW(rdtable(m), vq::Stop);
  EXPECT_NE(closed(error_channel).find(" * * * FATAL: key.table, line 1: the row \"KEY     XYZ\" does not read"),
            std::string::npos);
  // Rows of another number of atoms: a table of another model.
  ASSERT_EQ(vq::units().open(error_channel, "f" + std::to_string(error_channel), vq::OpenOptions{}), 0);
  put("key.table", "A       111 111111 1111111111 111111111111111 10 000 00000 0000000 000000000\n");
  EXPECT_THROW(rdtable(m), vq::Stop);
  EXPECT_NE(closed(error_channel).find("key.table holds 1 key rows, the structure 3 atoms"), std::string::npos);
}

TEST_F(Special, ConstraintListCapacity) {
  for (int i = 0; i < max_constraint_lines; ++i) m.add_constraint("CON 1.0 X/1 -1.0 Y/1 = 0.0");
  EXPECT_THROW(m.add_constraint("CON 1.0 X/1 -1.0 Z/1 = 0.0"), vq::Stop);
  EXPECT_NE(closed(error_channel).find("more than 5000 constraint lines"), std::string::npos);
}

}  // namespace
