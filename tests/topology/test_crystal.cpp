// Crystal generation and the neighbour search: thpp (P 1 21/n 1) against
// gemmi's neighbour search (make_crystal_reference.py), the centring of the
// molecule, the generation limits, the neighbour-list conventions and the
// generation log.
#include "topology_support.hpp"

#include <fstream>
#include <map>

#include "topology/messages.hpp"

namespace {

using namespace topotest;
using vq::topology::Vqbas;

class Crystal : public TopoDir {
protected:
  // matvq around cell atom k (or the point, k = 0): the entries as
  // (distance in Angstrom from the centre, position in bohr).
  std::vector<std::pair<double, Vec3>> neighbours(int k, double dmax, double dmin, int nmax, int* count = nullptr,
                                                  std::string* listing = nullptr) {
    auto& c = v.crystal;
    c.iatmode = k > 0 ? 1 : 0;
    c.icur = k;
    int n = -7;
    testing::internal::CaptureStdout();
    vq::topology::matvq(v, n, dmax, dmin, nmax);
    const std::string out = testing::internal::GetCapturedStdout();
    if (listing) *listing = out;
    if (count) *count = n;
    std::vector<std::pair<double, Vec3>> list;
    const Vec3 centre = k > 0 ? Vec3{c.xyz(1, k), c.xyz(2, k), c.xyz(3, k)} : Vec3{c.nbxyz(1, 1), c.nbxyz(2, 1), c.nbxyz(3, 1)};
    for (int e = dmin > 0 ? 2 : 1; e <= n; ++e) {
      const Vec3 p{c.nbxyz(1, e), c.nbxyz(2, e), c.nbxyz(3, e)};
      list.push_back({kA0 * std::hypot(p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]), p});
    }
    return list;
  }
  Vqbas v;
};

TEST_F(Crystal, ThppNeighboursAgreeWithGemmi) {
  thpp("SIZE nat 1000 napl 100\nCOMT thpp\n");
  start(v);
  // 68 sites; the mixed N(3)/C(3) site holds both atoms at each of its four
  // positions in the cell (an image of C(3) on an image of N(3) is no repeat).
  EXPECT_EQ(v.crystal.ncell, 72);
  int shared = 0;
  for (int i = 1; i <= v.crystal.ncell; ++i)
    for (int j = i + 1; j <= v.crystal.ncell; ++j) {
      bool same = true;
      for (int a = 1; a <= 3; ++a) {
        const double d = v.crystal.frac(a, i) - v.crystal.frac(a, j);
        same = same && std::abs(d - std::round(d)) < 1e-5;
      }
      if (same) {
        ++shared;
        EXPECT_NE(v.crystal.iz(i), v.crystal.iz(j));
      }
    }
  EXPECT_EQ(shared, 4);
  EXPECT_EQ(v.crystal.nuniq, 18);
  EXPECT_EQ(v.crystal.unique_atoms.size(), 18u);
  std::ifstream ref(std::string(VQ_SOURCE_DIR) + "/tests/topology/crystal_reference.txt");
  std::string line;
  std::getline(ref, line);
  int sites = 0;
  while (std::getline(ref, line)) {
    const auto r = numbers(line);
    ASSERT_GE(r.size(), 4u);
    int k = 0;
    for (int i = 1; i <= v.crystal.ncell && k == 0; ++i) {
      bool same = true;
      for (int a = 0; a < 3; ++a) {
        const double d = v.crystal.frac(a + 1, i) - r[std::size_t(a)];
        same = same && std::abs(d - std::round(d)) < 1e-5;
      }
      if (same) k = i;
    }
    ASSERT_GT(k, 0) << line;
    // Coinciding sites (the mixed one) count once, as in the reference.
    std::vector<std::pair<double, Vec3>> distinct;
    for (const auto& e : neighbours(k, 3.2, 0.001, 999)) {
      bool seen = false;
      for (const auto& d : distinct)
        seen = seen || std::hypot(e.second[0] - d.second[0], e.second[1] - d.second[1], e.second[2] - d.second[2]) < 1e-6;
      if (!seen) distinct.push_back(e);
    }
    ASSERT_EQ(distinct.size(), std::size_t(r[3])) << line;
    for (std::size_t q = 0; q < distinct.size(); ++q) EXPECT_NEAR(distinct[q].first, r[4 + q], 2e-6) << line;
    ++sites;
  }
  EXPECT_EQ(sites, 68);
}

