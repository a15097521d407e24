// vqmaps on the whole default crystal-axes grid of thpp (41 x 41 points,
// 40 sections): the grid against the extremes and RMS of the FFT of the
// same coefficients (tests/maps/thpp_reference.txt), the printed map of
// every section.  test_maps_sum.cpp compares five of the sections point
// by point.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "../refine/run_program.hpp"
#include "common/fortran_format.hpp"
#include "common/gridio.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"
#include "maps_fixture.hpp"

namespace fs = std::filesystem;

namespace {

const std::string fixtures = std::string(VQ_FIXTURES_DIR) + "/maps/fourier/";

class LongMaps : public vqtest::ScratchDir {};

TEST_F(LongMaps, DefaultGridOfThppAgreesWithTheFft) {
  put("vq.mas", get(fixtures + "thpp.mas") + "   MODULE *VQMAPS\nSELECT *fobs *fmod1 *print\nGRID\n   END VQMAPS\n");
  fs::copy_file(fixtures + "vq.fou", "vq.fou");
  fs::copy_file(fixtures + "vq.res", "vq.res");
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqmaps", {"THPP"});
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(vq::vqopen(40, "vq_maps.grd", "OLD", "FORMATTED", 0), 0);
  const vq::GridFile g = vq::rgrid(40);
  ASSERT_EQ((std::array<int, 3>{g.nx, g.ny, g.nz}), (std::array<int, 3>{41, 41, 40}));
  double lo = 1e9, hi = -1e9, sq = 0;
  for (double v : g.values) {
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sq += v * v;
  }
  const double rms = std::sqrt(sq / double(g.values.size()));
  EXPECT_NEAR(lo, vqtest::reference_number("crystal_grid_min"), 1e-5);
  EXPECT_NEAR(hi, vqtest::reference_number("crystal_grid_max"), 1e-5);
  EXPECT_NEAR(rms, vqtest::reference_number("crystal_grid_rms"), 1e-6);
  // The sections of the reference, k = 10 .. 14.
  const auto maps = vqtest::reference_maps();
  const auto& crystal = maps.back();
  ASSERT_EQ(crystal.name, "crystal");
  const std::size_t plane = 41 * 41;
  double worst = 0;
  for (std::size_t i = 0; i < crystal.values.size(); ++i)
    worst = std::max(worst, std::abs(g.values[10 * plane + i] - crystal.values[i]));
  EXPECT_LT(worst, 1e-5);

  const std::string listing = get("vq_maps.out");
  EXPECT_NE(listing.find(vq::ff::format("(1x,'Function values range from',f10.3,' to ',f10.3,2x,'RMS = ',f8.3)", lo, hi,
                                        rms)),
            std::string::npos);
  EXPECT_NE(r.out.find(" Function values range from"), std::string::npos);
  EXPECT_NE(listing.find("     Section group no. 40    z = 0.975\n"), std::string::npos);
  EXPECT_NE(listing.find(" **********  Section no.40 **********"), std::string::npos);
}

}  // namespace
