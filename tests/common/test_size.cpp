// The size pre-pass: counts from the master file, the parameter-file header
// and the reflection file, defaults, SIZE overrides and the report.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A version-2 parameter-file header with the given USAGE counts.
std::string parfile(const std::string& usage = "0 0 0 0 0 0 0 0 0 0 0 0 0 0") {
  return "VQPARFILE VERSION  2\n   X MODEL 1 0 0 0\nLIMITS nat 0\nUSAGE " + usage +
         "\n 0 0 0 0 0 0 0 0\n 0 0 0 0 0 0\n";
}

struct Sizes {
  int nat = -1, napl = -1, nzz = -1, ntb = -1, nov = -1;
  std::string out;
};

class SizePass : public vqtest::ScratchDir {
public:
  void SetUp() override {
    ScratchDir::SetUp();
    vq::common().fit_size = {};
    vq::common().eval_size = {};
    vq::common().pario = {};
  }
  // Runs the pre-pass on vq.mas directly (channel 1).
  static Sizes run(int kind, int unit = 1) {
    CaptureStdout();
    Sizes s = run_quiet(kind, unit);
    s.out = GetCapturedStdout();
    return s;
  }
  static Sizes run_quiet(int kind, int unit = 1) {
    Sizes s;
    vq::vq_size(s.nat, s.napl, s.nzz, s.ntb, s.nov, kind, unit);
    return s;
  }
};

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

TEST_F(SizePass, DefaultsOfAnEmptyModel) {
  put("vq.mas", "TITLE nothing\nCELL 5 5 5 90 90 90\n");
  put("vq.inp", parfile());
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    vq::common().verbose = 0;
    Sizes s = run(kind);
    EXPECT_EQ(s.nat, 10000);
    EXPECT_EQ(s.nov, 11500);
    EXPECT_EQ(s.nzz, 100);
    EXPECT_EQ(s.napl, 192);
    EXPECT_EQ(s.ntb, 0);
    const vq::FitSize& fs = vq::common().fit_size;
    EXPECT_EQ(fs.nfunc, 30);
    EXPECT_EQ(fs.iref_1, 35);
    EXPECT_EQ(fs.ngp, 1);
    EXPECT_EQ(vq::common().eval_size.nbpath, 300);
    EXPECT_EQ(vq::common().eval_size.maxncp, 100000);
    EXPECT_EQ(vq::common().verbose, 1);
    // The nat shown is the table count for the refinement.
    EXPECT_EQ(s.out, std::string(" \n SIZE : MAXNCP100000   NAT") + (kind == 1 ? "     0" : " 10000") +
                         "   NZZ   100  NAPL   192   NOV 11500\n"
                         "    NRESETBOND     0   NTB     0 NFUNC    30   NGP     1  NCST     0\n \n");
  }
  // The master file and the parameter file are closed again.
  EXPECT_FALSE(vq::units().is_open(1));
  EXPECT_FALSE(vq::units().is_open(2));
}

