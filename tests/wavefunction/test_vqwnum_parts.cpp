// The pieces of vqwnum in-process: the density at a point against closed
// forms, the free atoms of the databank, the partition weights, the radial
// scales and grid sizes, the plane waves against their direct form, the
// quadrature on integrands of known integral, and the cell matrices.
#include "wave_fixture.hpp"

#include <cmath>
#include <fstream>
#include <sstream>
#include <numbers>
#include <random>

#include "common/error.hpp"
#include "common/obank.hpp"
#include "common/units.hpp"
#include "properties/integration/radial.hpp"
#include "wavefunction/orbitals.hpp"
#include "wavefunction/planewave.hpp"
#include "wavefunction/promolecule.hpp"
#include "wavefunction/quadrature.hpp"
#include "wavefunction/vqwnum.hpp"
#include "wavefunction/wfn.hpp"

namespace {

using namespace vq::wave;
using vq::Mat3;
using vq::Vec3;
using wavetest::WorkDir;

constexpr double pi = std::numbers::pi;

class Wnum : public WorkDir {
public:
  static OrbitalStore store_of(const std::string& name, bool gaussian = true) {
    const std::string file = fixture(name);
    return make_store(gaussian ? read_aimpac(file, WavProgram::num, 12)
                               : read_molden(file, 12, WavProgram::num, nullptr));
  }
  static std::vector<QuadCentre> centres_of(const OrbitalStore& s) {
    std::vector<QuadCentre> c;
    for (const Centre& a : s.centres) c.push_back({{a.x, a.y, a.z}, a.charge, a.name});
    return c;
  }
};

// One centre holding a primitive of every type code, written out of code
// order; orbital m is primitive m alone (occupation 1), so that its density
// is the square of that primitive's angular factor times exp(-alpha r^2).
const std::vector<int> every_type = {20, 1, 7, 14, 2, 11, 5, 19, 3, 8, 16, 4, 13, 6, 18, 9, 12, 10, 17, 15, 1};
double every_type_exponent(std::size_t m) { return 0.4 + 0.05 * double(m); }

void put_every_type(const std::string& name) {
  std::vector<double> ex;
  std::vector<wavetest::WfnOrbital> orbitals;
  for (std::size_t m = 0; m < every_type.size(); ++m) {
    ex.push_back(every_type_exponent(m));
    std::vector<double> c(every_type.size(), 0.0);
    c[m] = 1.0;
    orbitals.push_back({1.0, -1.0, c});
  }
  std::ofstream(name) << wavetest::aimpac_text({{"X", 1, 0.3, -0.2, 0.1, 6.0}},
                                               std::vector<int>(every_type.size(), 1), every_type, ex, orbitals);
}

// The primitive m of that file at p (bohr).
double every_type_value(std::size_t m, const Vec3& p) {
  const double dx = p[0] - 0.3, dy = p[1] + 0.2, dz = p[2] - 0.1, r2 = dx * dx + dy * dy + dz * dz;
  const auto& k = type_powers[std::size_t(every_type[m])];
  return std::pow(dx, k[0]) * std::pow(dy, k[1]) * std::pow(dz, k[2]) * std::exp(-every_type_exponent(m) * r2);
}

TEST_F(Wnum, EveryGaussianTypeCodeAndTheRegrouping) {
  const std::vector<int>& types = every_type;
  put_every_type("one.wfn");
  OrbitalStore s = make_store(read_aimpac("one.wfn", WavProgram::num, 12));
  const Vec3 p{1.1, -0.7, 0.45};
  rloc(s, p);
  double total = 0.0;
  for (std::size_t m = 0; m < types.size(); ++m) {
    const double chi = every_type_value(m, p);
    SCOPED_TRACE(types[m]);
    EXPECT_NEAR(prop(s, -int(m + 1), 1), chi, 1e-15);
    EXPECT_NEAR(prop(s, int(m + 11), 1), chi * chi, 1e-15);
    total += chi * chi;
  }
  for (int code = 1; code <= 10; ++code) EXPECT_NEAR(prop(s, code, 1), total, 1e-14);
  // One centre holds all the density: its one-centre share is rho - rho.
  EXPECT_NEAR(prop(s, 0, 1), 0.0, 1e-15);
  EXPECT_THROW(prop(s, -22, 1), vq::Error);
  EXPECT_THROW(prop(s, 32, 1), vq::Error);
  EXPECT_THROW(prop(s, 0, 2), vq::Error);
}

// The independent evaluator of the theoretical route (tools/wfn_density.py)
// reads the type codes in the order of the programs: on the file above its
// density is the sum of the closed forms at points where the f functions
// differ, and NWChem's HF in cc-pVTZ (f functions) holds its 10 electrons.
TEST_F(Wnum, IndependentEvaluatorReadsTheTypeCodesInOrder) {
  const std::string tool = std::string(VQ_SOURCE_DIR) + "/tools/wfn_density.py";
  put_every_type("one.wfn");
  const double bohr = 0.529177210903;  // the tool's
  for (const Vec3& p : {Vec3{1.1, -0.7, 0.45}, Vec3{-0.6, 0.9, 1.3}, Vec3{0.9, 0.4, -1.0}}) {
    const auto r = vqtest::run_program("/usr/bin/python3", {tool, "one.wfn", std::to_string(p[0] * bohr),
                                                             std::to_string(p[1] * bohr), std::to_string(p[2] * bohr)});
    ASSERT_EQ(r.status, 0) << r.out;
    std::istringstream in(r.out);
    double x = 0.0, y = 0.0, z = 0.0, rho = 0.0;
    ASSERT_TRUE(in >> x >> y >> z >> rho) << r.out;
    // The point as the tool printed it (six decimals), in bohr.
    const Vec3 q{x / bohr, y / bohr, z / bohr};
    double total = 0.0;
    for (std::size_t m = 0; m < every_type.size(); ++m) total += std::pow(every_type_value(m, q), 2);
    EXPECT_NEAR(rho, total / (bohr * bohr * bohr), 1e-6) << r.out;
  }
  const auto e = vqtest::run_program("/usr/bin/python3", {tool, fixture("hf.wfn"), "--electrons"});
  ASSERT_EQ(e.status, 0) << e.out;
  EXPECT_EQ(e.out, "10.000000\n");
}

TEST_F(Wnum, SlaterTypeDensitiesInClosedForm) {
  // Hydrogen 1s: rho = exp(-2 r) / pi, and N at the nucleus.
  OrbitalStore h = store_of("h1s.molden", false);
  rloc(h, {0.0, 0.0, 0.0});
  EXPECT_NEAR(prop(h, -1, 1), 0.5641895835, 1e-10);
  for (const double r : {0.0, 0.3, 1.0, 2.5, 7.0}) {
    rloc(h, {r * 0.6, -r * 0.8, 0.0});
    EXPECT_NEAR(prop(h, 6, 1), std::exp(-2.0 * r) / pi, 1e-10 * std::exp(-2.0 * r));
  }
  // Minimal H2, the doubly occupied bonding orbital: code 11 is 2 psi^2.
  OrbitalStore h2 = store_of("h2sto.molden", false);
  const Vec3 p{0.3, 0.2, 0.1};
  rloc(h2, p);
  const double psi =
      0.5340736 * 0.5641895835 * (std::exp(-std::hypot(0.3, 0.2, 0.1 - 0.7)) + std::exp(-std::hypot(0.3, 0.2, 0.8)));
  EXPECT_NEAR(prop(h2, -1, 1), psi, 1e-9);
  EXPECT_NEAR(prop(h2, 11, 1), 2.0 * psi * psi, 1e-9);
  EXPECT_NEAR(prop(h2, 6, 1), 2.0 * psi * psi, 1e-9);
  EXPECT_THROW(prop(h2, 0, 1), vq::Error);
}

TEST_F(Wnum, FreeAtomsOfTheDatabank) {
  int unit = 0, ierr = 0;
  std::string bank;
  vq::obank(unit, bank, ierr);
  ASSERT_EQ(ierr, 0) << bank;
  // Hydrogen: exp(-2 r) / pi; every atom holds Z electrons, also by quadrature.
  const BankAtom h = read_bank_atom(unit, 1);
  for (const double r : {0.0, 0.5, 2.0}) EXPECT_NEAR(h.density(r), std::exp(-2.0 * r) / pi, 1e-7);
  const vq::integ::RadialGrid g = vq::integ::becke_map(vq::integ::gauleg(150), 0.5);
  for (const int z : {1, 6, 8, 26, 53}) {
    const BankAtom a = read_bank_atom(unit, z);
    double n = 0.0;
    for (std::size_t i = 0; i < g.r.size(); ++i) n += g.w[i] * 4.0 * pi * g.r[i] * g.r[i] * a.density(g.r[i]);
    SCOPED_TRACE(a.symbol);
    EXPECT_EQ(a.electrons(), double(z));
    EXPECT_NEAR(n, double(z), 2e-6 * z);
  }
  EXPECT_THROW(read_bank_atom(unit, 150), vq::Stop);
  vq::units().close(unit);
}

TEST_F(Wnum, PartitionWeightsAddUpToOne) {
  PointEvaluator water(store_of("h2o.wfn"));
  const std::vector<QuadCentre> centres = centres_of(water.store());
  BeckePartition becke(centres);
  EXPECT_NEAR(becke.rab(1, 2), 2 * 1.43090052, 1e-12);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int t = 0; t < 20; ++t) {
    const Vec3 p{u(rng), u(rng), u(rng)};
    double sb = 0.0, ss = 0.0;
    for (int a = 0; a < 3; ++a) {
      sb += becke.weight(a, p);
      ss += water.stockweight(a + 1, p);
    }
    EXPECT_NEAR(sb, 1.0, 1e-14);
    EXPECT_NEAR(ss, 1.0, 1e-14);
    // Codes 1 and 2 of ato give the same share, 4 the share of the density.
    const double own = water.ato(1, 1, p), promol = water.ato(2, 1, p), rho = water.ato(6, 1, p);
    EXPECT_NEAR(own / promol, water.stockweight(1, p), 1e-14);
    EXPECT_NEAR(water.ato(3, 1, p), rho - promol, 1e-14);
    EXPECT_NEAR(water.ato(4, 1, p), rho * own / promol, 1e-14);
    EXPECT_NEAR(water.ato(5, 1, p), rho * own / promol - own, 1e-14);
  }
  // Near a nucleus its own cell holds everything.
  EXPECT_NEAR(becke.weight(0, {0.0, 0.0, 0.25}), 1.0, 1e-9);
  EXPECT_EQ(becke.weight(1, {0.0, 0.0, 0.25}), 0.0);
  // One centre: weight 1; two centres at one place are refused by name.
  EXPECT_EQ(BeckePartition({centres[0]}).weight(0, {5.0, 1.0, 2.0}), 1.0);
  EXPECT_THROW(BeckePartition({centres[0], centres[1], centres[1]}), vq::Stop);
}

