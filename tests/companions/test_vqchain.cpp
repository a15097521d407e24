// The refinement chain vqchain: the rewriting of the KEY table into block
// templates, the command of the refinement program, the stability check of
// a result file and its R values, and whole chains run with stand-in
// refinement programs (shell scripts) for the paths a real refinement
// seldom takes.
#include <cmath>
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>

#include "../common/bad_input_table.hpp"
#include "common/units.hpp"
#include "companions/chain.hpp"
#include "companions/stability.hpp"
#include "companions_fixture.hpp"
#include "par_writer.hpp"

namespace {

using namespace vqtest;
using namespace vq::companions;

TEST(KeyTable, BlockRewriting) {
  const std::string atom = "C(1)    111 111111 1111111111 111111111111111 10 111 11111 1111111 111111111 tail";
  struct Case {
    int block;
    std::string line, expected;
  };
  const std::vector<Case> cases = {
      {1, atom, "C(1)    111 111111 1111111111 111111111111111 00 000 00000 0000000 000000000"},
      {2, atom, "C(1)    000 000000 0000000000 000000000000000 10 111 11111 1111111 111111111 tail"},
      {3, atom, "C(1)    000 000000 0000000000 000000000000000 00 000 00000 0000000 000000000"},
      {4, atom, atom},
      // A short line is extended with the block's flags; a blank one too.
      {1, "H(1)    111 1", "H(1)    111 1" + std::string(33, ' ') + "00 000 00000 0000000 000000000"},
      {2, "H(1)    111 1", "H(1)    000 000000 0000000000 000000000000000"},
      {3, "", "        000 000000 0000000000 000000000000000 00 000 00000 0000000 000000000"},
      {4, "", ""},
      // KAPPA lines (any case) get the block's kappa flags; the rest stays.
      {1, "KAPPA   111111  kappa set 1", "KAPPA   000000  kappa set 1"},
      {3, "kappa   111111", "kappa   110000"},
      {4, "KAPPA   000000", "KAPPA   100000"},
      {2, "KAPPA", "KAPPA   000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite_key_line(c.block, c.line), c.expected) << c.block << " " << c.line;
}

TEST(KeyTable, RefinementCommand) {
  EXPECT_EQ(vqfit_command("C:\\suite\\vqchain64.exe", true), "C:\\suite\\vqfit64.exe");
  EXPECT_EQ(vqfit_command("C:\\suite\\vqchain.exe", false), "C:\\suite\\vqfit.exe");
  EXPECT_EQ(vqfit_command("/opt/suite/bin/vqchain", false), "/opt/suite/bin/vqfit");
  EXPECT_EQ(vqfit_command("./vqchain", false), "./vqfit");
  EXPECT_EQ(vqfit_command("vqchain", false), "vqfit");
}

TEST(Stability, RValueVerdicts) {
  const RValues old = {0.05, 0.06, 0.05, 0.06, 0.04, 0.05, 1.5};
  auto shifted = [&](std::array<double, 7> d) {
    RValues r = old;
    for (std::size_t i = 0; i < 7; ++i) r[i] += d[i];
    return r;
  };
  struct Case {
    RValues oldr, newr;
    int score;
    bool accepted, converged;
  };
  const std::vector<Case> cases = {
      {old, shifted({0.002, 0.002, 0.002, 0.002, 0.002, 0.002, 0}), 1, false, false},
      {old, shifted({-0.01, -0.01, -0.01, -0.01, -0.01, 0.5, 0}), 6, true, false},
      {old, shifted({0.002, 0.002, 0, 0, 0, 0, 0}), 5, true, false},
      {old, shifted({0.002, 0.002, 0.002, 0, 0, 0, 0}), 4, false, false},
      {old, shifted({0, 0, 0, 0, 0, 0, 0.2}), 6, true, true},
      {old, old, 7, true, true},
      {RValues{}, shifted({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 3}), 0, true, false},  // a fresh vq.inp
  };
  for (const Case& c : cases) {
    const RVerdict v = judge(c.oldr, c.newr);
    EXPECT_EQ(v.score, c.score);
    EXPECT_EQ(v.accepted, c.accepted);
    EXPECT_EQ(v.converged, c.converged);
  }
}

class ResultFile : public WorkDir {
public:
  // The text of the small model's result file, edited.
  static std::string model_text() {
    write_par("model.res", small_model());
    return read_file("model.res");
  }
  static bool check(const std::string& text) {
    write_file("vq.res", text);
    return rdvqpar();
  }
};

TEST_F(ResultFile, ReadsThroughOrNamesTheRecord) {
  testing::internal::CaptureStdout();
  const std::string text = model_text();
  EXPECT_TRUE(check(text));
  copy(fixture("thpp/vq.res"), "vq.res");
  EXPECT_TRUE(rdvqpar());
  // A negative multipole order touching the kappa set of the writers'
  // columns ("  3-1") still reads.
  const std::string spherical = "N(1)      2 3   1   2   5 3  3  3-1  81   1";
  ASSERT_TRUE(contains(text, spherical)) << text;
  // An isotropic atom with one value on its displacement line.
  std::string iso = text;
  const auto disp = iso.find("\n  0.001000  0.002000", iso.find("O(1)"));
  iso.replace(disp, 61, "\n  0.001000");
  EXPECT_TRUE(check(iso));
  testing::internal::GetCapturedStdout();

  struct Case {
    std::string text, message;
  };
  std::string stars = text;
  stars.replace(stars.find("0.200000", stars.find("O(1)")), 8, "********");
  const std::size_t last = text.find("N(1)");
  const std::string cut = text.substr(0, text.find('\n', text.find("4.0000", last)) - 20) + "\n";
  std::string noversion = text;
  noversion.replace(noversion.find("PARAMETER FILE"), 14, "PARAMETERFILE ");
  const std::vector<Case> cases = {
      {stars, " Problem reading IDUM,RDUM4 line 2"},
      {cut, " Problem reading multipoles atom 3"},
      {noversion, " Problem in file format"},
      {text.substr(0, text.find("USAGE")), " Problem reading USAGE line"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(check(c.text));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(out, " Error reading VQ.RES at line ")) << out;
    EXPECT_TRUE(contains(out, c.message + "\n")) << out;
  }
  testing::internal::CaptureStdout();
  fs::remove("vq.res");
  EXPECT_FALSE(rdvqpar());
  EXPECT_TRUE(contains(testing::internal::GetCapturedStdout(), " VQ.RES does not exist !"));
}

TEST_F(ResultFile, RValuesDecideWhetherVqInpIsReplaced) {
  testing::internal::CaptureStdout();
  write_par("vq.inp", small_model(0.05));
  write_par("vq.res", small_model(0.03));  // all fall
  EXPECT_EQ(updateinp(), update_accepted);
  EXPECT_EQ(read_file("vq.inp"), read_file("vq.res"));

  write_par("vq.inp", small_model(0.05));
  write_par("vq.res", small_model(0.05));
  std::string res = read_file("vq.res");
  const auto rline = res.find('\n', res.find("USAGE")) + 1;
  res.replace(rline, 40, "  0.052000  0.062000  0.052000  0.062000");  // four R values rise
  write_file("vq.res", res);
  const std::string inp = read_file("vq.inp");
  EXPECT_EQ(updateinp(), update_rejected);
  EXPECT_EQ(read_file("vq.inp"), inp);
  EXPECT_EQ(read_file("vq.res"), res);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(out, " Cannot rename VQ.RES - most R values are increasing!"));
  EXPECT_TRUE(contains(out, "     R1obs     R2obs        R1        R2       R1w       R2w       GOF\n"
                            "  0.052000  0.062000  0.052000  0.062000  0.040000  0.050000  1.500000\n"
                            "  0.002000  0.002000  0.002000  0.002000  0.000000  0.000000  0.000000\n"));

  struct Case {
    std::string inp, res;
    int status;
  };
  const std::vector<Case> cases = {
      {"USAGE\n", res, update_no_r_inp},
      {inp, "USAGE 1\n 0.1 x\n", update_no_r_res},
      {inp, inp, update_accepted},
  };
  for (const Case& c : cases) {
    write_file("vq.inp", c.inp);
    write_file("vq.res", c.res);
    testing::internal::CaptureStdout();
    EXPECT_EQ(updateinp(), c.status);
    out = testing::internal::GetCapturedStdout();
  }
  EXPECT_TRUE(contains(out, " Refinement converged - VQ.RES copied to VQ.INP"));
  fs::remove("vq.inp");
  testing::internal::CaptureStdout();
  EXPECT_EQ(updateinp(), update_no_inp);
  testing::internal::GetCapturedStdout();
}

// A working directory with a master file, a parameter file and vqchain
// beside a stand-in for vqfit.
class Chain : public WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    fs::create_directory("bin");
    fs::create_symlink(program("vqchain"), "bin/vqchain");
    copy(fixture("thpp/vq.mas"), "vq.mas");
    write_par("vq.inp", small_model(0.0));
  }
  // The stand-in: run n (counted in the file runs) does what body[n-1] says.
  static void stub(const std::vector<std::string>& body) {
    std::string script = "#!/bin/sh\nn=$(cat runs 2>/dev/null || echo 0)\nn=$((n+1))\necho $n > runs\n"
                         "echo \"listing of run $n\" > vq_fit.out\ncase $n in\n";
    for (std::size_t i = 0; i < body.size(); ++i) script += std::to_string(i + 1) + ") " + body[i] + " ;;\n";
    script += "esac\n";
    write_file("bin/vqfit", script);
    ::chmod("bin/vqfit", 0755);
  }
  static RunResult chain(const std::vector<std::string>& args = {}) {
    return run((fs::current_path() / "bin/vqchain").string(), args);
  }
};

