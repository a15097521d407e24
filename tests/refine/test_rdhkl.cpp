// The reflection reader: conversion between F and F^2, rejection flags and
// their counts, the scratch records, unreadable records and the fatal cases.
#include <gtest/gtest.h>

#include <cmath>

#include "common/error.hpp"
#include "common/fileio.hpp"
#include "model_fixture.hpp"
#include "refine/cellmetric.hpp"
#include "refine/rdhkl.hpp"

namespace {

using vq::refine::HklRecord;

class Rdhkl : public vqtest::ModelDir {
protected:
  void SetUp() override {
    ModelDir::SetUp();
    make(2, 0, 1, 1);
    m.ch3.cid = "NACL";
    // Cubic cell of 10 A: sin(theta)/lambda = |h| / 20.
    for (int i = 1; i <= 3; ++i) m.metric(i) = 10.0;
    for (int i = 4; i <= 6; ++i) m.metric(i) = 90.0;
    vq::refine::celm(m, 2, 2);
    m.metric(76) = 2.0;  // extinction constant
  }
  int read(const std::string& text, bool f2 = true) {
    put("vq.hkl", text);
    int phase = -1;
    vq::refine::rdhkl(m, f2, phase);
    return phase;
  }
  std::vector<HklRecord> records() {
    std::vector<HklRecord> r;
    while (auto rec = vq::refine::read_hkl_record(m.nparame.ltmp, m.refl.ndat)) r.push_back(*rec);
    return r;
  }
  int stop_status(const std::string& text) {
    try {
      read(text);
    } catch (const vq::Stop& s) {
      return s.status;
    }
    return -1;
  }
};

}  // namespace

TEST_F(Rdhkl, SquaredDataConvertedAndFlagged) {
  const int phase = read(
      "NACL     F^2     NDAT   6\n"
      "    2    0    0  1     100.000     10.000\n"   // accepted
      "    4    0    0  0      -4.000      2.000\n"   // negative: OBS and SIGOBS
      "    0    0    0  1       0.000      1.000\n"   // zero: SIGOBS
      "   bad record here\n"
      "    1    1    1  1      50.000     -1.000\n"   // sigma <= 0: skipped
      "    2    2    0  1  25.0\n"                    // too few fields
      "   39    0    0  1     900.000      1.000\n",  // s = 1.95: SINTHL (> 2 is not)
      false);
  EXPECT_EQ(phase, 0);
  const auto r = records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].flag, 0);
  EXPECT_DOUBLE_EQ(r[0].fo, 10.0);
  EXPECT_DOUBLE_EQ(r[0].sfo, 0.5);
  EXPECT_DOUBLE_EQ(r[0].fo2, 100.0);
  EXPECT_DOUBLE_EQ(r[0].sinthl, 0.1);
  EXPECT_EQ(r[1].flag, -3);
  EXPECT_DOUBLE_EQ(r[1].fo, -2.0);
  EXPECT_EQ(r[1].isc, 1);  // scale group 0 is stored as 1
  EXPECT_EQ(r[2].flag, -2);
  EXPECT_DOUBLE_EQ(r[2].fo, 0.0);
  EXPECT_DOUBLE_EQ(r[2].sfo, 0.5);
  EXPECT_EQ(r[3].flag, 0);
  EXPECT_EQ(m.rfactors.iref, 4);
  EXPECT_EQ(m.rfactors.nskip, 2);
  EXPECT_EQ(m.rfactors.jref[0], 1);
  EXPECT_EQ(m.rfactors.jref[1], 2);
  EXPECT_DOUBLE_EQ(m.refl.snlm, 1.95);
  const std::string out = listing();
  EXPECT_NE(out.find("  vq.hkl   H    K    L  ISC  F^2  S^2\n  Data are converted to F\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  * * * WARNING:        2 unreadable reflection record(s) skipped: vq.hkl, lines 5, 7\n"
                     " Record 5: bad record here\n"
                     " Record 7: 2    2    0  1  25.0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  Max[ sin(theta)/lambda ] =   1.95000\n"), std::string::npos);
}

TEST_F(Rdhkl, SinThetaLimitsAndAllThreeFlags) {
  m.misc.skip[12] = 1.0;  // SINTHL upper limit
  read("NACL F^2 NDAT 6\n 30 0 0 1 -5.0 1.0\n 30 0 0 1 100.0 1.0\n");
  const auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].flag, -7);
  EXPECT_EQ(r[1].flag, -4);
  EXPECT_EQ(m.rfactors.nskip, 2);
  EXPECT_EQ(m.rfactors.jref[2], 2);
}

