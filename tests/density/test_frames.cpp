// Local frames, Euler angles, rotation of populations, cell and matrix
// utilities and symmetry images.
#include "density_support.hpp"

#include <cmath>
#include <random>

#include "common/error.hpp"
#include "common/freefm.hpp"
#include "density/ylm_new.hpp"

namespace {

using namespace dens_test;

// Checks the geometry behind the multipole model: rotating populations between frames, recovering
// Euler angles, building local axes from neighbouring atoms, cell and matrix helpers, and
// generating symmetry images. Rotations are judged against a separate numerical fit of the
// harmonics, so an error in the analytic formulas cannot hide in the expected values. Axes are
// passed as the columns of the rotation matrix throughout. The symmetry tests feed APPLY lines
// through the free-format reader into a two-atom model, and each line builds on the atoms left by
// the one before.
constexpr double kPi = 3.141592653589793;

std::array<double, 61> factorials() {
  std::array<double, 61> f{};
  factal(f);
  return f;
}

// Rotation matrix Rz(a) Ry(b) Rz(c) as its three columns.
std::array<Vec3, 3> zyz(double a, double b, double c) {
  // The nine numbers are stored column by column. On this storage mmult(a, b, c) gives the product
  // b a, which is why the factors below are passed in the reverse of their written order.
  auto rz = [](double t) { return Mat3{std::cos(t), std::sin(t), 0, -std::sin(t), std::cos(t), 0, 0, 0, 1}; };
  const Mat3 ry{std::cos(b), 0, -std::sin(b), 0, 1, 0, std::sin(b), 0, std::cos(b)};
  Mat3 t, r;
  mmult(rz(c), ry, t);  // ry rz(c)
  mmult(t, rz(a), r);   // rz(a) ry rz(c)
  return {Vec3{r[0], r[1], r[2]}, Vec3{r[3], r[4], r[5]}, Vec3{r[6], r[7], r[8]}};
}

// Populations of the target frame found numerically: the density
// sum_m P_m y_lm(R^T r) of the rotated frame, fitted at many points by
// sum_m P'_m y_lm(r) (least squares over the 2l+1 harmonics).
PopSet rotate_numerically(const PopSet& p, const std::array<Vec3, 3>& axes, int lmax) {
  // Order 0 does not change under rotation, so it is kept from this copy and the fit starts at l =
  // 1.
  PopSet out = p;
  const NearNucleus nn{};
  std::mt19937 gen(3);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int l = 1; l <= lmax; ++l) {
    const int n = 2 * l + 1;
    std::vector<double> a(std::size_t(n * n), 0.0), b(std::size_t(n), 0.0);
    // The 400 random points far outnumber the unknowns, at most 13 for l = 6, so the normal
    // equations are well determined. The fixed seed gives the same points on each run.
    for (int k = 0; k < 400; ++k) {
      const Vec3 r{g(gen), g(gen), g(gen)};
      Vec3 loc{};
      // The dot product of the point with each column of R gives its coordinates in the rotated
      // frame.
      for (int c = 0; c < 3; ++c) loc[std::size_t(c)] = axes[std::size_t(c)][0] * r[0] +
                                                        axes[std::size_t(c)][1] * r[1] + axes[std::size_t(c)][2] * r[2];
      double f = 0;
      for (int m = -l; m <= l; ++m) f += p(l, m) * ylm2(l, m, loc[0], loc[1], loc[2], nn);
      std::vector<double> y(std::size_t(n), 0.0);
      for (int m = -l; m <= l; ++m) y[std::size_t(m + l)] = ylm2(l, m, r[0], r[1], r[2], nn);
      for (int i = 0; i < n; ++i) {
        // a and b collect the normal equations of the fit: sums of products of two harmonics, and
        // of a harmonic with the density.
        b[std::size_t(i)] += y[std::size_t(i)] * f;
        for (int j = 0; j < n; ++j) a[std::size_t(i * n + j)] += y[std::size_t(i)] * y[std::size_t(j)];
      }
    }
    // Gaussian elimination with partial pivoting.
    for (int c = 0; c < n; ++c) {
      int piv = c;
      for (int i = c + 1; i < n; ++i)
        if (std::abs(a[std::size_t(i * n + c)]) > std::abs(a[std::size_t(piv * n + c)])) piv = i;
      for (int j = 0; j < n; ++j) std::swap(a[std::size_t(c * n + j)], a[std::size_t(piv * n + j)]);
      std::swap(b[std::size_t(c)], b[std::size_t(piv)]);
      for (int i = c + 1; i < n; ++i) {
        const double f = a[std::size_t(i * n + c)] / a[std::size_t(c * n + c)];
        for (int j = c; j < n; ++j) a[std::size_t(i * n + j)] -= f * a[std::size_t(c * n + j)];
        b[std::size_t(i)] -= f * b[std::size_t(c)];
      }
    }
    // Back substitution runs from the last unknown upwards, since each one needs those already
    // solved after it.
    for (int i = n - 1; i >= 0; --i) {
      double s = b[std::size_t(i)];
      for (int j = i + 1; j < n; ++j) s -= a[std::size_t(i * n + j)] * b[std::size_t(j)];
      b[std::size_t(i)] = s / a[std::size_t(i * n + i)];
    }
    for (int m = -l; m <= l; ++m) out(l, m) = b[std::size_t(m + l)];
  }
  return out;
}

