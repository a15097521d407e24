// Critical points of the negative Laplacian L = -Lap(rho) (TLAP) on
// hydrogen atoms, whose density e^(-2r)/pi gives L = 4 rho (1/r - 1) in
// closed form: dL/dr = 0 on the sphere 2 r^2 - 2 r - 1 = 0,
// r = (1 + sqrt 3)/2 bohr (0.72286 A), where L has its radial minimum (a
// charge-depletion shell).
#include "topology_support.hpp"

#include "topology/cpsteps.hpp"
#include "topology/laplacian.hpp"

namespace {

using namespace topotest;
using namespace vq::topology;

const double kShell = (1 + std::sqrt(3.0)) / 2;

double dist(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }



class Laplacian : public TopoDir {
protected:
  std::string run_ok() {
    const auto r = vqbas();
    EXPECT_EQ(r.status, 0) << r.out;
    return get("vqbas.out");
  }
};

TEST_F(Laplacian, EigenvectorFollowingReachesTheShell) {
  hydrogens({}, {{0.5, 0.5, 0.5}}, "");
  Vqbas v;
  start(v);
  v.dergr = 4;
  const Vec3 c{5.0 / kA0, 5.0 / kA0, 5.0 / kA0};
  // Along the axes the differences of the evaluator keep the sphere's symmetry.
  for (const Vec3& dir : {Vec3{1, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 1}}) {
    for (const double r0 : {1.0, 1.7}) {
      Vec3 p{c[0] + r0 * dir[0], c[1] + r0 * dir[1], c[2] + r0 * dir[2]};
      int found = 0;
      veclap(v, p, found, 40, 0, 3, 0.1);
      EXPECT_EQ(found, 1) << r0;
      EXPECT_NEAR(dist(p, c), kShell, 1e-7) << r0;
    }
  }
  // No step allowed: the start point is not accepted, the header, the start
  // row and the message say so, and the flag stays as it was.
  Vec3 p{c[0] + kShell, c[1], c[2]};
  const Vec3 start_point = p;
  int found = 7;
  testing::internal::CaptureStdout();
  veclap(v, p, found, 0, 1, 3, 0.1);
  const auto out = lines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(found, 7);
  EXPECT_EQ(p, start_point);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[1], " STEP   XYZ COMPONENTS                            NORM OF GRAD(LAP)  LAPL(RHO)");
  EXPECT_EQ(out[3].substr(0, 5), "    0");
  EXPECT_EQ(out[4], " CRITICAL POINT HAS NOT BEEN FOUND  MAX NUMB. OF STEPS   0 EXCEEDED");

  EXPECT_EQ(lap_sphere_radius(6), 0.94);
  EXPECT_EQ(lap_sphere_radius(26), 0.618);
  EXPECT_EQ(lap_sphere_radius(82), 0.971);
  for (const int z : {0, 55, 60, 92, 93}) EXPECT_EQ(lap_sphere_radius(z), 0.0) << z;
}

