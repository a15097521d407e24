// Groups of the table in other origins: the identification against cctbx's
// moved groups (origin_reference.txt, written by
// tools/spacegroup/make_origin_reference.py), the origin it finds checked
// with the operators of the rows as cctbx and gemmi give them
// (reference_groups.txt).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "common/symtools.hpp"
#include "reference.hpp"
#include "spacegroup/origin.hpp"
#include "spacegroup/settings_table.hpp"

using namespace vq::sg;

namespace {

// An operator as the reference writes a row's operators: the rotation and
// the translation in 24ths, the smallest of its lattice-equivalent forms.
using Key = std::array<int, 12>;

bool key_of(const vq::SymOp& op, const std::vector<std::array<int, 3>>& centring, Key& key) {
  std::array<int, 3> t{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < 3; ++k) key[3 * i + k] = int(std::lround(op.rot[i][k]));
    const double v = op.trans[i] * 24.0;
    if (std::fabs(v - std::round(v)) > 1e-6) return false;  // no 24th: no operator of a row
    t[i] = int(((std::lround(v) % 24) + 24) % 24);
  }
  bool first = true;
  for (const auto& c : centring) {
    std::array<int, 3> u{};
    for (std::size_t i = 0; i < 3; ++i) u[i] = (t[i] + c[i]) % 24;
    if (first || u < std::array<int, 3>{key[9], key[10], key[11]}) {
      key[9] = u[0], key[10] = u[1], key[11] = u[2];
      first = false;
    }
  }
  return true;
}

std::vector<vq::SymOp> parse_ops(const std::string& text) {
  std::vector<vq::SymOp> ops;
  for (const std::string& t : sgtest::split(text, ';')) {
    std::vector<vq::SymOp> one;
    EXPECT_EQ(vq::symcrd(t, one), 0) << t;
    ops.push_back(one.empty() ? vq::SymOp::identity() : one[0]);
  }
  return ops;
}

bool inversion(const vq::SymOp& op) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      if (op.rot[i][k] != (i == k ? -1.0 : 0.0)) return false;
  return true;
}

// Every group of the table moved to two origins (and a centrosymmetric
// group of origin choice 1 as it is): the identification finds the group
// cctbx names, and its origin moves the list onto the row's operators one
// to one; a centrosymmetric list comes out with the inversion at the origin.
TEST(Origin, EveryGroupInOtherOrigins) {
  const std::vector<sgtest::RefGroup> rows = sgtest::load_reference();
  ASSERT_EQ(rows.size(), 654u);
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/spacegroup/origin_reference.txt");
  int cases = 0, moved = 0, centres_moved = 0;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = sgtest::split(line, '|');
    ASSERT_EQ(f.size(), 7u) << line;
    SCOPED_TRACE(f[5] + " from row " + f[0] + " with its origin at " + f[1]);
    const std::vector<vq::SymOp> ops = parse_ops(f[6]);
    const bool centric = f[3] == "1";
    const SettingMatch m = find_setting(ops, centric);
    ++cases;
    ASSERT_NE(m.row, 0);
    EXPECT_EQ(sgnum(m.row), std::stoi(f[2]));
    moved += m.moved() ? 1 : 0;

    // The list in the origin found is the row's group.
    const sgtest::RefGroup& ref = rows[std::size_t(m.row - 1)];
    std::map<Key, int> want, got;
    for (const auto& op : ref.ops) {
      Key k{};
      std::copy(op.begin(), op.end(), k.begin());
      want[k] = ref.nltr;
    }
    bool centre = false;
    for (const vq::SymOp& op : ops) {
      const vq::SymOp o = moved_operator(op, m.origin);
      Key k{};
      ASSERT_TRUE(key_of(o, ref.centring, k)) << origin_text(m.origin);
      ++got[k];
      centre = centre || (inversion(o) && k[9] == 0 && k[10] == 0 && k[11] == 0);
    }
    EXPECT_EQ(got, want) << "origin " << origin_text(m.origin);
    // Each component of the origin in (-1/2, 1/2].
    for (const double c : m.origin) EXPECT_TRUE(c > -0.5 && c <= 0.5) << origin_text(m.origin);
    if (centric) {
      EXPECT_TRUE(centre) << origin_text(m.origin);
      if (f[4] == "0") {
        ++centres_moved;
        EXPECT_TRUE(m.moved());
      }
    }
    // Given in its own origin, a group needs no move unless its inversion
    // centre lies elsewhere.
    if (f[1] == "0,0,0") {
      EXPECT_EQ(m.moved(), centric && f[4] == "0");
    }
  }
  EXPECT_EQ(cases, 1190);
  EXPECT_GT(moved, 1000);
  EXPECT_GT(centres_moved, 500);
}

