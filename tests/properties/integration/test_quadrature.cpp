// The atom-centred quadrature: radii and map scales by element, Becke and
// stockholder weights, the hydrogen 1s density and a promolecule integrated
// with every radial rule and partition, results independent of the thread
// count, and the QUADINT instruction.
#include "integ_support.hpp"

#include <cmath>
#include <random>

#include "properties/integration/quadrature.hpp"

namespace {

using namespace vq::integ;
using namespace integ_test;

void integrate_all(vq::density::Model& m) {
  m.integrateatoms.naint = m.atoms.natoms;
  for (int i = 1; i <= m.atoms.natoms; ++i) m.integrateatoms.ninta(i) = i;
}

class Quadrature : public dens_test::InTempDir {};

TEST_F(Quadrature, RadiiAndMapScalesByElement) {
  EXPECT_EQ(sbradius(1), 0.4724314971447308);
  EXPECT_EQ(sbradius(9), sbradius(1));
  EXPECT_EQ(sbradius(54), 1.3228081920052464);
  EXPECT_EQ(sbradius(22), sbradius(54));
  EXPECT_DOUBLE_EQ(2.0 * sbradius(6) * kA0, 0.70);   // the "rBS=" of carbon
  EXPECT_DOUBLE_EQ(2.0 * sbradius(37) * kA0, 2.35);
  EXPECT_DOUBLE_EQ(2.0 * sbradius(52) * kA0, 1.40);
  const std::pair<int, double> xi[] = {{1, 0.8},  {2, 0.9},  {3, 1.8},  {6, 1.1},
                                       {19, 1.5}, {27, 1.2}, {32, 1.0}, {36, 0.9}};
  for (const auto& [z, v] : xi) EXPECT_EQ(zetam4(z), v) << z;
  for (int z = 1; z <= 30; ++z) {
    const bool first_groups = z == 3 || z == 4 || z == 11 || z == 12 || z == 19 || z == 20;
    EXPECT_EQ(getalpha(z), first_groups ? 7.0 : 5.0) << z;
  }

  const std::pair<std::function<void()>, const char*> fatal[] = {
      {[] { sbradius(2); }, "Bragg-Slater radius is not available for element N.  2"},
      {[] { sbradius(0); }, "Bragg-Slater radius is not available for element N.  0"},
      {[] { zetam4(37); }, " ZetaM4 :: element number   37 is not supported..."},
      {[] { getalpha(31); }, " GetAlpha:: element number   31 is not supported..."},
  };
  for (const auto& [f, text] : fatal) EXPECT_NE(stop_message(f).find(text), std::string::npos) << text;
}

TEST_F(Quadrature, BeckeAndStockholderWeights) {
  double mu = -1.0;
  EXPECT_EQ(sbecke(mu), 1.0);
  mu = 1.0;
  EXPECT_EQ(sbecke(mu), 0.0);
  mu = 0.0;
  EXPECT_EQ(sbecke(mu), 0.5);

  vq::density::Model m;
  iam_model(m, kMolecule);
  m.quadpar = {1, 2, 6, 1};
  // quad3dint fills the distance table; integrate a constant to have it.
  std::vector<double> r;
  const int n = m.atoms.natoms;
  vq::density::AtomDist& ad = m.atomdist;
  ad.allocateatomdist(n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      ad.rab(i, j) = float(std::hypot(m.atoms.xa(i) - m.atoms.xa(j), m.atoms.ya(i) - m.atoms.ya(j),
                                      m.atoms.za(i) - m.atoms.za(j)));
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-4.0, 4.0);
  for (int t = 0; t < 50; ++t) {
    const double x = u(gen), y = u(gen), z = u(gen);
    double s = 0;
    for (int a = 1; a <= n; ++a) s += beckeweight(m, a, x, y, z);
    EXPECT_NEAR(s, 1.0, 1e-14);
  }
  // On a nucleus its own cell takes the whole weight.
  const double at2[3] = {m.atoms.xa(2) / kA0, m.atoms.ya(2) / kA0, m.atoms.za(2) / kA0};
  EXPECT_DOUBLE_EQ(beckeweight(m, 2, at2[0], at2[1], at2[2]), 1.0);
  EXPECT_EQ(beckeweight(m, 1, at2[0], at2[1], at2[2]), 0.0);
  // Atoms left out of the mask take no part; one atom left takes everything;
  // with none left the weight is 0, not 0/0.
  m.atoms.jmask(1) = 0;
  m.atoms.jmask(3) = 0;
  m.atoms.jmask(4) = 0;
  EXPECT_EQ(beckeweight(m, 2, 3.0, -1.0, 0.5), 1.0);
  EXPECT_EQ(beckeweight(m, 1, 3.0, -1.0, 0.5), 0.0);
  m.atoms.jmask(2) = 0;
  EXPECT_EQ(beckeweight(m, 2, 3.0, -1.0, 0.5), 0.0);
  ad.deallocateatomdist();
  m.atoms.jmask.fill(1);

  // Stockholder weights.
  u = std::uniform_real_distribution<double>(-5.0, 5.0);
  for (int t = 0; t < 30; ++t) {
    const double x = u(gen), y = u(gen), z = u(gen);
    double s = 0;
    for (int a = 1; a <= m.atoms.natoms; ++a) {
      const double w = stockweight(m, a, x, y, z);
      EXPECT_GE(w, 0.0);
      s += w;
    }
    EXPECT_NEAR(s, 1.0, 1e-13);
  }
  // The promolecule: the sum of the free atoms; a point far out where it
  // underflows gets weight 0; an atom outside the mask has weight 0.
  double ri = 0, rs = 0;
  promol(m, 2, 0.3, 0.2, 0.1, ri, rs);
  double sum = 0;
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    double rj = 0, dummy = 0;
    promol(m, a, 0.3, 0.2, 0.1, rj, dummy);
    sum += rj;
  }
  EXPECT_DOUBLE_EQ(rs, sum);
  EXPECT_GT(ri, 0.0);
  EXPECT_EQ(stockweight(m, 1, 5000.0, 0.0, 0.0), 0.0);
  // The evaluator of the quadrature gives promol's values, bit for bit.
  const Promolecule pm(m);
  for (int t = 0; t < 20; ++t) {
    const double x = u(gen), y = u(gen), z = u(gen);
    double a = 0, b = 0, c = 0, d = 0;
    promol(m, 1 + t % 4, x, y, z, a, b);
    pm.density(m, 1 + t % 4, x, y, z, c, d);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_EQ(pm.stockweight(m, 1 + t % 4, x, y, z), stockweight(m, 1 + t % 4, x, y, z));
  }
  m.atoms.jmask(3) = 0;
  EXPECT_EQ(stockweight(m, 3, 1.9 / kA0, 1.1 / kA0, 0.1 / kA0), 0.0);
  double s = 0;
  for (int a = 1; a <= m.atoms.natoms; ++a) s += stockweight(m, a, 0.4, 0.7, -0.2);
  EXPECT_NEAR(s, 1.0, 1e-14);
}

