// A structure of tests/fixtures/refine/<name>/shelx.ins set up by vqset as a
// user would (tools/example.sh), with simulated data of the set-up model and
// the example's first stage: spherical atoms refined on F^2.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "roundtrip_data.hpp"
#include "run_program.hpp"

namespace vqtest {

// Indices of the half sphere h >= 0 (h = 0: k >= 0; h = k = 0: l > 0) up to
// sin(theta)/lambda smax, for the cell a b c alpha beta gamma.
inline std::vector<Reflection> half_sphere(const std::array<double, 6>& cell, double smax) {
  const double deg = M_PI / 180.0;
  const double ca = std::cos(cell[3] * deg), cb = std::cos(cell[4] * deg), cg = std::cos(cell[5] * deg);
  const double g[3][3] = {{cell[0] * cell[0], cell[0] * cell[1] * cg, cell[0] * cell[2] * cb},
                          {cell[0] * cell[1] * cg, cell[1] * cell[1], cell[1] * cell[2] * ca},
                          {cell[0] * cell[2] * cb, cell[1] * cell[2] * ca, cell[2] * cell[2]}};
  // The reciprocal metric, the inverse of g by its cofactors.
  double gs[3][3];
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      gs[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
    }
  std::vector<Reflection> idx;
  const int n0 = int(2 * smax * cell[0]) + 1, n1 = int(2 * smax * cell[1]) + 1, n2 = int(2 * smax * cell[2]) + 1;
  for (int h = 0; h <= n0; ++h)
    for (int k = -n1; k <= n1; ++k)
      for (int l = -n2; l <= n2; ++l) {
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        const int hkl[3] = {h, k, l};
        double q = 0.0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) q += hkl[i] * gs[i][j] * hkl[j];
        if (0.5 * std::sqrt(q) <= smax) idx.push_back({h, k, l, 0.0});
      }
  return idx;
}

// The SHELX structure of fixture `name` set up by vqset under compound id
// cid, and vq.hkl replaced by F^2 of the set-up model for the half sphere to
// smax (seeded noise, scale k).  Returns vqset's console.
inline std::string setup_by_vqset(const std::string& name, const std::string& cid, const std::array<double, 6>& cell,
                                  double smax, std::uint64_t seed, double k) {
  namespace fs = std::filesystem;
  fs::copy_file(fs::path(VQ_FIXTURES_DIR) / "refine" / name / "shelx.ins", "shelx.ins");
  const std::vector<Reflection> idx = half_sphere(cell, smax);
  std::string hkl;
  char line[64];
  for (const auto& r : idx) {
    std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f\n", r.h, r.k, r.l, 100.0, 1.0);
    hkl += line;
  }
  write_text("shelx.hkl", hkl + "   0   0   0    0.00    0.00\n");
  const RunResult set = run_program(std::string(VQ_BIN_DIR) + "/vqset", {cid, "shelx"});
  EXPECT_EQ(set.status, 0) << set.out;
  std::vector<Reflection> fc;
  try {
    fc = structure_factors(cid, idx);
  } catch (const vq::Stop& s) {
    ADD_FAILURE() << "the input stage stopped with status " << s.status;
  } catch (const vq::Error& e) {
    ADD_FAILURE() << e.what();
  }
  write_hkl("vq.hkl", cid, fc, seed, k);
  return set.out;
}

// The example's spherical stage: refinement on F^2 of positions,
// displacements and scale (model -1, no multipole populations), `cycles`
// cycles, the convergence criterion `convcrit`.
inline void spherical_stage(int cycles, const std::string& convcrit = "1.0d-5") {
  std::string mas = read_text("vq.mas");
  mas = std::regex_replace(mas, std::regex("SELECT  \\*model [^\\n]*"),
                           "SELECT  *model -1 2 1 0 based_on F^2 verbose 1");
  mas = std::regex_replace(mas, std::regex("(SELECT  cycle) -?[0-9]+"), "$1 " + std::to_string(cycles));
  mas = std::regex_replace(mas, std::regex("convcrit [-0-9.d]+"), "convcrit " + convcrit);
  // Multipole keys (columns 47 on) of the atom rows of the KEY table.
  std::vector<std::string> lines = lines_of(mas);
  bool in_key = false;
  for (auto& l : lines) {
    if (l.rfind("KEY     XYZ", 0) == 0) {
      in_key = true;
      continue;
    }
    if (l.rfind("END KEY", 0) == 0) in_key = false;
    if (!in_key || std::regex_search(l, std::regex("^(KAPPA|EXTCN|OVTHP|SCALE)")) || l.size() < 46) continue;
    l = l.substr(0, 46) + "00 000 00000 0000000 000000000";
  }
  mas.clear();
  for (const auto& l : lines) mas += l + "\n";
  write_text("vq.mas", mas);
}

// The largest shift/su of the final cycle on vqfit's console ("Final
// R-Factor ... Max(shift/su) x for ..."); -1 when there is no such line.
inline double final_shift_ratio(const std::string& console) {
  const std::regex final_line("Final R-Factor.*Max\\(shift/su\\)\\s+(\\S+)");
  std::smatch m;
  double ratio = -1.0;
  for (const auto& l : lines_of(console))
    if (std::regex_search(l, m, final_line)) ratio = std::stod(m[1].str());
  return ratio;
}

}  // namespace vqtest
