// vqnefa's log on real set-ups against independent packages: the cell
// matrices and operator counts (gemmi), the occupancy flags (gemmi's special
// positions), the covalent neighbours of every atom (gemmi's neighbour search
// over all symmetry images under the program's bonding rule), and the rings
// with their planarity (networkx simple cycles, numpy eigh).  The
// reference is nefa_reference.txt, written by make_nefa_reference.py.
#include "nefa_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

namespace {

struct RefAtom {
  std::string label;
  int flag = 0;
  std::vector<std::pair<std::string, double>> nei;
};

struct RefRing {
  std::vector<std::string> labels;  // sorted
  double sigma = 0.0;
};

struct Reference {
  bool molecular = false;
  std::vector<std::array<double, 3>> orth, frac;
  int nsym = 0;
  std::vector<RefAtom> atoms;
  std::vector<RefRing> rings;
};

std::map<std::string, Reference> read_reference() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/setup/nefa/nefa_reference.txt");
  std::map<std::string, Reference> out;
  Reference* cur = nullptr;
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string key;
    ls >> key;
    if (key == "structure") {
      std::string name, kind;
      ls >> name >> kind;
      cur = &out[name];
      cur->molecular = kind == "molecular";
    } else if (key == "orth" || key == "frac") {
      std::array<double, 3> r{};
      ls >> r[0] >> r[1] >> r[2];
      (key == "orth" ? cur->orth : cur->frac).push_back(r);
    } else if (key == "nsym") {
      ls >> cur->nsym;
    } else if (key == "atom") {
      RefAtom a;
      int index = 0, n = 0;
      ls >> index >> a.label >> a.flag >> n;
      for (int k = 0; k < n; ++k) {
        std::pair<std::string, double> p;
        ls >> p.first >> p.second;
        a.nei.push_back(p);
      }
      cur->atoms.push_back(a);
    } else if (key == "ring") {
      RefRing r;
      int size = 0;
      ls >> size >> r.sigma;
      for (std::string l; ls >> l;) r.labels.push_back(l);
      std::sort(r.labels.begin(), r.labels.end());
      cur->rings.push_back(r);
    }
  }
  return out;
}

// The sections of vq_nefa.out that the reference covers.
struct Listing {
  std::vector<std::array<double, 3>> orth, frac;
  int nsym = 0;
  std::map<std::string, int> number;                           // label -> atom number (atoms read)
  std::map<int, int> flag;                                     // atom number -> occupancy flag
  std::map<int, std::vector<std::pair<std::string, double>>> nei;
  std::vector<RefRing> rings;
};

std::string trim(const std::string& s) { return vq::trimmed(s); }

Listing read_listing(const std::vector<std::string>& lines) {
  Listing l;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& s = lines[i];
    auto rows = [&](std::vector<std::array<double, 3>>& m) {
      for (std::size_t k = 1; k <= 3; ++k) {
        std::istringstream r(lines[i + k]);
        std::array<double, 3> row{};
        r >> row[0] >> row[1] >> row[2];
        m.push_back(row);
      }
    };
    if (s == " Transformation matrix CRYSTAL --> GLOBAL CARTESIAN :") rows(l.orth);
    if (s == " Transformation matrix GLOBAL CARTESIAN --> CRYSTAL :") rows(l.frac);
    if (s.rfind(" Number of symmetry operations = ", 0) == 0) l.nsym = std::stoi(s.substr(33));
    if (s.find("------- fractional -------    ------- Cartesian -------   flag") != std::string::npos) {
      for (std::size_t k = i + 1; k < lines.size() && !trim(lines[k]).empty(); ++k) {
        const std::string& a = lines[k];
        const int n = std::stoi(a.substr(0, 7));
        l.number[trim(a.substr(9, 8))] = n;
        l.flag[n] = std::stoi(a.substr(a.size() - 6));
      }
    }
    if (s.rfind(" Atom # ", 0) == 0) {
      const int j = std::stoi(s.substr(8, 6));
      auto& v = l.nei[j];
      for (std::size_t k = i + 1; k < lines.size() && !trim(lines[k]).empty(); ++k) {
        const std::string& m = lines[k];
        v.emplace_back(trim(m.substr(35)), std::stod(m.substr(13, 11)));
      }
    }
    if (s.rfind(" **********  Found ring # ", 0) == 0) {
      RefRing r;
      std::istringstream w(lines[i + 2]);
      for (std::string lab; w >> lab;) r.labels.push_back(lab);
      std::sort(r.labels.begin(), r.labels.end());
      for (std::size_t k = i + 3; k < lines.size() && lines[k].rfind(" **********", 0) != 0; ++k) {
        if (lines[k].rfind("     Esd atoms from the plane (sigpln) =", 0) == 0) {
          r.sigma = std::stod(lines[k].substr(41, 12));
          break;
        }
        if (lines[k].rfind(" Total rings found", 0) == 0) break;
      }
      l.rings.push_back(r);
    }
  }
  return l;
}

