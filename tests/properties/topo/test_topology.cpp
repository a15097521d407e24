// Critical points, bond paths and the molecular graph: the classification
// and integrator tables, the hydrogen pair (bond critical point, bond path
// and bubble point in closed form), the H3 triangle (ring point at the
// centroid), the H6 ring (one ring point however many searches stop near
// it), the Poincare-Hopf count (with the points of earlier searches), the
// CPSEARCH modes and the fatal paths; thpp's molecular graph at level 1;
// the searches shared among threads with the results and the screen of one
// thread (the water dimer, and a chain of nine H atoms whose searches warn).
#include "topo_support.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "../../common/env_guard.hpp"
#include "properties/topo/bpath.hpp"
#include "properties/topo/cpbubble.hpp"
#include "properties/topo/cpsearch.hpp"
#include "properties/topo/searchpool.hpp"

namespace {

using namespace topotest;
using vq::topo::Vec3;

TEST(Topology, CriticalPointTypes) {
  struct Case {
    Vec3 ev;
    int type;
  };
  const Case cases[] = {{{-3, -2, -1}, 1}, {{-2, -1, 4}, 2}, {{-2, 1, 4}, 3},
                        {{1, 2, 4}, 4},    {{-1, -1, 0}, 1}, {{0, 1, 2}, 1}};
  for (const Case& c : cases) EXPECT_EQ(vq::topo::ncptyp(c.ev), c.type) << c.ev[0] << c.ev[1] << c.ev[2];
  EXPECT_NEAR(vq::topo::vecang({1, 0, 0}, {0, 0, 0}, {0, 2, 0}), 90.0, 1e-12);
  EXPECT_NEAR(vq::topo::vecang({1, 0, 0}, {0, 0, 0}, {-3, 0, 0}), 180.0, 1e-12);
  EXPECT_EQ(vq::topo::vecang({0, 0, 0}, {0, 0, 0}, {1, 0, 0}), 0.0);
  EXPECT_EQ(vq::topo::yacos(1.0000001), 0.0);
  EXPECT_EQ(vq::topo::yacos(-1.0), 3.141592653589793);
}

// The Adams-Bashforth and Adams-Moulton coefficients: the published values
// of low orders, and every set sums to 1 (exact for a constant).
TEST(Topology, AdamsCoefficients) {
  const auto& c = vq::topo::c2bint();
  EXPECT_NEAR(c.beta[1][0], 1.5, 1e-14);
  EXPECT_NEAR(c.beta[1][1], -0.5, 1e-14);
  EXPECT_NEAR(c.beta[3][0], 55.0 / 24, 1e-13);
  EXPECT_NEAR(c.beta[3][3], -9.0 / 24, 1e-13);
  EXPECT_NEAR(c.beta[5][5], -475.0 / 1440, 1e-12);
  EXPECT_NEAR(c.gamma[0], 0.5, 1e-14);
  EXPECT_NEAR(c.gamma[1], 5.0 / 12, 1e-14);
  EXPECT_NEAR(c.gamma[2], 0.375, 1e-14);
  EXPECT_NEAR(c.mu[1][0], 8.0 / 12, 1e-14);
  EXPECT_NEAR(c.mu[1][1], -1.0 / 12, 1e-14);
  EXPECT_NEAR(c.gamma[5], 19087.0 / 60480, 1e-12);
  for (int n = 1; n <= 9; ++n) {
    double ab = 0, am = c.gamma[n - 1];
    for (int k = 1; k <= n; ++k) {
      ab += c.beta[n - 1][k - 1];
      am += c.mu[n - 1][k - 1];
    }
    EXPECT_NEAR(ab, 1.0, 1e-10) << n;
    EXPECT_NEAR(am, 1.0, 1e-10) << n;
  }
}

TEST(Topology, LuInverse) {
  const vq::props::Mat3 a{4, 1, 0, 2, 5, 1, 0, 3, 6};
  vq::props::Mat3 inv{};
  EXPECT_GT(vq::topo::lu_inverse(a, inv), 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += a[std::size_t(i + 3 * k)] * inv[std::size_t(k + 3 * j)];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  EXPECT_EQ(vq::topo::lu_inverse({1, 2, 3, 2, 4, 6, 0, 0, 1}, inv), 0.0);  // singular
}

class Topo : public EvalDir {};

// Two 1s atoms 2d = 0.74 A apart: the bond critical point at the midpoint,
// rho = 2 f(d), curvatures -4 zeta f/d (twice) and 8 zeta^2 f; the bond
// path straight and, with the fixed-step tracer, exactly R long.
TEST_F(Topo, HydrogenPairBondCriticalPointAndPath) {
  setup("h2fe", "OMIT 3\nCPSEARCH BOND H(1) H(2)\nBPATH H(1) H(2) 2 PROFILE\nBPATH H(1) H(2) 6\nMOLGR *PROFILE\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const double d = 0.37, f = h1s(d), zeta = 1 / kA0;
  const auto cps = read_cps(get("vq.cps"));
  ASSERT_EQ(cps.size(), 1u);
  const CpRow& c = cps[0];
  EXPECT_EQ(c.type, 2);
  EXPECT_EQ(c.a + "-" + c.b, "H(1)-H(2)");
  EXPECT_NEAR(c.x[0], d, 1e-6);
  EXPECT_NEAR(c.x[1], 0.0, 1e-6);
  EXPECT_NEAR(c.rho, 2 * f, 1e-5);
  EXPECT_NEAR(c.ev[0], -4 * zeta * f / d, 1e-4);
  EXPECT_NEAR(c.ev[1], -4 * zeta * f / d, 1e-4);
  EXPECT_NEAR(c.ev[2], 8 * zeta * zeta * f, 1e-4);
  EXPECT_NEAR(c.dcp, d, 1e-5);
  EXPECT_TRUE(has("SOURCE refpoint     0.370000    0.000000    0.000000   1.0611  (3,-1)  ", "refpoint.data"));

  // Fixed steps: 0.74 exactly; the integrator: within a few hundredths (its
  // passes count their full arc length, and a straight path runs into the
  // nucleus).
  const auto totals = grep("Total bond path length:");
  ASSERT_EQ(totals.size(), 3u);  // two BPATH lines and MOLGR
  EXPECT_EQ(totals[0], "              Total bond path length:  0.74000 Ang.      ");
  EXPECT_NEAR(numbers(totals[1], 38)[0], 0.74, 0.03);
  EXPECT_EQ(grep("   Angle H(2)-H(1)-CP :    0.000 degrees").size(), 3u);
  EXPECT_NE(r.out.find("   Poincare-Hopf rule is satisfied - molecular graph could be complete ?"), std::string::npos);

  // Three bond paths: three objects and six curves, every point on the axis.
  int unit = 25;
  std::string name = "vq.pth";
  ASSERT_EQ(vq::ofile(unit, "", "", "", "", 0, name, "OLD"), 0);
  const vq::GridFile path = vq::rgrid(unit);
  vq::cfile(unit);
  ASSERT_EQ(path.curves.size(), 6u);
  EXPECT_EQ(path.objects.size(), 3u + 3u);
  for (const auto& curve : path.curves) {
    EXPECT_EQ(curve.type, 1);
    for (const auto& p : curve.points) {
      EXPECT_NEAR(p[1], 0.0, 1e-9);
      EXPECT_NEAR(p[2], 0.0, 1e-9);
    }
  }
  ASSERT_EQ(path.curves[0].points.size(), 4u);  // fixed steps: every tenth point, 28 steps
  EXPECT_EQ(path.curves[0].points.front()[0], 0.37);
  EXPECT_EQ(path.curves[0].points.back()[0], 0.0);
  EXPECT_EQ(path.curves[1].points.back()[0], 0.74);
  // The profile of the first path: rows from the critical point outwards.
  const auto prof = lines_of(get("vq_profile.dat"));
  ASSERT_GT(prof.size(), 5u);
  EXPECT_EQ(prof[1], "# bond path 1 between atoms H(1) and H(2)");
  EXPECT_NEAR(numbers(prof[4])[2], 2 * f, 1e-4);
}

// Three 1s atoms in an equilateral triangle: three bond points and a ring
// point at the centroid, 3 - 3 + 1 = 1.
TEST_F(Topo, TriangleRingPointAtTheCentroid) {
  setup("h3", "CPSEARCH BOND H(1) H(2)\nCPSEARCH BOND H(2) H(3)\nCPSEARCH BOND H(3) H(1)\nCPSEARCH RING H(1) H(2) H(3)\n"
              "MOLGR\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto cps = read_cps(get("vq.cps"));
  ASSERT_EQ(cps.size(), 4u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(cps[std::size_t(k)].type, 2);
  const CpRow& ring = cps[3];
  EXPECT_EQ(ring.type, 3);
  for (double x : ring.x) EXPECT_NEAR(x, 0.0, 1e-6);
  // The density there: three atoms at 1/sqrt(3) A.
  EXPECT_NEAR(ring.rho, 3 * h1s(1 / std::sqrt(3.0)), 1e-5);
  EXPECT_NE(r.out.find("   Topology check : Nat = 3  nBCP = 3  nRCP = 1  nCCP = 0\n"
                       "   Poincare-Hopf rule is satisfied - molecular graph could be complete ?"),
            std::string::npos);
  EXPECT_EQ(grep(" Distance from H(1) -CP :      0.577").size(), 1u);
  // Curved bond paths are longer than the bonds.
  for (const auto& l : grep("                          Difference:")) EXPECT_GT(numbers(l, 38)[0], 0.0);
}

// The modes that start from given points: POINT, LINE (a point with the
// requested signature), START (a list file), BOND with SCAN and FRAC; an
// unknown mode writes the banner only; H-H pairs are never searched by the
// distance window.
TEST_F(Topo, SearchModes) {
  setup("h2fe", "OMIT 3\nCPSEARCH FOO\nCPSEARCH BOND RMIN 0.5 1.0\nCPSEARCH LINE 0 0 0 0.74 0 0 1 1\n"
                "CPSEARCH LINE 0 0 0 0.74 0 0 1 -1\nCPSEARCH POINT 0.35 0.01 0\n"
                "CPSEARCH BOND H(1) H(2) SCAN 0.02 FRAC 0.45\n");
  auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(grep("CRITICAL POINT SEARCH").size(), 1u);
  EXPECT_TRUE(has(" Searching internuclear distances between  0.500 and  1.000 Angstroms"));
  EXPECT_TRUE(has(" Critical Point vector search at 1 points along the line defined by :\n"
                  " Vec1:   0.0000   0.0000   0.0000  -> Vec2:    0.7400   0.0000   0.0000"));
  EXPECT_EQ(grep(" Vector search point :    0.3700   0.0000   0.0000").size(), 1u);  // signature -1 only
  EXPECT_EQ(read_cps(get("vq.cps")).size(), 1u);  // every search ends at the one point
  std::filesystem::copy_file("vq.cps", "start.cps");

  set_section("OMIT 3\nCPSEARCH START start.cps\n");
  r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  // The point came from the LINE search, which names no atoms.
  EXPECT_TRUE(has("  The following  1 CPs were read in from start.cps           \n\n"
                  "     1   (3,-1)           -             Rho      0.370000   0.000000   0.000000"));
  const auto again = read_cps(get("vq.cps"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NEAR(again[0].x[0], 0.37, 1e-6);
  // A list of earlier versions, with labels of five characters, reads the same.
  std::string old = get("start.cps");
  old.erase(23, 3).erase(29, 3);
  std::filesystem::remove("start.cps");
  put("start.cps", old);
  r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has("  The following  1 CPs were read in from start.cps           \n\n"
                  "     1   (3,-1)           -             Rho      0.370000   0.000000   0.000000"));
}

// The bubble search on the negative Laplacian of the pair: the saddle at
// the bond midpoint, signature -1, with the closed-form curvatures of the
// Laplacian of two 1s atoms across the bond, 2 L'(d)/d; and the shell
// search of the Laplacian around H(1) meets the same point, which the list
// file and refpoint.data give with the value of the listing and the list
// file with its eigenvectors; CPSEARCH START reads it back to that point.
TEST_F(Topo, BubbleAndShellPoints) {
  setup("h2fe", "OMIT 3\nPROPERTY *D2RHO\nCPSEARCH BUBBLE H(1) 0.45 0.3 -1 1\nCPSEARCH SHELL H(1) 0.37 0.37 1 9 9 0.5\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(" THE SEARCHING RANGE IS:    0.3000 TO    0.4500 (Angstrom) FROM THE ATOM"));
  EXPECT_TRUE(has(" ------------ (3,-1) critical point -------------------\n x            =     0.3700\n"));
  EXPECT_TRUE(has(" rho          =     1.0611 (e/A^3)"));
  EXPECT_TRUE(has(" laplacian    =    -6.5207 (e/A^5)"));
  EXPECT_TRUE(has(" ELLIPTICITY  =      0.0000"));
  const double d = 0.37, z = 1 / kA0, f = h1s(d);
  const double dl = 4 * z * f * (-2 * z * (z - 1 / d) + 1 / (d * d));  // L'(d) of one atom
  const auto l1 = grep(" lambda(1)    =");
  ASSERT_EQ(l1.size(), 1u);
  EXPECT_NEAR(numbers(l1[0], 15)[0], -2 * dl / d, 0.02);
  const auto spf = lines_of(get("vq_bubble.spf"));
  ASSERT_EQ(spf.size(), 5u);
  EXPECT_EQ(spf[3], "rem ----- (3,-1) critical points -----");
  EXPECT_EQ(spf[4], "Or1    0.370000   -0.000000   -0.000000");
  EXPECT_TRUE(has(" Angle between H(1)-H(2) and H(1)-CP 1:    0.00  distance H(2)-CP 1:   0.370"));
  const auto cps = read_cps(get("vq_d2rho.cps"));
  ASSERT_EQ(cps.size(), 1u);
  EXPECT_EQ(cps[0].type, 3);
  EXPECT_EQ(cps[0].prop, 8);
  // The listing's row of the shell point: atom, x y z, eigenvalues, f, del2f, d.
  const auto row = grep(" H(1)    0.370");
  ASSERT_EQ(row.size(), 1u);
  const double listed = numbers(row[0], 8).at(6);
  EXPECT_NEAR(listed, -6.521, 1e-9);
  EXPECT_NEAR(cps[0].rho, listed, 5e-4);
  const auto ref = lines_of(get("refpoint.data"));
  ASSERT_EQ(ref.size(), 1u);
  EXPECT_NEAR(numbers(ref[0], 16).at(3), cps[0].rho, 5e-5);
  // The eigenvector lines: the point plus each unit eigenvector, in the
  // order major, bond, ring of a (3,+1) point.
  const auto file = lines_of(get("vq_d2rho.cps"));
  ASSERT_EQ(file.size(), 5u);
  std::array<Vec3, 3> e{};
  for (std::size_t k = 0; k < 3; ++k) {
    const std::string& l = file[2 + k];
    const auto v = numbers(l.substr(l.find_last_of("abcdefghijklmnopqrstuvwxyz") + 1));
    ASSERT_EQ(v.size(), 3u) << l;
    for (std::size_t i = 0; i < 3; ++i) e[k][i] = v[i] - cps[0].x[i];
  }
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(e[j][0] * e[k][0] + e[j][1] * e[k][1] + e[j][2] * e[k][2], j == k ? 1.0 : 0.0, 2e-6) << j << k;
  EXPECT_NEAR(std::abs(e[2][0]), 1.0, 1e-6);  // the ring direction: along the pair

  std::filesystem::copy_file("vq_d2rho.cps", "start.cps");
  set_section("OMIT 3\nPROPERTY *D2RHO\nCPSEARCH START start.cps\n");
  const auto again = vqeval();
  ASSERT_EQ(again.status, 0) << again.out;
  const auto back = read_cps(get("vq_d2rho.cps"));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].type, 3);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(back[0].x[i], cps[0].x[i], 2e-6);
  EXPECT_NEAR(back[0].rho, cps[0].rho, 1e-5);
}

TEST_F(Topo, FatalPaths) {
  expect_fatal("h2fe",
               {{"PROPERTY *EF\nCPSEARCH POINT 0 0 0\n", " Error: CP search is not available for this property"},
                {"CPSEARCH BOND H(1) Q(9)\n", "Illegal BOND"},
                {"BPATH H(1) H(2)\n", "No critical points located"},
                {"OMIT 3\nCPSEARCH BOND H(1) H(2)\nBPATH H(1) X(2)\n", "BPATH :: atom X(2) not found"},
                {"CPSEARCH SHELL H(1) 0.3 0.4 2 1 5 1.0\n",
                 "CPSEARCH SHELL polar steps = 1; at least 2, at most 1000"},
                {"MOLGR\n", " No critical points found !"}});
  // A full table: SIZE MAXNCP 2 and three bond points.
  setup("h3", "CPSEARCH BOND H(1) H(2)\nCPSEARCH BOND H(2) H(3)\nCPSEARCH BOND H(3) H(1)\n");
  std::string mas = get("vq.mas");
  mas.replace(mas.find("SIZE NAT 10"), 11, "SIZE NAT 10 MAXNCP 2");
  put("vq.mas", mas);
  const auto r = vqeval();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" More than 2 critical points found - increase MAXNCP in VQEVAL SIZE section"), std::string::npos)
      << r.out;
}

// The kill file ends the grid search of MOLGR *AUTO 3 before its first
// point (thpp: some 10^6 points); it is deleted and the bond paths are
// still traced.
TEST_F(Topo, KillFileEndsTheGridSearch) {
  setup("thpp", "GROUP NOT C(3) C(7B)\nMOLGR *AUTO 3 1.0 1.7\n");
  put("killvqjobsect", "");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(">>> Exit from current job section by user request"), std::string::npos);
  EXPECT_EQ(r.out.find("grid points searched"), std::string::npos);
  EXPECT_FALSE(fs::exists("killvqjobsect"));
  EXPECT_NE(r.out.find("   Tracing bond path for bcp 1"), std::string::npos);
}

// thpp's spherical atoms with the minor components of its two disordered
// sites left out (GROUP NOT): the pair search of MOLGR at level 1 finds a
// bond point on every covalent bond (every pair of atoms within 1.7 A) and
// the ring points of both rings, and 16 - 17 + 2 = 1.
TEST_F(Topo, ThppMolecularGraph) {
  setup("thpp", "GROUP NOT C(3) C(7B)\nMOLGR *AUTO 1 0.5 3.0 6 *PROFILE\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("   Topology check : Nat = 16  nBCP = 17  nRCP = 2  nCCP = 0\n"
                       "   Poincare-Hopf rule is satisfied"),
            std::string::npos);
  // Atom positions from the listing.
  auto xyz = listed_positions();
  xyz.erase("C(3)");
  xyz.erase("C(7B)");
  ASSERT_EQ(xyz.size(), 16u);
  const auto cps = read_cps(get("vq.cps"));
  int bonds = 0, rings = 0;
  for (const auto& c : cps) rings += c.type == 3;
  for (auto a = xyz.begin(); a != xyz.end(); ++a)
    for (auto b = std::next(a); b != xyz.end(); ++b) {
      const auto& p = a->second;
      const auto& q = b->second;
      const double d = std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
      if (d > 1.7) continue;
      ++bonds;
      // A (3,-1) point on the segment, between the two atoms.
      bool found = false;
      for (const auto& c : cps) {
        if (c.type != 2) continue;
        const double da = std::hypot(c.x[0] - p[0], c.x[1] - p[1], c.x[2] - p[2]);
        const double db = std::hypot(c.x[0] - q[0], c.x[1] - q[1], c.x[2] - q[2]);
        found = found || da + db < d + 0.01;
      }
      EXPECT_TRUE(found) << a->first << "-" << b->first;
    }
  EXPECT_EQ(bonds, 17);
  EXPECT_EQ(rings, 2);
  EXPECT_EQ(lines_of(get("vq_profile.dat")).front(), "#");
}

// Six 1s atoms on a hexagon of side R = 2.3 A: the ring point at the
// centre, rho = 6 f(R), curvatures 3 (f'' + f'/R) twice in the plane and
// 6 f'/R across it.  The in-plane curvature is small (0.0137 e/A^5), so a
// search that ends at |grad rho| <= CPCUT (1e-4) may stop up to 0.0073 A
// from the point: the two searches from 0.3 A away do (on the y and x
// axes), and both are the point found first, from the centre itself.
TEST_F(Topo, RingPointFoundFromSeveralStartsIsOnePoint) {
  setup("h6ring", "CPSEARCH POINT 0 0 0\nCPSEARCH POINT 0.1899 0.2323 0\nCPSEARCH POINT -0.2323 0.1899 0\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  const auto cps = read_cps(get("vq.cps"));
  ASSERT_EQ(cps.size(), 1u);
  const CpRow& c = cps[0];
  EXPECT_EQ(c.type, 3);
  for (double x : c.x) EXPECT_NEAR(x, 0.0, 1e-6);
  const double R = 2.3, f = h1s(R), f1 = -2 / kA0 * f, f2 = 4 / (kA0 * kA0) * f;
  EXPECT_NEAR(c.rho, 6 * f, 1e-5);
  EXPECT_NEAR(c.ev[0], 6 * f1 / R, 1e-5);
  EXPECT_NEAR(c.ev[1], 3 * (f2 + f1 / R), 1e-5);
  EXPECT_NEAR(c.ev[2], 3 * (f2 + f1 / R), 1e-5);
  EXPECT_EQ(grep("                                                  -0.00   0.01   0.01   0.00").size(), 1u);
  // The searches did end away from the centre: their last steps.
  EXPECT_NE(r.out.find("  0.0000  0.0073  0.0000        9.979E-05"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" -0.0073  0.0000  0.0000        9.979E-05"), std::string::npos) << r.out;
}

// The water dimer: 6 atoms, 4 covalent bonds and the hydrogen bond, 6 - 5 =
// 1.  A bond point found by CPSEARCH before MOLGR counts in the
// Poincare-Hopf sum: the pair search meets it again without adding it, and
// level 1 still ends after the pair search.
TEST_F(Topo, PoincareHopfCountsThePointsOfEarlierSearches) {
  setup("water_dimer", "CPSEARCH BOND O(1) H(1)\nMOLGR *AUTO 1 0.5 2.5\n");
  const auto r = vqeval();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("   Found new (3,-1) critical point, #     2 : nBCP =    2  nRCP =    0  nCCP = 0"),
            std::string::npos)
      << r.out;
  const std::string check =
      "   Topology check : Nat = 6  nBCP = 5  nRCP = 0  nCCP = 0\n"
      "   Poincare-Hopf rule is satisfied - molecular graph could be complete ?\n";
  const auto first = r.out.find(check);
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find(check, first + 1), std::string::npos);  // again at the end
  EXPECT_EQ(r.out.find("atom triads will be searched"), std::string::npos);
  EXPECT_EQ(read_cps(get("vq.cps")).size(), 5u);
}

