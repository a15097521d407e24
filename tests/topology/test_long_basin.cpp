// The basin integration of a pair of hydrogen 1s atoms on the finer ray grid:
// both basins together hold the cell's two electrons and fill the cell; and
// the basin of F(1) of thpp's refined model as the program has always
// integrated it.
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

// Every integrated value of the basin to 1e-9 relative, as the program
// found it evaluating one point and following one path at a time: a trial
// point classified otherwise moves the population by some 1e-6.
TEST_F(BasinLong, ThppFluorineAsItHasAlwaysBeenIntegrated) {
  thpp("SIZE napl 2000\nCGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5\nATBP Spheres F(1) 0.2\n"
       "ATBP *atoms F(1) iZFS nvi 30 IRsur 0 *IRSav Rest Debug Phi 16 Th 12 Rad 40 Accur 1.D-3\n");
  const auto r = vqbas();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("vqbas.out");
  struct Value {
    const char* label;
    double x;
  };
  for (const Value& c : {Value{"N", 9.38340262014509E+00}, {"Q", -3.83402620145089E-01},
                         {"L", -8.68332223400436E-04}, {"VNEO", -2.41370481397640E+02},
                         {"FAXA", 2.21208135825932E-01}, {"R(-1)", 2.68189423775155E+01},
                         {"R(+4)", 3.39638333654702E+01}, {"GR(+2)", -4.05425812179540E+01},
                         {"V001", 1.07684679200933E+02}, {"N001", 9.37490718195882E+00},
                         {"VTOT", 1.18866038763496E+02}, {"DX", -2.62630862433526E-02},
                         {"DZ", -1.12075466066162E-01}, {"QXX", -3.76797880972484E+00},
                         {"QYZ", 1.05066730675678E-01}, {"OXYZ", 4.38029121150391E-02},
                         {"HXXYY", -2.54746138529278E+00}, {"IUN", 9.38216502198311E-01}})
    EXPECT_NEAR(value(out, c.label, 1), c.x, 1e-9 * std::abs(c.x)) << c.label;
}

}  // namespace
