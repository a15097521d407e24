// The built vqsite run in a fresh working directory after the set-up engine.
#include <functional>
#include <regex>

#include "site_fixture.hpp"

namespace {

class Program : public sitetest::WorkDir {
public:
  // Urea set up by the engine's SHELX route: vq.mas, vq.inp, muabs.dat.
  void setup_urea() {
    copy_site("urea.ins", "shelx.ins");
    copy_site("urea.hkl", "shelx.hkl");
    ASSERT_EQ(run("vqseteng", {"UREA", "shelx"}), 0) << get("ERROR");
  }
  // Replaces the first match of pattern in a file.
  static void edit(const std::string& file, const std::string& pattern, const std::string& by) {
    put(file, std::regex_replace(get(file), std::regex(pattern), by, std::regex_constants::format_first_only));
  }
};

TEST_F(Program, SpaceGroupBlockAndConsoleCopy) {
  setup_urea();
  put("ERROR", "left by an earlier run\n");
  ASSERT_EQ(run("vqsite"), 0) << get("ERROR");
  EXPECT_FALSE(exists("ERROR"));
  EXPECT_FALSE(exists("site_console.out"));
  const std::string out = get("vq_site.out");
  EXPECT_TRUE(has_line(out, "   MODULE  VQSITE  -  AUTOMATIC SETUP OF THE SITE SYMMETRY CONSTRAINTS")) << out;
  EXPECT_TRUE(has_line(out, " Read VQ parameter file : vq.inp"));
  EXPECT_TRUE(has_line(out, " SPACE GROUP number: 113"));
  EXPECT_TRUE(has_line(out, " Hall symbol: P -4 2ab       H-M symbol: P -4 21 m      Polar axes: none"));
  EXPECT_TRUE(has_line(out, " Total no. symmetry operators = 8"));
  EXPECT_TRUE(has_line(out, " Number of unique positions   = 8"));
  EXPECT_TRUE(has_line(out, " SYMM  8      1/2 + Y, 1/2 + X, + Z"));
  // The console log went to the screen and to the front end's log.
  const std::string log = get("vqset.out");
  EXPECT_TRUE(has_line(log, " SPACE GROUP number: 113")) << log;
  EXPECT_FALSE(has_line(log, " Total no. symmetry operators = 8"));
  EXPECT_NE(log.find(" Elapsed CPU time : 0 days  0 hours  0 minutes "), std::string::npos);
  EXPECT_TRUE(has_line(get("screen.txt"), " SPACE GROUP number: 113"));
  EXPECT_FALSE(exists("muabs.dat"));
}

TEST_F(Program, UnreadableInputKeepsErrorWithTheReason) {
  setup_urea();
  const std::string inp = get("vq.inp");
  const std::string mas = get("vq.mas");
  struct Case {
    std::string what;
    std::function<void()> spoil;
    std::string error;
  };
  const Case cases[] = {
      {"no parameter file", [] { std::filesystem::remove("vq.inp"); }, " * * * FATAL:  VQ.INP not found (vq.inp)"},
      {"one atom line fewer", [&] { edit("vq.mas", "H\\(2\\)     N\\(1\\)[^\\n]*\\n", ""); },
       " * * * FATAL: FATAL: no. of atoms in VQ.MAS & parameter file are different! (vq.mas)"},
      {"a damaged atom record", [&] { edit("vq.inp", "0\\.145900", "0.14x900"); },
       " * * * FATAL: Problem with atomic coordinates line #1 (vq.inp)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("vq.inp", inp);
    put("vq.mas", mas);
    c.spoil();
    EXPECT_EQ(run("vqsite"), 1);
    EXPECT_EQ(get("ERROR"), c.error + "\n");
    EXPECT_FALSE(exists("vq_site.inp"));
    EXPECT_FALSE(exists("vq_site.mas"));
    EXPECT_NE(get("vq_site.out").find(" Elapsed CPU time"), std::string::npos);
  }
}

TEST_F(Program, LatticeCards) {
  setup_urea();
  const std::string mas = get("vq.mas");
  struct Case {
    std::string latt;
    std::string error;
  };
  const std::string unknown = " * * * WARNING: FATAL !! Unrecognised space group - check the SYMM entries";
  for (const Case& c : {Case{"", unknown}, Case{"latt A P", unknown}, Case{"LATT A", " * * * Invalid lattice type:"},
                        Case{"LATT", " * * * Invalid centricity:"}}) {
    SCOPED_TRACE(c.latt);
    put("vq.mas", std::regex_replace(mas, std::regex("LATT  A P"), c.latt));
    EXPECT_EQ(run("vqsite"), 1);
    EXPECT_TRUE(has_line(get("ERROR"), c.error)) << get("ERROR");
    if (c.error == unknown) {
      EXPECT_TRUE(has_line(get("WARNING"), unknown));
    }
  }
}

}  // namespace