TEST_F(SizePass, CountsOfTheRefinementSection) {
  put("vq.mas",
      "TITLE counts\n"
      "BANK CR\n"
      "MODULE *VQFIT\n"
      "SCAT CORE SPHV DEFV\n"
      "CHFW 1 2 3\n"
      "C  -2 2\n"
      "H  -1\n"
      "END SCAT\n"
      "ATOM ATOM0 AX1 ATOM1 ATOM2 AX2 R/L TP TBL KAP LMX SITESYM CHEMCON\n"
      "C(1) 1 2 3 2 0 0 0\n"
      "H(1) 1 1 4 2 0 0 0\n"
      "DUM1 0.1 0.2 0.3\n"
      "ADUM2 0.1 0.2 0.3\n"
      "END ATOM\n"
      "ATOM second table\n"
      "H(2) 1 1 2 2 0 0 0\n"
      "END ATOM\n"
      "KEY\n"
      "C(1)    111 111111 0000000000 000000000000000 10 111 00000 0000000 000000000\n"
      "H(1)    111 000000 0000000000 000000000000000 10 100 00000 0000000 000000000\n"
      "END KEY\n"
      "CON 1 C(1) -1 H(1)\n"
      "KEEP CHARGE C(1) H(1)\n"
      "KEEP KAPPA 1\n"
      "GROUP1 C(1) H(1)\n"
      "GROUP2 H(2)\n"
      "RESET BOND C(1) H(1) C(2) H(2)\n"
      "RESET BOND C(1) H(1) C(2)\n"
      "RESET ANGLE A B C D E F G\n"
      "RESET TORS A B C\n"
      "RESET PARAMETERS\n"
      "END VQFIT\n");
  put("vq.inp", parfile("2 0 4 1 0 1 0 5 7 0 0 0 0 0"));
  Sizes s = run(1);
  const vq::FitSize& fs = vq::common().fit_size;
  EXPECT_EQ(fs.nat, 3);
  EXPECT_EQ(fs.ndum, 2);
  EXPECT_EQ(s.nat, 5);
  EXPECT_EQ(s.nzz, 4);   // highest KAP, above USAGE field 4
  EXPECT_EQ(s.ntb, 7);   // USAGE field 9 above the table's 2 rows
  EXPECT_EQ(s.nov, 18);  // the '1' flags after column 8
  EXPECT_EQ(fs.nfunc, 11);
  EXPECT_EQ(fs.ncst, 5);  // USAGE field 8 above CON + KEEP CHARGE = 2
  EXPECT_EQ(fs.ngp, 3);
  EXPECT_EQ(fs.nresetbond, 2 + 1 + 2 + 0);
  EXPECT_EQ(fs.nref, 0);  // no vq.hkl
  EXPECT_EQ(s.napl, 192);
  EXPECT_EQ(vq::common().eval_size.maxncp, 30);  // 3 * (5 * 4 / 2)
}

