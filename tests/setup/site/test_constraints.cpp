// The constraint engine: site search, tensor symmetrisation, the site table,
// and the codes, flags and constraint lines of every oriented site group.
#include <cmath>
#include <map>
#include <sstream>

#include "common/error.hpp"
#include "common/units.hpp"
#include "setup/site/constraints.hpp"
#include "setup/site/site_tables.hpp"
#include "setup/site/sitesym.hpp"
#include "setup/site/spacegroup.hpp"
#include "site_fixture.hpp"
#include "special_check.hpp"

namespace {

using namespace vq::site;


struct OracleRow {
  std::vector<vq::Mat3> ops;
  int fixed = 0, nu = 0, nc = 0, nd = 0;
};

std::vector<OracleRow> oracle() {
  std::vector<OracleRow> rows;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/site/site_table_oracle.txt");
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    const auto f = sitetest::fields(l, '|');
    OracleRow r;
    for (const auto& op : sitetest::fields(f[1], ';')) {
      const auto e = sitetest::fields(op, ',');
      vq::Mat3 m{};
      for (std::size_t k = 0; k < 9; ++k) m[k / 3][k % 3] = std::stod(e[k]);
      r.ops.push_back(m);
    }
    r.fixed = std::stoi(f[2]), r.nu = std::stoi(f[3]), r.nc = std::stoi(f[4]), r.nd = std::stoi(f[5]);
    // numpy and cctbx agree on every row (cctbx's third-rank count only for
    // groups without an inversion centre).
    EXPECT_EQ(f[2] + f[3] + f[5], f[6] + f[7] + f[9]) << l.substr(0, 4);
    if (f[8] != "-") { EXPECT_EQ(f[4], f[8]) << l.substr(0, 4); }
    rows.push_back(r);
  }
  return rows;
}

// Rank of the CON lines as linear equations in the named parameters.
int rank_of(const std::vector<std::string>& lines) {
  std::map<std::string, int> index;
  std::vector<std::vector<double>> m;
  for (const auto& l : lines) {
    std::istringstream in(l.substr(4));
    std::vector<std::pair<double, std::string>> terms;
    for (std::string c, p; in >> c && c != "=";) {
      in >> p;
      terms.push_back({std::stod(c), p.substr(0, p.find('/'))});
    }
    std::vector<double> row;
    for (const auto& [c, p] : terms) {
      const int i = index.emplace(p, int(index.size())).first->second;
      if (int(row.size()) <= i) row.resize(std::size_t(i) + 1, 0.0);
      row[std::size_t(i)] += c;
    }
    m.push_back(row);
  }
  for (auto& r : m) r.resize(index.size(), 0.0);
  return sitetest::matrix_rank(m);
}

int flags(const KeyRow& k, int from, int to) {
  int n = 0;
  for (int i = from; i <= to; ++i) n += k[std::size_t(i)];
  return n;
}

TEST(SiteTable, EveryRowAgainstItsPointGroup) {
  const auto rows = oracle();
  ASSERT_EQ(rows.size(), 152u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const SiteRow& row = site_rows[r];
    SCOPED_TRACE("row " + std::to_string(r + 1) + " " + std::string(row.ssym));
    const SiteResult s = analyse_site(rows[r].ops, row.ssym, row.hind, 2);
    // The classification gives the row's own codes, and the row the triplet.
    EXPECT_EQ(s.b, row.b);
    EXPECT_EQ(s.c, row.c);
    EXPECT_EQ(s.d, row.d);
    EXPECT_EQ(s.triplet, row.cor);
    // The triplet is the group's fixed subspace; the flags less the
    // independent constraints are the invariant tensors' dimensions.
    EXPECT_EQ(flags(s.key, 1, 3) - rank_of(s.xyz_lines), rows[r].fixed);
    EXPECT_EQ(flags(s.key, 4, 9) - rank_of(s.uij_lines), rows[r].nu) << s.uij_lines.size();
    EXPECT_EQ(flags(s.key, 10, 19) - rank_of(s.cijk_lines), rows[r].nc);
    EXPECT_EQ(flags(s.key, 20, 34) - rank_of(s.dijkl_lines), rows[r].nd);
    // The triplet's points are fixed by every operator.
    const vq::Vec3 p = evaluate_triplet(row.cor, {0.137, 0.291, 0.413});
    for (const auto& op : rows[r].ops) {
      const vq::Vec3 q = vq::mul(op, p);
      for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(q[i], p[i], 1e-12);
    }
  }
}