PopSet random_populations(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  PopSet p;
  for (int l = 0; l <= 6; ++l)
    for (int m = -l; m <= l; ++m) p(l, m) = u(gen);
  return p;
}

TEST(Frames, RotationsMatchAnIndependentRotationOfTheHarmonics) {
  const auto f = factorials();
  struct Case {
    const char* what;
    double a, b, c;
  };
  // The compound entries follow from R = Rz(a) Ry(b) Rz(c). With a = b = 180 degrees the product
  // is diag(1, -1, -1), a half turn about x. With -90, 90, 90 the turn about y is carried over to
  // x.
  const Case cases[] = {
      {"90 about z", kPi / 2, 0, 0},        {"180 about z", kPi, 0, 0},   {"90 about y", 0, kPi / 2, 0},
      {"180 about y", 0, kPi, 0},           {"180 about x", kPi, kPi, 0}, {"90 about x", -kPi / 2, kPi / 2, kPi / 2},
      {"general", 0.7, 1.1, -2.3},
  };
  for (const Case& c : cases) {
    const auto axes = zyz(c.a, c.b, c.c);
    const PopSet p = random_populations(5);
    PopSet q = p;
    Angles ang;
    // mpolrot works in place, so q is rotated while p stays as the input of the numerical fit.
    mpolrot(ang, f, q, axes[0], axes[1], axes[2], 6);
    const PopSet want = rotate_numerically(p, axes, 6);
    for (int l = 0; l <= 6; ++l)
      for (int m = -l; m <= l; ++m) EXPECT_NEAR(q(l, m), want(l, m), 1e-9) << c.what << " l " << l << " m " << m;
  }
}

TEST(Frames, ARotationAndItsInverseRestoreThePopulations) {
  const auto f = factorials();
  const auto axes = zyz(0.3, 2.0, 4.4);
  // The inverse rotation has the rows of R as its columns.
  const std::array<Vec3, 3> back{Vec3{axes[0][0], axes[1][0], axes[2][0]}, Vec3{axes[0][1], axes[1][1], axes[2][1]},
                                 Vec3{axes[0][2], axes[1][2], axes[2][2]}};
  const PopSet p = random_populations(9);
  PopSet q = p;
  Angles ang;
  mpolrot(ang, f, q, axes[0], axes[1], axes[2], 6);
  // Without this check a routine that changed nothing would pass the round trip.
  EXPECT_GT(std::abs(q(3, 1) - p(3, 1)), 1e-3);
  mpolrot(ang, f, q, back[0], back[1], back[2], 6);
  for (int l = 0; l <= 6; ++l)
    for (int m = -l; m <= l; ++m) EXPECT_NEAR(q(l, m), p(l, m), 1e-12) << l << " " << m;
}

