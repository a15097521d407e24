// The NEWPOLES expansion: the hydrogen atom as a one-term expansion, the
// file layout, the limits, and the radial helpers.
#include "density_support.hpp"

#include <cmath>

#include "common/error.hpp"
#include "common/freefm.hpp"
#include "density/newpoles.hpp"
#include "density/rho.hpp"
#include "density/rhoxyz.hpp"

namespace {

using namespace dens_test;

constexpr double kA0 = 0.529177249;
constexpr double kPi = 3.141592653589793;

class Newpoles : public InTempDir {
protected:
  void load(Model& m, const std::string& file, const std::string& text, int lmax, int nslmax) {
    std::ofstream(file) << text;
    vq::common().ff.line = "NEWPOLES *FILE " + std::to_string(lmax) + " " + std::to_string(nslmax) + " " + file;
    vq::freefm(vq::common().ff);
    testing::internal::CaptureStdout();
    try {
      get_new_mult(m, lmax, nslmax);
    } catch (...) {
      screen = testing::internal::GetCapturedStdout();
      throw;
    }
    screen = testing::internal::GetCapturedStdout();
  }
  std::string screen;
};

// The 1s density exp(-2r)/pi (au) is P00 y00 R(r) with y00 = 1/(4 pi) and
// the normalised Slater function R = 4 exp(-2r): n = 0, zeta = 2 bohr^-1.
const char* kHydrogenIndependent =
    "Hydrogen atom, M-INDEPENDENT radial functions\n"
    "number of atoms = 1\n"
    "ATOM H(1)\n"
    "Local coordinate system    1   2   0   0   0\n"
    "Plms for l = 0\n"
    "                     1.0\n"
    "L = 0 nsl = 1\n"
    "  1.0 0 2.0\n";

const char* kHydrogenDependent =
    "Hydrogen atom, m-dependent radial functions\n"
    "ATOM H(1)\n"
    "Plms lmax = 0\n"
    "   0.5\n"
    "L = 0 M = 0 NSL = 2\n"
    "  1.0 0 2.0\n"
    "  1.0 0 2.0\n";

// The covariance matrix of the refinement describes the refined
// populations; once the expansion replaces them the density has no s.u.
TEST_F(Newpoles, LeavesTheDensityWithoutUncertainty) {
  Model m;
  hydrogens(m, {{0, 0, 0}});
  m.varcov.nparms = 1;
  m.varcov.allocatevarcov();
  m.varcov.itype(1) = 35;
  m.varcov.iatom(1) = 1;
  m.varcov.mmu(1, 1) = 0.01f;
  ASSERT_GT(sigma(m, 0.3, 0, 0.4, 26).value_or(0.0), 0.0);
  load(m, "hyd.dat", kHydrogenIndependent, 2, 3);
  EXPECT_FALSE(sigma(m, 0.3, 0, 0.4, 26).has_value());
  EXPECT_FALSE(sigma(m, 0.3, 0, 0.4, 27).has_value());
  EXPECT_THROW(rhoxyz(m, 0.3, 0, 0.4, 26), vq::Error);
}

TEST_F(Newpoles, AOneTermExpansionReproducesTheHydrogenAtom) {
  for (const char* text : {kHydrogenIndependent, kHydrogenDependent}) {
    Model m;
    hydrogens(m, {{0, 0, 0}});
    load(m, "hyd.dat", text, 2, 3);
    EXPECT_EQ(m.radfun.inrf, text == kHydrogenIndependent ? 2 : 1);
    EXPECT_EQ(m.parms.lmax, 0);
    for (double r : {0.1, 0.5, 1.2}) {
      const double x = 0.6 * r, z = 0.8 * r, ra = r / kA0;
      const double rho = std::exp(-2 * ra) / kPi / std::pow(kA0, 3);
      // (y00 is the stored factor 0.0795775, 1/(4 pi) to seven digits.)
      const double lap = rho * (4 - 4 / ra) / (kA0 * kA0);
      EXPECT_NEAR(rhoxyz(m, x, 0, z, 3), rho, 1e-6 * rho) << r;
      EXPECT_NEAR(rhoxyz(m, x, 0, z, 8), lap, 1e-6 * std::abs(lap)) << r;
      EXPECT_NEAR(rhoxyz(m, x, 0, z, 7), -2 * rho / kA0 * 0.8, 1e-6 * rho);
      EXPECT_EQ(rhoxyz(m, x, 0, z, 1), 0.0);  // no separate core
    }
    // A second NEWPOLES stops the run.
    try {
      load(m, "hyd.dat", text, 2, 3);
      ADD_FAILURE();
    } catch (const vq::Error& e) {
      EXPECT_NE(std::string(e.what()).find("RadFun allocation error"), std::string::npos);
    }
  }
}

// Three hydrogens; the first with populations to l = 2 and radial
// functions per l; its frame from the other two.
std::string three_atoms(int lnew, int values) {
  std::string s = "M-INDEPENDENT\nnumber of atoms = 3\nATOM H(1)\nLocal coordinate system  1 2 2 1 3\n";
  s += "Plms up to lmax = " + std::to_string(lnew) + "\n";
  std::string rec;
  for (int k = 1; k <= values; ++k) {
    char f[32];
    std::snprintf(f, sizeof f, "%24.4f", 0.01 * k);
    rec += f;
    if (k % 5 == 0 || k == values) {
      s += rec + "\n";
      rec.clear();
    }
  }
  for (int l = 0; l <= std::min(lnew, 6); ++l)
    s += "L = " + std::to_string(l) + " NSL = 2\n 0.7 " + std::to_string(l) + " 3.0\n 0.3 " + std::to_string(l + 1) +
         " 4.5\n";
  s += "L=2 nsl = 9\nATOM H(2)\nPlms = 0\n 1.0\nL = 0 nsl = 1\n 1.0 0 2.0\nATOM H(3)\n";
  return s;
}

TEST_F(Newpoles, PopulationOrderLimitsAndDerivatives) {
  Model m;
  hydrogens(m, {{0, 0, 0}, {0.9, 0.1, 0}, {0.1, 1.0, 0.2}});
  load(m, "three.dat", three_atoms(2, 9), 2, 2);
  const auto& p = m.plocal.pilm;
  EXPECT_DOUBLE_EQ(p(1, 0, 0), 0.01);
  EXPECT_DOUBLE_EQ(p(1, 1, 1), 0.02);
  EXPECT_DOUBLE_EQ(p(1, 1, -1), 0.03);
  EXPECT_DOUBLE_EQ(p(1, 1, 0), 0.04);
  EXPECT_DOUBLE_EQ(p(1, 2, 0), 0.05);
  EXPECT_DOUBLE_EQ(p(1, 2, 1), 0.06);  // second record
  EXPECT_DOUBLE_EQ(p(1, 2, -2), 0.09);
  EXPECT_EQ(m.multipoles.lmax(1), 2);
  EXPECT_EQ(m.multipoles.lmax(3), 0);  // no block: order 0, nothing stored
  EXPECT_EQ(m.parms.lmax, 2);
  EXPECT_EQ(m.localaxes.xaxis(1), 2);
  EXPECT_EQ(m.radfun.ns(1, 2, 1), 2);
  EXPECT_EQ(m.radfun.nj(1, 2, 1, 2), 3);
  EXPECT_DOUBLE_EQ(m.radfun.aj(1, 2, 1, 2), 4.5);
  // The density of atom 1 is its expansion, and its derivatives are central
  // differences.
  double r = 0;
  const double d[3] = {0.21, -0.13, 0.3};
  double want = 0;
  for (int l = 0; l <= 2; ++l) {
    Derivs10 R{};
    calcnewr(m, 1, d[0], d[1], d[2], 3, l, 1, R);
    for (int mm = -l; mm <= l; ++mm) want += m.multipoles.pjlm(1, l, mm) * R[0] * ylm2(l, mm, d[0], d[1], d[2], {});
  }
  EXPECT_NEAR(rhoj(m, 1, d[0], d[1], d[2], 1, 3, r), want, 1e-13);
  const double h = 1e-4;
  for (int c = 0; c < 3; ++c) {
    double a[3] = {d[0], d[1], d[2]}, b[3] = {d[0], d[1], d[2]};
    a[c] += h;
    b[c] -= h;
    const double num = (rhoj(m, 1, a[0], a[1], a[2], 1, 3, r) - rhoj(m, 1, b[0], b[1], b[2], 1, 3, r)) / (2 * h);
    EXPECT_NEAR(rhoj(m, 1, d[0], d[1], d[2], 1, 5 + c, r), num, 1e-6 * std::max(1.0, std::abs(num)));
    const double num2 = (rhoj(m, 1, a[0], a[1], a[2], 1, 5 + c, r) - rhoj(m, 1, b[0], b[1], b[2], 1, 5 + c, r)) /
                        (2 * h);
    EXPECT_NEAR(rhoj(m, 1, d[0], d[1], d[2], 1, 9 + c, r), num2, 1e-6 * std::max(1.0, std::abs(num2)));
  }
  // The lmax of the instruction bounds the file's orders.
  Model m2;
  hydrogens(m2, {{0, 0, 0}, {0.9, 0.1, 0}, {0.1, 1.0, 0.2}});
  EXPECT_THROW(load(m2, "big.dat", three_atoms(8, 81), 6, 2), vq::Stop);
  Model m3;
  hydrogens(m3, {{0, 0, 0}, {0.9, 0.1, 0}, {0.1, 1.0, 0.2}});
  load(m3, "big.dat", three_atoms(8, 81), 8, 2);
  EXPECT_EQ(m3.radfun.lnew(1), 6);
  EXPECT_EQ(m3.parms.lmax, 6);
  EXPECT_DOUBLE_EQ(m3.plocal.pilm(1, 8, -8), 0.81);
  Model m4;
  hydrogens(m4, {{0, 0, 0}, {0.9, 0.1, 0}, {0.1, 1.0, 0.2}});
  EXPECT_THROW(load(m4, "three.dat", three_atoms(2, 9), 2, 1), vq::Stop);  // two terms, nslmax 1
}

// After NEWPOLES the local-frame path evaluates the same expansion as the
// global one, in a frame turned against the global axes: the density, the
// deformation density and the Laplacian agree, and the local gradient is the
// global one turned (of the same length); no valence shell of the model is
// added.
TEST_F(Newpoles, BothFramesEvaluateTheExpansion) {
  Model m;
  hydrogens(m, {{0, 0, 0}, {0.9, 0.1, 0}, {0.1, 1.0, 0.2}});
  load(m, "three.dat", three_atoms(2, 9), 2, 2);
  for (const std::array<double, 3> p : {std::array<double, 3>{0.21, -0.13, 0.3}, {0.45, 0.05, -0.1}, {0.3, 0.6, 0.1}}) {
    auto both = [&](int code) {
      m.flags = 1;
      const double g = rhoxyz(m, p[0], p[1], p[2], code);
      m.flags = 0;
      const double l = rhoxyz(m, p[0], p[1], p[2], code);
      return std::pair{g, l};
    };
    for (int code : {2, 3, 4, 8}) {
      const auto [g, l] = both(code);
      EXPECT_NEAR(l, g, 1e-12 * std::max(1.0, std::abs(g))) << code;
    }
    // Each atom's gradient is taken along its own axes: the one of the
    // turned atom alone has the length of its global gradient.
    double g2 = 0, l2 = 0, r = 0;
    for (int c = 5; c <= 7; ++c) {
      const double g = rhoj(m, 1, p[0], p[1], p[2], 1, c, r), l = rhoi(m, 1, p[0], p[1], p[2], c, r);
      g2 += g * g;
      l2 += l * l;
    }
    EXPECT_GT(g2, 1e-4);
    EXPECT_NEAR(std::sqrt(l2), std::sqrt(g2), 1e-12 * std::max(1.0, std::sqrt(g2)));
    m.flags = 1;
  }
}

// Radial functions of their own for every (l, m) belong to the populations
// of the local frame: the density of an atom whose frame is turned against
// the global axes (right- and left-handed) is the expansion along its local
// axes, the same in both frames, against a numpy evaluation with scipy's
// harmonics (tests/density/make_newpoles_reference.py); the global
// gradient and second derivatives are those of the global density.
TEST_F(Newpoles, MDependentRadialFunctionsInATurnedFrame) {
  const std::string data = std::string(VQ_SOURCE_DIR) + "/tests/density/data/";
  std::ifstream f(data + "newpoles_mdep.dat");
  const std::string text((std::istreambuf_iterator<char>(f)), {});
  struct Ref {
    std::array<double, 3> d;
    double right, left;
  };
  std::vector<Ref> refs;
  std::ifstream in(data + "newpoles_turned_frame.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    Ref r{};
    std::istringstream(line) >> r.d[0] >> r.d[1] >> r.d[2] >> r.right >> r.left;
    refs.push_back(r);
  }
  ASSERT_EQ(refs.size(), 6u);
  for (const bool left : {false, true}) {
    Model m;
    hydrogens(m, {{0, 0, 0}, {0.9, 0.1, 0}, {0.1, 1.0, 0.2}});
    std::string file = text;
    if (left) file.replace(file.find("1   2   2   1   3"), 17, "1   2  -2   1   3");
    load(m, "mdep.dat", file, 2, 2);
    ASSERT_EQ(m.radfun.inrf, 1);
    for (const Ref& ref : refs) {
      const auto& d = ref.d;
      const double want = left ? ref.left : ref.right;
      double r = 0;
      EXPECT_NEAR(rhoj(m, 1, d[0], d[1], d[2], 1, 3, r), want, 2e-6 * std::abs(want)) << d[0] << " " << left;
      EXPECT_NEAR(rhoi(m, 1, d[0], d[1], d[2], 3, r), want, 2e-6 * std::abs(want)) << d[0] << " " << left;
      EXPECT_NEAR(rhoi(m, 1, d[0], d[1], d[2], 8, r), rhoj(m, 1, d[0], d[1], d[2], 1, 8, r), 1e-10);
      // Central differences of the global density.
      const double h = 1e-4;
      auto at = [&](int code, int c, double s) {
        std::array<double, 3> p = d;
        p[std::size_t(c)] += s;
        return rhoj(m, 1, p[0], p[1], p[2], 1, code, r);
      };
      static constexpr int pa[3] = {0, 0, 1}, pb[3] = {1, 2, 2};
      for (int c = 0; c < 3; ++c) {
        const double g = (at(3, c, h) - at(3, c, -h)) / (2 * h);
        EXPECT_NEAR(rhoj(m, 1, d[0], d[1], d[2], 1, 5 + c, r), g, 1e-6 * std::max(1.0, std::abs(g))) << c;
        const double gg = (at(5 + c, c, h) - at(5 + c, c, -h)) / (2 * h);
        EXPECT_NEAR(rhoj(m, 1, d[0], d[1], d[2], 1, 9 + c, r), gg, 1e-6 * std::max(1.0, std::abs(gg))) << c;
        const double gm = (at(5 + pa[c], pb[c], h) - at(5 + pa[c], pb[c], -h)) / (2 * h);
        EXPECT_NEAR(rhoj(m, 1, d[0], d[1], d[2], 1, 12 + c, r), gm, 1e-6 * std::max(1.0, std::abs(gm))) << c;
      }
    }
  }
  // A symmetry image (H(3) as an image of H(1)) takes the frame the file
  // gives it, as its global populations do, not that of its parent.
  Model m;
  hydrogens(m, {{0, 0, 0}, {0.9, 0.1, 0}, {0.1, 1.0, 0.2}});
  m.vqaply1.nasym = 2;
  m.vqaply1.isj(3, 1) = 1;
  const std::size_t b1 = text.find("ATOM H(1)"), b2 = text.find("ATOM H(2)"), b3 = text.find("ATOM H(3)");
  std::string image = text.substr(b1, b2 - b1);
  image.replace(image.find("1   2   2   1   3"), 17, "3   1   1   3   2");
  image.replace(0, 9, "ATOM H(3)");
  load(m, "image.dat", text.substr(0, b3) + image, 2, 2);
  for (const Ref& ref : refs) {
    const auto& d = ref.d;
    double r = 0;
    const double g = rhoj(m, 3, d[0], d[1], d[2], 1, 3, r);
    EXPECT_NEAR(rhoi(m, 3, d[0], d[1], d[2], 3, r), g, 1e-12 * std::max(1.0, std::abs(g))) << d[0];
  }
}

TEST_F(Newpoles, RefusedFiles) {
  Model m;
  hydrogens(m, {{0, 0, 0}, {1, 0, 0}});
  EXPECT_THROW(load(m, "one.dat", kHydrogenIndependent, 2, 3), vq::Stop);  // one atom, the model has two
  EXPECT_NE(screen.find(" number of atoms in radfun            1  is not the same as           2"),
            std::string::npos)
      << screen;
  Model m2;
  hydrogens(m2, {{0, 0, 0}});
  EXPECT_THROW(load(m2, "plain.dat", "no kind here\n", 2, 3), vq::Error);  // Unsupported iNRF
  Model m3;
  hydrogens(m3, {{0, 0, 0}});
  vq::common().ff.line = "NEWPOLES *FILE 2 3 missing.dat";
  vq::freefm(vq::common().ff);
  EXPECT_THROW(get_new_mult(m3, 2, 3), vq::Error);
  Model m4;
  hydrogens(m4, {{0, 0, 0}});
  EXPECT_THROW(load(m4, "short.dat", "M-DEPENDENT\nATOM H\nPlms = 1\n 1.0 2.0\n", 2, 3), vq::Error);
  // A file without the count that holds fewer atoms than the model.
  Model m5;
  hydrogens(m5, {{0, 0, 0}, {1, 0, 0}});
  try {
    load(m5, "half.dat", kHydrogenDependent, 2, 3);
    ADD_FAILURE();
  } catch (const vq::Error& e) {
    EXPECT_NE(std::string(e.what()).find("NEWPOLES file half.dat, line 7: the file ends after the block of atom 1; "
                                         "the model has 2 atoms"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(Newpoles, LineToolsAndRadialMoments) {
  EXPECT_EQ(maux(0, 1), 0);
  EXPECT_EQ(maux(1, 3), 0);
  EXPECT_EQ(maux(3, 6), 3);
  EXPECT_EQ(maux(3, 7), -3);
  EXPECT_EQ(maux(2, 9), 0);
  testing::internal::CaptureStdout();
  EXPECT_THROW(maux(1, 4), vq::Stop);
  testing::internal::GetCapturedStdout();
  std::string t = "L = 2 M = -1 NSL = 3 1.5E+2 x1 .5 ";
  readline(t);
  EXPECT_EQ(t, "    2     -1       3 1.5E+2    .5 ");
  int n = 0, a = 0, b = 0;
  dnumline("ab cd ef", n);
  EXPECT_EQ(n, 2);  // the last word ends in the last column
  readchar(" ab  cde f", 2, a, b);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 8);
  readchar("ab", 3, a, b);
  EXPECT_EQ(a, 0);
  // Tabs separate words as blanks do: a word glued to a number by a tab
  // took the number with it.
  t = "L\t2\tx1\t.5 ";
  readline(t);
  EXPECT_EQ(t, " \t2\t  \t.5 ");

  Model m;
  hydrogens(m, {{0, 0, 0}});
  load(m, "hyd.dat", kHydrogenIndependent, 2, 3);
  EXPECT_EQ(radmommz(m, 1, 0, 0, 1), 0.0);
  // l = 1 moment of a term n = 0, zeta = 2: 3!/(2! 2) = 1.5 per unit coefficient.
  m.radfun.ns(1, 1, 1) = 1;
  m.radfun.cj(1, 1, 1, 1) = 1.0;
  m.radfun.aj(1, 1, 1, 1) = 2.0;
  const double au = radmommz(m, 1, 1, 1, 1), ang = radmommz(m, 1, 1, 1, 0);
  EXPECT_NEAR(au, -NormalizationFactors::at(normalizationfactors().flm, 1, 1) * 1.5, 1e-14);
  EXPECT_NEAR(ang / au, kA0, 1e-14);
  // n_s = 0: no radial function.
  m.radfun.ns(1, 1, 1) = 0;
  Derivs10 R{};
  R.fill(1);
  calcnewr(m, 1, 0.1, 0.2, 0.3, 14, 1, 1, R);
  for (double v : R) EXPECT_EQ(v, 0.0);
}

}  // namespace
