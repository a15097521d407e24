// The phases of vqnefa run in-process on structures built in code: element
// data, SYMM cards, the line parser, planarity, neighbours, rings, fragments,
// equivalence and dummy atoms.
#include "nefa_fixture.hpp"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "common/fortran_read.hpp"

#include "setup/nefa/equivalence.hpp"
#include "setup/nefa/fragments.hpp"
#include "setup/nefa/neighbours.hpp"
#include "setup/nefa/planarity.hpp"
#include "setup/nefa/readvq.hpp"
#include "setup/nefa/rings.hpp"
#include "setup/nefa/symmetry.hpp"

namespace {

using nefatest::NefaDir;
using vq::Vec3;
using namespace vq::nefa;

TEST(Elements, AtomicNumbersFromLabels) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"C(1)", 6}, {"CL(2)", 17}, {"Cl(2)", 17}, {"D(3)", 1}, {"H(1A)", 1}, {"J(1)", 53}, {"C1", 0},
      {"FE(1)", 26}, {"XX(1)", 0}, {"(1)", 0}, {"N", 7}};
  for (const auto& [label, z] : cases) EXPECT_EQ(iatnum(label), z) << label;
  std::string sym;
  int z = 105;
  double r = 0.0;
  element(sym, z, r);
  EXPECT_EQ(sym, "Ha");
  EXPECT_EQ(r, double(1.80f));
  sym = "d";
  element(sym, z, r);
  EXPECT_EQ(z, 106);
  EXPECT_EQ(r, 0.3199999928474426);
}

TEST(Elements, ValenceTables) {
  EXPECT_EQ(pval("VM", 28), 9.0);
  for (const char* bank : {"CR", "BBB", "SCM"}) EXPECT_EQ(pval(bank, 28), 8.0) << bank;
  EXPECT_EQ(pval("CR", 36), 0.0);   // krypton
  EXPECT_EQ(pval("CR", 37), 0.0);
  EXPECT_EQ(pval("BBB", 37), 1.0);
  EXPECT_EQ(pval("SCM", 55), 0.0);
  EXPECT_EQ(pval("VM", 55), 1.0);
  EXPECT_EQ(pval("VM", 6), 4.0);
  for (const char* bank : {"CR", "BBB", "SCM", "VM", "XX"}) EXPECT_EQ(pval(bank, 99), 0.0) << bank;
  EXPECT_EQ(pval("XX", 6), 0.0);
}

TEST(Symmetry, Cards) {
  Nefa nf;
  auto ops = [&](const std::string& card) {
    nf.symm.assign(1, vq::SymOp::identity());
    const int rc = symcard(nf, card);
    return std::pair{rc, nf.symm};
  };
  const auto [rc1, a] = ops("SYMM -X, -Y, 1/2+Z");
  const auto [rc2, b] = ops("SYMM -X -Y 1/2+Z");
  ASSERT_EQ(rc1, 0);
  ASSERT_EQ(rc2, 0);
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(a[1].rot, b[1].rot);
  EXPECT_EQ(a[1].trans, b[1].trans);
  EXPECT_EQ(a[1].rot[0][0], -1.0);
  EXPECT_EQ(a[1].trans[2], 0.5);

  EXPECT_EQ(ops("SYMM X,Y,Z").second.size(), 1u);
  const auto c = ops("SYMM 1/2-X, Y, 1/6+Z").second;
  EXPECT_EQ(c[1].trans[0], 0.5);
  EXPECT_EQ(c[1].trans[1], 0.0);
  EXPECT_DOUBLE_EQ(c[1].trans[2], 1.0 / 6.0);
  EXPECT_EQ(ops("SYMM -X,-Y,-Z; X,1/2-Y,1/2+Z").second.size(), 3u);
  // Twelve numbers: t1 R11 R12 R13, t2 ..., t3 ...
  const auto d = ops("SYMM 0 -1 0 0 0 0 -1 0 0.5 0 0 1").second;
  EXPECT_EQ(d[1].rot, (std::array<std::array<double, 3>, 3>{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}));
  EXPECT_EQ(d[1].trans, (std::array<double, 3>{0, 0, 0.5}));
  // Hexagonal rows, decimal translations and denominators above 6.
  const auto e = ops("SYMM X-Y, -Y+0.5, 7/8-Z").second;
  EXPECT_EQ(e[1].rot[0], (std::array<double, 3>{1, -1, 0}));
  EXPECT_EQ(e[1].trans, (std::array<double, 3>{0, 0.5, 0.875}));
  // Illegal: four rows, or twelve items with a word among them.
  EXPECT_EQ(ops("SYMM X, Y, Z, X").first, symm_card_error);
  EXPECT_EQ(ops("SYMM 0 -1 0 0 0 0 -1 0 A 0 0 1").first, symm_card_error);
}

