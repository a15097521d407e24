// The README's second example in its reduced form (tools/theory-example.sh
// --quick): urea's static structure factors from its wavefunction, the
// set-up, a staged multipole refinement, the residual density and the
// model's properties set beside the wavefunction's. The figures of the table
// the script prints must stay within what such a test is expected to reach:
// the bounds below are a few times looser than the figures of today's run
// (examples/urea/table.txt holds those of the full run).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "../common/run_program.hpp"
#include "../common/scratch_dir.hpp"

namespace {

// The numbers after the label of the table line that starts with it.
std::vector<double> row(const std::string& table, const std::string& label) {
  std::istringstream in(table);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(" " + label + " ", 0) != 0) continue;
    std::istringstream rest(line.substr(label.size() + 1));
    std::vector<double> v;
    double x = 0.0;
    while (rest >> x) v.push_back(x);
    return v;
  }
  return {};
}

class TheoryExample : public vqtest::ScratchDir {};

TEST_F(TheoryExample, UreaFromWavefunctionToMultipoleProperties) {
  ::setenv("VQ_BIN", VQ_BIN_DIR, 1);
  const auto r =
      vqtest::run_program(std::string(VQ_SOURCE_DIR) + "/tools/theory-example.sh", {"--quick", (dir_ / "run").string()});
  ::unsetenv("VQ_BIN");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* stage : {"The spherical-atom refinement", "The kappa refinement",
                            "The multipole refinement (kappa fixed)", "The multipole refinement (kappa and kappa')"}) {
    EXPECT_NE(r.out.find(std::string(" >>> ") + stage + " converged"), std::string::npos) << stage;
  }
  const std::string table = get("run/table.txt");
  // Every reflection of vqwana's file reaches vq.hkl (none left out for a
  // small sigma).
  EXPECT_EQ(get("run/vqset.log").find("were left out of vq.hkl"), std::string::npos);

  // R(F) and R(F^2) in %, then the residual map's max, min and rms (e/A^3):
  // spherical atoms, multipoles.
  const auto rf = row(table, "R(F) %");
  const auto rf2 = row(table, "R(F^2) %");
  ASSERT_EQ(rf.size(), 2u) << table;
  ASSERT_EQ(rf2.size(), 2u) << table;
  EXPECT_GT(rf[0], 1.5);
  EXPECT_LT(rf[1], 0.5);
  EXPECT_LT(rf2[1], 1.0);
  const auto mx = row(table, "residual map max (e/A^3)");
  const auto mn = row(table, "residual map min (e/A^3)");
  const auto rms = row(table, "residual map rms (e/A^3)");
  ASSERT_EQ(rms.size(), 2u) << table;
  EXPECT_GT(mx[0], 0.2);
  EXPECT_LT(mx[1], 0.08);
  EXPECT_GT(mn[1], -0.08);
  EXPECT_GT(rms[0], 0.01);
  EXPECT_LT(rms[1], 0.006);

  // The dipole moment: wavefunction (NWChem's 4.623 D), model, difference %.
  const auto dip = row(table, "dipole moment (D)");
  ASSERT_EQ(dip.size(), 3u) << table;
  EXPECT_NEAR(dip[0], 4.623, 0.001);
  EXPECT_LT(std::abs(dip[2]), 15.0);

  // The seven bonds, each with one critical point: position, rho of the
  // model, of the wavefunction, the difference, the same for the Laplacian.
  // The molecule's two-fold axis maps N(3)'s bonds onto N(4)'s.
  std::map<std::string, std::vector<double>> bcp;
  for (const char* bond : {"O(2)-C(1)", "N(3)-C(1)", "N(4)-C(1)", "N(3)-H(5)", "N(4)-H(6)", "N(3)-H(7)", "N(4)-H(8)"}) {
    const auto v = row(table, bond);
    ASSERT_EQ(v.size(), 9u) << bond << "\n" << table;
    bcp[bond] = v;
    EXPECT_GT(v[3], 1.5) << bond;
    EXPECT_LT(std::abs(v[5]), 0.12) << bond;
    EXPECT_LT(v[6], -15.0) << bond;
    EXPECT_LT(v[7], -15.0) << bond;
    EXPECT_LT(std::abs(v[8]), 15.0) << bond;
  }
  for (const auto& [a, b] : {std::pair{"N(3)-C(1)", "N(4)-C(1)"}, {"N(3)-H(5)", "N(4)-H(6)"}, {"N(3)-H(7)", "N(4)-H(8)"}}) {
    EXPECT_NEAR(bcp[a][0] + bcp[b][0], 8.0, 2e-3) << a;  // x mirrored about the axis at x = 4 A
    EXPECT_NEAR(bcp[a][3], bcp[b][3], 2e-3) << a;
  }
  // The C=O critical point on the axis, nearer C than O (at 4.2 and 5.461 A).
  EXPECT_NEAR(bcp["O(2)-C(1)"][0], 4.0, 1e-3);
  EXPECT_GT(bcp["O(2)-C(1)"][2], 4.2 + 0.3);
  EXPECT_LT(bcp["O(2)-C(1)"][2], 4.2 + 0.5 * 1.2614);

  // Charges: the model's monopoles add up to the neutral molecule.
  double total = 0.0;
  for (const char* atom : {"C(1)", "O(2)", "N(3)", "N(4)", "H(5)", "H(6)", "H(7)", "H(8)"}) {
    const auto q = row(table, atom);
    ASSERT_EQ(q.size(), 2u) << atom << "\n" << table;
    total += q[1];
  }
  EXPECT_NEAR(total, 0.0, 0.01);

  // vqwana's analytic amplitudes and vqwnum's quadrature agree.
  const std::size_t at = table.find("vqwana vs vqwnum");
  ASSERT_NE(at, std::string::npos) << table;
  const std::size_t rpos = table.find("R(F) ", at);
  ASSERT_NE(rpos, std::string::npos);
  EXPECT_LT(std::atof(table.c_str() + rpos + 5), 0.01) << table.substr(at);
}

// The independent evaluator of the wavefunction: its density integrates to
// urea's 32 electrons (the primitives' normalisation and the orbitals read
// right).
TEST_F(TheoryExample, WavefunctionEvaluatorCountsTheElectrons) {
  const auto r = vqtest::run_program(
      "/usr/bin/env", {"python3", std::string(VQ_SOURCE_DIR) + "/tools/wfn_density.py",
                       std::string(VQ_SOURCE_DIR) + "/examples/urea/urea.wfn", "--electrons"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(std::atof(r.out.c_str()), 32.0, 1e-4) << r.out;
}

}  // namespace
