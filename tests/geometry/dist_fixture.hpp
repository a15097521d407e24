// Whole-program tests of vqdist: a model copied into a fresh working
// directory, the program run there, and readers of its listing and of the
// reference geometry made by make_gemmi_reference.py.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_dir.hpp"
#include "../refine/run_program.hpp"
#include "common/geometry.hpp"
#include "common/getsym.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

namespace disttest {

inline const std::string fixtures = std::string(VQ_FIXTURES_DIR) + "/geometry/";

// One partner of an atom: labels (upper case), distance, s.u., operator,
// translation and the partner's fractional position.
struct Pair {
  std::string li, lj;
  double d = 0, e = 0;
  int op = 0;
  std::array<int, 3> t{};
  vq::Vec3 x{};
  int plain = -1;  // reference contacts: 1 for the untransformed partner
};

struct Reference {
  std::map<std::string, std::array<double, 6>> cell;
  std::map<std::string, std::array<double, 9>> orth;
  std::map<std::string, std::array<double, 2>> volume;
  std::map<std::string, std::vector<Pair>> bonds, contacts;
};

inline const Reference& reference() {
  static const Reference r = [] {
    Reference r;
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/geometry/gemmi_reference.txt");
    for (std::string line; std::getline(in, line);) {
      std::istringstream is(line);
      std::string kind, name;
      is >> kind >> name;
      if (kind == "CELL") {
        for (double& v : r.cell[name]) is >> v;
      } else if (kind == "ORTH") {
        for (double& v : r.orth[name]) is >> v;
      } else if (kind == "VOLUME") {
        for (double& v : r.volume[name]) is >> v;
      } else if (kind == "BOND" || kind == "CONTACT") {
        Pair p;
        is >> p.li >> p.lj >> p.d >> p.x[0] >> p.x[1] >> p.x[2];
        if (kind == "CONTACT") is >> p.plain;
        p.li = vq::upper_case(p.li);
        p.lj = vq::upper_case(p.lj);
        (kind == "BOND" ? r.bonds : r.contacts)[name].push_back(p);
      }
    }
    return r;
  }();
  return r;
}

// The atoms of a parameter file: upper-cased label and coordinates.
inline std::map<std::string, vq::Vec3> atoms_of(const std::string& file) {
  std::map<std::string, vq::Vec3> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '!') continue;
    std::istringstream is(line);
    std::vector<std::string> w;
    for (std::string s; is >> s;) w.push_back(s);
    if (w.size() != 16) continue;
    bool ints = true;
    for (int k = 1; k <= 11; ++k) ints = ints && w[std::size_t(k)].find('.') == std::string::npos;
    if (!ints) continue;
    out[vq::upper_case(w[0])] = {std::stod(w[12]), std::stod(w[13]), std::stod(w[14])};
  }
  return out;
}

// The operator list of a master file, as the programs build it.
inline std::vector<vq::SymOp> operators_of(const std::string& mas) {
  auto& u = vq::units();
  vq::OpenOptions old;
  old.status = vq::Status::old;
  EXPECT_EQ(u.open(50, mas, old), 0);
  EXPECT_EQ(u.open(61, "symm.lis", {}), 0);
  const vq::SymmetryList s = vq::xgetsym(50, 61);
  u.close(50);
  u.close(61);
  return s.ops;
}

// The bond lines of the environment listing (LOC) and the contact lines
// (CON, NON) of a listing; both are written with
// (1x,a8,'-  ',a8,f7.4,f7.4,i4,a1,i4,2I3,1x,3F10.5).
struct ListingPairs {
  std::vector<Pair> bonds, contacts;
};

inline ListingPairs listing_pairs(const std::string& text) {
  ListingPairs out;
  std::istringstream in(text);
  std::vector<Pair>* into = nullptr;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind(" ****", 0) == 0 && l.find("Bond lengths") != std::string::npos) {
      into = &out.bonds;
      continue;
    }
    if (l.rfind(" ********Distances from", 0) == 0) {
      into = &out.contacts;
      continue;
    }
    if (into == nullptr || l.size() < 80 || l.substr(9, 3) != "-  ") continue;
    Pair p;
    p.li = vq::trimmed(l.substr(1, 8));
    p.li.erase(0, p.li.find_first_not_of(' '));
    p.lj = vq::trimmed(l.substr(12, 8));
    p.lj.erase(0, p.lj.find_first_not_of(' '));
    p.d = std::stod(l.substr(20, 7));
    p.e = std::stod(l.substr(27, 7));
    p.op = std::stoi(l.substr(34, 4));
    p.t = {std::stoi(l.substr(39, 4)), std::stoi(l.substr(43, 3)), std::stoi(l.substr(46, 3))};
    for (int k = 0; k < 3; ++k) p.x[std::size_t(k)] = std::stod(l.substr(std::size_t(50 + 10 * k), 10));
    into->push_back(p);
  }
  return out;
}

// Every reference pair has one listing pair of the same atoms at the same
// position (and distance), and nothing else is listed.
inline void expect_same_pairs(const std::vector<Pair>& listed, const std::vector<Pair>& ref, const std::string& what,
                              double dtol = 6e-5, double xtol = 6e-6) {
  std::vector<bool> used(listed.size(), false);
  for (const Pair& r : ref) {
    bool found = false;
    for (std::size_t k = 0; k < listed.size() && !found; ++k) {
      const Pair& p = listed[k];
      if (used[k] || p.li != r.li || p.lj != r.lj) continue;
      bool same = std::fabs(p.d - r.d) <= dtol;
      for (int c = 0; c < 3; ++c) same = same && std::fabs(p.x[std::size_t(c)] - r.x[std::size_t(c)]) <= xtol;
      if (same) found = used[k] = true;
    }
    EXPECT_TRUE(found) << what << ": " << r.li << "-" << r.lj << " " << r.d << " at " << r.x[0] << " " << r.x[1]
                       << " " << r.x[2] << " not listed";
  }
  EXPECT_EQ(listed.size(), ref.size()) << what;
}

inline std::vector<Pair> transformed_only(const std::vector<Pair>& v) {
  std::vector<Pair> out;
  std::copy_if(v.begin(), v.end(), std::back_inserter(out), [](const Pair& p) { return p.plain == 0; });
  return out;
}

class Vqdist : public vqtest::ScratchDir {
public:
  // Copies the model's files (the covariance file only when asked).
  void model(const std::string& name, bool with_cov = false) {
    namespace fs = std::filesystem;
    for (const char* f : {"vq.mas", "vq.res", "vq.inp"})
      if (fs::exists(fixtures + name + "/" + f)) fs::copy_file(fixtures + name + "/" + f, f);
    if (with_cov) fs::copy_file(fixtures + name + "/vq.cov", "vq.cov");
  }
  // Replaces the SELECT line of the VQDIST section.
  void select(const std::string& line) {
    std::string mas = get("vq.mas");
    auto at = mas.find("MODULE *VQDIST\n");
    if (at == std::string::npos) at = mas.find("MODULE VQDIST\n");
    ASSERT_NE(at, std::string::npos);
    const auto from = mas.find('\n', at) + 1, to = mas.find('\n', from);
    mas.replace(from, to - from, line);
    put("vq.mas", mas);
  }
  vqtest::RunResult run(const std::vector<std::string>& args = {}) {
    return vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqdist", args);
  }
};

}  // namespace disttest