TEST_F(NefaDir, CentringInversionAndPolarAxes) {
  // Fd-3m (origin 2) from its 23 cards: 24 x 2 x 4 = 192 operators.
  put("m.mas", [] {
    std::string t = "CELL 3.56 3.56 3.56 90 90 90\n";
    for (const std::string& l : setuptest::WorkDir::lines(get(std::string(VQ_FIXTURES_DIR) + "/nefa/diamond.ins"))) {
      if (l.rfind("SYMM", 0) == 0) t += l + "\n";
    }
    return t;
  }());
  vq::OpenOptions o;
  ASSERT_EQ(vq::units().open(lu_master, "m.mas", o), 0);
  getsym(nf, lu_master, lu_log);
  EXPECT_EQ(nf.symm.size(), 24u);
  addcentsymm(nf, lu_log);
  nonp(nf, 'F', lu_log);
  EXPECT_EQ(nf.symm.size(), 192u);
  for (const auto& op : nf.symm) {
    for (double t : op.trans) EXPECT_TRUE(t > -1.0 && t < 1.0);
  }
  nf.centric = 1;
  checkpolar(nf);
  EXPECT_EQ(nf.polax, (std::array<int, 3>{1, 1, 1}));

  // P2_1: b is polar; P1: every axis.
  nf.centric = 0;
  nf.symm.assign(1, vq::SymOp::identity());
  symcard(nf, "SYMM -X, 1/2+Y, -Z");
  checkpolar(nf);
  EXPECT_EQ(nf.polax, (std::array<int, 3>{1, 0, 1}));
  nf.symm.assign(1, vq::SymOp::identity());
  checkpolar(nf);
  EXPECT_EQ(nf.polax, (std::array<int, 3>{0, 0, 0}));
  // An unknown lattice letter changes nothing.
  nonp(nf, 'Q', lu_log);
  EXPECT_EQ(nf.symm.size(), 1u);
}

TEST(LineParser, WordsStarsAndNumbers) {
  const LineWords w = readline("KEYGEN  *xyzuij all 0.5 *MULTIPOLES -3 1e2 N(1)");
  EXPECT_EQ(w.ntokens, 8);
  EXPECT_EQ(w.word, (std::vector<std::string>{"KEYGEN", "XYZUIJ", "ALL", "MULTIPOL", "N(1)"}));
  EXPECT_EQ(w.star, (std::vector<int>{0, 1, 0, 1, 0}));
  std::array<double, 3> v{};
  vq::ff::read_list(w.numbers, v);
  EXPECT_EQ(v, (std::array<double, 3>{0.5, -3.0, 100.0}));
  int first = 0, last = 0;
  readchar("INPUT  vq.mas  vq.inp", 3, first, last);
  EXPECT_EQ(first, 16);
  EXPECT_EQ(last, 21);
  EXPECT_THROW(readchar("LATT C", 3, first, last), NefaError);
}

// A word whose mantissa holds no digit is a word, though Fortran F input
// reads it as 0: compound ids such as D20 and E5 head the MODEL record.
TEST(LineParser, ExponentWithoutMantissaIsAWord) {
  for (const char* id : {"D20", "E5", "e3", "+E5", "-D2", "-", "+", ".", "-.E3"}) {
    const LineWords w = readline(std::string("   ") + id + "      MODEL   4  2  1  0");
    EXPECT_EQ(w.nword(), 2) << id;
    std::array<int, 4> model{};
    EXPECT_NO_THROW(vq::ff::read_list(w.numbers, model)) << id;
    EXPECT_EQ(model, (std::array<int, 4>{4, 2, 1, 0})) << id;
  }
  for (const char* number : {"1.5E3", "1.5-3", ".5", "5.", "-.5D1"}) {
    EXPECT_EQ(readline(number).nword(), 0) << number;
  }
}

