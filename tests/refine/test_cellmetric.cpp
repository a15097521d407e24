// Cell metrics, displacement scale factors, local atomic axes and the small
// routines that go with them.  The metric values and the axes are compared
// with metric_reference.txt, written once by make_metric_reference.py
// (gemmi and numpy) for a triclinic and a monoclinic cell.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "common/error.hpp"
#include "model_fixture.hpp"
#include "refine/angular.hpp"
#include "refine/cellmetric.hpp"
#include "refine/localaxes.hpp"
#include "refine/utilities.hpp"

using namespace vq::refine;

namespace {

// One cell of the reference file with all rows that belong to it. The keys of metric are the
// 1-based indices of Metric, and an axes definition names atoms by their position in xyz, counted
// from 1.
struct RefCell {
  std::string name;
  std::array<double, 6> cell{};
  std::map<int, double> metric;
  std::vector<Vec3> xyz;
  struct Axes {
    // A negative nax marks a left-handed set, and a negative icor1 reverses the first direction.
    std::array<int, 6> def{};  // atom, icor1, icor2, nax, nay1, nay2
    std::array<double, 9> d{};
  };
  std::vector<Axes> axes;
};

// The first word of each row selects its kind, and other rows are skipped. M, XYZ and AXES rows
// attach to the last cell read, so a CELL row has to come before them. An unreadable file yields
// an empty list, which the cell count in MetricsAndAxesMatchTheReference catches.
std::vector<RefCell> reference() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/refine/metric_reference.txt");
  std::vector<RefCell> cells;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string key;
    ss >> key;
    if (key == "CELL") {
      cells.emplace_back();
      ss >> cells.back().name;
      for (auto& v : cells.back().cell) ss >> v;
    } else if (key == "M") {
      int p;
      double v;
      ss >> p >> v;
      // A repeated index overwrites the earlier value, so the later size check counts distinct
      // indices.
      cells.back().metric[p] = v;
    } else if (key == "XYZ") {
      Vec3 x;
      ss >> x[0] >> x[1] >> x[2];
      cells.back().xyz.push_back(x);
    } else if (key == "AXES") {
      RefCell::Axes a;
      for (auto& i : a.def) ss >> i;
      for (auto& v : a.d) ss >> v;
      cells.back().axes.push_back(a);
    }
  }
  return cells;
}

class CellMetric : public vqtest::ModelDir {
protected:
  // Only the six cell parameters are filled in; celm has to run before derived elements such as
  // metric(10) are read.
  void set_cell(const std::array<double, 6>& c) {
    for (int i = 1; i <= 6; ++i) m.metric(i) = c[std::size_t(i - 1)];
  }
  // Four atoms and one dummy atom at the reference positions.
  void set_atoms(const std::vector<Vec3>& xyz) {
    m.npar.na = 4;
    m.npar.nad = 1;
    const char* labels[] = {"O1", "C1", "N1", "H1", "DUM1"};
    for (int i = 1; i <= 5; ++i) m.atoms.label(i) = labels[i - 1];
    for (int i = 1; i <= 4; ++i)
      for (int c = 1; c <= 3; ++c) m.parame.xyz(i, c) = xyz[std::size_t(i - 1)][std::size_t(c - 1)];
    // A dummy atom keeps its coordinates in atoms.xyzd under its own count, while its label
    // follows those of the real atoms: DUM1 is xyzd(1, c) but label(5).
    for (int c = 1; c <= 3; ++c) m.atoms.xyzd(1, c) = xyz[4][std::size_t(c - 1)];
    // Z points to atom 1 and X follows the vector from atom 2 to atom 3. Atom 1 cannot point to
    // itself, so its Z goes to atom 2.
    for (int i = 1; i <= 4; ++i) define(i, 3, 1, i == 1 ? 2 : 1, 2, 3);
  }
  // Axis numbers are 1 to 3 for X to Z: icor1 lies along the bond between atom i and nax, and
  // icor2 is fixed by the vector nay1 to nay2. Atom numbers above na mean dummy atoms, so 5 is
  // DUM1 here.
  void define(int i, int icor1, int icor2, int nax, int nay1, int nay2) {
    m.atoms.icor1(i) = icor1;
    m.atoms.icor2(i) = icor2;
    m.atoms.nax(i) = nax;
    m.atoms.nay1(i) = nay1;
    m.atoms.nay2(i) = nay2;
  }
};

}  // namespace