// Iron on the inversion centre between two carbon atoms: CPSEARCH POINT at
// the iron nucleus and the one triad of MOLGR at level 2 (its centroid is
// that nucleus) end on the nucleus, where the density has a cusp, and add
// nothing; the listing names it (the screen too outside MOLGR).  The list
// holds the two bond points, every field readable, and CPSEARCH START reads
// it back and finds the same two points.
TEST_F(Topo, SearchEndingOnANucleusAddsNothing) {
  for (const char* select : {"", "SELECT *NUMDX\n"}) {
    setup("fe_centre", std::string(select) + "PROPERTY *RHO\nCPSEARCH POINT 0 0 0\nMOLGR *AUTO 2 0.5 2.5\n");
    auto r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string ends = "   The search ends on the nucleus of FE(1) (   0.00000   0.00000   0.00000): the property "
                             "has a cusp there, not a critical point; nothing is added";
    EXPECT_EQ(grep(ends).size(), 2u) << select;
    const auto shown = lines_of(r.out);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), ends), 1) << select;  // CPSEARCH's; MOLGR's is quiet
    EXPECT_NE(r.out.find("   A total of 1 atom triads will be searched"), std::string::npos);
    EXPECT_NE(r.out.find("   Topology check : Nat = 3  nBCP = 2  nRCP = 0  nCCP = 0\n"
                         "   Poincare-Hopf rule is satisfied"),
              std::string::npos);
    const std::string list = get("vq_rho.cps");
    EXPECT_EQ(list.find('*'), std::string::npos) << list;
    const auto cps = read_cps(list);
    ASSERT_EQ(cps.size(), 2u) << list;
    for (const CpRow& c : cps) {
      EXPECT_EQ(c.type, 2);
      EXPECT_NEAR(std::abs(c.x[2]), 1.0355, 1e-3);  // between Fe and C, nearer the carbon
      for (double e : c.ev) EXPECT_LT(std::abs(e), 100.0);
    }
    EXPECT_EQ(lines_of(get("refpoint.data")).size(), 2u);

    std::filesystem::copy_file("vq_rho.cps", "start.cps", std::filesystem::copy_options::overwrite_existing);
    set_section(std::string(select) + "PROPERTY *RHO\nCPSEARCH START start.cps\n");
    r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has("  The following  2 CPs were read in from start.cps"));
    const auto again = read_cps(get("vq_rho.cps"));
    ASSERT_EQ(again.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) EXPECT_NEAR(again[k].x[2], cps[k].x[2], 1e-5);
  }
}

