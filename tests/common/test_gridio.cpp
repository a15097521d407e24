// Grid, path and data files: layout, plane-by-plane writing, range checks,
// and reading back (by our reader and, once, by an independent numpy reader
// whose output is committed in data/grid_sample.numpy.txt).
#include "common/blkdat.hpp"
#include "common/dataio.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/gridio.hpp"
#include "common/strtools.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using GridIo = vqtest::ScratchDir;

// Committed reference files are named through the source tree, while the files the tests write are
// named without a directory, such as vq_m1_tst.grd.
const std::string data_dir = std::string(VQ_SOURCE_DIR) + "/tests/common/data/";

// The sample grid: 7 x 3 x 2 points, a value that tells its indices apart.
constexpr int nx = 7, ny = 3, nz = 2;
// Indices count from 1, as in the loops that call this. i, j and k enter in different ways, so
// swapped axes show up as wrong values: f(1,1,1) is sin(0.7) * 1.5 - 0.25 + 0.001, about 0.7173.
double f(int i, int j, int k) { return std::sin(0.7 * i) * (j + 0.5) - 0.25 * k + 1e-3 * i * j * k; }

// Lists the values in file order, i fastest and k slowest, so point (i,j,k) is at index (i-1) +
// 7*(j-1) + 21*(k-1). Point (1,1,2) is thus at 21, which is why a plane can be handed to wgrid as
// one contiguous span.
std::vector<double> sample_values() {
  std::vector<double> v;
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) v.push_back(f(i, j, k));
  return v;
}

const std::array<double, 3> origin{-1.5, 0.0, 2.25};
const std::array<double, 3> dims{3.0, 1.5, 0.75};
// The blank in "H 12" tests how labels are stored, and the last two fields of BCP1 tell the two
// formats apart: a path file keeps them, a grid file reads back with the first of them blank.
const std::vector<vq::GridObject> objects = {
    {"H 12", {0.1, 0.2, 0.3}, "ATOM", "", ""},
    {"BCP1", {0.5, -0.5, 12.5}, "CP", "(3,-1)", "BCP"},
};
// Connections name objects by their position counted from 1, so this joins H 12 to BCP1.
const std::vector<vq::GridConnection> connections = {{1, 2}};

// Plane 0 writes the whole grid in one call; 1 to nz writes that plane alone, with values holding
// just its nx * ny points. ierr starts at -1 so that a returned 0 must have been set by wgrid.
int write_sample(int plane, std::span<const double> values) {
  int unit = 0, ierr = -1;
  vq::wgrid(unit, "NACL", "M1", "Sample grid", "TST", values, plane, nx, ny, nz, origin, dims, objects, connections,
            ierr);
  EXPECT_EQ(unit, 80);
  return ierr;
}

// If rgrid throws, the close below it is skipped and the unit stays open, so a test that expects a
// refusal has to call close_all itself. The open is checked with EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
vq::GridFile read_grid(const std::string& name) {
  int unit = 40;
  EXPECT_EQ(vq::vqopen(unit, name, "OLD", "FORMATTED", 0), 0);
  vq::GridFile g = vq::rgrid(unit);
  vq::units().close(unit);
  return g;
}

TEST_F(GridIo, SampleGridAsCommitted) {
  const std::vector<double> v = sample_values();
  ASSERT_EQ(write_sample(0, v), 0);
  const std::string text = get("vq_m1_tst.grd");
  // With VQ_WRITE_REFERENCE set, the committed file is replaced first and the comparison below
  // then reads back the same text. The temporary stream closes at the end of this statement,
  // before that read. Binary mode keeps the line ends as written.
  if (std::getenv("VQ_WRITE_REFERENCE")) std::ofstream(data_dir + "grid_sample.grd", std::ios::binary) << text;
  EXPECT_EQ(text, get(data_dir + "grid_sample.grd"));
  EXPECT_FALSE(vq::units().is_open(80));

  // Written plane by plane, the file is the same; it takes its place only
  // after the last plane.
  std::filesystem::remove("vq_m1_tst.grd");
  // The file of the whole-grid write has been removed, so the existence check after this call can
  // only see what the plane-wise write produced. The first plane is the first 21 of the 42 values.
  ASSERT_EQ(write_sample(1, std::span(v).first(nx * ny)), 0);
  EXPECT_FALSE(std::filesystem::exists("vq_m1_tst.grd"));
  ASSERT_EQ(write_sample(2, std::span(v).subspan(nx * ny)), 0);
  EXPECT_FALSE(vq::units().is_open(80));
  EXPECT_EQ(get("vq_m1_tst.grd"), text);
}