TEST_F(Chain, TemplatesFromTheMasterFile) {
  const RunResult r = chain({"create"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " >>> CREATING NEW VQCHAIN TEMPLATES, VQ_1.MAS etc ..."));
  EXPECT_FALSE(exists("vq.mas.original"));  // nothing else is done
  const std::string mas = read_file("vq.mas");
  for (int i = 1; i <= 4; ++i) {
    const std::string t = read_file(template_name(i));
    const auto lines = lines_of(t);
    EXPECT_EQ(lines[0], "! VQCHAIN cycle " + std::to_string(i) + " - refining " +
                            std::string(chain_blocks[std::size_t(i - 1)].title));
    EXPECT_FALSE(contains(t, "\n\n"));       // blank lines left out
    EXPECT_TRUE(contains(t, "\nEXTCN   0000000\nOVTHP   0\nSCALE   1\nEND KEY\n"));
    EXPECT_TRUE(contains(t, "\nWEIGHT   -2.0 .0 .0 .0 .0 0.3333\n"));
  }
  EXPECT_TRUE(contains(read_file("vq_1.mas"),
                       "\nN(3)    111 100000 1111111111 111111111111111 00 000 00000 0000000 000000000\n"));
  EXPECT_TRUE(contains(read_file("vq_2.mas"),
                       "\nN(3)    000 000000 0000000000 000000000000000 10 111 11111 1111111 111111111\n"));
  EXPECT_TRUE(contains(read_file("vq_3.mas"), "\nKAPPA   110000\n"));
  EXPECT_TRUE(contains(read_file("vq_4.mas"),
                       "\nN(3)    111 100000 1111111111 111111111111111 10 111 11111 1111111 111111111\n"
                       "N(5)"));
  EXPECT_TRUE(contains(read_file("vq_4.mas"), "\nKAPPA   100000\n"));

  // Templates that are all there are used as they are.
  write_file("vq_2.mas", "! VQCHAIN my own second block\n");
  stub({"exit 3"});
  const RunResult again = chain();
  EXPECT_TRUE(contains(again.out, " >>> USING THE CURRENT VQCHAIN TEMPLATES ..."));
  EXPECT_EQ(read_file("vq_2.mas"), "! VQCHAIN my own second block\n");

  // A KEY table without its EXTCN line: no templates, a message.
  for (int i = 1; i <= 4; ++i) fs::remove(template_name(i));
  std::string broken = mas;
  broken.replace(broken.find("EXTCN   0000000"), 15, "! no extinction");
  write_file("vq.mas", broken);
  const RunResult none = chain({"make"});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.out, "has no EXTCN line"));
  EXPECT_FALSE(exists("vq_1.mas"));
}

