// The Avogadro crystal corpus (COD structures written as SHELX files by
// tools/site/make_corpus.py) set up by vqseteng and run through vqsite: the
// space-group block of the listing against cctbx and gemmi, and every atom
// that cctbx finds on a special position against cctbx's site and ADP
// constraints (tools/site/corpus_special.py).
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "common/geometry.hpp"
#include "common/symtools.hpp"
#include "site_fixture.hpp"
#include "../moved_origin.hpp"
#include "special_check.hpp"
#include "spacegroup/getspec.hpp"
#include "spacegroup/origin.hpp"

namespace {

struct Structure {
  std::string path;
  std::string ins;
};

std::vector<Structure> corpus() {
  std::vector<Structure> v;
  std::ifstream in(std::string(VQ_FIXTURES_DIR) + "/site/corpus_ins.txt");
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("#### ", 0) == 0) {
      v.push_back({l.substr(5), ""});
    } else if (!v.empty()) {
      v.back().ins += l + "\n";
    }
  }
  return v;
}

struct Groups {
  int number = 0;
  std::string hall, hm;
  int gemmi_number = 0;
  std::string gemmi_hall, gemmi_hm, ops;
};

// An operator as integers: the rotation and the translation in 24ths, [0, 24).
using Key = std::array<int, 12>;

Key key(const std::array<std::array<double, 3>, 3>& r, const std::array<double, 3>& t) {
  Key k{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) k[3 * i + j] = int(std::lround(r[i][j]));
    k[9 + i] = int(((std::lround(24 * t[i]) % 24) + 24) % 24);
  }
  return k;
}

// The operators of the reference list, in coordinates whose origin lies at
// w of the list's.
std::set<Key> reference_ops(const std::string& text, const vq::Vec3& w = {}) {
  std::set<Key> s;
  std::size_t p = 0;
  while (p <= text.size()) {
    const std::size_t q = std::min(text.find(';', p), text.size());
    std::vector<vq::SymOp> ops;
    EXPECT_EQ(vq::symcrd(text.substr(p, q - p), ops), 0) << text.substr(p, q - p);
    const vq::SymOp op = vq::sg::moved_operator(ops.empty() ? vq::SymOp::identity() : ops[0], w);
    s.insert(key(op.rot, op.trans));
    p = q + 1;
  }
  return s;
}

// The operators of a Hall symbol, lattice translations included.
std::set<Key> hall_ops(const std::string& hall) {
  vq::sg::GetSpec g;
  g.gsphall(hall);
  std::array<vq::sg::Mat3d, 48> r{};
  std::array<vq::sg::Vec3d, 48> t{};
  std::array<vq::sg::Vec3d, 4> l{};
  g.gspseitzmatrices(r, t);
  g.gsptransmatrices(l);
  std::set<Key> s;
  for (int i = 0; i < g.gspnsym(); ++i) {
    for (int k = 0; k < g.gspnlatt(); ++k) {
      std::array<double, 3> tt{};
      for (std::size_t j = 0; j < 3; ++j) tt[j] = t[std::size_t(i)][j] + l[std::size_t(k)][j];
      s.insert(key(r[std::size_t(i)], tt));
    }
  }
  return s;
}

std::map<std::string, Groups> references() {
  std::map<std::string, Groups> r;
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/site/corpus_groups.txt");
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    const std::vector<std::string> f = sitetest::fields(l, '|');
    r[f[0]] = {std::stoi(f[1]), f[2], f[3], std::stoi(f[4]), f[5], f[6], f[7]};
  }
  return r;
}

// A symbol without blanks, upper case, without an origin or axes choice.
std::string norm(std::string s) {
  if (const std::size_t c = s.find(':'); c != std::string::npos) s.resize(c);
  std::string o;
  for (char ch : s) {
    if (ch != ' ') o += char(std::toupper(static_cast<unsigned char>(ch)));
  }
  return o;
}

using namespace sitetest;

class Corpus : public sitetest::WorkDir {};

// Files of the corpus that describe no crystal the set-up can take, and why
// the engine refuses them: a cell that does not fit the operators (a
// trigonal group with gamma 90, a tetragonal one with gamma 120, the cell's
// angles where its edges belong), or the sites of one atom listed again for
// each of its symmetry images (or in another origin choice than the
// operators).
const std::map<std::string, std::string> refused = {
    {"carbides/W2C.cif", "does not fit the cell"},
    {"elements/In-Indium.cif", "does not fit the cell"},
    {"oxides/WO2.cif", "does not fit the cell"},
    {"ice/H2O-Ice-VI.cif", "atoms on one site"},
    {"nitrides/BN.cif", "atoms on one site"},
    {"oxides/CoFe2O4.cif", "atoms on one site"},
    {"oxides/NiFe2O4.cif", "atoms on one site"},
    {"sulfates/CoSO4.cif", "atoms on one site"},
    {"sulfates/CuSO4.cif", "atoms on one site"},
    {"titanates/MgTiO3.cif", "atoms on one site"},
    // A mixed site of Co 0.87, Fe 0.11 and Ni 0.13: 1.11 on one site.
    {"arsenides/Co.87Fe.11Ni.13As3-Skutterudite.cif", "atoms on one site"},
};

