// Stockholder moments: the integrated moments of a lone pseudoatom against
// its analytic multipole moments, independent atoms that come out neutral
// and without dipoles, the decoding of the STOCKMOM line (export settings,
// selections, the first-line set-up) and the listing of a run.
#include "integ_support.hpp"

#include <cmath>

#include "common/units.hpp"
#include "properties/eval/moments.hpp"
#include "properties/eval/mult.hpp"
#include "properties/eval/multmom.hpp"
#include "properties/integration/moment_tensors.hpp"
#include "properties/integration/stockmom.hpp"

namespace {

using namespace vq::integ;
using namespace integ_test;
using vq::props::at2;

class Stockmom : public dens_test::InTempDir {
protected:
  // The moment vector of atom a by the stockholder quadrature.
  static std::array<double, 35> integrate(vq::density::Model& m, int a) {
    m.propcent = a;
    m.integrateatoms.naint = 1;
    m.integrateatoms.ninta(1) = a;
    std::vector<double> v;
    quad3dint(m, rhomom, 35, v, 2);
    std::array<double, 35> out{};
    std::copy(v.begin(), v.end(), out.begin());
    return out;
  }
  // Runs a STOCKMOM line with the screen swallowed.
  static void run(vq::density::Model& m, StockState& st, const std::string& line) {
    parse(line);
    testing::internal::CaptureStdout();
    dcodestockmom(m, st);
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(Stockmom, LonePseudoatomGivesItsAnalyticMoments) {
  // One carbon with dipole and quadrupole populations: its stockholder weight
  // is 1 everywhere, so the quadrature integrates the whole pseudoatom.
  vq::density::Model m;
  iam_model(m, {{"C", 6, {0.2, -0.1, 0.3}}});
  m.multipoles.lmax(1) = 2;
  m.parms.lmax = 4;
  for (int l = 1; l <= 2; ++l) m.multipoles.kappa(1, l + 2) = 1.0;
  m.multipoles.pjlm(1, 1, 0) = 0.12;
  m.multipoles.pjlm(1, 1, 1) = -0.05;
  m.multipoles.pjlm(1, 2, 0) = 0.08;
  m.multipoles.pjlm(1, 2, -2) = 0.04;
  m.quadpar = {2, 75, 302, 2};
  const auto v = integrate(m, 1);
  EXPECT_NEAR(v[0], 6.0, 2e-6);  // 2 core + 4 valence electrons
  // The analytic moments (traceless, electrons counted negative).
  vq::units().close(8);
  vq::OpenOptions o;
  ASSERT_EQ(vq::units().open(8, "vq_eval.out", o), 0);
  vq::props::calccartmom(m, 0);
  const vq::props::CartMoments c = vq::props::copyatmom(m, 1);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[std::size_t(1 + i)], c.mu[std::size_t(i)], 1e-6) << i;
  // The traceless form of the unabridged second moments.
  vq::density::Tensor2 q{};
  for (int k = 0; k < 6; ++k) at2(q, vq::props::kSorted2[k][0], vq::props::kSorted2[k][1]) = v[std::size_t(4 + k)];
  vq::density::comp2tens(q);
  vq::density::rm2trace(3, q);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(at2(q, i, j), at2(c.theta, i, j), 1e-5) << i << j;
  EXPECT_GT(std::abs(c.mu[2]), 0.01);
}

TEST_F(Stockmom, IndependentAtomsAreNeutralWithoutDipoles) {
  vq::density::Model m;
  iam_model(m, kMolecule);
  m.quadpar = {2, 40, 110, 2};
  for (int a = 1; a <= m.atoms.natoms; ++a) {
    const auto v = integrate(m, a);
    EXPECT_NEAR(v[0], m.atoms.iz(a), 1e-5) << a;
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(v[std::size_t(i)], 0.0, 1e-5) << a << " " << i;
    // The spherical second moment -<r^2> is negative, the same on each axis.
    EXPECT_LT(v[4], 0.0);
    EXPECT_NEAR(v[4], v[7], 1e-4);
    EXPECT_NEAR(v[4], v[9], 1e-4);
  }
}

TEST_F(Stockmom, DecodingTheLine) {
  vq::density::Model m;
  iam_model(m, {{"C", 6, {0, 0, 0}}, {"O", 8, {1.2, 0, 0}}, {"H", 1, {-0.8, 0.7, 0}}});
  m.vqaply1.nasym = 2;
  m.quadpar = {2, 8, 6, 0};
  m.export_ = {0, 0, 3};
  StockState st;
  // The first line sets both exports, lmax 6 and one molecule of all atoms
  // even when it does nothing else.
  run(m, st, "STOCKMOM NOTHING");
  EXPECT_FALSE(st.first);
  EXPECT_EQ(m.export_.orient, 1);
  EXPECT_EQ(m.export_.min16, 1);
  EXPECT_EQ(m.export_.lmax, 6);
  EXPECT_EQ(m.molecules.imol, 1);
  EXPECT_EQ(m.molecules.nmol(1), 3);
  EXPECT_EQ(m.selectatoms.nsel, 3);

  struct Orient {
    const char* line;
    int orient, min16, lmax, imol;
    std::vector<int> nmol;
  };
  const Orient orient[] = {
      {"STOCKMOM *ORIENT *MIN16 -2 0", 1, 1, 4, 1, {3}},
      {"STOCKMOM *ORIENT MIN16 lmax 2 nmol 2 1 2", 1, 0, 2, 2, {1, 2}},
      {"STOCKMOM ORIENT *MIN16", 0, 0, 0, 1, {3}},
  };
  for (const Orient& c : orient) {
    run(m, st, c.line);
    EXPECT_EQ(m.export_.orient, c.orient) << c.line;
    EXPECT_EQ(m.export_.min16, c.min16) << c.line;
    EXPECT_EQ(m.export_.lmax, c.lmax) << c.line;
    EXPECT_EQ(m.molecules.imol, c.imol) << c.line;
    for (std::size_t k = 0; k < c.nmol.size(); ++k) EXPECT_EQ(m.molecules.nmol(int(k) + 1), c.nmol[k]) << c.line;
  }
  parse("STOCKMOM *ORIENT *MIN16 4 5 1 1 1 1 1");
  EXPECT_NE(stop_message([&] { dcodestockmom(m, st); }).find("STOCKMOM ORIENT: 5 molecules; at most 3 (one per atom)"), std::string::npos);

  struct Select {
    const char* line;
    std::vector<int> atoms;
  };
  const Select select[] = {
      {"STOCKMOM ATOMS ALL *UNIQUE SELECT H(3)", {1, 2}},
      {"STOCKMOM ATOMS ALL UNIQUE *SELECT h(3) C(1) X(9) h(3)", {3, 1, 3}},
      {"STOCKMOM ATOMS *SELECT C(1)", {3, 1, 3}},  // SELECT as word 3 selects nothing
      {"STOCKMOM ATOMS *UNIQUE", {1, 2}},
  };
  for (const Select& c : select) {
    run(m, st, c.line);
    ASSERT_EQ(m.selectatoms.nsel, int(c.atoms.size())) << c.line;
    for (std::size_t k = 0; k < c.atoms.size(); ++k) EXPECT_EQ(m.selectatoms.nselat(int(k) + 1), c.atoms[k]) << c.line;
  }
  // A selection that names no atom stops before anything is integrated.
  parse("STOCKMOM ATOMS ALL UNIQUE *SELECT X(9)");
  EXPECT_NE(stop_message([&] { dcodestockmom(m, st); }).find(" STOCKMOM ATOMS: the line names no atom"),
            std::string::npos);
  run(m, st, "STOCKMOM ATOMS *UNIQUE");
  // The integration left the stockholder partition, for_vqbas and the last atom.
  EXPECT_EQ(m.quadpar.partition, 2);
  EXPECT_EQ(m.propcent, 2);
  EXPECT_EQ(m.integrateatoms.ninta(1), 2);
  EXPECT_TRUE(m.cartesianmoments.ch.allocated());
  EXPECT_FALSE(m.xcar.x.allocated());
  EXPECT_FALSE(m.sphericalmoments.olmp.allocated());
}

TEST_F(Stockmom, RunListing) {
  vq::density::Model m;
  iam_model(m, {{"C", 6, {0, 0, 0}}, {"O", 8, {1.2, 0, 0}}, {"H", 1, {-0.8, 0.7, 0}}});
  m.quadpar = {2, 30, 50, 1};
  StockState st;
  run(m, st, "STOCKMOM ATOMS ALL UNIQUE *SELECT O(2) C(1)");
  const std::string text = listing();
  for (const char* s : {"\n Resetting iPart3D to 2 (stockholder)\n",
                        "\n Integrate SELECTED atoms : \n            O(2)      C(1)    \n",
                        "\n Atom    2 = O(2)         iZ =    8\n\n Monopole = ",
                        "\n <<< VQ Global Coordinate System >>>\n",
                        "\n <<< Gaussian9x-like Coordinate System >>>\n",
                        "\n <<< Local Coordinate System >>>\n",
                        "\n Total Population of selected fragment = "})
    EXPECT_NE(text.find(s), std::string::npos) << s;
  auto value_after = [&](const std::string& key) {
    const auto at = text.find(key);
    return at == std::string::npos ? -1e9 : std::stod(text.substr(at + key.size(), 20));
  };
  EXPECT_NEAR(value_after("Total Population of selected fragment ="), 14.0, 1e-5);
  EXPECT_NEAR(value_after("Total Net Charge of selected fragment ="), 0.0, 1e-5);
  // O(2) before C(1); the monopole and net charge add up to Z.
  EXPECT_LT(text.find("Atom    2 = O(2)"), text.find("Atom    1 = C(1)"));
  const auto at = text.find(" Monopole = ");
  std::istringstream in(text.substr(at + 12));
  double pop = 0, ch = 0;
  std::string w1, w2, w3;
  in >> pop >> w1 >> w2 >> w3 >> ch;
  EXPECT_NEAR(pop + ch, 8.0, 2e-7);
  // The first line switched both exports on.
  EXPECT_TRUE(std::filesystem::exists("orient.inp"));
  EXPECT_TRUE(std::filesystem::exists("min16.inp"));
}

}  // namespace
