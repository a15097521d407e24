// The cycle loop of vqfit on real data (the thpp set-up): the derivative file
// of the last cycle, the normal matrix it implies, the independence of the
// normal matrix from the block size, and the jump to the last cycle once the
// convergence criterion is met.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "run_program.hpp"
#include "thpp_setup.hpp"

namespace fs = std::filesystem;

namespace {

// The framed records of an unformatted file.
std::vector<std::string> records(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    std::int32_t n = 0, tail = 0;
    std::memcpy(&n, bytes.data() + p, 4);
    EXPECT_LE(p + 8 + std::size_t(n), bytes.size()) << file;
    if (p + 8 + std::size_t(n) > bytes.size()) break;
    std::memcpy(&tail, bytes.data() + p + 4 + n, 4);
    EXPECT_EQ(n, tail) << file;
    out.push_back(bytes.substr(p + 4, std::size_t(n)));
    p += 8 + std::size_t(n);
  }
  return out;
}

template <class T>
T item(const std::string& rec, std::size_t k) {
  T v;
  std::memcpy(&v, rec.data() + k * sizeof(T), sizeof(T));
  return v;
}

// The lower triangle of the normal matrix in the LSQ-matrix file.
std::vector<std::vector<double>> lsq_matrix(const std::string& file) {
  const auto r = records(file);
  std::vector<std::vector<double>> a;
  if (r.empty()) return a;
  const int nv = item<std::int32_t>(r[0], 0);
  EXPECT_EQ(int(r.size()), nv + 1);
  for (int i = 1; i <= nv && i < int(r.size()); ++i) {
    EXPECT_EQ(r[i].size(), std::size_t(i + 1) * 8);
    std::vector<double> row(static_cast<std::size_t>(i));
    for (int j = 0; j < i; ++j) row[j] = item<double>(r[i], std::size_t(j));
    a.push_back(row);
  }
  return a;
}

double max_abs(const std::vector<std::vector<double>>& a) {
  double m = 0.0;
  for (const auto& row : a)
    for (double x : row) m = std::max(m, std::abs(x));
  return m;
}

class FitLoop : public vqtest::ScratchDir {
protected:
  // The set-up with the given cycle count (and the shared N3/C3 site
  // constrained when asked), the SAVE line asking for the derivative and
  // LSQ-matrix files, and further edits.
  void setup(const std::string& cycles, bool shared_site = false,
             std::vector<std::pair<std::string, std::string>> edits = {}) {
    edits.insert(edits.begin(), {{"cycle -10", cycles}, {"SAVE  deriv lsqmat *cormat", "SAVE  *deriv *lsqmat *cormat"}});
    if (shared_site) edits.push_back(vqtest::thpp_shared_site);
    ASSERT_TRUE(vqtest::setup_thpp(edits));
  }
  static void replace(std::string& s, const std::string& from, const std::string& to) {
    const auto p = s.find(from);
    ASSERT_NE(p, std::string::npos) << from;
    s.replace(p, from.size(), to);
  }
  vqtest::RunResult fit() { return vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {"THPP"}); }
};

}  // namespace

// The derivative file holds one record per accepted reflection; the normal
// matrix of the last cycle is the weighted sum of their outer products, and
// collecting the rows in blocks of 8 (so that the last block is partial)
// gives the matrix of the default blocks of 35 up to rounding.
TEST_F(FitLoop, DerivativeFileAndNormalMatrix) {
  setup("cycle 1");
  const auto r = fit();
  ASSERT_EQ(r.status, 0) << r.out;

  const auto der = records("vq.der");
  ASSERT_FALSE(der.empty());
  ASSERT_EQ(der[0].size(), 24u);
  const int kref = item<std::int32_t>(der[0], 0), iref = item<std::int32_t>(der[0], 1);
  const int nv = item<std::int32_t>(der[0], 5);
  EXPECT_EQ(iref, 14205);
  EXPECT_EQ(iref - kref, 993);  // the negative observations are rejected
  EXPECT_EQ(int(der.size()) - 1, kref);
  ASSERT_GT(nv, 0);
  for (std::size_t k = 1; k < der.size(); ++k) ASSERT_EQ(der[k].size(), 12 + 8 * std::size_t(nv + 1));
  EXPECT_NE(kref % 8, 0);

  std::vector<std::vector<double>> a(static_cast<std::size_t>(nv));
  for (int i = 0; i < nv; ++i) a[i].assign(std::size_t(i + 1), 0.0);
  std::vector<double> row(static_cast<std::size_t>(nv));
  for (std::size_t k = 1; k < der.size(); ++k) {
    const double sw = item<double>(der[k].substr(12), std::size_t(nv));
    for (int i = 0; i < nv; ++i) row[i] = sw * item<double>(der[k].substr(12), std::size_t(i));
    for (int i = 0; i < nv; ++i)
      for (int j = 0; j <= i; ++j) a[i][j] += row[i] * row[j];
  }
  const auto mat = lsq_matrix("vq.mat");
  ASSERT_EQ(int(mat.size()), nv);
  const double scale = max_abs(mat);
  for (int i = 0; i < nv; ++i)
    for (int j = 0; j <= i; ++j) ASSERT_NEAR(mat[i][j], a[i][j], 1e-11 * scale) << i << " " << j;

  std::string mas = get("vq.mas");
  replace(mas, "SAVE  *deriv", "SIZE IREF_1 8\nSAVE  *deriv");
  put("vq.mas", mas);
  ASSERT_EQ(fit().status, 0);
  const auto mat8 = lsq_matrix("vq.mat");
  ASSERT_EQ(mat8.size(), mat.size());
  for (int i = 0; i < nv; ++i)
    for (int j = 0; j <= i; ++j) ASSERT_NEAR(mat8[i][j], mat[i][j], 1e-11 * scale) << i << " " << j;
}

