// The basin integration of a pair of hydrogen 1s atoms on the finer ray grid:
// both basins together hold the cell's two electrons and fill the cell.
#include "topology_support.hpp"

namespace {

using namespace topotest;

class BasinLong : public TopoDir {};

double value(const std::string& text, const std::string& label, int k) {
  const std::string head(std::string(15 - label.size(), ' ') + label + " ");
  for (const std::string& l : lines(text))
    if (l.size() == 38 && l.compare(0, 16, head) == 0 && --k == 0) return std::stod(l.substr(16));
  return NAN;
}

TEST_F(BasinLong, PairOnTheFineGridFillsTheCell) {
  hydrogens({6, 6, 6, 90, 90, 90}, {{0.4, 0.5, 0.5}, {0.6, 0.5, 0.5}},
            "MPAR rcut 6.0 dstep 0.005\nATBP SPHERES H(1) 0.2 H(2) 0.2\n"
            "ATBP *ATOMS ALL IZFS nvi 26 IRsur 0 IRSav Rest Debug Phi 32 Th 24 Rad 40 Accur 1.D-3\n");
  const auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");
  const double cell = std::pow(6.0 / kA0, 3);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_NEAR(value(out, "N", k), 1.0, 1e-3) << k;
    EXPECT_LT(std::abs(value(out, "L", k)), 1e-3) << k;
    // The kinks of the ray length at the basin's edges cost the angular
    // rule a few per cent of the volume.
    EXPECT_NEAR(value(out, "VTOT", k), cell / 2, 0.05 * cell / 2) << k;
  }
  EXPECT_TRUE(fs::exists("h1_vqbas.rays"));
  EXPECT_TRUE(fs::exists("h2_vqbas.rays"));
}

}  // namespace
