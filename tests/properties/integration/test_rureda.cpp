// The building blocks of the basin integration by rays: the Gauss-Legendre rule on
// an interval, the distance sort, the unit-cell map, the rays-file names,
// the RUREDA settings line, and the ray search on hydrogen atoms with
// exact 1s densities: the surface between two atoms, the march beyond the
// longest ray, a start outside the basin, an atom that owns no ray, and
// the density envelopes with their two warnings.
#include "integ_support.hpp"

#include <cmath>
#include <fstream>

#include "common/units.hpp"
#include "density/misc.hpp"
#include "properties/integration/rays.hpp"
#include "properties/integration/rureda.hpp"

namespace {

using namespace vq::integ;
using namespace integ_test;
using integ_test::kA0;

class Rays : public dens_test::InTempDir {
protected:
  // Hydrogen atoms at the given positions (Angstrom), beta spheres of 0.3 A.
  void hydrogens(const std::vector<std::array<double, 3>>& at) {
    std::vector<AtomSpec> spec;
    for (const auto& p : at) spec.push_back({"H", 1, p});
    iam_model(ev.model, spec);
    ev.model.betaspheres.allocatebetaspheres(ev.model.atoms.natoms);
    ev.model.betaspheres.betas.fill(0.3);
    ode.iznak = -1;
  }
  Ray ray(int atom, const Point3& u, double b, const RaySettings& s, const std::vector<int>& cluster) {
    return ray_length(ev, ode, 3, atom, u, b, s, cluster);
  }
  // The 1s density (atomic units) at r bohr, and the radius where it is rho.
  static double rho1s(double r) { return std::exp(-2.0 * r) / kPi; }
  static double radius_of(double rho) { return -0.5 * std::log(rho * kPi) * kA0; }

  vq::props::Eval ev;
  vq::topo::OdeState ode;
};

TEST(RayTools, GaussLegendreOnAnInterval) {
  std::vector<double> x, w;
  for (int n : {1, 3, 8, 50}) {
    gauleg_1(-0.5, 2.0, x, w, n);
    ASSERT_EQ(x.size(), std::size_t(n));
    for (int i = 1; i < n; ++i) EXPECT_LT(x[std::size_t(i - 1)], x[std::size_t(i)]);
    // Exact for degree 2n - 1: the integral of t^k over [-0.5, 2].
    for (int k = 0; k <= 2 * n - 1; ++k) {
      double s = 0;
      for (int i = 0; i < n; ++i) s += w[std::size_t(i)] * std::pow(x[std::size_t(i)], k);
      const double exact = (std::pow(2.0, k + 1) - std::pow(-0.5, k + 1)) / (k + 1);
      EXPECT_NEAR(s, exact, 1e-12 * std::max(1.0, std::abs(exact))) << n << " " << k;
    }
  }
}

TEST(RayTools, SortKeepsTheOrderOfEqualDistances) {
  std::vector<int> idx{1, 2, 3, 4, 5, 6};
  std::vector<double> d{0.0, 2.5, 1e30, 1.0, 2.5, 1.0};
  sortdist(idx, d);
  EXPECT_EQ(idx, (std::vector<int>{1, 4, 6, 2, 5, 3}));
  EXPECT_EQ(d, (std::vector<double>{0.0, 1.0, 1.0, 2.5, 2.5, 1e30}));
}

TEST(RayTools, PointsMappedIntoTheUnitCell) {
  // A triclinic cell, and a cubic one whose integer coordinates survive the
  // round trip to Cartesian and back exactly.
  vq::density::Cell triclinic, cubic;
  const double deg = kPi / 180.0;
  vq::density::ucell(triclinic, 7.0, 9.0, 11.0, 80.0 * deg, 95.0 * deg, 105.0 * deg);
  vq::density::ucell(cubic, 8.0, 8.0, 8.0, 90.0 * deg, 90.0 * deg, 90.0 * deg);
  struct Case {
    const vq::density::Cell* cell;
    Point3 in, out;
  };
  const Case cases[] = {
      {&triclinic, {0.25, 0.5, 0.75}, {0.25, 0.5, 0.75}}, {&triclinic, {-0.3, 1.2, 2.5}, {0.7, 0.2, 0.5}},
      {&triclinic, {-3.5, 0.1, 0.999}, {0.5, 0.1, 0.999}}, {&cubic, {-1.0, 1.0, -2.25}, {0.0, 0.0, 0.75}},
      {&cubic, {0.0, 2.0, -0.5}, {0.0, 0.0, 0.5}},
  };
  for (const Case& c : cases) {
    Point3 p{}, expect{};
    vq::density::rabs(*c.cell, c.in[0], c.in[1], c.in[2], p[0], p[1], p[2]);
    vq::density::rabs(*c.cell, c.out[0], c.out[1], c.out[2], expect[0], expect[1], expect[2]);
    const Point3 q = xyz2ucell(*c.cell, p);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(q[k], expect[k], 1e-12) << c.in[0] << " " << k;
  }
}

TEST_F(Rays, FileNamesStayDistinct) {
  hydrogens({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}});
  const char* labels[] = {"C(1A)", "C1A", "c(1a)", "N/2\\", "C1A_2", "", "C1A_2"};
  for (int i = 1; i <= 7; ++i) ev.model.labels.atlab(i) = labels[i - 1];
  const auto names = rays_file_names(ev.model);
  EXPECT_EQ(names, (std::vector<std::string>{"c1a_rureda.rays", "c1a_2_rureda.rays", "c1a_3_rureda.rays",
                                             "n2_rureda.rays", "c1a_2_5_rureda.rays", "_rureda.rays",
                                             "c1a_2_7_rureda.rays"}));
}