// MOLGR at level 2 gives the same screen (timings aside), listing,
// critical-point and path files on one thread and on several.  The water
// dimer (9 pair and 20 triad searches) with numerical derivatives in the
// local frames, which the first point found switches to the global ones
// (the searches after it run again); the chain of nine H atoms 1 A apart,
// whose triad searches start on the nuclei, where the density routines
// warn: each warning comes on its own line with its search, and none from
// the searches run ahead that the run never takes.
TEST_F(Topo, MolecularGraphSameOnOneAndSeveralThreads) {
  struct Case {
    const char* fixture;
    const char* section;
    const char* shown;  // a line of the screen
    std::size_t points;
  };
  const Case cases[] = {
      {"water_dimer", "SELECT *NUMDX *LOCAL\nMOLGR *AUTO 2 0.5 2.5 6\n", "   A total of 20 atom triads will be searched",
       5},
      {"h9chain", "MOLGR *AUTO 2 0.5 1.5\n", " WARNING!!! STO(): point too close:   0.0000E+00\n", 6},
  };
  auto without_times = [](const std::string& text) {
    std::string out;
    for (const std::string& l : lines_of(text))
      if (l.find(" Elapsed CPU time") == std::string::npos) out += l + "\n";
    return out;
  };
  for (const Case& c : cases) {
    std::string screen, listing, cps, pth;
    for (const char* threads : {"1", "3", "8"}) {
      vqtest::EnvGuard env("OMP_NUM_THREADS", threads);
      setup(c.fixture, c.section);
      const auto r = vqeval();
      ASSERT_EQ(r.status, 0) << c.fixture << r.out;
      if (listing.empty()) {
        screen = without_times(r.out);
        listing = without_times(get("vq_eval.out"));
        cps = get("vq.cps");
        pth = get("vq.pth");
        EXPECT_NE(screen.find(c.shown), std::string::npos) << screen;
        const auto rows = lines_of(cps);  // a row per point, then the eigenvectors
        EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& l) { return l.size() >= 161; }),
                  long(c.points))
            << c.fixture;
        continue;
      }
      EXPECT_EQ(without_times(r.out), screen) << c.fixture << ", " << threads << " threads";
      EXPECT_EQ(without_times(get("vq_eval.out")), listing) << c.fixture << ", " << threads << " threads";
      EXPECT_EQ(get("vq.cps"), cps) << c.fixture << ", " << threads << " threads";
      EXPECT_EQ(get("vq.pth"), pth) << c.fixture << ", " << threads << " threads";
    }
  }
}

