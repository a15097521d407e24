// Atoms on special positions by cctbx (tools/site/corpus_special.py) against
// the key flags and constraint lines vqsite wrote for them: as many free
// coordinates and Uij as cctbx's site and ADP constraints leave, cctbx's
// averaged Uij satisfy every Uij line, and the Uij a key fixes are zero.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/geometry.hpp"
#include "site_fixture.hpp"

namespace sitetest {

// The fields of a line between separators.
inline std::vector<std::string> fields(const std::string& line, char sep) {
  std::vector<std::string> f;
  std::size_t p = 0;
  for (std::size_t q; (q = line.find(sep, p)) != std::string::npos; p = q + 1) f.push_back(line.substr(p, q - p));
  f.push_back(line.substr(p));
  return f;
}

// Rank of a matrix of rows by Gauss-Jordan elimination with partial pivoting.
inline int matrix_rank(std::vector<std::vector<double>> m) {
  const std::size_t cols = m.empty() ? 0 : m[0].size();
  int rank = 0;
  for (std::size_t c = 0; c < cols && rank < int(m.size()); ++c) {
    std::size_t piv = std::size_t(rank);
    for (std::size_t r = piv; r < m.size(); ++r)
      if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
    if (std::fabs(m[piv][c]) < 1e-9) continue;
    std::swap(m[piv], m[std::size_t(rank)]);
    for (std::size_t r = 0; r < m.size(); ++r) {
      if (r == std::size_t(rank)) continue;
      const double f = m[r][c] / m[std::size_t(rank)][c];
      for (std::size_t k = 0; k < cols; ++k) m[r][k] -= f * m[std::size_t(rank)][k];
    }
    ++rank;
  }
  return rank;
}

// An atom on a special position by cctbx: as the file gives it, and the
// special position itself (cctbx's exact site).
struct Special {
  vq::Vec3 xyz{};
  vq::Vec3 exact{};
  int free_xyz = 0, free_u = 0;
  std::array<double, 6> u{};
};

inline std::multimap<std::string, Special> read_special(const std::string& file) {
  std::multimap<std::string, Special> r;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/site/" + file);
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    const std::vector<std::string> f = fields(l, '|');
    Special s;
    std::istringstream(f[1]) >> s.xyz[0] >> s.xyz[1] >> s.xyz[2];
    s.free_xyz = std::stoi(f[2]);
    s.free_u = std::stoi(f[3]);
    std::istringstream(f[4]) >> s.exact[0] >> s.exact[1] >> s.exact[2];
    std::istringstream u(f[5]);
    for (double& x : s.u) u >> x;
    r.insert({f[0], s});
  }
  return r;
}

// The CON lines of the master file that name atom n only, as coefficients of
// the named parameters.
inline std::vector<std::map<std::string, double>> constraints_of(const std::string& mas, int n) {
  std::vector<std::map<std::string, double>> out;
  const std::string tag = "/" + std::to_string(n);
  for (const auto& l : WorkDir::lines(mas)) {
    if (l.rfind("CON ", 0) != 0) continue;
    std::istringstream in(l.substr(4));
    std::map<std::string, double> terms;
    bool mine = true;
    for (std::string c, p; in >> c && c != "=";) {
      in >> p;
      const std::size_t slash = p.find('/');
      if (p.substr(slash) != tag) mine = false;
      terms[p.substr(0, slash)] += std::stod(c);
    }
    if (mine) out.push_back(terms);
  }
  return out;
}

// The rows that name any of the parameters, restricted to them.
inline std::vector<std::vector<double>> rows_in(const std::vector<std::map<std::string, double>>& rows,
                                                const std::vector<std::string>& names) {
  std::vector<std::vector<double>> m;
  for (const auto& r : rows) {
    std::vector<double> v;
    bool any = false;
    for (const auto& n : names) {
      const auto it = r.find(n);
      v.push_back(it == r.end() ? 0.0 : it->second);
      any = any || it != r.end();
    }
    if (any) m.push_back(v);
  }
  return m;
}

// Rank of the rows restricted to the parameters named.
inline int rank_in(const std::vector<std::map<std::string, double>>& rows, const std::vector<std::string>& names) {
  return matrix_rank(rows_in(rows, names));
}