TEST_F(SizePass, ReflectionsRaiseTheVariables) {
  std::string key = "KEY\n";
  for (int i = 0; i < 10; ++i) {
    key += "A";
    key += std::to_string(i);
    key += "      1111111111\n";
  }
  put("vq.mas", "MODULE *VQFIT\n" + key + "END KEY\nEND VQFIT\n");
  put("vq.inp", parfile());
  std::string hkl = "header line\n";
  for (int i = 0; i < 3000; ++i) hkl += "   1   2   3  100.0  1.0\n";
  hkl += "\n! a comment\n";
  put("vq.hkl", hkl);
  Sizes s = run(1);
  EXPECT_EQ(vq::common().fit_size.nref, 3000);
  EXPECT_EQ(s.nov, 135);  // 3000 > 100^2 / 6; sqrt(18000) = 134.16
  // The properties program does not read the reflections.
  s = run(2);
  EXPECT_EQ(s.nov, 100);
  // An empty reflection file stops the refinement's pre-pass.
  put("vq.hkl", "");
  auto [status, out] = stop_of([] { run_quiet(1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "ERROR: EOF while reading hkl file.\n\n *** in file vq.hkl\n\n");
}

TEST_F(SizePass, SizeLineOverrides) {
  struct Case {
    std::string master;
    int kind;
    int nat, nov, nzz, napl, maxncp;
    std::string warning;  // expected in the output ("" for none)
  };
  const std::string table60 = [] {
    std::string t = "ATOM\n";
    for (int i = 0; i < 60; ++i) {
      t += "C";
      t += std::to_string(i);
      t += " 1 2 1 2 0 1 0\n";
    }
    return t + "END ATOM\n";
  }();
  const std::vector<Case> cases = {
      {"MODULE *VQFIT\n" + table60 + "SIZE NAT 50 NOV 4000\nEND VQFIT\n", 1, 50, 4000, 1, 192, 3675,
       " WARNING: The value of NAT given in SIZE (50) is less than expected (60)"},
      // Another program's section, and a section line outside the own one, are ignored.
      {"MODULE *VQEVAL\nSIZE NAT 50\nEND VQEVAL\nMODULE *VQFIT\n" + table60 + "END VQFIT\nSIZE NOV 7\n", 1, 60, 11500,
       1, 192, 5310, ""},
      // The general part before the first MODULE line counts.
      {"SIZE NZZ 7 NAPL 64 MAXNCP 20\nMODULE *VQEVAL\nEND VQEVAL\n", 2, 10000, 11500, 7, 64, 20,
       " WARNING: The value of MAXNCP given in SIZE (20) is less than expected (100000)"},
      {"MODULE *VQEVAL\nSIZE MAXNCP 200000 NAT 1.6\nEND VQEVAL\n", 2, 2, 11500, 100, 192, 100000,
       " MAXNCP reset to value of:    100000"},
      {"MODULE *VQEVAL\nCPSEARCH BOND\nLATEN\nEND VQEVAL\n", 2, 20000, 11500, 100, 192, 100000, ""},
      {"MODULE *VQEVAL\nCRYSTAL 2\nAPPLY A B C1 C2 C3\nEND VQEVAL\n", 2, 10000, 11500, 100, 192, 10000, ""},
      // APPLY counts its words from the fourth on; ALL stands for the refinement's atoms.
      {"MODULE *VQEVAL\nAPPLY A B C1 C2 C3\nEND VQEVAL\n", 2, 3, 11500, 100, 192, 9, ""},
      {"MODULE *VQFIT\nATOM\nC1 1 1 1\nC2 1 1 1\nEND ATOM\nEND VQFIT\nMODULE *VQEVAL\nAPPLY A B ALL\nEND VQEVAL\n",
       2, 4, 11500, 1, 192, 18, ""},
      // Words without a number of their own take the number of their position (last: checked below).
      {"MODULE *VQBAS\nSIZE NBPATH NGP 5 7\nEND VQBAS\n", 3, 10000, 11500, 100, 576, 10000,
       " WARNING: The value of NBPATH given in SIZE (5) is less than expected (300)"},
  };
  put("vq.inp", parfile());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master);
    put("vq.mas", c.master);
    Sizes s = run(c.kind);
    EXPECT_EQ(s.nat, c.nat);
    EXPECT_EQ(s.nov, c.nov);
    EXPECT_EQ(s.nzz, c.nzz);
    EXPECT_EQ(s.napl, c.napl);
    EXPECT_EQ(vq::common().eval_size.maxncp, c.maxncp);
    if (c.warning.empty()) {
      EXPECT_EQ(s.out.find("WARNING"), std::string::npos) << s.out;
    } else {
      EXPECT_NE(s.out.find(c.warning + "\n"), std::string::npos) << s.out;
    }
  }
  // SIZE NBPATH NGP 5 7: NBPATH takes 5 and NGP 7.
  EXPECT_EQ(vq::common().eval_size.nbpath, 5);
  EXPECT_EQ(vq::common().fit_size.ngp, 7);
}

TEST_F(SizePass, GroupsBanksAndBondPaths) {
  put("vq.inp", parfile());
  struct Case {
    std::string master;
    int ngp, nfunc, nbpath;
  };
  const std::vector<Case> cases = {
      // The SIZE line of the refinement's section does not count for the properties program.
      {"BANK SC\nMODULE *VQFIT\nGROUP1 A\nGROUP2 B\nSIZE NGP 2\nEND VQFIT\n", 3, 30, 300},
      {"BANK ZOR\n", 1, 30, 300},
      {"BANK VM\n", 1, 25, 300},
      {"BANK SCM\n", 1, 13, 300},
      {"BANK BBB\nMODULE *VQEVAL\nBPATH A B\nBPATH C D\nEND VQEVAL\n", 1, 13, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.master);
    put("vq.mas", c.master);
    run(2);
    EXPECT_EQ(vq::common().fit_size.ngp, c.ngp);
    EXPECT_EQ(vq::common().fit_size.nfunc, c.nfunc);
    EXPECT_EQ(vq::common().eval_size.nbpath, c.nbpath);
  }
  // SIZE NGP 5 below a GROUP count of 6 warns and gives 5.
  put("vq.mas", "GROUP\nGROUP\nGROUP\nGROUP\nGROUP\nSIZE NGP 5\n");
  Sizes s = run(1);
  EXPECT_EQ(vq::common().fit_size.ngp, 5);
  EXPECT_NE(s.out.find(" WARNING: The value of NGP given in SIZE (5) is less than expected (6)"), std::string::npos);
}

