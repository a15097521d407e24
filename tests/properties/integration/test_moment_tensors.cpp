// Fragment moments: the moment vector stored as tensors, the shift of
// atomic moments to a common origin against the raw moments of the point
// charges they stand for, the principal-axes frame (single atom, linear
// fragment, left-handed axes), the spherical storing rule and the listings.
#include "../../density/density_support.hpp"

#include <cmath>
#include <random>

#include "common/error.hpp"
#include "properties/eval/mult.hpp"
#include "properties/integration/moment_tensors.hpp"

namespace {

using namespace vq::integ;
using vq::props::at2;
using vq::props::at3;
using vq::props::at4;
constexpr double kA0 = 0.529177249;

class Fragment : public dens_test::InTempDir {
protected:
  // n atoms at the positions (A), all selected, moments module ready, xcar
  // holding the positions as they are (origin 0).
  void atoms(const std::vector<std::array<double, 3>>& pos, const std::vector<int>& z = {}) {
    dens_test::hydrogens(m, pos);
    const int n = int(pos.size());
    m.cartesianmoments.allocatecartesianmoments(n);
    m.xcar.allocatexcar(n);
    m.selectatoms.iniselectatoms(n);
    for (int a = 1; a <= n; ++a) {
      if (!z.empty()) m.atoms.iz(a) = z[std::size_t(a - 1)];
      for (int k = 0; k < 3; ++k) m.xcar.x(a, k + 1) = pos[std::size_t(a - 1)][std::size_t(k)];
    }
  }
  std::string listing() {
    vq::units().close(8);
    return InTempDir::listing();
  }
  vq::density::Model m;
};

// Raw (unabridged) moments of point charges about a centre, bohr.
CartMoments raw(const std::vector<std::array<double, 4>>& q, const std::array<double, 3>& c) {
  CartMoments r;
  for (const auto& [qi, x, y, z] : q) {
    const double d[3] = {x - c[0], y - c[1], z - c[2]};
    r.q += qi;
    for (int i = 0; i < 3; ++i) {
      r.mu[std::size_t(i)] += qi * d[i];
      for (int j = 0; j < 3; ++j) {
        at2(r.theta, i, j) += qi * d[i] * d[j];
        for (int k = 0; k < 3; ++k) {
          at3(r.omega, i, j, k) += qi * d[i] * d[j] * d[k];
          for (int l = 0; l < 3; ++l) at4(r.hex, i, j, k, l) += qi * d[i] * d[j] * d[k] * d[l];
        }
      }
    }
  }
  return r;
}

TEST_F(Fragment, MomentVectorBecomesSymmetricTensors) {
  atoms({{0, 0, 0}});
  std::array<double, 35> v{};
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = 0.1 * double(k) + 0.05;
  m.cartesianmoments.ch(1) = 0.3;
  cpmom(m, 1, v);
  CartMoments j;
  defmom(m, 1, j);
  EXPECT_EQ(m.cartesianmoments.pop(1), v[0]);
  EXPECT_EQ(j.q, 0.3);
  EXPECT_EQ(j.mu[2], v[3]);
  EXPECT_EQ(at2(j.theta, 2, 1), v[8]);             // yz
  EXPECT_EQ(at3(j.omega, 2, 0, 1), v[14]);         // xyz
  EXPECT_EQ(at4(j.hex, 2, 1, 2, 0), v[28]);        // xyzz
  EXPECT_EQ(at4(j.hex, 2, 2, 2, 2), v[34]);        // zzzz
}

// Two clusters of point charges, each held as one atom with its own raw
// moments about its centre: the fragment totals about the origin are the
// raw moments of all the charges (the shift theorem, every cross term).
TEST_F(Fragment, TotalsShiftAtomicMomentsToTheOrigin) {
  const std::vector<std::array<double, 3>> centres{{0.4, -0.3, 0.2}, {-0.5, 0.6, 0.1}};  // A
  atoms(centres);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-0.4, 0.4);
  std::vector<std::array<double, 4>> all;
  for (int a = 1; a <= 2; ++a) {
    const std::array<double, 3> c{centres[std::size_t(a - 1)][0] / kA0, centres[std::size_t(a - 1)][1] / kA0,
                                  centres[std::size_t(a - 1)][2] / kA0};
    std::vector<std::array<double, 4>> q;
    for (int k = 0; k < 4; ++k) q.push_back({u(gen), c[0] + u(gen), c[1] + u(gen), c[2] + u(gen)});
    all.insert(all.end(), q.begin(), q.end());
    momdef(m, a, raw(q, c));
  }
  FragmentMoments t;
  calc1mom(m, t, 0, 8);
  calc2mom(m, t.frame[0].quad);
  calc3mom(m, t.frame[0].oct);
  calc4mom(m, t.frame[0].hex);
  const CartMoments ref = raw(all, {0, 0, 0});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.frame[0].dip[std::size_t(i)], ref.mu[std::size_t(i)], 1e-13);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(t.frame[0].quad[std::size_t(i)], ref.theta[std::size_t(i)], 1e-13);
  for (int i = 0; i < 27; ++i) EXPECT_NEAR(t.frame[0].oct[std::size_t(i)], ref.omega[std::size_t(i)], 1e-13);
  for (int i = 0; i < 81; ++i) EXPECT_NEAR(t.frame[0].hex[std::size_t(i)], ref.hex[std::size_t(i)], 1e-13);
  const std::string out = listing();
  EXPECT_NE(out.find(" VQ Global Coordinate System :"), std::string::npos);
  EXPECT_NE(out.find(" Atomic contributions to the dipole moment of selected fragment (Debye):"), std::string::npos);
  EXPECT_NE(out.find("\n Total   "), std::string::npos);
}

