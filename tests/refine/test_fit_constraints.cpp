// Constraint rows as written, on the thpp set-up in the kappa stage (Pv,
// positions and displacements refined, the charge kept, the shared N3/C3
// site constrained): every row is c1 P1 + c2 P2 + ... = c0 with the value
// of each parameter the KEY table keeps fixed in place, a start that meets
// its rows is not moved, and every row holds, read back from vq.res, to
// 1e-6.  Rows that the others imply are left out and said so; rows that
// cannot all hold stop the run naming them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "roundtrip_data.hpp"
#include "run_program.hpp"
#include "thpp_setup.hpp"

namespace {

using Edits = std::vector<std::pair<std::string, std::string>>;
using Row = std::function<double(const vqtest::ParFile&)>;  // left side less right side

constexpr std::array<double, 6> cell = {6.9196, 14.5749, 9.7248, 90.0, 90.637, 90.0};

// Mean-square displacement of an atom along the line to another, from the
// U^ij of a parameter file: u^t B U B^t u, B = A diag(a*, b*, c*) with A
// the orthogonalisation matrix (a along x, b in the x-y plane), u the unit
// vector of the bond (Grosse-Kunstleve & Adams, J. Appl. Cryst. 35 (2002) 477).
double msd_along(const vqtest::ParFile& p, const std::string& atom, const std::string& other) {
  const double d = M_PI / 180.0;
  const double ca = std::cos(cell[3] * d), cb = std::cos(cell[4] * d), cg = std::cos(cell[5] * d),
               sg = std::sin(cell[5] * d);
  const double v = cell[0] * cell[1] * cell[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double A[3][3] = {{cell[0], cell[1] * cg, cell[2] * cb},
                          {0.0, cell[1] * sg, cell[2] * (ca - cb * cg) / sg},
                          {0.0, 0.0, v / (cell[0] * cell[1] * sg)}};
  const double sa = std::sin(cell[3] * d), sb = std::sin(cell[4] * d);
  const double rec[3] = {cell[1] * cell[2] * sa / v, cell[0] * cell[2] * sb / v, cell[0] * cell[1] * sg / v};
  double r[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i] += A[i][j] * (p.v.at(other + "/" + "XYZ"[j]) - p.v.at(atom + "/" + "XYZ"[j]));
  const double len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const char* names[3][3] = {{"U11", "U12", "U13"}, {"U12", "U22", "U23"}, {"U13", "U23", "U33"}};
  double w[3] = {0, 0, 0};  // B^t u
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) w[j] += A[i][j] * rec[j] * r[i] / len;
  double msd = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) msd += w[i] * w[j] * p.v.at(atom + "/" + names[i][j]);
  return msd;
}

struct Case {
  std::string name;
  Edits mas;                          // master-file edits after the kappa stage's
  std::function<void()> inp;          // edits of vq.inp
  std::vector<Row> rows;              // each must hold in vq.res
  std::vector<std::string> listed;    // lines the listing must hold
  std::vector<std::string> unlisted;  // text the listing must not hold
};

class FitConstraints : public vqtest::ScratchDir {};

const std::string after_site = "CON 1 U11/4 -1 U11/18 = 0\n";

std::string key_row(const std::string& atom, const std::string& xyz, const std::string& u2, const std::string& mono) {
  return atom + std::string(8 - atom.size(), ' ') + xyz + " " + u2 + " 1111111111 111111111111111 " + mono +
         " 111 11111 1111111 111111111";
}

}  // namespace