// The word in any case writes the templates only; a word the chain does not
// know, or a second word, stops with the usage (status 1) before anything
// is run or written.
TEST_F(Chain, WordsInAnyCaseAndUnknownWords) {
  stub({"exit 0", "exit 0", "exit 0", "exit 0"});
  const std::string mas = read_file("vq.mas"), inp = read_file("vq.inp");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"CREATE"}, {"Make"}, {"foo"}, {"run"}, {"create", "now"}}) {
    SCOPED_TRACE(args[0]);
    for (int i = 1; i <= 4; ++i) fs::remove(template_name(i));
    const bool writes = args.size() == 1 && (args[0] == "CREATE" || args[0] == "Make");
    const RunResult r = chain(args);
    EXPECT_EQ(r.status, writes ? 0 : 1) << r.out;
    EXPECT_EQ(contains(r.out, " >>> CREATING NEW VQCHAIN TEMPLATES, VQ_1.MAS etc ..."), writes) << r.out;
    EXPECT_EQ(exists("vq_1.mas"), writes);
    if (!writes) {
      EXPECT_TRUE(contains(r.out, " USAGE : vqchain [create | make]\n")) << r.out;
      EXPECT_TRUE(contains(r.out, args.size() > 1 ? " 2 words given: one at most"
                                                   : " Unknown word '" + args[0] + "': nothing is run"))
          << r.out;
    }
    EXPECT_FALSE(exists("runs"));  // the refinement never started
    EXPECT_FALSE(exists("vq.mas.original"));
    EXPECT_EQ(read_file("vq.mas"), mas);
    EXPECT_EQ(read_file("vq.inp"), inp);
  }
}

