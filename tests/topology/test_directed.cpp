// The directed searches of the density's critical points (TRHO PAIRS,
// POINTS, LINE, GRID) and the profile along a line (TRHO PROFILE), on
// hydrogen atoms whose density (1s, e^(-2r)/pi per atom) is known in closed
// form.
#include "topology_support.hpp"

#include <regex>

#include "topology/cptable.hpp"
#include "topology/directed.hpp"
#include "topology/intline.hpp"

namespace {

using namespace topotest;
using namespace vq::topology;



double dist(const Vec3& a, const Vec3& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

class Directed : public TopoDir {
protected:
  // The fixture's second atom with the valence population q: its density
  // q e^(-2r)/pi.
  void weigh_second(double q) {
    std::string inp = get("vq.inp");
    const std::size_t at = inp.find("\n  1.0000  0.0000", inp.find("\nH(2)"));
    char buf[16];
    std::snprintf(buf, sizeof buf, "%8.4f", q);
    inp.replace(at + 1, 8, buf);
    put("vq.inp", inp);
  }
  std::string run_ok() {
    const auto r = vqbas();
    EXPECT_EQ(r.status, 0) << r.out;
    return get("vqbas.out");
  }
};

// A pair 2 A apart whose second atom carries 0.2 electron: along the axis
// rho = (e^(-2x) + 0.2 e^(-2(R-x)))/pi has its bond point at
// x = R/2 - ln(0.2)/4, 0.4024 bohr off the midpoint towards the light atom.
// Newton-Raphson limited to 3 steps of at most 0.1 bohr fails from the
// midpoint and from 0.4 of the way and finds it from 0.6; eigenvector
// following and the interaction line find the same point; eigenvector
// following to maxima finds each unique atom's nucleus first.
TEST_F(Directed, PairSearchesFindTheClosedFormBondPoint) {
  hydrogens({}, {{0.4, 0.5, 0.5}, {0.6, 0.5, 0.5}},
            "TRHO *pairs nr ail *debug nstep 3 nnb 4 rmax 5. th 2.5 pc 0\n"
            "TRHO *pairs nr ail *debug nstep 1 nnb 4 rmax 5. th 0\n"
            "TRHO *pairs ef bcp ail debug nstep 40 nnb 4 rmax 5. th 0\n"
            "TRHO *pairs an ail debug nstep 40 nnb 4 rmax 5. th 0\n"
            "TRHO *pairs ef ncp ail debug nstep 40 nnb 4 rmax 5. th 0\n"
            "TRHO *pairs nr ail debug nstep 40 nnb 4 rmax 5. th 1.9\n");
  weigh_second(0.2);
  const std::string out = run_ok();
  std::vector<std::string> runs;
  for (std::size_t at = out.find(" T O P O L O G I C A L"); at != std::string::npos;) {
    const std::size_t next = out.find(" T O P O L O G I C A L", at + 1);
    runs.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  ASSERT_EQ(runs.size(), 6u);

  const double R = 2.0 / kA0, x = R / 2 - std::log(0.2) / 4;
  const double rho = (std::exp(-2 * x) + 0.2 * std::exp(-2 * (R - x))) / kPi / std::pow(kA0, 3);
  for (const int i : {0, 2, 3}) {
    const std::string& run = runs[std::size_t(i)];
    EXPECT_NE(run.find(" CP N.   1 UNIQUE ATOM   1 H(1)     ---   2 H(2)     ( 0  0  0 ) =   2.000 ANG"),
              std::string::npos) << i;
    const auto radii = values_after(run, " BONDED RADII (ANG) OF A AND B");
    ASSERT_EQ(radii.size(), 1u) << i;
    EXPECT_NEAR(radii[0].at(0), x * kA0, 2e-4) << i;
    EXPECT_NEAR(radii[0].at(1), (R - x) * kA0, 2e-4) << i;
    EXPECT_NEAR(values_after(run, " PROPERTIES (RHO,GRHO,LAP)").at(0).at(0), rho, 1e-4 * rho) << i;
    // The pair (H(2), H(1)) repeats (H(1), H(2)): one pair investigated.
    EXPECT_NE(run.find(" NUMBER OF ATOM PAIRS INVESTIGATED:     1\n NUMBER OF UNIQUE CRIT. PTS. FOUND:     1"),
              std::string::npos) << i;
    // In the table the point's atoms: the nearer (the light one) first.
    EXPECT_NE(run.find(" (   2  H(2)      0  0  0   0.787  ANG )"), std::string::npos) << i;
  }
  // Newton-Raphson: the midpoint, 0.4 and 0.6 of the way, in that order.
  EXPECT_EQ(occurrences(runs[0], " SEARCH FOR CP BY DISPLACING THE STARTING POINT\n FROM THE MID-POINT OF THE INTERNUCLEAR AXIS"),
            2u);
  EXPECT_EQ(occurrences(runs[0], " CP HAS NOT BEEN FOUND"), 2u);
  EXPECT_NE(runs[0].find(" INTERATOMIC DISTANCE THRESHOLD (ANG)     :    2.50"), std::string::npos);
  // One step is too few from anywhere; a threshold of 0 keeps 2.5 A.
  EXPECT_NE(runs[1].find(" NO CP FOUND BETWEEN UNIQUE. ATOM    1H(1)    \n AND NEIGHBOR    2H  ( 0  0  0 ) AT DIST.(ANG)   2.000"),
            std::string::npos) << runs[1];
  EXPECT_NE(runs[1].find(" ********** NO CRITICAL POINTS FOUND **********"), std::string::npos);
  EXPECT_NE(runs[1].find(" INTERATOMIC DISTANCE THRESHOLD (ANG)     :    2.50"), std::string::npos);
  // The interaction line of a pair on an axis is straight.
  const auto bpl = values_after(runs[3], " BOND PATH LENGTH");
  ASSERT_EQ(bpl.size(), 1u);
  EXPECT_NEAR(bpl[0].at(0), 2.0, 1e-4);
  EXPECT_NEAR(values_after(runs[3], " RATIO BPL / RAB").at(0).at(0), 1.0, 1e-4);
  // Maxima: each unique atom's own nucleus, under the cut heading.
  EXPECT_NE(runs[4].find(" CP N.   1 UNIQUE ATOM   1 H(1)     --- \n"), std::string::npos) << runs[4];
  EXPECT_NE(runs[4].find(" CP N.   2 UNIQUE ATOM   2 H(2)     --- \n"), std::string::npos);
  const auto nna = values_after(runs[4], " NNA: DIST. (ANG) TO NEIGHB.NUC.");
  ASSERT_EQ(nna.size(), 2u);
  EXPECT_LT(nna[0].at(0), 1e-6);
  EXPECT_NEAR(nna[0].at(1), 2.0, 1e-6);
  EXPECT_EQ(occurrences(runs[4], " CP TYPE                        :  (3,-3)"), 2u);
  // A pair longer than the threshold is considered but not investigated.
  EXPECT_NE(runs[5].find(" TOTAL NUMBER OF PAIRS CONSIDERED         :       1"), std::string::npos);
  EXPECT_NE(runs[5].find(" ********** NO CRITICAL POINTS FOUND **********"), std::string::npos);
}

// Three atoms in a row, 1 A apart: the interaction line of the outer pair
// runs through the middle atom and crosses both bond points; a line along an
// axis is carried by the two other axes, an oblique one by two vectors
// perpendicular to it and to each other.
TEST_F(Directed, InteractionLineThroughAnAtom) {
  for (const Vec3& d : {Vec3{2, 0, 0}, Vec3{0, -1, 0}, Vec3{0, 0, 3}}) {
    const auto f = line_frame(d);
    for (const Vec3& e : f) EXPECT_EQ(std::abs(e[0]) + std::abs(e[1]) + std::abs(e[2]), 1.0);
    EXPECT_EQ(f[0][0] * f[1][0] + f[0][1] * f[1][1] + f[0][2] * f[1][2], 0.0);
    EXPECT_EQ(f[0][0] * d[0] + f[0][1] * d[1] + f[0][2] * d[2], 0.0);
  }
  EXPECT_EQ(line_frame({0, 2, 0})[0], (Vec3{1, 0, 0}));
  EXPECT_EQ(line_frame({0, 2, 0})[1], (Vec3{0, 0, 1}));
  const Vec3 d{0.3, -1.2, 0.7};
  const auto f = line_frame(d);
  for (const Vec3& e : {f[0], f[1]}) {
    EXPECT_NEAR(e[0] * e[0] + e[1] * e[1] + e[2] * e[2], 1.0, 1e-14);
    EXPECT_NEAR(e[0] * d[0] + e[1] * d[1] + e[2] * d[2], 0.0, 1e-14);
  }
  EXPECT_NEAR(f[0][0] * f[1][0] + f[0][1] * f[1][1] + f[0][2] * f[1][2], 0.0, 1e-14);

  hydrogens({}, {{0.4, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.6, 0.5, 0.5}}, "");
  Vqbas v;
  start(v);
  v.dergr = 2;
  const Vec3 a{4.0 / kA0, 5.0 / kA0, 5.0 / kA0}, b{6.0 / kA0, 5.0 / kA0, 5.0 / kA0};
  int found = 0, n = -1;
  double length = -1.0;
  std::vector<Vec3> points;
  testing::internal::CaptureStdout();
  parequ(v, a, b, found, 40, n, 1, points, length);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(found, 1);
  // The straight segment already fits: one iteration.
  EXPECT_NE(out.find(" THERE IS AN A-B INTERACTION LINE"), std::string::npos) << out;
  EXPECT_NEAR(length, 2.0 / kA0, 1e-9);
  // The two bond points (the middle atom's cusp gives no Newton point), in
  // order from a.
  ASSERT_GE(n, 2);
  ASSERT_EQ(points.size(), std::size_t(n));
  // Along the axis the bond point between the first two atoms (x from the
  // first, d = 1 A) is the root of -e^(-2x) + e^(-2(d-x)) + e^(-2(2d-x)).
  const double s = 1.0 / kA0;
  double lo = 0.1, hi = s - 0.1;
  for (int i = 0; i < 100; ++i) {
    const double m = (lo + hi) / 2;
    (-std::exp(-2 * m) + std::exp(-2 * (s - m)) + std::exp(-2 * (2 * s - m)) < 0 ? lo : hi) = m;
  }
  EXPECT_LT(dist(points.front(), {a[0] + lo, a[1], a[2]}), 1e-8);
  EXPECT_LT(dist(points.back(), {b[0] - lo, b[1], b[2]}), 1e-8);

  // The whole search: the outer pair's bond points were found by the
  // shorter pairs already (the same positions): two in all.
  hydrogens({}, {{0.4, 0.5, 0.5}, {0.5, 0.5, 0.5}, {0.6, 0.5, 0.5}},
            "TRHO *pairs an ail debug nstep 40 nnb 4 rmax 5. th 2.5\n");
  const std::string all = run_ok();
  EXPECT_NE(all.find(" NUMBER OF ATOM PAIRS INVESTIGATED:     3\n NUMBER OF UNIQUE CRIT. PTS. FOUND:     2"),
            std::string::npos) << all;
}

// POINTS: two starts reach the one bond point, a start where there is no
// density reaches nothing; LINE through atoms and through points; GRID
// start points counted through the debug listing of every search.
TEST_F(Directed, PointsLinesAndGrids) {
  hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}},
            "TRHO *points nr ail debug nstep 30 nnb 2 rmax 5 car\n"
            "  4.95 5.02 5.0\n"
            "  1.0 1.0 1.0\n"
            "  5.03 4.99 5.01\n"
            "TRHO *line nr ail debug nstep 30 nnb 2 rmax 5 0\n"
            " *atom H(1) 1\n"
            " *point fra 0.5 0.45 0.5 0.5 0.55 0.5\n"
            "TRHO *points nr ail debug nstep 30 nnb 2 rmax 5 car\n"
            "  1.0 1.0 1.0\n");
  const std::string out = run_ok();
  EXPECT_NE(out.find(" ***** STARTING POINT CARTESIAN XYZ (ANG) :      4.950     5.020     5.000"), std::string::npos);
  const char* summary = " STARTING POINT (ANG)             CRITICAL POINT (ANG)\n"
                        "   X      Y      Z            N.      X     Y       Z\n\n"
                        " 4.950  5.020  5.000          1    5.000  5.000  5.000\n"
                        " 1.000  1.000  1.000\n"
                        " 5.030  4.990  5.010          1    5.000  5.000  5.000\n";
  EXPECT_NE(out.find(summary), std::string::npos) << out;
  EXPECT_NE(out.find(" NUMBER OF ST. POINTS INVESTIGATED:     3\n NUMBER OF CRITICAL POINTS FOUND:       1"),
            std::string::npos);
  EXPECT_NE(out.find(" ***** NO CRITICAL POINTS FOUND MOVING FROM THE STARTING POINTS *****"), std::string::npos);
  // Its cluster gives the point its two atoms.
  EXPECT_NE(out.find(" CLUSTER OF ATOMS AROUND THE CP"), std::string::npos);
  EXPECT_NE(out.find(" (   1  H(1)      0  0  0   0.370  ANG )"), std::string::npos);