TEST(Frames, SpecialRotationsOfDipoles) {
  const auto f = factorials();
  Angles ang;
  const Vec3 u{0, 1, 0}, v{-1, 0, 0}, w{0, 0, 1};  // 90 degrees about z
  PopSet p;
  // Component (1, 1) is the dipole along x and (1, -1) the one along y. The quarter turn takes x
  // to y, so the value 1 moves to (1, -1); below, y goes to -x and gives -1 in (1, 1).
  p(1, 1) = 1;
  mpolrot(ang, f, p, u, v, w, 1);
  EXPECT_NEAR(p(1, 1), 0, 1e-12);
  EXPECT_NEAR(p(1, -1), 1, 1e-12);
  PopSet q;
  q(1, -1) = 1;
  mpolrot(ang, f, q, u, v, w, 1);
  EXPECT_NEAR(q(1, 1), -1, 1e-12);
  EXPECT_NEAR(q(1, -1), 0, 1e-12);
  // The identity leaves everything; 180 degrees about z flips odd |m| (to the
  // 1e-10 that stands in for a zero half-angle sine).
  const PopSet r = random_populations(1);
  PopSet s = r, t = r;
  mpolrot(ang, f, s, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 6);
  mpolrot(ang, f, t, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, 6);
  for (int l = 0; l <= 6; ++l)
    for (int m = -l; m <= l; ++m) {
      EXPECT_NEAR(s(l, m), r(l, m), 1e-8);
      EXPECT_NEAR(t(l, m), (std::abs(m) % 2 ? -1 : 1) * r(l, m), 1e-8);
    }
}

TEST(Frames, OrdersAboveSixAreRefusedUnchanged) {
  const auto f = factorials();
  Angles ang;
  PopSet p = random_populations(2);
  const PopSet before = p;
  testing::internal::CaptureStdout();
  EXPECT_THROW(mpolrot(ang, f, p, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, 7), vq::Stop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("MPOLROT :: L =   7 is not supported"), std::string::npos) << out;
  // The order has to be refused before any population is rotated, since the call works in place.
  EXPECT_EQ(p.p, before.p);
}

TEST(Frames, EulerAnglesIncludingBetaZeroAndPi) {
  struct Case {
    double a, b, c;     // rotation built
    double ea, eb, ec;  // angles expected
  };
  // Angles come back between 0 and 2 pi, so -0.4 is expected as about 5.883 and -1.2 as about
  // 5.083. At beta = 0 gamma is returned as 0 and alpha takes the sum, 0.4 + 0.3 = 0.7.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},
      {0.4, 0, 0, 0.4, 0, 0},
      {-0.4, 0, 0, 2 * kPi - 0.4, 0, 0},
      {0.4, 0, 0.3, 0.7, 0, 0},  // beta = 0: only alpha + gamma is defined
      {1.2, kPi, 0, 1.2, kPi, 0},
      {-1.2, kPi, 0, 2 * kPi - 1.2, kPi, 0},
      {0.5, 1.0, 2.0, 0.5, 1.0, 2.0},
      {5.0, 2.5, 4.0, 5.0, 2.5, 4.0},
  };
  for (const Case& c : cases) {
    auto ax = zyz(c.a, c.b, c.c);
    // The two special cases are recognised only with R33 exactly +-1.
    if (c.b == 0) ax[2] = {0, 0, 1};
    if (c.b == kPi) ax[2] = {0, 0, -1};
    double a = 0, b = 0, g = 0;
    euler(ax[0], ax[1], ax[2], a, b, g);
    EXPECT_NEAR(a, c.ea, 1e-9) << c.a << " " << c.b << " " << c.c;
    EXPECT_NEAR(b, c.eb, 1e-9);
    EXPECT_NEAR(g, c.ec, 1e-9);
  }
  for (double r33 : {1.0, -1.0}) {
    double a = 0, b = 0, g = 0;
    testing::internal::CaptureStdout();
    // The component 1.5 cannot be a cosine, so no angle exists. Each special case, R33 = 1 and R33
    // = -1, has to notice this and name itself in the message.
    EXPECT_THROW(euler({1.5, 0, 0}, {0, 1, 0}, {0, 0, r33}, a, b, g), vq::Stop);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(r33 > 0 ? " EULER:: R33=1 : " : " EULER:: R33=-1 : "), std::string::npos) << out;
  }
}

