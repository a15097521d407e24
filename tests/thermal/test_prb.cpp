// The probability-density program vqprb: the Gram-Charlier density against
// an independent evaluation (sympy derivatives of the Gaussian) and against
// its moments (make_pdf_reference.py), the level and Kuhs constants against
// scipy, the plane geometry, and whole runs on the round-trip fixture, whose
// atom O2 carries third- and fourth-order terms.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <sstream>

#include "common/fortran_format.hpp"
#include "common/strtools.hpp"
#include "thermal/gramcharlier.hpp"
#include "thermal/prb.hpp"
#include "thermal_fixture.hpp"
#include "../common/bad_input_table.hpp"

using namespace vq::thermal;
using vq::Mat3;
using vq::Vec3;

namespace {

// O2 of tests/fixtures/refine/roundtrip/vq.inp (cell 7.8 8.6 5.6, orthorhombic).
const Tensor2 o2_u = {0.028600, 0.025300, 0.023100, 0.004400, -0.002200, 0.001100};
const Tensor3 o2_c = {0.0108, -0.0072, 0.0165, 0.0044, -0.0054, 0.0055, 0.0033, -0.0044, 0.0063, 0.0018};
const Tensor4 o2_d = {0.00135, 0.00108, -0.0011,  0.00044, -0.00027, 0.00045,  0.00022, -0.00044,
                      0.00027, 0.00066, -0.00045, 0.00036, 0.00022,  -0.00027, 0.00011};
const Vec3 o2_rl = {1.0 / 7.8, 1.0 / 8.6, 1.0 / 5.6};

// The density of O2 with every term, as the program sets it up.
GcDensity o2_density(bool anharmonic = true) {
  Tensor2 beta{};
  Tensor3 c = o2_c;
  Tensor4 d = o2_d;
  pdfrejig(o2_u, c, d, o2_rl, 2024.101, beta);
  GcDensity g;
  EXPECT_TRUE(pdfinv(beta, g.m, g.n0));
  g.c = c;
  g.d = d;
  g.third = g.fourth = anharmonic;
  g.cs.fill(true);
  g.ds.fill(true);
  return g;
}

double ref(const std::vector<std::string>& row, std::size_t k) { return std::stod(row[k]); }

TEST(GramCharlier, DensityAtPointsMatchesSympyDerivatives) {
  const GcDensity full = o2_density(), harmonic = o2_density(false);
  const auto rows = vqtest::reference_rows("pdf_reference.txt", "point");
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& r : rows) {
    const Vec3 u = {ref(r, 0), ref(r, 1), ref(r, 2)};
    EXPECT_NEAR(full(u), ref(r, 3), 1e-10 * std::abs(ref(r, 3)) + 1e-9) << r[0] << " " << r[1] << " " << r[2];
    EXPECT_NEAR(harmonic(u), ref(r, 4), 1e-10 * ref(r, 4)) << r[0] << " " << r[1] << " " << r[2];
  }
}

// Summed over +-8 sigma (the strong anharmonic terms of this atom leave
// 2e-5 of the probability beyond 5 sigma): total 1, mean 0, second moments
// U, third moments 0.001 C, fourth moments the Gaussian value plus 0.0001 D
// (fractional).  A step of sigma/4 sums a smooth density to far below these
// tolerances.
TEST(GramCharlier, MomentsOverFiveSigmaAreTheCumulantsOfTheModel) {
  const GcDensity g = o2_density();
  const double s[3] = {std::sqrt(o2_u[0]) * o2_rl[0], std::sqrt(o2_u[1]) * o2_rl[1], std::sqrt(o2_u[2]) * o2_rl[2]};
  const int n = 32;  // points per side
  double h[3], dv = 1.0;
  for (int k = 0; k < 3; ++k) {
    h[k] = s[k] / 4.0;
    dv *= h[k];
  }
  double m0 = 0.0, m1[3] = {}, m2[3][3] = {}, m3[3][3][3] = {}, m4[3][3][3][3] = {};
  for (int i = -n; i <= n; ++i)
    for (int j = -n; j <= n; ++j)
      for (int k = -n; k <= n; ++k) {
        const double u[3] = {i * h[0], j * h[1], k * h[2]};
        const double p = g({u[0], u[1], u[2]}) * dv;
        m0 += p;
        for (int a = 0; a < 3; ++a) {
          m1[a] += p * u[a];
          for (int b = 0; b < 3; ++b) {
            m2[a][b] += p * u[a] * u[b];
            for (int c = 0; c < 3; ++c) {
              m3[a][b][c] += p * u[a] * u[b] * u[c];
              for (int d = 0; d < 3; ++d) m4[a][b][c][d] += p * u[a] * u[b] * u[c] * u[d];
            }
          }
        }
      }
  EXPECT_NEAR(m0, 1.0, 1e-9);
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(m1[a], 0.0, 1e-9 * s[a]);
  for (const auto& r : vqtest::reference_rows("pdf_reference.txt", "second"))
    EXPECT_NEAR(m2[std::stoi(r[0]) - 1][std::stoi(r[1]) - 1], ref(r, 2), 1e-9 * s[0] * s[0]);
  for (const auto& r : vqtest::reference_rows("pdf_reference.txt", "third"))
    EXPECT_NEAR(m3[std::stoi(r[0]) - 1][std::stoi(r[1]) - 1][std::stoi(r[2]) - 1], ref(r, 3), 1e-9 * std::pow(s[0], 3));
  const auto fourth = vqtest::reference_rows("pdf_reference.txt", "fourth");
  ASSERT_EQ(fourth.size(), 81u);
  for (const auto& r : fourth)
    EXPECT_NEAR(m4[std::stoi(r[0]) - 1][std::stoi(r[1]) - 1][std::stoi(r[2]) - 1][std::stoi(r[3]) - 1], ref(r, 4),
                1e-9 * std::pow(s[0], 4))
        << r[0] << r[1] << r[2] << r[3];
}