// AUTO: a sphere of the default radius around the atom (1.139 bohr for
// hydrogen) and one of 0.7 A around an extra point at the nucleus; with 2
// theta and 4 phi intervals the starts are the north pole (four times) and
// four points of the equator along the axes, which reach the shell at
// their own five points.  POINTS with nmax 14 (stored negated) ends at its
// first new point.
TEST_F(Laplacian, SpheresAndPointsAroundOneAtom) {
  hydrogens({}, {{0.5, 0.5, 0.5}},
            "TLAP *auto ef cdcp ail debug nstep 40 nnb 4 rmax 3.0 ntheta 2 nphi 4\n"
            " *atoms H(1) nmax rstar 0 0\n"
            " *nna x 5 y 5 z 5 nmax 0 rstar 0.7\n"
            "TLAP *points ef cdcp ail debug 40 4 3.0 14\n"
            " *car 5.7 5 5\n *car 5 5.7 5\n *car 5 5 5.7\n");
  const std::string out = run_ok();
  const std::size_t extra = out.find(" ****** CP SEARCH FOR NON-NUCLEAR ATTRAC.   1 PS ******");
  const std::size_t points = out.find(" CP SEARCH STARTING FROM A GIVEN SET OF POINTS");
  ASSERT_NE(extra, std::string::npos) << out;
  ASSERT_NE(points, std::string::npos);
  const std::string atom = out.substr(0, extra), nna = out.substr(extra, points - extra), pts = out.substr(points);

  EXPECT_NE(atom.find(" ****** CP SEARCH FOR UNIQUE ATOM   1 H(1)     ******\n\n SPHERE RADIUS (ANG)            :     0.60273\n"),
            std::string::npos) << atom;
  EXPECT_NE(nna.find(" SPHERE RADIUS (ANG)            :     0.70000\n"), std::string::npos);
  for (const std::string* part : {&atom, &nna}) {
    const auto xyz = values_after(*part, " COORD (ANG)  (X  Y  Z)");
    ASSERT_EQ(xyz.size(), 5u);
    for (const auto& x : xyz) EXPECT_NEAR(std::hypot(x.at(0) - 5, x.at(1) - 5, x.at(2) - 5), kShell * kA0, 1e-4);
    // -L on the shell: 4 rho (1 - 1/r) with rho = e^(-2r)/pi, in e/A^5.
    const double lap = 4 * std::exp(-2 * kShell) / kPi * (1 - 1 / kShell) / std::pow(kA0, 5);
    for (const auto& p : values_after(*part, " PROPERTIES (-LAP,GLAP,RHO)")) EXPECT_NEAR(p.at(0), -lap, 1e-4 * lap);
  }
  EXPECT_NE(atom.find(" CP N.   5   VSCC OF NON-EQUIV. ATOM   1 H(1)    \n"), std::string::npos);
  EXPECT_NE(atom.find(" NON-EQUIV. ATOM H   1  NUMBER OF CPS FOUND:  5"), std::string::npos);
  EXPECT_NE(atom.find(" ATOM     OLD  CELL    RX(ANG)    YZ      XZ      XY\n H(1)      1  0 0 0    0.7229    0.00    0.00   90.00"),
            std::string::npos);
  // Around the atom the table names it; around the extra point no atom is kept.
  EXPECT_EQ(occurrences(atom, " (   1 H(1)      0  0  0   0.723 ANG )"), 5u);
  EXPECT_NE(nna.find(" CP N.   1   VSCC OF NON-NUC. ATTRAC. 1 PS\n"), std::string::npos);
  EXPECT_EQ(values_after(nna, " DISTANCE (ANG) FROM PSEUDOATOM").size(), 5u);
  EXPECT_NE(nna.find(" NON-NUCL. ATTR. PS  1  NUMBER OF CPS FOUND:  5"), std::string::npos);
  EXPECT_EQ(occurrences(nna, " ANG )"), 0u);

  EXPECT_EQ(occurrences(pts, " *** CARTESIAN XYZ OF STARTING POINT (ANG) :"), 1u);
  EXPECT_NE(pts.find("    STARTING POINT                   CRITICAL POINT\n"
                     "   X      Y      Z              N.      X     Y       Z\n\n"
                     " 5.700  5.000  5.000            1    5.723  5.000  5.000\n"
                     " 5.000  5.700  5.000\n"
                     " 5.000  5.000  5.700\n"),
            std::string::npos) << pts;
}

// LINE on a pair: through the atoms the (3,-1) point of L at the bond's
// midpoint; through two points across the bond the same point and two of
// the depletion shells; a neighbour beyond the cluster stops the run.
TEST_F(Laplacian, Lines) {
  hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}},
            "TLAP *line nr ail debug 40 4 3.0 0\n"
            " *atom H(1) 1\n"
            " *points 5 5 4.5 5 5 5.5\n"
            "TLAP *line nr ail debug 40 4 3.0 0\n"
            " *atom H(1) 2\n");
  const auto r = vqbas();
  EXPECT_EQ(r.status, 1);
  const std::string out = get("vqbas.out");
  EXPECT_NE(out.find(" *** SEARCH ALONG LINE: UNIQUE ATOM   1 H(1)     ---   2 H(2)     ( 0 0 0)\n\n BOND L. PERC. STEP  2.5%"),
            std::string::npos) << out;
  EXPECT_NE(out.find(" CP N.   1 BETWEEN UNIQUE ATOM   1 H(1)     AND NEIGHB.   2 H(2)     ( 0 0 0)\n"),
            std::string::npos);
  EXPECT_NE(out.find(" SEARCH THROUGH POINTS   (ANG):\n"
                     "                                    5.00000       5.00000       4.50000\n"
                     "                                    5.00000       5.00000       5.50000\n\n"
                     " PERCENTAGE STEP     2.5%"),
            std::string::npos);
  const auto xyz = values_after(out, " COORD (ANG)  (X  Y  Z)");
  ASSERT_EQ(xyz.size(), 4u);
  EXPECT_EQ(xyz[0], (std::vector<double>{5, 5, 5}));
  EXPECT_EQ(xyz[2], (std::vector<double>{5, 5, 5}));
  EXPECT_NEAR(xyz[1].at(2) + xyz[3].at(2), 10.0, 1e-4);
  // The table: the atoms form with the nearest atom, the points form without.
  EXPECT_NE(out.find("    1    (3,-1)  "), std::string::npos);
  EXPECT_EQ(occurrences(out, " ANG )  "), 1u);
  EXPECT_NE(out.find(" ERROR *** LOCLAP *** NEIGHBOR NUMBER 2 IS BEYOND THE 1 ATOMS OF THE CLUSTER OF UNIQUE ATOM 1"),
            std::string::npos);
}

}  // namespace
