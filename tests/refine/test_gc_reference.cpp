// Gram-Charlier displacement factors against cctbx (references made once by
// make_gc_reference.py, committed under tests/refine/data/): the factor of
// temp for third- and fourth-order coefficients, and F of small P2_1 and
// P2_1/c structures with Gram-Charlier atoms from cal and strfc against
// cctbx's direct summation.  The script's header gives the mapping of
// cctbx's index order and scale to ours; the files hold our order and scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/blkdat.hpp"
#include "refine/angular.hpp"
#include "refine/cal.hpp"
#include "refine/cellmetric.hpp"
#include "refine/modules.hpp"
#include "refine/scatfac.hpp"
#include "refine/vqfit.hpp"
#include "sf_reference.hpp"

using namespace vq::refine;
using namespace vqtest;

namespace {

// ------------------------------------------------------------- factors --

struct FactorSet {
  std::array<double, 6> u{};
  std::array<double, 10> c{};
  std::array<double, 15> d{};
  struct Fac {
    std::array<int, 3> h{};
    double T = 0, re = 0, im = 0;
  };
  std::vector<Fac> fac;
};

struct Factors {
  std::array<double, 6> cell{};
  std::vector<FactorSet> sets;
};

Factors read_factors() {
  std::ifstream in = open_data("gc_factors.txt");
  Factors f;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "cell") {
      for (auto& v : f.cell) ls >> v;
    } else if (key == "set") {
      FactorSet s;
      int n = 0;
      ls >> n;
      for (auto& v : s.u) ls >> v;
      for (auto& v : s.c) ls >> v;
      for (auto& v : s.d) ls >> v;
      f.sets.push_back(s);
    } else if (key == "fac") {
      FactorSet::Fac x;
      ls >> x.h[0] >> x.h[1] >> x.h[2] >> x.T >> x.re >> x.im;
      f.sets.back().fac.push_back(x);
    }
  }
  return f;
}

// T, Tr and Ti of temp against cctbx's harmonic factor times its
// Gram-Charlier factor.  The anharmonic parts are compared on their own
// (Tr/T - 1 and Ti/T), so small corrections are checked to the same
// relative precision as large ones.  The last set has D = 0: type 3 and
// type 4 give the same factor there.
TEST(GramCharlier, TempFactorMatchesCctbx) {
  const Factors ref = read_factors();
  ASSERT_EQ(ref.sets.size(), 3u);
  Model m;
  m.setdefaults();
  vq::common().verbose = -1;
  m.create(limits(1, 1, 1, 100, 1));
  m.vqfit_init();
  set_cell(m, ref.cell, 4);
  bool third_only_seen = false;
  for (std::size_t n = 0; n < ref.sets.size(); ++n) {
    const FactorSet& s = ref.sets[n];
    ASSERT_GE(s.fac.size(), 20u);
    for (int k = 1; k <= 6; ++k) m.parame.b2(1, k) = s.u[std::size_t(k - 1)];
    for (int k = 1; k <= 10; ++k) m.parame.b3(1, k) = s.c[std::size_t(k - 1)];
    for (int k = 1; k <= 15; ++k) m.parame.b4(1, k) = s.d[std::size_t(k - 1)];
    bool no_d = true;
    for (double v : s.d) no_d = no_d && v == 0.0;
    third_only_seen = third_only_seen || no_d;
    double largest = 0.0;
    for (int type : no_d ? std::vector<int>{3, 4} : std::vector<int>{4}) {
      for (const auto& f : s.fac) {
        SCOPED_TRACE("set " + std::to_string(n + 1) + " type " + std::to_string(type) + " hkl " +
                     std::to_string(f.h[0]) + " " + std::to_string(f.h[1]) + " " + std::to_string(f.h[2]));
        Monomials prh{};
        for (std::size_t k = 0; k < 3; ++k) prh[k] = f.h[k];
        double T = 0, Tr = 0, Ti = 0;
        temp(m.parame, m.prt, 1, type, prh, T, Tr, Ti);
        EXPECT_NEAR(T, f.T, 1e-12 * f.T);
        ASSERT_GT(T, 0.0);
        const double sd = Tr / T - 1.0, sc = Ti / T;
        const double want_sd = f.re - 1.0, want_sc = f.im;
        EXPECT_NEAR(sd, want_sd, 1e-9 * std::abs(want_sd) + 1e-14);
        EXPECT_NEAR(sc, want_sc, 1e-9 * std::abs(want_sc) + 1e-14);
        if (no_d) {
          EXPECT_EQ(Tr, T);
        }
        largest = std::max(largest, std::hypot(want_sd, want_sc));
      }
    }
    // the terms are large enough to matter
    EXPECT_GT(largest, 0.1);
  }
  EXPECT_TRUE(third_only_seen);
}

// ---------------------------------------------------------- structures --

class GcStructure : public ::testing::TestWithParam<const char*> {};

// F^2 and |F| of cal, the complex F of its final pass and of strfc against
// cctbx's direct summation over all operators.
TEST_P(GcStructure, MatchesCctbxDirectSummation) {
  const std::string name = GetParam();
  const RefModel rm = read_reference("sf_gc_" + std::string(name) + ".txt");
  ASSERT_GT(rm.refl.size(), 100u);
  int gc_atoms = 0;
  for (const auto& a : rm.atoms) gc_atoms += a.type >= 3;
  ASSERT_EQ(gc_atoms, 2);
  Model m;
  setup_iam(m, rm);
  for (std::size_t n = 0; n < rm.refl.size(); ++n) {
    const RefRefl& r = rm.refl[n];
    const int ir = int(n) + 1;
    const double f2 = r.re * r.re + r.im * r.im, fabs = std::sqrt(f2);
    SCOPED_TRACE(name + " hkl " + std::to_string(r.h[0]) + " " + std::to_string(r.h[1]) + " " +
                 std::to_string(r.h[2]));
    m.refl.ihkl = r.h;
    m.refl.sinthl = r.s;
    m.refl.sinth2 = r.s * r.s;
    m.refl.iq = 1;
    m.log.f2 = true;
    cal(m, ir, 0);
    EXPECT_NEAR(m.refl.fcs2, f2, 1e-9 * f2);
    EXPECT_NEAR(m.deriv_focd.am1(ir), r.re, 1e-9 * fabs);
    EXPECT_NEAR(m.deriv_focd.bm1(ir), r.im, 1e-9 * fabs);
    m.log.f2 = false;
    cal(m, ir, 0);
    EXPECT_NEAR(m.refl.fcs, fabs, 1e-9 * fabs);
    strfc(m, 0);
    EXPECT_NEAR(m.refl.a0, r.re, 1e-9 * fabs);
    EXPECT_NEAR(m.refl.b0, r.im, 1e-9 * fabs);
  }
}

INSTANTIATE_TEST_SUITE_P(Cctbx, GcStructure, ::testing::Values("p21", "p21c", "p21c_anom"));

}  // namespace
