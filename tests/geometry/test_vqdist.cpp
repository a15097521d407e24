// vqdist as a whole program: bonds and contacts with their partner
// operators against the reference geometry of gemmi and a brute-force
// search, the exports, the SELECT line and bad input.
#include "dist_fixture.hpp"
#include "../common/bad_input_table.hpp"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <limits>
#include <cstring>
#include <regex>
#include <set>

#include "common/geometry.hpp"

namespace disttest {
namespace {

// The printed operator and translation take the partner to the printed position.
void expect_codes(const std::vector<Pair>& listed, const std::vector<vq::SymOp>& ops,
                  const std::map<std::string, vq::Vec3>& atoms) {
  for (const Pair& p : listed) {
    ASSERT_GE(p.op, 1);
    ASSERT_LE(p.op, int(ops.size()));
    vq::Vec3 x = vq::apply(ops[std::size_t(p.op - 1)], atoms.at(p.lj));
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(x[std::size_t(c)] + p.t[std::size_t(c)], p.x[std::size_t(c)], 6e-6)
          << p.li << "-" << p.lj << " operator " << p.op;
  }
}

class Models : public Vqdist, public ::testing::WithParamInterface<const char*> {};

// The models ask for *rmin 1.7 (2.2 for magnetite) *rmax 3.2 with CON: bonds
// up to the first limit, contacts from there to the second.  thpp has 4
// operators, calcite 36, magnetite 192, coesite 8.
TEST_P(Models, BondsAndContactsMatchTheReference) {
  const std::string name = GetParam();
  model(name);
  const auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string par = std::filesystem::exists("vq.res") ? "vq.res" : "vq.inp";
  const auto ops = operators_of("vq.mas");
  const auto atoms = atoms_of(par);
  const ListingPairs con = listing_pairs(get("vq_dis.out"));
  expect_same_pairs(con.bonds, reference().bonds.at(name), name + " bonds");
  expect_same_pairs(con.contacts, transformed_only(reference().contacts.at(name)), name + " CON contacts");
  expect_codes(con.bonds, ops, atoms);
  expect_codes(con.contacts, ops, atoms);

  // NON lists the untransformed partners as well.
  std::string mas = get("vq.mas");
  mas.replace(mas.find("*con *tor"), 4, "*non");
  put("vq.mas", mas);
  ASSERT_EQ(run().status, 0);
  const ListingPairs non = listing_pairs(get("vq_dis.out"));
  expect_same_pairs(non.contacts, reference().contacts.at(name), name + " NON contacts");
  expect_codes(non.contacts, ops, atoms);
}

INSTANTIATE_TEST_SUITE_P(Structures, Models, ::testing::Values("thpp", "calcite", "magnetite", "coesite"));

// Bonds by covalent radii (the set-up's SELECT line) against the bond lists
// of bond_lists.txt (make_bond_lists.py): the published ones of gypsum and
// gamma-sulfur, the molecule's bonds of ferrocene.  Every bond a chemist
// draws is listed (C-H 1.075 A and Ca-O 2.56 A beyond the plain sums of
// radii, Fe-C, aromatic C-C, S-S, S-O, O-H) and nothing else: no 1-3
// contact, hydrogen bond or Ca...S across the chelating sulfate.
TEST_F(Vqdist, CovalentRadiusBondsAreTheChemistsBonds) {
  struct Entry {
    bool bond;
    std::string a, b;
    double d;
  };
  std::map<std::string, std::vector<Entry>> lists;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/geometry/bond_lists.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream is(line);
    std::string kind, name;
    Entry e;
    if (!(is >> kind >> name >> e.a >> e.b >> e.d) || kind[0] == '#') continue;
    e.bond = kind == "BOND";
    lists[name].push_back(e);  // labels as the parameter file spells them, as the CIF must
  }
  ASSERT_EQ(lists.size(), 3u);
  for (const auto& [name, entries] : lists) {
    SCOPED_TRACE(name);
    for (const auto& f : files()) std::filesystem::remove(f);
    model(name);
    const auto r = run();
    ASSERT_EQ(r.status, 0) << r.out;
    // The rows of the CIF's bond loop: label, label, distance.
    std::vector<Entry> listed;
    std::istringstream cif(get("vq_dis.cif"));
    bool rows = false;
    for (std::string l; std::getline(cif, l);) {
      if (l.starts_with("_geom_bond_publ_flag")) {
        rows = true;
        continue;
      }
      std::istringstream is(l);
      Entry e;
      if (!rows || !(is >> e.a >> e.b >> e.d)) {
        if (rows && vq::trimmed(l).empty()) break;
        continue;
      }
      listed.push_back(e);
    }
    ASSERT_FALSE(listed.empty());
    auto match = [](const Entry& x, const Entry& y) {
      return ((x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a)) && std::fabs(x.d - y.d) <= 0.0015;
    };
    for (const Entry& e : entries) {
      const bool found = std::any_of(listed.begin(), listed.end(), [&](const Entry& l) { return match(e, l); });
      EXPECT_EQ(found, e.bond) << e.a << "-" << e.b << " " << e.d;
    }
    for (const Entry& l : listed)
      EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.bond && match(e, l); }))
          << "bond listed that is none: " << l.a << "-" << l.b << " " << l.d;
    EXPECT_NE(get("vq_dis.out").find(" Bonding distances are sums of covalent radii\n plus 0.25 A where one of the two "
                                     "atoms is no metal"),
              std::string::npos);
  }
}