  // The atom line: 41 starts from H(1) to H(2), one point (by position).
  EXPECT_NE(out.find(" SEARCH ALONG LINE: UNIQUE ATOM   1 H(1)     ---   2 H(2)     (  0  0  0 )\n\n"
                     " DISTANCE =         0.7400 ANGSTROMS\n\n BOND LENGTH PERCENTAGE STEP =  2.5 %"),
            std::string::npos) << out;
  EXPECT_NE(out.find(" CP N.   1 UNIQUE ATOM   1 H(1)     ---   2 H(2)     ( 0  0  0 ) =   0.740 ANG"),
            std::string::npos);
  // The point line (fractional, then in Angstrom) crosses the bond at its midpoint.
  EXPECT_NE(out.find(" SEARCH THROUGH POINTS (FRACTIONAL):\n"
                     "                                   0.500000      0.450000      0.500000\n"
                     "                                   0.500000      0.550000      0.500000\n\n"
                     " SEARCH THROUGH POINTS  (ANGSTROMS):\n"
                     "                                    5.00000       4.50000       5.00000\n"
                     "                                    5.00000       5.50000       5.00000\n\n"
                     " DISTANCE =         1.0000 ANGSTROMS\n\n PERCENTAGE STEP    =  2.5 %"),
            std::string::npos) << out;
  EXPECT_EQ(occurrences(out, " NUMBER OF UNIQUE CRITICAL POINTS FOUND:     1"), 2u);
}

