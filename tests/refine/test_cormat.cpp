// The covariance file and the correlation table, and the LSQ-matrix file:
// a small least-squares case whose derivative rows, normal equations,
// inverse, covariances and correlations numpy computed
// (tests/refine/make_lsq_reference.py -> fixtures/refine/fourier/
// lsq_reference.txt) goes through the block accumulation, the solution with
// SAVE *LSQMAT and the covariance routine; both files are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/unformatted.hpp"
#include "common/units.hpp"
#include "refine/cormat.hpp"
#include "refine/modules.hpp"
#include "refine/solve.hpp"
#include "refine/weights.hpp"
#include "run_program.hpp"
#include "thpp_setup.hpp"

using namespace vq::refine;

namespace {

struct LsqCase {
  int nv = 0, rows = 0;
  double errwt = 0;
  std::vector<double> sw, wdy;
  std::vector<std::vector<double>> d;
  std::map<std::pair<int, int>, double> normal, inverse, cov, corr;
  std::vector<double> rhs;
};

LsqCase read_case() {
  const std::string path = std::string(VQ_FIXTURES_DIR) + "/refine/fourier/lsq_reference.txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  LsqCase c;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    int i = 0, j = 0;
    double x = 0;
    if (key == "nv") ls >> c.nv;
    else if (key == "rows") ls >> c.rows;
    else if (key == "errwt") ls >> c.errwt;
    else if (key == "row") {
      double s = 0, w = 0;
      ls >> s >> w;
      c.sw.push_back(s);
      c.wdy.push_back(w);
      std::vector<double> r(std::size_t(c.nv));
      for (double& t : r) ls >> t;
      c.d.push_back(r);
    } else if (key == "rhs") {
      ls >> i >> x;
      c.rhs.push_back(x);
    } else if (key == "normal" || key == "inverse" || key == "cov" || key == "corr") {
      ls >> i >> j >> x;
      (key == "normal" ? c.normal : key == "inverse" ? c.inverse : key == "cov" ? c.cov : c.corr)[{i, j}] = x;
    }
  }
  return c;
}

// The records of an unformatted file.
std::vector<vq::RecordReader> records_of(const std::string& file) {
  constexpr int unit = 40;
  EXPECT_EQ(vq::units().open(unit, file, {vq::Status::old, vq::Form::unformatted}), 0) << file;
  std::vector<vq::RecordReader> recs;
  while (auto r = vq::read_record(unit)) recs.push_back(std::move(*r));
  vq::units().close(unit);
  return recs;
}

class Cormat : public vqtest::ScratchDir {
protected:
  Model m;

  // Two atoms, one kappa set, nv variables, blocks of `block` reflections.
  void make(int nv, int block = 4) {
    m.setdefaults();
    vq::common().verbose = -1;
    Model::Limits lim;
    lim.nat = 2;
    lim.nzz = 1;
    lim.ntb = 1;
    lim.nfunc = 2;
    lim.nov = std::max(nv, 1) + 2;
    lim.nref = block;
    lim.iref_1 = block;
    lim.ncst = 2;
    m.create(lim);
    m.vqfit_init();
    m.npar.nv = nv;
    m.npar.ncon = 0;
    m.deriv.creatematrix(nv, 2, 1);
    m.deriv_mat.allocatederivmat(nv);
    m.ch3.cid = "";
    m.ch3.mid = "";
    ASSERT_EQ(vq::units().open(m.nparame.nout, "listing.out", {}), 0);
  }
  std::string listing() {
    vq::units().close(m.nparame.nout);
    return get("listing.out");
  }
  // An inverse and standard deviations set by hand.
  void set_inverse(const std::vector<std::vector<double>>& a) {
    const int nv = int(a.size());
    if (!m.con0.ami.allocated()) m.con0.createami(nv);
    for (int i = 1; i <= nv; ++i) {
      for (int j = 1; j <= nv; ++j) m.con0.ami(i, j) = a[std::size_t(i - 1)][std::size_t(j - 1)];
      m.deriv.dera(i) = std::sqrt(std::max(0.0, m.con0.ami(i, i)));
      m.parame.ivar(i) = i;
    }
  }
};

