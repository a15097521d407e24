// Two stages of a refinement of measured NaCl data (tests/fixtures/refine/
// real-nacl): the model a run writes is the model it refined and reported.
// A kappa that the solution shifts below the end of the scattering tables
// is held there and every file gives it; the final figures are those of the
// model written; the m-3m site constraints between the hexadecapoles hold
// for the values as vq.res gives them back, so that the density the
// properties program makes of that file has the cubic symmetry of the site.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;

namespace {

class RealNacl : public vqtest::ScratchDir {
protected:
  void use(const std::string& stage) {
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) {
      fs::copy_file(fs::path(VQ_FIXTURES_DIR) / "refine" / "real-nacl" / stage / f, f);
      fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
  }
  static vqtest::RunResult fit() { return vqtest::run_program(vqtest::vqfit_program(), {"NACL"}); }
};

// The numbers of every line of the listing that starts with `head`, in
// listing order.
std::vector<std::vector<double>> rows_of(const std::string& listing, const std::string& head) {
  std::vector<std::vector<double>> rows;
  const std::regex number(R"([-+]?\d*\.\d+(?:[eE][-+]?\d+)?)");
  for (const auto& l : vqtest::lines_of(listing)) {
    if (l.rfind(head, 0) != 0) continue;
    std::vector<double> v;
    for (std::sregex_iterator i(l.begin() + std::ptrdiff_t(head.size()), l.end(), number), e; i != e; ++i)
      v.push_back(std::stod(i->str()));
    rows.push_back(v);
  }
  return rows;
}

// F^2(calc) of every reflection of a vq.fco.
std::vector<double> fcalc(const std::string& fco) {
  std::vector<double> f;
  for (const auto& l : vqtest::lines_of(vqtest::read_text(fco))) {
    const auto w = vqtest::words_of(l);
    if (w.size() == 8 && w[0].find_first_not_of("-0123456789") == std::string::npos) f.push_back(std::stod(w[3]));
  }
  return f;
}

}  // namespace

// One cycle with DAMPK 0.5 shifts kappa(Na) by -0.5705 from 1: the shift
// stops at s_max / 1.97 = 1.27831 / 1.97, and the listing says so.  The
// listing's new value, vq.res and the final pass hold that kappa: a cycle-0
// run from vq.res gives the run's final R factors and its F(calc).
TEST_F(RealNacl, KappaHeldAtTheEndOfTheTablesIsTheKappaOfEveryFile) {
  use("kappa-below-0.65");
  auto r = fit();
  ASSERT_EQ(r.status, 0) << r.out;
  const double least = 1.27831 / 1.97;
  const std::string listing = vqtest::read_text("vq_fit.out");
  EXPECT_TRUE(std::regex_search(listing, std::regex(R"( >> 2/KS: shift -0\.5705\d\d limited to -0\.3511\d\d: )"
                                                    R"(0\.648891 is the least kappa)")))
      << listing;
  EXPECT_NE(r.out.find(" >> Kappa shift limited for 1 variable(s), the first 2/KS"), std::string::npos) << r.out;
  // KS of set 2 in the final listing: old, shift, new.
  const auto ks = rows_of(listing, " KS     2");
  ASSERT_EQ(ks.size(), 1u) << listing;
  ASSERT_GE(ks[0].size(), 3u);
  EXPECT_NEAR(ks[0][2], least, 5e-6);
  const vqtest::ParFile res = vqtest::read_parfile("vq.res");
  EXPECT_DOUBLE_EQ(res.v.at("2/KS"), ks[0][2]);
  // The kappa that no table limits (Cl) takes its shift.
  EXPECT_NEAR(res.v.at("1/KS"), 1.021644, 5e-6);
  // The one block of final figures is the final pass's, and vq.res's R
  // line gives them.
  EXPECT_EQ(vqtest::count_of(listing, "Residuals after final cycle"), 1);
  const auto rf = rows_of(listing, "  R{ F } =");
  const auto rf2 = rows_of(listing, "  R{F^2} =");
  ASSERT_EQ(rf.size(), 2u);  // cycle 1 and the final pass
  ASSERT_EQ(rf2.back().size(), 3u);
  EXPECT_NEAR(res.rvalues[2], rf.back()[0], 5e-5);
  EXPECT_NEAR(res.rvalues[3], rf2.back()[0], 5e-5);
  EXPECT_NEAR(res.rvalues[5], rf2.back()[2], 5e-5);
  const std::vector<double> fc = fcalc("vq.fco");
  ASSERT_EQ(fc.size(), 111u);

  // Structure factors only, from vq.res.
  fs::copy_file("vq.res", "vq.inp", fs::copy_options::overwrite_existing);
  vqtest::replace_in("vq.mas", "SELECT  cycle 1 ", "SELECT  cycle 0 ");
  r = fit();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string again = vqtest::read_text("vq_fit.out");
  const auto rf0 = rows_of(again, "  R{ F } ="), rf20 = rows_of(again, "  R{F^2} =");
  ASSERT_EQ(rf0.size(), 1u);
  EXPECT_NEAR(rf0[0][0], rf.back()[0], 1e-4);
  EXPECT_NEAR(rf20[0][0], rf2.back()[0], 1e-4);
  EXPECT_NEAR(rf20[0][2], rf2.back()[2], 1e-4);
  const std::vector<double> fc0 = fcalc("vq.fco");
  ASSERT_EQ(fc0.size(), fc.size());
  for (std::size_t i = 0; i < fc.size(); ++i) EXPECT_NEAR(fc0[i], fc[i], 2e-5 * fc[i] + 1e-4) << i;
}