TEST_F(SizePass, ScratchCopyAndParameterFile) {
  // The properties program prefers vq.res when it exists; the refinement does not.
  put("vq.mas", "MODULE *VQEVAL\n! comment\nEND VQEVAL\n");
  put("vq.inp", parfile("20 0 4 1 0 1 0 0 1 0 0 0 0 0"));
  put("vq.res", parfile("30 0 4 2 0 1 0 0 1 0 0 0 0 0"));
  vq::editmas();
  Sizes s = run(2, vq::vq_scratch_unit);
  EXPECT_EQ(s.nat, 30);
  EXPECT_EQ(s.nzz, 2);
  EXPECT_EQ(vq::common().fit_size.nat, 30);
  ASSERT_TRUE(vq::units().is_open(vq::vq_scratch_unit));
  auto first = vq::units().read_line(vq::vq_scratch_unit);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, "MODULE *VQEVAL");  // rewound
  s = run(1, vq::vq_scratch_unit);
  EXPECT_EQ(s.nat, 20);
  EXPECT_EQ(vq::common().eval_size.maxncp, 570);  // 3 * (20 * 19 / 2)
}

// The header's counts size the model: beyond the model's limits they stop
// before anything is allocated, naming the file, the count and the limit.
TEST_F(SizePass, HeaderCountsBeyondTheLimitsStop) {
  put("vq.mas", "MODULE *VQEVAL\nEND VQEVAL\n");
  const struct {
    const char* usage;
    const char* message;
  } cases[] = {
      {"100001 0 4 1 0 1 0 0 1 0 0 0 0 0", "vq.inp: the USAGE record asks for 100001 atoms; the program holds 100000"},
      {"2 0 4 99999999 0 1 0 0 1 0 0 0 0 0", "asks for 99999999 kappa sets; the program holds 10000"},
      {"2 0 4 1 0 1 0 0 2147483647 0 0 0 0 0", "asks for 2147483647 scattering tables; the program holds 10000"},
      {"2 0 4 1 0 1 0 0 1 0 0 0 0 200000", "asks for 200000 dummy atoms; the program holds 100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usage);
    put("vq.inp", parfile(c.usage));
    vq::units().close_all();
    vq::common().oc = {};
    try {
      run_quiet(2);
      ADD_FAILURE() << "no stop";
    } catch (const vq::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  put("vq.inp", parfile("100000 0 4 10000 0 1 0 0 10000 0 0 0 0 0"));
  vq::units().close_all();
  vq::common().oc = {};
  EXPECT_EQ(run(2).nzz, 10000);
}

TEST_F(SizePass, MissingFiles) {
  auto [status, out] = stop_of([] { run_quiet(1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "\nVQ master file vq.mas is not found\n\n");
  put("vq.mas", "TITLE x\n");
  vq::units().close_all();
  vq::common().oc = {};
  std::tie(status, out) = stop_of([] { run_quiet(1); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, "\n * * * open error on parameter file (vq.inp):     2\n\n");
}

TEST_F(SizePass, UnclosedTableEndsTheScan) {
  put("vq.mas", "MODULE *VQFIT\nATOM\nC1 1 2 3\nC2 1 2 5\nSIZE NAT 1\n");
  put("vq.inp", parfile());
  Sizes s = run(1);
  // The SIZE line is a row of the table, not a SIZE line.
  EXPECT_EQ(vq::common().fit_size.nat, 3);
  EXPECT_EQ(s.nat, 3);
  EXPECT_EQ(s.nzz, 5);
}

}  // namespace