// Reads the committed file, not a fresh one, so a fault in the writer cannot hide one in the
// reader by matching it.
TEST_F(GridIo, ReadBackAgreesWithNumpy) {
  const vq::GridFile g = read_grid(data_dir + "grid_sample.grd");
  EXPECT_EQ(g.first_word, "3DGRDFIL");
  EXPECT_EQ(g.cid, "NACL");
  EXPECT_EQ(g.tag, "TST");
  EXPECT_EQ(g.title, "Sample grid");
  EXPECT_EQ(g.origin, origin);
  EXPECT_EQ(g.dims, dims);
  ASSERT_EQ(g.objects.size(), 2u);
  // The blank within "H 12" comes back as an underscore, which keeps the label one word for
  // readers that split on blanks, as the numpy listing is split below.
  EXPECT_EQ(g.objects[0].label, "H_12");
  // Text fields keep their column width when read, so the type is padded to four characters and
  // comparisons must include the blanks.
  EXPECT_EQ(g.objects[1].type, "CP  ");
  EXPECT_EQ(g.objects[1].cpword, "        ");  // blank in grid files
  EXPECT_EQ(g.connections, connections);
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j)
      for (int i = 1; i <= nx; ++i) EXPECT_NEAR(g.at(i, j, k), f(i, j, k), 1e-9);  // ten significant digits

  // The numpy reader (data/grid_reference.py) took the values in file order
  // and reshaped them to (nz, ny, nx).
  std::ifstream ref(data_dir + "grid_sample.numpy.txt");
  ASSERT_TRUE(ref);
  std::string line;
  int checked = 0;
  while (std::getline(ref, line)) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    // Each line of the listing opens with a keyword that says what follows. A line with a keyword
    // not handled here is passed over, hence the count of checked values at the end.
    if (key == "first") {
      std::string w;
      in >> w;
      EXPECT_EQ(w, g.first_word);
    } else if (key == "shape") {
      // The listing gives the shape slowest axis first, so the three numbers are compared with nz,
      // ny and nx in that order.
      int a, b, c;
      in >> a >> b >> c;
      EXPECT_EQ(a, g.nz);
      EXPECT_EQ(b, g.ny);
      EXPECT_EQ(c, g.nx);
    } else if (key == "value") {
      int i, j, k;
      double x;
      in >> i >> j >> k >> x;
      // Both readers parsed the same digits, so they must agree far more closely than either
      // agrees with f, whose values were rounded when the file was written.
      EXPECT_NEAR(g.at(i, j, k), x, 1e-12) << line;
      EXPECT_NEAR(f(i, j, k), x, 1e-9) << line;
      ++checked;
    } else if (key == "sum") {
      double s;
      in >> s;
      double ours = 0;
      for (double x : g.values) ours += x;
      EXPECT_NEAR(ours, s, 1e-9);
    } else if (key == "object") {
      std::string label;
      in >> label;
      EXPECT_TRUE(label == g.objects[0].label || label == g.objects[1].label) << label;
    }
  }
  // Without this, a listing whose value lines were gone or renamed would pass with nothing
  // compared.
  EXPECT_GE(checked, 4);
}