// The searches of a pool on three threads are those of one thread, in
// order, step tables included; when the axis flag changes between two
// hand-overs (as taking a point changes it), the searches after the change
// are those of the new flag.
TEST_F(Topo, SearchPoolHandsOutTheSearchesOfOneThread) {
  setup("water_dimer", "");
  vq::props::Eval ev;
  load(ev);
  ev.opt.numdx = 1;  // the frame decides the values (local or global atom routines)
  // The midpoints of the pairs of the first molecule and of its oxygen
  // with the other's atoms.
  const auto& at = ev.model.atoms;
  std::vector<Vec3> starts;
  for (auto [i, j] : {std::pair{1, 2}, {1, 3}, {2, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 4}})
    starts.push_back({(at.xa(i) + at.xa(j)) / 2, (at.ya(i) + at.ya(j)) / 2, (at.za(i) + at.za(j)) / 2});
  const std::size_t change = 3;
  std::array<std::vector<vq::topo::NewtonSearch>, 2> serial;
  for (int flags : {0, 1})
    for (const Vec3& x : starts) {
      ev.model.flags = flags;
      serial[std::size_t(flags)].push_back(vq::topo::newton_search(ev, x, 3));
    }
  int differ = 0;
  for (std::size_t k = 0; k < starts.size(); ++k) differ += serial[0][k].x != serial[1][k].x;
  EXPECT_GT(differ, 0);  // else the flag would test nothing
  for (bool hold : {false, true}) {
    ev.model.flags = 0;
    vq::topo::SearchPool pool(ev, 3, starts.size(), [&](std::size_t k) { return starts[k]; }, 3);
    pool.set_hold([&] { return hold; });
    for (std::size_t k = 0; k < starts.size(); ++k) {
      if (k == change) ev.model.flags = 1;
      const auto& s = pool.get(k);
      const auto& want = serial[k < change ? 0 : 1][k];
      EXPECT_EQ(s.x, want.x) << k;
      EXPECT_EQ(s.f, want.f) << k;
      EXPECT_EQ(s.h, want.h) << k;
      EXPECT_EQ(s.converged, want.converged) << k;
      EXPECT_EQ(s.shown, want.shown) << k;
      EXPECT_EQ(ev.model.flags, k < change ? 0 : 1);
    }
  }
  EXPECT_FALSE(serial[0][0].shown.empty());  // the step table of a search outside MOLGR
}

}  // namespace
