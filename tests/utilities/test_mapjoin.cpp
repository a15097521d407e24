// mapjoin: the combination at a point, the thpp maps against numpy, the
// instruction file and the stops.
#include <cmath>
#include <fstream>

#include "utilities/gridjoin.hpp"
#include "utilities_fixture.hpp"

namespace {

using namespace utiltest;
using vq::util::JoinFault;
using vq::util::JoinFile;

JoinFile jf(char op, double coef = 1.0, double expo = 1.0) {
  JoinFile f;
  f.op = op;
  f.coef = coef;
  f.expo = expo;
  return f;
}

TEST(JoinPoint, OperationsAndPowers) {
  struct Case {
    const char* what;
    std::vector<JoinFile> files;
    std::vector<double> g;
    double expect;
  };
  const Case cases[] = {
      {"A - then B gives B - A", {jf('-'), jf(' ')}, {2.0, 7.0}, 5.0},
      {"exponent 0.99995 is the integer 1 (a negative value allowed)", {jf('+', 1.0, 0.99995), jf(' ')}, {-3.0, 1.0}, -2.0},
      {"integer power of a negative value", {jf('+', 2.0, 3.0), jf(' ')}, {-2.0, 0.0}, -16.0},
      {"exponent 0.5 on -0.005 gives 0", {jf('+', 1.0, 0.5), jf(' ')}, {-0.005, 4.0}, 4.0},
      {"exponent 0.5 on a positive value", {jf('+', 3.0, 0.5), jf(' ')}, {16.0, 1.0}, 13.0},
      {"A * with exponent -1, then B, gives B / A", {jf('*', 1.0, -1.0), jf(' ')}, {4.0, 10.0}, 2.5},
      {"A / then B gives c(A) c(B) B^e(B) / A^e(A)", {jf('/', 2.0, 2.0), jf(' ', 3.0, 1.0)}, {2.0, 8.0}, 12.0},
      {"A + B * C gives A + B C", {jf('+'), jf('*'), jf(' ')}, {2.0, 3.0, 5.0}, 17.0},
      {"A * B + C gives A (B + C)", {jf('*'), jf('+'), jf(' ')}, {2.0, 3.0, 5.0}, 16.0},
  };
  for (const Case& c : cases) {
    std::vector<JoinFile> files = c.files;
    ASSERT_EQ(vq::util::apply_operations(files), -1) << c.what;
    std::vector<double> g = c.g;
    const auto r = vq::util::join_point(files, g);
    EXPECT_EQ(r.fault, JoinFault::none) << c.what;
    EXPECT_DOUBLE_EQ(r.value, c.expect) << c.what;
  }
}

TEST(JoinPoint, Faults) {
  struct Case {
    const char* what;
    std::vector<JoinFile> files;
    std::vector<double> g;
    JoinFault fault;
    int file;
  };
  const Case cases[] = {
      {"exponent 0.5 on -0.02", {jf('+', 1.0, 0.5), jf(' ')}, {-0.02, 1.0}, JoinFault::negative_base, 0},
      {"division by a zero value", {jf('/'), jf(' ')}, {0.0, 1.0}, JoinFault::zero_negative_power, 0},
      {"zero to the power -0.5", {jf('+'), jf(' ', 1.0, -0.5)}, {1.0, 0.0}, JoinFault::zero_negative_power, 1},
      {"a small negative value taken as 0 to the power -0.5", {jf('+'), jf(' ', 1.0, -0.5)}, {1.0, -0.001},
       JoinFault::zero_negative_power, 1},
      {"a product beyond the doubles", {jf('*', 1e300), jf(' ', 1e300)}, {1.0, 1.0}, JoinFault::not_finite, -1},
      // Files are taken from the last to the first: the last offender is found.
      {"two offenders", {jf('+', 1.0, 0.5), jf(' ', 1.0, 0.5)}, {-1.0, -1.0}, JoinFault::negative_base, 1},
  };
  for (const Case& c : cases) {
    std::vector<JoinFile> files = c.files;
    ASSERT_EQ(vq::util::apply_operations(files), -1) << c.what;
    std::vector<double> g = c.g;
    const auto r = vq::util::join_point(files, g);
    EXPECT_EQ(r.fault, c.fault) << c.what;
    EXPECT_EQ(r.file, c.file) << c.what;
  }
  std::vector<JoinFile> bad{jf('+'), jf('x'), jf(' ')};
  EXPECT_EQ(vq::util::apply_operations(bad), 1);
}

class MapJoin : public UtilDir {
protected:
  static void instructions(const std::string& text) { put("mapjoin.inp", text); }
  static std::vector<double> reference_column(int column) {
    std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/utilities/mapjoin_reference.txt");
    std::vector<double> v;
    for (std::string l; std::getline(in, l);) {
      if (l.empty() || l[0] == '#') continue;
      std::istringstream s(l);
      double a = 0, b = 0;
      s >> a >> b;
      v.push_back(column == 1 ? a : b);
    }
    return v;
  }
  // Two small grids a.grd and b.grd of 2 x 2 x 1 points.
  static void small_grids(const std::vector<double>& a, const std::vector<double>& b) {
    write_grid("a.grd", 2, 2, 1, a);
    write_grid("b.grd", 2, 2, 1, b);
  }
};

// The thpp density A and minus its Laplacian B in one plane, combined as
// numpy combines them (tests/utilities/make_mapjoin_reference.py).
TEST_F(MapJoin, ThppMapsAgainstNumpy) {
  fixture("map_rho.grd");
  fixture("map_d2rho.grd");
  const vq::GridFile a = read_grid("map_rho.grd");
  struct Case {
    const char* inp;
    int column;
  };
  const Case cases[] = {
      {"# density over the square of minus the Laplacian\n2\nmap_rho.grd\n1.5\n2.0\n/\nmap_d2rho.grd\n-0.25\n1\n", 1},
      {"3\nmap_rho.grd\n 2.0\n0.5\n-\nmap_d2rho.grd\n1.0\n1.0\n*\n# the density again\nmap_rho.grd\n1\n-1\n", 2},
  };
  for (const Case& c : cases) {
    instructions(c.inp);
    const auto r = run("mapjoin");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, " MAPJOIN finishes OK")) << r.out;
    EXPECT_TRUE(contains(r.out, " Number of grid points read = 1681\n Results written to gridfile : vq_join.grd"));
    const vq::GridFile g = read_grid("vq_join.grd");
    EXPECT_EQ(g.first_word, "2DGRDFIL");
    EXPECT_EQ(g.tag, "joi");
    EXPECT_EQ(g.objects.size(), a.objects.size());
    EXPECT_EQ(g.dims, a.dims);
    const std::vector<double> ref = reference_column(c.column);
    ASSERT_EQ(g.values.size(), ref.size());
    for (std::size_t p = 0; p < ref.size(); ++p) {
      // Ten significant digits in the file.
      ASSERT_NEAR(g.values[p], ref[p], 1e-9 * std::abs(ref[p]) + 1e-300) << "point " << p;
    }
    const std::string log = get("vq_join.out");
    EXPECT_TRUE(contains(log, " Input instructions for MAPJOIN")) << log;
    EXPECT_TRUE(contains(log, " --------------------------------------")) << log;
  }
  // The log holds the accepted entries as they stand; comments and blank
  // lines are not entries.
  const auto log = lines_of(get("vq_join.out"));
  EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.begin() + 8),
            (std::vector<std::string>{"3", "map_rho.grd", " 2.0", "0.5", "-", "map_d2rho.grd"}));
}

