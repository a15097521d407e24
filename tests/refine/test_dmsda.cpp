// The rigid-bond report (DMSDA): a rigid-body molecule in a triclinic cell
// against an independent computation of the mean-square displacements along
// each bond (make_dmsda_reference.py), the report's layout, the window, the
// marks, the rounding of the differences and the continuation lines.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "refine/cellmetric.hpp"
#include "refine/dmsda.hpp"

using namespace vq::refine;

namespace {

const std::string checks = std::string(VQ_FIXTURES_DIR) + "/refine/checks/";

struct AtomIn {
  std::string label;
  int jtf, table;
  std::array<double, 3> x;
  std::array<double, 6> u;
};

class Dmsda : public vqtest::ModelDir {
protected:
  // A model of the given cell and atoms; rcv holds the radius of each table.
  void build(const std::array<double, 6>& cell, const std::vector<AtomIn>& atoms, const std::vector<double>& rcv) {
    make(int(atoms.size()), 0, 1, int(rcv.size()));
    for (int k = 1; k <= 6; ++k) m.metric(k) = cell[std::size_t(k - 1)];
    celm(m, 2, 2);
    m.npar.na = int(atoms.size());
    for (int t = 1; t <= int(rcv.size()); ++t) m.wavefunction.rcv(t) = rcv[std::size_t(t - 1)];
    for (int i = 1; i <= m.npar.na; ++i) {
      const AtomIn& a = atoms[std::size_t(i - 1)];
      m.atoms.label(i) = a.label;
      m.atoms.jtf(i) = a.jtf;
      m.atoms.itbl(i) = a.table;
      for (int k = 1; k <= 3; ++k) m.parame.xyz(i, k) = a.x[std::size_t(k - 1)];
      for (int k = 1; k <= 6; ++k) m.parame.b2(i, k) = a.u[std::size_t(k - 1)];
    }
  }
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

}  // namespace

// The rigid-body molecule: positions, Cartesian tensors and every listed
// pair agree with the independent reference; pairs inside the rigid body
// come out 0 (the rigid-bond test), the atom with its own motion along its
// bond does not.
TEST_F(Dmsda, RigidMoleculeAgainstIndependentReference) {
  std::array<double, 6> cell{};
  std::vector<AtomIn> atoms;
  std::map<double, int> tables;
  std::vector<double> rcv;
  std::ifstream fx(checks + "dmsda_rigid.txt");
  ASSERT_TRUE(fx) << checks;
  for (std::string line; std::getline(fx, line);) {
    const auto w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "CELL") {
      for (std::size_t k = 0; k < 6; ++k) cell[k] = std::stod(w[k + 1]);
    } else if (w[0] == "ATOM") {
      AtomIn a{w[1], std::stoi(w[2]), 0, {}, {}};
      const double r = std::stod(w[3]);
      if (!tables.count(r)) {
        rcv.push_back(r);
        tables[r] = int(rcv.size());
      }
      a.table = tables[r];
      for (std::size_t k = 0; k < 3; ++k) a.x[k] = std::stod(w[4 + k]);
      for (std::size_t k = 0; k < 6; ++k) a.u[k] = std::stod(w[7 + k]);
      atoms.push_back(a);
    }
  }
  build(cell, atoms, rcv);
  dmsda(m);
  const std::string text = listing();
  std::istringstream out(text);
  SCOPED_TRACE(text);

  std::map<std::string, std::vector<double>> pos, ucart;
  struct Pair {
    std::string partner;
    double dist;
    int value;
    bool bond;
  };
  std::map<std::string, std::vector<Pair>> pairs;
  std::vector<std::string> lines;
  for (std::string l; std::getline(out, l);) lines.push_back(l);
  std::size_t k = 0;
  while (k < lines.size() && lines[k].find(" ATOM     ") != 0) ++k;
  std::string last;
  for (++k; k < lines.size() && lines[k][0] != '-'; ++k) {
    const auto w = words(lines[k]);
    if (lines[k][1] != ' ') {
      last = w[0];
      pos[last] = {std::stod(w[1]), std::stod(w[2]), std::stod(w[3])};
    } else {
      for (const auto& s : w) ucart[last].push_back(std::stod(s));
    }
  }
  while (k < lines.size() && lines[k].find(" ATOM-->") != 0) ++k;
  for (++k; k < lines.size() && lines[k][0] != '-'; ++k) {
    const std::string& l = lines[k];
    if (l[1] != ' ') last = words(l.substr(1, 8))[0];
    for (std::size_t p = 9; p + 23 <= l.size(); p += 23)
      pairs[last].push_back({words(l.substr(p + 1, 8))[0], std::stod(l.substr(p + 10, 7)),
                             std::stoi(l.substr(p + 18, 5)), l[p + 9] == '*'});
  }