TEST(SiteTable, Symbols) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{{"4/mm.m", "4/mmm"},
                                                                                   {".2/m.", "2/m"},
                                                                                   {"m.2m", "mm2"},
                                                                                   {"2mm", "mm2"},
                                                                                   {"-4m2", "-42m"},
                                                                                   {"-62m", "-6m2"},
                                                                                   {"m-3.", "m3"}}) {
    EXPECT_EQ(alignssym(in), out);
  }
  // An m-3 site finds the m3 row; 4/mmm rows by their codes; no row by the
  // symbol alone.
  EXPECT_EQ(find_site_row("m-3.", "B1", "C0", "D1", 0, Eligible::own_axes), 4);
  EXPECT_EQ(find_site_row("4/mmm", "B3", "C0", "D4", 0, Eligible::own_axes), 15);
  EXPECT_EQ(find_site_row("4/mmm", "B3", "C0", "D5", 0, Eligible::own_axes), 0);
  // Hexagonal axes: a 2/m site along c finds row 110 by its own axes, 101 for
  // the dummies; both carry the same generators.
  EXPECT_EQ(find_site_row("2/m", "B16", "C0", "D26", 1, Eligible::own_axes), 110);
  EXPECT_EQ(find_site_row("2/m", "B16", "C0", "D26", 1, Eligible::any_row), 101);
}

