// The README's second example in its reduced form (tools/theory-example.sh
// --quick): urea's static structure factors from its wavefunction, the
// set-up, a staged multipole refinement, the residual density and the
// model's properties set beside the wavefunction's (bond critical points
// also in the crystal by vqbas, atomic basin charges by vqeval and vqbas).
// The figures of the table the script prints must stay within what such a
// test is expected to reach: the bounds below are a few times looser than
// the figures of today's run (examples/urea/table.txt holds those of the
// full run).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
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

  // The same bond points in the crystal by vqbas, once for each pair of
  // mirror images: position, rho, Laplacian, then the distance to vqeval's
  // point and the differences (the two programs evaluate one model).
  for (const char* bond : {"O(2)-C(1)", "N(3)-C(1)", "N(3)-H(5)", "N(3)-H(7)"}) {
    const std::string crystal = table.substr(table.find("the same points in the crystal"));
    const auto v = row(crystal, bond);
    ASSERT_EQ(v.size(), 8u) << bond << "\n" << crystal;
    EXPECT_LT(v[5], 0.002) << bond;
    EXPECT_LT(std::abs(v[6]), 0.002) << bond;
    EXPECT_LT(std::abs(v[7]), 0.02) << bond;
  }
  EXPECT_EQ(row(table.substr(table.find("the same points in the crystal")), "N(4)-C(1)").size(), 0u) << table;

  // Charges: Mulliken, monopoles, basin charges by vqeval RUREDA and by vqbas
  // ATBP. The monopoles add up to the neutral molecule, the basin charges
  // nearly so; the two integrations of one basin agree, as do the atoms the
  // molecule's two-fold axis relates; the basins carry the charges of a
  // polar molecule (C about +1.7, O and N about -1.1, H +0.35 to +0.41).
  std::map<std::string, std::vector<double>> q;
  for (const char* atom : {"C(1)", "O(2)", "N(3)", "N(4)", "H(5)", "H(6)", "H(7)", "H(8)"}) {
    q[atom] = row(table, atom);
    ASSERT_EQ(q[atom].size(), 4u) << atom << "\n" << table;
    EXPECT_NEAR(q[atom][2], q[atom][3], atom[0] == 'C' ? 0.15 : 0.03) << atom;
  }
  const auto sum = row(table, "sum");
  ASSERT_EQ(sum.size(), 4u) << table;
  EXPECT_NEAR(sum[1], 0.0, 0.01);
  EXPECT_NEAR(sum[2], 0.0, 0.1);
  EXPECT_NEAR(sum[3], 0.0, 0.1);
  for (int k : {2, 3}) {
    EXPECT_GT(q["C(1)"][k], 1.4) << k;
    EXPECT_LT(q["O(2)"][k], -0.9) << k;
    EXPECT_LT(q["N(3)"][k], -0.9) << k;
    EXPECT_GT(q["H(7)"][k], 0.25) << k;
    EXPECT_GT(q["H(5)"][k], q["H(7)"][k]) << k;
    EXPECT_NEAR(q["N(3)"][k], q["N(4)"][k], 0.02) << k;
    EXPECT_NEAR(q["H(5)"][k], q["H(6)"][k], 0.02) << k;
    EXPECT_NEAR(q["H(7)"][k], q["H(8)"][k], 0.02) << k;
  }
  const std::size_t lpos = table.find("exact basin): ");
  ASSERT_NE(lpos, std::string::npos) << table;
  std::istringstream lin(table.substr(lpos + 14));
  double l_eval = 1.0, l_bas = 1.0;
  std::string and_word;
  lin >> l_eval >> and_word >> l_bas;
  EXPECT_LT(l_eval, 0.15);
  EXPECT_LT(l_bas, 0.15);

  // vqwana's analytic amplitudes and vqwnum's quadrature agree.
  const std::size_t at = table.find("vqwana vs vqwnum");
  ASSERT_NE(at, std::string::npos) << table;
  const std::size_t rpos = table.find("R(F) ", at);
  ASSERT_NE(rpos, std::string::npos);
  EXPECT_LT(std::atof(table.c_str() + rpos + 5), 0.01) << table.substr(at);
}