  std::ifstream ref(checks + "dmsda_reference.txt");
  ASSERT_TRUE(ref);
  int npairs = 0, nzero = 0;
  for (std::string line; std::getline(ref, line);) {
    const auto w = words(line);
    if (w.empty() || w[0][0] == '#') continue;
    if (w[0] == "POS" || w[0] == "UCART") {
      const auto& got = (w[0] == "POS" ? pos : ucart)[w[1]];
      ASSERT_EQ(got.size(), w.size() - 2) << line;
      for (std::size_t c = 0; c < got.size(); ++c) EXPECT_NEAR(got[c], std::stod(w[c + 2]), 5.1e-7) << line;
    } else if (w[0] == "PAIR") {
      ++npairs;
      const auto& list = pairs[w[3]];
      const Pair* p = nullptr;
      for (const auto& q : list)
        if (q.partner == w[4]) p = &q;
      ASSERT_NE(p, nullptr) << line;
      EXPECT_NEAR(p->dist, std::stod(w[5]), 5.1e-5) << line;
      EXPECT_EQ(p->value, std::stoi(w[9])) << line;
      if (p->value == 0) {
        ++nzero;
        EXPECT_LT(std::abs(std::stod(w[8])), 1e-7) << line;  // rigid pair: the reference is 0 too
      }
    }
  }
  EXPECT_EQ(npairs, 11);
  EXPECT_EQ(nzero, 8);
  std::size_t listed = 0;
  for (const auto& [a, l] : pairs) listed += l.size();
  EXPECT_EQ(listed, std::size_t(npairs));  // the isotropic atoms take no part
  EXPECT_EQ(ucart.count("H2"), 0u);
  EXPECT_EQ(pos.size(), atoms.size());
  // Bond marks from the radii: C4-O2 (1.420 <= 0.77 + 0.66) is one, C3-O2 (1.631) is not.
  for (const auto& q : pairs["C4"])
    if (q.partner == "O2") { EXPECT_TRUE(q.bond); }
  for (const auto& q : pairs["C3"])
    if (q.partner == "O2") { EXPECT_FALSE(q.bond); }
}

// Layout on a cubic cell where the Cartesian tensor is U itself: the rounding
// of small differences (0.00006 -> 1, -0.00006 -> -1, 0.00004 -> 0), five
// partners on a line and a continuation line, bond marks, an isotropic
// neighbour left out, and a window closed on both ends at the distance.
// Expected text written by gfortran from the same edit descriptors.
TEST_F(Dmsda, LayoutRoundingAndContinuation) {
  const double c = 0.5, d = 0.125;
  build({12, 12, 12, 90, 90, 90},
        {{"A1", 2, 1, {c, c, c}, {0.01, 0.01, 0.01, 0, 0, 0}},
         {"B1", 2, 1, {c + d, c, c}, {0.01006, 0.01, 0.01, 0, 0, 0}},
         {"B2", 2, 1, {c - d, c, c}, {0.00994, 0.01, 0.01, 0, 0, 0}},
         {"B3", 2, 2, {c, c + d, c}, {0.01, 0.01004, 0.01, 0, 0, 0}},
         {"C1", 1, 2, {c, c, c - d}, {0.01, 0, 0, 0, 0, 0}},
         {"B4", 2, 2, {c, c - d, c}, {0.01, 0.035, 0.01, 0, 0, 0}},
         {"B5", 2, 2, {c, c, c + d}, {0.01, 0.01, 0.0075, 0, 0, 0}}},
        {0.8, 0.6});
  m.cnst.rmdmin = 1.5;
  m.cnst.rmdmax = 1.5;
  dmsda(m);
  const std::string dashes(80, '-');
  const std::string expected =
      " Transformation matrices from crystal system to Cartesian system\n"
      "             Coordinates                        Vibration tensors\n"
      "\n"
      "   12.00000    0.00000    0.00000         1.00000    0.00000    0.00000\n"
      "    0.00000   12.00000    0.00000         0.00000    1.00000    0.00000\n"
      "    0.00000    0.00000   12.00000         0.00000    0.00000    1.00000\n" +
      dashes +
      "\n"
      "           Atomic parameters in Cartesian crystal system\n"
      "\n"
      " ATOM             X          Y          Z          / U(ij)\n"
      " A1           6.000000   6.000000   6.000000\n"
      "              0.010000   0.010000   0.010000   0.000000   0.000000   0.000000\n"
      " B1           7.500000   6.000000   6.000000\n"
      "              0.010060   0.010000   0.010000   0.000000   0.000000   0.000000\n"
      " B2           4.500000   6.000000   6.000000\n"
      "              0.009940   0.010000   0.010000   0.000000   0.000000   0.000000\n"
      " B3           6.000000   7.500000   6.000000\n"
      "              0.010000   0.010040   0.010000   0.000000   0.000000   0.000000\n"
      " C1           6.000000   6.000000   4.500000\n"
      " B4           6.000000   4.500000   6.000000\n"
      "              0.010000   0.035000   0.010000   0.000000   0.000000   0.000000\n"
      " B5           6.000000   6.000000   7.500000\n"
      "              0.010000   0.010000   0.007500   0.000000   0.000000   0.000000\n" +
      dashes +
      "\n"
      "\n"
      "           Differences of Mean-Squares Displacement Amplitudes (DMSDA)\n"
      "                  (1.E4 A**2) along interatomic vectors (*bonds)\n"
      "\n"
      " ATOM-->  ATOM    /  DIST  DMSDA ATOM    /  DIST  DMSDA ATOM    /  DIST  DMSDA\n"
      " A1       B1      * 1.5000     1 B2      * 1.5000    -1 B3        1.5000     0\n"
      "          B4        1.5000   250 B5        1.5000   -25\n" +
      dashes + "\n";
  EXPECT_EQ(listing(), expected);
}

// Rounding half away from zero in units of 1e-4 A^2; values beyond the range
// of int saturate.
TEST(DmsdaUnits, RoundsHalfAwayFromZero) {
  struct Case {
    double d;
    int units;
  } cases[] = {{0.00006, 1}, {-0.00006, -1}, {0.00004, 0}, {-0.00004, 0}, {0.0, 0},
               {0.00016, 2}, {-0.0123, -123}, {0.0125, 125},
               // beyond the range of int: saturated (asterisks in the table)
               {1.2345e8, INT_MAX}, {-1.2345e8, -INT_MAX}, {std::nan(""), INT_MAX}};
  for (const auto& c : cases) EXPECT_EQ(dmsda_units(c.d), c.units) << c.d;
}