// The exports of a run: the CIF (compared with the copy that
// check_cif_gemmi.py reads back with gemmi), the LaTeX file and the CRYSTAL
// coordinates.  VQ_UPDATE_FIXTURES=1 rewrites the committed CIFs.
TEST_F(Vqdist, ExportsOfTheModels) {
  for (const std::string name : {"thpp", "coesite", "magnetite"}) {
    for (const auto& f : files()) std::filesystem::remove(f);
    model(name);
    ASSERT_EQ(run({name == "thpp" ? "THPP" : ""}).status, 0) << name;
    const std::string cif = get("vq_dis.cif");
    const std::string committed = fixtures + name + "/vq_dis.cif";
    if (const char* u = std::getenv("VQ_UPDATE_FIXTURES"); u && std::string(u) == "1")
      std::ofstream(committed, std::ios::binary) << cif;
    EXPECT_TRUE(cif == get(committed)) << name << ": vq_dis.cif differs from " << committed;
    EXPECT_NE(cif.find("_geom_bond_site_symmetry_2"), std::string::npos);
    // Occupancy (site count x sof) and multiplicity of the sites 8a, 16d, 32e of F d -3 m.
    if (name == "magnetite") {
      for (const char* row : {"Fe(1)   0.125          0.125          0.125          1    8 ",
                              "Fe(2)   0.5            0.5            0.5            1   16 ",
                              "O(3)    0.2549         0.2549         0.2549         1   32 "})
        EXPECT_NE(cif.find(row), std::string::npos) << row;
    }
    EXPECT_TRUE(std::filesystem::exists("vq.tex"));

    // The CRYSTAL file: title, blank line, count, one line per atom.
    std::istringstream cry(get("vq_dis.cry"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(cry, l);) lines.push_back(l);
    const auto atoms = atoms_of(std::filesystem::exists("vq.res") ? "vq.res" : "vq.inp");
    ASSERT_EQ(lines.size(), atoms.size() + 3) << name;
    EXPECT_EQ(lines[0], " Coordinates in CRYSTAL03/06 format");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(std::stoi(lines[2]), int(atoms.size()));
    EXPECT_EQ(lines[3].size(), 39u);
  }
  // No temporary file of a replaced export is left behind.
  for (const auto& f : files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
}

// With vq.cov: the complete CIF and LaTeX document of the refined thpp,
// compared with the copies check_cif_gemmi.py reads back (values and s.u.
// against the model, the covariance file and the numpy Jacobian); every
// torsion once, in neither direction twice.
TEST_F(Vqdist, CompleteExportsWithCovariance) {
  model("thpp", true);
  ASSERT_EQ(run({"THPP"}).status, 0);
  const std::string out = get("vq_dis.out");
  EXPECT_NE(out.find(" Variance-covariance matrix will be used"), std::string::npos);
  // The first model number of vq.res is -1: no population tables in the listing.
  EXPECT_EQ(out.find("List of atomic parameters from VQ.COV file"), std::string::npos);
  for (const Pair& p : listing_pairs(out).bonds) EXPECT_GT(p.e, 0.0) << p.li << "-" << p.lj;
  const std::string cif = get("vq_dis.cif"), tex = get("vq.tex");
  for (const auto& [text, file] : {std::pair{cif, std::string("vq_dis_cov.cif")}, std::pair{tex, std::string("vq.tex")}}) {
    const std::string committed = fixtures + "thpp/" + file;
    if (const char* u = std::getenv("VQ_UPDATE_FIXTURES"); u && std::string(u) == "1")
      std::ofstream(committed, std::ios::binary) << text;
    EXPECT_TRUE(text == get(committed)) << "differs from " << committed;
  }
  std::set<std::string> torsions;
  std::istringstream in(cif.substr(cif.find("_geom_torsion_publ_flag")));
  std::string line;
  std::getline(in, line);
  int rows = 0;
  while (std::getline(in, line) && line.find(" yes") != std::string::npos) {
    std::istringstream w(line);
    std::array<std::string, 10> f;
    for (auto& x : f) w >> x;
    const std::string fwd = f[0] + f[5] + f[1] + f[6] + f[2] + f[7] + f[3] + f[8];
    const std::string rev = f[3] + f[8] + f[2] + f[7] + f[1] + f[6] + f[0] + f[5];
    EXPECT_TRUE(torsions.insert(fwd).second && !torsions.count(rev)) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 48);
  EXPECT_NE(tex.find("\\end{document}"), std::string::npos);
}

// Without vq.cov the s.u. of the geometry are the cell's alone: the CIF's
// bonds carry them, and with a CELLSD card of zeros none is printed; the
// listing says so.  (Their figures: test_propagation.)
TEST_F(Vqdist, WithoutCovarianceFileTheCellAloneGivesStandardUncertainties) {
  model("thpp");
  auto bond_rows = [&] {
    const std::string cif = get("vq_dis.cif");
    const auto loop = cif.find("_geom_bond_publ_flag");
    EXPECT_NE(loop, std::string::npos);
    return cif.substr(loop, cif.find("loop_", loop) - loop);
  };
  ASSERT_EQ(run({"THPP"}).status, 0);
  const std::string out = get("vq_dis.out");
  EXPECT_NE(out.find(" Cell cosines will be used as correlation coefficients"), std::string::npos);
  EXPECT_NE(out.find(" angles are those of the cell alone (CELLSD)"), std::string::npos);
  EXPECT_TRUE(std::regex_search(bond_rows(), std::regex(R"(\d\(\d+\))"))) << bond_rows();
  // The cell keeps its s.u.
  EXPECT_NE(get("vq_dis.cif").find("_cell_length_b                     14.5749(2)"), std::string::npos);

  std::string mas = get("vq.mas");
  mas = std::regex_replace(mas, std::regex("\nCELLSD .*\n"), "\nCELLSD 0 0 0 0 0 0\n");
  put("vq.mas", mas);
  ASSERT_EQ(run({"THPP"}).status, 0);
  for (const Pair& p : listing_pairs(get("vq_dis.out")).bonds) EXPECT_EQ(p.e, 0.0);
  EXPECT_FALSE(std::regex_search(bond_rows(), std::regex(R"(\d\(\d+\))"))) << bond_rows();
}

// The SELECT line: only positions and stars count.
TEST_F(Vqdist, SelectLine) {
  struct Case {
    const char* line;
    std::vector<const char*> present, absent;
    bool cry;
  };
  const std::vector<Case> cases = {
      // The set-up's template: unstarred limits, covalent radii; no torsions.
      {"SELECT   rmin 0.8 rmax 1.8  tor *ato *bon *ang loc non *export",
       {" Bonding distances are sums of covalent radii", " Bond lengths", " Bond angles"},
       {" Torsion angles", " ****"},
       true},
      // Words without a star ask nothing, EXPORT neither.
      {"SELECT   *rmin 1.7 *rmax 3.2  BON bonds export", {" Cell volume ="}, {" Bond lengths"}, false},
      // No table: the cell and the completion line only.
      {"SELECT", {" Cell volume =", " VQDIST completed"}, {" Orthogonalisation matrix", " Bond"}, false},
      // *Bon selects bonds; the explicit range is printed.
      {"SELECT   *rmin 1.0 *rmax 1.5  *Bon",
       {" Bonds from  1.00 to   1.50 Angstroms", " Bond lengths"},
       {" Bond angles"},
       false},
      // Torsions written before bonds still come after them.
      {"SELECT   *rmin 1.0 *rmax 1.6  *tor *bon", {" Bond lengths", " Torsion angles"}, {}, false},
  };
  for (const Case& c : cases) {
    for (const auto& f : files()) std::filesystem::remove(f);
    model("thpp");
    select(c.line);
    ASSERT_EQ(run({"THPP"}).status, 0) << c.line;
    const std::string out = get("vq_dis.out");
    for (const char* s : c.present) EXPECT_NE(out.find(s), std::string::npos) << c.line << ": " << s;
    for (const char* s : c.absent) EXPECT_EQ(out.find(s), std::string::npos) << c.line << ": " << s;
    EXPECT_EQ(std::filesystem::exists("vq_dis.cry"), c.cry) << c.line;
    if (out.find(" Torsion angles") != std::string::npos) {
      EXPECT_LT(out.find(" Bond lengths"), out.find(" Torsion angles"));
    }
  }
}

// Bad input ends with status 1 and a message that names the file or label,
// and leaves the older result files alone.
TEST_F(Vqdist, BadInput) {
  struct Case {
    const char* what;
    std::function<void(Vqdist&)> spoil;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no parameter file", [](Vqdist&) { std::filesystem::remove("vq.res"); }, "vq.inp"},
      {"no CELL card",
       [](Vqdist& t) {
         std::string m = t.get("vq.mas");
         m.replace(m.find("CELL "), 5, "CELX ");
         t.put("vq.mas", m);
       },
       "CELL instruction missing"},
      {"no VQDIST section",
       [](Vqdist& t) {
         std::string m = t.get("vq.mas");
         for (auto at = m.find("VQDIST"); at != std::string::npos; at = m.find("VQDIST")) m.replace(at, 6, "VQDISX");
         t.put("vq.mas", m);
       },
       "MODULE VQDIST not found"},
      {"a damaged databank",
       [](Vqdist& t) {
         std::string m = t.get("vq.mas");
         m.replace(m.find("BANK CR"), 7, "BANK ./bad.bnk");
         t.put("vq.mas", m);
         t.put("bad.bnk", "F   :   9   18.9984  0.0171   0.0103   0.0727   0.0534   5.6540   0   57   0\n"
                          "SPH 0.3 x\n");
       },
       "./bad.bnk"},
      {"an element the databank lacks",
       [](Vqdist& t) {
         std::string r = t.get("vq.res");
         r.replace(r.find("F(1) "), 5, "XQ(1)");
         t.put("vq.res", r);
       },
       "XQ(1)"},
      {"a local-axes atom that is not in the model",
       [](Vqdist& t) {
         std::string r = t.get("vq.res");
         r.replace(r.find("F(1)      3 2  11"), 17, "F(1)      3 2  99");
         t.put("vq.res", r);
       },
       "atom F(1): local-axes atom 99 is outside 1..19"},
  };
  for (const Case& c : cases) {
    for (const auto& f : files()) std::filesystem::remove(f);
    model("thpp");
    c.spoil(*this);
    put("vq_dis.cif", "older\n");
    const auto r = run({"THPP"});
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << "\n" << r.out;
    // The older CIF stays as it was; no half-written replacement is left.
    EXPECT_EQ(get("vq_dis.cif"), "older\n") << c.what;
    EXPECT_FALSE(std::filesystem::exists("vq_dis.cry")) << c.what;
  }
}

// The faults every program's inputs are tried with, on thpp with its
// covariances: status 1, the file (and line or record) named, the CIF, TeX
// and CRYSTAL exports of the good run kept.
TEST_F(Vqdist, BadInputTable) {
  using vqtest::binary;
  using vqtest::replaced;
  const std::string dir = fixtures + "thpp/";
  const std::string mas = get(dir + "vq.mas"), res = get(dir + "vq.res"), cov = get(dir + "vq.cov");
  // The covariance file with the int32 or float32 at byte offset at replaced.
  // F(2) at the position of F(1).
  auto two_on_one_site = [](const std::string& r) {
    return replaced(r, " 0.130729  0.314998 -0.011918 1.0000", " 0.167026  0.426529 -0.237740 1.0000");
  };
  auto cov_with = [&](std::size_t at, const void* value) {
    std::string c = cov;
    std::memcpy(c.data() + at, value, 4);
    return c;
  };
  const std::int32_t negative = -5, huge = 999999, atom99 = 99;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  vqtest::expect_refused(
      {"vqdist", {"THPP"}, {{"vq.mas", mas}, {"vq.res", res}, {"vq.cov", cov}}, {"vq_dis.out"}, {"vq_dis.out"}},
      {
          {"truncated covariance file", {{"vq.cov", cov.substr(0, 1000)}}, {},
           {"Failure reading VQ.COV binary file: Truncated record 2 of file vq.cov"}},
          {"binary covariance file", {{"vq.cov", binary(3000)}}, {}, {"Truncated record 1 of file vq.cov"}},
          {"truncated parameter file", {{"vq.res", vqtest::cut_before(res, "  0.0000\nN(8)") + "  0.0000\nN(8)      3 2"}},
           {}, {"file vq.res, line 17"}},
          {"binary parameter file", {{"vq.res", binary(3000)}}, {}, {"vq.res"}},
          {"10 000-character line", {{"vq.res", replaced(res, "1.0000\n", "1.0000 " + std::string(10000, '1') + "\n")}},
           {}, {"vq.res, line 11"}},
          {"NaN coordinate", {{"vq.res", replaced(res, "0.167026", "     NaN")}}, {}, {"vq.res, line 11"}},
          {"NaN variance", {{"vq.cov", cov_with(20, &nan)}}, {},
           {"covariance file vq.cov, record 2: the element 1, 1 is no finite number"}},
          {"1e999 limit", {{"vq.mas", replaced(mas, "*rmax 3.2", "*rmax 1e999")}}, {},
           {"VQDIST section: 1E999 is no finite number"}},
          {"negative count", {{"vq.cov", cov_with(4, &negative)}}, {},
           {"covariance file vq.cov, record 1: negative count of variables -5"}},
          {"huge count", {{"vq.cov", cov_with(4, &huge)}}, {},
           {"covariance file vq.cov: 999999 variables, the model of vq.res has 153 (USAGE item 11)"}},
          // The covariance of another stage of the refinement than vq.res.
          {"covariance of another refinement", {{"vq.res", replaced(res, "   153   1  10", "   169   1  10")}}, {},
           {"covariance file vq.cov: 153 variables, the model of vq.res has 169 (USAGE item 11): the file is of "
            "another refinement"}},
          {"atom beyond the model", {{"vq.cov", cov_with(47152, &atom99)}}, {},
           {"covariance file vq.cov, record 3: variable 1: atom 99, the model of vq.res has the atoms 1..18"}},
          {"huge table count", {{"vq.res", replaced(res, "   4   3   2   153", "   4 999999999 2   153")}}, {},
           {"vq.res: the USAGE record asks for 999999999 scattering tables; the program holds 10000"}},
          {"missing parameter file", {}, {"vq.res"}, {"open error on parameter file (vq.inp)"}},
          // gamma 179.9999 with beta 90.637: the angles add up to more than 360
          // degrees (the translation search never ended, the listing showed
          // the cell in asterisks).
          {"nearly flat cell", {{"vq.mas", replaced(mas, "90.637    90.000", "90.637  179.9999")}}, {},
           {"The CELL card gives no cell"}},
          {"negative edge", {{"vq.mas", replaced(mas, "6.9196   14.5749", "6.9196  -14.5749")}}, {},
           {"vq.mas: the CELL card gives an edge of -14.5749 A, outside 0 to 1000 A"}},
          {"angle of 0", {{"vq.mas", replaced(mas, "90.000    90.637", " 0.000    90.637")}}, {},
           {"vq.mas: the CELL card gives an angle of 0 degrees, outside 0 to 180 degrees"}},
          {"cell of a million A^3", {{"vq.mas", replaced(mas, "6.9196   14.5749    9.7248", "   999      999      999")}},
           {}, {"The cell volume 996941375.3529134 A^3 is beyond the 999999.99 A^3 the tables hold"}},
          {"cell s.u. cut", {{"vq.mas", replaced(mas, "0.000     0.001     0.000", "")}}, {},
           {"vq.mas: the CELLSD card needs six numbers"}},
          {"s.u. of 1e300", {{"vq.mas", replaced(mas, "0.001     0.000", "1e300     0.000")}}, {},
           {"vq.mas: the CELLSD card gives the s.u. 1e+300 of an angle, outside 0 to 90"}},
          {"negative limit", {{"vq.mas", replaced(mas, "*rmin 1.7", "*rmin -1.7")}}, {},
           {"VQDIST section: the distance -1.7 lies outside 0 to 100 A"}},
          {"limit of 1e5 A", {{"vq.mas", replaced(mas, "*rmax 3.2", "*rmax 1e5")}}, {},
           {"VQDIST section: the distance 100000 lies outside 0 to 100 A"}},
          {"starred limits without numbers", {{"vq.mas", replaced(mas, "*rmin 1.7 *rmax 3.2", "*rmin *rmax")}}, {},
           {"VQDIST section: the line names 2 distance limit(s) and holds 0 number(s)"}},
          {"limits out of order", {{"vq.mas", replaced(mas, "*rmin 1.7 *rmax 3.2", "*rmin 3.2 *rmax 1.7")}}, {},
           {"VQDIST section: the largest distance 1.7 A is not above the smallest 3.2 A"}},
          // A table word the program does not know would leave its table out.
          {"a table word of four letters", {{"vq.mas", replaced(mas, "*ato *bon ", "*ato *bond ")}}, {},
           {"VQDIST section: *BOND is none of the tables and options BON ANG LOC CON NON TOR COR ATO ASY EXPORT"}},
          {"a table word beyond word 10", {{"vq.mas", replaced(mas, "*export", "*export *asy")}}, {},
           {"VQDIST section: the starred word *ASY stands beyond word 10, where no option is read"}},
          // F(2) given the coordinates of F(1), both fully occupied (the good
          // run's N(3) and C(3), 0.5 each on one site, are a disorder model).
          {"two full atoms on one site", {{"vq.res", two_on_one_site(res)}}, {},
           {"vq.res: the atoms ", " stand 0.000 A apart, on one site, with occupancies 1 and 1: two atoms where there "
            "is room for one"}},
          // gamma 1 degree: planes 0.09 A apart, within the translation limit, and
          // every atom within bonding distance of hundreds of others' translates.
          // (Without the SYMM card: the twofold axis does not fit such a cell.)
          {"gamma of 1 degree",
           {{"vq.mas", replaced(replaced(mas, "90.637    90.000", "90.637     1.000"), "SYMM 0.5-X,0.5+Y,0.5-Z", "")}},
           {},
           {"The lattice planes of the cell lie 0.093090 A apart (plane spacings 0.093090 0.196091 7.496342 A), "
            "less than the 1.0 A of any crystal: check the CELL card"}},
          // A fourfold axis in the monoclinic cell: its bonds would join atoms
          // to images that are not in the crystal.
          {"SYMM card of another lattice", {{"vq.mas", replaced(mas, "SYMM 0.5-X,0.5+Y,0.5-Z", "SYMM 0.5-X,0.5+Y,0.5-Z\nSYMM -Y,X,Z")}},
           {},
           {" * * * vq.mas: the card \"SYMM -Y,X,Z\": the symmetry operator -Y,+X,+Z does not fit the cell (6.9196 "
            "14.5749 9.7248 90 90.637 90): it maps the cell onto one of other edges or angles (an operator of another "
            "lattice)"}},
          // Its operator was left out with a warning: the bonds of another
          // space group.
          {"SYMM card cut", {{"vq.mas", replaced(mas, "SYMM 0.5-X,0.5+Y,0.5-Z", "SYMM 0.5-X,0.5+Y")}}, {},
           {" * * * vq.mas: the card \"SYMM 0.5-X,0.5+Y\" does not read: the operator 0.5-X,0.5+Y is neither three "
            "rows (such as -X,1/2+Y,-Z) nor twelve numbers"}},
      });
}

// A molecule given in Angstrom in a cell of 1 A edges (a + b + c <= 3) is
// placed in a cell of 10 A: water keeps its O-H bonds and H-O-H angle.
TEST_F(Vqdist, MoleculeInAnAngstromCell) {
  put("vq.mas",
      "TITLE water\nCELL 1.0 1.0 1.0 90.0 90.0 90.0\nLATT A P\nBANK CR\n"
      "SCAT CORE SPHV DEFV\n"
      "O    CHFW CHFW CSZD   2  -2   0   0  -4   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "H    CHFW CHFW CSZD  -1   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "END SCAT\n   MODULE *VQDIST\nSELECT   *rmin 0.5 *rmax 1.2  *bon *ang *loc *ato *cor\n   END VQDIST\n");
  std::string inp =
      "VQPARFILE VERSION  2\n   WATER    MODEL   0  0  0  0\n"
      "LIMITS nat 10000 ntx  31 lmx  4 nzz 100 nto  0 nsc  99 ntb  20 nov  11500\n"
      "USAGE      3   0  0   2   0   1   0   0   2   2     0   0   0  0\n"
      "  0.000000  0.000000  0.000000  0.000000  0.000000  0.000000  0.000000 0.000E+00\n"
      "  0.000000  0.000000  0.000000  0.000000  0.000000  0.000000\n";
  const char* atoms[3][2] = {{"O(1)      3 2    2   1   3 1  1  1 0 81   0", "  0.000000  0.000000  0.000000"},
                             {"H(2)      3 2    1   2   3 1  2  2 0 81   0", "  0.957200  0.000000  0.000000"},
                             {"H(3)      3 2    1   3   2 1  2  2 0 81   0", " -0.239987  0.926627  0.000000"}};
  for (const auto& a : atoms)
    inp += std::string(a[0]) + a[1] + " 1.0000\n  0.010000  0.000000  0.000000  0.000000  0.000000  0.000000\n"
           "  0.0000  0.0000\n";
  inp += "  1  1.000000  1.000000  1.000000  1.000000  1.000000  1.000000\n"
         "  2  1.000000  1.000000  1.000000  1.000000  1.000000  1.000000\n"
         " 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00\n 0.0000E+00\n 0.1E+01\n";
  put("vq.inp", inp);
  const auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vq_dis.out");
  EXPECT_NE(out.find(" a = 10.0000"), std::string::npos);
  const auto bonds = listing_pairs(out).bonds;
  ASSERT_EQ(bonds.size(), 4u);  // O-H twice around O, H-O around each H
  for (const Pair& p : bonds) {
    EXPECT_NEAR(p.d, 0.9572, 1e-4) << p.li << "-" << p.lj;
    EXPECT_EQ(p.e, 0.0);  // COR, but no covariance file
  }
  EXPECT_NE(out.find(" H(2) -  O(1) -  H(3)        104.52"), std::string::npos) << out;
}

// ASY: bonds, angles, the environment and torsions use the first operator
// only; a contact search in between still uses them all.
TEST_F(Vqdist, AsymmetricFlag) {
  model("coesite");
  select("SELECT   *rmin 1.7 *rmax 3.2  *asy *loc *con *tor");
  ASSERT_EQ(run().status, 0);
  const ListingPairs p = listing_pairs(get("vq_dis.out"));
  ASSERT_FALSE(p.bonds.empty());
  for (const Pair& b : p.bonds) EXPECT_EQ(b.op, 1) << b.li << "-" << b.lj;
  EXPECT_TRUE(std::any_of(p.contacts.begin(), p.contacts.end(), [](const Pair& c) { return c.op != 1; }));
  const std::string cif = get("vq_dis.cif");
  const std::string torsions = cif.substr(cif.find("_geom_torsion_publ_flag"));
  EXPECT_FALSE(std::regex_search(torsions, std::regex(R"(\b[2-8]_\d{3}\b)"))) << torsions;
}

}  // namespace
}  // namespace disttest
