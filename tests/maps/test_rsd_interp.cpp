// Interpretation of peak lists of known geometry: clusters and bonds, fragments
// and their score, rings, the final tables and the cluster plots.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "common/fileio.hpp"
#include "maps/rsd_clusters.hpp"
#include "maps/rsd_peaks.hpp"
#include "maps/rsd_search.hpp"
#include "maps/rsd_tables.hpp"

namespace rsd = vq::maps::rsd;
using rsd::Vec3;

namespace {

using Ops = std::vector<std::pair<rsd::Mat3, Vec3>>;

const rsd::Mat3 unit_matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

class RsdInterp : public vqtest::ScratchDir {
protected:
  // A working list of peaks at Cartesian positions (A) in an orthogonal cell
  // (a, b, c), the first natoms of them atoms of the parameter file.
  rsd::SearchState state(const Vec3& abc, const std::vector<Vec3>& xyz, const std::vector<double>& heights = {},
                         const Ops& ops = {}, int centric = 0) {
    rsd::SearchState st;
    st.cell = {abc[0], abc[1], abc[2], 90, 90, 90};
    st.r.assign(1, unit_matrix);
    st.t.assign(1, Vec3{});
    for (const auto& [r, t] : ops) {
      st.r.push_back(r);
      st.t.push_back(t);
    }
    st.nsym = int(st.r.size());
    st.centric = centric;
    st.g = {{{abc[0] * abc[0], 0, 0}, {0, abc[1] * abc[1], 0}, {0, 0, abc[2] * abc[2]}}};
    rsd::derive(st);
    rsd::contact_box(st);
    for (std::size_t i = 0; i < xyz.size(); ++i) {
      st.work.push_back({{xyz[i][0] / abc[0], xyz[i][1] / abc[1], xyz[i][2] / abc[2]},
                         i < heights.size() ? heights[i] : 1.0});
      st.names.push_back(rsd::lbl(int(i) + 1, 0));
    }
    st.n_use = st.n_search = int(xyz.size());
    std::string name = "list.txt";
    EXPECT_EQ(vq::ofile(st.lunit, "", "", "", "", 0, name, "UNKNOWN"), 0);
    return st;
  }
  void reset() {
    vq::units().close_all();
    vq::common().oc = {};
  }
  std::string listing(const rsd::SearchState& st) {
    vq::cfile(st.lunit);
    return get("list.txt");
  }
};

// A ring of n in the xy plane about (10, 10, 10) with sides of `side` A.
std::vector<Vec3> ring(int n, double side, double z = 10.0) {
  const double r = side / (2.0 * std::sin(std::numbers::pi / n));
  std::vector<Vec3> v;
  for (int k = 0; k < n; ++k) {
    const double a = 2.0 * std::numbers::pi * k / n;
    v.push_back({10.0 + r * std::cos(a), 10.0 + r * std::sin(a), z});
  }
  return v;
}

// A zig-zag chain of n with bonds of 1.5 A at the given angle, from x0.
std::vector<Vec3> chain(int n, double angle, const Vec3& x0 = {8.0, 10.0, 10.0}) {
  const double h = std::sin(angle * std::numbers::pi / 360.0) * 1.5, v = std::cos(angle * std::numbers::pi / 360.0) * 1.5;
  std::vector<Vec3> c;
  for (int k = 0; k < n; ++k) c.push_back({x0[0] + k * h, x0[1] + (k % 2) * v, x0[2]});
  return c;
}

}  // namespace