// One atom: centre of charge at its nucleus, principal axes the global ones;
// in that frame the charge part vanishes and the totals are its own moments.
TEST_F(Fragment, SingleAtomFrameIsTheGlobalOne) {
  atoms({{1.0, -2.0, 0.5}}, {8});
  CartMoments j;
  j.q = -0.4;
  j.mu = {0.1, 0.2, -0.3};
  j.theta = {0.5, 0.1, 0, 0.1, -0.2, 0.3, 0, 0.3, 0.4};
  momdef(m, 1, j);
  FragmentMoments t;
  const Mat3 r = gettog9x(m, t, 8);
  EXPECT_EQ(t.xm, (std::array<double, 3>{1.0, -2.0, 0.5}));
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::abs(r[std::size_t(i + 3 * k)]), i == k ? 1.0 : 0.0, 1e-7);
  momtog9x(m, t, r, 8);
  calc1mom(m, t, 1, 8);
  calc2mom(m, t.frame[1].quad);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(t.frame[1].charge_part[std::size_t(i)], 0.0, 1e-12);
    EXPECT_NEAR(std::abs(t.frame[1].dip[std::size_t(i)]), std::abs(j.mu[std::size_t(i)]), 1e-7);
  }
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(std::abs(t.frame[1].quad[std::size_t(i)]), std::abs(j.theta[std::size_t(i)]), 1e-7);
}

// A linear fragment: the axis of the smallest (zero) moment of inertia,
// x', lies along the line; the frame is right-handed.
TEST_F(Fragment, LinearFragmentLiesAlongTheFirstAxis) {
  atoms({{0, 0, 0}, {1.0, 1.0, 0.0}, {2.5, 2.5, 0.0}}, {6, 8, 7});
  FragmentMoments t;
  const Mat3 r = gettog9x(m, t, 8);
  const double s = 1 / std::sqrt(2.0);
  EXPECT_NEAR(std::abs(r[0]), s, 1e-6);  // row 1 of R: x' in old coordinates
  EXPECT_NEAR(std::abs(r[3]), s, 1e-6);
  EXPECT_NEAR(r[6], 0.0, 1e-6);
  EXPECT_NEAR(vq::density::det(r), 1.0, 1e-6);
  const std::string out = listing();
  EXPECT_NE(out.find(" Center of charge (Ang) : "), std::string::npos);
  EXPECT_NE(out.find("TranMat from OLD to NEW coordinates:"), std::string::npos);
}