// A mixed site whose occupancies add up to more than 1 (Co 0.87, Fe 0.11 and
// Ni 0.13, the analysed formula): refused by whichever program of the
// set-up first adds them up for the site.
const std::set<std::string> crowded_site = {"arsenides/Co.87Fe.11Ni.13As3-Skutterudite.cif"};

TEST_F(Corpus, SpaceGroupOfEveryStructure) {
  const auto refs = references();
  const auto specials = read_special("corpus_special.txt");
  const auto structures = corpus();
  int special_checked = 0;
  ASSERT_GT(structures.size(), 480u);
  int done = 0, unknown = 0, moved_count = 0;
  for (const Structure& s : structures) {
    SCOPED_TRACE(s.path);
    const auto ref = refs.find(s.path);
    ASSERT_NE(ref, refs.end());
    for (const auto& f : files()) std::filesystem::remove_all(f);
    put("shelx.ins", s.ins);
    put("shelx.hkl", "   1   0   0  100.00    1.00\n   0   1   1   50.00    1.00\n   1   1   1   30.00    1.00\n"
                     "   0   0   0    0.00    0.00\n");
    if (const auto r = refused.find(s.path); r != refused.end()) {
      EXPECT_EQ(run("vqseteng", {"CORPUS", "shelx"}), 1);
      EXPECT_NE(get("ERROR").find(r->second), std::string::npos) << get("ERROR");
      ++done;
      continue;
    }
    if (crowded_site.count(s.path)) {
      if (run("vqseteng", {"CORPUS", "shelx"}) == 0) EXPECT_EQ(run("vqsite"), 1);
      EXPECT_NE(get("ERROR").find("atoms on one site whose occupancies add up to more than 1"), std::string::npos)
          << get("ERROR");
      ++done;
      continue;
    }
    ASSERT_EQ(run("vqseteng", {"CORPUS", "shelx"}), 0) << get("ERROR");
    // A group of the table in an origin of its own (gemmi's table has no
    // setting of these operators), or one whose inversion centre lies off
    // the origin, is set up in the origin of its row.
    const vq::Vec3 w = setuptest::moved_origin(get("vq_set.out"));
    const bool moved = w != vq::Vec3{};
    if (ref->second.gemmi_number == 0) {
      EXPECT_TRUE(moved);
      ++unknown;
    }
    moved_count += moved ? 1 : 0;
    ASSERT_EQ(run("vqsite"), 0) << get("ERROR") << get("WARNING");
    const std::string out = get("vq_site.out");
    int number = 0;
    std::string hall, hm;
    for (const auto& l : lines(out)) {
      if (l.rfind(" SPACE GROUP number: ", 0) == 0) number = std::stoi(l.substr(21));
      if (l.rfind(" Hall symbol: ", 0) == 0) {
        hall = l.substr(14, 14);
        hm = l.substr(41, 14);
      }
    }
    EXPECT_EQ(number, ref->second.number);
    // The Hall symbol printed stands for the structure's group in the
    // origin of the set-up, and, where the origin stays, it and the H-M
    // symbol name gemmi's setting (a moved centrosymmetric group: the
    // setting with the inversion at its origin).
    EXPECT_EQ(hall_ops(hall), reference_ops(ref->second.ops, w)) << hall;
    if (!moved) {
      EXPECT_EQ(number, ref->second.gemmi_number);
      EXPECT_EQ(norm(hall), norm(ref->second.gemmi_hall)) << hall << " | " << ref->second.gemmi_hall;
    } else if (ref->second.gemmi_hall.find("-1") != std::string::npos) {
      EXPECT_EQ(hall[0], '-') << hall;
    }
    if (ref->second.gemmi_number != 0) {
      EXPECT_EQ(norm(hm), norm(ref->second.gemmi_hm)) << hm << " | " << ref->second.gemmi_hm;
    }
    ++done;

    // Atoms on special positions: as many free coordinates and Uij as cctbx
    // leaves, and cctbx's averaged Uij satisfy the constraint lines.
    const auto range = specials.equal_range(s.path);
    if (range.first == range.second) continue;
    ASSERT_TRUE(exists("vq_site.mas")) << out;
    const bool polar = out.find("Polar axes: none") == std::string::npos;
    special_checked +=
        check_special_atoms(get("vq_site.mas"), get("vq_site.inp"), range.first, range.second, polar, w);
  }
  EXPECT_EQ(done, int(structures.size()));
  EXPECT_GT(special_checked, 1500);
  EXPECT_EQ(unknown, 3);
  EXPECT_EQ(moved_count, 18);
}

}  // namespace