// A signal while a block refines (here sent by the refinement itself to
// the chain, which passes it on): the chain stops with status 128 + the
// signal and vq.res of the block before is back in its place.
TEST_F(Chain, SignalDuringABlockKeepsTheResultBefore) {
  stub({"kill -TERM $PPID; sleep 5; cp res1 vq.res"});
  write_par("res1", small_model(0.04));
  write_file("vq.res", "result of an earlier refinement\n");
  const RunResult r = chain();
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out;
  EXPECT_TRUE(contains(r.out, " >>> Interrupted (SIGTERM): VQCHAIN stops")) << r.out;
  EXPECT_EQ(read_file("vq.res"), "result of an earlier refinement\n");
  EXPECT_FALSE(exists("vq.res.previous"));
  EXPECT_EQ(read_file("runs"), "1\n");
}

// A chain whose second block is rejected stops there: status 2, not the 0
// of a chain whose four blocks were accepted.
TEST_F(Chain, AcceptedBlockThenWorseRValues) {
  write_par("res1", small_model(0.04));
  write_par("res2", small_model(0.09));
  stub({"cp res1 vq.res", "cp res2 vq.res"});
  write_file("vq.res", "result of an earlier refinement\n");
  const std::string mas = read_file("vq.mas");
  const std::string inp = read_file("vq.inp");
  const RunResult r = chain();
  EXPECT_EQ(r.status, chain_stopped_status) << r.out;
  EXPECT_TRUE(contains(r.out, " >>> VQCHAIN cycle 1 - refining positional & thermal parameters\n"));
  EXPECT_TRUE(contains(r.out, " Refinement stable - VQ.RES copied to VQ.INP"));
  EXPECT_TRUE(contains(r.out, " Cannot rename VQ.RES - most R values are increasing!"));
  EXPECT_EQ(read_file("vq.inp"), read_file("res1"));  // block 1's result
  EXPECT_EQ(read_file("vq.res"), read_file("res2"));  // the rejected one stays
  EXPECT_EQ(read_file("vq_fit-1.out"), "listing of run 1\n");
  EXPECT_EQ(read_file("vq_fit-2.out"), "listing of run 2\n");
  EXPECT_FALSE(exists("vq_fit-3.out"));
  EXPECT_EQ(read_file("vq.mas"), read_file("vq_2.mas"));
  EXPECT_EQ(read_file("vq.mas.original"), without_trailing_blanks(mas));
  EXPECT_EQ(read_file("vq.inp.original"), inp);

  // A second run leaves the archives as they were; one whose four blocks
  // are accepted ends with status 0.
  fs::remove("runs");
  write_par("vq.inp", small_model(0.0));
  for (const char* r : {"res3", "res4"}) write_par(r, small_model(0.04));
  stub({"cp res1 vq.res", "cp res1 vq.res", "cp res3 vq.res", "cp res4 vq.res"});
  const RunResult all = chain();
  EXPECT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(read_file("runs"), "4\n");
  EXPECT_EQ(read_file("vq.mas.original"), without_trailing_blanks(mas));
  EXPECT_EQ(read_file("vq.inp.original"), inp);
}

// Without vq.mas nothing is refined, even where the templates of an earlier
// run are there: the first block would replace vq.inp with no archive of it.
TEST_F(Chain, NoMasterFileNothingRefined) {
  ASSERT_EQ(chain({"create"}).status, 0);
  fs::remove("vq.mas");
  stub({"cp vq.inp vq.res", "cp vq.inp vq.res", "cp vq.inp vq.res", "cp vq.inp vq.res"});
  const std::string inp = read_file("vq.inp");
  const RunResult r = chain();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(r.out, " >>> No VQ.MAS in the working directory: nothing is refined  Stopping VQCHAIN")) << r.out;
  EXPECT_FALSE(exists("runs"));
  EXPECT_FALSE(exists("vq.mas"));
  EXPECT_FALSE(exists("vq.inp.original"));
  EXPECT_EQ(read_file("vq.inp"), inp);
}