// The first word counts the axes that have more than one point, with 1D as the least: 1 x 5 x 5
// and 5 x 1 x 5 are both 2D, and 1 x 1 x 1 is still 1D.
TEST_F(GridIo, AxesAndRows) {
  struct Case {
    int nx, ny, nz;
    const char* first;
  };
  for (const Case& c : std::vector<Case>{{50, 50, 1, "2DGRDFIL"},
                                         {1, 50, 1, "1DGRDFIL"},
                                         {1, 1, 1, "1DGRDFIL"},
                                         {1, 5, 5, "2DGRDFIL"},
                                         {5, 1, 5, "2DGRDFIL"},
                                         {5, 5, 5, "3DGRDFIL"},
                                         {5, 0, 1, "1DGRDFIL"},
                                         // A plane written with 0 points along z holds its values.
                                         {4, 3, 0, "2DGRDFIL"}}) {
    SCOPED_TRACE(c.first);
    // A count of 0 along y or z stands for one layer of values, so 4 x 3 x 0 needs 12 values, and
    // the same 12 must come back from the reader.
    const std::size_t n = std::size_t(c.nx) * std::size_t(std::max(c.ny, 1)) * std::size_t(std::max(c.nz, 1));
    std::vector<double> v(n, 1.0);
    int unit = 0, ierr = -1;
    // With the second text argument empty, the file name has only the tag in it: vq_evl.grd,
    // against vq_m1_tst.grd for the sample grid.
    vq::wgrid(unit, "", "", "t", "evl", v, 0, c.nx, c.ny, c.nz, origin, dims, {}, {}, ierr);
    ASSERT_EQ(ierr, 0);
    const std::string text = get("vq_evl.grd");
    EXPECT_EQ(text.substr(0, 12), std::string(c.first) + "  0\n");
    const vq::GridFile g = read_grid("vq_evl.grd");
    EXPECT_EQ(g.values.size(), n);
  }
}

// A row of 50 values takes nine lines, eight of six values and one of two;
// each row starts on a new line.
TEST_F(GridIo, RowOfFiftyValues) {
  std::vector<double> v(50 * 2, 0.5);
  int unit = 0, ierr = -1;
  vq::wgrid(unit, "", "", "t", "evl", v, 0, 50, 2, 1, origin, dims, {}, {}, ierr);
  ASSERT_EQ(ierr, 0);
  const std::string text = get("vq_evl.grd");
  // The 9 skips the heading "! Values" and its line end, so that only lines of numbers are
  // measured.
  std::istringstream rest(text.substr(text.find("! Values\n") + 9));
  std::string line;
  std::vector<std::size_t> widths;
  while (std::getline(rest, line)) widths.push_back(line.size());
  // A value takes 18 columns, so a full line of six is 108 wide and the last line of two is 36.
  const std::vector<std::size_t> row = {108, 108, 108, 108, 108, 108, 108, 108, 36};
  std::vector<std::size_t> two_rows = row;
  two_rows.insert(two_rows.end(), row.begin(), row.end());
  EXPECT_EQ(widths, two_rows);
}

TEST_F(GridIo, InsaneDimensions) {
  // Large enough for the 10001 x 1 case, so that the refusal comes from the dimensions and not
  // from too few values.
  std::vector<double> v(20000, 0.0);
  struct Case {
    int nx, ny;
    const char* message;
  };
  // Shown whatever the verbosity.
  vq::common().verbose = -1;
  for (const Case& c : std::vector<Case>{{10001, 1, "Insane dimension (outside [ 1, 10000]): nx =   10001\n"},
                                         {0, 1, "Insane dimension (outside [ 1, 10000]): nx =       0\n"},
                                         {2, -1, "Insane dimension (outside [ 0, 10000]): ny =      -1\n"}}) {
    int unit = 0, ierr = 0;
    CaptureStdout();
    vq::wgrid(unit, "", "", "t", "evl", v, 0, c.nx, c.ny, 1, origin, dims, {}, {}, ierr);
    EXPECT_EQ(GetCapturedStdout(), c.message);
    EXPECT_EQ(ierr, vq::vq_err_grid_dims);
    // The dimensions are checked before a file is created, so a refused call leaves nothing
    // behind.
    EXPECT_TRUE(files().empty());
  }
  // ny = 0 is accepted.
  int unit = 0, ierr = -1;
  vq::wgrid(unit, "", "", "t", "evl", v, 0, 2, 0, 1, origin, dims, {}, {}, ierr);
  EXPECT_EQ(ierr, 0);
  // The complete listing is compared, which also shows that no temporary file remains beside the
  // finished one.
  EXPECT_EQ(files(), std::vector<std::string>{"vq_evl.grd"});
}

