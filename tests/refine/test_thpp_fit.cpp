// The whole input stage on real data: the set-up engine turns the thpp
// SHELX files into vq.mas, vq.inp and vq.hkl, and vqfit reads them through
// the model preliminaries and the reflection reader; the counts and the
// largest sin(theta)/lambda are checked against the reflection file itself.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "../common/scratch_dir.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;

namespace {

class ThppFit : public vqtest::ScratchDir {
protected:
  void setup() {
    const std::string dir = std::string(VQ_FIXTURES_DIR) + "/thpp/";
    fs::copy_file(dir + "thpp.ins", "shelx.ins");
    fs::copy_file(dir + "thpp.hkl", "shelx.hkl");
    ASSERT_EQ(vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqseteng", {"THPP", "shelx"}).status, 0);
  }
};

// sin(theta)/lambda of h k l for the cell a b c alpha beta gamma (degrees),
// from the reciprocal metric of the textbook formulas.
double stol(const std::array<double, 6>& c, double h, double k, double l) {
  const double d = M_PI / 180.0;
  const double ca = std::cos(c[3] * d), cb = std::cos(c[4] * d), cg = std::cos(c[5] * d);
  const double sa = std::sin(c[3] * d), sb = std::sin(c[4] * d), sg = std::sin(c[5] * d);
  const double v = c[0] * c[1] * c[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double as = c[1] * c[2] * sa / v, bs = c[0] * c[2] * sb / v, cs = c[0] * c[1] * sg / v;
  const double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg), cgs = (ca * cb - cg) / (sa * sb);
  const double q = h * h * as * as + k * k * bs * bs + l * l * cs * cs + 2 * h * k * as * bs * cgs +
                   2 * h * l * as * cs * cbs + 2 * k * l * bs * cs * cas;
  return std::sqrt(q) / 2.0;
}

}  // namespace

TEST_F(ThppFit, ReadsTheReflectionsOfTheSetUp) {
  setup();
  std::array<double, 6> cell{};
  {
    std::istringstream mas(get("vq.mas"));
    std::string line;
    while (std::getline(mas, line))
      if (line.rfind("CELL", 0) == 0) {
        std::istringstream in(line.substr(4));
        for (double& x : cell) in >> x;
        break;
      }
  }
  int n = 0, negative = 0;
  double smax = 0.0;
  {
    std::istringstream hkl(get("vq.hkl"));
    std::string line;
    std::getline(hkl, line);
    int h, k, l, isc;
    double f, s;
    while (hkl >> h >> k >> l >> isc >> f >> s) {
      ++n;
      negative += f < 0;
      smax = std::max(smax, stol(cell, h, k, l));
    }
  }
  ASSERT_GT(n, 14000);
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {"THPP"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string out = get("vq_fit.out");
  // The section's SKIP card has SIGOBS from 0: negative observations fail
  // both the OBS and the SIGOBS test.
  char counts[200];
  std::snprintf(counts, sizeof counts,
                "  Reflections stored: %8d  flagged: %8d  (OBS %8d, SIGOBS %8d, SINTHL        0)\n", n, negative,
                negative, negative);
  EXPECT_NE(out.find(counts), std::string::npos) << counts << out;
  char maxline[80];
  std::snprintf(maxline, sizeof maxline, "  Max[ sin(theta)/lambda ] = %9.5f\n", smax);
  EXPECT_NE(out.find(maxline), std::string::npos) << maxline;
  EXPECT_NE(out.find(" Number of cycles : -10 - Scale factor refinement"), std::string::npos);

  // The same structure under TEST stops after the local axes.
  std::string mas = get("vq.mas");
  mas.replace(mas.find("based_on F test"), 15, "based_on F *test");
  put("vq.mas", mas);
  const auto t = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqfit", {"THPP"});
  EXPECT_EQ(t.status, 0) << t.out;
  EXPECT_NE(t.out.find(" * * * STOP - Input TEST was requested * * *"), std::string::npos);
  const std::string listing = get("vq_fit.out");
  EXPECT_NE(listing.find("Atomic site coordinate systems"), std::string::npos);
  EXPECT_EQ(listing.find("Reflections stored"), std::string::npos);
  EXPECT_TRUE(fs::exists("vq_scat_c.out"));
}