// Normal equations from the same derivatives: the LSQ-matrix file of solve
// and the covariance file of cormat, against numpy.
TEST_F(Cormat, CovarianceFileIsTheScaledInverseOfTheNormalMatrix) {
  const LsqCase c = read_case();
  ASSERT_EQ(c.nv, 5);
  make(c.nv, 4);  // 11 rows: two full blocks and a partial one
  m.log.lsav = {true, true, false};
  // Parameter numbers (2 atoms, 1 kappa set): atom 1 slot 2, atom 1 slot 35,
  // kappa' of order 0 of set 1, the 8th global item, the 9th (scale 1).
  const int ivar[] = {3, 69, 122, 134, 135};
  m.atoms.isfz(1) = 1;
  for (int v = 1; v <= c.nv; ++v) m.parame.ivar(v) = ivar[v - 1];

  auto& dm = m.deriv_mat;
  int r = 0;
  for (int row = 0; row < c.rows; ++row) {
    ++r;
    for (int k = 1; k <= c.nv; ++k) dm.dera_1(k, r) = c.d[std::size_t(row)][std::size_t(k - 1)];
    dm.dsqrtw_1(r) = c.sw[std::size_t(row)];
    dm.wdy_1(r) = c.wdy[std::size_t(row)];
    if (r == dm.iref_1) {
      matset(m, c.nv);
      r = 0;
    }
  }
  ASSERT_GT(r, 0);
  for (int q = r + 1; q <= dm.iref_1; ++q) {
    for (int k = 1; k <= c.nv; ++k) dm.dera_1(k, q) = 0.0;
    dm.dsqrtw_1(q) = dm.wdy_1(q) = 0.0;
  }
  matset(m, c.nv);

  int n = 0, nsing = 0;
  double sig = 0.0;
  solve(m, 1, n, nsing, sig, 1);
  ASSERT_EQ(nsing, 0);

  // vq.mat: nv, then row i of the lower triangle and v(i)
  auto mat = records_of("vq.mat");
  ASSERT_EQ(mat.size(), std::size_t(c.nv + 1));
  EXPECT_EQ(mat[0].get<std::int32_t>(), c.nv);
  for (int i = 1; i <= c.nv; ++i) {
    auto& rec = mat[std::size_t(i)];
    ASSERT_EQ(rec.size(), std::size_t(8 * (i + 1)));
    for (int j = 1; j <= i; ++j) {
      const double ref = c.normal.at({i, j});
      EXPECT_NEAR(rec.get<double>(), ref, 1e-12 * std::abs(c.normal.at({i, i}))) << i << " " << j;
    }
    EXPECT_NEAR(rec.get<double>(), c.rhs[std::size_t(i - 1)], 1e-12);
  }

  cormat(m, c.nv, c.errwt);

  auto cov = records_of("vq.cov");
  ASSERT_EQ(cov.size(), 5u);
  ASSERT_EQ(cov[0].size(), 8u);
  EXPECT_EQ(cov[0].get<std::int32_t>(), c.nv);
  EXPECT_EQ(cov[0].get<float>(), float(c.errwt * c.errwt));
  ASSERT_EQ(cov[1].size(), std::size_t(4 * c.nv * (c.nv + 1) / 2));
  for (int i = 1; i <= c.nv; ++i)
    for (int j = i; j <= c.nv; ++j) {
      const double ref = c.cov.at({i, j});
      EXPECT_NEAR(cov[1].get<float>(), ref, 2e-6 * std::abs(c.cov.at({i, i}))) << i << " " << j;
    }
  const std::vector<std::int32_t> owner = {1, 1, -1, 0, -1}, slot = {2, 35, 62, 74, 75}, kappa = {1, 1, 0, 0, 0};
  for (std::size_t rec = 2; rec < 5; ++rec) {
    ASSERT_EQ(cov[rec].size(), std::size_t(4 * c.nv));
    for (int v = 0; v < c.nv; ++v)
      EXPECT_EQ(cov[rec].get<std::int32_t>(), (rec == 2 ? owner : rec == 3 ? slot : kappa)[std::size_t(v)])
          << "record " << rec + 1 << " variable " << v + 1;
  }

  // correlations in the lower triangle, the inverse kept above it
  for (int i = 1; i <= c.nv; ++i) {
    EXPECT_NEAR(m.con0.ami(i, i), 1.0, 1e-12);
    for (int j = 1; j < i; ++j) EXPECT_NEAR(m.con0.ami(i, j), c.corr.at({i, j}), 1e-10) << i << " " << j;
    for (int j = i + 1; j <= c.nv; ++j)
      EXPECT_NEAR(m.con0.ami(i, j), c.inverse.at({i, j}), 1e-10 * std::abs(c.inverse.at({i, i})));
  }
  const std::string out = listing();
  EXPECT_NE(out.find("  Correlation matrix is saved on file  VQ.COV \n"), std::string::npos) << out;
  EXPECT_NE(out.find("          Correlation coefficients :  60 < (100 * ABS( Cij ) < 100\n"
                     "\n"
                     "   VAR -  VAR/Cij  VAR/Cij  VAR/Cij  VAR/Cij  VAR/Cij  VAR/Cij  VAR/Cij  VAR/Cij\n"
                     "     1 -    2/ 98\n"
                     "     4 -    5/ 84\n" +
                     std::string(80, '-') + "\n"),
            std::string::npos)
      << out;
}

