// Time-of-flight neutron data: every reflection of vq.hkl carries its own
// wavelength (NDAT 8, the LAM column), and the Becker-Coppens extinction
// takes Q = lambda^3 F^2 / (V^2 sin 2theta) of that wavelength, with 2theta
// from it too.  On NaCl (Fm-3m, both ions on m-3m sites; the fixture
// tests/fixtures/refine/tof-nacl) F has the closed form
// 4 [b(Cl) T(Cl) + (-1)^h b(Na) T(Na)] for unmixed indices (4 = 192
// operators times the site factor 1/48 as vq.inp holds it), so the test
// computes the extinguished F^2 itself: type I, Gaussian, isotropic,
// x = 10^4 g T Q (F in fm), y = [1 + 2.12 x + A x^2 / (1 + B x)]^(-1/2).
// The reflections come from three detector banks (2theta 90, 150 and 35
// degrees), each at the wavelength its d-spacing takes there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../common/bad_input_table.hpp"
#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;

namespace {

constexpr double a = 5.6411;                    // cubic cell edge (Angstrom)
constexpr double b_cl = 9.577, b_na = 3.630;    // coherent lengths (fm) of the SCAT rows
constexpr double u_cl = 0.017, u_na = 0.021;    // isotropic U of vq.inp
constexpr double g_true = 0.003, k_true = 1.3;  // extinction g and scale of vq.inp
constexpr double tbar = 0.1;                    // mean path length (cm)
// Each ion's occupancy in vq.inp (the site factor 1/48 to six decimals)
// times the 192 operators of Fm-3m.
constexpr double multiplicity = 192.0 * 0.020833;

struct Refl {
  int h, k, l;
  double lambda;  // as vq.hkl gives it (four decimals)
  double f2;      // the extinguished F^2 on the absolute scale
};

double stol(int h, int k, int l) { return std::sqrt(double(h * h + k * k + l * l)) / (2.0 * a); }

// F^2 y of h k l at wavelength lambda for extinction g (no extinction for g
// = 0) and path length t.
double extinguished(int h, int k, int l, double lambda, double g, double t = tbar) {
  const double s = stol(h, k, l), e = 8.0 * M_PI * M_PI * s * s;
  const double f = multiplicity * (b_cl * std::exp(-e * u_cl) + (h % 2 == 0 ? 1.0 : -1.0) * b_na * std::exp(-e * u_na));
  const double st = lambda * s, ct = std::sqrt(1.0 - st * st);
  const double s2 = 2.0 * st * ct, c = ct * ct - st * st;
  const double v = a * a * a;
  const double x = 1e4 * g * t * lambda * lambda * lambda * f * f / (v * v * s2);
  const double A = 0.58 + 0.48 * c + 0.24 * c * c, B = 0.02 - 0.025 * c;
  return f * f / std::sqrt(1.0 + 2.12 * x + A * x * x / (1.0 + B * x));
}

// The unique reflections of unmixed parity to sin(theta)/lambda 1, the
// banks in turn, and vq.hkl with F^2 obs = k^2 F^2 y (sigma 0.5 %).
std::vector<Refl> write_data() {
  static constexpr double banks[] = {90.0, 150.0, 35.0};
  std::vector<Refl> r;
  std::string text = "NACL         F^2        NDAT    8\n";
  int n = 0;
  for (int h = 0; h <= 11; ++h)
    for (int k = 0; k <= h; ++k)
      for (int l = 0; l <= k; ++l) {
        if (h + k + l == 0 || (h % 2 + k % 2 + l % 2) % 3 != 0 || stol(h, k, l) > 1.0) continue;
        const double theta = banks[n++ % 3] / 2.0 * M_PI / 180.0;
        char lam[16];
        std::snprintf(lam, sizeof lam, "%.4f", std::sin(theta) / stol(h, k, l));
        const double lambda = std::stod(lam);
        const double f2 = extinguished(h, k, l, lambda, g_true);
        r.push_back({h, k, l, lambda, f2});
        char line[96];
        std::snprintf(line, sizeof line, "%5d%5d%5d%3d%13.3f%13.3f%9.6f%8.4f\n", h, k, l, 1, k_true * k_true * f2,
                      0.005 * k_true * k_true * f2 + 0.01, tbar, lambda);
        text += line;
      }
  vqtest::write_text("vq.hkl", text);
  return r;
}

// F^2 calc of vq.fco by indices.
std::map<std::array<int, 3>, double> fcalc() {
  std::map<std::array<int, 3>, double> f;
  for (const auto& l : vqtest::lines_of(vqtest::read_text("vq.fco"))) {
    const auto w = vqtest::words_of(l);
    if (w.size() == 8 && w[0].find_first_not_of("-0123456789") == std::string::npos)
      f[{std::stoi(w[0]), std::stoi(w[1]), std::stoi(w[2])}] = std::stod(w[3]);
  }
  return f;
}

class FitTof : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char* f : {"vq.mas", "vq.inp"}) {
      fs::copy_file(fs::path(VQ_FIXTURES_DIR) / "refine" / "tof-nacl" / f, f);
      fs::permissions(f, fs::perms::owner_write, fs::perm_options::add);
    }
    data = write_data();
  }
  static vqtest::RunResult fit() { return vqtest::run_program(vqtest::vqfit_program(), {"NACL"}); }
  std::vector<Refl> data;
};

}  // namespace