// STEP keeps a setting for 0; SPHERES pairs labels with numbers, skips
// words that are no label and stops when the counts differ.
TEST_F(Rays, SettingsLine) {
  hydrogens({{0, 0, 0}, {2, 0, 0}});
  RuredaState st;
  auto line = [&](const std::string& text) {
    parse(text);
    dcoderureda(ev, ode, st, 3);
  };
  line("RUREDA STEP 0 0 3");
  EXPECT_EQ(st.step, 0.0);
  EXPECT_EQ(st.accur, 0.001);
  EXPECT_EQ(st.rmax, 3.0);
  EXPECT_EQ(st.nmax, 20);
  EXPECT_EQ(ev.model.betaspheres.betas(2), 0.2);  // the first line's radii
  line("RUREDA STEP 0.02 0.005 0 2.6");
  EXPECT_EQ(st.step, 0.02);
  EXPECT_EQ(st.accur, 0.005);
  EXPECT_EQ(st.rmax, 3.0);
  EXPECT_EQ(st.nmax, 3);
  EXPECT_EQ(st.lss, 0);
  line("RUREDA spheres");
  EXPECT_EQ(st.lss, 1);
  EXPECT_EQ(ev.model.betaspheres.betas(1), 0.2);
  line("RUREDA SPHERES H(2) 0.7 Q(9) 0.1 h(1) 0.4");
  EXPECT_EQ(ev.model.betaspheres.betas(1), 0.4);
  EXPECT_EQ(ev.model.betaspheres.betas(2), 0.7);
  const std::string out = stop_message([&] { line("RUREDA SPHERES H(1) H(2) 0.5"); });
  EXPECT_NE(out.find("Error reading RUREDA SPHERES command"), std::string::npos) << out;
}

// The ready-made SPHERES lines read back as the radii they list (three
// decimals; a radius too large for the field in E form).
TEST_F(Rays, SpheresLinesReadBack) {
  std::vector<std::array<double, 3>> at;
  for (int i = 0; i < 12; ++i) at.push_back({1.5 * i, 0, 0});
  hydrogens(at);
  auto& m = ev.model;
  for (int i = 1; i <= 12; ++i) {
    m.labels.atlab(i) = "H(" + std::to_string(100 + i) + "AB";
    m.betaspheres.betas(i) = 0.3 + 0.0613 * i;
  }
  m.betaspheres.betas(5) = 0.95e20;
  prtbetaspheres(m);
  vq::units().close(8);
  std::vector<std::string> lines;
  std::ifstream in("vq_eval.out");
  for (std::string l; std::getline(in, l);)
    if (l.rfind("RUREDA spheres ", 0) == 0) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "RUREDA spheres H(101AB 0.361 H(102AB 0.423 H(103AB 0.484 H(104AB 0.545");
  RuredaState st;
  st.first = false;
  m.betaspheres.betas.fill(0.0);
  for (const auto& l : lines) {
    EXPECT_LE(l.size(), 78u);
    parse(l);
    dcoderureda(ev, ode, st, 3);
  }
  for (int i = 1; i <= 12; ++i)
    EXPECT_NEAR(m.betaspheres.betas(i), i == 5 ? 0.95e20 : 0.3 + 0.0613 * i, i == 5 ? 1e16 : 5e-4) << i;
}