TEST(GramCharlier, LevelAndKuhsConstantsAreChiSquareQuantilesAndSqrtNLn2OverPi) {
  const auto levels = vqtest::reference_rows("pdf_reference.txt", "level");
  ASSERT_EQ(levels.size(), 6u);
  for (std::size_t p = 0; p < 6; ++p) {
    EXPECT_EQ(std::stoi(levels[p][0]), level_percent[p]);
    EXPECT_NEAR(level_constant[p], ref(levels[p], 1), 1e-4 * ref(levels[p], 1)) << level_percent[p];
  }
  for (const auto& r : vqtest::reference_rows("pdf_reference.txt", "kuhs")) {
    const int n = std::stoi(r[0]);
    // kuhs(n, u) = sqrt(n ln2 / pi) / sqrt(u) / (2 pi).
    EXPECT_NEAR(kuhs(n, 0.04) * 2.0 * std::numbers::pi * 0.2, ref(r, 1), 1e-14);
  }
}

TEST(GramCharlier, OldStyleFilesHoldUijkTensorsScaledByReciprocalLengths) {
  for (const double revision : {4.105, 0.0, 4.2}) {
    Tensor2 beta{};
    Tensor3 c = o2_c;
    Tensor4 d = o2_d;
    pdfrejig(o2_u, c, d, o2_rl, revision, beta);
    const bool old = revision <= old_style_revision;
    // C122 is element 5, D1222 element 5 of the file order and 9 of the working one.
    EXPECT_DOUBLE_EQ(c[4], o2_c[4] * (old ? o2_rl[0] * o2_rl[1] * o2_rl[1] : 1.0)) << revision;
    EXPECT_DOUBLE_EQ(d[8], o2_d[4] * (old ? o2_rl[0] * std::pow(o2_rl[1], 3) : 1.0)) << revision;
    EXPECT_DOUBLE_EQ(beta[3], two_pi_squared * o2_rl[0] * o2_rl[1] * o2_u[3]);
  }
}

TEST(GramCharlier, BetaMustBePositiveDefinite) {
  Mat3 m{};
  double n0 = 0.0;
  // Determinant above 0 but two negative eigenvalues.
  EXPECT_FALSE(pdfinv({-0.1, -0.2, 0.3, 0, 0, 0}, m, n0));
  EXPECT_FALSE(pdfinv({0.1, 0.0, 0.3, 0, 0, 0}, m, n0));
  ASSERT_TRUE(pdfinv({0.5, 0.5, 0.5, 0, 0, 0}, m, n0));
  EXPECT_NEAR(m[0][0], two_pi_squared / 0.5, 1e-12);
  EXPECT_NEAR(n0, std::pow(std::numbers::pi, 1.5) / std::sqrt(0.125), 1e-12);
}

