// STOCKMOM and QUADINT in the properties program: the thpp model through the
// section of the set-up template (small grid), the same results on one and
// on three threads, independent atoms of a multipole model that come out
// neutral and without dipoles, and a QUADINT line beyond the radial arrays.
#include "../eval/eval_support.hpp"

#include <cmath>

#include "../../common/env_guard.hpp"

namespace {

using namespace evaltest;

class StockmomRun : public EvalDir {
protected:
  // Net charge and global-frame dipole (first line after the global-frame
  // heading) of every atom listed.
  struct AtomResult {
    double pop = 0, charge = 0;
    std::vector<double> dipole;
  };
  std::vector<AtomResult> atoms() {
    std::vector<AtomResult> out;
    const auto l = lines_of(get("vq_eval.out"));
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (l[i].rfind(" Monopole = ", 0) == 0) {
        AtomResult a;
        const auto v = numbers(l[i].substr(12) + " ");
        a.pop = v.at(0);
        a.charge = std::stod(l[i].substr(l[i].find("Net Charge =") + 12));
        out.push_back(a);
      }
      if (l[i] == " <<< VQ Global Coordinate System >>>" && !out.empty())
        for (std::size_t k = i; k < l.size(); ++k)
          if (l[k].rfind("  1st : ", 0) == 0) {
            out.back().dipole = numbers(l[k], 8);
            break;
          }
    }
    return out;
  }
  static std::string without_time(const std::string& text) {
    return text.substr(0, text.find(" Elapsed CPU time"));
  }
};

TEST_F(StockmomRun, ThppTemplateSection) {
  // The template's lines with a coarse grid: 12 x 26 points per atom.
  const std::string section =
      "QUADINT 2 12 20 *STOCK\nSTOCKMOM *orient *min16 lmax 4 nmol 1 3\nSTOCKMOM atoms all *unique\n";
  setup("thpp", section);
  std::string listing, screen, orient, min16;
  for (const char* threads : {"1", "3"}) {
    vqtest::EnvGuard env("OMP_NUM_THREADS", threads);
    const auto r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    if (listing.empty()) {
      listing = without_time(get("vq_eval.out"));
      screen = without_time(r.out);
      orient = get("orient.inp");
      min16 = get("min16.inp");
      continue;
    }
    EXPECT_EQ(without_time(get("vq_eval.out")), listing);
    EXPECT_EQ(without_time(r.out), screen);
    EXPECT_EQ(get("orient.inp"), orient);
    EXPECT_EQ(get("min16.inp"), min16);
  }
  EXPECT_TRUE(has(" Input value of NANG for Lebedev quadrature reset from    20 to    26"));
  EXPECT_TRUE(has(" Quadrature integration parameters : \n   3D space partitioning    = Stockholder\n"
                  "   radial  quadrature type  = Gauss-Chebyshev-Treutler-Ahlrichs \n"
                  "   number of radial points  =     12\n   angular quadrature type  = Lebedev-Laikov\n"
                  "   number of angular points =     26\n"));
  EXPECT_TRUE(has(" Integrate ALL UNIQUE atoms\n"));
  EXPECT_TRUE(has("   truncate expansion at lmax =    4\n   number of molecules =    1\n"));
  EXPECT_EQ(grep(" <<< VQ Global Coordinate System >>>").size(), 18u);
  EXPECT_EQ(grep(" <<< Gaussian9x-like Coordinate System >>>").size(), 18u);
  EXPECT_EQ(grep(" <<< Local Coordinate System >>>").size(), 18u);
  // C(4) takes its axes from N(3) and C(3), which share one site.
  EXPECT_EQ(grep(" Local Coordinate System not available: local axes of atom 8 (C(4))").size(), 1u);
  EXPECT_EQ(grep("TOTAL CARTESIAN  U-N-A-B-R-I-D-G-E-D  MOMENTS OF SELECTED FRAGMENT").size(), 1u);
  EXPECT_EQ(grep("TOTAL CARTESIAN  T-R-A-C-E-L-E-S-S  MOMENTS OF SELECTED FRAGMENT").size(), 1u);
  EXPECT_EQ(grep("TOTAL SPHERICAL TENSOR MOMENTS OF SELECTED FRAGMENT").size(), 1u);
  // Every atom: monopole plus net charge is Z (the charges of the neutral
  // molecule add up to 0 within 1e-3 at 75 x 302 points: the long test).
  const auto a = atoms();
  ASSERT_EQ(a.size(), 18u);
  EXPECT_NEAR(a[0].pop + a[0].charge, 9.0, 2e-7);  // F(1)
  // The moment files hold the 18 atoms.
  std::size_t types = 0;
  for (const auto& l : lines_of(orient)) types += l.find("   type ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(types, 18u);
  for (const char* label : {"F(1)", "N(12)", "C(7B)", "C(3)"}) EXPECT_NE(min16.find(label), std::string::npos) << label;
}

TEST_F(StockmomRun, IndependentAtomsOfAMultipoleModel) {
  // The water model has dipoles on all atoms; as independent atoms every
  // stockholder atom is neutral and has no dipole.
  for (const bool iam : {false, true}) {
    setup("../density/water", std::string(iam ? "MODEL *IAM\n" : "") + "QUADINT 2 20 26 *BECKE\nSTOCKMOM atoms\n");
    const auto r = vqeval();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has("\n Resetting iPart3D to 2 (stockholder)\n"));
    const auto a = atoms();
    ASSERT_EQ(a.size(), 3u);
    double largest = 0;
    for (const auto& x : a) {
      ASSERT_EQ(x.dipole.size(), 3u);
      for (double d : x.dipole) largest = std::max(largest, std::abs(d));
      if (iam) {
        EXPECT_NEAR(x.charge, 0.0, 2e-4);  // at 20 x 26 points
      }
    }
    if (iam) {
      EXPECT_LT(largest, 1e-6);
    } else {
      EXPECT_GT(largest, 0.1);
    }
  }
}

TEST_F(StockmomRun, TooManyRadialPointsStop) {
  expect_fatal("thpp", {{"QUADINT 2 201 194\n", "201 radial points; at most 200"}});
}

}  // namespace