TEST_F(NefaDir, PlanarityClosedForms) {
  cell();
  // Six atoms alternately 0.25 A above and below their plane: sigma =
  // sqrt(6 (0.25)^2 / 3) = 0.3536, not planar with 0.1.
  std::vector<int> ring;
  for (int k = 0; k < 6; ++k) {
    const double phi = k * M_PI / 3.0;
    ring.push_back(add("C(" + std::to_string(k + 1) + ")",
                       {10 + 1.4 * std::cos(phi), 10 + 1.4 * std::sin(phi), 10 + (k % 2 ? 0.25 : -0.25)}));
  }
  std::vector<Vec3> pts;
  for (int a : ring) pts.push_back(nf.atom(a).cart);
  EXPECT_NEAR(plane_sigma(pts), std::sqrt(0.125), 1e-12);
  EXPECT_EQ(planarity(nf, 1, ring, 2), 0);
  // Four atoms: the squared distances are not divided (k - 3 = 1).
  const std::vector<Vec3> four{{0, 0, 0.1}, {1, 0, -0.1}, {1, 1, 0.1}, {0, 1, -0.1}};
  EXPECT_NEAR(plane_sigma(four), 0.2, 1e-12);
  // Three atoms always lie in a plane.
  EXPECT_NEAR(plane_sigma({{0, 0, 0}, {1, 0, 5}, {0, 3, -2}}), 0.0, 1e-12);
  // Within 0.01 A of a plane: planar; the ring tolerance prints "ring", the
  // group tolerance "group", and print 0 writes nothing.
  for (int k = 0; k < 6; ++k) nf.atom(ring[std::size_t(k)]).cart[2] = 10 + (k % 2 ? 0.005 : -0.005);
  const std::string before = log();
  EXPECT_EQ(planarity(nf, 0, ring, 2), 1);
  EXPECT_EQ(log(), before);
  nf.opt.tols = {0.2, 0.1, 0.001};
  EXPECT_EQ(planarity(nf, 1, ring, 3), 0);
  const std::string text = log();
  EXPECT_NE(text.find(" Planarity test for   6-atom group : "), std::string::npos) << text;
  EXPECT_NE(text.find("     Esd atoms from the plane (sigpln) =       0.0071 ( tol =   0.0010 )"), std::string::npos);
  EXPECT_NE(text.find("     This group is planar = .F."), std::string::npos);
  EXPECT_NE(before.find(" Planarity test for   6-atom ring : "), std::string::npos);
}

TEST_F(NefaDir, NeighbourRules) {
  cell();
  nf.opt.tols[0] = double(0.2f);
  const double cc = 2 * double(0.77f) + double(0.2f);  // the C-C limit
  const int c1 = add("C(1)", {10, 10, 10});
  const int c2 = add("C(2)", {10 + cc, 10, 10});          // exactly at the limit
  const int c3 = add("C(3)", {10, 10 + 0.4, 10});         // too close to be bonded
  const int c4 = add("C(4)", {10, 10 - cc - 1e-9, 10});   // just beyond
  int dis = 0;
  getnei(nf, c1, 0.0, dis);
  EXPECT_EQ(nf.neig.atoms, (std::vector<int>{c2}));
  (void)c4;
  // With a radius the 0.5 A floor holds, inclusive.
  nf.atom(c3).cart = {10, 10 + 0.5, 10};
  getnei(nf, c1, 0.6, dis);
  EXPECT_EQ(nf.neig.atoms, (std::vector<int>{c3}));
  nf.atom(c3).cart = {10, 10 + 0.4999, 10};
  getnei(nf, c1, 0.6, dis);
  EXPECT_TRUE(nf.neig.atoms.empty());
}

