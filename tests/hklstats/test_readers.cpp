// The reflection-file readers: five formats of the same reflections, the
// format sniffing, amplitudes squared on loading, and damaged files.
#include "hklstats_fixture.hpp"

#include <cmath>

#include "common/error.hpp"
#include "hklstats/reflectiondata.hpp"
#include "../common/bad_input_table.hpp"

namespace {

using vq::hklstats::ReflectionData;
using vq::hklstats::UnitCell;
using vqtest::replaced;

class Readers : public hklstatstest::WorkDir {
public:
  // Loads file (written first from text) with a cubic cell a = 10.
  ReflectionData load(const std::string& name, const std::string& text) {
    put(name, text);
    UnitCell cell;
    cell.cell = {10, 10, 10, 90, 90, 90};
    cell.metrics();
    EXPECT_EQ(vq::units().open(40, name, {vq::Status::old, vq::Form::formatted}), 0);
    EXPECT_EQ(vq::units().open(20, "listing.out", {vq::Status::unknown, vq::Form::formatted}), 0);
    ReflectionData d;
    d.loadreflectiondata(40, 20, cell, true);
    vq::units().close(20);
    return d;
  }
  // The message of the error a load raises ("" when none).
  std::string load_error(const std::string& name, const std::string& text) {
    try {
      load(name, text);
    } catch (const vq::Error& e) {
      vq::units().close_all();
      return e.what();
    }
    return {};
  }
};

// Three reflections (1 0 0: 123.45(2.30), -1 2 3: 4.5(0.6), 0 0 4: -1.25(0.5))
// in each format.
const std::string shelx =
    "   1   0   0  123.45    2.30   1\n"
    "  -1   2   3    4.50    0.60   2\n"
    "   0   0   4   -1.25    0.50   1\n"
    "   0   0   0    0.00    0.00   0\n";
const std::string vq6 =
    "TEST     F^2  NDAT  6\n"
    "   1   0   0   1  123.45   2.30\n"
    "  -1   2   3   2    4.50   0.60\n"
    "   0   0   4   1   -1.25   0.50\n";
const std::string sortav =
    "F^2 from SORTAV\n"
    " 1 0 0 123.45 2.30 1\n"
    " -1 2 3 4.50 0.60 2\n"
    " 0 0 4 -1.25 0.50 1\n";
const std::string fcf =
    "data_test\n"
    "_shelx_refln_list_code 4\n"
    "_cell_length_a 10.0\n"
    "loop_\n"
    " _refln_index_h\n _refln_index_k\n _refln_index_l\n"
    " _refln_F_squared_calc\n _refln_F_squared_meas\n _refln_F_squared_sigma\n _refln_observed_status\n"
    "   1   0   0   120.00   123.45   2.30 o\n"
    "  -1   2   3     4.00     4.50   0.60 o\n"
    "   0   0   4     0.10    -1.25   0.50 o\n";
const std::string cif =
    "data_test\n_cell_length_a 10.0\n_shelx_hkl_file\n;\n"
    "   1   0   0  123.45    2.30   1\n"
    "  -1   2   3    4.50    0.60   2\n"
    "   0   0   4   -1.25    0.50   1\n"
    "   0   0   0    0.00    0.00   0\n;\n_shelx_res_file\n;\nHKLF 4\n;\n";

TEST_F(Readers, FiveFormatsReadTheSameReflections) {
  struct Case {
    const char* name;
    const std::string* text;
    const char* format;
  };
  const Case cases[] = {{"test.hkl", &shelx, "shelx"},
                        {"vq.hkl", &vq6, "vq"},
                        {"test.sortav", &sortav, "sortav"},
                        {"test.fcf", &fcf, "fcf"},
                        {"test.cif", &cif, "cif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReflectionData d = load(c.name, *c.text);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.lf2, 1);
    ASSERT_EQ(d.nref, 3);
    const vq::hklstats::Hkl want[] = {{1, 0, 0}, {-1, 2, 3}, {0, 0, 4}};
    const float f[] = {123.45f, 4.5f, -1.25f}, s[] = {2.3f, 0.6f, 0.5f};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(d.refl[i].hkl, want[i]);
      EXPECT_EQ(d.refl[i].ohkl, want[i]);
      EXPECT_FLOAT_EQ(d.refl[i].f, f[i]);
      EXPECT_FLOAT_EQ(d.refl[i].sf, s[i]);
    }
    // sin(theta)/lambda of 1 0 0 in the cubic cell a = 10.
    EXPECT_FLOAT_EQ(d.refl[0].stol, 0.05f);
    EXPECT_FLOAT_EQ(d.refl[2].stol, 0.2f);
  }
}

TEST_F(Readers, AmplitudesAreSquaredAndSigmaKeptPositive) {
  // NDAT 6 without "F^2": amplitudes.
  const ReflectionData d = load("vq.hkl",
                                "TEST     F  NDAT  6\n"
                                " 1 0 0 1 3.0 0.5\n"
                                " 2 0 0 1 -2.0 0.1\n"
                                " 3 0 0 1 0.0 0.2\n");
  ASSERT_EQ(d.nref, 3);
  EXPECT_EQ(d.lf2, 0);
  EXPECT_FLOAT_EQ(d.refl[0].f, 9.0f);
  EXPECT_FLOAT_EQ(d.refl[0].sf, 3.0f);
  EXPECT_FLOAT_EQ(d.refl[1].f, -4.0f);
  EXPECT_FLOAT_EQ(d.refl[1].sf, 0.4f);
  EXPECT_FLOAT_EQ(d.refl[2].f, 0.0f);
  EXPECT_FLOAT_EQ(d.refl[2].sf, 0.01f);
  // A vq.hkl record 0 0 0 is stored; a CIF with HKLF 3 holds amplitudes and
  // its batch 0 becomes 1, a SHELX batch 0 stays 0.
  const ReflectionData z = load("z.hkl", "Z  F^2 NDAT 6\n 0 0 0 1 5.0 1.0\n");
  EXPECT_EQ(z.nref, 1);
  std::string c3 = cif;
  c3.replace(c3.find("HKLF 4"), 6, "HKLF 3");
  c3.replace(c3.find("   2\n"), 5, "   0\n");
  const ReflectionData a = load("amp.cif", c3);
  ASSERT_EQ(a.nref, 3);
  EXPECT_EQ(a.lf2, 0);
  EXPECT_NEAR(a.refl[0].f, 123.45 * 123.45, 0.01);
  EXPECT_EQ(a.refl[1].batch, 1);
  std::string s0 = shelx;
  s0.replace(s0.find("   2\n"), 5, "   0\n");
  EXPECT_EQ(load("b.hkl", s0).refl[1].batch, 0);
}

TEST_F(Readers, ExtraColumnsByNdat) {
  const ReflectionData p = load("p.hkl", "P  F  NDAT -7\n 1 0 0 1 10.0 1.0 45.0\n");
  EXPECT_EQ(p.lphase, 1);
  EXPECT_FLOAT_EQ(p.refl[0].tb, 45.0f);
  const ReflectionData t = load("t.hkl", "T  F^2  NDAT 8\n 1 0 0 1 10.0 1.0 0.02 0.85\n");
  EXPECT_EQ(t.ltof, 1);
  EXPECT_FLOAT_EQ(t.refl[0].tb, 0.02f);
  EXPECT_FLOAT_EQ(t.refl[0].wl, 0.85f);
  const ReflectionData c = load("c.hkl", "C  F^2  NDAT 13\n 1 0 0 1 10.0 1.0 0.02 .1 .2 .3 .4 .5 .6\n");
  EXPECT_EQ(c.ldcos, 1);
  ASSERT_EQ(c.dc.size(), 1u);
  EXPECT_FLOAT_EQ(c.dc[0][5], 0.6f);
  // SHELX direction cosines: the third non-blank line decides.
  const ReflectionData s = load("dc.hkl",
                                "   1   0   0   10.00    1.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n"
                                "   2   0   0   10.00    1.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n"
                                "   3   0   0   10.00    1.00   1 0.10000 0.20000 0.30000 0.40000 0.50000 0.60000\n");
  EXPECT_EQ(s.ldcos, 1);
  EXPECT_FLOAT_EQ(s.dc[2][2], 0.3f);
}

TEST_F(Readers, FormatSniffing) {
  // A title line that is no record: still SHELX from the second line.
  EXPECT_EQ(load("t.hkl", "TITLE of the data\n" + shelx).nref, 3);
  // The file name beats the content: SHELX content named .sortav is read
  // free-form, still as intensities.
  const ReflectionData s = load("x.SortAV", shelx);
  EXPECT_EQ(s.format, "sortav");
  EXPECT_EQ(s.lf2, 1);
  EXPECT_EQ(s.nref, 4);  // the 0 0 0 record of a free-form file is stored
  std::filesystem::create_directory("a.cif.d");
  // ".cif" anywhere in the path makes the file a CIF (one without a list here).
  EXPECT_TRUE(has(load_error("a.cif.d/x.hkl", shelx), "a.cif.d/x.hkl holds no _shelx_hkl_file field"));
  // FCF columns from the loop's item names, in their order; indices rounded.
  const ReflectionData f = load("r.fco",
                                "loop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n _refln_F_meas\n"
                                " _refln_F_sigma\n _refln_F_calc\n"
                                " 1.2 -0.6 2.5 3.0 0.5 2.9\n");
  ASSERT_EQ(f.nref, 1);
  EXPECT_EQ(f.refl[0].hkl, (vq::hklstats::Hkl{1, -1, 3}));
  EXPECT_FLOAT_EQ(f.refl[0].f, 9.0f);
  // Only the lines of a CIF's _shelx_hkl_file field are its reflections: a
  // line of another field that reads as one is not.
  std::string res = cif;
  res.replace(res.find("HKLF 4"), 6, "   9   9   9   10.00    1.00   1\nHKLF 4");
  EXPECT_EQ(load("res.cif", res).nref, 3);
  // A CIF without an embedded list, a file of no format and one without
  // records stop the run: no statistics of nothing.
  EXPECT_TRUE(has(load_error("n.cif", "data_x\n   1   0   0  123.45    2.30   1\n"),
                  "n.cif holds no _shelx_hkl_file field with a SHELX reflection list"));
  EXPECT_TRUE(has(load_error("empty.dat", "\n  \n"),
                  " * * * Unknown reflection file format: empty.dat is of no format vqsta reads (it holds no line of "
                  "text); the formats are vq (a header line holding NDAT), shelx"));
  EXPECT_TRUE(has(load_error("end.hkl", "   0   0   0    0.00    0.00   0\n"),
                  "end.hkl holds no reflections (read as shelx, whose end record 0 0 0 closes the list)"));
}

TEST_F(Readers, DamagedFilesNameFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"bin.hkl", std::string("   1   0   0   10.00    1.00   1\n\x01\x02\x00\x7f", 38), "(bin.hkl, line 2)"},
      {"trunc.hkl", "T F^2 NDAT 6\n 1 0 0 1 10.0 1.0\n 2 0 0 1 10.0\n", "(trunc.hkl, line 3)"},
      {"nan.hkl", "T F^2 NDAT 6\n 1 0 0 1 nan 1.0\n", "(nan.hkl, line 2)"},
      {"nans.hkl", "   1   0   0     nan    1.00   1\n   2   0   0   10.00    1.00   1\n", "(nans.hkl, line 1)"},
      {"huge.hkl", "T F^2 NDAT 6\n 1 0 0 1 1.0 1.0\n 99999 0 0 1 10.0 1.0\n", "limit of 9999"},
      {"wide.hkl", "T F^2 NDAT 13\n 1 0 0 1 10.0 1.0\n", "without the 13 values NDAT = 13"},
      {"ndat.hkl", "T F^2 NDAT 3\n 1 0 0 1 10.0 1.0\n", "(ndat.hkl, line 1)"},
      {"short.hkl", "   1   0   0   10.00    1.00   1\n   2   0   0   10.00\n   3   0   0   10.00    1.00   1\n",
       "(short.hkl, line 2)"},
      {"bad.sortav", " 1 0 0 1.0 1.0 1\n 1 0 x 1.0 1.0 1\n", "(bad.sortav, line 2)"},
      {"cut.fcf", fcf.substr(0, fcf.rfind("0.50 o")), "fewer than six numbers in (cut.fcf, line 14)"},
      // An item vqsta does not use moves the columns after it (the measured
      // value was read from the calculated one's column).
      {"phase.fcf", replaced(fcf, " _refln_F_squared_calc\n", " _refln_phase_calc\n _refln_F_squared_calc\n"),
       "the item _refln_F_squared_sigma (or _refln_F_sigma) is item 7 of its loop"},
      {"nocalc.fcf", replaced(fcf, " _refln_F_squared_calc\n", ""), "has no loop item _refln_F_squared_calc"},
      {"title.sortav", " 1 0 0 1.0 1.0\n 2 0 0 1.0 1.0 1\n", "without h k l F sigma batch (title.sortav, line 1)"},
      {"half.sortav", " 1 0 0.5 1.0 1.0 1\n", "An index 0.5 that is no whole number in (half.sortav, line 1)"},
      {"batch.sortav", " 1 0 0 1.0 1.0 1e20\n", "A batch 1e+20 that is no whole number"},
      {"list.cif", replaced(cif, "  -1   2   3    4.50", "  -1   2   3    4.5x"),
       "does not read as (3i4,2f8.2,i4) (list.cif, line 6)"},
      {"short.cif", replaced(cif, "  -1   2   3    4.50    0.60   2", "  -1   2   3    4.50"), "(short.cif, line 6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(has(load_error(c.name, c.text), c.message)) << load_error(c.name, c.text);
  }
  // Text after the rows of an FCF loop is no damage.
  EXPECT_EQ(load("more.fcf", fcf + "_refln_more_text x\n#end\n").nref, 3);
  // Lines after the end record of a SHELX file are not records.
  EXPECT_EQ(load("end.hkl", shelx + "CELL 10 10 10 90 90 90\n").nref, 3);
}

}  // namespace