// The cycle with sigma weights, not converged: each cycle's block gives the
// figures of the parameters it starts from, and GOFw is GOF in every block.
TEST_F(RealNacl, GoodnessOfFitWithSigmaWeightsIsOneFigure) {
  use("kappa-below-0.65");
  const auto r = fit();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string listing = vqtest::read_text("vq_fit.out");
  EXPECT_EQ(vqtest::count_of(listing, "Residuals at the start of cycle   1"), 1);
  const auto gof = rows_of(listing, "   GOFw  =");
  ASSERT_EQ(gof.size(), 2u);
  for (const auto& g : gof) {
    ASSERT_GE(g.size(), 2u);
    EXPECT_EQ(g[0], g[1]);
  }
  // The screen's final line gives the final pass's R{F}.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(\n Final R-Factor +(\d+\.\d\d)%)"))) << r.out;
  const auto rall = rows_of(listing, "  R{ F } =");
  ASSERT_EQ(rall.back().size(), 3u);
  EXPECT_NEAR(std::stod(m[1].str()), 100 * rall.back()[0], 0.005 + 1e-9);
}

// The hexadecapole stage: vq.inp gives H0 and H4+ of the m-3m sites with
// four decimals on the occupancy-weighted scale (site factor 1/48), which
// misses H4+ = 0.74045 H0 by up to 4e-5.  The start is moved onto the
// constraints (the listing names the four values), vq.res meets them to
// 1e-6 as read back, and the density of that file is cubic at the Na-Cl
// bond critical point, on the four-fold axis: its two curvatures across the
// bond are equal and the ellipticity 0.
TEST_F(RealNacl, CubicSiteConstraintsHoldForTheValuesReadBack) {
  use("cubic-site-constraint");
  const auto r = fit();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string listing = vqtest::read_text("vq_fit.out");
  for (const char* v : {"Cl(1)/H0", "Na(1)/H0", "Cl(1)/H4+", "Na(1)/H4+"})
    EXPECT_NE(listing.find(std::string(" >> Start value of ") + v + " "), std::string::npos) << v << "\n" << listing;
  EXPECT_NE(r.out.find(" >> 4 start value(s) moved to meet the constraints"), std::string::npos) << r.out;
  const vqtest::ParFile res = vqtest::read_parfile("vq.res");
  for (const std::string a : {"Cl(1)", "Na(1)"}) {
    EXPECT_NEAR(res.v.at(a + "/H4+") - 0.74045 * res.v.at(a + "/H0"), 0.0, 1e-6) << a;
    EXPECT_GT(std::abs(res.v.at(a + "/H0")), 1e-4) << a;  // the term is refined, not zero
    EXPECT_EQ(res.v.at(a + "/U22"), res.v.at(a + "/U11")) << a;
    EXPECT_EQ(res.v.at(a + "/U33"), res.v.at(a + "/U11")) << a;
  }

  // The properties program on that vq.res: the bond critical point of
  // Na(1)-Cl(1) (CPSEARCH bond rmin 2.7 rmax 2.9 of the fixture's section).
  const auto e = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqeval", {"NACL"});
  ASSERT_EQ(e.status, 0) << e.out;
  std::vector<double> curv;
  for (const auto& l : vqtest::lines_of(vqtest::read_text("vq_rho.cps"))) {
    const auto w = vqtest::words_of(l);
    if (w.size() >= 12 && w[1] == "(3,-1)") {
      curv = {std::stod(w[9]), std::stod(w[10]), std::stod(w[11])};
      break;
    }
  }
  ASSERT_EQ(curv.size(), 3u) << vqtest::read_text("vq_rho.cps");
  EXPECT_LT(curv[0], -0.3);
  EXPECT_NEAR(curv[0], curv[1], 1e-4);
  const std::string eval = vqtest::read_text("vq_eval.out");
  const std::size_t at = eval.find("Hessian Eigenvalues   ellip");
  ASSERT_NE(at, std::string::npos) << eval;
  const auto row = rows_of(eval.substr(at), "                                                  ");
  ASSERT_FALSE(row.empty());
  ASSERT_EQ(row[0].size(), 4u);
  EXPECT_EQ(row[0][3], 0.0);  // 0.00 as listed
}