// Covers the path writer from a good file, read back, to its two kinds of refusal: too many curves
// gives a message and an error code, an overlong curve throws.
TEST_F(GridIo, PathFile) {
  constexpr int maxpts = 4;
  // Each curve owns a block of maxpts points with three coordinates each, whether it fills it or
  // not: curve 0 starts at index 0, curve 1 at 12.
  std::vector<double> points(2 * maxpts * 3, 0.0);
  // Multiples of 0.125 up to 1.125 are exact in binary and in the five digits of the file, which
  // allows the strict comparison after reading back.
  for (int p = 0; p < 3; ++p)
    for (int c = 0; c < 3; ++c) points[std::size_t(p * 3 + c)] = 0.125 * (p + 1) * (c + 1);
  // The second curve has no points, yet its type and label must survive the round trip.
  const std::vector<int> npts = {3, 0};
  const std::vector<int> ctype = {1, 7};
  const std::vector<std::string> labels = {"BP", "TRAJ"};
  int unit = 0, ierr = -1;
  vq::wpath(unit, "NACL", "", "Paths", origin, dims, maxpts, points, 2, npts, ctype, labels, objects, connections,
            ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(unit, 82);
  EXPECT_TRUE(vq::units().is_open(unit));  // the caller closes it
  ASSERT_EQ(vq::cfile(unit), 0);
  const std::string text = get("vq.pth");
  // NON stands in columns 10 to 12, where a grid file has its tag; wpath is given no tag.
  EXPECT_EQ(text.substr(0, 30), "PATHFILE  0\nNACL     NON\nPaths");
  EXPECT_NE(text.find("\nBCP1       0.50000  -0.50000  12.50000 CP   (3,-1)   BCP\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n! Curves\n         2\n    1    3 BP  \n  0.12500E+00  0.25000E+00  0.37500E+00\n"),
            std::string::npos)
      << text;
  const vq::GridFile g = read_grid("vq.pth");
  EXPECT_TRUE(g.is_path());
  EXPECT_EQ(g.nx, 0);
  EXPECT_EQ(g.objects[1].cpword, "(3,-1)  ");
  EXPECT_EQ(g.objects[1].cpcode, "BCP");
  ASSERT_EQ(g.curves.size(), 2u);
  EXPECT_EQ(g.curves[0].points.size(), 3u);
  EXPECT_DOUBLE_EQ(g.curves[0].points[2][2], 0.125 * 3 * 3);
  EXPECT_EQ(g.curves[1].type, 7);
  EXPECT_EQ(g.curves[1].label, "TRAJ");
  EXPECT_TRUE(g.curves[1].points.empty());

  // Too many curves: the message, 1012 and no file.
  std::filesystem::remove("vq.pth");
  vq::common().verbose = -1;
  unit = 0;
  CaptureStdout();
  // npts, ctype and labels hold just two entries here, so the count has to be refused before any
  // of them is indexed by curve.
  vq::wpath(unit, "", "", "t", origin, dims, maxpts, points, 1000001, npts, ctype, labels, {}, {}, ierr);
  EXPECT_EQ(GetCapturedStdout(), "Insane number of curves (outside [ 0,1000000]): ncurve = 1000001\n");
  EXPECT_EQ(ierr, vq::vq_err_curves);
  EXPECT_TRUE(files().empty());
  // A curve longer than its block is refused before anything is written.
  const std::vector<int> long_curve = {5, 0};
  EXPECT_THROW(vq::wpath(unit, "", "", "t", origin, dims, maxpts, points, 2, long_curve, ctype, labels, {}, {}, ierr),
               vq::Error);
  EXPECT_TRUE(files().empty());
}

TEST_F(GridIo, DataFile) {
  const std::vector<std::string> names = {"RHO", "LAP", "G"};
  // Values go row by row: two rows of three columns, one column for each name.
  const std::vector<double> v = {1.0, -2.5, 3.25e-3, 4.0, 5.0, 6.0};
  int unit = 0, ierr = -1;
  vq::wdata(unit, "", "", "Profile", 3, names, 2, v, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(unit, 31);
  EXPECT_FALSE(vq::units().is_open(unit));
  const std::string text = get("vq_xy.dat");
  // The title and names lines are filled with blanks to 80 columns: 7 + 73 for the title, 16 + 64
  // for the count and names.
  const std::string head = "DATAFILE  0\n          XY\nProfile" + std::string(73, ' ') + "\n     2 RHO LAP G" +
                           std::string(64, ' ') + "\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(head.size()),
            "  0.10000E+01 -0.25000E+01  0.32500E-02\n  0.40000E+01  0.50000E+01  0.60000E+01\n");

  // Names are cut at their first blank; those that would reach beyond
  // column 79 are left out, with all after them.
  std::vector<std::string> ten;
  // Each of these names takes 9 columns with its leading blank. After the 6 columns of the count,
  // "A" and seven names end at column 71, and an eighth would reach 80. With NAME1000 in front,
  // eight names end at column 78.
  for (int i = 0; i < 10; ++i) ten.push_back("NAME" + std::to_string(1000 + i));
  ten[0] = "A B";
  EXPECT_EQ(vq::data_names_line(12, ten),
            "    12 A NAME1001 NAME1002 NAME1003 NAME1004 NAME1005 NAME1006 NAME1007");
  ten[0] = "NAME1000";
  EXPECT_EQ(vq::data_names_line(12, ten).size(), 78u);

  // Out of range: messages through the screen channel (silent below level 0).
  std::filesystem::remove("vq_xy.dat");
  std::vector<double> big(11, 0.0);
  CaptureStdout();
  // Eleven columns are asked for while ten names exist, so the count must be checked before the
  // names are read.
  vq::wdata(unit, "", "", "t", 11, ten, 1, big, ierr);
  vq::wdata(unit, "", "", "t", 1, ten, 0, big, ierr);
  EXPECT_EQ(GetCapturedStdout(),
            "Too many names (outside [ 1,    10]): ncol =      11\n"
            "Insane number of values (outside [ 1,1000000]): nval =       0\n");
  EXPECT_EQ(ierr, vq::vq_err_grid_dims);
  vq::common().verbose = -1;
  CaptureStdout();
  // The level silences the message but not the error code, so a caller has to look at ierr. The
  // range messages of wgrid and wpath, by contrast, appear at this level too.
  vq::wdata(unit, "", "", "t", 11, ten, 1, big, ierr);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(ierr, vq::vq_err_grid_dims);
  EXPECT_TRUE(files().empty());
}

// First come unusual files that must be read correctly, then damaged ones, each with the piece of
// the message that tells its fault from the others.
TEST_F(GridIo, ReaderRefusesBadFiles) {
  const std::string good = get(data_dir + "grid_sample.grd");
  struct Case {
    std::string text;
    const char* what;
  };
  std::string huge = good;
  // Both texts are 15 characters wide, so the columns after nx stay where they were and only its
  // value is at fault.
  huge.replace(huge.find("              7"), 15, "          20000");
  // The nested searches step back over two line ends, because a row of seven values takes two
  // lines, six and one. The file then ends cleanly at a row boundary.
  std::string cut = good.substr(0, good.rfind('\n', good.rfind('\n', good.size() - 2) - 1) + 1);  // one row less
  // 4 x 2 points a plane, each plane from a new line (as vqrsd writes them).
  const std::string planes = "3DGRDFIL  0\nX        TST\ntitle\n! Gridpoints, Origin, Physical Dimensions\n"
                             "              4              2              2\n 0 0 0\n 1 1 1\n! Objects\n         0\n"
                             "! Connections\n         0\n! Values\n1 2 3 4 5 6\n7 8\n9 10 11 12 13 14\n15 16\n";
  put("planes.grd", planes);
  std::vector<double> ordered(16);
  for (std::size_t i = 0; i < 16; ++i) ordered[i] = double(i + 1);
  EXPECT_EQ(read_grid("planes.grd").values, ordered);
  vq::units().close_all();
  // Replaces the three 15-column counts, 45 characters in all, in a copy, so planes itself stays
  // intact for the next case.
  const auto counts = [&](const char* c) {
    std::string t = planes;
    return t.replace(t.find("              4"), 45, c);
  };
  // The header's numbers are read by their words, whatever their columns
  // ("4 2 2" in the columns of 3I15 would read as 422 0 0).
  for (const char* c : {"4 2 2", "4\t2\t2", " +4   2 2 "}) {
    std::string t = counts(c);
    t.replace(t.find("! Objects\n         0"), 20, "! Objects\n0");
    put("words.grd", t);
    const vq::GridFile g = read_grid("words.grd");
    EXPECT_EQ((std::array<int, 3>{g.nx, g.ny, g.nz}), (std::array<int, 3>{4, 2, 2})) << c;
    EXPECT_EQ(g.values, ordered) << c;
    vq::units().close_all();
  }
  // A connection of two objects of five digits fills the two columns of
  // 2I5: the numbers run together and are read in those columns.
  {
    std::string t = planes;
    // The list really holds 10001 objects, so that the connection between 10000 and 10001 points
    // at existing ones.
    std::string objs = "! Objects\n     10001\n";
    for (int i = 0; i < 10001; ++i) objs += "C(1)        0.10000   0.20000   0.30000 ATOM\n";
    const std::string none = "! Objects\n         0\n! Connections\n         0\n";
    // "1000010001" splits after five digits into 10000 and 10001. The second connection has a
    // blank between its numbers and must be read correctly from the same list.
    t.replace(t.find(none), none.size(),
              objs + "! Connections\n         2\n1000010001\n   12 9999\n");
    put("many.grd", t);
    const vq::GridFile g = read_grid("many.grd");
    EXPECT_EQ(g.connections, (std::vector<vq::GridConnection>{{10000, 10001}, {12, 9999}}));
    vq::units().close_all();
  }
  // A file cut within its last number would read as whole, that number
  // changed: 0.1948183776E-02 cut after its E, or after E-0, is 100 times
  // too large.
  const std::string cut_in_number = good.substr(0, good.size() - 4);
  ASSERT_EQ(cut_in_number.back(), 'E');
  const std::vector<Case> cases = {
      {huge, "nx = 20000 outside [1, 10000]"},
      {cut, "a row of values"},
      {"XYZ\n", "not a grid or path file"},
      {counts("              4              2              3"), "line 16: end of file before the last values: it holds 16 of"},
      {counts("              4              2              1"), "line 15: values go on after the nx ny nz = 4 2 1 points"},
      {counts("              3              2              2"), "line 13: the row of nx = 3 values goes on after value 3"},
      {counts("4 2"), "line 5: the grid points nx ny nz: 2 numbers on the line, where the layout has 3"},
      {counts("4 2 2.0"), "line 5: the grid points nx ny nz: '2.0' is no whole number"},
      {cut_in_number, "the file ends within this line, after '"},
      {planes.substr(0, planes.size() - 1), "line 16: the file ends within this line, after '16' (no line end"},
  };
  for (const Case& c : cases) {
    put("bad.grd", c.text);
    try {
      read_grid("bad.grd");
      ADD_FAILURE() << c.what;
    } catch (const vq::Error& e) {
      // Every refusal must name the file and a line as well as the fault itself.
      EXPECT_NE(std::string(e.what()).find("Grid file bad.grd, line"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
    }
    // The exception left read_grid before its close, and the next case writes and opens bad.grd
    // again.
    vq::units().close_all();
  }
}

}  // namespace