// The grid files of vqrsd, vqprb and vqbas, each in its writer's layout,
// combined with themselves: 3 g - g gives 2 g at every point as the file
// holds it.  Blanks and tabs stand around the operation.
TEST_F(MapJoin, CombinesTheGridsOfEveryWriter) {
  for (const WriterGrid& w : writer_grids) {
    SCOPED_TRACE(w.file);
    fixture(w.file, "", "utilities/grids");
    instructions(std::string("2\n") + w.file + "\n1\n1\n \t-\t \n" + w.file + "\n3\n1\n");
    const auto r = run("mapjoin");
    ASSERT_EQ(r.status, 0) << r.out;
    const GridText in = grid_text(get(w.file)), res = grid_text(get("vq_join.grd"));
    EXPECT_EQ(res.counts, in.counts);
    EXPECT_EQ(res.objects.size(), in.objects.size());
    ASSERT_EQ(res.values.size(), in.values.size());
    for (std::size_t p = 0; p < in.values.size(); ++p) {
      ASSERT_NEAR(res.values[p], 2.0 * in.values[p], 2e-9 * std::abs(in.values[p])) << "point " << p;
    }
  }
}

// The count: lines of 0 are passed over, more than ten files are cut to
// ten; grids that differ only in their origins are combined.
TEST_F(MapJoin, CountAndOrigins) {
  write_grid("a.grd", 2, 2, 1, {1, 2, 3, 4}, {0, 0, 0}, "first");
  write_grid("b.grd", 2, 2, 1, {10, 20, 30, 40}, {5, 5, 5}, "last");
  instructions("0\n-3\n2\na.grd\n1\n1\n+\nb.grd\n1\n1\n");
  auto r = run("mapjoin");
  ASSERT_EQ(r.status, 0) << r.out;
  vq::GridFile g = read_grid("vq_join.grd");
  EXPECT_EQ(g.values, (std::vector<double>{11, 22, 33, 44}));
  EXPECT_EQ(g.origin, (std::array<double, 3>{5, 5, 5}));
  EXPECT_EQ(g.title, "last");

  std::string inp = "11\n";
  for (int i = 0; i < 11; ++i) inp += "a.grd\n1\n1\n+\n";
  instructions(inp);
  r = run("mapjoin");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(get("vq_join.out"), " >>> Too many gridfiles, only first 10 processed"));
  EXPECT_EQ(read_grid("vq_join.grd").values, (std::vector<double>{10, 20, 30, 40}));
}