TEST_F(Quadrature, HydrogenOneSEveryRadialRule) {
  vq::density::Model m;
  iam_model(m, {{"H", 1, {0.3, -0.2, 0.1}}});
  integrate_all(m);
  // rho = exp(-2r)/pi about the nucleus (bohr): one electron.
  const Integrand h1s = [](vq::density::Model&, const QuadAtom& at, double x, double y, double z,
                           std::span<double> v) {
    const double r = std::hypot(x - at.center[0], y - at.center[1], z - at.center[2]);
    v[0] = std::exp(-2.0 * r) / kPi;
    // A Gaussian off the centre: pi^(3/2) over space.
    const double dx = x - at.center[0] - 0.4, dy = y - at.center[1] + 0.2, dz = z - at.center[2];
    v[1] = std::exp(-(dx * dx + dy * dy + dz * dz));
  };
  for (int rule = 1; rule <= 3; ++rule) {
    m.quadpar = {rule, 75, 302, 0};
    std::vector<double> res;
    const QuadAtom last = quad3dint(m, h1s, 2, res);
    EXPECT_EQ(last.atint, 1);
    EXPECT_NEAR(res[0], 1.0, rule == 3 ? 1e-7 : 1e-10) << rule;
    EXPECT_NEAR(res[1], std::pow(kPi, 1.5), 1e-3) << rule;
    EXPECT_FALSE(m.atomdist.rab.allocated());
  }
  // An angular count that is no grid size is rounded up in quadpar.
  m.quadpar = {1, 20, 100, 0};
  std::vector<double> res;
  quad3dint(m, h1s, 2, res);
  EXPECT_EQ(m.quadpar.angular_points, 110);
  // No atom to integrate: zeros, and the integrand is never called.
  m.integrateatoms.naint = 0;
  int calls = 0;
  quad3dint(m, [&](vq::density::Model&, const QuadAtom&, double, double, double, std::span<double>) { ++calls; }, 3,
            res);
  EXPECT_EQ(res, std::vector<double>(3, 0.0));
  EXPECT_EQ(calls, 0);
}