// The final pass of the model that made the data gives back each
// reflection's extinguished F^2 to the digits vq.fco prints, whatever the
// WAVE card says; with the WAVE card's wavelength in every Q the data
// would differ by a factor of several in F^2 (the fault this guards).
TEST_F(FitTof, ExtinctionOfEachReflectionFromItsOwnWavelength) {
  ASSERT_GT(data.size(), 40u);
  double worst = 0.0;
  for (const Refl& r : data) worst = std::max(worst, std::abs(extinguished(r.h, r.k, r.l, 1.0, g_true) / r.f2 - 1.0));
  EXPECT_GT(worst, 1.0);

  std::map<std::array<int, 3>, double> first;
  for (const char* wave : {"WAVE     1.0", "WAVE     2.0"}) {
    SCOPED_TRACE(wave);
    vqtest::replace_in("vq.mas", "WAVE     1.0", wave);
    const auto run = fit();
    ASSERT_EQ(run.status, 0) << run.out;
    const auto f = fcalc();
    ASSERT_EQ(f.size(), data.size());
    for (const Refl& r : data) {
      const double calc = f.at({r.h, r.k, r.l});
      EXPECT_NEAR(calc, r.f2, 5.1e-6 + 1e-9 * r.f2) << r.h << " " << r.k << " " << r.l << " lambda " << r.lambda;
    }
    if (first.empty())
      first = f;
    else
      EXPECT_EQ(f, first);
    vqtest::replace_in("vq.mas", wave, "WAVE     1.0");
  }
}

// From a start with half the extinction, U 20 % high and the scale 1 the
// refinement returns the model of the data.
TEST_F(FitTof, RefinementReturnsTheModelOfTheData) {
  vqtest::replace_in("vq.mas", "SELECT  cycle 0", "SELECT  cycle 12");
  vqtest::replace_in("vq.inp", " 0.3000E-02", " 0.1500E-02");
  vqtest::replace_in("vq.inp", "  0.017000  0.017000  0.017000", "  0.020400  0.020400  0.020400");
  vqtest::replace_in("vq.inp", "  0.021000  0.021000  0.021000", "  0.025200  0.025200  0.025200");
  vqtest::replace_in("vq.inp", " 0.130000E+01", " 0.100000E+01");
  const auto run = fit();
  ASSERT_EQ(run.status, 0) << run.out;
  const vqtest::ParFile res = vqtest::read_parfile("vq.res");
  EXPECT_NEAR(res.v.at("EXT1"), g_true, 2e-6);
  EXPECT_NEAR(res.v.at("1/SCALE"), k_true, 1e-4);
  for (const char* u : {"U11", "U22", "U33"}) {
    EXPECT_NEAR(res.v.at(std::string("Cl(1)/") + u), u_cl, 2e-6);
    EXPECT_NEAR(res.v.at(std::string("Na(1)/") + u), u_na, 2e-6);
  }
  EXPECT_LT(res.rvalues.at(3), 1e-3);  // R(F^2)
}