TEST(Plane, SecondVectorIsOrthogonalisedInTheMetric) {
  const vq::Cell cell = vq::Cell::from_constants(5.0, 6.0, 7.0, 90.0, 100.0, 90.0);
  const Vec3 p1 = {0.1, 0.2, 0.3}, p2 = {0.3, 0.2, 0.3}, p3 = {0.2, 0.4, 0.35};
  const Plane pl = pdfplan(p1, p2, p3, 49, 49, -25, -25, cell.g);
  ASSERT_FALSE(pl.error);
  const Vec3 e1 = {0.2, 0.0, 0.0};
  const Vec3 ge2 = vq::mul(cell.g, pl.e2);
  EXPECT_NEAR(e1[0] * ge2[0] + e1[1] * ge2[1] + e1[2] * ge2[2], 0.0, 1e-14);
  EXPECT_NEAR(pl.len1, 1.0, 1e-12);  // 0.2 a
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(pl.origin[k], p1[k] - 25.0 * e1[k] / 49.0 - 25.0 * pl.e2[k] / 49.0, 1e-14);
    // The last point of the 50 x 50 map: 24/49 along both vectors.
    EXPECT_NEAR(pdfcord(pl, 50, 50 * 50 - 1)[k], p1[k] + 24.0 * (e1[k] + pl.e2[k]) / 49.0, 1e-14);
  }
  EXPECT_TRUE(pdfplan(p1, p2, {0.5, 0.2, 0.3}, 49, 49, 0, 0, cell.g).error);  // on the line through p1, p2
  EXPECT_TRUE(pdfplan(p1, p1, p3, 49, 49, 0, 0, cell.g).error);
}

// Whole runs on the round-trip fixture with a VQPRB section.
class Prb : public vqtest::ThermalDir {
 protected:
  void SetUp() override {
    ThermalDir::SetUp();
    copy(vqtest::roundtrip_fixtures + "vq.inp", "vq.inp");
    master = get(vqtest::roundtrip_fixtures + "vq.mas");
  }
  vqtest::RunResult prb(const std::string& section) {
    put("vq.mas", master + "   MODULE VQPRB\n" + section + "   END  VQPRB\n");
    const auto r = run("vqprb", {"RTRIP"});
    listing = get("vq_prb.out");
    grid = get("vq_prb.grd");
    return r;
  }
  // The numbers after the text in the listing.
  double listed(const std::string& text) {
    const std::size_t at = listing.find(text);
    if (at == std::string::npos) {
      ADD_FAILURE() << text;
      return 0.0;
    }
    return std::stod(listing.substr(at + text.size()));
  }
  std::vector<double> values() {
    const std::size_t at = grid.find("! Values\n");
    std::vector<double> v;
    std::istringstream in(grid.substr(at + 9));
    for (double x; in >> x;) v.push_back(x);
    return v;
  }
  std::string master, listing, grid;
};