TEST_F(FitConstraints, RowsAsWrittenWithTheFixedValuesInPlace) {
  const std::string all = key_row("F(1)", "111", "111111", "10");
  double intra_target = 0.0;  // the start's MSD(C1) - MSD(F1) along the bond, in 1e-4 A^2
  const std::vector<Case> cases = {
      // x(F1) fixed: x(F1) - x(F2) = 0.036310 is the start's difference.
      {"a fixed coordinate",
       {{all, key_row("F(1)", "011", "111111", "10")}, {after_site, after_site + "CON 1 X/1 -1 X/2 = .036310\n"}},
       {},
       {[](const vqtest::ParFile& p) { return p.v.at("F(1)/X") - p.v.at("F(2)/X") - 0.036310; },
        [](const vqtest::ParFile& p) { return p.v.at("F(1)/X") - 0.167260; }},
       {" >> Fixed X/1 keeps its value in constraint : CON 1 X/1 -1 X/2 = .036310"},
       {" >> Start value of "}},
      // Pv(F1) fixed at 7: Pv(F1) + Pv(F2) = 14 is the start's sum.
      {"a fixed population",
       {{all, key_row("F(1)", "111", "111111", "00")}, {after_site, after_site + "CON 1 M1/1 1 M1/2 = 14.0\n"}},
       {},
       {[](const vqtest::ParFile& p) { return p.v.at("F(1)/M1") + p.v.at("F(2)/M1") - 14.0; }},
       {},
       {" >> Start value of "}},
      // U of F(1) fixed: C(1) stays as far above F(1) along the bond as at the start.
      {"a rigid-bond link with a fixed U",
       {{all, key_row("F(1)", "111", "000000", "10")},
        {after_site, after_site + "GROUP2 F(1) C(1)\nKEEP intra group2 TARGET\n"}},
       {},
       {[&intra_target](const vqtest::ParFile& p) {
         return msd_along(p, "C(1)", "F(1)") - msd_along(p, "F(1)", "C(1)") - intra_target * 1e-4;
       }},
       {},
       {" >> Start value of "}},
      // x(N3) fixed: the shared site's CON 1 X/4 -1 X/18 = 0 is a zero right
      // side the start meets, and C(3) stays on the site.
      {"a zero right side met",
       {{"N(3)    111 100000", "N(3)    011 100000"}},
       {},
       {[](const vqtest::ParFile& p) { return p.v.at("N(3)/X") - p.v.at("C(3)/X"); },
        [](const vqtest::ParFile& p) { return p.v.at("C(3)/X") - 0.221930; }},
       {" >> Fixed X/4 keeps its value in constraint : CON 1 X/4 -1 X/18 = 0"},
       {" >> Start value of ", "that the start values do not meet"}},
      // The second row follows from the first.
      {"a redundant row",
       {{after_site, after_site + "CON 1 M1/1 = 7.0\nCON 2 M1/1 = 14.0\n"}},
       {},
       {[](const vqtest::ParFile& p) { return p.v.at("F(1)/M1") - 7.0; }},
       {" >> CON 6 follows from CON 5: left out as redundant"},
       {" >> Start value of "}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = "case" + std::to_string(++n);
    std::filesystem::create_directory(dir);
    std::filesystem::current_path(dir);
    Edits edits = {{"cycle -10", "cycle 3"},
                   {"*model -1 2 1 0", "*model 0 2 1 0"},
                   {"N(3)     C(2)      Z  N(3)     C(4)     Y   R   2  ", "N(3)     C(2)      Z  N(3)     C(4)     Y   R   1  "},
                   {"C(3)     C(2)      Z  C(3)     C(4)     Y   R   2  ", "C(3)     C(2)      Z  C(3)     C(4)     Y   R   1  "},
                   vqtest::thpp_shared_site};
    edits.insert(edits.end(), c.mas.begin(), c.mas.end());
    ASSERT_TRUE(vqtest::setup_thpp(edits));
    if (c.inp) c.inp();
    if (c.name == "a rigid-bond link with a fixed U") {
      const vqtest::ParFile start = vqtest::read_parfile("vq.inp");
      intra_target = std::round(1e10 * (msd_along(start, "C(1)", "F(1)") - msd_along(start, "F(1)", "C(1)"))) / 1e6;
      char text[32];
      std::snprintf(text, sizeof text, "%.6f", intra_target);
      vqtest::replace_in("vq.mas", "TARGET", text);
    }
    const auto run = vqtest::run_program(vqtest::vqfit_program(), {"THPP"});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string listing = vqtest::read_text("vq_fit.out");
    for (const std::string& l : c.listed) EXPECT_NE(listing.find(l), std::string::npos) << l;
    for (const std::string& l : c.unlisted) EXPECT_EQ(listing.find(l), std::string::npos) << l;
    const vqtest::ParFile res = vqtest::read_parfile("vq.res");
    // A row of displacements takes the rounding of the six U^ij of C(1)
    // that vq.res gives (5e-7 each) along the bond: up to some 1.5e-6.
    const double tol = c.name == "a rigid-bond link with a fixed U" ? 2e-6 : 1e-6;
    for (std::size_t r = 0; r < c.rows.size(); ++r) EXPECT_NEAR(c.rows[r](res), 0.0, tol) << "row " << r;
    // The shared site holds as well.
    for (const char* s : {"X", "Y", "Z", "U11"})
      EXPECT_EQ(res.v.at(std::string("N(3)/") + s), res.v.at(std::string("C(3)/") + s)) << s;
    std::filesystem::current_path("..");
  }
}

// Two rows that ask one value for different numbers: the run stops before
// its cycles naming both lines, and writes no parameter file.
TEST_F(FitConstraints, RowsThatCannotAllHoldStopTheRun) {
  ASSERT_TRUE(vqtest::setup_thpp({{"cycle -10", "cycle 3"},
                                  {"*model -1 2 1 0", "*model 0 2 1 0"},
                                  {"KEEP     charge group1\n", "KEEP     charge group1\nCON 1 M1/1 = 5.0\nCON 1 M1/1 = 6.0\n"}}));
  const auto run = vqtest::run_program(vqtest::vqfit_program(), {"THPP"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find(" * * * FATAL: constraints that cannot all hold: CON 2 (vq.mas, line 50: CON 1 M1/1 = 6.0) "
                         "asks 6 where CON 1 (vq.mas, line 49: CON 1 M1/1 = 5.0) gives 5"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(std::filesystem::exists("vq.res"));
}