TEST_F(NefaDir, DisorderDuplicatesAndOrder) {
  cell();
  const int a = add("C(1)", {10, 10, 10}, 0.60, -1);
  const int b = add("C(2)", {11, 10, 10}, 0.40, -1);
  int dis = 0;
  getnei(nf, a, 0.0, dis);
  EXPECT_TRUE(nf.neig.atoms.empty());
  nf.atom(a).occ = 0.50;
  nf.atom(b).occ = 0.505;
  getnei(nf, a, 0.0, dis);
  EXPECT_EQ(nf.neig.atoms, (std::vector<int>{b}));
  EXPECT_EQ(dis, 1);
  // A second atom within 0.01 A of an accepted one is left out; equal
  // distances keep increasing atom numbers.
  const int c = add("C(3)", {11.005, 10, 10});
  const int d = add("C(4)", {9, 10, 10});
  getnei(nf, a, 0.0, dis);
  EXPECT_EQ(nf.neig.atoms, (std::vector<int>{b, d}));
  (void)c;
}

TEST_F(NefaDir, GroupsAndSortedNeighbours) {
  // C(1) with two H and one O: groups H then O; sorted: O first.  In C(1)'s
  // carbon group of a second molecule, the carbon with fewer neighbours comes
  // first although it is farther away.
  cell();
  const int c = add("C(1)", {10, 10, 10});
  const int h1 = add("H(1)", {10, 11.0, 10});
  const int o = add("O(1)", {11.3, 10, 10});
  const int h2 = add("H(2)", {10, 9.0, 10});
  const int x = add("C(2)", {15, 15, 15});
  const int y = add("C(3)", {15 + 1.50, 15, 15});  // two neighbours (C(2), C(5))
  const int z = add("C(4)", {15 - 1.52, 15, 15});  // one neighbour (C(2))
  add("C(5)", {15 + 3.0, 15, 15});
  findallneighbors(nf);
  const NeighbourList& row = nf.nei(c);
  ASSERT_EQ(row.groups.size(), 2u);
  EXPECT_EQ(row.groups[0].z, 1);
  EXPECT_EQ(row.groups[0].members, (std::vector<int>{h1, h2}));
  EXPECT_EQ(row.groups[1].z, 8);
  sortnei(nf, c);
  EXPECT_EQ(nf.isn, (std::vector<int>{o, h1, h2}));
  EXPECT_EQ(nf.nei(x).groups[0].members, (std::vector<int>{z, y}));
  const std::string text = log();
  EXPECT_NE(text.find(" Atom #      5 = C(2)     :\n        6   1      1.520       7   C(4)    \n"
                      "        6   2      1.500       6   C(3)    \n"),
            std::string::npos)
      << text;
}

