// The parameter file: version detection, record readers, header and record
// writers, and the fatal read errors.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/parmio.hpp"
#include "common/strtools.hpp"

#include "parfile_model.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class ParFile : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    vq::common().pario = {};
  }
  static std::string fixture(const std::string& name) { return get(std::string(VQ_FIXTURES_DIR) + "/parfile/" + name); }
};

// The status and screen output of a stop inside f.
std::pair<int, std::string> stop_of(const std::function<void()>& f) {
  CaptureStdout();
  int status = -1;
  try {
    f();
  } catch (const vq::Stop& s) {
    status = s.status;
  }
  return {status, GetCapturedStdout()};
}

using Model = vqtest::ParModel;

Model read_model(int& unit, int& version) { return vqtest::read_parfile(false, &unit, &version); }

void write_model(const Model& m) { EXPECT_EQ(vqtest::write_parfile(m), 72); }


TEST_F(ParFile, Version2ReadAndReEmitted) {
  put("vq.inp", fixture("v2.inp"));
  int unit = 0, version = 0;
  Model m = read_model(unit, version);
  EXPECT_EQ(unit, 71);
  EXPECT_EQ(version, 2);
  EXPECT_EQ(vq::common().pario.version, 2);
  EXPECT_EQ(m.h.cid, "NACL");
  EXPECT_EQ(m.h.model, (std::array<int, 4>{2, 1, 1, 0}));
  EXPECT_EQ(m.h.limits, (std::array<int, 8>{3, 31, 4, 2, 0, 99, 2, 120}));
  EXPECT_EQ(m.h.usage, (std::array<int, 14>{3, 2, 4, 2, 0, 2, 7, 1, 2, 1, 45, 0, 0, 1}));
  EXPECT_DOUBLE_EQ(m.h.rvalues[7], 1.23);
  EXPECT_DOUBLE_EQ(m.h.weights[5], 0.333333);
  EXPECT_DOUBLE_EQ(m.dummies[0][2], -0.5);

  // TP 2: one displacement list; TP 3: two; TP 4: three.  Entries not read
  // keep what was there before (zero here).
  const vq::ParAtom& na = m.atoms[0];
  EXPECT_EQ(na.label, "NA(1)");
  EXPECT_EQ(na.ints, (std::array<int, 11>{1, 2, 0, 2, 3, 2, 1, 1, 4, 1, 0}));
  EXPECT_DOUBLE_EQ(na.u[0], 0.0123);
  EXPECT_DOUBLE_EQ(na.u[6], 0.0);
  EXPECT_DOUBLE_EQ(na.pv, 0.95);
  const vq::ParAtom& cl = m.atoms[1];
  EXPECT_DOUBLE_EQ(cl.u[15], 0.001);
  EXPECT_DOUBLE_EQ(cl.u[16], 0.0);
  EXPECT_DOUBLE_EQ(cl.occ, 0.5);
  // O1 has LMX 2, and still 26 population values as USAGE field 3 is 4.
  const vq::ParAtom& o = m.atoms[2];
  EXPECT_EQ(o.ints[8], 2);
  EXPECT_DOUBLE_EQ(o.xyz[1], -0.234567);
  EXPECT_DOUBLE_EQ(o.u[30], 0.0003192);
  EXPECT_DOUBLE_EQ(o.pv, 6.1);
  EXPECT_DOUBLE_EQ(o.plm[24], -0.055);
  EXPECT_EQ(m.kappas[1].first, 2);
  EXPECT_DOUBLE_EQ(m.kappas[1].second[0], 0.985);
  EXPECT_DOUBLE_EQ(m.ext[3], 1.25e-4);
  EXPECT_EQ(m.scale, (std::vector<double>{1.0234, 0.998765}));

  // Written back, the populations take six decimals.
  write_model(m);
  EXPECT_EQ(get("vq.res"), fixture("v2.res"));
}

TEST_F(ParFile, Version1ReadsTheSameModel) {
  // The loose version-1 layout (comments, blank lines, commas) holds the
  // model of v2.inp: written back it is v2.res.
  put("vq.inp", fixture("v1.inp"));
  int unit = 0, version = 0;
  Model m = read_model(unit, version);
  EXPECT_EQ(version, 1);
  EXPECT_EQ(m.h.cid, "NACL");
  write_model(m);
  EXPECT_EQ(get("vq.res"), fixture("v2.res"));
}

