// Bad input met by the refinement program as a whole: the built vqfit runs in
// a fresh directory on a structure without refinement cycles (CYCLE 0) whose
// reflection file or databank carries one fault.  Each run must end with
// status 1 and a message naming the file (and the line, where there is one);
// the result files of an earlier good run stay as they were and no temporary
// file is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../common/bad_input_table.hpp"
#include "../common/blank_data_dir.hpp"
#include "../common/scratch_dir.hpp"
#include "run_program.hpp"

namespace fs = std::filesystem;

namespace {

const std::string vqfit = std::string(VQ_BIN_DIR) + "/vqfit";
const fs::path fixture = fs::path(VQ_FIXTURES_DIR) / "bad" / "fit";
const fs::path shipped_bank = fs::path(VQ_TEST_DATADIR) / "vq.bnk_RHF_CR";

// The input files and the program's listing (rewritten by every run, the
// failed ones included, to hold their messages); everything else in the
// directory after a good run is a result of that run.
bool is_input_or_listing(const std::string& name) {
  return name == "vq.mas" || name == "vq.inp" || name == "vq.hkl" || name == "vq_fit.out" || name == "bad.bnk";
}

class BadInputsFit : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) fs::copy_file(fixture / f, dir_ / f);
  }
  vqtest::RunResult run() { return vqtest::run_program(vqfit, {"FULL"}); }
  // The result files in the directory and their contents.
  std::map<std::string, std::string> results() const {
    std::map<std::string, std::string> r;
    for (const auto& f : files())
      if (!is_input_or_listing(f)) r[f] = get(f);
    return r;
  }
  // The entries of the shipped databank for the elements of the fixture.
  static std::string bank_entries() {
    const std::string all = get(shipped_bank.string());
    std::string out;
    for (const char* el : {"H   :", "C   :", "N   :", "O   :"}) {
      const std::size_t at = all.find(std::string("\n") + el);
      EXPECT_NE(at, std::string::npos) << el;
      std::size_t end = at + 1;
      // The entry runs to the next element line.
      for (;;) {
        end = all.find('\n', end);
        if (end == std::string::npos || end + 5 >= all.size() || all[end + 5] == ':') break;
        ++end;
      }
      out += all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at);
    }
    return out;
  }
};

std::string header(const std::string& ndat = "7") { return "FULL     F     NDAT    " + ndat + "\n"; }
const std::string record = "    1    0    0  1       15.200        0.200 0.031000\n";

}  // namespace

TEST_F(BadInputsFit, GoodRunWritesItsResults) {
  const auto r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(results().empty());
}