// A reflection file without path lengths (NDAT 6): isotropic extinction
// takes T = 0.05 cm for every reflection, and the WAVE card's wavelength.
// The extinction of the model enters its F^2 whether its parameter is
// refined (the KEY row EXTCN 1000000) or held at its value (0000000), as a
// fixed parameter does (held, it was dropped: F^2 without extinction, the
// listing still saying "Extinction included"); so it does in a run that
// refines the scale factors alone, which switches every other key off.
TEST_F(FitTof, FixedExtinctionEntersTheModel) {
  constexpr double t_constant = 0.05, lambda = 1.0;  // WAVE 1.0 of vq.mas
  std::vector<Refl> plain;
  std::string text = "NACL         F^2        NDAT    6\n";
  for (const Refl& r : data) {
    if (stol(r.h, r.k, r.l) > 0.9) continue;  // 2theta up to 128 degrees at 1 A
    const double f2 = extinguished(r.h, r.k, r.l, lambda, g_true, t_constant);
    plain.push_back({r.h, r.k, r.l, lambda, f2});
    char line[96];
    std::snprintf(line, sizeof line, "%5d%5d%5d%3d%13.3f%13.3f\n", r.h, r.k, r.l, 1, k_true * k_true * f2,
                  0.005 * k_true * k_true * f2 + 0.01);
    text += line;
  }
  ASSERT_GT(plain.size(), 20u);
  const std::string hkl = text, mas = vqtest::read_text("vq.mas"), inp = vqtest::read_text("vq.inp");
  struct Case {
    std::string name, key, select;
    bool start_off;  // the scale 1 at the start (and U 20 % high, unless the scale alone is refined)
    bool refined;    // g refined, from half its value
  };
  const std::vector<Case> cases = {
      {"refined, no cycles", "EXTCN   1000000", "SELECT  cycle 0", false, false},
      {"fixed, no cycles", "EXTCN   0000000", "SELECT  cycle 0", false, false},
      {"fixed, U and scale refined", "EXTCN   0000000", "SELECT  cycle 12", true, false},
      {"refined with U and scale", "EXTCN   1000000", "SELECT  cycle 12", true, true},
      {"the scale alone refined", "EXTCN   1000000", "SELECT  cycle -8", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vqtest::write_text("vq.hkl", hkl);
    vqtest::write_text("vq.mas", mas);
    vqtest::write_text("vq.inp", inp);
    vqtest::replace_in("vq.mas", "EXTCN   1000000", c.key);
    vqtest::replace_in("vq.mas", "SELECT  cycle 0", c.select);
    const bool scale_only = c.select.find('-') != std::string::npos;
    if (c.start_off) {
      if (!scale_only) {
        vqtest::replace_in("vq.inp", "  0.017000  0.017000  0.017000", "  0.020400  0.020400  0.020400");
        vqtest::replace_in("vq.inp", "  0.021000  0.021000  0.021000", "  0.025200  0.025200  0.025200");
      }
      vqtest::replace_in("vq.inp", " 0.130000E+01", " 0.100000E+01");
      if (c.refined) vqtest::replace_in("vq.inp", " 0.3000E-02", " 0.1500E-02");
    }
    const auto run = fit();
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(vqtest::read_text("vq_fit.out").find("  * * * A constant TBAR value (= 0.05 cm) will be set"),
              std::string::npos);
    const auto f = fcalc();
    ASSERT_EQ(f.size(), plain.size());
    double effect = 0.0;  // the largest part of F^2 that extinction takes
    for (const Refl& r : plain) {
      EXPECT_NEAR(f.at({r.h, r.k, r.l}), r.f2, 1e-5 * r.f2 + 5.1e-6) << r.h << " " << r.k << " " << r.l;
      effect = std::max(effect, 1.0 - r.f2 / extinguished(r.h, r.k, r.l, lambda, 0.0, t_constant));
    }
    EXPECT_GT(effect, 0.1);
    if (c.start_off) {
      const vqtest::ParFile res = vqtest::read_parfile("vq.res");
      EXPECT_NEAR(res.v.at("EXT1"), g_true, 2e-6);
      EXPECT_NEAR(res.v.at("1/SCALE"), k_true, 1e-4);
      EXPECT_NEAR(res.v.at("Cl(1)/U11"), u_cl, 2e-6);
      EXPECT_LT(res.rvalues.at(3), 1e-3);  // R(F^2)
    }
  }
}

// A reflection's own wavelength must give it a geometry: at or below 0 (0
// dropped its extinction, -1 was taken as +1) or beyond the one at which
// sin(theta) = lambda sin(theta)/lambda reaches 1 (2 0 0 at sin(theta)/lambda
// 0.1773 allows 5.64 A) stops at its line.
TEST_F(FitTof, WavelengthsThatNoGeometryGives) {
  const std::string hkl = vqtest::read_text("vq.hkl");
  const std::size_t at = hkl.find("\n    2    0    0  1") + 1;
  const std::size_t end = hkl.find('\n', at);
  ASSERT_LT(end, hkl.size());
  // The line of 2 0 0 in the file, and the file with its wavelength (the
  // last eight columns) replaced.
  int line = 1;
  for (std::size_t i = 0; i < at; ++i) line += hkl[i] == '\n';
  const auto with = [&](const std::string& lambda) { return hkl.substr(0, end - 8) + lambda + hkl.substr(end); };
  const std::string place = " *** in file vq.hkl, line " + std::to_string(line);
  vqtest::ProgramRun p{"vqfit",
                       {"NACL"},
                       {{"vq.mas", vqtest::read_text("vq.mas")}, {"vq.inp", vqtest::read_text("vq.inp")}, {"vq.hkl", hkl}},
                       {"vq_fit.out"},
                       {}};
  vqtest::expect_refused(
      p, {
             {"wavelength 0", {{"vq.hkl", with("  0.0000")}}, {},
              {" *** ERROR: Reflection 2 0 0 has the wavelength 0 A, which is not above 0: no geometry gives it.", place}},
             {"wavelength -1", {{"vq.hkl", with(" -1.0000")}}, {},
              {" *** ERROR: Reflection 2 0 0 has the wavelength -1 A, which is not above 0", place}},
             {"sin(theta) above 1", {{"vq.hkl", with("  6.0000")}}, {},
              {" *** ERROR: Reflection 2 0 0 has the wavelength 6 A, which gives sin(theta) = 1.0636, above 1 (at most "
               "5.6411 A at its sin(theta)/lambda 0.17727): no geometry gives it.",
               place}},
         });
}

// On the same small refinement: weight constants of 1000 and more (SHELXL's
// b of data on a larger scale) reach vq.res as numbers, not as asterisks,
// so that vq.res serves as the next stage's vq.inp; constants that make
// every weight 0 (WEIGHT 1e300, which reported R 0.0000) stop the run.
TEST_F(FitTof, WeightConstantsOfAnySize) {
  vqtest::replace_in("vq.mas", "SELECT  cycle 0", "SELECT  cycle 3");
  vqtest::replace_in("vq.mas", "WEIGHT   -2.0 .0 .0 .0 .0 0.3333", "WEIGHT   0.05 1500. 0 0 0 0.3333");
  auto run = fit();
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string res = vqtest::read_text("vq.res");
  EXPECT_EQ(res.find('*'), std::string::npos) << res;
  EXPECT_NE(res.find("\n  0.050000 1500.000000  0.000000  0.000000  0.000000  0.333300\n"), std::string::npos) << res;
  fs::copy_file("vq.res", "vq.inp", fs::copy_options::overwrite_existing);
  run = fit();
  EXPECT_EQ(run.status, 0) << run.out;

  vqtest::replace_in("vq.mas", "WEIGHT   0.05 1500. 0 0 0 0.3333", "WEIGHT   1e300 0 0 0 0 0.3333");
  fs::remove("vq.res");
  run = fit();
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find(" *** ERROR: The weights of the WEIGHT line (a b c d e f = 1e+300 0 0 0 0 0.3333) are 0 for "
                         "every one of the " +
                         std::to_string(data.size()) + " accepted reflections: no reflection would enter the refinement."),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(fs::exists("vq.res"));
}