TEST_F(CellMetric, MetricsAndAxesMatchTheReference) {
  const auto cells = reference();
  ASSERT_EQ(cells.size(), 2u);
  for (const auto& ref : cells) {
    SCOPED_TRACE(ref.name);
    make(4, 1, 4, 4);
    set_cell(ref.cell);
    celm(m, 4, 0);
    ASSERT_EQ(ref.metric.size(), 76u);
    // The tolerance is relative for values above 1 and absolute below: 500 may differ by 5e-9,
    // 0.01 by 1e-11.
    for (const auto& [p, v] : ref.metric) EXPECT_NEAR(m.metric(p), v, 1e-11 * std::max(1.0, std::abs(v))) << p;

    set_atoms(ref.xyz);
    ASSERT_EQ(ref.axes.size(), 8u);
    for (const auto& a : ref.axes) {
      const int i = a.def[0];
      define(i, a.def[1], a.def[2], a.def[3], a.def[4], a.def[5]);
      // Passing cycle 2 limits the listing to failed definitions while the axes are still
      // recomputed from the new one.
      setcoor(m, 2);
      for (int k = 1; k <= 9; ++k) EXPECT_NEAR(m.atoms.d(k, i), a.d[std::size_t(k - 1)], 1e-12) << i << " " << k;
      // X x Y = Z in Cartesian space (reversed Z for a left-handed set).
      const Mat3 mo = orthogonalisation(m.metric);
      // Axis k occupies elements 3k+1 to 3k+3 of d, so the third component of Y (k = 1, c = 2) is
      // d(6, i). The matrix mo turns these crystal components into Cartesian ones, where a plain
      // cross product is valid.
      std::array<Vec3, 3> e{};
      for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) e[k][r] += mo[r][c] * m.atoms.d(3 * k + c + 1, i);
      Vec3 z{};
      crosuv(e[0], e[1], z);
      const double hand = a.def[3] < 0 ? -1.0 : 1.0;
      for (int r = 0; r < 3; ++r) EXPECT_NEAR(z[r], hand * e[2][r], 1e-12);
    }
    // make runs once per cell, so the listing unit is closed and the model emptied before the next
    // pass.
    vq::units().close(m.nparame.nout);
    m = Model{};
  }
}

// The second argument of celm is the highest order prepared: order 1 leaves prt(4) onwards at
// zero, and order 3 leaves prt(20) onwards at zero.
TEST_F(CellMetric, DisplacementScaleFactors) {
  make(2, 0, 1, 1);
  set_cell({5.1, 6.3, 7.7, 82.3, 95.4, 103.7});
  const double pi = M_PI;
  celm(m, 1, 0);
  EXPECT_DOUBLE_EQ(m.prt(1), pi * m.metric(10));
  for (int k = 4; k <= 34; ++k) EXPECT_EQ(m.prt(k), 0.0) << k;

  // Clearing the metric ensures that the values read below come from the second celm call.
  m.metric = Metric{};
  set_cell({5.1, 6.3, 7.7, 82.3, 95.4, 103.7});
  m.vqrevision = double(4.119f);
  celm(m, 3, 4);
  const double as = m.metric(10), bs = m.metric(11);
  EXPECT_DOUBLE_EQ(m.prt(4), 2 * pi * pi * as * as);
  // The factor is twice that of a diagonal term because the 12 and 21 terms are equal and stored
  // once.
  EXPECT_DOUBLE_EQ(m.prt(7), 4 * pi * pi * as * bs);
  // The number is 8/6 times 10^-3, which makes c3 equal to (2 pi)^3/3! times 10^-3. The multiples
  // below count index permutations: 1 for 111, 3 for 112 and 6 for 123.
  const double c3 = 0.0013333333333333333 * pi * pi * pi;
  EXPECT_DOUBLE_EQ(m.prt(10), c3);
  EXPECT_DOUBLE_EQ(m.prt(13), 3 * c3);
  EXPECT_DOUBLE_EQ(m.prt(19), 6 * c3);
  for (int k = 20; k <= 34; ++k) EXPECT_EQ(m.prt(k), 0.0) << k;
  EXPECT_EQ(m.gcref, 0);
}