TEST(Tensors, ExampleVectors) {
  const vq::Mat3 e{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const vq::Mat3 inv{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  const vq::Mat3 two{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  const vq::Mat3 three{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};
  auto near = [](auto v, std::vector<double> want) {
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(v[i], want[i], 6e-6) << i;
  };
  InvariantTensors t = invariant_tensors({e, inv});
  near(t.u, {1, 1.47405, 1.94814, 0.26596, 0.31337, 0.36078});
  near(t.c, std::vector<double>(10, 0.0));
  for (std::size_t i = 0; i < 15; ++i) EXPECT_NEAR(t.d[i], generic_d[i] / generic_d[0], 1e-12);
  t = invariant_tensors({e, two});
  near(t.u, {1, 1.47405, 1.94814, 0.26596, 0, 0});
  near(t.c, {0, 0, 1, 0, 0, 0.18519, 0, 0.03147, 0, 0.12144});
  near(t.d, {1, 1.47404, 1.94816, 0.26596, 0.31337, 0, 0, 0, 0, 0.23659, 0.36837, 0.0028, 0, 0, 0.42138});
  t = invariant_tensors({e, three, vq::double_(three, three)});
  near(t.u, {1, 1, 1.32341, 0.5, 0, 0});
  std::array<double, 3> v{0.5e-6, 2.0, -4.0};
  normaliseu(v);
  near(v, {0.125e-6, 0.5, -1.0});
}

// Rows of the site table with the lines their codes give (atom 5).
TEST(Constraints, LinesOfExampleSites) {
  const auto rows = oracle();
  struct Case {
    int row;
    std::vector<std::string> uij, cijk, dijkl;
  };
  const Case cases[] = {
      {1,
       {"CON 1.0 U11/5 -1.0 U22/5 = 0.0", "CON 1.0 U11/5 -1.0 U33/5 = 0.0", "CON 1.0 U22/5 -1.0 U33/5 = 0.0"},
       {},
       {"CON 1.0 D1111/5 -1.0 D2222/5 = 0.0", "CON 1.0 D1111/5 -1.0 D3333/5 = 0.0", "CON 1.0 D2222/5 -1.0 D3333/5 = 0.0",
        "CON 1.0 D1122/5 -1.0 D1133/5 = 0.0", "CON 1.0 D1122/5 -1.0 D2233/5 = 0.0",
        "CON 1.0 D1133/5 -1.0 D2233/5 = 0.0"}},
      {13,
       {"CON 1.0 U11/5 -1.0 U22/5 = 0.0", "CON 0.5 U11/5 -1.0 U12/5 = 0.0", "CON 0.5 U22/5 -1.0 U12/5 = 0.0"},
       {"CON 1.0 C113/5 -1.0 C223/5 = 0.0", "CON 0.5 C113/5 -1.0 C123/5 = 0.0", "CON 0.5 C223/5 -1.0 C123/5 = 0.0"},
       {}},
      {139, {"CON 1.0 U11/5 -1.0 U33/5 = 0.0", "CON 1.0 U12/5 -1.0 U23/5 = 0.0"}, {}, {}},
      {143, {"CON 0.5 U22/5 -1.0 U12/5 = 0.0", "CON 0.5 U23/5 -1.0 U13/5 = 0.0"}, {}, {}},
      {144, {"CON 0.5 U11/5 -1.0 U12/5 = 0.0"}, {}, {}},
      {95, {"CON 1.0 U11/5 -1.0 U22/5 = 0.0"}, {"CON 1.0 C113/5 +1.0 C223/5 = 0.0"}, {}},
      {12, {}, {"CON 1.0 C111/5 +1.0 C222/5 = 0.0", "CON 1.0 C122/5 -1.0 C112/5 +1.0 C111/5 = 0.0"}, {}},
      {89,
       {},
       {"CON 0.5 C111/5 -1.0 C112/5 = 0.0", "CON 0.5 C133/5 -1.0 C233/5 = 0.0",
        "CON 1.0 C122/5 -0.166667 C111/5 -0.666667 C222/5 = 0.0"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row));
    const SiteRow& row = site_rows[std::size_t(c.row - 1)];
    const SiteResult s = analyse_site(rows[std::size_t(c.row - 1)].ops, row.ssym, row.hind, 5);
    if (!c.uij.empty()) {
      EXPECT_EQ(s.uij_lines, c.uij);
    }
    if (!c.cijk.empty()) {
      EXPECT_EQ(s.cijk_lines, c.cijk);
    }
    if (!c.dijkl.empty()) {
      EXPECT_EQ(s.dijkl_lines, c.dijkl);
    }
  }
  // Flags of B26 (U13 fixed), of C2, and the C42 tensor.
  const SiteResult b26 = analyse_site(rows[143].ops, "2", 1);
  EXPECT_EQ(std::vector<int>(b26.key.begin() + 4, b26.key.begin() + 10), (std::vector<int>{1, 1, 1, 1, 0, 1}));
  const SiteResult c2 = analyse_site(rows[94].ops, "222", 0);
  EXPECT_EQ(std::vector<int>(c2.key.begin() + 10, c2.key.begin() + 20), (std::vector<int>{0, 0, 0, 0, 0, 1, 0, 1, 0, 0}));
  const SiteResult c42 = analyse_site(rows[88].ops, "mm2", 1);
  const std::vector<double> want{1, 0.57112, 0, 0.5, 0.54741, 0, 0.29229, 0, 0.14615, 0};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_NEAR(c42.tensors.c[i], want[i], 6e-6);
  // C5: the fifteen lines of a 32 site along [1,1,1], in test order.
  const SiteResult c5 = analyse_site(rows[49].ops, "32", 0);
  ASSERT_EQ(c5.cijk_lines.size(), 15u);
  EXPECT_EQ(c5.cijk_lines[0], "CON 1.0 C112/1 +1.0 C122/1 = 0.0");
  EXPECT_EQ(c5.cijk_lines[14], "CON 1.0 C223/1 +1.0 C233/1 = 0.0");
  // D38: six lines, one of them test 43.
  const SiteResult d38 = analyse_site(rows[146].ops, "2", 1);
  EXPECT_EQ(d38.d, "D38");
  EXPECT_EQ(d38.dijkl_lines.size(), 6u);
  EXPECT_NE(std::find(d38.dijkl_lines.begin(), d38.dijkl_lines.end(), "CON 0.5 D1333/1 -1.0 D2333/1 = 0.0"),
            d38.dijkl_lines.end());
  EXPECT_EQ(flags(d38.key, 20, 34), 15);
}

TEST(Constraints, Tolerances) {
  KeyRow k{};
  std::string code;
  // All fifteen zero: D1, every flag 0, no line; 1e-6 counts as zero.
  std::array<double, 15> d{};
  EXPECT_TRUE(dijkl_constraints(d, 1, k, code).empty());
  EXPECT_EQ(code, "D1");
  EXPECT_EQ(flags(k, 20, 34), 0);
  d.fill(0.0);
  d[0] = 1.0e-6;
  dijkl_constraints(d, 1, k, code);
  EXPECT_EQ(k[20], 0);
  // Test 50 fires only when D1111 and D2222 differ at all.
  std::array<double, 15> t50{1.0, 1.0, 0.7, 0, 0, 0.3, 0, 0.1, 0, 0.2, 0.4, 0.5, 1.0 / 6 * 0.1 + 2.0 / 3 * 0.3, 0, 0};
  auto has50 = [&](const std::array<double, 15>& v) {
    const auto lines = dijkl_constraints(v, 1, k, code);
    return std::find(lines.begin(), lines.end(), "CON 1.0 D1123/1 -0.166667 D2223/1 -0.666667 D1113/1 = 0.0") !=
           lines.end();
  };
  EXPECT_FALSE(has50(t50));
  t50[1] = 1.0 - 1e-7;
  EXPECT_TRUE(has50(t50));
}

TEST(Constraints, CoordinateTriplets) {
  // The table of every triplet of the site table with its flags and lines.
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tools/site/coordinate_triplets.txt");
  int n = 0;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("| ", 0) != 0 || l.find("flags") != std::string::npos) continue;
    const auto f = sitetest::fields(l, '|');
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    const std::string triplet = trim(f[1]) == "blank" ? "" : trim(f[1]);
    KeyRow k{};
    const auto lines = xyz_constraints(triplet, 7, k, {0, 0, 0});
    EXPECT_EQ(std::to_string(k[1]) + " " + std::to_string(k[2]) + " " + std::to_string(k[3]), trim(f[2])) << triplet;
    const std::string tests = trim(f[3]);
    const std::size_t count = tests == "none" ? 0 : std::size_t(std::count(tests.begin(), tests.end(), ',') + 1);
    EXPECT_EQ(lines.size(), count) << triplet;
    ++n;
  }
  EXPECT_EQ(n, 29);
  KeyRow k{};
  EXPECT_EQ(xyz_constraints("x,x,x", 7, k, {1, 1, 1}),
            (std::vector<std::string>{"CON 1.0 X/7 -1.0 Y/7 = 0.0", "CON 1.0 X/7 -1.0 Z/7 = 0.0",
                                      "CON 1.0 Y/7 -1.0 Z/7 = 0.0"}));
  EXPECT_EQ(xyz_constraints("x,2x,0", 7, k, {1, 1, 1}), (std::vector<std::string>{"CON 2.0 X/7 -1.0 Y/7 = 0.0"}));
  EXPECT_EQ(xyz_constraints("2x,x,z", 7, k, {1, 1, 1}), (std::vector<std::string>{"CON 1.0 X/7 -2.0 Y/7 = 0.0"}));
  // Atom 1 of a structure polar along c.
  EXPECT_EQ(xyz_constraints("x,x,z", 1, k, {1, 1, 0}).size(), 1u);
  EXPECT_EQ(k[3], 0);
  xyz_constraints("0,0,z", 1, k, {1, 1, 0});
  EXPECT_EQ(flags(k, 1, 3), 0);
  xyz_constraints("x,y,z", 1, k, {1, 1, 0});
  EXPECT_EQ(flags(k, 1, 3), 2);
  EXPECT_TRUE(xyz_constraints(" x,x,z", 2, k, {1, 1, 1}).empty());
}

class SiteSearch : public sitetest::WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    vq::OpenOptions opt;
    for (int u : {m.out, m.out1, warning_channel, error_channel}) ASSERT_EQ(vq::units().open(u, "f" + std::to_string(u), opt), 0);
  }
  void group(char c, char l, const std::vector<std::string>& cards, std::array<double, 6> cell) {
    m.cell = cell;
    s.symminit();
    s.rdlatt(c, l);
    s.rdsym("SYMM x,y,z");
    for (const auto& card : cards) s.rdsym(card);
    getspacegroup(m, s, g);
    m.allocatemodel(1, 0, 0, 0);
    m.na = 1;
    s.tols = 1e-4;
  }
  std::string site(vq::Vec3 x, int order, int& op1, int& op2) {
    return getsitesymmetry(m, s, 1, x, s.nrx() / order, op1, op2);
  }
  Model m;
  Symm s;
  vq::sg::GetSpec g;
};

