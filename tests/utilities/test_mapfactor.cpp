// mapfactor: the file name from the argument, scaling the thpp density cube,
// and the usage stops.
#include "utilities/gridscale.hpp"
#include "utilities_fixture.hpp"

namespace {

using namespace utiltest;

TEST(GetFilen, GrdAppendedUnlessPresent) {
  EXPECT_EQ(vq::util::getfilen("rho"), "rho.grd");
  EXPECT_EQ(vq::util::getfilen("rho.grd"), "rho.grd");
  EXPECT_EQ(vq::util::getfilen("RHO.GRD"), "RHO.GRD.grd");
  EXPECT_EQ(vq::util::getfilen("../maps/a_rather_long_directory_name/vq_rho"),
            "../maps/a_rather_long_directory_name/vq_rho.grd");
}

class MapFactor : public UtilDir {};

// The density cube of thpp (vqeval CUBE) scaled by 2, -1 and 0: the header
// stays as it was, every value is scaled.
TEST_F(MapFactor, ScalesTheThppCube) {
  fixture("vq_rho.grd");
  const vq::GridFile in = read_grid("vq_rho.grd");
  const auto header = [](const std::string& text) {
    return text.substr(0, text.find("! Values"));
  };
  for (const auto& [arg, factor] : std::vector<std::pair<std::string, double>>{{"2", 2.0}, {"-1.0", -1.0}, {"0", 0.0}}) {
    const auto r = run("mapfactor", {"vq_rho.grd", arg});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, " Number of grid points read = 1728\n Rescaled values written to gridfile : vq_fact_rho.grd"))
        << r.out;
    EXPECT_EQ(header(get("vq_fact_rho.grd")), header(get("vq_rho.grd")));
    const vq::GridFile out = read_grid("vq_fact_rho.grd");
    ASSERT_EQ(out.values.size(), in.values.size());
    for (std::size_t p = 0; p < in.values.size(); ++p) {
      // Ten significant digits in the file.
      ASSERT_NEAR(out.values[p], factor * in.values[p], 1e-9 * std::abs(in.values[p])) << arg << " point " << p;
    }
  }
  // The argument without .grd names the same file.
  EXPECT_EQ(run("mapfactor", {"vq_rho", "3"}).status, 0);
}

TEST_F(MapFactor, UsageAndStops) {
  write_grid("vq_big.grd", 2, 1, 1, {1e300, 1.0});
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, " USAGE : mapfactor <grid filename>  scale-factor"},
      {{"vq_rho.grd"}, " USAGE : mapfactor <grid filename>  scale-factor"},
      {{"vq_rho.grd", "two"}, " USAGE : mapfactor <grid filename>  scale-factor"},
      {{"vq_rho.grd", "NaN"}, " USAGE : mapfactor <grid filename>  scale-factor"},
      {{"vq_none.grd", "2"}, " >>> Cannot open input gridfile"},
      {{"vq_big.grd", "1e10"}, " >>> The scaled value of grid point 1"},
  };
  for (const Case& c : cases) {
    const auto r = run("mapfactor", c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    // The usage comes before any banner.
    EXPECT_EQ(contains(r.out, "V Q 2 0 2 4"), !contains(c.message, "USAGE")) << r.out;
  }
  put("vq_bad.grd", "3DGRDFIL  0\nnothing else\n");
  const auto r = run("mapfactor", {"vq_bad.grd", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, " >>> Cannot read gridfile\n Grid file vq_bad.grd, line ")) << r.out;
  EXPECT_FALSE(fs::exists("vq_fact_tst.grd"));
}

}  // namespace