TEST_F(ParFile, VersionLine) {
  struct Case {
    const char* text;
    int version;
    const char* cid;  // the MODEL line that rparh reads next
  };
  const std::vector<Case> cases = {
      // No version line: the MODEL line is read again by rparh.
      {"  XYZ MODEL 1 2 3 4\n 1 2 4 1 0 1 1 5  1 0 4 1 0 1 0 0 1 0 5 0 0 0\n 0 0 0 0 0 0 0 0\n 1 0 0 0 0 0\n", 1,
       "XYZ"},
      // A second word other than VERSION: version 1, the line is consumed.
      {"VQPARFILE VERSAO 2\n  ABC MODEL 1 2 3 4\n 1 2 4 1 0 1 1 5  1 0 4 1 0 1 0 0 1 0 5 0 0 0\n"
       " 0 0 0 0 0 0 0 0\n 1 0 0 0 0 0\n",
       1, "ABC"},
      // Version 3 reads like version 2; missing USAGE numbers give 0.
      {"! banner\n\nVQPARFILE VERSION 3\n  DEF MODEL 1 2 3 4\nLIMITS nat 1\nUSAGE 1 2 4\n"
       " 0 0 0 0 0 0 0 0\n 1 0 0 0 0 0\n",
       3, "DEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    put("vq.inp", c.text);
    int unit = 0, version = 0, ierr = -1;
    vq::opar(6, unit, "", "", "OLD", 0, version, ierr);
    EXPECT_EQ(version, c.version);
    vq::ParHeader h;
    h.usage.fill(99);
    vq::rparh(6, unit, h);
    EXPECT_EQ(h.cid, c.cid);
    EXPECT_EQ(h.model, (std::array<int, 4>{1, 2, 3, 4}));
    EXPECT_EQ(h.usage[0], 1);
    EXPECT_EQ(h.usage[2], 4);
    if (c.version > 1) {
      EXPECT_EQ(h.limits, (std::array<int, 8>{1, 0, 0, 0, 0, 0, 0, 0}));
      EXPECT_EQ(h.usage[3], 0);
      EXPECT_EQ(h.usage[13], 0);
    } else {
      EXPECT_EQ(h.usage[13], 0);
      EXPECT_EQ(h.usage[10], 5);
    }
    vq::cfile(unit);
  }
}

TEST_F(ParFile, WhichFileOpens) {
  int unit = 0, version = 0, ierr = -1;
  // preferres without a res file: the inp file, silently.
  put("vq.inp", "  A MODEL 1\n");
  CaptureStdout();
  vq::opar(6, unit, "", "", "OLD", 1, version, ierr);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(unit, 71);
  EXPECT_EQ(vq::units().name(unit), "vq.inp");
  EXPECT_EQ(vq::common().pario.unit, 71);
  vq::cfile(unit);

  // With the res file and preferres: the res file, on its channel.
  put("vq.res", "  B MODEL 1\n");
  unit = 0;
  vq::opar(6, unit, "", "", "OLD", 1, version, ierr);
  EXPECT_EQ(unit, 72);
  EXPECT_EQ(vq::units().name(unit), "vq.res");
  vq::cfile(unit);

  // A cycle file with READ 3 asks for vq.res.03 (ids in the name).
  vq::common().file = {3, 4, 0, 1};
  put("vq_m1.res.03", "  C MODEL 1\n");
  unit = 0;
  vq::opar(6, unit, "NACL", "M1", "OLD", 0, version, ierr);
  EXPECT_EQ(vq::units().name(unit), "vq_m1.res.03");
  vq::cfile(unit);
  vq::common().file = {};

  // Neither file: the message names the inp file and the open code.
  std::filesystem::remove("vq.inp");
  std::filesystem::remove("vq.res");
  unit = 0;
  auto [status, out] = stop_of([&] { vq::opar(6, unit, "", "", "OLD", 1, version, ierr); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "\n * * * open error on parameter file (vq.inp):     2\n\n");
}

TEST_F(ParFile, WritingReplacesTheOlderFileWhenClosed) {
  put("vq.res", "old\n");
  int unit = 0, version = 2, ierr = -1;
  vq::opar(6, unit, "", "", "NEW", 1, version, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(vq::common().pario.version, 2);
  vq::ParHeader h;
  h.cid = "X";
  h.usage[13] = 100;  // more than 99 dummy atoms: field 14 in four columns
  vq::wparh(6, unit, "01-JAN-27", h);
  EXPECT_EQ(get("vq.res"), "old\n");
  vq::cfile(unit);
  const std::string text = get("vq.res");
  EXPECT_NE(text.find("\nUSAGE      0   0  0   0   0   0   0   0   0   0     0   0   0 100\n"), std::string::npos)
      << text;
  h.usage[13] = 99;
  unit = 0;
  vq::opar(6, unit, "", "", "NEW", 1, version, ierr);
  vq::wparh(6, unit, "01-JAN-27", h);
  vq::cfile(unit);
  EXPECT_NE(get("vq.res").find("\nUSAGE      0   0  0   0   0   0   0   0   0   0     0   0   0 99\n"),
            std::string::npos);
  // A cycle count that fills its column would run into its neighbour, one
  // beyond it would show as asterisks: every count is then written apart.
  for (const int cycles : {9000, 12000}) {
    h.usage[11] = 1;
    h.usage[12] = cycles;
    unit = 0;
    vq::opar(6, unit, "", "", "NEW", 1, version, ierr);
    vq::wparh(6, unit, "01-JAN-27", h);
    vq::cfile(unit);
    EXPECT_NE(get("vq.res").find("\nUSAGE 0 0 0 0 0 0 0 0 0 0 0 1 " + std::to_string(cycles) + " 99\n"),
              std::string::npos)
        << get("vq.res");
  }
}

TEST_F(ParFile, FreeLists) {
  // '/' ends a list early and null entries are skipped: the figures not read
  // stay -1.  A line with simply too few numbers is fatal.
  put("vq.inp",
      "VQPARFILE VERSION 2\n A MODEL 1\nLIMITS\nUSAGE 1 0 -1 0 0 0\n"
      "0.1, , 0.3 /  0.4\n"
      ",,,,,2.5\n"
      "ATOM1 1 2 0 0 0 2 1 1 0 0 0 0.1 0.2 0.3 1.0\n"
      " 0.01 0.02 0.03\n 0.04, 0.05 0.06 ignored words\n"
      " 5.5 / 9\n");
  int unit = 0, version = 0, ierr = -1;
  vq::opar(6, unit, "", "", "OLD", 0, version, ierr);
  vq::ParHeader h;
  vq::rparh(6, unit, h);
  EXPECT_EQ(h.rvalues, (std::array<double, 8>{0.1, -1, 0.3, -1, -1, -1, -1, -1}));
  EXPECT_EQ(h.weights, (std::array<double, 6>{-1, -1, -1, -1, -1, 2.5}));
  vq::ParAtom a;
  a.pv = 7.0;
  vq::rpara(6, unit, h.lmax(), a);  // L = -1: the valence population only
  EXPECT_EQ(a.label, "ATOM1");
  EXPECT_DOUBLE_EQ(a.u[5], 0.06);
  EXPECT_DOUBLE_EQ(a.pv, 5.5);
  vq::cfile(unit);

  put("vq.inp", " A MODEL 1\n 1 0 0 0 0 0 0 0  1 0 0 0 0 0 0 0 0 0 0 0 0 0\n 0.1 0.2 0.3\n");
  unit = 0;
  vq::opar(6, unit, "", "", "OLD", 0, version, ierr);
  auto [status, out] = stop_of([&] { vq::rparh(6, unit, h); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.substr(0, 58), "\n * * * error while reading parameter file (head: rfac  )\n");
  EXPECT_NE(out.find("too few values (3 of 8) in file vq.inp, line 3"), std::string::npos) << out;
}

// Negative values that fill their fields (an E field always, an F field
// from -10 or so) are written with a blank before them and read back.
TEST_F(ParFile, NegativeValuesInEveryFieldReadBack) {
  const Model want = vqtest::negative_model();
  write_model(want);
  const std::string text = get("vq.res");
  EXPECT_NE(text.find("\n -0.1234E-01 -0.2000E-03 -0.5000E+00 -0.1250E-03"), std::string::npos) << text;
  EXPECT_NE(text.find("\n -0.150000E+01 -0.250000E+00 -0.123457E+04\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" -12.345600 -0.234567 -0.345678 -0.5000\n"), std::string::npos) << text;
  vqtest::expect_values_apart(text);
  vqtest::expect_same_model(vqtest::read_parfile(true), want);
}

// The fields of the values: a number is shown or it is not (asterisks, or
// not a number).  The R-value line of a diverged cycle (GOF beyond 999) is
// written so that it reads back.
TEST_F(ParFile, ValuesBeyondTheirFieldsAndTheRValueLine) {
  EXPECT_TRUE(vq::par_value_fits(vq::par_field_xyz, -99.9));
  EXPECT_FALSE(vq::par_value_fits(vq::par_field_xyz, -123.456));
  EXPECT_TRUE(vq::par_value_fits(vq::par_field_population, 999.9));
  EXPECT_FALSE(vq::par_value_fits(vq::par_field_scale, std::nan("")));
  EXPECT_FALSE(vq::par_value_fits(vq::par_field_overall_t, HUGE_VAL));
  int unit = 0, version = 2, ierr = -1;
  vq::opar(6, unit, "", "", "NEW", 1, version, ierr);
  vq::ParHeader h;
  h.cid = "X";
  h.rvalues = {0.1, 0.2, 0.1, 0.2, 0.1, 0.2, 4321.5, 9.0};
  vq::wparh(6, unit, "01-JAN-27", h);
  vq::cfile(unit);
  EXPECT_NE(get("vq.res").find("\n  0.100000  0.200000  0.100000  0.200000  0.100000  0.200000 0.432E+04 0.900E+01\n"),
            std::string::npos)
      << get("vq.res");
  unit = 0;
  vq::opar(6, unit, "", "", "OLD", 1, version, ierr);
  vq::ParHeader back;
  vq::rparh(6, unit, back);
  EXPECT_DOUBLE_EQ(back.rvalues[6], 4320.0);
  vq::cfile(unit);

  // Weight constants of 1000 and more (SHELXL's b of data on a larger
  // scale) came out as asterisks, which no reader takes: they are written
  // wider, with the field's six decimals, and read back as given.
  h.weights = {0.1, 1234.5678, -2500.25, 1e30, 0.0, 0.3333};
  unit = 0;
  vq::opar(6, unit, "", "", "NEW", 1, version, ierr);
  vq::wparh(6, unit, "01-JAN-27", h);
  vq::cfile(unit);
  const std::string text = get("vq.res");
  EXPECT_EQ(text.find('*'), std::string::npos) << text;
  EXPECT_NE(text.find("\n  0.100000 1234.567800 -2500.250000 1000000000000000019884624838656.000000  0.000000  0.333300\n"),
            std::string::npos)
      << text;
  unit = 0;
  vq::opar(6, unit, "", "", "OLD", 1, version, ierr);
  vq::rparh(6, unit, back);
  EXPECT_EQ(back.weights, h.weights);
  vq::cfile(unit);
}

// A file of an older writer, with E values run together after their
// exponents, reads; numbers run together in any other way stay an error
// that names the line and the item.
TEST_F(ParFile, ValuesRunTogetherAfterAnExponent) {
  const Model want = vqtest::negative_model();
  write_model(want);
  std::string text = get("vq.res");
  for (const char* joined : {"E-01 -0.2", "E-03 -0.5", "E+00 -0.1250E", "E+01 -0.250000E", "E+00 -0.123457E"}) {
    const std::size_t at = text.find(joined);
    ASSERT_NE(at, std::string::npos) << joined;
    text.erase(at + 4, 1);
  }
  EXPECT_NE(text.find("-0.1234E-01-0.2000E-03-0.5000E+00-0.1250E-03"), std::string::npos);
  put("vq.inp", text);
  vqtest::expect_same_model(vqtest::read_parfile(), want);

  const std::string run = " -12.300000 -13.300000";  // the first U of the second atom
  const std::size_t u = text.find("\n" + run);
  ASSERT_NE(u, std::string::npos);
  put("vq.inp", text.substr(0, u + 1) + "-12.300000-13.300000" + text.substr(u + 1 + run.size()));
  vq::units().close_all();
  vq::common().oc = {};
  auto [status, out] = stop_of([] { vqtest::read_parfile(); });
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find(" * * * error while reading parameter file (atoms) O(1)"), std::string::npos) << out;
  EXPECT_NE(out.find("\"-12.300000-13.300000\" for item 1 on line 22 of vq.inp"), std::string::npos) << out;
}

TEST_F(ParFile, WideAtomLinesReadAsNarrowOnes) {
  const std::string body = " 0.01 0.02 0.03 0 0 0\n 1.5 0.25\n";
  put("vq.inp",
      "C1        1 2   1   2   3 2  1  1 0   1   0  0.100000  0.200000  0.300000 1.0000\n" + body +
          "C1000     1 2  1000  1001  1002 2  1  1 0   1  1000  0.100000  0.200000  0.300000 1.0000\n" + body);
  int unit = 71;
  ASSERT_EQ(vq::vqopen(unit, "vq.inp", "OLD", "FORMATTED", 0), 0);
  vq::ParAtom a, b;
  vq::rpara(6, unit, 0, a);
  vq::rpara(6, unit, 0, b);
  EXPECT_EQ(a.ints, (std::array<int, 11>{1, 2, 1, 2, 3, 2, 1, 1, 0, 1, 0}));
  EXPECT_EQ(b.ints, (std::array<int, 11>{1, 2, 1000, 1001, 1002, 2, 1, 1, 0, 1, 1000}));
  EXPECT_EQ(a.xyz, b.xyz);
  EXPECT_EQ(b.plm[0], 0.25);
  EXPECT_DOUBLE_EQ(b.pv, 1.5);
  vq::units().close(unit);
  // Written wide, the atom numbers take six columns.
  ASSERT_EQ(vq::vqopen(unit, "out.txt", "UNKNOWN", "FORMATTED", 0), 0);
  vq::wpara(unit, 0, b, true);
  vq::units().close(unit);
  EXPECT_EQ(get("out.txt").substr(0, 81),
            "C1000     1 2  1000  1001  1002 2  1  1 0   1  1000  0.100000  0.200000  0.300000");

  // Codes beyond their columns (table and kappa set 1000, an atom number of
  // a million in the wide layout) are written wider and read back.
  b.ints = {-3, -2, 1000000, 1001, -1002, 2, 1000, 12345, 0, -999, 1000};
  for (const bool wide : {false, true}) {
    ASSERT_EQ(vq::vqopen(unit, "out.txt", "UNKNOWN", "FORMATTED", 0), 0);
    vq::wpara(unit, 0, b, wide);
    vq::units().close(unit);
    EXPECT_EQ(get("out.txt").find('*'), std::string::npos) << get("out.txt");
    ASSERT_EQ(vq::vqopen(unit, "out.txt", "OLD", "FORMATTED", 0), 0);
    vq::rpara(6, unit, 0, a);
    vq::units().close(unit);
    EXPECT_EQ(a.ints, b.ints) << get("out.txt");
    EXPECT_EQ(a.xyz, b.xyz);
  }
}

TEST_F(ParFile, FatalMessages) {
  const std::string v1_head = " A MODEL 1\n 0 0 0 0 0 0 0 0  1 0 0 1 0 1 0 0 0 0 0 0 0 1\n";
  const std::string head = v1_head + " 0 0 0 0 0 0 0 0\n 0 0 0 0 0 0\n";
  // Dummy, atom, kappa and tail records for the counts of `head`.
  const std::string dummy = " 0.1 0.2 0.3\n";
  const std::string atom = "H1 1 2 0 0 0 2 1 1 0 0 0 0.1 0.2 0.3 1.0\n 0 0 0 0 0 0\n 1.0 0.0\n";
  const std::string kappa = " 1 1 1 1 1 1 1\n";
  struct Case {
    std::string file;
    std::string message;  // the first line of the stop
  };
  const std::vector<Case> cases = {
      {" A MODEL 1\n 0 0 0 x 0 0 0 0  1 0 0 1 0 1 0 0 0 0 0 0 0 1\n",
       " * * * error while reading parameter file (head: sizes )"},
      {" A MODEL 1\n 0 0 0 0 0 0 0 0  1 0 0 1.5 0 1 0 0 0 0 0 0 0 1\n",
       " * * * error while reading parameter file (head: sizes )"},
      {" A MODEL 1\n 0 0 0 0 0 0 0 0  1 0 0 1 0 1\n", " * * * error while reading parameter file (head: sizes )"},
      {v1_head + " 0 0 0 0 0 0 0 x\n", " * * * error while reading parameter file (head: rfac  )"},
      {v1_head + " 0 0 0 0 0 0 0 0\n 0 0 0 0 0 1E\n", " * * * error while reading parameter file (head: weight)"},
      {head + " 0.1 0.2\n", " * * * error while reading parameter file (dummys)"},
      {head + dummy + "H1 1 2 0 0 0 2 1 1 0 0 0 0.1 0.2 0.3 1.0\n 0 0 0 0 0 zero\n",
       " * * * error while reading parameter file (atoms) H1"},
      {head + dummy + "H1 1 2 0 0 0 2 1 1 0 0 0 0.1 0.2 0.3 1.0\n 0 0 0 0 0 0\n",
       " * * * error while reading parameter file (atoms) H1"},
      {head + dummy + atom + " 1 1 1 1\n", "* * * end of file while reading parameter file  (kappas)"},
      {head + dummy + atom + kappa + " 0 0 0 0 0 0 0\n 1.0\n", "* * * end of file while reading parameter file  (tail)"},
      {head + dummy + atom + kappa + " 0 0 0 0 0 0 0\n", "* * * end of file while reading parameter file  (tail)"},
      {head + dummy + atom + kappa + " 0 0 0 0 0 0 0\n 1.0\n x\n",
       "* * * end of file while reading parameter file  (tail)"},
      // A line the line reader meets at the end of the file.
      {head, " Unexpected end of file on unit 71"},
      {v1_head, " Unexpected end of file on unit 71"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    put("vq.inp", c.file);
    vq::units().close_all();
    vq::common().oc = {};
    auto [status, out] = stop_of([] {
      int unit = 0, version = 0, ierr = 0;
      vq::opar(6, unit, "", "", "OLD", 0, version, ierr);
      vq::ParHeader h;
      vq::rparh(6, unit, h);
      std::array<double, 3> d{};
      vq::rpard(6, unit, d);
      vq::ParAtom a;
      vq::rpara(6, unit, h.lmax(), a);
      int t = 0;
      std::array<double, 6> k{};
      vq::rpark(6, unit, t, k);
      std::array<double, 7> ext{};
      double t0 = 0;
      std::vector<double> scale(1);
      vq::rpart(6, unit, ext, t0, 1, scale);
    });
    EXPECT_EQ(status, 1);
    const std::size_t a = out.find_first_not_of('\n');
    ASSERT_NE(a, std::string::npos) << out;
    EXPECT_EQ(out.substr(a, out.find('\n', a) - a), c.message) << out;
    // The detail line names the parameter file.
    if (c.message.rfind(" Unexpected", 0) != 0) {
      EXPECT_NE(out.find("vq.inp"), std::string::npos) << out;
    }
  }
}

TEST_F(ParFile, CountsBeyondTheArraysStop) {
  put("vq.inp", "H1 1 2 0 0 0 2 1 1 0 0 0 0.1 0.2 0.3 1.0\n 0 0 0 0 0 0\n 1.0\n");
  int unit = 71;
  ASSERT_EQ(vq::vqopen(unit, "vq.inp", "OLD", "FORMATTED", 0), 0);
  vq::ParAtom a;
  auto [status, out] = stop_of([&] { vq::rpara(6, unit, 7, a); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out,
            "\n * * * multipole level of the parameter file (USAGE field 3) is 7 - the model holds levels up to 6\n"
            "     in file vq.inp\n\n");
  std::array<double, 7> ext{};
  double t0 = 0;
  std::vector<double> scale(99);
  std::tie(status, out) = stop_of([&] { vq::rpart(6, unit, ext, t0, 120, scale); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "\n * * * scale factors in the parameter file: 120 - the program holds at most 99\n     in file vq.inp\n\n");
}

}  // namespace
