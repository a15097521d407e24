// The direct summation of vqmaps: the three-level sum with its phase
// recurrences against the folded terms summed point by point, and the maps
// of thpp (a plane through a ring, a box around the molecule, a plane
// perpendicular to a bond, sections of the crystal-axes grid) against the
// float64 sums and the FFT of numpy (tests/maps/make_thpp_reference.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../refine/run_program.hpp"
#include "common/error.hpp"
#include "common/gridio.hpp"
#include "common/units.hpp"
#include "maps/fmsum.hpp"
#include "maps_fixture.hpp"

using namespace vq::vqmaps;
namespace fs = std::filesystem;

namespace {

const std::string fixtures = std::string(VQ_FIXTURES_DIR) + "/maps/fourier/";

// The folded terms of the records summed at one point (x along the
// permuted axes), B terms left out for a centrosymmetric crystal.
double brute(const std::vector<OctantRecord>& recs, const std::array<double, 3>& x, bool centro, double volume) {
  double s = 0;
  for (const OctantRecord& r : recs) {
    const double X = 2 * M_PI * r.hkl[0] * x[0], Y = 2 * M_PI * r.hkl[1] * x[1], Z = 2 * M_PI * r.hkl[2] * x[2];
    const double cX = std::cos(X), sX = std::sin(X), cY = std::cos(Y), sY = std::sin(Y), cZ = std::cos(Z),
                 sZ = std::sin(Z);
    const auto& c = r.c;
    const double b = centro ? 0.0 : 1.0;
    s += c[0] * cX * cY * cZ + c[1] * cX * sY * sZ + c[2] * sX * cY * sZ + c[3] * sX * sY * cZ +
         b * (c[4] * cX * cY * sZ + c[5] * cX * sY * cZ + c[6] * sX * cY * cZ + c[7] * sX * sY * sZ);
  }
  return 2 * s / volume;
}

// Octant records with every index up to n, in tape order, the
// coefficients that an index of 0 rules out set to 0.
std::vector<OctantRecord> records(int n1, int n2, int n3, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> u(-5, 5);
  std::vector<OctantRecord> out;
  for (int h = 0; h <= n1; ++h)
    for (int k = 0; k <= n2; ++k)
      for (int l = 0; l <= n3; ++l) {
        if (gen() % 3 == 0) continue;
        OctantRecord r;
        r.hkl = {h, k, l};
        for (float& c : r.c) c = u(gen);
        const bool H = h != 0, K = k != 0, L = l != 0;
        const std::array<bool, 8> keep = {true, K && L, H && L, H && K, L, K, H, H && K && L};
        for (std::size_t i = 0; i < 8; ++i)
          if (!keep[i]) r.c[i] = 0;
        out.push_back(r);
      }
  return out;
}

TEST(SectionSum, ThreeLevelsWithRecurrencesEqualThePointwiseSum) {
  struct Case {
    std::string name;
    std::array<double, 3> dx, dy;
    bool centro;
  };
  const std::vector<Case> cases = {
      {"general plane", {0.013, -0.021, 0.034}, {-0.027, 0.008, 0.019}, false},
      {"centrosymmetric", {0.013, -0.021, 0.034}, {-0.027, 0.008, 0.019}, true},
      {"flat first axis", {0.0, 0.031, -0.012}, {0.0, 0.017, 0.025}, false},
      {"flat second axis", {0.022, 0.0, 0.03}, {-0.015, 0.0, 0.02}, false},
      {"flat third axis", {0.025, 0.01, 0.0}, {0.0, 0.025, 0.0}, false},
      {"crystal axes", {0.025, 0.0, 0.0}, {0.0, 0.0, 0.025}, true},
  };
  const std::vector<OctantRecord> recs = records(4, 5, 6, 9);
  const double volume = 812.5;
  const int nx = 17, ny = 13;
  const std::array<double, 3> p{0.137, -0.42, 0.261};
  SectionSum sum(nx, ny, 5, 6);
  for (const Case& k : cases) {
    sum.start(p, k.dx, k.dy, k.centro);
    for (const OctantRecord& r : recs) sum.add(r);
    const std::vector<double> rho = sum.finish(volume);
    double worst = 0;
    for (int iy = 0; iy < ny; ++iy)
      for (int ix = 0; ix < nx; ++ix) {
        std::array<double, 3> x{};
        for (std::size_t c = 0; c < 3; ++c) x[c] = p[c] + ix * k.dx[c] + iy * k.dy[c];
        const double want = brute(recs, x, k.centro, volume);
        worst = std::max(worst, std::abs(rho[std::size_t(iy * nx + ix)] - want));
      }
    EXPECT_LT(worst, 1e-12) << k.name;
  }
}

TEST(SectionSum, OriginTermAloneAndTheThirdIndexAlone) {
  SectionSum sum(5, 4, 1, 3);
  OctantRecord f000;
  f000.c[0] = 211.0f;
  sum.start({0.1, 0.2, 0.3}, {0.05, 0.02, 0.01}, {0.01, 0.03, 0.04}, false);
  sum.add(f000);
  for (double v : sum.finish(1000.0)) EXPECT_DOUBLE_EQ(v, 2 * 211.0 / 1000.0);

  // The 0 0 l row: the map varies with the third coordinate only.
  std::vector<OctantRecord> row;
  for (int l = 0; l <= 3; ++l) {
    OctantRecord r;
    r.hkl = {0, 0, l};
    r.c[0] = float(1 + l);
    r.c[4] = l != 0 ? 0.5f : 0.0f;
    row.push_back(r);
  }
  sum.start({0.1, 0.2, 0.3}, {0.05, 0.02, 0.0}, {0.01, 0.03, 0.0}, false);
  for (const auto& r : row) sum.add(r);
  const std::vector<double> rho = sum.finish(1000.0);
  for (double v : rho) EXPECT_NEAR(v, rho[0], 1e-14);
  EXPECT_NEAR(rho[0], brute(row, {0.1, 0.2, 0.3}, false, 1000.0), 1e-14);
}

TEST(SectionSum, IndexBeyondTheTablesIsAnError) {
  SectionSum sum(2, 2, 3, 3);
  sum.start({0, 0, 0}, {0.1, 0.1, 0.1}, {0.2, 0.2, 0.2}, false);
  OctantRecord r;
  r.hkl = {1, 4, 1};
  EXPECT_THROW(sum.add(r), vq::Error);
}

// ----------------------------------------------------------------- thpp --

class Maps : public vqtest::ScratchDir {
protected:
  vq::GridFile run_map(const std::string& section, int& status) {
    for (const auto& f : files()) fs::remove(f);
    put("vq.mas", get(fixtures + "thpp.mas") + "   MODULE *VQMAPS\n" + section + "   END VQMAPS\n");
    fs::copy_file(fixtures + "vq.fou", "vq.fou");
    fs::copy_file(fixtures + "vq.res", "vq.res");
    const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqmaps", {"THPP"});
    status = r.status;
    listing = get("vq_maps.out");
    EXPECT_EQ(vq::vqopen(40, "vq_maps.grd", "OLD", "FORMATTED", 0), 0) << r.out;
    vq::GridFile g = vq::rgrid(40);
    vq::units().close(40);
    return g;
  }
  std::string listing;
};

TEST_F(Maps, ThppMapsEqualTheSumsOfNumpy) {
  const auto maps = vqtest::reference_maps();
  ASSERT_EQ(maps.size(), 4u);
  for (const auto& m : maps) {
    std::string section = m.section;
    if (m.name == "ring") section.replace(section.find("*fmod1"), 6, "*fmod1 *print");
    int status = -1;
    const vq::GridFile g = run_map(section, status);
    EXPECT_EQ(status, 0) << m.name;
    ASSERT_EQ((std::array<int, 3>{g.nx, g.ny, g.nz}), (std::array<int, 3>{m.nx, m.ny, m.nz})) << m.name;
    ASSERT_EQ(g.values.size(), m.values.size());
    double worst = 0, largest = 0;
    for (std::size_t i = 0; i < m.values.size(); ++i) {
      worst = std::max(worst, std::abs(g.values[i] - m.values[i]));
      largest = std::max(largest, std::abs(m.values[i]));
    }
    // The coefficients pass through 32-bit reals on the way.
    EXPECT_LT(worst, 1e-5) << m.name;
    EXPECT_GT(largest, 0.2) << m.name;
    EXPECT_TRUE(fs::exists(m.nz == 1 ? "vqgrid_2D_MAPS.matrix" : "vqgrid_3D_MAPS.matrix")) << m.name;
    EXPECT_EQ(g.first_word, m.nz == 1 ? "2DGRDFIL" : "3DGRDFIL");
    if (m.name == "ring") {
      // Marked points first, then the atoms of the parameter file not used as points.
      ASSERT_EQ(g.objects.size(), 18u);
      EXPECT_EQ(g.objects[0].label, "C(4)");
      EXPECT_EQ(g.objects[0].type, "ATOM");
      // The window of -3 to 3 A is centred on the three atoms of the plane:
      // the header's origin line, the centre of the nodes in the frame of
      // the atoms, is their centroid; the dimensions span the 41 nodes.
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(g.origin[c], 0.0) << c;
        EXPECT_NEAR((g.objects[0].pos[c] + g.objects[1].pos[c] + g.objects[2].pos[c]) / 3, 0.0, 1e-4) << c;
      }
      EXPECT_EQ(g.dims, (std::array<double, 3>{6.0, 6.0, 0.0}));
      EXPECT_NE(listing.find("***** FPRINT"), std::string::npos);
      EXPECT_NE(listing.find(" **********  Section no. 1 **********"), std::string::npos);
    }
    if (m.name == "crystal") {
      EXPECT_TRUE(g.objects.empty());
      EXPECT_NE(listing.find("     Section group no.  5    z = 0.350\n"), std::string::npos);
    }
    if (m.name == "box") {
      EXPECT_EQ(g.objects.size(), 15u);  // no point marked
      EXPECT_NE(listing.find(" Function values range from"), std::string::npos);
    }
  }
}

}  // namespace