TEST_F(Fragment, LeftHandedAxesAreFixed) {
  atoms({{0, 0, 0}});
  Mat3 a{1, 0, 0, 0, 1, 0, 0, 0, -1}, b{};
  mattran(a, b, 8);
  EXPECT_EQ(b, (Mat3{-1, 0, 0, 0, 1, 0, 0, 0, -1}));
  EXPECT_NEAR(vq::density::det(b), 1.0, 1e-15);
  const std::string out = listing();
  EXPECT_NE(out.find(" New coordinate system is Left-handed. Fixing vector X :\n   original X :       1.0000"),
            std::string::npos);
  EXPECT_NE(out.find("   fixed    X :      -1.0000"), std::string::npos);
}

TEST_F(Fragment, NoNuclearChargeStops) {
  atoms({{0, 0, 0}}, {0});
  FragmentMoments t;
  testing::internal::CaptureStdout();
  EXPECT_THROW(gettog9x(m, t, 8), vq::Stop);
  testing::internal::GetCapturedStdout();
  m.selectatoms.nselat(1) = 5;  // beyond the model
  testing::internal::CaptureStdout();
  EXPECT_THROW(calc2mom(m, t.frame[0].quad), vq::Stop);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Selected atom 5 outside the atoms 1..1"), std::string::npos);
}

// Spherical components stored up to the export truncation, jmom left
// traceless; the listings head their sections.
TEST_F(Fragment, SphericalStoringAndListings) {
  atoms({{0, 0, 0}});
  m.sphericalmoments.allocatesphericalmoments(1);
  for (int k = 0; k <= 24; ++k) m.sphericalmoments.olmp(1, k) = -9.0;
  m.cartesianmoments.ch(1) = 0.25;
  CartMoments j;
  j.mu = {0.1, 0.2, 0.3};
  j.theta = {1.0, 0, 0, 0, 1.0, 0, 0, 0, 1.0};  // pure trace: traceless part 0
  for (double& h : j.hex) h = 0.01;
  m.export_.lmax = 2;
  tospherical(m, j, 8, 1, 1);
  EXPECT_EQ(m.sphericalmoments.olmp(1, 0), 0.25);
  EXPECT_EQ(m.sphericalmoments.olmp(1, 1), 0.3);  // D10 = mu_z
  for (int k = 4; k <= 8; ++k) EXPECT_NEAR(m.sphericalmoments.olmp(1, k), 0.0, 1e-15) << k;
  for (int k = 9; k <= 24; ++k) EXPECT_EQ(m.sphericalmoments.olmp(1, k), -9.0) << k;
  EXPECT_NEAR(j.theta[0], 0.0, 1e-15);
  FragmentMoments t;
  wrhead(8);
  prtmominfo(8);
  prtcarmom(8, t, 1);
  totspher(8, t);
  const std::string out = listing();
  for (const char* s : {" Spherical Tensor moments (Debye-Angstrom^(l-1)) :", "  1st :      ------X     ------Y     ------Z",
                        "  T-R-A-C-E-L-E-S-S  MOMENTS OF SELECTED FRAGMENT", " ***** Total HEXADECAPOLE moment of selected fragment (Debye-Angstrom^3) *****",
                        "TOTAL SPHERICAL TENSOR MOMENTS OF SELECTED FRAGMENT", "          Q20        Q21c", " References : "})
    EXPECT_NE(out.find(s), std::string::npos) << s;
}

TEST(SmallTools, VectorsAndMatrices) {
  EXPECT_EQ(vmult({1, 0, 0}, {0, 1, 0}), (std::array<double, 3>{0, 0, 1}));
  const Mat3 a{1, 2, 3, 4, 5, 6, 7, 8, 10}, b{0, 1, 0, 1, 0, 0, 0, 0, 1};
  const Mat3 c = dotproduct(a, b);  // swaps the first two columns of a
  EXPECT_EQ(c, (Mat3{4, 5, 6, 1, 2, 3, 7, 8, 10}));
  EXPECT_EQ(transp(b), b);
  EXPECT_EQ(qtrace(a), 16.0);
  EXPECT_DOUBLE_EQ(pythag(3e200, 4e200), 5e200);
  EXPECT_EQ(pythag(0, 0), 0.0);
  const auto lab = inichar();
  EXPECT_EQ(lab[0], "      0");
  EXPECT_EQ(lab[1], "------X");
  EXPECT_EQ(lab[28], "---XYZZ");
  EXPECT_EQ(lab[34], "---ZZZZ");
}

}  // namespace