// Every coefficient starts at 1, so its value after celm is the scale factor itself, and a factor
// applied twice would show up as its square. Below revision 4.1 each index contributes one
// reciprocal axis length; above it the coefficients stay as they are. The prt values do not depend
// on the revision.
TEST_F(CellMetric, OldGramCharlierCoefficientsAreRescaledOnce) {
  const std::array<double, 6> cell = {7.0, 9.0, 5.0, 90.0, 105.0, 90.0};
  for (const double rev : {4.0, double(4.119f)}) {
    make(2, 0, 1, 1);
    set_cell(cell);
    m.vqrevision = rev;
    for (int k = 1; k <= 10; ++k) m.parame.b3(2, k) = 1.0;
    for (int k = 1; k <= 15; ++k) m.parame.b4(2, k) = 1.0;
    celm(m, 4, 3);
    const double as = m.metric(10), bs = m.metric(11), cs = m.metric(12);
    if (rev < 4.1) {
      EXPECT_EQ(m.gcref, 1);
      EXPECT_NEAR(m.parame.b3(2, 1), as * as * as, 1e-15);       // 111
      EXPECT_NEAR(m.parame.b3(2, 10), as * bs * cs, 1e-15);      // 123
      EXPECT_NEAR(m.parame.b4(2, 15), as * bs * cs * cs, 1e-15); // 1233
    } else {
      EXPECT_EQ(m.gcref, 0);
      EXPECT_EQ(m.parame.b3(2, 10), 1.0);
      EXPECT_EQ(m.parame.b4(2, 15), 1.0);
    }
    const double pi = M_PI;
    EXPECT_DOUBLE_EQ(m.prt(20), 6.666666666666666e-5 * pi * pi * pi * pi);
    // The multiplier 12 is 4!/2!, the number of orderings of the indices 1233.
    EXPECT_DOUBLE_EQ(m.prt(34), 12 * 6.666666666666666e-5 * pi * pi * pi * pi);
    vq::units().close(m.nparame.nout);
    m = Model{};
  }
}

TEST_F(CellMetric, CellWithoutVolumeStops) {
  make(1, 0, 1, 1);
  // With gamma = 0 the a and b axes coincide: 1 - cos^2(gamma) is 0 and so is the volume.
  set_cell({5.0, 5.0, 5.0, 90.0, 90.0, 0.0});
  EXPECT_THROW(celm(m, 4, 0), vq::Stop);
}

TEST(SmallRoutines, ArccosClampsAndReturnsDegrees) {
  const double rad = M_PI / 180.0;
  struct Case {
    double c, deg, clamped;
  };
  for (const Case& k : {Case{0.0, 90.0, 0.0}, Case{-1.0, 180.0, -1.0}, Case{1.0000001, 0.0, 1.0},
                        Case{-1.5, 180.0, -1.0}, Case{0.5, 60.0, 0.5}, Case{-0.5, 120.0, -0.5}}) {
    // arccos writes the clamped cosine back into its argument, hence the copy of the constant case
    // value.
    double c = k.c;
    EXPECT_NEAR(arccos(c, rad), k.deg, 1e-12) << k.c;
    EXPECT_EQ(c, k.clamped);
  }
}

