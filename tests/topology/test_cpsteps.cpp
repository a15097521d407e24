// The steps behind the critical-point searches, on a pair of hydrogen atoms
// 0.74 A apart whose bond point is the midpoint: Newton-Raphson and
// eigenvector following (clipped steps, a point kept unless the search
// converges, a singular Hessian), the adaptive Runge-Kutta step, the
// registration of points and the table's listing forms, and the geometry of
// a point among the atoms of a cluster.
#include "topology_support.hpp"

#include <algorithm>
#include <iterator>

#include "topology/autosearch.hpp"
#include "topology/cluster.hpp"
#include "topology/cpsteps.hpp"
#include "topology/cptable.hpp"
#include "topology/paths.hpp"
#include "topology/rkpath.hpp"

namespace {

using namespace topotest;
using namespace vq::topology;

const Vec3 kMid{5.0 / kA0, 5.0 / kA0, 5.0 / kA0};

double dist(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

class Steps : public TopoDir {
protected:
  void SetUp() override {
    TopoDir::SetUp();
    hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}}, "");
    start(v);
    v.dergr = 2;
  }
  Vqbas v;
};

template <class F>
std::string listing(F&& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

TEST_F(Steps, NewtonAndEigenvectorFollowing) {
  // Steps clipped to 0.01 bohr per component: 0.2 bohr off the bond point
  // along the bond takes 20 steps; with 10 the search fails and the
  // caller's point stays where it was.
  const Vec3 off{kMid[0] + 0.2, kMid[1] + 0.05, kMid[2]};
  Vec3 p = off;
  int found = 0;
  newton(v, p, found, 10, 0, 1e-10, 0.01);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(p, off);
  newton(v, p, found, 40, 0, 1e-10, 0.01);
  EXPECT_EQ(found, 1);
  EXPECT_LT(dist(p, kMid), 1e-8);

  // Started on the bond point it still takes one (null) step.
  p = kMid;
  found = 0;
  const std::string out = listing([&] { newton(v, p, found, 5, 1, 1e-8, 0.3); });
  EXPECT_EQ(found, 1);
  EXPECT_NE(out.find("\n CP HAS BEEN FOUND IN   1 STEPS"), std::string::npos) << out;
  EXPECT_NE(out.find(" STEP   XYZ COMPONENTS"), std::string::npos);

  // Eigenvector following towards (3,-1) from a start off the bond axis.
  p = {kMid[0] + 0.1, kMid[1] + 0.3, kMid[2] - 0.2};
  found = 0;
  vecfol(v, p, found, 40, 0, 1, 0.2);
  EXPECT_EQ(found, 1);
  EXPECT_LT(dist(p, kMid), 1e-8);

  // The bond point between two points: searched from their midpoint, in
  // space or in a map plane (through its frame), or taken as given and kept
  // only with the (3,-1) signature.
  std::vector<BondPoint> bcps;
  const Vec3 a1{(5.0 - 0.37) / kA0, 5.0 / kA0, 5.0 / kA0}, a2{(5.0 + 0.37) / kA0, 5.0 / kA0, 5.0 / kA0};
  const PlaneFrame frame{kMid, {0.6, 0.8, 0}, {-0.8, 0.6, 0}};
  locpc(v, {a1}, {a2}, 0, frame, bcps);
  ASSERT_EQ(bcps.size(), 1u);
  EXPECT_LT(dist(bcps[0].xyz, kMid), 1e-8);
  EXPECT_NEAR(bcps[0].eig[2], 8 * std::exp(-0.74 / kA0) / kPi, 1e-6);
  // In the plane the starts come from the plane coordinates alone.
  const double h = 0.37 / kA0;
  locpc(v, {{}, -0.6 * h, 0.8 * h}, {{}, 0.6 * h, -0.8 * h}, -1, frame, bcps);
  ASSERT_EQ(bcps.size(), 2u);
  EXPECT_LT(dist(bcps[1].xyz, kMid), 1e-8);
  locpc(v, {kMid}, {}, 1, frame, bcps);
  locpc(v, {{1.0 / kA0, 1.0 / kA0, 1.0 / kA0}}, {}, 1, frame, bcps);  // no density there: dropped
  ASSERT_EQ(bcps.size(), 3u);
  EXPECT_EQ(bcps[2].xyz, kMid);
  EXPECT_EQ(v.dergr, 2);

  // Beyond the cut-off of every atom the Hessian is zero: no Newton step,
  // one warning, no point.
  const Vec3 empty{1.0 / kA0, 1.0 / kA0, 1.0 / kA0};
  p = empty;
  found = 0;
  const std::string singular = listing([&] { newton(v, p, found, 30, 0, 1e-10, 0.1); });
  EXPECT_EQ(found, 0);
  EXPECT_EQ(p, empty);
  EXPECT_EQ(singular, " WARNING FROM INV: MATRIX IS SINGULAR\n");
}

TEST_F(Steps, AdaptiveRungeKuttaStep) {
  v.dergr = 1;
  const Vec3 start{kMid[0] + 0.05, kMid[1], kMid[2]};
  Vec3 g{};
  double f = 0, x = 0.25;
  long count = 0;
  chegra(v, start, g, f, 1, count);
  EXPECT_EQ(count, 1);
  EXPECT_GT(g[0], 0.0);  // uphill towards the second atom

  // A loose accuracy: one trial (10 evaluations), the next step four times
  // this one, x advanced by the straight move (not by h: the gradient is
  // not of unit length).
  Vec3 y = start;
  double hdid = 0, hnext = 0;
  count = 0;
  rkqc(v, y, g, {1, 1, 1}, x, 0.05, 1e3, hdid, hnext, 1, count);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(hdid, 0.05);
  EXPECT_EQ(hnext, 0.2);
  EXPECT_NEAR(x, 0.25 + dist(y, start), 1e-15);
  EXPECT_GT(y[0], start[0]);
  EXPECT_NE(dist(y, start), hdid);

  // A tight one: trials are rejected and the step shrinks.
  y = start;
  x = 0;
  count = 0;
  rkqc(v, y, g, {1, 1, 1}, x, 2.0, 1e-9, hdid, hnext, 1, count);
  EXPECT_GE(count, 20);
  EXPECT_LT(hdid, 2.0);
  EXPECT_GT(hdid, 0.0);
  // Two half steps of the size taken, extrapolated: within the accuracy of two half steps.
  Vec3 gs{}, gh{};
  chegra(v, start, gs, f, 1, count);
  const Vec3 mid = rk4(v, start, gs, hdid / 2, 1, count);
  chegra(v, mid, gh, f, 1, count);
  EXPECT_LT(dist(rk4(v, mid, gh, hdid / 2, 1, count), y), 1e-9);
}

// L = -Lap(rho) of the pair has a (3,-1) point at the midpoint (a minimum
// along the bond, maxima across it).  Its two atomic-graph lines climb
// towards the nuclei, where L has a cusp and no maximum: each path still
// gets its attractor block (what the Newton search on L reaches from the
// end of the path), and no (3,-3) point of L enters the table.
TEST_F(Steps, AtomicGraphLinesOfTheLaplacian) {
  CriticalPoint saddle;
  saddle.cpxyz = kMid;
  saddle.cptyp = kBond;
  saddle.cpvec = {0, 0, 1, 0, 1, 0, 1, 0, 0};
  v.cpt.cp.push_back(saddle);
  const std::string out = listing([&] { traje(v, 0, 2, 0, 0); });
  EXPECT_NE(out.find(" ATTRACTORS OF THE UNIQUE PAIRS OF GRAD(LAP) TRAJ. ORIGINATING AT (3,-1) CP"), std::string::npos)
      << out;
  std::size_t blocks = 0;
  for (std::size_t at = out.find(" PROPERTIES (-LAP,GLAP,RHO)     :"); at != std::string::npos;
       at = out.find(" PROPERTIES (-LAP,GLAP,RHO)     :", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, 2u);
  EXPECT_EQ(v.cpt.count(), 1);
  EXPECT_EQ(v.dergr, 4);
}

TEST(CpTable, RegistrationByValueAndByPosition) {
  CpTable t;
  int isnew = 0;
  EXPECT_EQ(newcri(t, 1, 1.0, -2.0, 0, 0, {0, 0, 0}, isnew), 1);
  EXPECT_EQ(isnew, 1);
  struct Case {
    int ifun, mode;
    double value, second;
    Vec3 x;
    int entry, isnew;
  };
  const Case cases[] = {
      {1, 0, 1.00000005, -2.0, {3, 3, 3}, 1, 0},  // the same value and Laplacian, anywhere
      {1, 0, 1.0, -2.00002, {0, 0, 0}, 2, 1},     // another Laplacian
      {2, 0, 7.0, 9.0, {4e-5, 0, 0}, 1, 0},       // the Laplacian: by position
      {1, 2, 7.0, 9.0, {0, 0, 6e-5}, 3, 1},       // a line search: by position
      {1, 0, 1500.4, 3.0, {9, 9, 9}, 4, 1},       // a new nucleus ...
      {1, 0, 1500.0, -7.0, {8, 8, 8}, 4, 0},      // ... matched loosely near it
      {1, 0, 1234.5, -2000.0, {1, 2, 3}, 5, 1},
  };
  for (const Case& c : cases) {
    isnew = 0;
    EXPECT_EQ(newcri(t, c.ifun, c.value, c.second, 0, c.mode, c.x, isnew), c.entry) << c.value;
    EXPECT_EQ(isnew, c.isnew) << c.value;
  }
  // The table caps what it shows; the uncapped values stay.
  EXPECT_EQ(t.at(5).cpval, 999.999);
  EXPECT_EQ(t.at(5).cplap, -999.999);
  EXPECT_EQ(t.at(5).rho, 1234.5);
  EXPECT_EQ(t.at(5).second, -2000.0);
  EXPECT_EQ(cap999(-1e6), -999.999);
  EXPECT_EQ(cap999(12.5), 12.5);
}

TEST_F(Steps, TableFormsAndGeometry) {
  v.req.cluster_radius = 3.0;
  std::string out = listing([&] { neigat(v, kTrho, kPairs, 1); });
  EXPECT_NE(out.find(" UNIQUE ATOM   1 H(1)     (N.  1 IN UNIT CELL), CLUSTER OF   1 ATOMS"), std::string::npos) << out;
  ASSERT_EQ(v.lapuni.cluster.size(), 2u);  // each atom's cluster: the other, never itself
  EXPECT_EQ(v.lapuni.cluster_of(1)[0].atom, 2);

  // A point on atom 1, and the midpoint: of equal distances the later atom wins.
  const Vec3 a1 = v.lapuni.at(1).xyz;
  geomto(v, a1, 1);
  ASSERT_EQ(v.geome.size(), 2u);
  EXPECT_EQ(v.geome[0].dist, 0.0);
  EXPECT_EQ(v.geome[0].angle, (std::array<double, 3>{0, 0, 0}));
  EXPECT_NEAR(v.geome[1].dist, 0.74 / kA0, 1e-6);
  EXPECT_NEAR(v.geome[1].angle[0], 90.0, 1e-9);  // along x: perpendicular to the YZ plane
  EXPECT_NEAR(v.geome[1].angle[1], 0.0, 1e-6);
  int isnew = 0;
  newcri(v.cpt, 1, 1.0, 1.0, 0, 0, a1, isnew);
  cridis(v, 1, 1, 1, kTrho);
  EXPECT_EQ(v.cpt.at(1).attind, (std::array<int, 2>{1, 2}));
  v.geome[0].dist = v.geome[1].dist = 1.5;
  v.geome[1].cell = {0, 1, -1};
  cridis(v, 1, 1, 1, kTrho);
  EXPECT_EQ(v.cpt.at(1).attind, (std::array<int, 2>{2, 1}));
  EXPECT_EQ(v.cpt.at(1).attcell[0], (std::array<int, 3>{0, 1, -1}));
  EXPECT_EQ(v.cpt.at(1).attcell[1], (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(v.cpt.at(1).attlab[0], "H ");
  v.cpt.at(1).attind = {0, 0};
  cridis(v, 1, 1, 1, kTlap);  // the Laplacian's points get one atom
  EXPECT_EQ(v.cpt.at(1).attind, (std::array<int, 2>{2, 0}));

  // The compact table: a (3,-1) row with its ellipticity, an empty line
  // and its two atoms; a (3,+1) row ends after the third eigenvalue and
  // shows a density above 999.999 as 999.999.
  CpTable& t = v.cpt;
  t.clear();
  CpProperties bond{kMid, kBond, 0.25, 0.0, -0.5, {-1.0, -0.5, 1.0}, {0, 0, 1, 0, 1, 0, 1, 0, 0}};
  newcri(t, 1, bond.rho, bond.lap, 0, 0, kMid, isnew);
  store_cp(t, 1, bond);
  t.at(1).attind = {1, 2};
  t.at(1).pathlen = {0.37 / kA0, 0.38 / kA0};
  t.at(1).attcell = {std::array<int, 3>{0, 0, 0}, std::array<int, 3>{0, -1, 1}};
  CpProperties ring{{0, 0, 0}, kRing, 1500.0, 0.0, 1.0, {-1.0, 1.0, 1.0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
  newcri(t, 1, ring.rho, ring.lap, 0, 0, ring.xyz, isnew);
  store_cp(t, 2, ring);
  const auto f = v.par.convert;
  v.par.convert = {1, 1, 1, 1, 1};
  out = listing([&] { write_cp_table(v, t, CpTableForm::kAutomatic); });
  const char* const automatic[] = {
      "",
      "",
      "        ********** C R I T I C A L  P O I N T S  F O U N D **********",
      "",
      "",
      "  X(ANG)  Y(ANG)  Z(ANG)   TYPE        RHO     LAPL   L1(V1)   L2(V2)   L3(V3)   ELLIP",
      "",
      " *************************************************************************************",
      "   5.000   5.000   5.000  (3,-1)     0.250   -0.500   -1.000   -0.500    1.000   1.000",
      "",
      " ( AT. H(1)        1    0  0  0   0.370 ANG)           0.000    0.000    1.000",
      " ( AT. H(2)        2    0 -1  1   0.380 ANG)           0.000    1.000    0.000",
      "                                                       1.000    0.000    0.000",
      "",
      "",
      "   0.000   0.000   0.000  (3,+1)   999.999    1.000   -1.000    1.000    1.000",
      "                                                       1.000    0.000    0.000",
      "                                                       0.000    1.000    0.000",
      "                                                       0.000    0.000    1.000",
      "",
      "",
      " *************************************************************************************"};
  EXPECT_EQ(lines(out), std::vector<std::string>(std::begin(automatic), std::end(automatic)));
  out = listing([&] { write_cp_table(v, t, CpTableForm::kDirected); });
  EXPECT_NE(out.find("\n (   1  H(1)      0  0  0   0.370  ANG )               0.000    0.000    1.000\n"),
            std::string::npos)
      << out;
  out = listing([&] { write_cp_table(v, t, CpTableForm::kDirectedNoAtoms); });
  EXPECT_EQ(out.find("H(1)"), std::string::npos);
  EXPECT_NE(out.find("1.000\n\n" + std::string(55, ' ') + "0.000    0.000    1.000\n"), std::string::npos) << out;
  // In the output units (e/A^3, e/A^5) a density of 200 au is 1349.6 and a
  // Laplacian of -50 au -1205: both show as +-999.999, and fields of -100
  // and below stand apart from the one before, so that every row splits on
  // blanks into its 3 + 1 + 5 (+ 1) fields.
  v.par.convert = f;
  CpProperties dense{kMid, kBond, 200.0, 0.0, -50.0, {-6.463, -4.191, 0.418}, {0, 0, 1, 0, 1, 0, 1, 0, 0}};
  t.clear();
  newcri(t, 1, dense.rho, dense.lap, 0, 0, kMid, isnew);
  store_cp(t, 1, dense);
  for (const CpTableForm form : {CpTableForm::kAutomatic, CpTableForm::kDirected, CpTableForm::kDirectedNoAtoms}) {
    out = listing([&] { write_cp_table(v, t, form); });
    const auto all = lines(out);
    const auto row =
        std::find_if(all.begin(), all.end(), [](const std::string& l) { return l.find("(3,-1)") != std::string::npos; });
    ASSERT_NE(row, all.end()) << out;
    std::istringstream fields(*row);
    std::vector<std::string> w{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
    ASSERT_EQ(w.size(), 10u) << *row;
    EXPECT_EQ(w[4], "999.999");
    EXPECT_EQ(w[5], "-999.999");
    EXPECT_NEAR(std::stod(w[6]), -6.463 * f[2], 1e-3);
    EXPECT_NEAR(std::stod(w[9]), -6.463 / -4.191 - 1.0, 1e-3);
    for (const std::string& l : all)  // asterisks only in the title and the rules
      if (l.find('*') != std::string::npos) {
        EXPECT_TRUE(l.find("C R I T I C A L") != std::string::npos || l.find_first_not_of(" *") == std::string::npos) << l;
      }
  }
  v.par.convert = f;

  // The report block of the bond point.
  out = listing([&] { write_cp_report(v, 1, bond); });
  EXPECT_NE(out.find("\n CP N.   1\n *********\n\n CP TYPE                        :  (3,-1)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n EIGENVECTORS                   :  0.0000E+00  0.0000E+00  1.0000E+00\n"
                     "                                   0.0000E+00  1.0000E+00  0.0000E+00\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\n ELLIPTICITY                    :     1.00000\n"), std::string::npos);
}

}  // namespace