TEST_F(Directed, GridStartPoints) {
  struct Case {
    std::array<double, 9> grid;
    int starts;        // -1: the line is refused
    const char* says;  // what the refusal names
  };
  const Case cases[] = {
      {{0.49, 0.51, 0.01, 0.5, 0.5, 0.1, 0.5, 0.5, 0.1}, 3, ""},  // min = max on y and z: one value each
      {{0.49, 0.51, 0.03, 0.5, 0.5, 0.1, 0.5, 0.5, 0.1}, 2, ""},  // step above the range, at least half of it
      {{0.49, 0.51, 0.05, 0.5, 0.5, 0.1, 0.5, 0.5, 0.1}, 1, ""},  // less than half
      {{0.49, 0.51, 0.0, 0.5, 0.5, 0.1, 0.5, 0.5, 0.1}, -1, "STEP"},  // no step
      {{0.49, 0.51, 0.01, 0.5, 0.2, 0.1, 0.5, 0.5, 0.1}, -1, "THE MINIMUM 0.5 LIES ABOVE THE MAXIMUM 0.2"},
  };
  for (const Case& c : cases) {
    char section[400];
    std::snprintf(section, sizeof section,
                  "TRHO *grid nr ail *debug nstep 30 nnb 2 rmax 5\n %g %g %g\n %g %g %g\n %g %g %g\n", c.grid[0],
                  c.grid[1], c.grid[2], c.grid[3], c.grid[4], c.grid[5], c.grid[6], c.grid[7], c.grid[8]);
    hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}}, section);
    if (c.starts < 0) {
      const auto r = vqbas();
      EXPECT_EQ(r.status, 1) << section;
      EXPECT_NE((r.out + get("vqbas.out")).find(c.says), std::string::npos) << section << get("vqbas.out");
      continue;
    }
    const std::string out = run_ok();
    EXPECT_EQ(occurrences(out, " STEP   XYZ COMPONENTS"), std::size_t(c.starts)) << section;
    EXPECT_NE(out.find(" NUMBER OF UNIQUE CRITICAL POINTS FOUND:     1"), std::string::npos) << section;
  }
}