TEST_F(Rays, SurfaceBetweenTwoAtoms) {
  hydrogens({{0, 0, 0}, {2, 0, 0}});
  const RaySettings s{0.05, 0.001, 5.0};
  const std::vector<int> cluster{1, 2};
  // Towards the other atom: the mid-plane, to the accuracy asked for.
  Ray r = ray(1, {1, 0, 0}, 0.3, s, cluster);
  EXPECT_TRUE(r.settled);
  EXPECT_NEAR(r.length, 1.0, 0.001);
  EXPECT_GT(r.forward, 10);
  EXPECT_GT(r.bisect, 3);
  // At 60 degrees the plane is 2 A away.
  r = ray(1, {0.5, std::sqrt(0.75), 0}, 0.3, s, cluster);
  EXPECT_NEAR(r.length, 2.0, 0.002);
  // Away from it the march reaches the longest ray: rmax exactly.
  r = ray(1, {-1, 0, 0}, 0.3, s, cluster);
  EXPECT_EQ(r.length, 5.0);
  EXPECT_EQ(r.bisect, 0);
  // A beta sphere beyond the surface: the start moves back into the basin.
  r = ray(1, {1, 0, 0}, 1.5, s, cluster);
  EXPECT_GT(r.back, 5);
  EXPECT_NEAR(r.length, 1.0, 0.001);
  // A beta sphere of 1e20 (no critical point found) starts at rmax.
  r = ray(1, {-1, 0, 0}, 0.95e20, s, cluster);
  EXPECT_EQ(r.length, 5.0);
}

TEST_F(Rays, AnAtomOnAnOccupiedSiteOwnsNoRay) {
  // Paths end at the first atom of the model within 0.1 A: the second atom
  // on the same site never captures one.
  hydrogens({{0, 0, 0}, {0, 0, 0}});
  const Ray r = ray(2, {0, 0, 1}, 0.3, {0.05, 0.001, 5.0}, {1, 2});
  EXPECT_FALSE(r.settled);
  EXPECT_EQ(r.length, 0.0);
  EXPECT_EQ(r.back, 5);  // 0.27 A in steps of 0.05 A
  // Its ray holds nothing.
  std::vector<double> nodes, weights, v;
  gauleg_1(0.0, 1.0, nodes, weights, 20);
  radint(ev, qtamprop, {2, 3, false}, {0, 0, 0}, r.length, {0, 0, 1}, nodes, weights, kBasinValues, v);
  ASSERT_EQ(v.size(), std::size_t(kBasinValues));
  for (double x : v) EXPECT_EQ(x, 0.0);
}

TEST_F(Rays, DensityEnvelopes) {
  hydrogens({{0, 0, 0}});
  const BasinIntegrand b{1, 3, false};
  const Point3 nuc{0, 0, 0}, u{0, 1, 0};
  struct Case {
    double length, r001, r002;
  };
  const double e001 = radius_of(0.001), e002 = radius_of(0.002);
  const Case cases[] = {
      {0.08, 0.08, 0.08},  // shorter than 0.1 A
      {1.2, 1.2, 1.2},     // ends before the 0.002 level
      {1.45, 1.45, e002},  // between the two levels
      {3.0, e001, e002},
  };
  for (const Case& c : cases) {
    Ray r;
    r.length = c.length;
    rays4volumes(ev, b, nuc, u, r, false);
    // The bisection stops within 1e-5 au of the level.
    const double slack = 1e-5 / (2.0 * 0.001) * kA0;
    EXPECT_NEAR(r.r001, c.r001, c.r001 == c.length ? 0.0 : slack) << c.length;
    EXPECT_NEAR(r.r002, c.r002, c.r002 == c.length ? 0.0 : slack) << c.length;
    EXPECT_TRUE(r.notes.empty());
  }
  // A bracket without a crossing gives its lower end and a warning; a
  // tolerance no bisection meets ends with the midpoint and a note.
  Ray r;
  EXPECT_EQ(refint(ev, b, nuc, u, 0.1, 0.2, 1e-5, 0.002, 0.5, r, false), 0.1);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0], " WARNING: problem with ray :: Rhot, rho values =    0.00200   0.50000");
  const double m = refint(ev, b, nuc, u, 1.3, 1.5, 0.0, 0.002, 0.0, r, true);
  // (The databank's hydrogen density is the 1s density to 3e-8.)
  EXPECT_NEAR(m, e002, 1e-7);
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_NE(r.notes[1].find("1.30000     1.50000"), std::string::npos) << r.notes[1];
  EXPECT_NE(r.notes[2].find("not reached"), std::string::npos) << r.notes[2];
  EXPECT_NEAR(rho1s(m / kA0), 0.002, 1e-10);
}

}  // namespace