// The tests that allocate a model open a listing file and need the temporary directory; the purely
// numerical ones above use plain TEST.
class FramesDir : public InTempDir {};

TEST_F(FramesDir, HandednessAndLocalAxes) {
  EXPECT_EQ(handed({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 'R');
  EXPECT_EQ(handed({1, 0, 0}, {0, 1, 0}, {0, 0, -1}), 'L');
  Model m;
  small_model(m);
  m.atoms.natoms = 3;
  const double pos[3][3] = {{0, 0, 0}, {0, 0, 1.2}, {1.0, 0.3, 0.0}};
  for (int i = 1; i <= 3; ++i) {
    m.atoms.xa(i) = pos[i - 1][0];
    m.atoms.ya(i) = pos[i - 1][1];
    m.atoms.za(i) = pos[i - 1][2];
  }
  // Z towards atom 2, X in the plane of atoms 1 and 3.
  m.localaxes.xaxis(1) = 2;
  m.localaxes.nlab(1, 1) = 3;
  m.localaxes.nlab(1, 2) = 1;
  m.localaxes.yaxis(1, 1) = 1;
  m.localaxes.yaxis(1, 2) = 3;
  Vec3 ex, ey, ez;
  locax(m, 1, ex, ey, ez);
  EXPECT_EQ(handed(ex, ey, ez), 'R');
  EXPECT_NEAR(ez[2], 1.0, 1e-12);
  // Atom 3 lies at right angles to Z as seen from atom 1, so X points straight at it and keeps the
  // ratio 0.3 / 1.0 of its coordinates.
  EXPECT_NEAR(ex[1] / ex[0], 0.3, 1e-12);
  EXPECT_GT(ex[0], 0.0);
  // A negative first atom gives the left-handed frame; a reversed first label the reversed axis.
  m.localaxes.xaxis(1) = -2;
  Vec3 lx, ly, lz;
  locax(m, 1, lx, ly, lz);
  EXPECT_EQ(handed(lx, ly, lz), 'L');
  m.localaxes.xaxis(1) = 2;
  m.localaxes.nlab(1, 1) = -3;
  locax(m, 1, lx, ly, lz);
  EXPECT_NEAR(lz[2], -1.0, 1e-12);
  // Coincident defining atoms leave no frame.
  m.atoms.xa(3) = 0;
  m.atoms.ya(3) = 0;
  m.atoms.za(3) = 0.6;
  EXPECT_THROW(locax(m, 1, lx, ly, lz), vq::Error);
  // The cached inverse: local coordinates of the global axis vectors.
  m.atoms.xa(3) = 1.0;
  m.atoms.ya(3) = 0.3;
  m.atoms.za(3) = 0.0;
  m.localaxes.nlab(1, 1) = 3;
  Vec3 c1, c2, c3;
  // The position and axis label were put back first, so that the cached axes match ex, ey and ez
  // computed earlier. Combining c1, c2 and c3 with the components of a vector must equal its dot
  // products with those axes.
  bufaxes(m, 1, c1, c2, c3);
  const Vec3 d{0.2, -0.4, 0.7};
  const Vec3 loc{c1[0] * d[0] + c2[0] * d[1] + c3[0] * d[2], c1[1] * d[0] + c2[1] * d[1] + c3[1] * d[2],
                 c1[2] * d[0] + c2[2] * d[1] + c3[2] * d[2]};
  EXPECT_NEAR(loc[0], ex[0] * d[0] + ex[1] * d[1] + ex[2] * d[2], 1e-12);
  EXPECT_NEAR(loc[2], ez[0] * d[0] + ez[1] * d[1] + ez[2] * d[2], 1e-12);
  EXPECT_EQ(m.axbuf.dset(1), 1);
}

TEST(Geometry, MatricesCellAndLabels) {
  const Mat3 id{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Mat3 a{2, 1, 0, -1, 3, 0.5, 0.2, 0, 1};
  Mat3 c;
  mmult(id, a, c);
  EXPECT_EQ(c, a);
  simtran(a, id, c);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(c[std::size_t(i)], a[std::size_t(i)], 1e-15);
  Mat3 ai, p;
  inverse(a, ai);
  mmult(a, ai, p);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(p[std::size_t(i)], id[std::size_t(i)], 1e-14);
  // The second row is twice the first, so the determinant is zero. In that case inverse hands back
  // the input matrix instead of an inverse.
  const Mat3 sing{1, 2, 3, 2, 4, 6, 0, 1, 0};
  inverse(sing, ai);
  EXPECT_EQ(ai, sing);
  Mat3 t = a;
  transpose(t);
  EXPECT_EQ(t[1], a[3]);
  // Expanded by cofactors this is 6 + 1 + 0.1 = 7.1.
  EXPECT_NEAR(det(a), 2 * (3 - 0) - (-1) * (1 - 0) + 0.2 * (0.5 - 0), 1e-14);

  // Triclinic cell: volume from the closed form equals det(M); fractional round trip.
  Cell cell;
  const double d = kPi / 180;
  ucell(cell, 5.1, 6.2, 7.3, 80 * d, 95 * d, 103 * d);
  EXPECT_NEAR(cell.volume, det(cell.m), 1e-10);
  double x, y, z, xf, yf, zf;
  rabs(cell, 0.1, 0.2, 0.3, x, y, z);
  car2fra(cell, x, y, z, xf, yf, zf);
  EXPECT_NEAR(xf, 0.1, 1e-14);
  EXPECT_NEAR(zf, 0.3, 1e-14);
  EXPECT_NEAR(rdistan(0, 0, 0, x, y, z), std::sqrt(x * x + y * y + z * z), 1e-15);
  // |c| is the third cell edge.
  EXPECT_NEAR(std::sqrt(cell.m[6] * cell.m[6] + cell.m[7] * cell.m[7] + cell.m[8] * cell.m[8]), 7.3, 1e-12);
  // arang returns the cosine and not the angle: 45 degrees gives about 0.7071.
  EXPECT_NEAR(arang({1, 0, 0}, {1, 1, 0}), std::sqrt(0.5), 1e-15);

  EXPECT_EQ(atomtype("C(1)", 4), "C   ");
  // The symmetry prefix up to the underscore is dropped along with the number in parentheses, and
  // the result is padded to the requested width.
  EXPECT_EQ(atomtype("X2_O(3)", 4), "O   ");
  EXPECT_EQ(atomtype("CL1 ", 2), "CL");
  const int arr[3] = {4, 7, 9};
  EXPECT_EQ(checkintarray(arr, 3, 7), 1);
  // The search covers just the first n entries, so 7 in second place is missed when n is 1.
  EXPECT_EQ(checkintarray(arr, 1, 7), 0);
  EXPECT_EQ(delta(2, 2), 1.0);
}

// Symmetry images from APPLY lines.
class Apply : public InTempDir {
protected:
  void SetUp() override {
    // The base set-up has to come first: it enters the temporary directory and closes all
    // channels, and small_model then opens the listing there.
    InTempDir::SetUp();
    small_model(m, 8, 1);
    ucell(m.cell, 10, 10, 10, kPi / 2, kPi / 2, kPi / 2);
    m.atoms.natoms = 2;
    m.vqaply1.nasym = 2;
    m.labels.atlab(1) = "C(1)    ";
    m.labels.atlab(2) = "OXYGEN1 ";
    const double f[2][3] = {{0.1, 0.2, 0.3}, {0.4, 0.1, 0.0}};
    for (int i = 1; i <= 2; ++i) {
      m.fractionalxyz.xf(i) = f[i - 1][0];
      m.fractionalxyz.yf(i) = f[i - 1][1];
      m.fractionalxyz.zf(i) = f[i - 1][2];
      m.atoms.iz(i) = i == 1 ? 6 : 8;
    }
    // APPLY counts operators from 1, so ops[1] is SYMM 2 and ops[11] is SYMM 12. Those not changed
    // below stay the identity.
    std::vector<vq::SymOp> ops(12, vq::SymOp::identity());
    for (int j = 0; j < 3; ++j) ops[1].rot[std::size_t(j)][std::size_t(j)] = -1;  // -x, -y, -z
    for (int j = 0; j < 3; ++j) ops[11].rot[std::size_t(j)][std::size_t(j)] = -1;
    ops[11].trans = {0.5, 0, 0};
    m.vqsymm.ops = ops;
  }
  int apply(const std::string& line) {
    // The line goes through the free-format reader into the shared record, where eqpos finds its
    // fields.
    vq::common().ff.line = line;
    vq::freefm(vq::common().ff);
    int n = m.atoms.natoms;
    testing::internal::CaptureStdout();
    try {
      eqpos(m, n);
    } catch (...) {
      screen += testing::internal::GetCapturedStdout();
      throw;
    }
    screen += testing::internal::GetCapturedStdout();
    // eqpos returns the new atom count in n, and storing it lets the next APPLY line continue from
    // there. After an exception the old count stays.
    m.atoms.natoms = n;
    return n;
  }
  Model m;
  std::string screen;
};

TEST_F(Apply, ImagesLabelsSpecialPositionsAndOverlaps) {
  EXPECT_EQ(apply("APPLY SYMM 1 TRANS 0 0 0 ALL"), 2);  // the identity: every atom on itself
  EXPECT_NE(screen.find(" Atom C(1)     is in a special position"), std::string::npos) << screen;

  // Inversion takes C(1) from (0.1, 0.2, 0.3) to (-0.1, -0.2, -0.3), and the translation makes it
  // (0.9, -0.2, -0.3). In the cell with edge 10 that is x = 9.0. The lower-case name must still
  // find the atom.
  EXPECT_EQ(apply("APPLY SYMM 2 TRANS 1 0 0 c(1)"), 3);
  EXPECT_EQ(m.labels.atlab(3), "X2_C(1) ");
  EXPECT_DOUBLE_EQ(m.fractionalxyz.xf(3), 0.9);
  EXPECT_DOUBLE_EQ(m.fractionalxyz.zf(3), -0.3);
  EXPECT_DOUBLE_EQ(m.atoms.xa(3), 9.0);
  EXPECT_EQ(m.atoms.iz(3), 6);
  // isj records where an image came from: the source atom first, then the operator number.
  EXPECT_EQ(m.vqaply1.isj(3, 1), 1);
  EXPECT_EQ(m.vqaply1.isj(3, 2), 2);
  EXPECT_EQ(m.symapply.nsym(1), 2);
  EXPECT_EQ(m.symapply.jsym(1, 2), 3);

  // The same image again overlaps the one already counted; ALL takes only
  // atoms of the asymmetric unit; operator 12 keeps four characters.
  EXPECT_EQ(apply("APPLY SYMM 2 TRANS 1 0 0 C(1)"), 3);
  EXPECT_EQ(m.symapply.nsym(1), 2);
  // Three atoms are present, but images are made only of the two original ones, so the count
  // becomes 5. The prefix X12_ uses four of the eight label characters and cuts OXYGEN1 to OXYG.
  EXPECT_EQ(apply("APPLY SYMM 12 TRANS 0 0 0 ALL"), 5);
  EXPECT_EQ(m.labels.atlab(5), "X12_OXYG");
  EXPECT_EQ(m.vqaply1.isj(4, 1), 1);
  // An unknown name adds no atom and does not stop the run; it is only reported in the listing.
  EXPECT_EQ(apply("APPLY SYMM 2 TRANS 0 0 0 NOBODY"), 5);
  const std::string out = listing();
  EXPECT_NE(out.find(" Apply    2 tr    1    0    0"), std::string::npos) << out;
  EXPECT_NE(out.find(" Atom      4 X2_C(1)  overlaps with atom      3 X2_C(1) "), std::string::npos) << out;
  EXPECT_NE(out.find("Atom no.  4 NOBODY   not found"), std::string::npos) << out;
}

TEST_F(Apply, CapacityAndOperatorLimits) {
  // The model has 12 operators, so 13 is the first number out of range.
  EXPECT_THROW(apply("APPLY SYMM 13 TRANS 0 0 0 ALL"), vq::Error);
  // small_model sets napl to 4; lowering it to 1 makes a single image exceed the capacity.
  m.symapply.napl = 1;
  EXPECT_THROW(apply("APPLY SYMM 2 TRANS 0 0 0 C(1)"), vq::Stop);
  EXPECT_NE(screen.find(" Increase parameter napl in vq.mas file"), std::string::npos);
}

}  // namespace
