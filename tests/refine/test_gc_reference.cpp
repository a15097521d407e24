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

using namespace vq::refine;

namespace {

std::ifstream open_data(const std::string& name) {
  const std::string path = std::string(VQ_SOURCE_DIR) + "/tests/refine/data/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  return in;
}

Model::Limits limits(int nat, int nref) {
  Model::Limits lim;
  lim.nat = nat;
  lim.ntb = nat;
  lim.nzz = 1;
  lim.nfunc = 2;
  lim.nov = 100;
  lim.nref = nref;
  lim.iref_1 = 35;
  lim.ncst = 2;
  return lim;
}

// Cell and the scale factors of the monomials up to fourth order.
void set_cell(Model& m, const std::array<double, 6>& cell) {
  for (int k = 1; k <= 6; ++k) m.metric(k) = cell[std::size_t(k - 1)];
  m.vqrevision = 5.0;
  celm(m, 4, 4);
}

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
  m.create(limits(1, 1));
  m.vqfit_init();
  set_cell(m, ref.cell);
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

struct RefOp {
  std::array<int, 9> r{};
  std::array<double, 3> t{};
};
struct RefAtom {
  std::array<double, 3> x{};
  double weight = 0;
  int type = 2;
  std::array<double, 6> u{};
  double fp = 0, fdp = 0;
  std::array<double, 13> coef{};
  std::array<double, 10> c{};
  std::array<double, 15> d{};
};
struct RefRefl {
  std::array<int, 3> h{};
  double s = 0, re = 0, im = 0;
};
struct RefModel {
  std::array<double, 6> cell{};
  bool centric = false;
  int latt = 1;
  std::vector<RefOp> ops;
  std::vector<RefAtom> atoms;
  std::vector<RefRefl> refl;
};

RefModel read_structure(const std::string& name) {
  std::ifstream in = open_data("sf_gc_" + name + ".txt");
  RefModel rm;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "cell") {
      for (auto& v : rm.cell) ls >> v;
    } else if (key == "centric") {
      int c = 0;
      ls >> c;
      rm.centric = c != 0;
    } else if (key == "latt") {
      ls >> rm.latt;
    } else if (key == "op") {
      RefOp op;
      for (auto& v : op.r) ls >> v;
      for (auto& v : op.t) ls >> v;
      rm.ops.push_back(op);
    } else if (key == "atom") {
      RefAtom a;
      std::string label;
      ls >> label;
      for (auto& v : a.x) ls >> v;
      ls >> a.weight >> a.type;
      for (auto& v : a.u) ls >> v;
      ls >> a.fp >> a.fdp;
      for (auto& v : a.coef) ls >> v;
      rm.atoms.push_back(a);
    } else if (key == "gc") {
      RefAtom& a = rm.atoms.back();
      for (auto& v : a.c) ls >> v;
      for (auto& v : a.d) ls >> v;
    } else if (key == "refl") {
      RefRefl r;
      ls >> r.h[0] >> r.h[1] >> r.h[2] >> r.s >> r.re >> r.im;
      rm.refl.push_back(r);
    }
  }
  return rm;
}

// Independent-atom model with one Gaussian table per atom (model level -2),
// no valence terms, displacement types 2, 3 and 4.
void setup(Model& m, const RefModel& rm) {
  const int na = int(rm.atoms.size());
  m.setdefaults();
  vq::common().verbose = -1;
  m.create(limits(na, int(rm.refl.size())));
  m.vqfit_init();
  set_cell(m, rm.cell);
  Npar& np = m.npar;
  np.ns = int(rm.ops.size());
  for (std::size_t j = 0; j < rm.ops.size(); ++j)
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < 3; ++c) m.sym.rot[j][r][c] = rm.ops[j].r[3 * r + c];
      m.sym.trans[j][r] = rm.ops[j].t[r];
    }
  np.na = na;
  np.nz = 1;
  np.npolmax = -1;
  np.latt = rm.latt;
  np.nq = 1;
  np.nv = 0;
  np.nqq = 0;
  np.iext = 0;
  np.mode[0] = -2;
  m.log.cent = rm.centric;
  m.log.fcal = true;
  m.log.f2 = true;
  m.atoms.ifz(1) = 1;
  for (int j = 0; j <= 5; ++j) m.parame.z(j, 1) = 1.0;
  bool anomalous = false;
  for (int i = 1; i <= na; ++i) {
    const RefAtom& a = rm.atoms[std::size_t(i - 1)];
    m.atoms.itbl(i) = i;
    m.atoms.isfz(i) = 1;
    m.atoms.npol(i) = -1;
    m.atoms.jtf(i) = a.type;
    m.atoms.amu(i) = a.weight;
    for (int k = 1; k <= 3; ++k) m.parame.xyz(i, k) = a.x[std::size_t(k - 1)];
    for (int k = 1; k <= 6; ++k) m.parame.b2(i, k) = a.u[std::size_t(k - 1)];
    for (int k = 1; k <= 10; ++k) m.parame.b3(i, k) = a.c[std::size_t(k - 1)];
    for (int k = 1; k <= 15; ++k) m.parame.b4(i, k) = a.d[std::size_t(k - 1)];
    for (int k = 1; k <= 13; ++k) m.factor.sph(k, i) = a.coef[std::size_t(k - 1)];
    m.factor.delfp(i) = a.fp;
    m.factor.delfpp(i) = a.fdp;
    const bool an = a.fp != 0.0 || a.fdp != 0.0;
    m.log.ansc[std::size_t(i - 1)] = an;
    anomalous = anomalous || an;
  }
  np.amult = rm.latt * (rm.centric && anomalous ? 2.0 : 1.0);
  m.parame.sc[0] = 1.0;
  m.deriv_focd.allocatefocd(100, int(rm.refl.size()));
}

class GcStructure : public ::testing::TestWithParam<const char*> {};

// F^2 and |F| of cal, the complex F of its final pass and of strfc against
// cctbx's direct summation over all operators.
TEST_P(GcStructure, MatchesCctbxDirectSummation) {
  const std::string name = GetParam();
  const RefModel rm = read_structure(name);
  ASSERT_GT(rm.refl.size(), 100u);
  int gc_atoms = 0;
  for (const auto& a : rm.atoms) gc_atoms += a.type >= 3;
  ASSERT_EQ(gc_atoms, 2);
  Model m;
  setup(m, rm);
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