// Once the criterion is met (here in cycle 2, the first cycle tested) the
// cycles below the last are skipped: cycle 5 follows with its outputs, then
// the final pass.  The console shows one line per cycle run.
TEST_F(FitLoop, ConvergenceJumpsToTheLastCycle) {
  setup("cycle 5", true, {{"convcrit 1.0d-5", "convcrit 1.0d30"}});
  const auto r = fit();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string listing = get("vq_fit.out");
  const auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(listing, "          After cycle  2 convergence criterion was met\n"
                           "          Proceed to last cycle to finalise outputs\n"),
            1);
  EXPECT_EQ(count(listing, "After cycle"), 1);
  for (const int c : {1, 2, 5}) EXPECT_EQ(count(listing, "Residuals at the start of cycle   " + std::to_string(c) + "\n"), 1);
  EXPECT_EQ(count(listing, "Residuals at the start of cycle"), 3);
  EXPECT_EQ(count(listing, "Residuals after final cycle \n"), 1);  // the final pass alone
  EXPECT_EQ(count(r.out, "\n R-Factor"), 3) << r.out;
  EXPECT_EQ(count(r.out, " Final R-Factor"), 1) << r.out;
  EXPECT_NE(r.out.find(" VQFIT -   5 cycle(s) requested - refinement on F"), std::string::npos);
  // The last cycle's SAVE outputs and the parameter file.
  EXPECT_TRUE(fs::exists("vq.der"));
  EXPECT_TRUE(fs::exists("vq.mat"));
  EXPECT_TRUE(fs::exists("vq.res"));
}

// The set-up proposes TP 2 for every atom but hydrogen; N3 and C3 are
// isotropic in the SHELX model and come with Uiso alone.  Their Uiso is taken
// as the equivalent tensor rather than as a flat one with U22 = U33 = 0.
TEST_F(FitLoop, IsotropicAtomsOfAnAnisotropicTable) {
  setup("cycle 1", true);
  const auto r = fit();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string listing = get("vq_fit.out");
  EXPECT_NE(listing.find("   Uiso of atom N(3) (isotropic on the parameter file) taken as its tensor\n"),
            std::string::npos);
  EXPECT_NE(listing.find("   Uiso of atom C(3) (isotropic on the parameter file) taken as its tensor\n"),
            std::string::npos);
  EXPECT_EQ(listing.find("Singular ADP for atom N(3)"), std::string::npos);
  EXPECT_EQ(listing.find("Singular ADP for atom C(3)"), std::string::npos);
  // Only U11 is refined (KEY 100000): U22 and U33 keep the starting Uiso,
  // U12 and U23 vanish in the monoclinic cell, U13 = Uiso cos(beta*).
  const std::string res = get("vq.res");
  const auto at = res.find("\nN(3)  ");
  ASSERT_NE(at, std::string::npos);
  const auto line2 = res.find('\n', at + 1) + 1;
  std::istringstream u(res.substr(line2, res.find('\n', line2) - line2));
  double u11, u22, u33, u12, u13, u23;
  ASSERT_TRUE(u >> u11 >> u22 >> u33 >> u12 >> u13 >> u23);
  EXPECT_DOUBLE_EQ(u22, 0.02131);
  EXPECT_DOUBLE_EQ(u33, 0.02131);
  EXPECT_EQ(u12, 0.0);
  EXPECT_EQ(u23, 0.0);
  EXPECT_NE(u13, 0.0);
}

// SAVE *CORMAT, FOUR *TEXT, PRINT and DMSDA in one run: every file and
// listing section of the exports after two cycles.
TEST_F(FitLoop, ExportsTogether) {
  setup("cycle 2", true, {{"!PRINT    sinthl", "PRINT    sinthl"}, {"\nFOUR     fmod1", "\nFOUR  *text   fmod1"}});
  const auto r = fit();
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* f : {"vq.res", "vq.cov", "vq.fou", "vq_maps.lst", "vq_fit.cif", "vq.fco", "vq_AGEN.fco"})
    EXPECT_TRUE(fs::exists(f)) << f;
  const std::string listing = get("vq_fit.out");
  for (const char* section :
       {" Print observations (absolute scale) with the  following condition(s):", " Condition(s) met:",
        "Differences of Mean-Squares Displacement Amplitudes (DMSDA)", "Residuals after final cycle",
        "Time statistics (seconds) :"})
    EXPECT_NE(listing.find(section), std::string::npos) << section;
  const std::string cif = get("vq_fit.cif");
  EXPECT_EQ(cif.rfind("data_THPP", 0), 0u);
  EXPECT_NE(cif.find("_refine_ls_number_reflns           13212"), std::string::npos);
}