// The image of a cell atom nearest a point, in magnesite's rhombohedral
// cell (47.36 degrees, where the rounded fractional difference is often not
// the nearest image): the distance of every image over five cells each way,
// for points across the cell and beyond it.
TEST_F(Crystal, NearestImageInAnObliqueCell) {
  topology_fixture("magnesite", "SIZE napl 2000\n");
  start(v);
  const auto& c = v.crystal;
  for (const Vec3& f : {Vec3{0.1, 0.2, 0.3}, Vec3{0.9, 0.05, 0.95}, Vec3{-0.7, 1.4, 0.5}, Vec3{2.3, -1.6, 0.1},
                        Vec3{0.5, 0.5, -0.45}}) {
    const Vec3 p = vq::topology::tocar(c, f);
    for (int k = 1; k <= c.ncell; ++k) {
      double best = 1e30;
      for (int i = -5; i <= 5; ++i)
        for (int j = -5; j <= 5; ++j)
          for (int l = -5; l <= 5; ++l) {
            const Vec3 x = vq::topology::tocar(c, {c.frac(1, k) + i + std::floor(f[0]), c.frac(2, k) + j + std::floor(f[1]),
                                                   c.frac(3, k) + l + std::floor(f[2])});
            best = std::min(best, std::hypot(x[0] - p[0], x[1] - p[1], x[2] - p[2]));
          }
      const vq::topology::AtomImage im = vq::topology::nearest_image(c, k, p);
      EXPECT_NEAR(im.dist, best, 1e-12) << k << " at " << f[0] << " " << f[1] << " " << f[2];
      const Vec3 x = vq::topology::tocar(c, {c.frac(1, k) + im.cell[0], c.frac(2, k) + im.cell[1], c.frac(3, k) + im.cell[2]});
      EXPECT_NEAR(std::hypot(x[0] - im.xyz[0], x[1] - im.xyz[1], x[2] - im.xyz[2]), 0.0, 1e-12);
    }
  }
}

TEST_F(Crystal, MoleculeIsCentredByWholeCells) {
  for (const auto& [x, want] : {std::pair{0.7, 0.7}, {1.7, 0.7}, {-0.7, 0.3}, {-1.7, 0.3}, {0.2, 0.2}}) {
    vq::units().close_all();
    vq::common().mf = {};
    hydrogens({}, {{x, 0.25, 0.25}}, "");
    Vqbas w;
    start(w);
    EXPECT_NEAR(w.model.fractionalxyz.xf(1), want, 1e-12) << x;
    EXPECT_EQ(w.model.atoms.natoms, 8) << x;  // two copies along each axis within -0.5..1.5
  }
}

TEST_F(Crystal, GenerationLimits) {
  // An atom at 0.25: images at -0.75 (the lower limit: kept) and 1.25 (the
  // upper one: rejected); limits given the wrong way round are exchanged.
  // A cut-off of 0.001 A moves the limits 0 and 1 out by 0.0001 only.
  for (const char* cgen : {"MPAR 0.001 0.005\nCGEN -0.75 1.25 0 1 0 1\n", "MPAR 0.001 0.005\nCGEN 1.25 -0.75 1 0 1 0\n"}) {
    vq::units().close_all();
    vq::common().mf = {};
    hydrogens({}, {{0.25, 0.25, 0.25}}, cgen);
    Vqbas w;
    start(w);
    ASSERT_EQ(w.model.atoms.natoms, 2) << cgen;
    EXPECT_DOUBLE_EQ(w.model.fractionalxyz.xf(2), -0.75);
    EXPECT_EQ(w.model.labels.atlab(2).substr(0, 7), "X1_H(1)");
    EXPECT_EQ(w.model.vqaply1.isj(2, 1), 1);
  }
}