TEST_F(Wnum, GridSizesAndElementScales) {
  const std::pair<int, int> sizes[] = {{-3, 6}, {0, 6}, {6, 6}, {7, 14}, {590, 590}, {591, 770}, {5295, 5810},
                                       {6000, 5810}};
  for (const auto& [n, want] : sizes) EXPECT_EQ(lebedev_check(n), want) << n;
  for (const int n : {6, 770, 5810}) {
    const auto g = lebedev(n);
    double w = 0.0;
    for (const auto& q : g) w += q.w;
    EXPECT_EQ(int(g.size()), n);
    EXPECT_NEAR(w, 1.0, 1e-13);
  }
  EXPECT_THROW(lebedev(591), vq::Stop);

  EXPECT_DOUBLE_EQ(sbradius(6), 0.6614041468724381);
  EXPECT_DOUBLE_EQ(sbradius(1), 0.4724315334803129);
  EXPECT_DOUBLE_EQ(sbradius(53), 1.3228082937448762);
  EXPECT_DOUBLE_EQ(sbradius(52), 1.3228082937448762);
  for (const int z : {2, 0, -1}) EXPECT_THROW(sbradius(z), vq::Stop) << z;
  EXPECT_EQ(zetam4(1), 0.8);
  EXPECT_EQ(zetam4(19), 1.5);
  EXPECT_EQ(zetam4(36), 0.9);
  EXPECT_EQ(zetam4(37), 1.5);
  EXPECT_EQ(zetam4(92), 1.5);
  EXPECT_EQ(getalpha(3), 7.0);
  EXPECT_EQ(getalpha(6), 5.0);
  EXPECT_EQ(getalpha(30), 5.0);
  EXPECT_EQ(getalpha(31), 7.0);
}