// PROFILE: rho, its Laplacian and the largest curvature along the line are
// the evaluator's; a step of 2 % gives 52 rows, to one step beyond B; a
// step of 0 only the headings; with atomic units the distances are bohr.
TEST_F(Directed, ProfileAgainstTheEvaluator) {
  hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}}, "");
  Vqbas v;
  start(v);
  SearchRequest& r = v.req;
  r.code = kTrho;
  r.mode = kProfile;
  r.nneigh = 10;
  r.cluster_radius = 10.0;
  r.line_kind = 1;
  r.frac_line = 0;
  const Vec3 a{4.0 / kA0, 4.8 / kA0, 5.0 / kA0}, b{6.0 / kA0, 5.2 / kA0, 5.1 / kA0};
  r.a = a;
  r.b = b;
  r.profile = 2;
  testing::internal::CaptureStdout();
  locate(v);
  std::string out = testing::internal::GetCapturedStdout();
  const std::size_t head = out.find("     DISTANCE              RHO             LAP(RHO)        LAMBDA(3)\n\n");
  ASSERT_NE(head, std::string::npos) << out;
  std::vector<std::string> rows;
  for (const std::string& l : lines(out.substr(head))) {
    if (numbers(l).size() == 4) rows.push_back(l);
  }
  ASSERT_EQ(rows.size(), 52u);
  const double d = dist(a, b);
  const double e5 = std::pow(kA0, 5);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double t = 0.02 * double(i);
    const Vec3 p{a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
    const auto block = evaluate(v, p, 2);
    const double lap = block[0] + block[4] + block[7];
    const auto got = numbers(rows[i]);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0], t * d * kA0, 1e-4);
    EXPECT_NEAR(got[1], block[9] / std::pow(kA0, 3), 1e-4);
    EXPECT_NEAR(got[2], lap / e5, 1e-4);
    EXPECT_GE(got[3] + 1e-4, lap / e5 / 3);  // the largest of three curvatures
  }
  EXPECT_NE(out.find(" DISTANCE =         2.0421 ANG"), std::string::npos);
  // Atomic units; a step of 0.
  v.par.units = 1;
  r.profile = 0;
  testing::internal::CaptureStdout();
  locate(v);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" DISTANCE =         3.8589 AU"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.rfind("LAMBDA(3)")), "LAMBDA(3)\n\n");
}

// A line request outside the atoms stops the run naming both numbers.
TEST_F(Directed, LineRequestsOutsideTheAtoms) {
  hydrogens({}, {{0.463, 0.5, 0.5}, {0.537, 0.5, 0.5}}, "");
  Vqbas v;
  start(v);
  SearchRequest& r = v.req;
  r.code = kTrho;
  r.nneigh = 4;
  r.cluster_radius = 5.0;
  r.line_kind = 0;
  struct Case {
    int mode, atom, neighbour;
    const char* message;
  };
  const Case cases[] = {
      {kLine, 3, 1, "IA1.GT.THAN.TOTAL NUMBER OF UNIQUE ATOMS: IA1 = 3, UNIQUE ATOMS = 2"},
      {kProfile, 1, 2, "NEIGHBOR NUMBER 2 IS BEYOND THE 1 ATOMS OF THE CLUSTER OF UNIQUE ATOM 1"},
  };
  for (const Case& c : cases) {
    r.mode = c.mode;
    r.atom = c.atom;
    r.neighbour = c.neighbour;
    const std::string out = fatal([&] { locate(v); });
    EXPECT_NE(out.find(std::string(" ERROR *** LOCATE *** ") + c.message), std::string::npos) << out;
  }
}

}  // namespace