TEST_F(BadInputsFit, OneFaultEach) {
  struct Case {
    std::string name;
    std::function<void()> damage;
    std::vector<std::string> messages;  // on the screen
  };
  std::string binary;
  for (int i = 0; i < 600; ++i) binary += char((i * 37 + 11) % 256);
  const std::string hkl = get((fixture / "vq.hkl").string());
  const std::vector<Case> cases = {
      {"empty reflection file", [] { put("vq.hkl", ""); }, {"EOF while reading hkl file", "in file vq.hkl"}},
      {"truncated in the header", [] { put("vq.hkl", "FULL     F"); }, {"HKL file seems corrupt", "in file vq.hkl, line 1"}},
      {"binary file as vq.hkl", [&] { put("vq.hkl", binary); }, {"vq.hkl, line 1: control byte 11"}},
      {"binary garbage after the first records", [&] { put("vq.hkl", header() + record + "\n" + record + binary); },
       {"vq.hkl, line 5: control byte 11", "this is no text file"}},
      {"NUL byte in a record",
       [] { put("vq.hkl", header() + record + "    0    2    0  1       22.400  " + std::string(1, '\0') + "  0.300 0.028\n"); },
       {"vq.hkl, line 3: control byte 0"}},
      // A refinement cycle on a file of which only one record still reads.
      {"fewer reflections than variables",
       [] {
         std::string bad;
         for (int i = 0; i < 40; ++i) bad += "  ### damaged ### " + std::to_string(i) + "\n";
         put("vq.hkl", header() + bad + record + bad + "    1    0   10  1       15.200        0.200 0.031000\n");
         std::string mas = get("vq.mas");
         mas.replace(mas.find("CYCLE 0"), 7, "CYCLE 3\nSIZE NCST 8");
         mas.replace(mas.find("KAPPA   100000"), 14, "KAPPA   101000");
         put("vq.mas", mas);
       },
       {"80 unreadable reflection record(s) skipped: vq.hkl, lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, ...",
        "Cycle 1: 2 accepted reflection(s) for 70 refined variables (76 variables less 6 constraints)",
        "2 reflection(s) read from vq.hkl, 0 rejected"}},
      {"10 000-character header", [] { put("vq.hkl", "FULL     F     NDAT    7 " + std::string(10000, '7') + "\n" + record); },
       {"header line longer than 255 characters", "in file vq.hkl, line 1"}},
      {"10 000-character record", [] { put("vq.hkl", header() + record + "    1    1    1  1 " + std::string(10000, '1') + "\n"); },
       {"Reflection record longer than 255 characters", "in file vq.hkl, line 3"}},
      {"1e999", [] { put("vq.hkl", header() + record + record + "    0    2    0  1       1e999        0.300 0.028000\n"); },
       {"the value 1e999 has no finite value", "in file vq.hkl, line 4"}},
      {"NaN", [] { put("vq.hkl", header() + record + "    0    2    0  1       22.400        NaN 0.028000\n"); },
       {"the value NaN has no finite value", "in file vq.hkl, line 3"}},
      {"negative count", [] { put("vq.hkl", header("-12345") + record); }, {"NDAT = -12345 on vq.hkl", "in file vq.hkl, line 1"}},
      {"huge count", [] { put("vq.hkl", header("4294967303") + record); }, {"NDAT = 4.29497e+09 on vq.hkl", "in file vq.hkl, line 1"}},
      {"header promises more columns", [&] { put("vq.hkl", header("14") + hkl.substr(hkl.find('\n') + 1)); },
       {"reflection records holds the 14 values NDAT = 14 asks for", "in file vq.hkl, line 2"}},
      // A second scale factor refined without a reflection in its group
      // (merged reflections with the parameter file of the batches): the
      // normal matrix was singular, and the run ended with its s.u. 0.
      {"refined scale factor without reflections",
       [] {
         std::string mas = get("vq.mas");
         mas.replace(mas.find("CYCLE 0"), 7, "CYCLE 3\nSIZE NCST 8");
         mas.replace(mas.find("KAPPA   100000"), 14, "KAPPA   101000");
         mas.replace(mas.find("SCALE   1\n"), 9, "SCALE   11");
         put("vq.mas", mas);
         std::string inp = vqtest::replaced(get("vq.inp"), "USAGE      4   2  4   4   0   1", "USAGE      4   2  4   4   0   2");
         put("vq.inp", vqtest::replaced(inp, " 1.000000E+00\n", " 1.000000E+00 1.000000E+00\n"));
       },
       {"*** ERROR: Refined scale factor(s) 2 of 2: no accepted reflection of vq.hkl is in their scale group(s).",
        "vq.hkl.merged of vqsta holds every reflection in group 1 and goes with vq.inp.merged and vq.mas.merged."}},
      {"negative scale group", [] { put("vq.hkl", header() + record + "    0    2    0 -1       22.400        0.300 0.028000\n"); },
       {"Scale group -1 outside", "in file vq.hkl, line 3"}},
      {"damaged databank",
       [] {
         std::string bank = bank_entries();
         // The carbon entry cut inside its function lines.
         const std::size_t c = bank.find("C   :");
         const std::size_t n = bank.find("N   :");
         bank = bank.substr(0, c) + bank.substr(c, (n - c) / 2) + "\n" + bank.substr(n);
         put("bad.bnk", bank);
         std::string mas = get("vq.mas");
         mas.replace(mas.find("BANK CR"), 7, "BANK ./bad.bnk");
         put("vq.mas", mas);
       },
       {"Databank ./bad.bnk, line"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"})
      fs::copy_file(fixture / f, dir_ / f, fs::copy_options::overwrite_existing);
    const auto good = run();
    ASSERT_EQ(good.status, 0) << good.out;
    const auto before = results();
    c.damage();
    const auto r = run();
    EXPECT_EQ(r.status, 1) << r.out;
    for (const auto& msg : c.messages) EXPECT_NE(r.out.find(msg), std::string::npos) << msg << "\n" << r.out;
    EXPECT_EQ(results(), before) << "a result file changed or a temporary was left";
  }
}

// A reflection file cut short ends in a record that does not read: the
// reflections after it are lost, so the run stops at that line.  A damaged
// record inside the file is passed over with a warning naming its line.
TEST_F(BadInputsFit, ReflectionFilesCutShort) {
  const std::string mas = get((fixture / "vq.mas").string()), inp = get((fixture / "vq.inp").string()),
                    hkl = get((fixture / "vq.hkl").string());
  const std::string last = "    1    1   -1  1        9.700        0.150 0.030000\n";
  const std::string before = vqtest::cut_before(hkl, last);
  vqtest::ProgramRun p{"vqfit", {"FULL"}, {{"vq.mas", mas}, {"vq.inp", inp}, {"vq.hkl", hkl}}, {"vq_fit.out"}, {}};
  const std::string cut = " *** ERROR: The last reflection record does not read: the file is cut short.";
  vqtest::expect_refused(
      p, {
             {"cut in the sigma", {{"vq.hkl", before + "    1    1   -1  1        9.7"}}, {},
              {cut, " Record 4: 1    1   -1  1        9.7", " *** in file vq.hkl, line 4"}},
             {"cut before the path length", {{"vq.hkl", before + "    1    1   -1  1        9.700        0.150"}}, {},
              {cut, " *** in file vq.hkl, line 4"}},
             {"cut in a continued record", {{"vq.hkl", before + "    1    1   -1  1        9.700 \\\n"}}, {},
              {cut, " *** in file vq.hkl, line 4"}},
             {"cut record before blank lines", {{"vq.hkl", before + "    1    1   -1  1        9.700\n\n\n"}}, {},
              {cut, " *** in file vq.hkl, line 4"}},
         });
  // F^2 and its sigma must fit the listing and vq.fco.
  vqtest::expect_refused(
      p, {
             {"1e300", {{"vq.hkl", vqtest::replaced(hkl, "22.400", " 1e300")}}, {},
              {" *** ERROR: F = 1e+300 with sigma 0.3: F^2 or its sigma beyond the 1.0E+10 that reflection files and "
               "vq.fco hold.",
               " *** in file vq.hkl, line 3"}},
             {"beyond the tables within the SKIP limit", {{"vq.hkl", vqtest::replaced(hkl, "    1    0    0", "   27    0    0")}},
              {},
              {"* * * FATAL: sin(theta)/lambda value too large!",
               " *** Reflection 27 0 0 has sin(theta)/lambda = 1.9966", " *** A SKIP limit of sin(theta)/lambda at 1.99",
               " *** in file vq.hkl, line 2"}},
         });
  // Beyond the tables and SKIP's sin(theta)/lambda limit (the default 2, or
  // the one of the SKIP line): left out of the run, the first named.
  const std::string left_out = "Left out: 1 reflection(s) beyond sin(theta)/lambda 1.99 (the end of the "
                               "scattering-factor tables) and the SKIP limit ";
  vqtest::expect_warned(
      p, {
             {"a letter in a record inside the file",
              {{"vq.hkl", vqtest::replaced(hkl, "22.400", "22.4O0")}}, {},
              {"1 unreadable reflection record(s) skipped: vq.hkl, line 3"}},
             {"index beyond any data set", {{"vq.hkl", vqtest::replaced(hkl, "    0    2    0", "99999    2    0")}}, {},
              {left_out + "2 (the first: 99999 2 0, line 3, sin(theta)/lambda 7394.7"}},
             {"beyond the tables and the SKIP line's limit",
              {{"vq.hkl", vqtest::replaced(hkl, "    1    0    0", "   27    0    0")},
               {"vq.mas", vqtest::replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nSKIP obs 0. 1.d10 *sigobs 0.0 1.d06 *sinthl 0. 1.99")}},
              {}, {left_out + "1.99 (the first: 27 0 0, line 2, sin(theta)/lambda 1.9966"}},
         });
  // The neutron model scatters with lengths and reads no table: the
  // reflection is refined (the listing says so).
  vqtest::ProgramRun listed = p;
  listed.message_files = {"vq_fit.out"};
  vqtest::expect_warned(
      listed, {{"neutron data beyond the tables",
                {{"vq.hkl", vqtest::replaced(hkl, "    1    0    0", "   27    0    0")},
                 {"vq.mas", vqtest::replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0 *MODEL -4 2 0 0")}},
                {},
                {" Refinement based on NEUTRON F data", "  Reflections stored:        3",
                 "  Max[ sin(theta)/lambda ] =   1.99660"}}});
}

// Rows and instruction lines of the VQFIT section that are cut short, or
// carry a flag or number too many, would read the lost flags and numbers as
// 0 (parameters no longer refined, a model without multipoles, no cycles):
// each stops with the row named and the input error at its line.
TEST_F(BadInputsFit, SectionRowsCutShort) {
  const std::string mas = get((fixture / "vq.mas").string()), inp = get((fixture / "vq.inp").string()),
                    hkl = get((fixture / "vq.hkl").string());
  using vqtest::replaced;
  const std::string c1 = "C1      111 111111 0000000000 000000000000000 11 111 11111 1111111 000000000";
  const std::string input_error = "* * * Input error detected in command line :";
  // Refinement cycles (which need K1 of kappa set 3 refined for the CON
  // line on it, and a larger constraint limit for the INTRA links).
  const auto cycles = [](const std::string& text) {
    return replaced(replaced(text, "SELECT CYCLE 0", "SELECT CYCLE 3\nSIZE NCST 8"), "KAPPA   100000", "KAPPA   101000");
  };
  vqtest::ProgramRun p{"vqfit", {"FULL"}, {{"vq.mas", mas}, {"vq.inp", inp}, {"vq.hkl", hkl}}, {"vq_fit.out"}, {}};
  vqtest::expect_refused(
      p, {
             {"KEY row cut after its U2 group", {{"vq.mas", replaced(mas, c1, "C1      111 111111")}}, {},
              {"* * * KEY row C1: 9 flags where the row takes 60 (XYZ, U2, U3, U4 and the 26 populations)",
               input_error + "  28"}},
             {"KEY row with a flag too many", {{"vq.mas", replaced(mas, c1, c1 + "1")}}, {},
              {"* * * KEY row C1: 61 flags where the row takes 60", input_error + "  28"}},
             {"KAPPA row cut", {{"vq.mas", replaced(mas, "KAPPA   110000", "KAPPA   11000")}}, {},
              {"* * * KEY row KAPPA: 5 flags where the row takes 6 * * *", input_error}},
             {"EXTCN row cut", {{"vq.mas", replaced(mas, "EXTCN   1000000", "EXTCN   100000")}}, {},
              {"* * * KEY row EXTCN: 6 flags where the row takes 7 * * *", input_error}},
             {"ATOM row without LMX", {{"vq.mas", replaced(mas, "C1       O1       X   C1       N1       Y  R  2   2   2   4   1",
                                                            "C1       O1       X   C1       N1       Y  R  2   2   2")}},
              {}, {"* * * ATOM row C1: 7 word(s) and 3 number(s), the row takes 7 and 4 (TP TBL KAP LMX) * * *", input_error}},
             {"dummy atom without z", {{"vq.mas", replaced(mas, "DUM1     0.40 0.50 0.60", "DUM1     0.40 0.50")}}, {},
              {"* * * ATOM row DUM1: 1 word(s) and 2 number(s), the row takes 1 and 3 (x y z) * * *", input_error}},
             {"SELECT without its cycles", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE")}}, {},
              {"* * * SELECT: the words of the line take 1 number(s), it holds 0 * * *", input_error}},
             {"SELECT with a number no word takes", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0 3")}}, {},
              {"* * * SELECT: the words of the line take 1 number(s), it holds 2 * * *", input_error}},
             {"SWAT with one number", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nSWAT 0.5")}}, {},
              {"* * * SWAT: the words of the line take 2 number(s), it holds 1 * * *", input_error}},
             {"SKIP limits cut", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nSKIP *OBS 0. 1.d10 *SIGOBS 3.0")}},
              {}, {"* * * SKIP: the words of the line take 4 number(s), it holds 3 * * *", input_error}},
             // A word that spells no finite number is no number to the line
             // parser: the numbers after it would move into its place.
             {"NaN among the weights",
              {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nWEIGHT   NaN 0.3 0 0 0 0.3333")}}, {},
              {"* * * WEIGHT: NaN is no finite number; the numbers after it would take its place * * *", input_error}},
             {"Inf in an ATOM row", {{"vq.mas", replaced(mas, "Y  R  2   2   2   4", "Y  R  2   Inf   2   4")}}, {},
              {"* * * C1: Inf is no finite number", input_error + "  21"}},
             {"1e999 in a KEEP line",
              {{"vq.mas", replaced(mas, "KEEP DIST O1 C1 C1 N1", "KEEP DIST O1 C1 1e999 C1 N1")}}, {},
              {"* * * KEEP: 1e999 is no finite number", input_error}},
             {"NaN exponent of an RDSD line", {{"vq.mas", replaced(mas, "2 3.5 2 3.6", "2 3.5 2 nan")}}, {},
              {"* * * SCAT: the line \"2 3.5 2 nan 2 3.7 3 3.8 4 3.9\" holds a value that is no finite number * * *",
               "Input error detected in command line :  16"}},
             // A word where a card reads a number moved the numbers after it
             // into its place (0.3333 into the sin(theta) term of the
             // weights, the last coefficient to the right side of a CON line):
             // the stop names the file, the line and the word.
             {"a no-break space among the weights",
              {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nWEIGHT   0.1 0 0 0 0\xC2\xA0" "0.3333")}}, {},
              {"* * * vq.mas, line 10: WEIGHT   0.1 0 0 0 0 <A0>0.3333: the word \"<A0>0.3333\" is no number (it holds a "
               "character that the reader takes for no blank, such as a no-break space) * * *",
               input_error + "   9"}},
             {"the letter O for a zero among the weights",
              {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nWEIGHT   0.1 0 0 0 O 0.3333")}}, {},
              {"* * * vq.mas, line 10: WEIGHT   0.1 0 0 0 O 0.3333: the word \"O\" is no number * * *"}},
             {"the letter O in a SWAT line", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nSWAT g 0.5 U 2.O")}}, {},
              {"SWAT g 0.5 U 2.O: the word \"2.O\" is no number"}},
             // The numbers of SWAT belong to the word before each (SWAT U 50
             // g 0.5 was read as g = 50): any other order stops.
             {"SWAT words before their numbers", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nSWAT g U 0.5 50")}},
              {},
              {"* * * SWAT: the line takes g and U as two numbers (SWAT 0.5 2.0) or each number after its word (SWAT g "
               "0.5 U 2.0) * * *",
               "* * * at vq.mas, line 10: SWAT g U 0.5 50"}},
             // A count beyond the integers wrapped round (99999999999 cycles
             // ran as 1 215 752 191, 1e300 as none).
             {"a cycle count beyond the integers", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 99999999999")}},
              {},
              {"* * * SELECT cycle = 99999999999; at least -2147483647, at most 2147483647: beyond the integers * * *",
               "* * * at vq.mas, line 9: SELECT CYCLE 99999999999"}},
             {"a cycle count of 1e300", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 1e300")}}, {},
              {"* * * SELECT cycle = 1e+300; at least -2147483647, at most 2147483647: beyond the integers * * *"}},
             {"a displacement order of 1e300", {{"vq.mas", replaced(mas, "Y  R  2   2   2   4", "Y  R  1e300   2   2   4")}},
              {}, {"* * * ATOM row C1: TP = 1e+300; at least -2147483647", "* * * at vq.mas, line 22: C1"}},
             // Axis words of the ATOM table: another word was taken as X, an
             // AX2 on the axis of AX1 swapped for another axis, a level
             // beyond 4 cut to 4.
             {"an axis word that is no axis", {{"vq.mas", replaced(mas, "O1       C1       Z   C1", "O1       C1       A   C1")}},
              {},
              {"* * * vq.mas, line 21: O1       C1       A   C1       N1       X  R  2   1   1   4   1: the first axis "
               "(AX1) \"A\" is none of X Y Z -X -Y -Z * * *",
               input_error + "  20"}},
             {"a second axis that is no axis", {{"vq.mas", replaced(mas, "N1       Y  R  2   2", "N1       W  R  2   2")}}, {},
              {"the second axis (AX2) \"W\" is none of X Y Z * * *", input_error + "  21"}},
             {"a second axis with a sign", {{"vq.mas", replaced(mas, "N1       Y  R  2   2", "N1       -Y R  2   2")}}, {},
              {"the second axis (AX2) \"-Y\" is none of X Y Z (it takes no sign: ATOM1 and ATOM2 written the other way "
               "round reverse it) * * *"}},
             {"two equal axes", {{"vq.mas", replaced(mas, "N1       Y  R  2   2", "N1       X  R  2   2")}}, {},
              {"* * * vq.mas, line 22: C1       O1       X   C1       N1       X  R  2   2   2   4   1: AX1 X and AX2 X "
               "name one axis * * *"}},
             {"a reversed first axis on the second", {{"vq.mas", replaced(mas, "-Z  N1       DUM1     X", "-Z  N1       DUM1     Z")}},
              {}, {"AX1 -Z and AX2 Z name one axis * * *", input_error + "  23"}},
             {"a multipole level beyond 4", {{"vq.mas", replaced(mas, "Y  R  2   2   2   4", "Y  R  2   2   2   9")}}, {},
              {"the multipole level LMX 9 is beyond 4 (hexadecapoles) * * *", input_error + "  21"}},
             // The terms of a CON row on one parameter add up; a row of
             // terms that add up to 0 can hold only if its right side is 0.
             {"a constraint of 0 = 1", {{"vq.mas", cycles(replaced(mas, "CON 1 SCALE = 1", "CON 1 M1/1 -1 M1/1 = 1"))}}, {},
              {" * * * FATAL: a constraint that no values can meet: CON 3 (vq.mas, line 44: CON 1 M1/1 -1 M1/1 = 1): its "
               "terms on refined parameters add up to 0, and it asks 0 = 1: remove or correct it"}},
             {"a constraint of 0 = 5", {{"vq.mas", cycles(replaced(mas, "CON 1 SCALE = 1", "CON 0 M1/1 = 5"))}}, {},
              {"CON 3 (vq.mas, line 44: CON 0 M1/1 = 5): its terms on refined parameters add up to 0, and it asks 0 = 5"}},
             {"the letter O in a SELECT number",
              {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 1O")}}, {},
              {"SELECT CYCLE 1O: the word \"1O\" is no number * * *"}},
             {"a semicolon after a weight",
              {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nWEIGHT   0.1 0 0 0 0; 0.3333")}}, {},
              {"the word \"0;\" is no number"}},
             {"a decimal comma on the right side of a CON line",
              {{"vq.mas", replaced(mas, "CON 1 SCALE = 1", "CON 1 SCALE = 1,0")}}, {},
              {"* * * vq.mas, line 43: CON 1 SCALE = 1,0: the right side \"1,0\" is no number (the decimal mark is a "
               "point) * * *",
               input_error + "  42"}},
             {"a letter in the right side of a CON line",
              {{"vq.mas", replaced(mas, "CON 1 K1/2 -1 K1/3 = 0", "CON 1 K1/2 -1 K1/3 = 0O")}}, {},
              {"CON 1 K1/2 -1 K1/3 = 0O: the right side \"0O\" is no number"}},
             {"a CON line without its right side",
              {{"vq.mas", replaced(mas, "CON 1 K1/2 -1 K1/3 = 0", "CON 1 K1/2 -1 K1/3 =")}}, {},
              {"CON 1 K1/2 -1 K1/3 =: the right side after '=' is missing"}},
             {"a coefficient missing on a CON line",
              {{"vq.mas", replaced(mas, "CON 1 K1/2 -1 K1/3 = 0", "CON 1 K1/2 K1/3 = 0")}}, {},
              {"* * * vq.mas, line 42: CON 1 K1/2 K1/3 = 0: 1 coefficient(s) for the 2 term(s) of the line * * *"}},
             {"the letter O in a KEEP INTRA value",
              {{"vq.mas", replaced(mas, "1200 1300 1400", "1200 13O0 1400")}}, {},
              {"* * * vq.mas, line 50: 1200 13O0 1400: the word \"13O0\" is no number * * *"}},
             {"the letter O in a SCAT row",
              {{"vq.mas", replaced(mas, "0.011 0.006 0.5803", "0.011 0.0O6 0.5803")}}, {},
              {"* * * vq.mas, line 12: O  CHFW CHFW CSZD 2 -2 0 0 -4 0 0 0 0 0 0.011 0.0O6 0.5803: the word \"0.0O6\" is "
               "no number * * *",
               input_error + "  11"}},
             // The cards of the general part: a word among the cell's numbers
             // would shift them, a wavelength that does not read left the
             // default, and a SYMM card that does not read another space group.
             {"letter in a cell edge", {{"vq.mas", replaced(mas, "CELL 7.0 9.0", "CELL 7.0 9.x")}}, {},
              {"* * * vq.mas, the CELL card \"CELL 7.0 9.x 5.0 90.0 105.0 90.0\": its item 2, \"9.x\", is no finite number"}},
             {"wavelength 0", {{"vq.mas", replaced(mas, "WAVE 0.71073", "WAVE 0")}}, {},
              {"* * * vq.mas, the WAVE card \"WAVE 0\": the wavelength 0 A is not above 0 * * *"}},
             {"letter in the wavelength", {{"vq.mas", replaced(mas, "WAVE 0.71073", "WAVE 0.7x073")}}, {},
              {"the WAVE card \"WAVE 0.7x073\": its item 1, \"0.7x073\", is no finite number"}},
             {"SYMM card cut", {{"vq.mas", replaced(mas, "SYMM -X, Y+1/2, -Z+1/2", "SYMM -X, Y+1/2")}}, {},
              {" * * * vq.mas: the card \"SYMM -X, Y+1/2\" does not read: the operator -X,Y+1/2 is neither three "
               "rows (such as -X,1/2+Y,-Z) nor twelve numbers"}},
             // An unknown lattice letter was taken as P.
             {"lattice letter Q", {{"vq.mas", replaced(mas, "LATT C P", "LATT C Q")}}, {},
              {" * * * vq.mas: the card \"LATT C Q\" does not read: the lattice type Q is none of P, A, B, C, I, F, R"}},
             {"SYMM card of another lattice",
              {{"vq.mas", replaced(mas, "SYMM -X, Y+1/2, -Z+1/2", "SYMM -X, Y+1/2, -Z+1/2\nSYMM X, -Y, -Z")}}, {},
              {" * * * vq.mas: the card \"SYMM X, -Y, -Z\": the symmetry operator +X,-Y,-Z does not fit the cell (7 9 5 "
               "90 105 90): it maps the cell onto one of other edges or angles (an operator of another lattice)"}},
             // Two atoms where one can be diverged after cycles, and the stop
             // named no atom.  The symmetry image of an atom counts too.
             {"two atoms on one site", {{"vq.inp", replaced(inp, "0.250000  0.220000  0.350000", "0.100000  0.200000  0.300000")}},
              {},
              {" * * * FATAL: vq.inp: atoms on one site whose occupancies add up to more than 1 (two atoms where one can "
               "be):",
               "       O1 and C1 (0.000 Angstrom apart): occupancies 1.000 + 1.000 = 2.000",
               "       give each atom its own position, or the occupancies of a split site"}},
             {"an atom on the image of another",
              {{"vq.inp", replaced(inp, "0.250000  0.220000  0.350000", "0.900000  0.700000  0.200000")}}, {},
              {"       O1 and C1 (0.000 Angstrom apart): occupancies 1.000 + 1.000 = 2.000"}},
         });
  // SWAT's numbers after their words, in either order, give one model.
  vqtest::ProgramRun swat = p;
  swat.inputs["vq.mas"] = replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nSWAT g 0.5 U 2.0");
  vqtest::expect_read_alike(
      swat, {{"SWAT U before g", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nSWAT U 2.0 g 0.5")}}, {}, {}},
             {"SWAT g U as numbers", {{"vq.mas", replaced(mas, "SELECT CYCLE 0", "SELECT CYCLE 0\nSWAT 0.5 2.0")}}, {}, {}}});
  // Half a site each is a split site: the run goes on.
  vqtest::expect_warned(p, {{"a split site",
                             {{"vq.inp", replaced(replaced(inp, "0.250000  0.220000  0.350000 1.0000",
                                                           "0.100000  0.200000  0.300000 0.5000"),
                                                  "0.100000  0.200000  0.300000 1.0000", "0.100000  0.200000  0.300000 0.5000")}},
                             {},
                             {}}});
}

// A result file whose name is taken by a directory cannot be completed:
// the run stops (status 1) naming it, and the files of the good run before
// stay as they were.
TEST_F(BadInputsFit, ResultFilesThatCannotBeCompleted) {
  ASSERT_EQ(run().status, 0);
  for (const char* f : {"vq.fco", "vq_AGEN.fco"}) {
    SCOPED_TRACE(f);
    const std::string kept = get(f);
    fs::remove(f);
    fs::create_directory(f);
    const auto others = [&] {
      auto r = results();
      r.erase(f);
      return r;
    };
    const auto before = others();
    const auto r = run();
    EXPECT_EQ(r.status, 1) << r.out;
    // Refused when it is opened, before the refinement it was to hold.
    EXPECT_NE(r.out.find(std::string("Open error on FCO export file (") + f + "):"), std::string::npos) << r.out;
    EXPECT_EQ(others(), before);
    fs::remove(f);
    put(f, kept);
  }
}

// The master, parameter and reflection files written with other line ends
// or with a UTF-8 byte-order mark read as the files themselves; a databank
// value that is no number stops the run at its line (the data directory's
// path holds a blank; the path cut at it holds the sound databank).
TEST_F(BadInputsFit, TextWrittenOtherwiseAndDatabankValues) {
  const std::string mas = get((fixture / "vq.mas").string()), inp = get((fixture / "vq.inp").string()),
                    hkl = get((fixture / "vq.hkl").string());
  const std::string bom = "\xEF\xBB\xBF";
  auto cr = [](std::string text) {
    std::replace(text.begin(), text.end(), '\n', '\r');
    return text;
  };
  const vqtest::ProgramRun p{"vqfit", {"FULL"}, {{"vq.mas", mas}, {"vq.inp", inp}, {"vq.hkl", hkl}}, {"vq_fit.out"}, {}};
  vqtest::expect_read_alike(p, {
                                   {"a mark before vq.mas", {{"vq.mas", bom + mas}}, {}, {}},
                                   {"a mark before vq.inp and vq.hkl", {{"vq.inp", bom + inp}, {"vq.hkl", bom + hkl}}, {}, {}},
                                   {"CR line ends", {{"vq.mas", cr(mas)}, {"vq.inp", cr(inp)}, {"vq.hkl", cr(hkl)}}, {}, {}},
                               });
  const std::string bank = vqtest::shipped_bank();
  const vqtest::BlankDataDir data("vq.bnk_nan",
                                  vqtest::replaced(bank, "C   :   6   12.0110   0.0021", "C   :   6   12.0110   NaN   "),
                                  bank);
  ::setenv("VQ_DATADIR", data.path.c_str(), 1);
  vqtest::expect_refused(p, {{"NaN for f' of carbon",
                              {{"vq.mas", vqtest::replaced(mas, "BANK CR", "BANK vq.bnk_nan")}},
                              {},
                              {" * * * Databank " + data.path + "/vq.bnk_nan, line 59: f' (Mo) of C is nan, no finite number"}}});
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
}