// A six-membered ring with a side chain: one cluster of seven, one fragment,
// the ring entries starred; the lone peak joins nothing.
TEST_F(RsdInterp, RingWithSideChain) {
  std::vector<Vec3> xyz = ring(6, 1.4);
  xyz.push_back({10.0 + 1.4 + 1.5, 10.0, 10.0});  // off entry 1, radially
  xyz.push_back({15.0, 15.0, 15.0});
  rsd::SearchState st = state({20, 20, 20}, xyz);
  rsd::clstrs(st, 0);
  EXPECT_EQ(st.ncluster, 1);
  EXPECT_EQ(st.cluster_size[1], 7);
  EXPECT_EQ(st.cl[8], 0);
  EXPECT_EQ(st.bonds.size(), 14u);
  EXPECT_TRUE(st.cross.empty());
  st.current = 1;
  int start = 0;
  double score = 0;
  rsd::interp(st, start, score);
  EXPECT_EQ(start, 1);
  ASSERT_EQ(st.nfrag, 1);
  EXPECT_EQ(st.frag_size[1], 7);
  EXPECT_NEAR(score, 7.0 * std::log10(7.0), 1e-12);
  rsd::outerp(st, start, score);
  EXPECT_EQ(start, 1);
  int again = 0;
  rsd::interp(st, again, score);  // the next start has the same score: not printed
  EXPECT_EQ(again, 0);            // every member served or is in a printed fragment
  const std::string list = listing(st);
  EXPECT_NE(list.find("     Interpretation of cluster  1  starting with peak number  1\n"), std::string::npos) << list;
  EXPECT_NE(list.find(" peak           1   2   3   4   5   6   7\n"), std::string::npos) << list;
  EXPECT_NE(list.find(" bonds to       2   1   2   3   4   1   1\n"), std::string::npos) << list;
  EXPECT_NE(list.find(" bonds to       6   3   4   5   6   5    \n"), std::string::npos) << list;
  EXPECT_NE(list.find(" bonds to       7                        \n"), std::string::npos) << list;
  EXPECT_NE(list.find(" ring           *   *   *   *   *   *    \n"), std::string::npos) << list;
  EXPECT_NE(list.find(" fragment       1   1   1   1   1   1   1\n"), std::string::npos) << list;
  EXPECT_NE(list.find("        No. of peaks in each fragment        7\n"), std::string::npos) << list;
}

TEST_F(RsdInterp, FragmentRules) {
  int start = 0;
  double score = 0;
  {
    // An equilateral triangle of 1.4 A: the 60 degree angle drops the third peak.
    rsd::SearchState st = state({20, 20, 20}, {{10, 10, 10}, {11.4, 10, 10}, {10.7, 10 + 1.4 * std::sqrt(0.75), 10}});
    rsd::clstrs(st, 0);
    st.current = 1;
    rsd::interp(st, start, score);
    ASSERT_EQ(st.nfrag, 1);
    EXPECT_EQ(st.frag_size[1], 2);
    EXPECT_EQ(st.frag[3], 0);
    EXPECT_EQ(score, 0.0);
  }
  reset();
  {
    // A peak 1.05 A from the start goes before it can join.
    rsd::SearchState st = state({20, 20, 20}, {{10, 10, 10}, {11.05, 10, 10}, {10, 11.5, 10}});
    rsd::clstrs(st, 0);
    st.current = 1;
    start = 0;
    rsd::interp(st, start, score);
    EXPECT_EQ(st.frag_size[1], 2);
    EXPECT_EQ(st.deg[2], 0);
    EXPECT_EQ(st.frag[3], 1);
  }
  reset();
  {
    // A chain of four scores log10(4) times its heights; of three, nothing.
    rsd::SearchState st = state({20, 20, 20}, chain(4, 110.0), {1.0, 0.8, 0.6, 0.5});
    rsd::clstrs(st, 0);
    st.current = 1;
    start = 0;
    rsd::interp(st, start, score);
    EXPECT_EQ(st.frag_size[1], 4);
    EXPECT_NEAR(score, std::log10(4.0) * 2.9, 1e-12);
  }
  reset();
  {
    rsd::SearchState st = state({20, 20, 20}, chain(3, 110.0));
    rsd::clstrs(st, 0);
    st.current = 1;
    start = 0;
    rsd::interp(st, start, score);
    EXPECT_EQ(st.frag_size[1], 3);
    EXPECT_EQ(score, 0.0);
  }
}