// The same chain on another molecule, HOCl: an element of two letters,
// which vqeval and vqbas print in capitals (CL(2) for Cl(2)), and a bond of
// 1.727 A, beyond the 1.5 A of a search window made for urea.  The table
// holds both bonds, in the molecule and in the crystal, and every atom's
// charges under the labels of vq.mas.
TEST_F(TheoryExample, HoclWithATwoLetterElementAndALongBond) {
  ::setenv("VQ_BIN", VQ_BIN_DIR, 1);
  const auto r = vqtest::run_program(std::string(VQ_SOURCE_DIR) + "/tools/theory-example.sh",
                                     {"--quick", "--molecule", "hocl", (dir_ / "run").string()});
  ::unsetenv("VQ_BIN");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string table = get("run/table.txt");
  EXPECT_NE(table.find(" HOCl, B3LYP/6-31G** wavefunction (examples/hocl)"), std::string::npos) << table;
  EXPECT_EQ(get("run/bonds.txt"), "Cl(2) O(1) 1.7267\nO(1) H(3) 0.9722\n");
  EXPECT_LT(row(table, "R(F) %").at(1), 0.5) << table;
  EXPECT_NEAR(row(table, "dipole moment (D)").at(0), 1.720, 0.001) << table;

  // Position, rho of the model and of the wavefunction, the difference, the
  // same for the Laplacian; the point on the bond, nearer the lighter atom
  // (O at z = 3.384 A, Cl at 5.111 A; H at x = 4.946 A).
  const auto clo = row(table, "Cl(2)-O(1)");
  const auto oh = row(table, "O(1)-H(3)");
  ASSERT_EQ(clo.size(), 9u) << table;
  ASSERT_EQ(oh.size(), 9u) << table;
  EXPECT_GT(clo[2], 3.384 + 0.3);
  EXPECT_LT(clo[2], 3.384 + 0.5 * 1.7267);
  EXPECT_GT(oh[0], 3.996 + 0.5 * 0.9722);
  for (const auto& v : {clo, oh}) {
    EXPECT_GT(v[4], 1.0);
    EXPECT_LT(std::abs(v[5]), 0.3);
    EXPECT_LT(std::abs(v[8]), 15.0);
  }
  // The same two points in the crystal, with the values of vqeval's.
  const std::string crystal = table.substr(table.find("the same points in the crystal"));
  for (const char* bond : {"Cl(2)-O(1)", "O(1)-H(3)"}) {
    const auto v = row(crystal, bond);
    ASSERT_EQ(v.size(), 8u) << bond << "\n" << crystal;
    EXPECT_LT(v[5], 0.002) << bond;
    EXPECT_LT(std::abs(v[6]), 0.002) << bond;
    EXPECT_LT(std::abs(v[7]), 0.02) << bond;
  }
  // Charges: NWChem's Mulliken charges, the monopoles, the two basin
  // integrations (which agree), the sums.
  const std::map<std::string, double> mulliken{{"O(1)", -0.504}, {"Cl(2)", 0.153}, {"H(3)", 0.351}};
  for (const auto& [atom, q] : mulliken) {
    const auto v = row(table, atom);
    ASSERT_EQ(v.size(), 4u) << atom << "\n" << table;
    EXPECT_NEAR(v[0], q, 1e-3) << atom;
    EXPECT_NEAR(v[2], v[3], 0.05) << atom;
  }
  const auto sum = row(table, "sum");
  ASSERT_EQ(sum.size(), 4u) << table;
  EXPECT_NEAR(sum[1], 0.0, 0.01);
  EXPECT_NEAR(sum[3], 0.0, 0.1);
}

// The independent evaluator of the wavefunction: its density integrates to
// the electrons of the molecule (the primitives' normalisation and the
// orbitals read right).
TEST_F(TheoryExample, WavefunctionEvaluatorCountsTheElectrons) {
  for (const auto& [file, electrons] : {std::pair{"urea/urea.wfn", 32.0}, {"hocl/hocl.wfn", 26.0}}) {
    const auto r = vqtest::run_program(
        "/usr/bin/env", {"python3", std::string(VQ_SOURCE_DIR) + "/tools/wfn_density.py",
                         std::string(VQ_SOURCE_DIR) + "/examples/" + file, "--electrons"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NEAR(std::atof(r.out.c_str()), electrons, 1e-4) << file << r.out;
  }
}

// The README shows the full run's table as examples/urea/table.txt holds it.
TEST(TheoryExampleReadme, ShowsTheCommittedTable) {
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string readme = slurp(std::string(VQ_SOURCE_DIR) + "/README.md");
  std::istringstream table(slurp(std::string(VQ_SOURCE_DIR) + "/examples/urea/table.txt"));
  std::string line;
  std::getline(table, line);  // the file's own heading
  int shown = 0;
  while (std::getline(table, line)) {
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    EXPECT_NE(readme.find("\n    " + line + "\n"), std::string::npos) << "README.md does not show: " << line;
    ++shown;
  }
  EXPECT_GE(shown, 40);
}

}  // namespace