// The origins of the cases the published structures bring, as cctbx gives
// them (change of basis to the reference setting x, y, z-1/3 for the GeO2
// list, x-1/8 ... for Fd-3m in origin choice 1), and as the listings write
// them.
TEST(Origin, PublishedCases) {
  struct Case {
    const char* what;
    const char* ops;
    bool centric;
    int number;
    Vec3d origin;
    const char* coordinates;
  };
  const std::vector<Case> cases = {
      {"GeO2, P3_221 with the origin at z+1/3", "x,y,z;y,x,2/3-z;-y,x-y,2/3+z;-x,-x+y,1/3-z;-x+y,-x,1/3+z;x-y,-y,-z",
       false, 154, {0, 0, 1.0 / 3}, "x, y, z-1/3"},
      {"P2_1/c with the origin at (1/4,0,1/8)", "x,y,z;-x+1/2,y+1/2,-z+3/4;-x+1/2,-y,-z+1/4;x,-y+1/2,z+1/2", true, 14,
       {0.25, 0, 0.125}, "x-1/4, y, z-1/8"},
      {"P-1 with its centre at (1/4,1/4,1/4)", "x,y,z;-x+1/2,-y+1/2,-z+1/2", true, 2, {0.25, 0.25, 0.25},
       "x-1/4, y-1/4, z-1/4"},
      {"P1: nothing to move", "x,y,z", false, 1, {0, 0, 0}, "x, y, z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SettingMatch m = find_setting(parse_ops(c.ops), c.centric);
    ASSERT_NE(m.row, 0);
    EXPECT_EQ(sgnum(m.row), c.number);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(m.origin[i], c.origin[i], 1e-12);
    EXPECT_EQ(moved_coordinates_text(m.origin), c.coordinates);
  }
  // Fd-3m in origin choice 1 (the case of the reference table): origin
  // choice 2 at (1/8,1/8,1/8).
  std::vector<vq::SymOp> ops;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/spacegroup/origin_reference.txt");
  for (std::string line; std::getline(in, line) && ops.empty();) {
    const std::vector<std::string> f = sgtest::split(line, '|');
    if (f[5] == "F d -3 m :1 (No. 227)") ops = parse_ops(f[6]);
  }
  ASSERT_EQ(ops.size(), 192u);
  const SettingMatch m = find_setting(ops, true);
  EXPECT_EQ(sghallsymbol(m.row), "-F 4vw 2vw 3  ");
  EXPECT_EQ(origin_text(m.origin), "(1/8,1/8,1/8)");
  // Without the wish for the centre at the origin: origin choice 1 itself.
  EXPECT_EQ(sghallsymbol(find_setting(ops, false).row), "F 4d 2 3 -1d  ");
  EXPECT_FALSE(find_setting(ops, false).moved());
}

// Lists that are no group of the table in any origin.
TEST(Origin, NoGroupInAnyOrigin) {
  // A screw of 1/3 along a two-fold axis; an operator missing from P2_1/c;
  // an operator repeated; a rotation that is no integer matrix.
  for (const char* ops : {"x,y,z;-x,y+1/3,-z", "x,y,z;-x+1/2,y+1/2,-z+3/4;-x+1/2,-y,-z+1/4",
                          "x,y,z;-x,-y,z;-x,-y,z", "x,y,z;0.5x,y,z"}) {
    EXPECT_EQ(find_setting(parse_ops(ops), false).row, 0) << ops;
  }
}

TEST(Origin, Texts) {
  EXPECT_EQ(fraction_text(0.125), "1/8");
  EXPECT_EQ(fraction_text(-1.0 / 3), "-1/3");
  EXPECT_EQ(fraction_text(11.0 / 24), "11/24");
  EXPECT_EQ(fraction_text(1.25), "5/4");
  EXPECT_EQ(fraction_text(0.0), "0");
  EXPECT_EQ(fraction_text(0.1234), "0.123400");
  EXPECT_EQ(origin_text({0, 0, -1.0 / 3}), "(0,0,-1/3)");
  // A special position x,x,1/4 of a setting with its origin at (1/8,1/8,0).
  const Mat3d P = {{{1, 0, 0}, {1, 0, 0}, {0, 0, 0}}};
  EXPECT_EQ(triplet_text(P, {0.125 - 0.125, 0.125 - 0.125, 0.25}), "X,X,1/4");
  EXPECT_EQ(triplet_text(P, {0.125, -0.375, 1.25}), "X+1/8,X+5/8,1/4");
  EXPECT_EQ(triplet_text({{{-1, 0, 0}, {0, 2, 0}, {0, 0, 0}}}, {0, 0, 0}), "-X,2Y,0");
}

}  // namespace