TEST_F(RsdInterp, ClustersThroughSymmetry) {
  {
    // P2_1: peak 2 is 1.5 A from peak 1 only through the screw axis; it is
    // moved to that image.
    const Ops ops = {{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0.5, 0}}};
    rsd::SearchState st = state({10, 10, 10}, {{1.0, 2.0, 3.0}, {7.5, 7.0, 7.0}}, {}, ops);
    rsd::clstrs(st, 0);
    EXPECT_EQ(st.ncluster, 1);
    EXPECT_EQ(st.bonds.size(), 2u);
    EXPECT_EQ(st.bonds[0].d, 1500);
    EXPECT_NEAR(st.work[2].x[0], 0.25, 1e-12);
    EXPECT_NEAR(st.work[2].x[1], 0.20, 1e-12);
    EXPECT_NEAR(st.work[2].x[2], 0.30, 1e-12);
  }
  reset();
  {
    // 0.15 A and 2.0 A: no bond, no cluster.
    rsd::SearchState st = state({20, 20, 20}, {{10, 10, 10}, {10.15, 10, 10}, {10, 12, 10}});
    rsd::clstrs(st, 0);
    EXPECT_EQ(st.ncluster, 0);
    EXPECT_TRUE(st.bonds.empty());
  }
  reset();
  {
    // Three peaks 1.4 A apart along a = 4.2 A close a ring through the
    // lattice: a cross-link, no bond for that image.
    rsd::SearchState st = state({4.2, 10, 10}, {{0.42, 5, 5}, {1.82, 5, 5}, {3.22, 5, 5}});
    rsd::clstrs(st, 0);
    EXPECT_EQ(st.ncluster, 1);
    EXPECT_EQ(st.bonds.size(), 4u);
    ASSERT_EQ(st.cross.size(), 1u);
    EXPECT_EQ(st.cross[0], (rsd::CrossLink{1, 2, 3}));
  }
  reset();
  {
    // Fewer than two entries: nothing to cluster.
    rsd::SearchState st = state({20, 20, 20}, {{10, 10, 10}});
    rsd::clstrs(st, 0);
    EXPECT_EQ(st.ncluster, 0);
  }
}

// Two fragments of one cluster touching through the lattice: the smaller
// moves next to the larger, the merged fragment is regrown as the cluster.
TEST_F(RsdInterp, FragmentsMergeThroughACrossLink) {
  rsd::SearchState st = state({10, 10, 10}, {{1.0, 5, 5}, {2.5, 5, 5}, {4.0, 5, 5}, {9.5, 5, 5}, {8.0, 5, 5}});
  st.size_entries(5);
  st.cl = {0, 1, 1, 1, 1, 1};
  st.frag = {0, 1, 1, 1, 2, 2};
  st.frag_size = {0, 3, 2};
  st.nfrag = 2;
  st.ncluster = st.current = 1;
  st.cluster_size = {0, 5};
  st.cross = {{1, 1, 4}};
  EXPECT_EQ(rsd::shffle(st), 5);
  EXPECT_EQ(st.nfrag, 1);
  EXPECT_EQ(st.frag_size[1], 5);
  EXPECT_NEAR(st.work[4].x[0], -0.05, 1e-12);
  EXPECT_NEAR(st.work[5].x[0], -0.20, 1e-12);
  EXPECT_EQ(st.cl, (std::vector<int>{0, -1000, -1000, -1000, -1000, -1000}));
  rsd::clstrs(st, 1);
  EXPECT_EQ(st.cl, (std::vector<int>{0, 1, 1, 1, 1, 1}));
  EXPECT_EQ(st.cluster_size[1], 5);
  EXPECT_EQ(st.ncluster, 1);
  EXPECT_TRUE(st.cross.empty());
  EXPECT_EQ(st.bonds, (std::vector<rsd::Bond>{{1, 2, 1500}, {1, 4, 1500}, {2, 1, 1500}, {2, 3, 1500},
                                               {3, 2, 1500}, {4, 1, 1500}, {4, 5, 1500}, {5, 4, 1500}}));
}

TEST_F(RsdInterp, FinalTables) {
  // A chain of three at 109.6 degrees (ends 2.45 A apart, beyond the table),
  // its first entry an atom of the parameter file, and last a peak on the
  // twofold axis of P2 far from it.
  const Ops ops = {{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 0, 0}}};
  std::vector<Vec3> xyz = chain(3, 109.6, {4.0, 10.0, 7.0});
  xyz.push_back({0.0, 3.0, 0.0});
  rsd::SearchState st = state({20, 20, 20}, xyz, {rsd::atom_marker, 0.5, 0.25, 0.3}, ops);
  rsd::clstrs(st, 0);
  rsd::bongle(st);
  const std::string list = listing(st);
  EXPECT_NE(list.find("   1   PK(1)       0.2000    0.5000    0.3500                       1\n"), std::string::npos)
      << list;
  EXPECT_NE(list.find("   2   PK(2)       "), std::string::npos);
  EXPECT_NE(list.find("        0.50           1\n"), std::string::npos) << list;
  EXPECT_NE(list.find("Total number of peaks in each cluster            3\n"), std::string::npos) << list;
  EXPECT_NE(list.find("     1 -  2 -  3 110\n"), std::string::npos) << list;
  EXPECT_NE(list.find(" Peak   4  lies on a symmetry element\n"), std::string::npos) << list;
  EXPECT_NE(list.find("     1     2 1.50\n"), std::string::npos) << list;
  // Peak 4 and its image: the only contact between asymmetric units.
  EXPECT_NE(list.find("Distances between atoms in different asymmetric units"), std::string::npos);
  EXPECT_NE(list.find("        4    4(  2 0.00 0.00 0.00)  0.00"), std::string::npos) << list;
}