TEST_F(Chain, ARunThatFailsEndsTheChain) {
  struct Case {
    std::vector<std::string> stub;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      // A refinement that stops or dies writes nothing: the old result file
      // (moved aside before the block) is not taken for its result, and it
      // is put back in its place.
      {{"exit 1"}, 1, "vqfit ended with exit status 1  Stopping VQCHAIN"},
      {{"kill -9 $$"}, 1, "vqfit ended with signal 9"},
      {{"exit 127"}, 1, " >>> Cannot start "},
      {{"echo garbage > vq.res"}, chain_stopped_status, " >>> Refinement was unstable!!!  Stopping VQCHAIN"},
      {{"exit 0"}, chain_stopped_status, " VQ.RES does not exist !"},
  };
  const std::string inp = read_file("vq.inp");
  for (const Case& c : cases) {
    fs::remove("runs");
    fs::remove("vq.res.previous");
    write_file("vq.res", "result of an earlier refinement\n");
    stub(c.stub);
    const RunResult r = chain();
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_EQ(read_file("vq.inp"), inp);
    if (c.stub[0].find("vq.res") != std::string::npos) {
      EXPECT_EQ(read_file("vq.res"), "garbage\n");  // the block's own result, judged unstable
      EXPECT_EQ(read_file("vq.res.previous"), "result of an earlier refinement\n");
    } else {
      EXPECT_TRUE(contains(r.out, " >>> The block wrote no VQ.RES: the one before is back in its place")) << r.out;
      EXPECT_EQ(read_file("vq.res"), "result of an earlier refinement\n");
      EXPECT_FALSE(exists("vq.res.previous"));
    }
    EXPECT_FALSE(exists("vq_fit-1.out"));
    EXPECT_EQ(read_file("runs"), "1\n");
  }
  // Without a refinement program beside the chain the one on PATH runs;
  // without either the chain cannot start.
  fs::create_directory("path");
  fs::rename("bin/vqfit", "path/vqfit");
  fs::remove("runs");
  {
    const vqtest::EnvGuard path("PATH", (dir_ / "path").c_str());
    const RunResult found = chain();
    EXPECT_EQ(read_file("runs"), "1\n") << found.out;
    EXPECT_TRUE(contains(found.out, " VQ.RES does not exist !")) << found.out;
  }
  fs::remove("path/vqfit");
  const vqtest::EnvGuard path("PATH", (dir_ / "path").c_str());
  const RunResult none = chain();
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.out, " >>> Cannot start vqfit: ")) << none.out;
}

// Damaged master files of a template run: each stops with status 1 and a
// message naming the file (and line), writes no template and leaves the
// templates of the good run as they were (and the chain is not run).
TEST_F(Chain, BadMasterFiles) {
  fs::create_directory("work");
  fs::current_path("work");
  const std::string mas = read_file(fixture("thpp/vq.mas"));
  using vqtest::binary;
  using vqtest::replaced;
  vqtest::expect_refused(
      {"../bin/vqchain", {"create"}, {{"vq.mas", mas}}, {}, {}},
      {
          {"truncated", {{"vq.mas", vqtest::cut_before(mas, "EXTCN   0000000")}}, {}, {"The KEY table of VQ.MAS has no EXTCN line"}},
          {"binary file", {{"vq.mas", binary(3000)}}, {}, {" >>> vq.mas, line 1: control byte 11, no text file"}},
          {"10 000-character line", {{"vq.mas", replaced(mas, "WAVE", std::string(10000, 'W'))}}, {},
           {" >>> vq.mas, line 6: longer than 999 characters"}},
          {"no KEY table", {{"vq.mas", vqtest::cut_before(mas, "KEY     XYZ")}}, {}, {" >>> VQ.MAS has no KEY table"}},
          // The templates rewrite the flags by their columns.
          {"KEY row cut after its U2 group",
           {{"vq.mas", replaced(mas, "N(3)    111 100000 1111111111 111111111111111 10 111 11111 1111111 111111111",
                                "N(3)    111 100000")}},
           {},
           {" >>> vq.mas, line 69: the KEY row N(3) does not hold its 60 flags (0 or 1) in columns 9 to 76"}},
          {"letter among the flags", {{"vq.mas", replaced(mas, "N(3)    111 100000", "N(3)    1x1 100000")}}, {},
           {" >>> vq.mas, line 69: the KEY row N(3) does not hold its 60 flags"}},
          {"missing master file", {}, {"vq.mas"}, {" >>> Cannot read VQ.MAS"}},
      });
  EXPECT_FALSE(exists("runs"));
}

