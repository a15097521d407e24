// vqfit refines the model vqsite sets up for urea (C and O on mm2, N and H on
// mirrors) against simulated F^2 of that model: the free parameters come
// back from a perturbed start and the site constraints hold exactly.  On
// struvite the atoms that hydrogen atoms on the mirror ride on keep the
// coordinates the mirror leaves free.
#include <cmath>

#include "../../refine/roundtrip_data.hpp"
#include "../../refine/shelx_setup.hpp"
#include "site_fixture.hpp"

namespace {

class VqfitRoundtrip : public sitetest::WorkDir {};

// The value of a parameter "LABEL/SLOT" of a parameter file.
double value(const vqtest::ParFile& p, const std::string& key) { return p.v.at(key); }

TEST_F(VqfitRoundtrip, ConstrainedUreaComesBack) {
  ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  ::setenv("OMP_NUM_THREADS", "1", 1);
  // Every reflection with h, k >= 0 to sin(theta)/lambda 0.8.
  const std::array<double, 3> cell{5.565, 5.565, 4.684};
  std::vector<vqtest::Reflection> idx;
  std::string hkl;
  for (int h = 0; h <= 9; ++h)
    for (int k = 0; k <= 9; ++k)
      for (int l = -8; l <= 8; ++l) {
        const double s = 0.5 * std::sqrt(std::pow(h / cell[0], 2) + std::pow(k / cell[1], 2) + std::pow(l / cell[2], 2));
        if ((h == 0 && k == 0 && l == 0) || s > 0.8) continue;
        idx.push_back({h, k, l, 0.0});
        char line[64];
        std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", h, k, l, 1.0, 0.1);
        hkl += line;
      }
  put("shelx.hkl", hkl + "   0   0   0    0.00    0.00\n");
  copy_site("urea.ins", "shelx.ins");
  ASSERT_EQ(run("vqseteng", {"UREA", "shelx"}), 0) << get("ERROR");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  std::filesystem::rename("vq_site.mas", "vq.mas");
  std::filesystem::rename("vq_site.inp", "vq.inp");
  // The true model: anisotropic displacements of the site symmetry (the
  // SHELX file gives Uiso), O(1), N(1) and C(1) in this order.
  const std::string iso = "  0.015000  0.000000  0.000000  0.000000  0.000000  0.000000";
  vqtest::replace_in("vq.inp", iso, "  0.016000  0.016000  0.012000  0.002000  0.000000  0.000000");
  vqtest::replace_in("vq.inp", iso, "  0.018000  0.018000  0.011000 -0.003000  0.001500  0.001500");
  vqtest::replace_in("vq.inp", iso, "  0.014000  0.014000  0.010000  0.001000  0.000000  0.000000");
  std::filesystem::copy_file("vq.inp", "vq_true.inp");
  vqtest::replace_in("vq.mas", "cycle -10", "cycle 12");
  vqtest::replace_in("vq.mas", "based_on F", "based_on F^2");
  vqtest::replace_in("vq.mas", "END VQFIT", "RESET PARAMETERS\n   END VQFIT");

  // F^2 of the true model by the refinement's own structure-factor pass.
  vqtest::write_hkl("vq.hkl", "UREA", idx, 0);
  std::vector<vqtest::Reflection> fc;
  ASSERT_NO_THROW(fc = vqtest::structure_factors("UREA", idx));
  vqtest::write_hkl("vq.hkl", "UREA", fc, 0);

  // The start: N on its mirror moved along it (x and y together), C and O
  // along their two-fold axis, U of the heavy atoms 10 % larger.
  vqtest::replace_in("vq.inp", "0.145900  0.645900  0.176600", "0.148900  0.648900  0.179600");
  vqtest::replace_in("vq.inp", "0.000000  0.500000  0.595300", "0.000000  0.500000  0.598300");
  vqtest::replace_in("vq.inp", "0.000000  0.500000  0.326000", "0.000000  0.500000  0.322000");
  vqtest::replace_in("vq.inp", "  0.016000  0.016000  0.012000  0.002000", "  0.017600  0.017600  0.013200  0.002200");
  vqtest::replace_in("vq.inp", "  0.018000  0.018000  0.011000 -0.003000  0.001500  0.001500",
                     "  0.019800  0.019800  0.012100 -0.003300  0.001650  0.001650");

  const auto r = vqtest::run_program(vqtest::vqfit_program(), {"UREA"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("cannot be inverted"), std::string::npos) << r.out;
  const auto truth = vqtest::read_parfile("vq_true.inp");
  const auto res = vqtest::read_parfile("vq.res");
  for (const std::string a : {"O(1)", "N(1)", "C(1)"}) {
    for (const std::string p : {"X", "Y", "Z", "U11", "U22", "U33", "U12", "U13", "U23"}) {
      EXPECT_NEAR(value(res, a + "/" + p), value(truth, a + "/" + p), 2e-6) << a << "/" << p;
    }
  }
  // The site conditions hold to the last digit: N x = y - 1/2, U11 = U22,
  // U13 = U23; C and O stay on 0,1/2,z with U13 = U23 = 0.
  EXPECT_NEAR(value(res, "N(1)/X"), value(res, "N(1)/Y") - 0.5, 1e-12);
  EXPECT_EQ(value(res, "N(1)/U11"), value(res, "N(1)/U22"));
  EXPECT_EQ(value(res, "N(1)/U13"), value(res, "N(1)/U23"));
  for (const std::string a : {"O(1)", "C(1)"}) {
    EXPECT_EQ(value(res, a + "/X"), 0.0);
    EXPECT_EQ(value(res, a + "/Y"), 0.5);
    EXPECT_EQ(value(res, a + "/U11"), value(res, a + "/U22"));
    EXPECT_EQ(value(res, a + "/U13"), 0.0);
    EXPECT_EQ(value(res, a + "/U23"), 0.0);
  }
}

// Struvite set up by vqset and refined (spherical atoms, F^2 of gemmi's
// model): N(1) and O(W1), on the mirror x = 0 with two riding hydrogen atoms
// each, move along y and z, and the hydrogen atoms of N(1) with it (those of
// O(W1) keep their distance from the structure file, which RESET BOND
// rounds to 0.001 A); the constraint terms the keys hold fixed are those on
// x alone, and the console names them.
TEST_F(VqfitRoundtrip, ParentsOfHydrogenAtomsOnAMirrorRefine) {
  ::setenv("OPENBLAS_NUM_THREADS", "1", 1);
  ::setenv("OMP_NUM_THREADS", "1", 1);
  copy_site("struvite.ins", "shelx.ins");
  copy_site("struvite.hkl", "shelx.hkl");
  ASSERT_EQ(run("vqset", {"STRU", "shelx"}), 0) << get("screen.txt");
  vqtest::spherical_stage(6);
  const auto start = vqtest::read_parfile("vq.inp");
  const auto r = vqtest::run_program(vqtest::vqfit_program(), {"STRU"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(" >> 10 constraint term(s) on parameters the KEY table keeps fixed: their shifts are zero\n"
                       "    X/10 X/11 X/12 X/6 X/14 X/15 X/7\n"),
            std::string::npos)
      << r.out;
  const double ratio = vqtest::final_shift_ratio(r.out);
  EXPECT_GE(ratio, 0.0) << r.out;
  EXPECT_LT(ratio, 0.05) << r.out;
  const auto res = vqtest::read_parfile("vq.res");
  for (const auto& [parent, hydrogens] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"N(1)", {"H(N1)", "H(N2)"}}, {"O(W1)", {}}}) {
    SCOPED_TRACE(parent);
    EXPECT_EQ(value(res, parent + "/X"), 0.0);
    for (const std::string p : {"Y", "Z"}) {
      const double shift = value(res, parent + "/" + p) - value(start, parent + "/" + p);
      EXPECT_GT(std::fabs(shift), 2e-5) << p;
      for (const auto& h : hydrogens) {
        EXPECT_NEAR(value(res, h + "/" + p) - value(start, h + "/" + p), shift, 1e-6) << h << "/" << p;
      }
    }
  }
}

}  // namespace