// The arguments of convu are the new level, the old level and the atom, where level 1 is
// isotropic. Off-diagonal terms are stored as 12, 13, 23, so they take the reciprocal cosines in
// reverse order: u(1, 4) is 0.04 x 0.3 = 0.012.
TEST(SmallRoutines, IsotropicAnisotropicConversion) {
  Metric met;
  met(13) = 0.1;  // cos alpha*
  met(14) = 0.2;  // cos beta*
  met(15) = 0.3;  // cos gamma*
  Array2<double> u("u");
  u.allocate(ext(2), ext(6));
  u(1, 1) = 0.04;
  convu(2, 1, 1, u, met);
  EXPECT_EQ(u(1, 1), 0.04);
  EXPECT_EQ(u(1, 2), 0.04);
  EXPECT_EQ(u(1, 3), 0.04);
  EXPECT_DOUBLE_EQ(u(1, 4), 0.04 * 0.3);
  EXPECT_DOUBLE_EQ(u(1, 5), 0.04 * 0.2);
  EXPECT_DOUBLE_EQ(u(1, 6), 0.04 * 0.1);

  // The negative term is left out of both sum and count: (0.02 + 0.04) / 2 = 0.03.
  u(2, 1) = 0.02;
  u(2, 2) = -0.01;
  u(2, 3) = 0.04;
  u(2, 4) = 0.005;
  convu(1, 2, 2, u, met);
  EXPECT_DOUBLE_EQ(u(2, 1), 0.03);  // mean of the positive diagonal terms
  for (int k = 2; k <= 6; ++k) EXPECT_EQ(u(2, k), 0.0);
  // The previous conversion zeroed u(2, 3), so no positive diagonal term remains and the result
  // has to be 0 instead of a division by a zero count.
  u(2, 1) = 0.0;
  u(2, 2) = -0.01;
  convu(1, 3, 2, u, met);
  EXPECT_EQ(u(2, 1), 0.0);
  u(2, 1) = 0.5;
  convu(2, 2, 2, u, met);  // same level: unchanged
  EXPECT_EQ(u(2, 1), 0.5);
}

TEST(SmallRoutines, InverseProductAndMonomials) {
  // Expanding along the first row gives 2 x (12 - 1) - 1 x 4 = 18.
  const Mat3 a = {{{2, 1, 0}, {1, 3, 1}, {0, 1, 4}}};
  Mat3 b{};
  double det = 0;
  smi3(a, b, det);
  EXPECT_DOUBLE_EQ(det, 18.0);
  const Mat3 id = double_(a, b);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(id[i][j], i == j ? 1.0 : 0.0, 1e-15);

  // The monomials of orders 1 to 4 take 3, 6, 10 and 15 places, 34 in all. The fill value -1
  // reveals places that prod has not written: order 1 must leave v[3] alone.
  std::array<double, 34> v{};
  v.fill(-1.0);
  v[0] = 2;
  v[1] = 3;
  v[2] = 5;
  prod(v, 1);
  EXPECT_EQ(v[3], -1.0);
  prod(v, 4);
  EXPECT_EQ(v[3], 4.0);
  EXPECT_EQ(v[8], 15.0);   // yz
  EXPECT_EQ(v[18], 30.0);  // xyz
  EXPECT_EQ(v[13], 18.0);  // xy^2
  EXPECT_EQ(v[16], 45.0);  // y^2z
  EXPECT_EQ(v[33], 150.0); // xyz^2
}

TEST(SmallRoutines, UnitVectorInTheMetric) {
  const Mat3 g = {{{4, 0, 0}, {0, 9, 0}, {0, 0, 1}}};
  Mat3 u{}, gx{};
  double d = 0;
  // The sign of n reverses the vector and its magnitude selects the column to fill. The length is
  // sqrt(4) = 2, returned as -2, so the column of u holds 1/-2 = -0.5 and that of gx holds 4/-2 =
  // -2. n itself comes back positive.
  int n = -3;
  unit({1.0, 0.0, 0.0}, g, u, gx, d, n);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(d, -2.0);
  EXPECT_EQ(u[0][2], -0.5);
  EXPECT_EQ(gx[0][2], -2.0);
  u[0][0] = 7.0;
  n = 1;
  unit({0.0, 0.0, 0.0}, g, u, gx, d, n);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(u[0][0], 7.0);  // left as it was
}