// A correlation of -0.998 is listed as 100; more than eight partners go on
// continuation lines; a variable with no standard deviation is never listed;
// without SAVE *CORMAT no file is written.
TEST_F(Cormat, CorrelationTable) {
  const int nv = 12;
  make(nv);
  std::vector<std::vector<double>> a(nv, std::vector<double>(nv, 0.0));
  for (int i = 0; i < nv; ++i) a[std::size_t(i)][std::size_t(i)] = 4.0;
  // variable 1 against 2..11 at 0.7 (scaled by the sds 2 x 2 = 4)
  for (int j = 1; j <= 10; ++j) a[std::size_t(j)][0] = a[0][std::size_t(j)] = 0.7 * 4.0;
  a[2][1] = a[1][2] = -0.998 * 4.0;
  a[11][11] = 0.0;  // no standard deviation
  a[11][3] = a[3][11] = 3.9;
  a[4][3] = a[3][4] = 0.596 * 4.0;  // rounds to 60: listed
  a[5][3] = a[3][5] = 0.594 * 4.0;  // rounds to 59: not listed
  set_inverse(a);
  m.cnst.cmin = 0.6;
  m.cnst.cmax = 1.0;
  cormat(m, nv, 1.3);
  EXPECT_EQ(m.con0.ami(12, 4), 0.0);
  EXPECT_EQ(m.con0.ami(4, 12), 3.9);
  EXPECT_FALSE(std::filesystem::exists("vq.cov"));
  const std::string out = listing();
  EXPECT_EQ(out.find("VQ.COV"), std::string::npos);
  EXPECT_NE(out.find("\n     1 -    2/ 70    3/ 70    4/ 70    5/ 70    6/ 70    7/ 70    8/ 70    9/ 70\n"
                     "           10/ 70   11/ 70\n"
                     "     2 -    3/100\n"
                     "     4 -    5/ 60\n" +
                     std::string(80, '-') + "\n"),
            std::string::npos)
      << out;
}

// With no variable the file holds the header record and four empty ones.
TEST_F(Cormat, NoVariables) {
  make(0);
  m.log.lsav[1] = true;
  cormat(m, 0, 2.0);
  auto cov = records_of("vq.cov");
  ASSERT_EQ(cov.size(), 5u);
  EXPECT_EQ(cov[0].get<std::int32_t>(), 0);
  EXPECT_EQ(cov[0].get<float>(), 4.0f);
  for (std::size_t r = 1; r < 5; ++r) EXPECT_EQ(cov[r].size(), 0u);
  EXPECT_NE(listing().find("Correlation coefficients"), std::string::npos);
}

// thpp after one cycle with SAVE *LSQMAT *CORMAT: vq.cov has the five
// records for the variables of the LSQ-matrix file, every variable owned by
// an atom (slots 1-60, with its kappa set) or by a global item (67-75).
TEST_F(Cormat, ThppLastCycleWritesTheCovarianceFile) {
  ASSERT_TRUE(vqtest::setup_thpp({{"cycle -10", "cycle 1"},
                                   {"SAVE  deriv lsqmat *cormat", "SAVE  deriv *lsqmat *cormat"},
                                   vqtest::thpp_shared_site}));
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {"THPP"});
  ASSERT_EQ(r.status, 0) << r.out;

  auto mat = records_of("vq.mat");
  ASSERT_FALSE(mat.empty());
  const int nv = mat[0].get<std::int32_t>();
  ASSERT_GT(nv, 10);
  auto cov = records_of("vq.cov");
  ASSERT_EQ(cov.size(), 5u);
  EXPECT_EQ(cov[0].get<std::int32_t>(), nv);
  EXPECT_GE(cov[0].get<float>(), 0.0f);
  ASSERT_EQ(cov[1].size(), std::size_t(4 * nv * (nv + 1) / 2));
  for (int i = 1; i <= nv; ++i)
    for (int j = i; j <= nv; ++j) {
      const float c = cov[1].get<float>();
      if (i == j) {
        EXPECT_GE(c, 0.0f) << i;
      }
    }
  for (std::size_t rec = 2; rec < 5; ++rec) ASSERT_EQ(cov[rec].size(), std::size_t(4 * nv));
  for (int v = 1; v <= nv; ++v) {
    const int owner = cov[2].get<std::int32_t>(), slot = cov[3].get<std::int32_t>();
    const int kappa = cov[4].get<std::int32_t>();
    if (owner > 0) {
      EXPECT_TRUE(slot >= 1 && slot <= 60) << v;
      EXPECT_GT(kappa, 0) << v;
    } else {
      EXPECT_TRUE(slot >= 61 && slot <= 75) << v;
      EXPECT_EQ(kappa, 0) << v;
    }
  }
  const std::string out = get("vq_fit.out");
  const std::size_t at = out.find("  Correlation matrix is saved on file  VQ.COV \n"
                                  "          Correlation coefficients :  60 < (100 * ABS( Cij ) < 100\n");
  EXPECT_NE(at, std::string::npos);
}

}  // namespace