TEST_F(Prb, AnharmonicAtomOnACrystalGrid) {
  const auto r =
      prb("SELECT   atom O2 scale 1.0 orth\nCUMORD   *second  *third  *fourth\nGRID     3-points *cryst\n"
          "LIMITS   xmin -0.8  xmax 0.8  nx 21\nLIMITS   ymin -0.8  ymax 0.8  ny 21\n"
          "LIMITS   zmin -0.8  zmax 0.8  nz 21\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(listing, "!                   <<< V Q P R B >>> $Revision: 2024.1a (Dec 23 2024)$        !\n"));
  EXPECT_TRUE(contains(listing, " Compound ID: RTRIP   Model ID:         "));
  EXPECT_TRUE(contains(listing,
                       "\n PDF map is calculated for atom : O2\n\n             X =  0.415142  Y =  0.609944  Z = "
                       " 0.245851\n"));
  EXPECT_TRUE(contains(listing,
                       "\n  D-tensor : D1111= 0.001350     D2222= 0.001080     D3333=-0.001100\n"
                       "             D1112= 0.000440     D1113= 0.000450     D1122= 0.000660\n"));
  EXPECT_TRUE(contains(listing, " Cumulants used in calculating the PDF : 2 3 4\n"));
  EXPECT_TRUE(contains(listing, "\n A 3D-grid is calculated\n\n The gridfile is in sections parallel to cell axes\n"));
  EXPECT_TRUE(contains(listing, " Section  21 : PDF values range from "));
  EXPECT_TRUE(contains(listing,
                       "\n Extreme displacements in the map from the equilibrium position of atom O2\n"
                       " deltaX =   -0.80 to    0.80\n"));
  // The strong anharmonic terms of this atom leave a large negative region.
  EXPECT_LT(listed("Total integrated negative probability     :"), -10.0);
  EXPECT_TRUE(contains(screen, " WARNING : pdf has unrealistic negative areas - very probably incorrect !!"));
  // The density at the nucleus: the independent value at u = 0.
  const auto point0 = vqtest::reference_rows("pdf_reference.txt", "point")[0];
  const std::size_t at = screen.find(" Total pdf at nuclear position  = ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(screen.substr(at + 34)), std::stod(point0[3]), 1e-9 * std::stod(point0[3]));

  EXPECT_TRUE(
      grid.starts_with("3DGRDFIL  0\n         PDF\n\n! Gridpoints, Origin, Physical Dimensions\n"
                       "             21             21             21\n"
                       "    0.00000E+00    0.00000E+00    0.00000E+00\n"
                       "    0.15918E+01    0.15926E+01    0.16000E+01\n! Objects\n         4\n"
                       "O      0.0000    0.0000    0.0000 ATOM\nX      1.0000    0.0000    0.0000 ATOM\n"));
  EXPECT_EQ(values().size(), 21u * 21u * 21u);
}

// The third map axis runs against c: the first section lies at +ZMAX.
TEST_F(Prb, HarmonicMapHoldsItsProbabilityAndSectionsRunDownwards) {
  const auto r =
      prb("SELECT atom O2\nCUMORD *second\nGRID *cryst\nLIMITS xmin -1.0 xmax 1.0 nx 41\n"
          "LIMITS ymin -1.0 ymax 1.0 ny 41\nLIMITS zmin -1.0 zmax 1.0 nz 41\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(listed("Total integrated positive probability     :"), 100.0, 0.1);
  EXPECT_DOUBLE_EQ(listed("Total integrated negative probability     :"), 0.0);
  EXPECT_FALSE(contains(screen, "WARNING"));
  for (const int p : level_percent) {
    const std::size_t at = listing.find(vq::ff::format("(i2,'% probability surface (harmonic approx.)]:')", p));
    ASSERT_NE(at, std::string::npos) << p;
    const std::string key = " Integrated probability :";
    EXPECT_NEAR(std::stod(listing.substr(listing.find(key, at) + key.size())), p, 2.0) << p;
  }
  // Sections at z = +1, ..., -1 Angstrom: compare a point off the planes of
  // symmetry of the Gaussian.
  const GcDensity g = o2_density(false);
  auto step = [](double length) { return double(1.0f / float(std::lround(length / 0.05))); };
  const auto v = values();
  ASSERT_EQ(v.size(), 41u * 41u * 41u);
  const std::size_t i = 25, j = 18;
  const double x = (-20.0 + double(i)) * step(7.8), y = (-20.0 + double(j)) * step(8.6), z = 20.0 * step(5.6);
  const double first = g({x, y, z}), last = g({x, y, -z});
  // Five significant digits in the file.
  EXPECT_NEAR(v[i + 41 * j], first, 5e-5 * first);
  EXPECT_NEAR(v[i + 41 * j + 41 * 41 * 40], last, 5e-5 * last);
  EXPECT_GT(std::abs(first - last), 0.01 * first);
}

// The grid file describes its values: a Gaussian fitted to the values at the
// points the header gives (first section at the top of the third axis) has
// O2's centre and displacement tensor. The limits are no whole number of the
// steps the program can take (1/N of a cell length), so a header that gave
// the limits asked for would put the points 0.5 % too far apart.
TEST_F(Prb, HeaderDescribesThePointsMapped) {
  const auto r =
      prb("SELECT atom O2 *orth\nCUMORD *second\nGRID *cryst\nLIMITS xmin -0.8 xmax 1.0 nx 21\n"
          "LIMITS ymin -1.0 ymax 0.8 ny 21\nLIMITS zmin -0.8 zmax 1.0 nz 21\n");
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream head(grid.substr(grid.find("Dimensions\n") + 11));
  std::array<int, 3> np{};
  Vec3 origin{}, extent{};
  head >> np[0] >> np[1] >> np[2] >> origin[0] >> origin[1] >> origin[2] >> extent[0] >> extent[1] >> extent[2];
  ASSERT_EQ(np, (std::array<int, 3>{21, 21, 21}));
  const auto v = values();
  ASSERT_EQ(v.size(), 21u * 21u * 21u);
  double sum = 0.0;
  Vec3 mean{};
  std::array<double, 6> m{};  // 11 22 33 12 13 23
  std::size_t n = 0;
  for (int k = 0; k < 21; ++k)
    for (int j = 0; j < 21; ++j)
      for (int i = 0; i < 21; ++i, ++n) {
        const Vec3 x = {origin[0] - extent[0] / 2 + i * extent[0] / 20, origin[1] - extent[1] / 2 + j * extent[1] / 20,
                        origin[2] + extent[2] / 2 - k * extent[2] / 20};
        sum += v[n];
        for (std::size_t q = 0; q < 3; ++q) mean[q] += v[n] * x[q];
        m[0] += v[n] * x[0] * x[0];
        m[1] += v[n] * x[1] * x[1];
        m[2] += v[n] * x[2] * x[2];
        m[3] += v[n] * x[0] * x[1];
        m[4] += v[n] * x[0] * x[2];
        m[5] += v[n] * x[1] * x[2];
      }
  for (std::size_t q = 0; q < 3; ++q) EXPECT_NEAR(mean[q] / sum, 0.0, 1e-4) << q;
  // Orthorhombic cell: the Cartesian tensor is U itself.
  for (std::size_t q = 0; q < 6; ++q) EXPECT_NEAR(m[q] / sum, o2_u[q], 1e-5) << q;
  EXPECT_TRUE(contains(listing, " Section   1 : PDF values range from "));
  EXPECT_TRUE(contains(listing, " /Angstrom**3 times the cell volume\n"));
}

TEST_F(Prb, PlaneThroughThreeAtoms) {
  const auto r =
      prb("SELECT atom O2\nCUMORD *second *third *fourth\nGRID *3-POI\nATOM label C1\nATOM label N1\n"
          "ATOM label O1\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(listing,
                       "\n Slant plane calculation requested :\n\n Points defining plane :\n\n"
                       "     Fractional coordinates              Grid coordinates\n\n"
                       "     0.4151    0.6099    0.2459           0.0000    0.0000\n"
                       "     0.2566    0.6113    0.2221          49.0000    0.0000\n"
                       "     0.1706    0.7447    0.2027          76.1603   49.0000\n"));
  EXPECT_TRUE(contains(listing, "\n A 2D-grid is calculated\n"));
  EXPECT_FALSE(contains(listing, "The gridfile is"));
  EXPECT_TRUE(
      grid.starts_with("2DGRDFIL  0\n         PDF\n\n! Gridpoints, Origin, Physical Dimensions\n"
                       "             50             50              1\n"
                       "   -0.10204E-01   -0.10204E-01    0.00000E+00\n"
                       "    0.10000E+01    0.10000E+01    0.00000E+00\n! Objects\n         0\n! Connections\n"
                       "         0\n! Values\n"));
  EXPECT_EQ(values().size(), 2500u);

  // A plane through points 0.1 a and 0.1 b from the atom: its 50 x 50
  // points run from -25/49 to 24/49 of 0.78 and 0.86 Angstrom along a and b,
  // and the extremes say so in Angstrom (they were fractions of the edges).
  ASSERT_EQ(prb("SELECT atom O2\nGRID *3-POI\nATOM xyz 0.515142 0.609944 0.245851\n"
                "ATOM xyz 0.415142 0.709944 0.245851\n")
                .status,
            0);
  EXPECT_TRUE(contains(listing,
                       vq::ff::format("(' deltaX = ',f7.2,' to ',f7.2/5x,' deltaY = ',f7.2,' to ',f7.2/5x,"
                                      "' deltaZ = ',f7.2,' to ',f7.2)",
                                      -25.0 / 49.0 * 0.78, 24.0 / 49.0 * 0.78, -25.0 / 49.0 * 0.86, 24.0 / 49.0 * 0.86,
                                      0.0, 0.0)))
      << listing;
}

TEST_F(Prb, OneSectionAcrossAAndNoGridMessages) {
  const auto r = prb("SELECT atom O2 *ANG\nLIMITS xmin 0.0 xmax 0.0 nx 1\nLIMITS zmin -0.3 zmax 0.3 nz 7\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(listing, " No cumulants selected - default map calculated\n"));
  EXPECT_TRUE(contains(listing, " Cumulants used in calculating the PDF : 2\n"));
  // Perpendicular to a: the map axes run along b and c; origin and
  // dimensions keep the order X, Y, Z and give where the points lie (the 50
  // default points along b are steps of b/421 from -25 to 24).
  EXPECT_TRUE(contains(grid,
                       "             50              7              1\n"
                       "    0.00000E+00   -0.10214E-01    0.00000E+00\n"
                       "    0.00000E+00    0.10010E+01    0.60000E+00\n"));
  EXPECT_FALSE(contains(listing, "Total integrated"));  // no GRID line: no statistics
  // Along the cell axes the extremes are in Angstrom without a GRID line
  // too (they were fractions of the cell edges).
  EXPECT_TRUE(contains(listing,
                       " deltaX =    0.00 to    0.00\n      deltaY =   -0.51 to    0.49\n"
                       "      deltaZ =   -0.30 to    0.30\n"));
  // Values per cubic Angstrom: the density at the nucleus over the cell
  // volume, of the harmonic map that was computed (it gave the value of the
  // whole expansion, 30 % above it).
  const double v = 7.8 * 8.6 * 5.6;
  const std::size_t at = screen.find(" Total pdf at nuclear position  = ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(screen.substr(at + 34)),
              std::stod(vqtest::reference_rows("pdf_reference.txt", "point")[0][4]) / v, 1e-6);
}

TEST_F(Prb, OldStyleParameterFile) {
  replace_in("vq.inp", "$Revision: 2024.1a (Dec 23 2024)$", "$Revision: 4.10a (Dec 23 2004)$ ");
  const auto r = prb("SELECT atom O2\nCUMORD *second *third\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(screen,
                       "\n NOTE : old style VQ parameter file assumed !\n"
                       " Uijk/Uijkl tensors converted to Cijk/Dijkl .....\n"));
  EXPECT_TRUE(contains(listing, " >> NOTE : Anharmonic tensors converted from (assumed !) Uijk,Uijkl format\n"));
  // C111 * a*^3.
  EXPECT_TRUE(contains(listing, vq::ff::format("('  C-tensor : C111 =',f9.6)", 0.0108 / (7.8 * 7.8 * 7.8))));
}

// Principal displacements of the Cartesian tensor in an oblique cell
// (numpy), isotropic atoms left out.
TEST_F(Prb, ResolutionTableInATriclinicCell) {
  master.replace(master.find("CELL 7.8 8.6 5.6 90.0 90.0 90.0"), 31, "CELL 7.8 8.6 5.6 80.0 105.0 95.0");
  const auto r = prb("SELECT atom O2\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rows = vqtest::reference_rows("pdf_reference.txt", "table");
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& t : rows) {
    const std::string line = vq::ff::format("(1x,a8,3f8.3,7x,f6.2,5x,f6.2)", vq::padded(t[0], 8), std::stod(t[1]),
                                            std::stod(t[2]), std::stod(t[3]), std::stod(t[4]), std::stod(t[5]));
    EXPECT_TRUE(contains(listing, line + "\n")) << line << "\n" << listing.substr(0, 1500);
  }
  EXPECT_FALSE(contains(listing, " H1 "));
}

TEST_F(Prb, FatalStopsKeepNoGridFile) {
  struct Case {
    std::string section, message;
  };
  const std::vector<Case> cases = {
      {"SELECT atom O1\nCUMORD *third\n", " VQPRB Error : Illegal selection of cumulants"},
      {"SELECT atom H1\nCUMORD *second *third\n", " VQPRB Error : Illegal selection of cumulants"},
      {"SELECT atom XX\n", " VQPRB Error :  Requested atom not found  -> XX"},
      {"SELECT atom O2\nGRID *3-poi\nATOM label C1\nATOM xyz 0.097998 0.612738 0.198271\n",
       " VQPRB Error :  Points do not define a plane !"},
      {"SELECT atom O2\nLIMITS xmin -1 xmax 1 nx 2000000\n",
       " VQPRB Error :  Line 52 of vq.mas: NX = 2000000 is above 1030301: LIMITS xmin -1 xmax 1 nx 2000000"},
  };
  for (const Case& c : cases) {
    const auto r = prb(c.section);
    EXPECT_EQ(r.status, 1) << c.section;
    EXPECT_TRUE(contains(screen, c.message + "\n")) << c.section << screen;
    EXPECT_FALSE(exists("vq_prb.grd")) << c.section;
  }
  master.erase(master.find("CELL 7.8"), 32);
  EXPECT_EQ(prb("SELECT atom O2\n").status, 1);
  EXPECT_TRUE(contains(screen, " VQPRB Error :  No CELL card in vq.mas\n"));
}

// *THI alone on an atom whose C is null stops; *THI *FOU on one whose D is
// negligible maps the third order alone.
TEST_F(Prb, NullTensors) {
  replace_in("vq.inp",
             "   0.0108000000  -0.0072000000   0.0165000000   0.0044000000  -0.0054000000\n"
             "   0.0055000000   0.0033000000  -0.0044000000   0.0063000000   0.0018000000\n",
             "   0 0 0 0 0\n   0 0 0 0 0\n");
  auto r = prb("SELECT atom O2\nCUMORD *thi\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(listing, " ERROR : The selected tensors are null !\n"));
  EXPECT_TRUE(contains(screen, " VQPRB Error :  The selected tensors are null !\n"));

  copy(vqtest::roundtrip_fixtures + "vq.inp", "vq.inp");
  replace_in("vq.inp",
             "   0.0013500000   0.0010800000  -0.0011000000   0.0004400000  -0.0002700000\n"
             "   0.0004500000   0.0002200000  -0.0004400000   0.0002700000   0.0006600000\n"
             "  -0.0004500000   0.0003600000   0.0002200000  -0.0002700000   0.0001100000\n",
             " 1e-13 0 0 0 0\n 0 0 0 0 0\n 0 0 0 0 0\n");
  r = prb("SELECT atom O2\nCUMORD *thi *fou\nGRID *cryst\nLIMITS zmin -0.5 zmax 0.5 nz 21\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(listing, "ERROR"));
  // The third-order term alone integrates to 0 (percent).
  EXPECT_NEAR(
      listed("Total integrated negative probability     :") + listed("Total integrated positive probability     :"),
      0.0, 0.1);
  EXPECT_LT(listed("Total integrated negative probability     :"), -1.0);
}

// Counts and limits are checked where the section is read: no point along
// an axis was taken as one (a section), 5000 points a side (1.25e11) were
// accepted, limits in the wrong order mapped with negative volumes.
TEST_F(Prb, CountsAndRangesOfTheSection) {
  const std::string mas = master + "   MODULE VQPRB\nSELECT atom O2\nCUMORD *second *third\nGRID *cryst\n"
                                   "LIMITS xmin -0.5 xmax 0.5 nx 5\nLIMITS ymin -0.5 ymax 0.5 ny 5\n"
                                   "LIMITS zmin -0.5 zmax 0.5 nz 5\n   END  VQPRB\n";
  using vqtest::replaced;
  auto section = [&](const std::string& what, const std::string& by) {
    return std::map<std::string, std::string>{{"vq.mas", replaced(mas, what, by)}};
  };
  vqtest::expect_refused(
      {"vqprb", {"RTRIP"}, {{"vq.mas", mas}, {"vq.inp", get("vq.inp")}}, {"vq_prb.out"}, {"vq_prb.out"}},
      {
          {"no points", section("nx 5", "nx 0"), {}, {"Line 54 of vq.mas: NX = 0 is below 1: LIMITS xmin -0.5 xmax 0.5 nx 0"}},
          {"negative points", section("ny 5", "ny -3"), {}, {"Line 55 of vq.mas: NY = -3 is below 1"}},
          {"part of a point", section("nz 5", "nz 2.5"), {}, {"Line 56 of vq.mas: NZ = 2.5 is no whole number"}},
          {"5000 points a side", section("nx 5\nLIMITS ymin -0.5 ymax 0.5 ny 5\nLIMITS zmin -0.5 zmax 0.5 nz 5",
                                         "nx 5000\nLIMITS ymin -0.5 ymax 0.5 ny 5000\nLIMITS zmin -0.5 zmax 0.5 nz 5000"),
           {}, {" VQPRB Error :  Too many grid points requested !  NX NY NZ = 5000 5000 5000 give 125000000000 points; "
                "a map holds at most 10000000"}},
          {"limits in the wrong order", section("xmin -0.5 xmax 0.5", "xmin 0.5 xmax -0.5"), {},
           {"LIMITS of the VQPRB section of vq.mas: XMIN = 0.5 is above XMAX = -0.5"}},
          {"limit beyond 100 A", section("zmax 0.5", "zmax 1000"), {}, {"Line 56 of vq.mas: ZMAX = 1000 is above 100"}},
          {"scale 0", section("SELECT atom O2", "SELECT atom O2 scale 0"), {},
           {"Line 51 of vq.mas: SCALE = 0 is not above 0: SELECT atom O2 scale 0"}},
          {"point beyond 100 cells", section("GRID *cryst", "GRID *cryst\nATOM xyz 500 0 0"), {},
           {"Line 54 of vq.mas: XYZ = 500 is above 100: ATOM xyz 500 0 0"}},
          // A letter in a number left the setting as it was.
          {"letter in a count", section("nx 5", "nx 5x"), {}, {"Line 54 of vq.mas: no number after NX: LIMITS xmin -0.5 xmax 0.5 nx 5x"}},
          {"letter in a scale", section("SELECT atom O2", "SELECT atom O2 scale 2x"), {},
           {"Line 51 of vq.mas: no number after SCALE: SELECT atom O2 scale 2x"}},
          {"letter in a point", section("GRID *cryst", "GRID *cryst\nATOM xyz 0.1 0.2 x"), {},
           {"Line 54 of vq.mas: no three numbers after XYZ: ATOM xyz 0.1 0.2 x"}},
          // Angles that add up to 360 degrees: a flat cell mapped on.
          {"flat cell", section("CELL 7.8 8.6 5.6 90.0 90.0 90.0", "CELL 7.8 8.6 5.6 120 120 120"), {},
           {" VQPRB Error : The cell     7.8000    8.6000    5.6000  120.000  120.000  120.000 has no volume"}},
          {"no section", section("   MODULE VQPRB", "   MODULE VQPRX"), {},
           {" No VQPRB section (MODULE VQPRB ... END VQPRB) in vq.mas"}},
          {"no atom selected", section("SELECT atom O2", "SELECT"), {},
           {" No atom selected: SELECT ATOM label in the VQPRB section of vq.mas"}},
      });
}

// A parameter file of another compound than the command line names is
// mapped, with a warning.
TEST_F(Prb, ParameterFileOfAnotherCompoundIsWarned) {
  const std::string mas = master + "   MODULE VQPRB\nSELECT atom O2\nLIMITS zmin -0.5 zmax 0.5 nz 3\n   END  VQPRB\n";
  vqtest::expect_warned({"vqprb", {"RTRIP"}, {{"vq.mas", mas}, {"vq.inp", get("vq.inp")}}, {"vq_prb.out"}, {}},
                        {{"another compound", {}, {}, {" WARNING: vq.inp holds the compound RTRIP, not OTHER of the command line"},
                          std::vector<std::string>{"OTHER"}}});
}

// A section (or a line) of the density holds no volume: the crystal grid
// lists no integrated probabilities for it (they were sums over the section
// times a slab of 1/N of the cell, 355 % of the probability on one plane).
TEST_F(Prb, SectionHasNoIntegratedProbabilities) {
  const auto r = prb("SELECT atom O2\nCUMORD *second *third *fourth\nGRID *cryst\nLIMITS xmin 0 xmax 0 nx 1\n"
                     "LIMITS zmin -0.5 zmax 0.5 nz 21\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string note = " No integrated probabilities: the map is a section of the density and holds no volume\n";
  EXPECT_TRUE(contains(listing, note));
  EXPECT_TRUE(contains(screen, note));
  for (const std::string& text : {listing, screen}) {
    EXPECT_FALSE(contains(text, "Total integrated"));
    EXPECT_FALSE(contains(text, "probability surface"));
    EXPECT_FALSE(contains(text, "WARNING"));
  }
  // Along the cell axes the extremes are in Angstrom, on a section too.
  EXPECT_TRUE(contains(listing, " deltaX =    0.00 to    0.00\n      deltaY =   -0.51 to    0.49\n"));
}

// Damaged inputs: each run stops with status 1 and a message naming the
// file (and line), and the grid file of the good run before it stays.
TEST_F(Prb, BadInputs) {
  const std::string mas = master + "   MODULE VQPRB\nSELECT atom O2\nCUMORD *second *third\nGRID *cryst\n"
                                   "LIMITS xmin -0.5 xmax 0.5 nx 5\nLIMITS ymin -0.5 ymax 0.5 ny 5\n"
                                   "LIMITS zmin -0.5 zmax 0.5 nz 5\n   END  VQPRB\n";
  const std::string inp = get("vq.inp");
  using vqtest::binary;
  using vqtest::replaced;
  vqtest::expect_refused(
      {"vqprb", {"RTRIP"}, {{"vq.mas", mas}, {"vq.inp", inp}}, {"vq_prb.out"}, {}},
      {
          {"truncated parameter file", {{"vq.inp", inp.substr(0, inp.find("O2  ") + 200)}}, {}, {"end of file vq.inp, line 33"}},
          {"binary parameter file", {{"vq.inp", binary(3000)}}, {}, {"vq.inp, line 1: control byte 11"}},
          {"binary master file", {{"vq.mas", binary(3000)}}, {}, {"No CELL card in vq.mas"}},
          {"10 000-character line", {{"vq.inp", replaced(inp, "O2  ", "O2 " + std::string(10000, '1') + " ")}}, {},
           {"parameter file line longer than 255 characters in file vq.inp, line 31"}},
          {"1e999 limit", {{"vq.mas", replaced(mas, "xmax 0.5", "xmax 1e999")}}, {},
           {"Line 54 of vq.mas: XMAX = inf is no finite number: LIMITS xmin -0.5 xmax 1e999 nx 5"}},
          {"NaN count", {{"vq.mas", replaced(mas, "ny 5", "ny NaN")}}, {},
           {"Line 55 of vq.mas: NY = nan is no finite number: LIMITS ymin -0.5 ymax 0.5 ny NaN"}},
          {"NaN coordinate", {{"vq.inp", replaced(inp, "0.415142", "     NaN")}}, {}, {"in file vq.inp, line 31"}},
          {"negative atom count", {{"vq.inp", replaced(inp, "USAGE      7", "USAGE     -7")}}, {},
           {"vq.inp: the USAGE record gives -7 atoms", "No atoms on parameter file."}},
          {"huge atom count", {{"vq.inp", replaced(inp, "USAGE      7", "USAGE  99999999")}}, {},
           {"vq.inp: the USAGE record asks for 99999999 atoms; the program holds 100000"}},
          {"huge point count", {{"vq.mas", replaced(mas, "nx 5", "nx 99999999999")}}, {},
           {"Line 54 of vq.mas: NX = 99999999999 is above 1030301"}},
          {"missing parameter file", {}, {"vq.inp"}, {"open error on parameter file (vq.inp)"}},
          {"missing master file", {}, {"vq.mas"}, {"VQ.MAS file not found"}},
      });
}

}  // namespace