// Stops with a message, status 1 and no result grid.
TEST_F(MapJoin, Stops) {
  small_grids({1, 2, 3, 4}, {-1, 0, 2, 3});
  write_grid("c.grd", 2, 1, 1, {1, 2});
  struct Case {
    const char* inp;
    const char* screen;
    const char* log;
  };
  const Case cases[] = {
      {"1\na.grd\n1\n1\n", " mapjoin.inp, line 1: the number of grid files is 1; mapjoin combines 2 to 10",
       " Only one file grid file given?"},
      {"# no count\n", " Only one file grid file given?\n mapjoin.inp ends before a number of grid files above 0", ""},
      {"2\na.grd\n1\n1\nx\nb.grd\n1\n1\n", " Invalid operation symbol x", ""},
      {"2\na.grd\n1\n1\n+\nc.grd\n1\n1\n",
       "Incompatible grids !\nIncompatible grids:   2  2  1\n               vs.:   2  1  1\n"
       " (nx ny nz of grid file 1, a.grd, and of grid file 2, c.grd)",
       "               vs.:   2  1  1"},
      {"2\na.grd\n1\n1\n+\nnone.grd\n1\n1\n", "Error opening file : none.grd", "Error opening file : none.grd"},
      {"2\na.grd\n1\n1\n+\nb.grd\n1\n", " Program ends with error code : -1", "the file ends before the exponent of grid file 2"},
      {"2\na.grd\none\n", " Program ends with error code : 1", "mapjoin.inp, line 3: the coefficient of grid file 1"},
      {"2\na.grd\n1\nInf\n", " Program ends with error code : 1", "is not a finite number"},
      // A count below the files given would leave the last ones out.
      {"2\na.grd\n1\n1\n+\nb.grd\n1\n1\n*\nc.grd\n1\n1\n",
       " mapjoin.inp, line 9: the file goes on after the entries of the 2 grid files its count gives (raise the count, "
       "or put # before the line): *",
       "the file goes on after the entries of the 2 grid files"},
      // A square root of a negative value: the grid, the value and the
      // point, on the screen and in the log, and the error code 0.
      {"2\na.grd\n1\n1\n+\nb.grd\n1\n0.5\n",
       " Error with grid operation\n \n >>>  AN ERROR OCCURRED WHILE OPERATING ON GRID nr.2\n"
       " Cannot apply a non-integer exponent (0.500000E+00) to a negative number (-.100000E+01\n"
       " At grid point 1 (i, j, k = 1, 1, 1)\n Please check grid file: b.grd\n \n Program ends with error code : 0",
       " >>>  AN ERROR OCCURRED WHILE OPERATING ON GRID nr.2\n"
       " Cannot apply a non-integer exponent (0.500000E+00) to a negative number (-.100000E+01\n"
       " At grid point 1 (i, j, k = 1, 1, 1)\n Please check grid file: b.grd\n Program ends with error code : 0"},
      {"2\nb.grd\n1\n1\n/\na.grd\n1\n1\n", " Error with grid operation",
       " Cannot raise a zero value to a negative power (-.100000E+01) at grid point 2 (i, j, k = 2, 1, 1)"},
  };
  for (const Case& c : cases) {
    instructions(c.inp);
    const auto r = run("mapjoin");
    EXPECT_EQ(r.status, 1) << c.inp << r.out;
    EXPECT_TRUE(contains(r.out, c.screen)) << c.inp << r.out;
    EXPECT_TRUE(contains(r.out, " MAPJOIN finishes in error")) << c.inp << r.out;
    EXPECT_TRUE(contains(get("vq_join.out"), c.log)) << c.inp << get("vq_join.out");
    EXPECT_FALSE(fs::exists("vq_join.grd")) << c.inp;
  }
}