TEST_F(RsdInterp, FifteenClustersShowFourteenCounts) {
  std::vector<Vec3> xyz;
  for (int k = 0; k < 15; ++k) {
    xyz.push_back({1.0 + 4.0 * (k % 5), 1.0 + 4.0 * (k / 5), 10.0});
    xyz.push_back({2.5 + 4.0 * (k % 5), 1.0 + 4.0 * (k / 5), 10.0});
  }
  rsd::SearchState st = state({20, 20, 20}, xyz);
  rsd::clstrs(st, 0);
  EXPECT_EQ(st.ncluster, 15);
  rsd::bongle(st);
  const std::string list = listing(st);
  EXPECT_NE(list.find("Total number of peaks in each cluster " + std::string(8, ' ') +
                      "   2   2   2   2   2   2   2   2   2   2   2   2   2   2\n"),
            std::string::npos)
      << list;
  EXPECT_EQ(list.find("Distances between atoms in different asymmetric units"), std::string::npos);
}

TEST_F(RsdInterp, PlotsOfClusters) {
  struct Case {
    const char* name;
    std::vector<Vec3> xyz;
    int plots;
  };
  std::vector<Vec3> cube;
  for (int k = 0; k < 8; ++k) cube.push_back({10.0 + 1.5 * (k & 1), 10.0 + 1.5 * ((k >> 1) & 1), 10.0 + 1.5 * (k >> 2)});
  const Case cases[] = {{"seven", ring(7, 1.4), 0}, {"planar eight", ring(8, 1.4), 1}, {"cube", cube, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    rsd::SearchState st = state({20, 20, 20}, c.xyz);
    rsd::clstrs(st, 0);
    ASSERT_EQ(st.ncluster, 1);
    st.current = 1;
    rsd::pictur(st);
    const std::string list = listing(st);
    int plots = 0;
    for (std::size_t at = list.find("Plot of peaks"); at != std::string::npos; at = list.find("Plot of peaks", at + 1))
      ++plots;
    EXPECT_EQ(plots, c.plots) << list;
    if (c.plots > 0) {
      EXPECT_NE(list.find("scale  =  2.50  cms/a"), std::string::npos);
      // Entries at one height follow each other, each record starting with '+'.
      EXPECT_NE(list.find("\n+"), std::string::npos);
      EXPECT_NE(list.find(std::string("\n+") + std::string(1, ' ')), std::string::npos);
    }
  }
}

TEST(RsdEigens, JacobiAgainstAKnownMatrix) {
  // R diag(5, 3, 1) R^T with R a rotation about (1, 1, 1).
  const double c = std::cos(0.7), s = std::sin(0.7), t = 1.0 - c;
  const double k = 1.0 / std::sqrt(3.0);
  const rsd::Mat3 r{{{t * k * k + c, t * k * k - s * k, t * k * k + s * k},
                     {t * k * k + s * k, t * k * k + c, t * k * k - s * k},
                     {t * k * k - s * k, t * k * k + s * k, t * k * k + c}}};
  const Vec3 lambda{5, 3, 1};
  rsd::Mat3 a{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t m = 0; m < 3; ++m) a[i][j] += r[i][m] * lambda[m] * r[j][m];
    }
  }
  rsd::Mat3 v{};
  std::array<int, 3> order{};
  ASSERT_TRUE(rsd::eigens(a, v, order));
  for (std::size_t m = 0; m < 3; ++m) {
    const std::size_t col = std::size_t(order[m]);
    EXPECT_NEAR(a[col][col], lambda[m], 1e-6);
    const double dot = v[0][col] * r[0][m] + v[1][col] * r[1][m] + v[2][col] * r[2][m];
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-6);
  }
  const double det = v[0][0] * (v[1][1] * v[2][2] - v[1][2] * v[2][1]) - v[0][1] * (v[1][0] * v[2][2] - v[1][2] * v[2][0]) +
                     v[0][2] * (v[1][0] * v[2][1] - v[1][1] * v[2][0]);
  EXPECT_NEAR(det, 1.0, 1e-9);
  // Coincident peaks: no direction to diagonalise.
  rsd::Mat3 zero{};
  EXPECT_FALSE(rsd::eigens(zero, v, order));
}
