// The parameter listing vqplist and the version printer vqrev.
#include <gtest/gtest.h>

#include <filesystem>

#include "../common/bad_input_table.hpp"
#include "companions/version.hpp"
#include "companions_fixture.hpp"
#include "par_writer.hpp"

namespace {

using namespace vqtest;

class Listing : public WorkDir {};

TEST_F(Listing, ThppResultFile) {
  copy(fixture("thpp/vq.res"), "vq.res");
  // This text is no parameter file, so a program that turned to vq.inp here could not produce the
  // values expected below.
  write_file("vq.inp", "not read when vq.res is there\n");
  const RunResult r = run("vqplist");
  ASSERT_EQ(r.status, 0) << r.out;
  // Blanks at line ends are stripped because many expected fragments end in a newline, which would
  // not match after padding.
  const std::string out = without_trailing_blanks(read_file("vq_plist.out"));
  EXPECT_TRUE(out.starts_with("VQ Parameterfile Version  2\n\n                      Usage Limits\n"));
  EXPECT_FALSE(contains(out, "CID:"));  // no compound id given
  for (const char* line : {" Atoms                   18     18\n",
                           " Variables              153   1053\n",
                           " Dummy Atoms              1\n",
                           " r10:            0.105900 r20:            0.154608\n",
                           "     -2.0000      0.0000      0.0000      0.0000      0.0000      0.3333\n",
                           "\nAtom F(1)        0.167026    0.426529   -0.237740         1.0000\n",
                           "      Site Symmetry (code = 81)   1      (local pseudo-symmetry)\n",
                           "         z: F(1) --> C(1)   y: F(1) --> C(2)\n",
                           "      Order of Displacement Tensor : isotropic\n          0.013686\n"}) {
    // Each fragment is searched for on its own: a newline at its start or end pins it to the
    // line's edge, but the order of the fragments is not tested.
    EXPECT_TRUE(contains(out, line)) << line;
  }
  // The screen shows the whole listing.
  EXPECT_TRUE(contains(r.out, "Atom C(3)        0.221679    0.430330    0.130300         0.5000"));
}

TEST_F(Listing, OrdersDummiesAndCodes) {
  // With no vq.res in the fresh directory the program reads vq.inp. Atom numbers run on into the
  // dummies: 1 to 3 are C(1), O(1) and N(1), 4 and 5 are DUM01 and DUM02. C(1)'s integers 3 1 2 4
  // 5 thus give z to O(1) and x from DUM01 to DUM02. The values are ramps, U in steps of 0.001 and
  // populations in steps of 0.01, so a skipped or shifted one shows: hexadecapoles end at 0.25,
  // the 25th population.
  write_par("vq.inp", small_model());
  const RunResult r = run("vqplist", {"test"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = without_trailing_blanks(read_file("vq_plist.out"));
  EXPECT_TRUE(contains(out, " CID: TEST      Title:\n"));
  EXPECT_TRUE(contains(out, "\n Dummy Atoms\n    1  0.500000  0.500000  0.500000\n    2  0.000000  0.100000  0.200000\n"));
  // C(1): axes to atoms past the last atom are the dummy atoms.
  EXPECT_TRUE(contains(out,
                       "      Site Symmetry (code =  0)   ?      (user-specified site symmetry)\n"
                       "      Not Chemically Constrained\n\n"
                       "      Order of Displacement Tensor : anisotropic\n"
                       "          0.001000    0.002000    0.003000    0.004000    0.005000    0.006000\n\n"
                       "      Local Coordinate System [R]\n"
                       "         z: C(1) --> O(1)   x: DUM01 --> DUM02\n\n"
                       "      Order of Multipole Expansion : hexadecapole\n"
                       "        4.0000  0.0100\n"
                       "        0.0200  0.0300  0.0400\n"
                       "        0.0500  0.0600  0.0700  0.0800  0.0900\n"
                       "        0.1000  0.1100  0.1200  0.1300  0.1400  0.1500  0.1600\n"
                       "        0.1700  0.1800  0.1900  0.2000  0.2100  0.2200  0.2300  0.2400  0.2500\n"));
  // O(1): one thermal value, a monopole only, left-handed axes.
  EXPECT_TRUE(contains(out,
                       "      Order of Displacement Tensor : isotropic\n          0.001000\n\n"
                       "      Local Coordinate System [L]\n"
                       "         x: O(1) --> C(1)   y: DUM01 --> N(1)\n\n"
                       "      Order of Multipole Expansion : monopole\n        4.0000  0.0100\n\nAtom"));
  // N(1): six U values and two lines of third-order terms; spherical.
  EXPECT_TRUE(contains(out,
                       "      Chemical Constraint to C(1)\n\n"
                       "      Order of Displacement Tensor : anharmonic-3\n"
                       "          0.001000    0.002000    0.003000    0.004000    0.005000    0.006000\n"
                       "          0.007000    0.008000    0.009000    0.010000    0.011000    0.012000\n"
                       "          0.013000    0.014000    0.015000    0.016000\n"));
  // The spherical atom prints the same two numbers as the monopole atom O(1), so the heading is
  // what tells LMX -1 from LMX 0.
  EXPECT_TRUE(contains(out, "      Order of Multipole Expansion : spherical\n        4.0000  0.0100\n"));
  // Code 5 is O(1)'s; N(1) has 81 and C(1) has 0.
  EXPECT_TRUE(contains(out, "      Site Symmetry (code =  5)   2..    (crystallographic site symmetry)\n"));
}

TEST_F(Listing, CodesOutsideTheTablesStop) {
  struct Case {
    std::array<int, 11> ints;
    std::string message;
  };
  // Each row is C(1)'s own integers, 3 1 2 4 5 2 1 1 4 0 0, with one entry changed: ATOM0 from 2
  // to 9 (3 atoms and 2 dummies make 5), TP from 2 to 7, CHEMCON from 0 to 6.
  const std::vector<Case> cases = {
      {{3, 1, 9, 2, 3, 2, 1, 1, 4, 0, 0}, "ATOM0 = 9 points past the 5 atoms and dummy atoms"},
      {{3, 1, 2, 4, 5, 7, 1, 1, 4, 0, 0}, "order of the displacement tensor (TP) 7 is outside 1 to 4"},
      {{3, 1, 2, 4, 5, 2, 1, 1, 4, 0, 6}, "CHEMCON = 6 points past"},
  };
  for (const Case& c : cases) {
    // A new model for each case keeps one case's bad code out of the next; the other two atoms
    // stay valid.
    ParFile p = small_model();
    p.atoms[0].ints = c.ints;
    write_par("vq.inp", p);
    const RunResult r = run("vqplist");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
  }
}

// Damaged parameter files: each run stops with status 1 and a message naming
// the file (and line), which its listing ends with.
TEST_F(Listing, BadInputs) {
  // Cases edit copies of this good file, so each differs from a readable one by its own damage
  // alone.
  const std::string res = read_file(fixture("thpp/vq.res"));
  using vqtest::binary;
  using vqtest::replaced;
  // The 1e999, NaN, -18 and +INF replacements are padded to the width of the text they replace,
  // which leaves the rest of the line in its columns. 1e999 is beyond the range of a double. In
  // the last row there is no vq.res, and the message names vq.inp, the file the program falls back
  // on.
  vqtest::expect_refused(
      {"vqplist", {}, {{"vq.res", res}}, {"vq_plist.out"}, {"vq_plist.out"}},
      {
          {"truncated", {{"vq.res", res.substr(0, res.find("C(3)") + 100)}}, {}, {"vq.res, line"}},
          {"binary file", {{"vq.res", binary(3000)}}, {}, {"vq.res, line 1"}},
          {"10 000-character line", {{"vq.res", replaced(res, "F(1)  ", "F(1) " + std::string(10000, '1') + " ")}}, {},
           {"line longer than 255 characters in file vq.res, line 11"}},
          {"1e999", {{"vq.res", replaced(res, "0.167026", "   1e999")}}, {}, {"vq.res, line 11"}},
          {"NaN", {{"vq.res", replaced(res, "0.037576", "     NaN")}}, {}, {"not a finite number (NaN) in file vq.res, line 12"}},
          {"negative atom count", {{"vq.res", replaced(res, "USAGE     18", "USAGE    -18")}}, {},
           {"vq.res: the USAGE record gives -18 atoms"}},
          {"huge atom count", {{"vq.res", replaced(res, "USAGE     18", "USAGE  99999999")}}, {},
           {"vq.res: the USAGE record asks for 99999999 atoms; the program holds 100000"}},
          // +INF reads as 2^31 - 1: it asked for 64 GB of labels.
          {"infinite atom count", {{"vq.res", replaced(res, "USAGE     18", "USAGE   +INF")}}, {},
           {"vq.res: the USAGE record asks for 2147483647 atoms; the program holds 100000"}},
          {"missing parameter file", {}, {"vq.res"}, {"vq.inp"}},
      });
}

class Version : public WorkDir {};

TEST_F(Version, ScreenFileAndRefusal) {
  // The blanks at the end belong to the version line, so the comparisons below are exact and
  // nothing is stripped.
  const std::string line = "$Revision: 2024.1a (Dec 23 2024)$       ";
  EXPECT_EQ(vq::companions::version_line(), line);
  RunResult r = run("vqrev");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, line + "\n");

  // A double quote becomes a blank; a second run leaves one line.
  ASSERT_EQ(run("vqrev", {"my\"version"}).status, 0);
  // The file now holds a version line, which may be written over; a run that appended would leave
  // two lines.
  ASSERT_EQ(run("vqrev", {"my\"version"}).status, 0);
  EXPECT_EQ(read_file("my version"), line + "\n");

  // A file that cannot be written stops the run naming it.
  r = run("vqrev", {"no/such/dir/version"});
  EXPECT_EQ(r.status, 1);
  // The parent directories do not exist, so the message ends in the system's text for that error.
  EXPECT_TRUE(contains(r.out, "vqrev: the version cannot be written to no/such/dir/version: No such file or directory"))
      << r.out;
  std::filesystem::create_directory("adir");
  r = run("vqrev", {"adir"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "adir")) << r.out;
  // A refused run must not show the version either, or its output would look like a success.
  EXPECT_FALSE(contains(r.out, line)) << r.out;
  // The directory must survive: it is neither removed nor replaced by a file.
  EXPECT_TRUE(std::filesystem::is_directory("adir"));

  // A file with other contents is never overwritten.
  write_file("vq.res", "parameters\n");
  r = run("vqrev", {"vq.res"});
  EXPECT_EQ(r.status, 1);
  // The status alone would not reveal a file emptied before the refusal, so the contents are
  // compared too.
  EXPECT_EQ(read_file("vq.res"), "parameters\n");
  EXPECT_TRUE(contains(r.out, "vq.res holds other data and is not overwritten")) << r.out;
}

// vqrev reads only the file it is to write: one that holds anything but a
// version line is left as it is, and the run stops (status 1) naming it.
TEST_F(Version, FilesThatAreNoVersionFileStay) {
  const std::string line = vq::companions::version_line() + "\n";
  // The starting state is one vqrev accepts, a file holding just the version line; the cases put
  // other contents in its place.
  vqtest::ProgramRun p{"vqrev", {"version"}, {{"version", line}}, {}, {}};
  const std::string note = "vqrev: version holds other data and is not overwritten with the version";
  // Two rows begin with a correct version line and go on with other data, so a check of the first
  // line alone would wrongly accept them. The last row passes the working directory as the
  // argument, and the message must name it as given.
  vqtest::expect_refused(p, {
                                {"binary file", {{"version", vqtest::binary(3000)}}, {}, {note}},
                                {"10 000-character line", {{"version", line + std::string(10000, 'x') + "\n"}}, {}, {note}},
                                {"a version line, then binary", {{"version", line + vqtest::binary(100)}}, {}, {note}},
                                {"a parameter file", {{"version", read_file(fixture("thpp/vq.res"))}}, {}, {note}},
                                // The working directory itself as the file.
                                {"a directory", {}, {}, {"vqrev: ", " ."}, std::vector<std::string>{"."}},
                            });
}

}  // namespace