TEST(Angles, CollinearAndRounding) {
  // Degrees through 180/pi in single precision: 180 within 1e-5.
  EXPECT_NEAR(calcang({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), 180.0, 1e-5);
  EXPECT_EQ(calcang({1, 0, 0}, {0, 0, 0}, {1, 0, 0}), 0.0);
  EXPECT_NEAR(calcang({1, 0, 0}, {0, 0, 0}, {0, 1, 0}), 90.0, 1e-5);
  // A cosine that rounds above 1 gives exactly 0.
  EXPECT_EQ(calcang({1e-8, 1, 0}, {0, 0, 0}, {3e-8, 3, 0}), 0.0);
}

TEST_F(NefaDir, RingSearch) {
  cell();
  nf.opt.ring_min = 3;
  nf.opt.ring_max = 6;
  // Cyclopropane (planar without a test), a chair cyclohexane (not planar)
  // and a chain hanging from it, and a planar seven-membered ring (too large).
  add("C(1)", {2, 2, 2});
  add("C(2)", {3.5, 2, 2});
  add("C(3)", {2.75, 3.3, 2});
  std::vector<int> chair;
  for (int k = 0; k < 6; ++k) {
    const double phi = k * M_PI / 3.0;
    chair.push_back(add("C(" + std::to_string(10 + k) + ")",
                        {10 + 1.46 * std::cos(phi), 10 + 1.46 * std::sin(phi), 10 + (k % 2 ? 0.25 : -0.25)}));
  }
  add("C(20)", {10 + 1.46 + 1.5, 10, 10 - 0.25});
  add("C(21)", {10 + 1.46 + 3.0, 10, 10 - 0.25});
  int seven = 0;
  for (int k = 0; k < 7; ++k) {
    const double phi = k * 2 * M_PI / 7.0;
    seven = seven == 0 ? nf.natom + 1 : seven;
    add("C(" + std::to_string(30 + k) + ")", {5 + 1.6 * std::cos(phi), 15 + 1.6 * std::sin(phi), 5});
  }
  connect4rings(nf);
  findrings(nf);
  ASSERT_EQ(nf.nrings(), 2);
  EXPECT_EQ(nf.rings[1].members.size(), 3u);
  EXPECT_EQ(nf.rings[1].planar, 1);
  std::vector<int> six = nf.rings[2].members;
  std::sort(six.begin(), six.end());
  EXPECT_EQ(six, chair);
  EXPECT_EQ(nf.rings[2].planar, 0);
  EXPECT_EQ(ichk_ring(nf, {chair[3], chair[2], chair[1], chair[0], chair[5], chair[4]}), 1);

  // A disordered atom removes its ring; a molecule without rings leaves
  // nothing in the table.
  nf.atom(chair[0]).occflag = -1;
  nf.atom(1).occflag = -1;
  connect4rings(nf);
  findrings(nf);
  EXPECT_EQ(nf.nrings(), 0);
  EXPECT_EQ(nf.rt.entries(), 7);  // the seven-membered ring stays in the table
  nf.atom(seven).occflag = -1;
  connect4rings(nf);
  findrings(nf);
  EXPECT_NE(log().find(" There are no atoms in the reduced connectivity table"), std::string::npos);
}

TEST_F(NefaDir, BenzeneFoundOnce) {
  cell();
  nf.opt.ring_min = 3;
  nf.opt.ring_max = 8;
  for (int k = 0; k < 6; ++k) {
    const double phi = k * M_PI / 3.0;
    add("C(" + std::to_string(k + 1) + ")", {10 + 1.39 * std::cos(phi), 10 + 1.39 * std::sin(phi), 10});
    add("H(" + std::to_string(k + 1) + ")", {10 + 2.47 * std::cos(phi), 10 + 2.47 * std::sin(phi), 10});
  }
  connect4rings(nf);
  findrings(nf);
  ASSERT_EQ(nf.nrings(), 1);
  EXPECT_EQ(nf.rings[1].members.size(), 6u);
  EXPECT_EQ(nf.rings[1].planar, 1);
  const std::string text = log();
  EXPECT_NE(text.find(" **********  Found ring # 1 ---> 6 - membered  **********"), std::string::npos) << text;
  EXPECT_NE(text.find(" Total rings found (nor) = 1"), std::string::npos);
}

// A metallocene (Fe between two eclipsed cyclopentadienyl rings, every
// carbon bonded to the iron atom), its atoms in five orders: every ring of 3
// to 8 atoms is found, one per set of atoms, whatever the order.  Closed
// form: per ring of carbons the Fe-C-C triangles (5), Fe-C-C-C (5), Fe-C-C-C-C
// (5) and Fe-C5 (1), and the carbon ring itself: 2 x 16 + 2 = 34.
TEST_F(NefaDir, RingsOfAMetalloceneInAnyAtomOrder) {
  std::vector<std::pair<std::string, Vec3>> molecule{{"FE(1)", {10, 10, 10}}};
  for (int ring = 0; ring < 2; ++ring) {
    for (int k = 0; k < 5; ++k) {
      const double phi = k * 2 * M_PI / 5.0, z = ring == 0 ? 1.66 : -1.66;
      const std::string n = std::to_string(10 * (ring + 1) + k);
      molecule.push_back({"C(" + n + ")", {10 + 1.2 * std::cos(phi), 10 + 1.2 * std::sin(phi), 10 + z}});
      molecule.push_back({"H(" + n + ")", {10 + 2.27 * std::cos(phi), 10 + 2.27 * std::sin(phi), 10 + z}});
    }
  }
  std::set<std::vector<std::string>> first;
  std::mt19937 rng(11);
  for (int order = 0; order < 5; ++order) {
    if (order > 0) std::shuffle(molecule.begin(), molecule.end(), rng);
    nf.atoms.assign(1, Atom{});
    cell();
    nf.opt.ring_min = 3;
    nf.opt.ring_max = 8;
    for (const auto& [label, x] : molecule) add(label, x);
    connect4rings(nf);
    findrings(nf);
    std::set<std::vector<std::string>> found;
    int carbon_rings = 0;
    for (int r = 1; r <= nf.nrings(); ++r) {
      std::vector<std::string> labels;
      for (const int m : nf.rings[std::size_t(r)].members) labels.push_back(nf.atom(m).label);
      std::sort(labels.begin(), labels.end());
      EXPECT_TRUE(found.insert(labels).second) << "a ring found twice";
      if (labels.size() == 5 && labels[0].rfind("C(", 0) == 0 && labels[4].rfind("C(", 0) == 0) {
        ++carbon_rings;
        EXPECT_EQ(nf.rings[std::size_t(r)].planar, 1);
      }
    }
    EXPECT_EQ(nf.nrings(), 34) << "order " << order;
    EXPECT_EQ(carbon_rings, 2) << "order " << order;
    if (order == 0) first = found;
    EXPECT_EQ(found, first) << "order " << order;
  }
}

TEST_F(NefaDir, FragmentsCompleteAcrossSymmetry) {
  // Half of a C2 unit on an inversion centre at the origin of P-1 (a = 5):
  // the inversion adds the other carbon; an isolated atom gets no image; an
  // atom on the centre makes none of itself.
  cell(5.0);
  nf.symm.push_back(vq::SymOp::identity());
  for (auto& r : nf.symm[1].rot) {
    for (double& x : r) x = -x;
  }
  add("C(1)", {0.7, 0, 0});
  add("O(1)", {2.5, 2.5, 2.5});
  add("N(1)", {0, 2.5, 0});  // on the centre at (0, 1/2, 0)
  nf.opt.compfrag = 0;
  gencompletefrags(nf);
  ASSERT_EQ(nf.ncryst(), 4);
  EXPECT_EQ(nf.atom(4).parent, 1);
  EXPECT_EQ(nf.atom(1).nimages, 1);
  EXPECT_NEAR(nf.atom(4).cart[0], -0.7, 1e-12);
  vq::units().commit_parked();  // the results take their places together
  EXPECT_TRUE(exists("complete.ang"));
  EXPECT_EQ(lines(get("complete.ang"))[3], "ATOM       C(1)        -0.7000      0.0000      0.0000");

  // Nothing to add: no listing and no complete.ang.
  nf.atoms.resize(4);
  nf.atom(1).nimages = 0;
  nf.atom(1).cart = {1.5, 1.5, 1.5};
  nf.atom(1).frac = {0.3, 0.3, 0.3};
  std::filesystem::remove("complete.ang");
  gencompletefrags(nf);
  EXPECT_EQ(nf.ncryst(), 3);
  EXPECT_FALSE(exists("complete.ang"));
}

TEST_F(NefaDir, ChemicalEquivalence) {
  // C(1) bonded to C, C, H and C(2) to C, C, O: the same under the simple
  // model, not under the full one.
  cell();
  const int a = add("C(1)", {5, 5, 5});
  add("C(11)", {6.4, 5, 5});
  add("C(12)", {4.3, 6.2, 5});
  add("H(1)", {4.5, 4.1, 5});
  const int b = add("C(2)", {15, 15, 15});
  add("C(21)", {16.4, 15, 15});
  add("C(22)", {14.3, 16.2, 15});
  add("O(2)", {14.4, 14.0, 15});
  findallneighbors(nf);
  nf.opt.verbosity = 3;
  EXPECT_EQ(sameatoms(nf, a, b, 0, 0, 1), 1);
  EXPECT_EQ(sameatoms(nf, a, b, 0, 0, 0), 0);
  // Groups go by increasing atomic number: H against C already in the first.
  EXPECT_NE(log().find("   atoms are NOT chemically equivalent :  Diff. atomic numbers of  1-th type"),
            std::string::npos)
      << log();
  // Pseudo symmetry and group names count only when asked.
  const int h = 4;
  const int h2 = add("H(9)", {3.6, 3.3, 5});
  findallneighbors(nf);
  nf.atom(h2).pseudo = "m";
  nf.atom(h).pseudo = "cyl";
  EXPECT_EQ(sameatoms(nf, h, h2, 0, 0, 0), 0);  // H(9) is bonded to nothing
  nf.atom(h2).cart = {4.5 + 6, 4.1, 5};
  add("C(99)", {5 + 6, 5, 5});
  findallneighbors(nf);
  EXPECT_EQ(sameatoms(nf, h, h2, 0, 0, 0), 1);
  EXPECT_EQ(sameatoms(nf, h, h2, 1, 0, 0), 0);
  nf.atom(h2).pseudo = "cyl";
  nf.atom(h2).group = "ALCOHOL";
  EXPECT_EQ(sameatoms(nf, h, h2, 1, 0, 0), 1);
  EXPECT_EQ(sameatoms(nf, h, h2, 1, 1, 0), 0);
  EXPECT_EQ(collectnei(nf, a), (std::vector<int>{4, 3, 2, a}));  // nearest first
}

TEST_F(NefaDir, RingMembership) {
  cell();
  nf.atoms.resize(8);
  nf.natom = 7;
  nf.rings.push_back(Ring{{1, 2, 3, 4, 5, 6}, 1, 0});
  nf.rings.push_back(Ring{{1, 2, 7}, 1, 0});
  nf.rings.push_back(Ring{{3, 4, 5, 6, 7}, 0, 0});
  const RingStatus two = isitcyclic(nf, 1);  // in two planar rings
  EXPECT_EQ(two.onring, 1);
  EXPECT_EQ(two.inplanar, 0);
  nf.rings[3].planar = 1;
  nf.rings[3].members = {3, 4, 7};
  const RingStatus one = isitcyclic(nf, 5);
  EXPECT_EQ(one.inplanar, 1);
  EXPECT_EQ(one.ring, 1);
  EXPECT_EQ(isitcyclic(nf, 7).inplanar, 0);
}

TEST_F(NefaDir, DummyAtoms) {
  cell(10.0);
  EXPECT_EQ(dummylab(7), "DUM7  ");
  EXPECT_EQ(dummylab(42), "DUM42 ");
  EXPECT_EQ(dummylab(123), "DUM123");
  EXPECT_THROW(dummylab(1000), NefaError);
  const int d1 = adddummyatom(nf, 0, {1, 1, 1});
  EXPECT_EQ(d1, 1);
  EXPECT_EQ(adddummyatom(nf, 0, {1, 1, 1}), 1);
  EXPECT_EQ(adddummyatom(nf, 0, {1.09, 1, 1}), 1);
  EXPECT_EQ(adddummyatom(nf, 0, {1.11, 1, 1}), 2);
  EXPECT_EQ(adddummyatom(nf, 1, {0.5, 0.5, 0.5}), 3);
  EXPECT_EQ(nf.dummyc[3], "DUM3  ");
  EXPECT_NEAR(nf.dummy[1][0], 0.1, 1e-15);
  for (int n = 4; n <= 999; ++n) adddummyatom(nf, 1, {0.0, 0.0, 0.011 * n});
  EXPECT_THROW(adddummyatom(nf, 1, {0.9, 0.9, 0.9}), NefaError);

  // An axis point on a fragment image becomes a dummy atom of its own.
  nf.dummy.resize(1);
  nf.dummyc.resize(1);
  add("C(1)", {1, 1, 1});
  nf.atoms.push_back(nf.atom(1));
  nf.atoms.back().cart = {2, 2, 2};
  nf.atoms.back().frac = {0.2, 0.2, 0.2};
  std::string l1 = "C(1)", l2 = "C(1)";
  checksymeq(nf, {2, 2, 2}, {1, 1, 1}, l1, l2, "X", "Y");
  EXPECT_EQ(l1, "DUM1    ");
  EXPECT_EQ(l2, "C(1)");
  EXPECT_NE(log().find(" Atom C(1) used in definition of X-axis is symmetry-generated; replace with dummy    1"),
            std::string::npos);
}

}  // namespace