// The atoms of a parameter file (text): label (8 characters) and
// coordinates, in the order of the file (atom n is entry n - 1).
struct InpAtom {
  std::string label;
  vq::Vec3 xyz{};
};
inline std::vector<InpAtom> inp_atoms(const std::string& inp_text) {
  std::vector<InpAtom> atoms;
  for (const auto& l : WorkDir::lines(inp_text)) {
    if (l.size() < 80 || l[8] != ' ' || l.find("MODEL") != std::string::npos) continue;
    std::istringstream in(l.substr(8));
    std::array<double, 15> v{};
    bool ok = true;
    for (double& x : v) ok = ok && bool(in >> x);
    if (ok) atoms.push_back({l.substr(0, 8), {v[11], v[12], v[13]}});
  }
  return atoms;
}

// The KEY row of an atom (the 68 characters after its label), or "".
inline std::string key_row(const std::string& mas, const std::string& label) {
  std::string key;
  for (const auto& l : WorkDir::lines(mas)) {
    if (l.rfind(label, 0) == 0 && l.size() >= 76 && (l[8] == '0' || l[8] == '1')) key = l.substr(8, 68);
  }
  return key;
}

using SpecialIt = std::multimap<std::string, Special>::const_iterator;

// Checks the atoms [first, last) in vq_site.mas and vq_site.inp (texts),
// the set-up having moved the origin to w of the reference's coordinates;
// returns how many were checked.  Each atom stands exactly on its special
// position (to the six decimals of vq.inp), where the file may give it
// rounded (0.3333 for 1/3).
inline int check_special_atoms(const std::string& mas, const std::string& inp_text, SpecialIt first, SpecialIt last,
                               bool polar, const vq::Vec3& w = {}) {
  int checked = 0;
  const auto atoms = inp_atoms(inp_text);
  auto apart = [&](const vq::Vec3& v, const vq::Vec3& ref) {
    double d = 0.0;
    for (std::size_t k = 0; k < 3; ++k) d = std::max(d, std::fabs(v[k] - ref[k] + w[k]));
    return d;
  };
  for (auto it = first; it != last; ++it) {
    const Special& sp = it->second;
    int n = 0;
    std::string label;
    double nearest = 1e-3;  // the input's rounding at three decimals
    for (std::size_t i = 0; i < atoms.size(); ++i) {
      if (const double d = apart(atoms[i].xyz, sp.xyz); d < nearest) {
        nearest = d;
        label = atoms[i].label;
        n = int(i) + 1;
      }
    }
    if (label.empty()) {
      ADD_FAILURE() << "no atom at " << sp.xyz[0] - w[0] << " " << sp.xyz[1] - w[1] << " " << sp.xyz[2] - w[2];
      continue;
    }
    SCOPED_TRACE(label);
    EXPECT_LT(apart(atoms[std::size_t(n - 1)].xyz, sp.exact), 1e-6)
        << "off its special position " << sp.exact[0] - w[0] << " " << sp.exact[1] - w[1] << " " << sp.exact[2] - w[2];
    const std::string key = key_row(mas, label);
    if (key.empty()) {
      ADD_FAILURE() << "no KEY row of " << label;
      continue;
    }
    const auto con = constraints_of(mas, n);
    auto flags = [&](std::size_t from, std::size_t to) {
      int k = 0;
      for (std::size_t i = from; i <= to; ++i) k += key[i] == '1';
      return k;
    };
    if (!(polar && n == 1)) {
      EXPECT_EQ(flags(0, 2) - rank_in(con, {"X", "Y", "Z"}), sp.free_xyz);
    }
    EXPECT_EQ(flags(4, 9) - rank_in(con, {"U11", "U22", "U33", "U12", "U13", "U23"}), sp.free_u);
    static const std::array<const char*, 6> un = {"U11", "U22", "U33", "U12", "U13", "U23"};
    for (const auto& c : con) {
      double r = 0.0;
      bool uline = false;
      for (std::size_t k = 0; k < 6; ++k) {
        const auto f = c.find(un[k]);
        if (f != c.end()) {
          r += f->second * sp.u[k];
          uline = true;
        }
      }
      if (uline) {
        EXPECT_NEAR(r, 0.0, 1e-8);
      }
    }
    for (std::size_t k = 0; k < 6; ++k) {
      if (key[4 + k] == '0') {
        EXPECT_NEAR(sp.u[k], 0.0, 1e-9) << un[k];
      }
    }
    ++checked;
  }
  return checked;
}

}  // namespace sitetest