// The powers of exp(2 pi i x) against one cosine and sine per reflection,
// also far from the origin and for large indices.
TEST_F(Wnum, PlaneWavesAgainstTheirDirectForm) {
  std::vector<Hkl> hkl;
  for (int h = -70; h <= 70; h += 7)
    for (int k = -40; k <= 40; k += 9)
      for (int l = -60; l <= 60; ++l) hkl.push_back({h, k, l});
  hkl.push_back({0, 0, 0});
  hkl.push_back({3, -2, 65});
  PlaneWaves waves(hkl);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-4.0, 4.0);
  std::vector<double> acc(2 * hkl.size());
  double worst = 0.0;
  for (int t = 0; t < 5; ++t) {
    const Vec3 x{u(rng), u(rng), u(rng)};
    const double c = 0.37 + t;
    std::fill(acc.begin(), acc.end(), 0.0);
    waves.add(x, c, acc);
    for (std::size_t j = 0; j < hkl.size(); ++j) {
      const double arg = 2.0 * pi * (hkl[j][0] * x[0] + hkl[j][1] * x[1] + hkl[j][2] * x[2]);
      worst = std::max(worst, std::abs(acc[j] - c * std::cos(arg)) / c);
      worst = std::max(worst, std::abs(acc[hkl.size() + j] - c * std::sin(arg)) / c);
    }
  }
  EXPECT_LT(worst, 1e-12);
}