TEST_F(SiteSearch, PositionsAndOperators) {
  // P-43m: (1/4,1/4,1/4)-type x,x,x positions.
  group('A', 'P',
        {"SYMM y,-x,-z", "SYMM -x,-y,z", "SYMM -y,x,-z", "SYMM x,-y,-z", "SYMM y,x,z",   "SYMM -x,y,-z",
         "SYMM -y,-x,z", "SYMM z,x,y",   "SYMM -z,y,-x", "SYMM z,-x,-y", "SYMM -z,-y,x", "SYMM -z,x,-y",
         "SYMM z,y,x",   "SYMM -z,-x,y", "SYMM z,-y,-x", "SYMM x,-z,-y", "SYMM y,z,x",   "SYMM -x,-z,y",
         "SYMM -y,z,-x", "SYMM x,z,y",   "SYMM y,-z,-x", "SYMM -x,z,-y", "SYMM -y,-z,x"},
        {5, 5, 5, 90, 90, 90});
  ASSERT_EQ(s.ispgr, 215);
  int op1 = 0, op2 = 0;
  EXPECT_EQ(site({0.25, 0.25, 0.25}, 6, op1, op2), ".3m");
  EXPECT_EQ(op1, 1);
  EXPECT_EQ(op2, 1);
  // A coordinate within 0.00001 of a whole cell counts as 0, and a point a
  // hair short of the cell edge is compared modulo whole cells.
  EXPECT_EQ(site({0.999995, 0.0, 0.0}, 24, op1, op2), "-43m");
  EXPECT_EQ(site({0.99998, 0.0, 0.0}, 24, op1, op2), "-43m");
  // A multiplicity that no position has.
  EXPECT_EQ(site({0.1, 0.2, 0.3}, 5, op1, op2), "?");
  EXPECT_EQ(op2, s.nrx() + 1);
}