TEST_F(Quadrature, PromoleculeGivesItsElectronsWithEveryPartition) {
  vq::density::Model m;
  iam_model(m, kMolecule);
  integrate_all(m);
  const double electrons = 8 + 6 + 7 + 1;
  // e/A^3 to e/bohr^3.  The free atoms of the databank hold their electrons
  // to 5e-8 (22 - 1.05e-6); the Becke cells add 1.3e-4 at 40 x 110 points.
  const Integrand total = [](vq::density::Model& w, const QuadAtom&, double x, double y, double z,
                             std::span<double> v) {
    double ri = 0, rs = 0;
    promol(w, 0, x * kA0, y * kA0, z * kA0, ri, rs);
    v[0] = rs * kA0 * kA0 * kA0;
  };
  const Integrand own = [](vq::density::Model& w, const QuadAtom& at, double x, double y, double z,
                           std::span<double> v) {
    double ri = 0, rs = 0;
    promol(w, at.atint, x * kA0, y * kA0, z * kA0, ri, rs);
    v[0] = ri * kA0 * kA0 * kA0;
  };
  struct Case {
    int rule, partition;
    const Integrand* f;
    double tol;
  };
  const Case cases[] = {{1, 0, &own, 2e-6}, {3, 0, &own, 2e-6}, {2, 1, &total, 3e-4}, {2, 2, &total, 2e-6}};
  for (const Case& c : cases) {
    m.quadpar = {c.rule, 40, 110, c.partition};
    std::vector<double> res;
    quad3dint(m, *c.f, 1, res);
    EXPECT_NEAR(res[0], electrons, c.tol) << c.rule << " " << c.partition;
  }
}

TEST_F(Quadrature, ThreadsDoNotChangeTheResult) {
  vq::density::Model m;
  iam_model(m, kMolecule);
  integrate_all(m);
  m.quadpar = {2, 16, 26, 2};
  const Integrand f = [](vq::density::Model& w, const QuadAtom& at, double x, double y, double z,
                         std::span<double> v) {
    double ri = 0, rs = 0;
    promol(w, 0, x * kA0, y * kA0, z * kA0, ri, rs);
    v[0] = rs;
    v[1] = rs * (x - at.center[0]);
  };
  std::vector<double> one, three;
  quad3dint(m, f, 2, one, 1);
  quad3dint(m, f, 2, three, 3);
  EXPECT_EQ(one, three);
}

TEST_F(Quadrature, QuadintInstruction) {
  vq::density::Model m;
  iam_model(m, {{"H", 1, {0, 0, 0}}});
  struct Case {
    const char* line;
    vq::density::Quadpar expect;
    bool reset;
  };
  const Case cases[] = {
      {"QUADINT", {0, 180, 194, 0}, false},
      {"QUADINT 3 75 300 *BECKE *STOCK", {3, 75, 302, 2}, true},
      {"QUADINT iqt 2 Nrad 50 Nang 194 Becke *Stock", {2, 50, 194, 2}, false},
      {"QUADINT 1 -5 1 *stock BECKE *becke", {1, 180, 6, 1}, true},
  };
  for (const Case& c : cases) {
    parse(c.line);
    testing::internal::CaptureStdout();
    dcodequad(m);
    const std::string screen = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.quadpar.radial_rule, c.expect.radial_rule) << c.line;
    EXPECT_EQ(m.quadpar.radial_points, c.expect.radial_points) << c.line;
    EXPECT_EQ(m.quadpar.angular_points, c.expect.angular_points) << c.line;
    EXPECT_EQ(m.quadpar.partition, c.expect.partition) << c.line;
    EXPECT_EQ(screen.find("reset from") != std::string::npos, c.reset) << c.line << screen;
  }
  const std::string text = listing();
  EXPECT_NE(text.find("\n\n Input value of NANG for Lebedev quadrature reset from   300 to   302\n \n"),
            std::string::npos);
  EXPECT_NE(text.find(" Quadrature integration parameters : \n"
                      "   3D space partitioning    = Stockholder\n"
                      "   radial  quadrature type  = Euler-Maclaurin-Mura-Knowles      \n"
                      "   number of radial points  =     75\n"
                      "   angular quadrature type  = Lebedev-Laikov\n"
                      "   number of angular points =    302\n"),
            std::string::npos)
      << text.substr(0, 2000);

  // More radial points than the work arrays hold; a rule outside 1..3.
  parse("QUADINT 2 201 194");
  EXPECT_NE(stop_message([&] { dcodequad(m); }).find("201 radial points; at most 200"), std::string::npos);
  m.quadpar = {4, 50, 194, 0};
  m.integrateatoms.naint = 1;
  m.integrateatoms.ninta(1) = 1;
  std::vector<double> res;
  EXPECT_NE(stop_message([&] {
              quad3dint(m, [](vq::density::Model&, const QuadAtom&, double, double, double, std::span<double>) {}, 1,
                        res);
            }).find(" Quad3DInt:: Unknown radial quadrature type..."),
            std::string::npos);
  EXPECT_FALSE(m.atomdist.rab.allocated());
}

}  // namespace