// A normalised Gaussian away from the centres integrates to 1 under every
// radial rule and partition (each centre's grid takes the whole function
// when there is no partition).
TEST_F(Wnum, QuadratureOfAKnownIntegral) {
  class Gaussian : public Integrand {
  public:
    void add(const Vec3& p, double w, std::span<double> acc) override {
      const double a = 1.3, d2 = std::pow(p[0] - 0.4, 2) + std::pow(p[1] + 0.9, 2) + std::pow(p[2] - 0.2, 2);
      acc[0] += w * std::pow(a / pi, 1.5) * std::exp(-a * d2);
      acc[1] += w;
    }
  };
  PointEvaluator water(store_of("h2o.wfn"));
  const std::vector<QuadCentre> centres = centres_of(water.store());
  const std::vector<int> all{0, 1, 2};
  BeckePartition becke(centres);
  NoPartition none;
  Gaussian g;
  std::vector<double> out(2);
  for (const int iqt : {1, 2, 3}) {
    SCOPED_TRACE(iqt);
    quad3dint({iqt, 80, 590, 1, false}, centres, all, becke, g, out);
    EXPECT_NEAR(out[0], 1.0, 1e-7);
    quad3dint({iqt, 80, 590, 0, false}, centres, all, none, g, out);
    EXPECT_NEAR(out[0], 3.0, 3e-7);
  }
  // No radial points: nothing; an unknown rule and too many points stop.
  quad3dint({1, 0, 590, 1, false}, centres, all, becke, g, out);
  EXPECT_EQ(out, (std::vector<double>{0.0, 0.0}));
  EXPECT_THROW(quad3dint({4, 70, 590, 1, false}, centres, all, becke, g, out), vq::Stop);
  EXPECT_THROW(quad3dint({1, 201, 590, 1, false}, centres, all, becke, g, out), vq::Stop);
}

TEST_F(Wnum, CellMatricesAndStartLabels) {
  ASSERT_EQ(vq::units().open(30, "listing.txt", {vq::Status::unknown, vq::Form::formatted}), 0);
  const CellMatrices cube = tranmat({10.0, 12.0, 14.0, 90.0, 90.0, 90.0});
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      EXPECT_EQ(cube.r[i][j], i == j ? 10.0 + 2.0 * double(i) : 0.0);
      EXPECT_NEAR(cube.rinv[i][j], i == j ? 1.0 / (10.0 + 2.0 * double(i)) : 0.0, 1e-17);
    }
  // An oblique cell: the columns of r have the cell's lengths and angles,
  // and r(3,3) = V / (a b sin(gamma)).
  const std::array<double, 6> cell{7.0, 8.0, 9.0, 75.0, 85.0, 100.0};
  const CellMatrices m = tranmat(cell);
  auto col = [&](std::size_t j) { return Vec3{m.r[0][j], m.r[1][j], m.r[2][j]}; };
  auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const double d = pi / 180.0;
  EXPECT_NEAR(dot(col(1), col(2)), 8.0 * 9.0 * std::cos(75.0 * d), 1e-12);
  EXPECT_NEAR(dot(col(0), col(2)), 7.0 * 9.0 * std::cos(85.0 * d), 1e-12);
  EXPECT_NEAR(dot(col(0), col(1)), 7.0 * 8.0 * std::cos(100.0 * d), 1e-12);
  EXPECT_NEAR(std::sqrt(dot(col(2), col(2))), 9.0, 1e-12);
  const double ca = std::cos(75 * d), cb = std::cos(85 * d), cg = std::cos(100 * d);
  const double v = 7.0 * 8.0 * 9.0 * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  EXPECT_NEAR(m.r[2][2], v / (7.0 * 8.0 * std::sin(100 * d)), 1e-12);
  const Vec3 back = vq::mul(m.rinv, vq::mul(m.r, Vec3{0.1, 0.2, 0.3}));
  EXPECT_NEAR(back[1], 0.2, 1e-15);
  EXPECT_THROW(tranmat({10.0, 10.0, 10.0, 90.0, 90.0, 180.0}), vq::Stop);
  vq::units().close(30);
  EXPECT_TRUE(has(get("listing.txt"), "        10.0000    0.0000    0.0000         0.1000    0.0000    0.0000"));

  EXPECT_EQ(start_label("O    1  ", 1), "O11");
  EXPECT_EQ(start_label("H1      ", 12), "H112");
  EXPECT_EQ(start_label("ABCDEFGH", 123), "ABCDE123");
  EXPECT_EQ(atom_types({{"C1", 6}, {"c2", 6}, {"H1", 1}, {"C3", 6}}), (std::vector<std::string>{"C1", "c2", "H1", "C3"}));
  EXPECT_EQ(atom_types({{"O    1", 8}, {"H    2", 1}, {"H    3", 1}}), (std::vector<std::string>{"O ", "H "}));
}

}  // namespace