// Valid axes are built in cycle 1 first, so that a failed definition in cycle 2 has something to
// preserve.
TEST_F(CellMetric, InvalidDefinitionsKeepThePreviousAxes) {
  make(4, 1, 4, 4);
  set_cell({7.0, 9.0, 5.0, 90.0, 105.0, 90.0});
  celm(m, 4, 0);
  set_atoms(reference()[1].xyz);
  setcoor(m, 1);
  const double before = m.atoms.d(1, 2);
  define(2, 3, 1, 2, 1, 3);  // ATOM0 is the atom itself
  define(3, 3, 1, 2, 4, 4);  // ATOM1 = ATOM2
  // r2 parallel to r1: ATOM1 -> ATOM2 is the bond itself
  define(4, 3, 1, 3, 4, 3);
  setcoor(m, 2);
  EXPECT_EQ(m.atoms.d(1, 2), before);
  const std::string out = listing();
  EXPECT_NE(out.find("                    Atomic site coordinate systems\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" ATOM            ATOMS        V1 DISTANCE       ATOMS        V2 DISTANCE  R/L\n"),
            std::string::npos);
  for (const char* l : {"C1      ", "N1      ", "H1      "})
    EXPECT_NE(out.find(std::string("  ") + l + "   * * * No coordinate system is defined * * *\n"), std::string::npos)
        << l;
  // Cycle 1 lists every atom, cycle 2 only the failures.
  EXPECT_EQ(out.find("  O1       O1      - C1       Z"), out.rfind("  O1       O1      - C1       Z"));
}

TEST_F(CellMetric, ListingOfTheFirstCycle) {
  make(4, 1, 4, 4);
  set_cell({7.0, 9.0, 5.0, 90.0, 105.0, 90.0});
  celm(m, 4, 0);
  set_atoms(reference()[1].xyz);
  define(3, 3, 1, -2, 2, 4);  // left-handed
  // The negative icor1 swaps the ends of the first vector, so the listing shows N1 - H1 for H1,
  // and atom 5 appears as DUM1.
  define(4, -3, 1, 3, 3, 5);  // first axis from N1 to H1
  setcoor(m, 1);
  const std::string out = listing();
  EXPECT_NE(out.find("  N1       N1      - C1       Z    1.228  C1      - H1       X    1.925    L\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  H1       N1      - H1       Z    0.815  N1      - DUM1     X    1.718    R\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.substr(out.size() - 81), std::string(80, '-') + "\n");
}

TEST_F(CellMetric, ResetBondMovesTheSecondAtomInTheFirstCycle) {
  make(4, 1, 4, 4);
  set_cell({7.0, 9.0, 5.0, 90.0, 105.0, 90.0});
  celm(m, 4, 0);
  set_atoms(reference()[1].xyz);
  m.resetb.iresb = 1;
  m.resetb.irat1(1) = 3;
  m.resetb.irat2(1) = 4;
  m.resetb.resb(1) = 1.01;
  const Vec3 n1 = {0.30, 0.35, 0.40}, h1 = {0.40, 0.40, 0.45};
  setcoor(m, 1);
  const Mat3 g = direct_metric(m.metric);
  Vec3 v{}, old{};
  for (int c = 0; c < 3; ++c) {
    v[c] = m.parame.xyz(4, c + 1) - m.parame.xyz(3, c + 1);
    old[c] = h1[c] - n1[c];
    EXPECT_EQ(m.parame.xyz(3, c + 1), n1[c]);
  }
  double d = 0;
  dist(g, v, d);
  EXPECT_NEAR(d, 1.01, 1e-12);
  // Equal ratios of all three components show that only the length changed; the test needs every
  // component of old to be nonzero.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[c] / old[c], v[0] / old[0], 1e-12);  // same direction
  setcoor(m, 2);  // applied once only
  EXPECT_NEAR(m.parame.xyz(4, 1), n1[0] + v[0], 1e-15);

  // The listing of the move with the verbosity above 1.
  vq::common().verbose = 2;
  // The bond now measures 1.01 from the earlier reset, which is the old distance expected in the
  // listing.
  m.resetb.resb(1) = 1.0;
  rsbond(m, m.parame.xyz, 4, 0);
  // The verbosity lives in shared state outside the model, so it is set back to quiet here.
  vq::common().verbose = -1;
  const std::string out = listing();
  EXPECT_NE(out.find("          Reset bonds\n"), std::string::npos);
  EXPECT_NE(out.find("   N1       - H1       old distance:   1.010000 new distance:   1.000000\n"), std::string::npos)
      << out;

  // Two atoms at one position have no bond direction.
  m.parame.xyz(4, 1) = m.parame.xyz(3, 1);
  m.parame.xyz(4, 2) = m.parame.xyz(3, 2);
  m.parame.xyz(4, 3) = m.parame.xyz(3, 3);
  EXPECT_THROW(rsbond(m, m.parame.xyz, 4, 0), vq::Stop);
}
