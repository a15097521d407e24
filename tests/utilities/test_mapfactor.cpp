// mapfactor: the file name from the argument, scaling the thpp density cube,
// the usage stops, and damaged grid files.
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
  for (const auto& [arg, factor] :
       std::vector<std::pair<std::string, double>>{{"2", 2.0}, {"-1.0", -1.0}, {"0", 0.0}, {" 1.5d0 ", 1.5}}) {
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

// The grid files of vqrsd, vqprb and vqbas, each in its writer's layout:
// every value scaled as the file holds it, the points and the objects kept.
TEST_F(MapFactor, ScalesTheGridsOfEveryWriter) {
  for (const WriterGrid& w : writer_grids) {
    SCOPED_TRACE(w.file);
    fixture(w.file, "", "utilities/grids");
    const auto r = run("mapfactor", {w.file, "-2.5"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string out = std::string("vq_fact_") + w.tag + ".grd";
    EXPECT_TRUE(contains(r.out, " Rescaled values written to gridfile : " + out)) << r.out;
    const GridText in = grid_text(get(w.file)), res = grid_text(get(out));
    EXPECT_EQ(res.counts, in.counts);
    ASSERT_EQ(res.values.size(), in.values.size());
    for (std::size_t p = 0; p < in.values.size(); ++p) {
      ASSERT_NEAR(res.values[p], -2.5 * in.values[p], 2.5e-9 * std::abs(in.values[p])) << "point " << p;
    }
    ASSERT_EQ(res.objects.size(), in.objects.size());
    for (std::size_t o = 0; o < in.objects.size(); ++o) {
      EXPECT_EQ(res.objects[o].first, in.objects[o].first);
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(res.objects[o].second[k], in.objects[o].second[k], 5e-6);
    }
  }
}

TEST_F(MapFactor, UsageAndStops) {
  write_grid("vq_big.grd", 2, 1, 1, {1e300, 1.0});
  struct Case {
    std::vector<std::string> args;
    const char* message;
    bool usage;
  };
  // The usage line, then what is wrong with the command line.
  const std::string usage = " USAGE : mapfactor <grid filename>  scale-factor\n ";
  const Case cases[] = {
      {{}, "2 arguments needed, 0 given", true},
      {{"vq_rho.grd"}, "2 arguments needed, 1 given", true},
      {{"vq_rho.grd", "two"}, "The scale factor 'two' (argument 2) is no number", true},
      {{"vq_rho.grd", "NaN"}, "The scale factor 'NaN' (argument 2) is no finite number", true},
      {{"vq_rho.grd", "-inf"}, "The scale factor '-inf' (argument 2) is no finite number", true},
      {{"vq_rho.grd", " "}, "The scale factor (argument 2) is blank", true},
      {{"vq_rho.grd", ","}, "The scale factor ',' (argument 2) is no number", true},
      // One number, the argument as a whole: a list would give its first item.
      {{"vq_rho.grd", "1,5"}, "The scale factor '1,5' (argument 2) is no number", true},
      {{"vq_rho.grd", "1 5"}, "The scale factor '1 5' (argument 2) is no number", true},
      {{"vq_rho.grd", "3*2"}, "The scale factor '3*2' (argument 2) is no number", true},
      {{"vq_rho.grd", "2/"}, "The scale factor '2/' (argument 2) is no number", true},
      {{"vq_none.grd", "2"}, " >>> Cannot open input gridfile", false},
      {{"vq_big.grd", "1e10"}, " >>> The scaled value of grid point 1", false},
  };
  for (const Case& c : cases) {
    const auto r = run("mapfactor", c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, c.usage ? usage + c.message : std::string(c.message))) << r.out;
    // The usage comes before any banner.
    EXPECT_EQ(contains(r.out, "V Q 2 0 2 4"), !c.usage) << r.out;
  }
  // A directory in place of the grid file is named with the reason.
  fs::create_directory("vq_dir.grd");
  const auto d = run("mapfactor", {"vq_dir.grd", "2"});
  EXPECT_EQ(d.status, 1);
  EXPECT_TRUE(contains(d.out, " >>> Cannot open input gridfile vq_dir.grd (status 21: Is a directory)")) << d.out;
  put("vq_bad.grd", "3DGRDFIL  0\nnothing else\n");
  const auto r = run("mapfactor", {"vq_bad.grd", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, " >>> Cannot read gridfile\n Grid file vq_bad.grd, line ")) << r.out;
  EXPECT_FALSE(fs::exists("vq_fact_tst.grd"));
}

// Damaged variants of the thpp density map (41 x 41 points): each stops
// with status 1 and a message naming the file and the line or value, and
// the result of the run before it stays as it was.
TEST_F(MapFactor, DamagedGridsKeepTheOlderResult) {
  using vqtest::replaced;
  const std::string grd = fixture_text("map_rho.grd");
  const std::string counts = "             41             41              1";
  const auto with_counts = [&](const char* c) { return replaced(grd, counts, c); };
  const vqtest::ProgramRun p("mapfactor", {"vq_rho.grd", "2"}, {{"vq_rho.grd", grd}}, {}, {});
  const char* cannot = " >>> Cannot read gridfile\n Grid file vq_rho.grd, line ";
  vqtest::expect_refused(
      p,
      {
          {"header says 20 x 20, the file holds 41 x 41",
           {{"vq_rho.grd", with_counts("             20             20              1")}}, {},
           {cannot, "line 34: the row of nx = 20 values goes on after value 20"}},
          {"rows shorter than the header's nx",
           {{"vq_rho.grd", with_counts("             42             41              1")}}, {},
           {"line 37: value 42 of a row of nx = 42 values is missing"}},
          {"a row more than the header's ny",
           {{"vq_rho.grd", with_counts("             41             40              1")}}, {},
           {"line 311: values go on after the nx ny nz = 41 40 1 points of the header"}},
          // 0 points along z count one, as along y: the plane is missing.
          {"a header without its values",
           {{"vq_rho.grd", replaced(vqtest::cut_before(grd, "! Values") + "! Values\n", counts,
                                    "             41             41              0")}},
           {}, {cannot, "line 30: end of file before the values of the nx ny nz = 41 41 0 points of the header"}},
          {"a value that is no number", {{"vq_rho.grd", replaced(grd, "  0.6711521405E-02", "               NaN")}},
           {}, {cannot, "line 31: value 1 of its row has no finite value"}},
          {"an origin that is no number",
           {{"vq_rho.grd", replaced(grd, "\n     0.0000         0.0000", "\n        NaN         0.0000")}}, {},
           {"line 6: the origin has no finite value"}},
          {"an object position too wide for its field",
           {{"vq_rho.grd", replaced(grd, "F(1)      -1.14616", "F(1)       1.0E+05")}}, {},
           {"line 10: object 1 F(1): the position 1.00000E+05 does not fit its field (F10.5)"}},
          {"a connection to an object the file does not hold",
           {{"vq_rho.grd", replaced(grd, "! Connections\n         0", "! Connections\n         1\n    1   99")}}, {},
           {"line 30: connection 1 names object 99, outside [1, 18]"}},
          {"an identifier that names a directory", {{"vq_rho.grd", replaced(grd, "THPP     RHO", "THPP     ../")}},
           {}, {" >>> The identifier '../' in line 2 of vq_rho.grd is no plain name"}},
          {"an identifier with a path separator", {{"vq_rho.grd", replaced(grd, "THPP     RHO", "THPP     a/b")}},
           {}, {" >>> The identifier 'a/b' in line 2 of vq_rho.grd is no plain name"}},
          {"a file cut within its last number", {{"vq_rho.grd", grd.substr(0, grd.size() - 4)}}, {},
           {cannot, "line 317: the file ends within this line, after '", "E' (no line end follows): it is cut short"}},
          {"binary bytes", {{"vq_rho.grd", vqtest::binary(3000)}}, {}, {cannot + std::string("1: ")}},
          {"no grid file", {}, {"vq_rho.grd"}, {" >>> Cannot open input gridfile vq_rho.grd (status "}},
      });

  // A result that cannot be put in place: the stop names it.
  put("vq_rho.grd", grd);
  fs::remove("vq_fact_rho.grd");
  fs::create_directory("vq_fact_rho.grd");
  const auto r = run("mapfactor", {"vq_rho.grd", "2"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, " MAPFACTOR fails writing gridfile vq_fact_rho.grd (status ")) << r.out;
}

}  // namespace