// A result or log that cannot be written (a directory of its name) stops
// the program naming it and the reason; the directory stays, and no result
// takes its place.
TEST_F(MapJoin, OutputsInTheWay) {
  small_grids({1, 2, 3, 4}, {1, 2, 3, 4});
  instructions("2\na.grd\n1\n1\n+\nb.grd\n1\n1\n");
  for (const auto& [dir, message] : std::vector<std::pair<std::string, std::string>>{
           {"vq_join.grd", " Cannot write the result gridfile vq_join.grd (status "},
           {"vq_join.out", " Open error on output file vq_join.out (status "}}) {
    fs::remove(dir);  // the log of the run before
    fs::create_directory(dir);
    const auto r = run("mapjoin");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, message)) << r.out;
    EXPECT_FALSE(contains(r.out, "MAPJOIN finishes OK")) << r.out;
    EXPECT_TRUE(fs::is_directory(dir));
    fs::remove_all(dir);
    EXPECT_FALSE(fs::exists("vq_join.grd"));
  }
}

// Without an instruction file a template is written; mapjoin.input is read
// when mapjoin.inp does not exist.
TEST_F(MapJoin, TemplateAndSecondName) {
  auto r = run("mapjoin");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, " MAPJOIN requires an input file \"mapjoin.inp\"\n A standard template version has been written"))
      << r.out;
  EXPECT_TRUE(contains(r.out, " MAPJOIN finishes\n")) << r.out;
  const auto t = lines_of(get("mapjoin.inp"));
  ASSERT_EQ(t.size(), 10u);
  EXPECT_EQ(t[5], "# operation must be one of the following \"+\" \"-\" \"*\" or \"/\"");
  EXPECT_EQ(t[9], " operation");
  // The template itself is no instruction file.
  r = run("mapjoin");
  EXPECT_TRUE(contains(r.out, " Program ends with error code : 1")) << r.out;

  fs::remove("mapjoin.inp");
  small_grids({1, 2, 3, 4}, {1, 2, 3, 4});
  put("mapjoin.input", "2\na.grd\n2\n1\n*\nb.grd\n1\n1\n");
  r = run("mapjoin");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_grid("vq_join.grd").values, (std::vector<double>{2, 8, 18, 32}));
}

