// The basin integration of a pair of hydrogen 1s atoms on the finer ray grid:
// both basins together hold the cell's two electrons and fill the cell; and
// the basin of F(1) of thpp's refined model as the program has always
// integrated it, with its ray file's neighbours where the basin meets them.
#include "common/strtools.hpp"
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

  // The ray file's geometry: every other unique atom at its image nearest
  // F(1), found here from the listing's unit cell (fractional coordinates
  // of every cell atom) over the cells around F(1); C(1), bonded to F(1),
  // at 1.361 A.
  const Cell cell = cell_of(out);
  std::vector<std::pair<std::string, Vec3>> table;
  bool in_table = false;
  for (const std::string& l : lines(out)) {
    if (l.rfind("  N. ATOM   ITYP ISQ", 0) == 0) in_table = true;
    if (!in_table) continue;
    std::istringstream row(l);
    int k = 0, parent = 0, isq = 0;
    std::string label;
    Vec3 f{};
    if (row >> k >> label >> parent >> isq >> f[0] >> f[1] >> f[2]) table.push_back({label, f});
    else if (!table.empty()) break;
  }
  ASSERT_FALSE(table.empty());
  std::vector<std::pair<std::string, std::vector<double>>> atoms;
  for (const std::string& l : lines(get("f1_vqbas.rays")))
    if (l.rfind("atom", 0) == 0) atoms.push_back({vq::trimmed(l.substr(70)), numbers(l.substr(4, 64))});
  ASSERT_EQ(atoms.size(), 18u);
  ASSERT_EQ(atoms[0].first, "F(1)");
  const Vec3 f1 = cell.frac({atoms[0].second[0], atoms[0].second[1], atoms[0].second[2]});
  for (std::size_t j = 1; j < atoms.size(); ++j) {
    const std::vector<double>& x = atoms[j].second;
    double nearest = 1e30;
    for (const auto& [label, f] : table) {
      if (label != atoms[j].first) continue;
      for (int a = -2; a <= 2; ++a)
        for (int b = -2; b <= 2; ++b)
          for (int c = -2; c <= 2; ++c) {
            const Vec3 d{f[0] + a - f1[0] - std::round(f[0] - f1[0]), f[1] + b - f1[1] - std::round(f[1] - f1[1]),
                         f[2] + c - f1[2] - std::round(f[2] - f1[2])};
            nearest = std::min(nearest, cell.length(d));
          }
    }
    EXPECT_NEAR(x[3], nearest, 2e-4) << atoms[j].first;
    EXPECT_NEAR(std::hypot(x[0] - atoms[0].second[0], x[1] - atoms[0].second[1], x[2] - atoms[0].second[2]), x[3],
                1e-7)
        << atoms[j].first;
    if (atoms[j].first == "C(1)") EXPECT_NEAR(x[3], 1.3609, 1e-4);
  }
}

}  // namespace