// The scattering tables end at 1.99: a reflection beyond them that SKIP's
// sin(theta)/lambda limit rejects is left out of the run (not stored, not in
// the largest sin(theta)/lambda), the count and the first named; one within
// the limit stops at its line, saying how to leave it out.
const std::string beyond_data = "NACL F^2 NDAT 6\n 42 0 0 1 5.0 1.0\n 35 0 0 1 9.0 1.0\n 20 0 0 1 40.0 1.0\n"
                                " 40 0 0 1 4.0 1.0\n";

TEST_F(Rdhkl, BeyondTheTablesAndTheSkipLimitLeftOut) {
  m.misc.skip[12] = 1.5;
  read(beyond_data);
  auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].flag, -4);  // 1.75: stored, rejected by SKIP
  EXPECT_EQ(r[1].flag, 0);
  EXPECT_EQ(m.rfactors.iref, 2);
  EXPECT_DOUBLE_EQ(m.refl.snlm, 1.75);
  EXPECT_NE(listing().find("  Left out: 2 reflection(s) beyond sin(theta)/lambda 1.99 (the end of the "
                           "scattering-factor tables) and the SKIP limit 1.5 (the first: 42 0 0, line 2, "
                           "sin(theta)/lambda 2.1)\n"),
            std::string::npos);
}

TEST_F(Rdhkl, BeyondTheTablesWithinTheSkipLimitStops) {
  // The default limit 2 keeps s = 1.9906 in the run.
  EXPECT_EQ(stop_status("NACL F^2 NDAT 6\n 20 0 0 1 40.0 1.0\n 39 8 0 1 4.0 1.0\n"), 1);
  const std::string out = listing();
  for (const char* text : {" *** Reflection 39 8 0 has sin(theta)/lambda = 1.9906029237394385, beyond the 1.99 of the "
                           "scattering-factor tables.\n",
                           " *** A SKIP limit of sin(theta)/lambda at 1.99 or below leaves such reflections out of the "
                           "run (SKIP ... *sinthl 0. 1.99; the limit now: 2).\n",
                           " *** in file vq.hkl, line 3\n"})
    EXPECT_NE(out.find(text), std::string::npos) << text << out;
}

// The neutron model reads no table: every reflection is read and used,
// beyond the tables too, with SKIP's limit (the default 2) as for any other.
TEST_F(Rdhkl, NeutronDataBeyondTheTables) {
  m.log.neu = true;
  read(beyond_data);
  const auto r = records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].flag, -4);  // 2.1: above SKIP's limit
  EXPECT_DOUBLE_EQ(r[0].sinthl, 2.1);
  EXPECT_EQ(r[3].flag, 0);   // 2.0: on the limit
  EXPECT_DOUBLE_EQ(m.refl.snlm, 2.1);
  EXPECT_EQ(listing().find("Left out"), std::string::npos);
}

TEST_F(Rdhkl, AmplitudesWithPathLengthAndConstantTbar) {
  read("NACL F NDAT 7\n 1 0 0 1 -3.0 0.5 0.04\n 2 0 0 1 0.0 0.5 0.02\n", true);
  auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_DOUBLE_EQ(r[0].fo2, -9.0);
  EXPECT_DOUBLE_EQ(r[0].sfo2, 3.0);
  EXPECT_DOUBLE_EQ(r[0].dat[0], 0.02);  // TBAR over the extinction constant
  EXPECT_DOUBLE_EQ(r[1].sfo2, 1.0);
  EXPECT_EQ(m.refl.ndat, 1);

  vq::units().close(m.nparame.ltmp, false);
  m.rfactors = {};
  // Extinction in the model, its parameter fixed (the KEY row 0000000): the
  // path length is needed all the same.
  m.parame.kec[0] = 0;
  m.npar.iext = 1;
  read("NACL F NDAT 6\n 1 0 0 1 3.0 0.5\n", true);
  r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(m.refl.ndat, 1);
  EXPECT_DOUBLE_EQ(r[0].dat[0], double(0.05f) / 2.0);
  EXPECT_NE(listing().find("  * * * A constant TBAR value (= 0.05 cm) will be set"), std::string::npos);
}

TEST_F(Rdhkl, PhaseVariant) {
  m.ch3.cid = "VQ";
  EXPECT_EQ(read("VQ F^2 NDAT -7\n1 0 0 1 4.0 1.0 90.0\n"), 1);
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_DOUBLE_EQ(r[0].dat[0], 90.0);  // the phase is not scaled
  const std::string out = listing();
  EXPECT_NE(out.find(" >>> CONSTRAINED PHASE refinement using phases from vq.hkl\n \n  vq.hkl   H    K    L  ISC  F^2  S^2  PHS\n"),
            std::string::npos)
      << out;
}

