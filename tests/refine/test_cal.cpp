// Structure factors of the pseudoatom model: independent-atom models against
// cctbx direct summation (tests/refine/data/sf_*.txt, made by
// make_sf_reference.py), every derivative column against central
// differences of the observable, and the edge cases of the observable.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "model_fixture.hpp"
#include "sf_reference.hpp"
#include "refine/localaxes.hpp"
#include "refine/lsinp.hpp"
#include "refine/prlim.hpp"
#include "refine/cal.hpp"
#include "refine/cellmetric.hpp"
#include "refine/modules.hpp"
#include "refine/vqfit.hpp"
#include "refine/scatfac.hpp"

using namespace vq::refine;
using namespace vqtest;

namespace {

// Copies the indices, s and its square into the model. Computing sinth2 here keeps it consistent
// with sinthl. The scale group iq counts from 1, so group 1 uses sc[0] and group 2 uses sc[1].
// Nothing else in refl is reset, so dat keeps whatever an earlier step put there.
void set_reflection(Model& m, const std::array<int, 3>& h, double s, int iq = 1) {
  m.refl.ihkl = h;
  m.refl.sinthl = s;
  m.refl.sinth2 = s * s;
  m.refl.iq = iq;
}

class Reference : public ::testing::TestWithParam<const char*> {};

// F^2 and |F| of cal, the complex F of the final pass and of strfc against
// cctbx; the parts without dispersion against the same structure computed
// without f' and f''.
TEST_P(Reference, IndependentAtomModelMatchesCctbx) {
  const std::string name = GetParam();
  const RefModel rm = read_reference("sf_" + std::string(name) + ".txt");
  // Without a minimum count, a reference that came back empty would let the loop below pass
  // without checking anything.
  ASSERT_GT(rm.refl.size(), 50u);
  Model m;
  setup_iam(m, rm);
  const bool has_plain = name == "p21c_centre";
  const RefModel plain = has_plain ? read_reference("sf_p21c_plain.txt") : RefModel{};
  int zero_b = 0;
  for (std::size_t n = 0; n < rm.refl.size(); ++n) {
    const RefRefl& r = rm.refl[n];
    // Columns of deriv_focd count from 1, while the reference vector counts from 0.
    const int ir = int(n) + 1;
    // Tolerances for the real and imaginary parts are scaled by the modulus, so a part that is
    // nearly zero is not held to a relative error of its own tiny size.
    const double f2 = r.re * r.re + r.im * r.im, fabs = std::sqrt(f2);
    set_reflection(m, r.h, r.s);
    m.log.f2 = true;
    cal(m, ir, 0);
    SCOPED_TRACE(name + " hkl " + std::to_string(r.h[0]) + " " + std::to_string(r.h[1]) + " " +
                 std::to_string(r.h[2]));
    EXPECT_NEAR(m.refl.fcs2, f2, 1e-9 * f2);
    EXPECT_NEAR(m.deriv_focd.am1(ir), r.re, 1e-9 * fabs);
    EXPECT_NEAR(m.deriv_focd.bm1(ir), r.im, 1e-9 * fabs);
    EXPECT_NEAR(m.deriv_focd.focd(ir), fabs, 1e-9 * fabs);
    // ph holds the square root of the extinction factor, as the final pass test below confirms, so
    // 1 means that no extinction was applied.
    EXPECT_EQ(m.deriv_focd.ph(ir), 1.0);
    // The comparison with 0.0 is exact on purpose: it counts the reflections that reach the case
    // where B vanishes completely, and the count is checked after the loop.
    if (rm.centric && m.refl.b0 == 0.0 && m.npar.amult == 2.0) ++zero_b;
    if (has_plain) {
      const RefRefl& p = plain.refl[n];
      // The two reference files are paired by position, so they must list the same reflections in
      // the same order.
      ASSERT_EQ(p.h, r.h);
      const double pabs = std::hypot(p.re, p.im);
      EXPECT_NEAR(m.deriv_focd.am2(ir), p.re, 1e-9 * pabs);
      EXPECT_NEAR(m.deriv_focd.bm2(ir), p.im, 1e-9 * pabs);
    }
    // The same reflection is run again as an F refinement, where fcs is the observable.
    m.log.f2 = false;
    cal(m, ir, 0);
    EXPECT_NEAR(m.refl.fcs, fabs, 1e-9 * fabs);

    const double mult = strfc(m, 0);
    // strfc works out its own multiplicity and returns it. Its a0 and b0 already include that
    // factor and so equal the whole F, whereas a0 from cal is still without amult.
    EXPECT_EQ(mult, m.npar.latt * (rm.centric ? 2.0 : 1.0));
    EXPECT_NEAR(m.refl.a0, r.re, 1e-9 * fabs);
    EXPECT_NEAR(m.refl.b0, r.im, 1e-9 * fabs);
    if (has_plain) {
      const RefRefl& p = plain.refl[n];
      const double pabs = std::hypot(p.re, p.im);
      EXPECT_NEAR(m.refl.akeep, p.re, 1e-9 * pabs);
      EXPECT_NEAR(m.refl.bkeep, p.im, 1e-9 * pabs);
    }
  }
  // the reflections with k + l odd, where the anomalous atom on the
  // inversion centre gives B = 0 exactly
  if (name == "p21c_centre") {
    EXPECT_GT(zero_b, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Cctbx, Reference,
                         ::testing::Values("p21", "p21c_centre", "p21c_plain", "p21c_general"));

// A centrosymmetric structure with an anomalous atom on the inversion centre:
// for k + l odd B is exactly 0, and F^2 is still K^2 (A^2 + B^2) with the
// factor 2 of the inversion partners in amult, not applied a second time.
TEST(Cal, CentricAnomalousZeroBNotDoubledTwice) {
  const RefModel rm = read_reference("sf_p21c_centre.txt");
  Model m;
  setup_iam(m, rm);
  ASSERT_EQ(m.npar.amult, 2.0);
  // A scale other than 1 makes a missing or repeated scale factor visible. Here K is 0.83 * 2 =
  // 1.66, so F^2 must be 2.7556 * A^2; a second factor of 2 on F would make it four times as
  // large.
  m.parame.sc[0] = 0.83;
  // The loop keeps the last reflection that fits. The remainder is compared with 0 because a
  // negative odd sum gives -1 in C++, and the limit on the real part avoids a reflection where A
  // is close to zero as well.
  const RefRefl* odd = nullptr;
  for (const auto& r : rm.refl)
    if ((r.h[1] + r.h[2]) % 2 != 0 && std::abs(r.re) > 1.0) odd = &r;
  ASSERT_NE(odd, nullptr);
  set_reflection(m, odd->h, odd->s);
  // fcs and fcs2 must both be right whichever of the two is being refined.
  for (bool f2 : {true, false}) {
    m.log.f2 = f2;
    m.log.fcal = false;
    cal(m, 1, 0);
    // With B exactly 0 the expected values below reduce to A alone, so this has to hold before
    // they mean anything.
    ASSERT_EQ(m.refl.b0, 0.0);
    const double K = 0.83 * m.npar.amult;
    const double a = m.refl.a0;
    EXPECT_DOUBLE_EQ(m.refl.fcs2, K * K * a * a) << f2;
    EXPECT_DOUBLE_EQ(m.refl.fcs, K * std::abs(a)) << f2;
    // The reference real part contains the inversion partners, so it equals 2 * a0 and only the
    // scale 0.83 remains to be applied.
    EXPECT_NEAR(m.refl.fcs2, 0.83 * 0.83 * odd->re * odd->re, 1e-9 * m.refl.fcs2) << f2;
  }
}

// Phase restraint: the observable is the projection of the whole F on the
// observed phase, also for a centrosymmetric structure whose inversion
// partners are not in the multiplicity; it may be negative.
TEST(Cal, PhaseRestraintProjectsTheWholeStructureFactor) {
  for (const char* name : {"p21", "p21c_plain", "p21c_general"}) {
    const RefModel rm = read_reference("sf_" + std::string(name) + ".txt");
    Model m;
    setup_iam(m, rm);
    m.log.f2 = false;
    m.log.fcal = false;
    for (std::size_t n = 0; n < rm.refl.size(); n += 3) {
      const RefRefl& r = rm.refl[n];
      const double fabs = std::hypot(r.re, r.im);
      set_reflection(m, r.h, r.s);
      // In a phase restraint dat[0] is the observed phase in radians. Giving it the phase of the
      // reference F itself makes the projection equal to the full modulus.
      m.refl.dat[0] = std::atan2(r.im, r.re);
      cal(m, 1, 1);
      EXPECT_NEAR(m.refl.fcs, fabs, 1e-9 * fabs) << name << " " << n;
      EXPECT_NEAR(m.refl.fcs2, fabs * fabs, 1e-9 * fabs * fabs);
      // Turning the observed phase by pi multiplies the projection by cos(pi) = -1, so fcs must
      // come out as -|F| and not as its absolute value.
      m.refl.dat[0] += 3.141592653589793;
      cal(m, 1, 1);
      EXPECT_NEAR(m.refl.fcs, -fabs, 1e-9 * fabs) << name << " " << n;
    }
  }
}

// strfc with the neutron level of a map-model column: the scattering
// lengths replace the form factors and the dispersion flags are ignored;
// with no atoms every part is 0.
TEST(Strfc, NeutronLevelAndEmptyModel) {
  const RefModel rm = read_reference("sf_p21c_centre.txt");
  const RefModel plain = read_reference("sf_p21c_plain.txt");
  Model m;
  setup_iam(m, rm);
  m.npar.mode[4] = -4;
  for (std::size_t n = 0; n < rm.refl.size(); n += 5) {
    const RefRefl& p = plain.refl[n];
    set_reflection(m, p.h, p.s);
    // The scattering lengths are filled with the spherical X-ray factors at this s, which makes
    // the reference without dispersion the expected answer. They depend on s, so they must be
    // refilled for each reflection before strfc is called.
    for (int i = 1; i <= m.npar.na; ++i) m.factor.sctl(i) = sphsc(m.factor, i, p.s);
    strfc(m, 1);
    const double pabs = std::hypot(p.re, p.im);
    EXPECT_NEAR(m.refl.a0, p.re, 1e-9 * pabs);
    EXPECT_NEAR(m.refl.b0, p.im, 1e-9 * pabs);
    // With dispersion ignored there is nothing to separate, so the parts with and without it must
    // be identical to the last bit.
    EXPECT_EQ(m.refl.akeep, m.refl.a0);
    EXPECT_EQ(m.refl.bkeep, m.refl.b0);
  }
  EXPECT_EQ(m.npar.amult, 2.0);  // the refinement's multiplicity is left alone
  m.npar.na = 0;
  strfc(m, 0);
  EXPECT_EQ(m.refl.a0, 0.0);
  EXPECT_EQ(m.refl.b0, 0.0);
  EXPECT_EQ(m.refl.akeep, 0.0);
  EXPECT_EQ(m.refl.bkeep, 0.0);
  // A level outside the accepted range must throw even when there are no atoms to sum.
  EXPECT_THROW(strfc(m, 3), vq::Error);
}

// --------------------------------------------------------- derivatives --

struct DerivCase {
  const char* name;
  bool centric;
  bool anomalous;  // the first table carries f', f''
  bool f2;
  int ext;         // 0 none, 1 type I, 3 general isotropic
  bool phase;      // phase restraint (F only)
};

// Lets GoogleTest print a failing case by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& o, const DerivCase& c) { return o << c.name; }

// A multipole model of five atoms covering every displacement type (4, 3,
// isotropic, static, harmonic) and multipole level (4, 3, 2, 0, none), two
// kappa sets, two scale groups, the overall displacement factor and
// extinction, every parameter refined; atom 4 has x and y on one number as
// on a special position x, x, z.
struct DerivModel {
  Model m;
  std::map<int, std::vector<double*>> params;  // number -> values it moves
  int nv = 0;

  // Gives v the next parameter number, counting from 1 without gaps, and records its address. The
  // addresses point into m, so this object must not be copied or its arrays reallocated while
  // params is in use.
  int number(double& v) {
    params[++nv].push_back(&v);
    return nv;
  }

  explicit DerivModel(const DerivCase& c) {
    m.setdefaults();
    vq::common().verbose = -1;
    m.create(limits(5, 3, 2, 200, 10));
    m.vqfit_init();
    set_cell(m, {7.12, 9.34, 11.56, 90.0, 104.3, 90.0});
    RefOp e, two;
    // The list holds the identity and the twofold screw axis along b. A centric case adds 1/2 to
    // the z translation, which gives the P2_1/c setting; the inversion itself is not listed and is
    // announced only through cent.
    e.r = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    two.r = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
    two.t = {0.0, 0.5, c.centric ? 0.5 : 0.0};
    set_ops(m, {e, two});
    Npar& np = m.npar;
    np.na = 5;
    np.nz = 2;
    np.npolmax = 4;
    np.nq = 2;
    np.latt = 1;
    np.mode[0] = 4;
    m.log.cent = c.centric;
    m.log.f2 = c.f2;
    m.log.fcal = false;
    // Only a centrosymmetric structure with dispersion carries its inversion partners in amult.
    // The centric cases without dispersion keep 1, so both ways of counting the partners are
    // covered.
    np.amult = c.centric && c.anomalous ? 2.0 : 1.0;

    // The fixed seed makes runs repeatable. Each draw depends on those before it, so adding or
    // moving a call to uni changes all the values that follow.
    std::mt19937 gen(20261216);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    Factor& fa = m.factor;
    for (int t = 1; t <= 3; ++t) {
      double s = 0.0;
      // Entry j = 1 belongs to s = 0. For table 1 the first form factor is therefore 7 + 2 + 0.1 =
      // 9.1 and the first fz value is 1.
      for (int j = 1; j <= ntab; ++j, s += table_step) {
        fa.fct(j, t) = (4.0 + 3 * t) * std::exp(-(2.0 + t) * s * s) + 2.0 * std::exp(-0.3 * s * s) + 0.1;
        fa.fz(j, 1, t) = 1.0 / std::pow(1.0 + (2.5 + 0.3 * t) * s * s, 2);
      }
      for (int l = 0; l <= 4; ++l) {
        // The exponents for l = 0 to 4 are 4, 3, 4, 5 and 6. Series shorter than five terms are
        // padded with zeros below.
        const int n = l + 2 + (l == 0 ? 2 : 0);
        fa.nxr(l, t) = n;
        fa.zeta(l, t) = 3.0 + 0.5 * t + 0.2 * l;
        const std::vector<double> coef = slater_series(n, l);
        for (int k = 1; k <= 5; ++k) m.pr.coef(k, l, t) = k <= int(coef.size()) ? coef[std::size_t(k - 1)] : 0.0;
      }
    }
    // These values are set in every case; the ansc flag alone decides whether they count. Only
    // atom 1 uses table 1, so it is the only anomalous scatterer.
    fa.delfp(1) = 0.35;
    fa.delfpp(1) = 0.84;
    m.log.ansc[0] = c.anomalous;
    m.atoms.ifz(1) = 1;
    m.atoms.ifz(2) = 2;

    Parame& pm = m.parame;
    Atoms& at = m.atoms;
    const std::array<int, 5> type = {4, 3, 1, 0, 2}, npol = {4, 3, 2, 0, -1}, table = {1, 2, 2, 3, 3},
                             set = {1, 2, 1, 2, 1};
    const std::array<std::array<double, 3>, 5> xyz = {{{0.1234, 0.2711, 0.3877},
                                                       {0.4411, 0.0732, 0.1618},
                                                       {0.7320, 0.4120, 0.0930},
                                                       {0.2770, 0.2770, 0.5530},
                                                       {0.9050, 0.8420, 0.7310}}};
    for (int i = 1; i <= 5; ++i) {
      const auto k = std::size_t(i - 1);
      at.jtf(i) = type[k];
      at.npol(i) = npol[k];
      at.itbl(i) = table[k];
      at.isfz(i) = set[k];
      at.amu(i) = i == 3 ? 0.75 : 1.0;
      // The elements r = 1, 5 and 9 are the diagonal and get an extra 0.11. The matrix is
      // deliberately general and not a rotation, so the derivatives cannot rely on orthonormal
      // axes.
      for (int r = 1; r <= 9; ++r) at.d(r, i) = 0.12 * uni(gen) + ((r - 1) % 4 == 0 ? 0.11 : 0.0);
      for (int j = 1; j <= 3; ++j) pm.xyz(i, j) = xyz[k][std::size_t(j - 1)];
      if (i == 4) {
        // x and y get one number, and both addresses are stored under it. The differences then
        // move both together, so the analytic column must be the sum of the derivatives by x and
        // by y.
        pm.kxyz(i, 1) = pm.kxyz(i, 2) = number(pm.xyz(i, 1));
        params[nv].push_back(&pm.xyz(i, 2));
        pm.kxyz(i, 3) = number(pm.xyz(i, 3));
      } else {
        for (int j = 1; j <= 3; ++j) pm.kxyz(i, j) = number(pm.xyz(i, j));
      }
      if (type[k] == 1) {
        pm.b2(i, 1) = 0.021;
        pm.kb2(i, 1) = number(pm.b2(i, 1));
      } else if (type[k] >= 2) {
        const double u[6] = {0.0121, 0.0153, 0.0112, 0.0012, 0.0031, -0.0008};
        for (int j = 1; j <= 6; ++j) {
          pm.b2(i, j) = u[j - 1] * (1.0 + 0.2 * i);
          pm.kb2(i, j) = number(pm.b2(i, j));
        }
      }
      if (type[k] >= 3)
        for (int j = 1; j <= 10; ++j) {
          pm.b3(i, j) = 0.002 * uni(gen);
          pm.kb3(i, j) = number(pm.b3(i, j));
        }
      if (type[k] == 4)
        for (int j = 1; j <= 15; ++j) {
          pm.b4(i, j) = 0.001 * uni(gen);
          pm.kb4(i, j) = number(pm.b4(i, j));
        }
      if (npol[k] >= 0) {
        // An atom of level npol has (npol + 1)^2 multipole populations and one more in front, so
        // levels 4, 3, 2 and 0 give 26, 17, 10 and 2. Level -1 has none and is skipped.
        const int npop = (npol[k] + 1) * (npol[k] + 1) + 1;
        for (int j = 1; j <= npop; ++j) {
          pm.pa(i, j) = j == 1 ? 3.7 + 0.3 * i : 0.3 * uni(gen);
          pm.kpa(i, j) = number(pm.pa(i, j));
        }
      }
    }
    for (int s = 1; s <= 2; ++s)
      for (int j = 0; j <= 5; ++j) {
        pm.z(j, s) = 0.97 + 0.013 * j + 0.02 * s;
        pm.kz(j, s) = number(pm.z(j, s));
      }
    // Marks the end of the atomic and kappa parameters, 135 in this model. Whatever is numbered
    // afterwards is counted in nqq: two scales, the overall displacement factor and up to two
    // extinction values.
    const int nstruct = nv;
    pm.sc[0] = 1.3;
    pm.sc[1] = 0.9;
    pm.ksc[0] = number(pm.sc[0]);
    pm.ksc[1] = number(pm.sc[1]);
    pm.to = 0.35;
    pm.kto = number(pm.to);
    if (c.ext != 0) {
      np.iext = 1;
      np.itypex = c.ext;
      np.idistr = 1;
      m.cnst.gamma = 300.0;
      pm.ec[0] = 2e-3;
      pm.kec[0] = number(pm.ec[0]);
      if (c.ext == 3) {
        pm.ec[1] = 3e-3;
        pm.kec[1] = number(pm.ec[1]);
      }
      m.refl.ndat = 1;
      // The extinction correction reads this slot too, which a phase restraint uses for the
      // observed phase. No case combines the two.
      m.refl.dat[0] = 0.05;
    }
    np.nv = nv;
    np.nqq = nv - nstruct;
  }

  // Runs cal for the current parameter values and returns the quantity being refined. Each call
  // also overwrites the derivative columns in m.
  double observable(int lphase) {
    cal(m, 1, lphase);
    return m.log.f2 ? m.refl.fcs2 : m.refl.fcs;
  }
};

class Derivatives : public ::testing::TestWithParam<DerivCase> {};

TEST_P(Derivatives, EveryColumnMatchesCentralDifferences) {
  const DerivCase c = GetParam();
  DerivModel dm(c);
  Model& m = dm.m;
  const Mat3 gs = reciprocal_metric(m.metric);
  const std::vector<std::array<int, 3>> hkls = {{1, 2, 3}, {-2, 1, 4}, {3, -1, 2}, {0, 3, 1}, {4, 2, -3}, {-1, -3, 2}};
  int group = 0;
  for (const auto& h : hkls) {
    // Computes h G* h, the squared length of the reciprocal vector; half its root is
    // sin(theta)/lambda.
    double q = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) q += h[i] * gs[i][j] * h[j];
    // The scale group alternates between 1 and 2, so both scale columns are tested, each being
    // zero for reflections of the other group. The next line sees group already increased, so its
    // first phase is 0.7 - 0.4 = 0.3.
    set_reflection(m, h, 0.5 * std::sqrt(q), 1 + (group++ % 2));
    if (c.phase) m.refl.dat[0] = 0.7 - 0.4 * group;
    const int lphase = c.phase ? 1 : 0;
    const double Y = dm.observable(lphase);
    ASSERT_TRUE(std::isfinite(Y));
    // If the factor were close to 1, errors in the extinction derivatives would disappear within
    // the tolerance.
    if (c.ext != 0) {
      EXPECT_LT(m.refl.extinc, 0.99) << "extinction too weak to test";
      EXPECT_GT(m.refl.extinc, 0.05);
    }
    // The columns have to be copied now, because the calls for the shifted parameters replace
    // them.
    const std::vector<double> analytic(m.deriv.dera.flat().begin(), m.deriv.dera.flat().begin() + dm.nv);
    for (const auto& [p, values] : dm.params) {
      // One starting value serves the whole group, because values that share a number are equal in
      // this model.
      const double x0 = *values.front();
      // The step never falls below 1e-6, so parameters near zero still move the observable
      // measurably. A population of 4.0 is shifted by 4e-6.
      const double step = 1e-6 * std::max(1.0, std::abs(x0));
      for (double* v : values) *v = x0 + step;
      const double yp = dm.observable(lphase);
      for (double* v : values) *v = x0 - step;
      const double ym = dm.observable(lphase);
      for (double* v : values) *v = x0;
      const double fd = (yp - ym) / (2 * step);
      const double d = analytic[std::size_t(p - 1)];
      // The second term is a floor proportional to the observable. It covers columns that are zero
      // or tiny, where rounding in the differences exceeds any relative limit.
      EXPECT_NEAR(d, fd, 2e-6 * std::abs(d) + 1e-7 * std::abs(Y))
          << c.name << " hkl " << h[0] << " " << h[1] << " " << h[2] << " parameter " << p;
    }
  }
}

// The last argument turns each case name into the test name, so the names must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cal, Derivatives,
    ::testing::Values(DerivCase{"acentric_F2", false, true, true, 0, false},
                      DerivCase{"acentric_F", false, true, false, 0, false},
                      DerivCase{"acentric_F2_ext1", false, true, true, 1, false},
                      DerivCase{"acentric_F_ext3", false, true, false, 3, false},
                      DerivCase{"acentric_F_phase", false, true, false, 0, true},
                      DerivCase{"centric_anomalous_F2", true, true, true, 0, false},
                      DerivCase{"centric_anomalous_F_ext3", true, true, false, 3, false},
                      DerivCase{"centric_F2", true, false, true, 0, false},
                      DerivCase{"centric_F", true, false, false, 0, false},
                      DerivCase{"centric_F2_ext1", true, false, true, 1, false},
                      DerivCase{"centric_F_phase", true, false, false, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Solvent correction: F^2 only; extinction and solvent left out when F = 0,
// where every derivative is 0 in F refinement.
TEST(Cal, SolventAndZeroStructureFactor) {
  DerivModel dm(DerivCase{"solvent", false, true, true, 1, false});
  Model& m = dm.m;
  set_reflection(m, {1, 2, 3}, 0.31);
  cal(m, 1, 0);
  const double f2 = m.refl.fcs2, f = m.refl.fcs;
  m.swat.lswat = true;
  m.swat.gswat = 0.6;
  m.swat.uswat = 0.25;
  cal(m, 1, 0);
  // The solvent factor multiplies F^2 after everything else, while fcs keeps its value from before
  // the correction.
  EXPECT_DOUBLE_EQ(m.refl.fcs2, f2 * (1.0 - 0.6 * std::exp(-m.cnst.eps * 0.25 * 0.31 * 0.31)));
  EXPECT_DOUBLE_EQ(m.refl.fcs, f);

  // Zero weights and level -1 remove all atomic scattering; switching off dispersion below removes
  // the remaining f' and f''.
  for (int i = 1; i <= 5; ++i) {
    m.atoms.amu(i) = 0.0;
    m.atoms.npol(i) = -1;
  }
  m.log.ansc[0] = false;
  m.log.f2 = false;
  // Starts from a nonzero phase so that the 0 expected below shows that cal has reset it.
  m.refl.phase = 1.0;
  cal(m, 1, 0);
  EXPECT_EQ(m.refl.fcs, 0.0);
  EXPECT_EQ(m.refl.fcs2, 0.0);
  EXPECT_EQ(m.refl.phase, 0.0);
  EXPECT_EQ(m.refl.extinc, 1.0);
  // Dividing by F = 0 would leave NaN here, and NaN fails this comparison.
  for (int p = 1; p <= dm.nv; ++p) EXPECT_EQ(m.deriv.dera(p), 0.0) << p;
}

// The final pass: focd and ph against the refinement's own values.
TEST(Cal, FinalPassKeepsUnscaledAmplitude) {
  for (const auto& [centric, anomalous] : {std::pair{false, true}, {true, false}, {true, true}}) {
    DerivModel dm(DerivCase{"final", centric, anomalous, true, 1, false});
    Model& m = dm.m;
    // Makes room for three reflections, which is why index 4 at the end of the loop must throw.
    m.deriv_focd.allocatefocd(200, 3);
    // Group 2 has the scale 0.9, hence the factor 0.9 * 0.9 in the check of focd.
    set_reflection(m, {-2, 1, 4}, 0.37, 2);
    cal(m, 1, 0);
    const double fcs2 = m.refl.fcs2, y = m.refl.extinc;
    m.log.fcal = true;
    cal(m, 2, 0);
    EXPECT_DOUBLE_EQ(m.refl.fcs2, fcs2);
    const auto& fo = m.deriv_focd;
    // focd contains neither the scale nor extinction. Squared and multiplied by 0.81 and y, it
    // must return the F^2 of the refinement pass.
    EXPECT_NEAR(fo.focd(2) * fo.focd(2) * 0.9 * 0.9 * y, fcs2, 1e-12 * fcs2);
    EXPECT_DOUBLE_EQ(fo.ph(2), std::sqrt(y));
    EXPECT_NEAR(std::hypot(fo.am1(2), fo.bm1(2)), fo.focd(2), 1e-12 * fo.focd(2));
    if (centric && !anomalous) {
      EXPECT_EQ(fo.bm1(2), 0.0);
    }
    // the map-model routine on the same multipole model
    strfc(m, 0);
    const double fabs = fo.focd(2);
    EXPECT_NEAR(m.refl.a0, fo.am1(2), 1e-12 * fabs);
    EXPECT_NEAR(m.refl.b0, fo.bm1(2), 1e-12 * fabs);
    EXPECT_NEAR(m.refl.akeep, fo.am2(2), 1e-12 * fabs);
    EXPECT_NEAR(m.refl.bkeep, fo.bm2(2), 1e-12 * fabs);
    EXPECT_THROW(cal(m, 4, 0), vq::Error);
  }
}

// The model of the full input fixture as the input stage prepares it
// (databank tables, kappa sets, chemical ties, shared kappa variables, local
// axes, extinction, anomalous O in P2_1/c): every derivative column against
// central differences, F and F^2.
class Prepared : public vqtest::ModelDir {};

TEST_F(Prepared, DerivativesOfTheInputFixture) {
  namespace fs = std::filesystem;
  const fs::path full = fs::path(VQ_FIXTURES_DIR) / "refine" / "full";
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) fs::copy_file(full / f, dir_ / f);
  std::string mas = get("vq.mas");
  // The lengths 15 and 14 are those of the strings searched for. If the fixture no longer contains
  // one of them, find returns npos and replace throws, so the test cannot run on an unedited file.
  mas.replace(mas.find("SELECT CYCLE 1\n"), 15, "SELECT CYCLE 1\nSIZE NCST 8\n");
  mas.replace(mas.find("KAPPA   100000"), 14, "KAPPA   101000");
  put("vq.mas", mas);
  m.setdefaults();
  vq::common().verbose = -1;
  // The edited master file must already be on disk here. The model is sized and created from it
  // before lsinp, prlim and setcoor fill in the parameters and their numbers.
  vq::editmas();
  size_and_create(m);
  vq::common().verbose = -1;
  m.ch3.cid = "FULL";
  int unit = m.nparame.nout;
  std::string name = " ";
  ASSERT_EQ(vq::ofile(unit, "FULL", "", "fit", "out", 0, name, "UNKNOWN"), 0);
  lsinp(m);
  prlim(m);
  setcoor(m, 1);
  ASSERT_TRUE(m.log.cent);
  ASSERT_EQ(m.npar.amult, 2.0);
  ASSERT_GT(m.npar.nv, 50);

  // parameter number -> the values it moves
  std::map<int, std::vector<double*>> params;
  Parame& pm = m.parame;
  // Adds a value to the group of its parameter number. The sign is dropped, and 0 or a number
  // beyond nv is passed over. Tied values end up under the same key.
  auto map = [&](int k, double& v) {
    k = std::abs(k);
    if (k > 0 && k <= m.npar.nv) params[k].push_back(&v);
  };
  for (int i = 1; i <= m.npar.na; ++i) {
    for (int k = 1; k <= 3; ++k) map(pm.kxyz(i, k), pm.xyz(i, k));
    for (int k = 1; k <= 6; ++k) map(pm.kb2(i, k), pm.b2(i, k));
    for (int k = 1; k <= 10; ++k) map(pm.kb3(i, k), pm.b3(i, k));
    for (int k = 1; k <= 15; ++k) map(pm.kb4(i, k), pm.b4(i, k));
    for (int k = 1; k <= 26; ++k) map(pm.kpa(i, k), pm.pa(i, k));
  }
  for (int z = 1; z <= m.npar.nz; ++z)
    for (int j = 0; j <= 5; ++j) map(pm.kz(j, z), pm.z(j, z));
  for (int q = 0; q < m.npar.nq; ++q) map(pm.ksc[std::size_t(q)], pm.sc[std::size_t(q)]);
  map(pm.kto, pm.to);
  for (std::size_t e = 0; e < 7; ++e) map(pm.kec[e], pm.ec[e]);
  // The keys lie between 1 and nv, so equal counts prove that every derivative column has at least
  // one value to shift.
  ASSERT_EQ(int(params.size()), m.npar.nv);

  const Mat3 gs = reciprocal_metric(m.metric);
  m.log.fcal = false;
  // extinction type II with a domain size that matters
  ASSERT_EQ(m.npar.itypex, 2);
  // Replacing the value after the map was built is fine, since the map stores addresses and the
  // differences start from what is stored now.
  pm.ec[0] = 2e-3;
  m.refl.ndat = 1;
  m.refl.dat[0] = 0.05;
  for (bool f2 : {true, false}) {
    m.log.f2 = f2;
    for (const auto& h : std::vector<std::array<int, 3>>{{1, 1, 0}, {2, 1, 1}, {-1, 2, 2}, {3, 0, 2}, {1, 4, -2}}) {
      double q = 0.0;
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) q += h[i] * gs[i][j] * h[j];
      set_reflection(m, h, 0.5 * std::sqrt(q));
      auto observable = [&] {
        cal(m, 1, 0);
        return f2 ? m.refl.fcs2 : m.refl.fcs;
      };
      const double Y = observable();
      // The modulus of F has no derivative at zero, so a vanishing reflection could not be used.
      ASSERT_GT(Y, 0.0);
      EXPECT_LT(m.refl.extinc, 1.0);
      EXPECT_GT(m.refl.extinc, 0.2);
      const std::vector<double> analytic(m.deriv.dera.flat().begin(), m.deriv.dera.flat().begin() + m.npar.nv);
      for (const auto& [p, values] : params) {
        // Tied values may differ here, unlike in the built model, so each one is saved. They all
        // receive the same shift, which preserves the differences between them.
        std::vector<double> x0;
        for (double* v : values) x0.push_back(*v);
        const double step = 1e-6 * std::max(1.0, std::abs(x0.front()));
        for (std::size_t k = 0; k < values.size(); ++k) *values[k] = x0[k] + step;
        const double yp = observable();
        for (std::size_t k = 0; k < values.size(); ++k) *values[k] = x0[k] - step;
        const double ym = observable();
        // Copying back the saved values, instead of adding the step again, prevents rounding
        // errors from building up over many parameters.
        for (std::size_t k = 0; k < values.size(); ++k) *values[k] = x0[k];
        const double fd = (yp - ym) / (2 * step);
        const double d = analytic[std::size_t(p - 1)];
        EXPECT_NEAR(d, fd, 2e-6 * std::abs(d) + 1e-7 * std::abs(Y))
            << (f2 ? "F2" : "F") << " hkl " << h[0] << " " << h[1] << " " << h[2] << " parameter " << p;
      }
    }
  }
}

}  // namespace