TEST_F(SiteSearch, ReductionAndTies) {
  vq::Vec3 p{0.99999, 0.99998, -1.5};
  nfrac(p);
  EXPECT_NEAR(p[0], -0.00001, 1e-12);
  EXPECT_NEAR(p[1], 0.99998, 1e-12);
  EXPECT_NEAR(p[2], 0.5, 1e-12);
  // Coordinates too large for steps of one cell (x - 1 == x) end in the cell too.
  vq::Vec3 huge{1e300, -3.0e17, 4096.25};
  nfrac(huge);
  for (double x : huge) {
    EXPECT_GE(x, -0.00001);
    EXPECT_LT(x, 0.99999);
  }
  EXPECT_DOUBLE_EQ(huge[2], 0.25);
  // Two positions of one multiplicity that both fit: the later one wins.
  s.rx = {vq::SymOp::identity()};
  s.nsp = 3;
  s.sppos = {"x,y,z", "x,0,0", "x,x,0"};
  s.spsit = {"1", "..m", "m.."};
  s.spmul = {4, 2, 2};
  s.tols = 1e-4;
  m.allocatemodel(1, 0, 0, 0);
  int op1 = 0, op2 = 0;
  EXPECT_EQ(getsitesymmetry(m, s, 1, {0.0, 0.0, 0.0}, 2, op1, op2), "m..");
  EXPECT_EQ(m.atosp(1), 3);
  EXPECT_EQ(getsitesymmetry(m, s, 1, {0.3, 0.0, 0.0}, 2, op1, op2), "..m");
  EXPECT_EQ(m.atosp(1), 2);
}

TEST_F(SiteSearch, HexagonalTriplets) {
  // P6_3/mmc: the mirror-mirror site x,2x,1/4 and the mirror x,2x,z.
  group('C', 'P', {"SYMM -y,x-y,z", "SYMM -x+y,-x,z", "SYMM -x,-y,z+1/2", "SYMM y,-x+y,z+1/2", "SYMM x-y,x,z+1/2",
                   "SYMM y,x,-z", "SYMM x-y,-y,-z", "SYMM -x,-x+y,-z", "SYMM -y,-x,-z+1/2", "SYMM -x+y,y,-z+1/2",
                   "SYMM x,x-y,-z+1/2"},
        {3, 3, 5, 90, 90, 120});
  ASSERT_EQ(s.ispgr, 194);
  int op1 = 0, op2 = 0;
  EXPECT_EQ(site({0.17, 0.34, 0.25}, 4, op1, op2), "mm2");
  EXPECT_EQ(m.atosp(1) > 0, true);
  EXPECT_EQ(site({0.17, 0.34, 0.061}, 2, op1, op2), ".m.");
}

}  // namespace