TEST_F(Rdhkl, FatalCases) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", " *** ERROR: EOF while reading hkl file."},
      {"NACL F^2\n", " *** ERROR: Broken hkl file."},
      {"KCL F^2 NDAT 6\n", " *** ERROR: Compound id [NACL] does not match [KCL] on hkl file."},
      {"NACL F^2 NDAT 15\n", " *** ERROR: Broken hkl file: NDAT = 15 on vq.hkl (6 to 14 or -7 expected)."},
      {"NACL F^2 NDAT 6\n 1 0 0 2 1.0 1.0\n", "  * * * Invalid scale group number for reflection    1   0   0 * * *"},
      {"NACL F^2 NDAT 6\n 40 0 0 1 1.0 0.1\n", "  (MGRD-1)*GRD =   1.99000 < SNLMAX =   2.00000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    if (vq::units().is_open(m.nparame.ltmp)) vq::units().close(m.nparame.ltmp, false);
    if (vq::units().is_open(m.nparame.lref)) vq::cfile(m.nparame.lref);
    EXPECT_EQ(stop_status(c.text), 1);
  }
  const std::string out = listing();
  for (const Case& c : cases) EXPECT_NE(out.find(c.message + "\n"), std::string::npos) << c.message << "\n" << out;
}

TEST_F(Rdhkl, NoFile) {
  try {
    int phase = 0;
    vq::refine::rdhkl(m, true, phase);
    FAIL();
  } catch (const vq::Stop& s) {
    EXPECT_EQ(s.status, 1);
  }
  EXPECT_NE(listing().find(" *** ERROR: Cannot open hkl file (vq.hkl):"), std::string::npos);
}

// Damaged files stop with the file and the line at fault; without the checks
// a huge NDAT wrapped into the valid range, 1e999 and NaN records were passed
// over as unreadable, an over-long record was read from its first 255
// characters, and a file of which no record could be read gave an empty data
// set.
TEST_F(Rdhkl, DamagedFilesStopNamingFileAndLine) {
  struct Case {
    std::string text;
    std::vector<std::string> messages;
  };
  const std::string ok = " 1 0 0 1 1.0 1.0\n";
  const std::vector<Case> cases = {
      {"", {" *** ERROR: EOF while reading hkl file.", " *** in file vq.hkl"}},
      {"NACL F^2\n", {" *** ERROR: Broken hkl file.", " *** in file vq.hkl, line 1"}},
      {"NACL F^2 NDAT 4294967302\n" + ok,
       {" *** ERROR: Broken hkl file: NDAT = 4.29497e+09 on vq.hkl (6 to 14 or -7 expected).",
        " *** in file vq.hkl, line 1"}},
      {"NACL F^2 NDAT -100\n" + ok, {" *** ERROR: Broken hkl file: NDAT = -100 on vq.hkl (6 to 14 or -7 expected)."}},
      {"NACL F^2 NDAT 6 " + std::string(300, 'x') + "\n" + ok,
       {" *** ERROR: Broken hkl file: header line longer than 255 characters.", " *** in file vq.hkl, line 1"}},
      {"NACL F^2 NDAT 6\n" + ok + " 1 0 0 1 1e999 1.0\n",
       {" *** ERROR: the value 1e999 has no finite value.", " *** in file vq.hkl, line 3"}},
      {"NACL F^2 NDAT 6\n 1 0 0 1 1.0 NaN\n", {" *** ERROR: the value NaN has no finite value.", " *** in file vq.hkl, line 2"}},
      {"NACL F^2 NDAT 7\n 1 0 0 1 1.0 1.0 -inf\n", {" *** ERROR: the value -inf has no finite value."}},
      {"NACL F^2 NDAT 6\n" + ok + ok + " 1 0 0 1 1.0 1." + std::string(300, '0') + "\n",
       {" *** ERROR: Reflection record longer than 255 characters.", " *** in file vq.hkl, line 4"}},
      {"NACL F^2 NDAT 9\n" + ok + ok,
       {" *** ERROR: None of the 2 reflection records holds the 9 values NDAT = 9 asks for.",
        " Record 2: 1 0 0 1 1.0 1.0", " *** in file vq.hkl, line 2"}},
      {"NACL F^2 NDAT 6\n 1 0 0 -3 1.0 1.0\n",
       {"  * * * Scale group -3 outside 1 to 1 (record 2)", " *** in file vq.hkl, line 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages.front());
    if (vq::units().is_open(m.nparame.ltmp)) vq::units().close(m.nparame.ltmp, false);
    if (vq::units().is_open(m.nparame.lref)) vq::cfile(m.nparame.lref);
    m.rfactors = {};
    EXPECT_EQ(stop_status(c.text), 1);
  }
  const std::string out = listing();
  for (const Case& c : cases)
    for (const auto& msg : c.messages) EXPECT_NE(out.find(msg + "\n"), std::string::npos) << msg << "\n" << out;
}

TEST_F(Rdhkl, UnderflowingValueReadsAsZero) {
  read("NACL F^2 NDAT 6\n 1 0 0 1 1e-999 1.0\n");
  const auto r = records();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].fo2, 0.0);
}