// Damaged instructions and grids: each run stops with status 1 and a
// message naming the file and the line, and the result of the run before
// it stays as it was.  The thpp density divides minus its Laplacian.
TEST_F(MapJoin, DamagedInputsKeepTheOlderResult) {
  using vqtest::replaced;
  const std::string rho = fixture_text("map_rho.grd"), d2rho = fixture_text("map_d2rho.grd");
  const std::string inp = "2\na.grd\n1\n1\n/\nb.grd\n1\n1\n";
  const vqtest::ProgramRun p("mapjoin", {}, {{"mapjoin.inp", inp}, {"a.grd", rho}, {"b.grd", d2rho}}, {"vq_join.out"},
                             {"vq_join.out"});
  // The first value of a grid file replaced by text of 18 columns.
  const auto first_value = [](std::string grd, const std::string& by) {
    return grd.replace(grd.find("! Values\n") + 9, 18, by);
  };
  vqtest::expect_refused(
      p,
      {
          {"a divisor's coefficient of 0", {{"mapjoin.inp", replaced(inp, "a.grd\n1\n", "a.grd\n0.0\n")}}, {},
           {" mapjoin.inp, line 3: the coefficient of grid file 1 is 0, and grid file 1 divides (/)"}},
          {"an operation that is no symbol", {{"mapjoin.inp", replaced(inp, "/", "plus")}}, {},
           {" Invalid operation symbol plus",
            " mapjoin.inp, line 5: the operation of grid file 1 must be +, -, * or /, alone on its line"}},
          // A line that only begins with a symbol: a coefficient where the
          // operation goes (taken as -), a word after the symbol.
          {"a number where the operation goes", {{"mapjoin.inp", replaced(inp, "1\n/\n", "1\n-1\n")}}, {},
           {" Invalid operation symbol -1", " mapjoin.inp, line 5: the operation of grid file 1 must be +, -, * or /"}},
          {"a word after the symbol", {{"mapjoin.inp", replaced(inp, "/", "/ divide")}}, {},
           {" Invalid operation symbol / divide"}},
          {"header says 20 x 20, the file holds 41 x 41",
           {{"b.grd", replaced(d2rho, "             41             41", "             20             20")}}, {},
           {"Grid file b.grd, line 34: the row of nx = 20 values goes on after value 20"}},
          {"a value that is no number", {{"b.grd", first_value(d2rho, "          Infinity")}}, {},
           {"Grid file b.grd, line 31: value 1 of its row has no finite value"}},
          {"a header without its values",
           {{"a.grd", replaced(vqtest::cut_before(rho, "! Values") + "! Values\n", "41              1",
                               "41              0")}},
           {}, {"Grid file a.grd, line 30: end of file before the values of the nx ny nz = 41 41 0 points"}},
          {"a negative number of points", {{"b.grd", replaced(d2rho, "             41             41", "            -41             41")}},
           {}, {"Grid file b.grd, line 5: nx = -41 outside [1, 10000]"}},
          {"a number of points that is a word", {{"b.grd", replaced(d2rho, "             41             41", "             41            abc")}},
           {}, {"Grid file b.grd, line 5: the grid points nx ny nz: 'abc' is no whole number"}},
          // Cut within its last number (...E+01 to ...E+0): a tenth of that value.
          {"a grid file cut within its last number", {{"b.grd", d2rho.substr(0, d2rho.size() - 2)}}, {},
           {"Grid file b.grd, line 317: the file ends within this line, after '", "E+0' (no line end follows): it is "
            "cut short"}},
          {"grid files of different sizes", {{"b.grd", fixture_text("vq_rho.grd")}}, {},
           {"Incompatible grids:   41  41  1\n               vs.:   12  12  12"}},
          {"the square root of a negative value",
           {{"mapjoin.inp", "2\nb.grd\n1\n0.5\n+\na.grd\n1\n1\n"}}, {},
           {" Cannot apply a non-integer exponent (0.500000E+00) to a negative number (-.103846E+00\n At grid point 1"}},
          {"binary bytes", {{"b.grd", vqtest::binary(3000)}}, {}, {"Grid file b.grd, line 1: "}},
      });
}

}  // namespace