TEST_F(Crystal, NeighbourListConventions) {
  // H(1) with neighbours at 2.0 and 2.00001 A (one shell), H(4) at 2.0001 A
  // from H(3) (a shell of its own), in a 20 A cell.
  hydrogens({20, 20, 20, 90, 90, 90},
            {{0.3, 0.3, 0.3}, {0.4, 0.3, 0.3}, {0.3, 0.4000005, 0.3}, {0.3, 0.3, 0.400005}}, "");
  start(v);
  int count = 0;
  std::string listing;
  auto list = neighbours(1, 2.5, 0.001, 10, &count, &listing);
  ASSERT_EQ(count, 4);  // the centre and three neighbours
  EXPECT_NEAR(list[0].first, 2.0, 1e-9);
  EXPECT_NEAR(list[1].first, 2.00001, 1e-9);
  EXPECT_NEAR(list[2].first, 2.0001, 1e-9);
  const auto shells = lines(listing);
  ASSERT_EQ(shells.size(), 2u) << listing;
  EXPECT_EQ(shells[0].substr(0, 28), "   1 H(1)       2     2.0000");
  EXPECT_EQ(shells[1].substr(0, 28), "   1 H(1)       1     2.0001");
  EXPECT_EQ(v.crystal.nbpar(2), 2);
  EXPECT_EQ(v.crystal.nbtr(1, 2), 0);

  // A negative dmin keeps the centre atom itself, first.
  list = neighbours(1, 2.5, -1e-10, 10, &count);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(list[0].first, 0.0);
  // nmax 1: count 1, the list untouched; dmin 0: nothing stored, count kept.
  neighbours(1, 2.5, 0.001, 1, &count);
  EXPECT_EQ(count, 1);
  neighbours(1, 2.5, 0.0, 10, &count);
  EXPECT_EQ(count, -7);
  // Around a point, only the centre within reach: count 1, the point first.
  for (int a = 1; a <= 3; ++a) v.crystal.nbxyz(a, 1) = 5.0 / kA0;
  list = neighbours(0, 1.0, 0.001, 10, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(v.crystal.nbxyz(1, 1), 5.0 / kA0);
  // The image of H(1) in the next cell along a: its parent is the cell atom
  // H(1), its translation (1, 0, 0).
  list = neighbours(1, 20.0, 0.001, 999, &count);
  int next = 0;
  for (int e = 2; e <= count; ++e)
    if (v.crystal.nbtr(1, e) == 1 && v.crystal.nbtr(2, e) == 0 && v.crystal.nbtr(3, e) == 0 && v.crystal.nbpar(e) == 1) {
      EXPECT_NEAR(v.crystal.nbxyz(1, e), 26.0 / kA0, 1e-9);
      ++next;
    }
  EXPECT_EQ(next, 1);
}

TEST_F(Crystal, GenerationLogAndFullArrays) {
  hydrogens({}, {{0.25, 0.25, 0.25}}, "DEBG *symeqv deriv check\nMPAR 0.001 0.005\nCGEN 0 1 0 1 -0.75 1\n");
  start(v);
  const std::string log = get("gen_eq.log");
  EXPECT_NE(log.find(" SUBROUTINE TO GENERATE SYMMETRY_EQUIVALENT ATOMS"), std::string::npos);
  EXPECT_NE(log.find("    2  1  X1_H(1)      0.250000   0.250000  -0.750000 <- atom accepted"), std::string::npos) << log;
  EXPECT_NE(log.find(" This sym.-equiv. of H(1)     is out of limits: xyz(fra)=   1.250000   0.250000   0.250000"),
            std::string::npos);
  EXPECT_NE(log.find(" Total atoms in the array :        2"), std::string::npos) << log;

  // Two atoms of one label, and a block larger than the atom arrays.
  vq::units().close_all();
  vq::common().mf = {};
  hydrogens({}, {{0.25, 0.25, 0.25}, {0.5, 0.5, 0.5}}, "");
  put("vq.inp", [&] {
    std::string t = get("vq.inp");
    t.replace(t.find("H(2)"), 4, "H(1)");
    return t;
  }());
  Vqbas w;
  EXPECT_NE(fatal([&] { start_steps(w); }).find(" ERROR *** Gen_Eq *** TWO ATOMS OF THE PARAMETER FILE ARE LABELLED H(1)"),
            std::string::npos);
  vq::units().close_all();
  vq::common().mf = {};
  hydrogens({}, {{0.25, 0.25, 0.25}}, "SIZE NAT 5\n");
  Vqbas x;
  EXPECT_NE(fatal([&] { start_steps(x); }).find(" ERROR *** Gen_Eq *** Increase parameter nat in vq master file"),
            std::string::npos);
}

}  // namespace