using Pairs = std::vector<std::pair<std::string, double>>;

// Neighbours equal as (label, distance) pairs, distances within 0.0015 A
// (the log shows three decimals).
void expect_same_neighbours(const Pairs& ref, Pairs got, const std::string& who) {
  ASSERT_EQ(got.size(), ref.size()) << who;
  for (const auto& [label, d] : ref) {
    auto it = std::find_if(got.begin(), got.end(),
                           [&](const auto& g) { return g.first == label && std::abs(g.second - d) <= 0.0015; });
    ASSERT_NE(it, got.end()) << who << ": neighbour " << label << " at " << d;
    got.erase(it);
  }
}

class Structures : public nefatest::Runner, public ::testing::WithParamInterface<std::string> {};

TEST_P(Structures, LogMatchesIndependentPackages) {
  static const std::map<std::string, Reference> refs = read_reference();
  const std::string name = GetParam();
  const Reference& ref = refs.at(name);
  set_up_structure(name == "thpp" ? "thpp/thpp" : "nefa/" + name);
  // Networks (whewellite's calcium oxalate) reach the neighbours of every
  // atom only with two cells in each direction, and have too many rings there.
  ASSERT_EQ(run_nefa(ref.molecular ? "FORMAT *vq\nINPUT vq.mas vq.inp\nNCELLS 1\nRINGS 3 8\n"
                                   : "FORMAT *vq\nINPUT vq.mas vq.inp\nNCELLS 2\n"),
            0)
      << get("ERROR");
  const Listing l = read_listing(lines(get("vq_nefa.out")));

  ASSERT_EQ(l.orth.size(), 3u);
  ASSERT_EQ(l.frac.size(), 3u);
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      // pi/180 in single precision moves the eighth decimal.
      EXPECT_NEAR(l.orth[r][c], ref.orth[r][c], 2e-6) << r << c;
      EXPECT_NEAR(l.frac[r][c], ref.frac[r][c], 2e-8) << r << c;
    }
  }
  EXPECT_EQ(l.nsym, ref.nsym);

  ASSERT_EQ(l.number.size(), ref.atoms.size());
  for (const RefAtom& a : ref.atoms) {
    ASSERT_EQ(l.number.count(a.label), 1u) << a.label;
    const int n = l.number.at(a.label);
    EXPECT_EQ(l.flag.at(n), a.flag) << a.label;
    expect_same_neighbours(a.nei, l.nei.at(n), name + " " + a.label);
  }

  if (!ref.molecular) return;
  // Every ring of the bond graph in the size range (one per set of atoms) is
  // found once, with its planarity, and no other: ferrocene's
  // cyclopentadienyl rings as well as the triangles and larger rings through
  // the iron atom.
  std::vector<RefRing> found = l.rings;
  for (const RefRing& r : ref.rings) {
    auto it = std::find_if(found.begin(), found.end(), [&](const RefRing& f) { return f.labels == r.labels; });
    ASSERT_NE(it, found.end()) << name << ": ring " << ::testing::PrintToString(r.labels);
    if (r.labels.size() > 3) {
      EXPECT_NEAR(it->sigma, r.sigma, 1.5e-4);
    }
    found.erase(it);
  }
  EXPECT_TRUE(found.empty()) << name << ": " << found.size() << " rings more than the bond graph holds";
}

INSTANTIATE_TEST_SUITE_P(Nefa, Structures,
                         ::testing::Values("thpp", "ferrocene", "whewellite", "ice_ih", "diamond", "benzene",
                                           "naphthalene"));

}  // namespace