// A chain whose refinement leaves a damaged vq.res: the stability check
// names the line and the record, the chain stops there (status 2, as after
// any unstable block), vq.inp keeps the parameters it had and the listing
// copies and archives of the good run before stay.
TEST_F(Chain, DamagedResultFiles) {
  stub({});
  write_file("bin/vqfit", "#!/bin/sh\ncp fit.res vq.res\necho listing > vq_fit.out\n");
  fs::create_directory("work");
  fs::current_path("work");
  write_file("vq.mas", read_file("../vq.mas"));
  ASSERT_EQ(run("../bin/vqchain", {"create"}).status, 0);
  std::map<std::string, std::string> inputs;
  for (int i = 1; i <= 4; ++i) inputs[template_name(i)] = read_file(template_name(i));
  inputs["vq.mas"] = inputs["vq_1.mas"];  // what the first block puts there
  auto text = [](const ParFile& p) {
    write_par("model.res", p);
    const std::string t = read_file("model.res");
    fs::remove("model.res");
    return t;
  };
  inputs["vq.inp"] = text(small_model(0.05));
  const std::string res = text(small_model(0.04));
  inputs["fit.res"] = res;
  ParFile negative = small_model(0.04), nan = small_model(0.04), model = small_model(0.04);
  negative.h.usage[0] = -3;
  nan.atoms[1].u[0] = std::nan("");
  model.h.model[0] = 99999;
  using vqtest::binary;
  using vqtest::replaced;
  const std::string at = " Error reading VQ.RES at line ";
  vqtest::ProgramRun p{"../bin/vqchain", {}, inputs, {"vq.res"}, {}};
  p.status = chain_stopped_status;
  vqtest::expect_refused(
      p, {
             {"truncated", {{"fit.res", res.substr(0, res.find("N(1)") + 30)}}, {}, {at + "22", " Problem reading IDUM,RDUM4 line 3"}},
             {"binary file", {{"fit.res", binary(3000)}}, {}, {at, " Problem in file format"}},
             {"10 000-character number", {{"fit.res", replaced(res, "0.100000", std::string(10000, '1'))}}, {},
              {at + "9", " Problem reading RDUM6 line"}},
             {"1e999", {{"fit.res", replaced(res, "0.100000", "   1e999")}}, {}, {at + "9", " Problem reading RDUM6 line"}},
             {"NaN", {{"fit.res", text(nan)}}, {}, {at + "18", " Problem reading RDUM1 line 2"}},
             {"negative atom count", {{"fit.res", text(negative)}}, {}, {at + "7", " Problem reading USAGE line: a count outside 0 to 100000"}},
             {"huge scale count", {{"fit.res", replaced(res, "  4   3   0   1   0", "  4   3   0 999999999   0")}}, {}, {at + "7", " Problem reading USAGE line: a count outside 0 to 99"}},
             {"huge multipole level", {{"fit.res", text(model)}}, {}, {at + "5", " Problem reading MODEL line"}},
             {"no result file", {}, {"fit.res"}, {" VQ.RES does not exist !"}},
         });

  // A vq.inp that does not read ends the chain with status 1 before the
  // block runs (the refinement would stop on it): vq.res stays in its place.
  p.status = 1;
  const std::string stops = " >>> VQ.INP does not read: nothing is refined  Stopping VQCHAIN";
  vqtest::expect_refused(
      p, {
             {"NaN R value", {{"vq.inp", replaced(inputs["vq.inp"], "0.050000", "     NaN")}}, {},
              {"in file vq.inp, line", stops}},
             {"binary vq.inp", {{"vq.inp", binary(3000)}}, {}, {"vq.inp, line 1: control byte 11", stops}},
             {"vq.inp cut in its atoms", {{"vq.inp", vqtest::cut_before(inputs["vq.inp"], "N(1)")}}, {},
              {"in file vq.inp", stops}},
             {"letter in a coordinate", {{"vq.inp", replaced(inputs["vq.inp"], "0.100000", "0.1O0000")}}, {},
              {"vq.inp", stops}},
         });
}

}  // namespace
