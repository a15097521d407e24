// Bad input met by every reader of the common library: truncated files, binary
// files given as text, very long lines, numbers out of range, negative and huge
// counts, an INCLUDE loop.  Each reader is run as a program runs it (inside
// run_main, next to a result file being written): the run must end with status
// 1, a message naming the file (and the line, where there is one), and the
// older result file kept with no temporary file left over.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fileio.hpp"
#include "common/fortran_read.hpp"
#include "common/getsym.hpp"
#include "common/loadmf.hpp"
#include "common/parmio.hpp"
#include "common/readmf.hpp"
#include "common/size.hpp"
#include "common/strtools.hpp"
#include "common/units.hpp"

#include "bad_input_table.hpp"
#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A parameter file of one atom (version 2), cut or changed by the cases below.
const std::string good_par =
    "VQPARFILE VERSION  2\n"
    "   NACL     MODEL   2  1  1  0\n"
    "LIMITS nat     1 ntx  31 lmx  4 nzz   2 nto  0 nsc  99 ntb   2 nov    120\n"
    "USAGE      1   0  4   1   0   1   7   0   2   1    45   0   0  0\n"
    "  0.031234  0.045678  0.028765  0.039876  0.041234  0.052345  1.234567 0.123E+01\n"
    "  0.100000  0.000000  0.000000  0.000000  0.000000  0.333333\n"
    "NA(1)     1 2   0   2   3 2  1  1 4   1   0  0.000000  0.000000  0.000000 1.0000\n"
    "  0.012300  0.012300  0.012300  0.000000  0.000000  0.000000\n"
    "  0.9500  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000\n"
    "  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000\n"
    "  0.0000  0.0000  0.0000  0.0000  0.0000  0.0000\n"
    "  1  1.000000  1.000000  1.000000  1.000000  1.000000  1.000000\n"
    "  0.0 0.0 0.0 0.0 0.0 0.0 0.0\n"
    "  0.0\n"
    "  1.0\n";

std::string replace_line(std::string text, int line, const std::string& by) {
  std::size_t at = 0;
  for (int i = 1; i < line; ++i) at = text.find('\n', at) + 1;
  return text.replace(at, text.find('\n', at) - at, by);
}

// Reads the whole model of vq.inp as a program does.
void read_model() {
  int unit = 0, version = 0, ierr = 0;
  vq::opar(6, unit, "", "", "OLD", 0, version, ierr);
  vq::ParHeader h;
  vq::rparh(6, unit, h);
  std::array<double, 3> xyz{};
  for (int i = 0; i < h.ndummy(); ++i) vq::rpard(6, unit, xyz);
  vq::ParAtom a;
  for (int i = 0; i < h.natoms(); ++i) vq::rpara(6, unit, h.lmax(), a);
  int itab = 0;
  std::array<double, 6> kappas{};
  for (int i = 0; i < h.nkappa(); ++i) vq::rpark(6, unit, itab, kappas);
  std::array<double, 7> ext{};
  double t0 = 0.0;
  std::vector<double> scale(std::size_t(std::min(h.nscale(), 99)));
  vq::rpart(6, unit, ext, t0, h.nscale(), scale);
  vq::cfile(unit);
}

void prepare_master() {
  vq::editmas();
  int found = 0;
  vq::loadmf1(6, vq::vq_scratch_unit, "VQFIT", found);
}

void size_pass() {
  int nat = 0, napl = 0, nzz = 0, ntb = 0, nov = 0;
  vq::editmas();
  vq::vq_size(nat, napl, nzz, ntb, nov, vq::size_kind_fit, vq::vq_scratch_unit);
}

void symmetry() {
  int found = 0;
  vq::loadmf(6, 0, "NONE", found);
  vq::xgetsym(0, 6);
}

void cycle() { vq::ldcycle(6, "", ""); }

// A list-directed read of three integers and a real from data.txt, as the
// programs read their own free-form files.
void list_file() {
  ASSERT_EQ(vq::vqopen(30, "data.txt", "OLD", "FORMATTED", 0), 0);
  vq::ff::ListReader in([] { return vq::units().read_line(30); }, "data.txt");
  int n[3];
  double x = 0;
  in.read(n[0], n[1], n[2], x);
}

struct Case {
  const char* what;
  std::map<std::string, std::string> files;
  std::function<void()> reader;
  std::string file;  // the file the message must name
  std::string line;  // text naming the line ("" where no line applies)
};

const std::string binary = std::string("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\x01\0\0\0", 24) +
                           std::string("\xff\xfe\0\0\x10\x80\n\0\x01", 9);
const std::string long_line(10000, '7');

std::vector<Case> cases() {
  return {
      // Parameter file.
      {"par: truncated in an atom", {{"vq.inp", good_par.substr(0, good_par.find("  0.9500"))}}, read_model,
       "vq.inp", "line 8"},
      {"par: empty", {{"vq.inp", ""}}, read_model, "vq.inp", ""},
      {"par: binary", {{"vq.inp", binary}}, read_model, "vq.inp", ""},
      {"par: 10000-digit number", {{"vq.inp", replace_line(good_par, 5, long_line)}}, read_model, "vq.inp",
       "line 5"},
      {"par: 1e999", {{"vq.inp", replace_line(good_par, 6, "  1e999 0 0 0 0 0")}}, read_model, "vq.inp",
       "line 6"},
      {"par: NaN coordinate",
       {{"vq.inp", replace_line(good_par, 7,
                                "NA(1)     1 2   0   2   3 2  1  1 4   1   0  NaN  0.000000  0.000000 1.0000")}},
       read_model, "vq.inp", "line 7"},
      // In the writer's columns "NaN" reads through the fixed-column layout.
      {"par: NaN coordinate in its column",
       {{"vq.inp", replace_line(good_par, 7,
                                "NA(1)     1 2   0   2   3 2  1  1 4   1   0       NaN  0.000000  0.000000 1.0000")}},
       read_model, "vq.inp", "line 7"},
      {"par: atom line of 10000 characters", {{"vq.inp", replace_line(good_par, 7, good_par.substr(good_par.find("NA(1)"), 78) + " " + long_line)}},
       read_model, "vq.inp", "line 7"},
      {"par: huge atom count",
       {{"vq.inp", replace_line(good_par, 4, "USAGE 2000000000 0 4 1 0 1 7 0 2 1 45 0 0 0")}}, read_model,
       "vq.inp", "line"},
      // Values that no writer of the suite puts in their fields.
      {"par: coordinate beyond its field",
       {{"vq.inp", replace_line(good_par, 7,
                                "NA(1)     1 2   0   2   3 2  1  1 4   1   0  1e300  0.000000  0.000000 1.0000")}},
       read_model, "vq.inp",
       "line 7: atom NA(1): the coordinate x = 1e+300 does not fit its field F10.6 of the parameter file"},
      {"par: occupancy beyond its field",
       {{"vq.inp", replace_line(good_par, 7,
                                "NA(1)     1 2   0   2   3 2  1  1 4   1   0  0.000000  0.000000  0.000000 100.0")}},
       read_model, "vq.inp", "line 7: atom NA(1): the occupancy = 100 does not fit its field F7.4"},
      {"par: displacement beyond its field", {{"vq.inp", replace_line(good_par, 8, "  -100 0.0123 0.0123 0 0 0")}},
       read_model, "vq.inp", "line 8: atom NA(1): the displacement U11 = -100 does not fit its field F10.6"},
      {"par: population beyond its field", {{"vq.inp", replace_line(good_par, 9, "  1e4 0 0 0 0 0 0 0 0 0")}},
       read_model, "vq.inp", "lines 9 to 11: atom NA(1): the valence population = 10000 does not fit its field F10.6"},
      {"par: kappa beyond its field", {{"vq.inp", replace_line(good_par, 12, "  1 1 1 1 1 1e7 1")}}, read_model,
       "vq.inp", "line 12: the kappa set of table 1: the kappa' (l = 3) = 10000000 does not fit its field F10.6"},
      {"par: multipole level 99", {{"vq.inp", replace_line(good_par, 4, "USAGE 1 0 99 1 0 1 7 0 2 1 45 0 0 0")}},
       read_model, "vq.inp", ""},
      // Master file and its scratch copy.
      {"master: INCLUDE loop",
       {{"vq.mas", "TITLE t\nINCLUDE a.mas\n"}, {"a.mas", "CELL 1 1 1 90 90 90\nINCLUDE b.mas\n"},
        {"b.mas", "INCLUDE a.mas\n"}},
       prepare_master, "a.mas", "line 1 of b.mas"},
      {"master: missing INCLUDE", {{"vq.mas", "TITLE t\nINCLUDE none.mas\n"}}, prepare_master, "none.mas",
       "line 2"},
      // Lines the parsed line cannot take whole: an option past column 255
      // (or past the 80th item) would be dropped without a word.  A long
      // comment is no such line.
      {"master: line of 10000 characters", {{"vq.mas", "TITLE t\n! " + long_line + "\nCELL " + long_line + "\n"}},
       prepare_master, "vq.mas", "line 3: the line holds 10005 characters (without its comment), more than the 255"},
      {"master: continued past 255 characters",
       {{"vq.mas", "TITLE t\nSELECT cycle 15 \\\n\n! a comment\ndampk 0.5" + std::string(240, ' ') + " cycle 3\n"}},
       prepare_master, "vq.mas", "lines 2 to 5: the line holds 273 characters"},
      {"master: 81 items", {{"vq.mas", "TITLE t\nSELECT" + [] {
                               std::string s;
                               for (int i = 0; i < 80; ++i) s += " 1";
                               return s;
                             }() + "\n"}},
       prepare_master, "vq.mas", "line 2: the line holds 81 words and numbers, more than the 80"},
      {"master: long line of an INCLUDE file",
       {{"vq.mas", "TITLE t\nINCLUDE extra.inc\nCELL 1 1 1 90 90 90\n"}, {"extra.inc", "! extra\nKEEP " + long_line + "\n"}},
       prepare_master, "extra.inc", "extra.inc, line 2: the line holds 10005 characters"},
      // Size pre-pass.
      {"size: truncated parameter file", {{"vq.mas", "MODULE *VQFIT\nEND VQFIT\n"},
                                          {"vq.inp", good_par.substr(0, 60)}},
       size_pass, "vq.inp", ""},
      // Symmetry cards.
      {"symm: binary LATT", {{"vq.mas", "LATT \x01\x02 \xff\n"}}, symmetry, "vq.mas", "LATT"},
      {"symm: bad centricity", {{"vq.mas", "TITLE t\nLATT Q P\n"}}, symmetry, "vq.mas", "LATT Q P"},
      // List-directed reading of a file.
      {"list: truncated", {{"data.txt", "1 2\n"}}, list_file, "data.txt", "line"},
      {"list: 1e999 in an integer", {{"data.txt", "1 2 1e999 0.5\n"}}, list_file, "data.txt", "line 1"},
      {"list: NaN in an integer", {{"data.txt", "1\nNaN 3 4\n"}}, list_file, "data.txt", "line 2"},
      {"list: 10000 digits", {{"data.txt", "1 2 " + long_line + " 1\n"}}, list_file, "data.txt", "line 1"},
  };
}

class BadInputs : public vqtest::ScratchDir {};

TEST_F(BadInputs, StopWithStatusOneNamingTheFileAndKeepTheOlderResult) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    vq::common().pario = {};
    vq::common().fit_size = {};
    for (const auto& [name, text] : c.files) put(name, text);
    put("vq_fit.out", "older result\n");
    CaptureStdout();
    const int status = vq::run_main([&] {
      // A result file is being written when the input turns out bad.
      int unit = 0;
      std::string name;
      EXPECT_EQ(vq::ofile(unit, "", "", "fit", "out", 0, name, "FORMATTED,UNKNOWN,REPLACE"), 0);
      vq::units().write_line(unit, "half of a new result");
      c.reader();
      return 0;
    });
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find(c.file), std::string::npos) << out;
    if (!c.line.empty()) { EXPECT_NE(out.find(c.line), std::string::npos) << out; }
    EXPECT_EQ(get("vq_fit.out"), "older result\n");
    std::vector<std::string> expected{"vq_fit.out"};
    for (const auto& f : c.files) expected.push_back(f.first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
  }
}

// The master and cycle files are read by rules that take anything short:
// control bytes read as blanks, unknown cycle-file words are warned about.
// Binary files pass through them without harm.
TEST_F(BadInputs, BinaryFilesPassTheLenientReaders) {
  put("vq.mas", binary + "\nTITLE t\nCELL 7 7 7 90 90 90\nMODULE *VQFIT\n" + binary + "\nEND VQFIT\n");
  put("vq.cyc", binary);
  CaptureStdout();
  const int status = vq::run_main([] {
    prepare_master();
    cycle();
    return 0;
  });
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(status, 0) << out;
  bool cell = false;
  for (const std::string& l : vq::common().mf.general) cell = cell || l.rfind("CELL 7 7 7", 0) == 0;
  EXPECT_TRUE(cell);
  EXPECT_EQ(vq::common().mf.nspec, 1);
}

// The tables' detector of values the suite cannot read back: the stars of a
// value too wide for its field and the words NaN and Infinity count; the
// decorations of listings (formulas, rules, banners) do not.
TEST(UnreadableValue, ValuesAndDecorations) {
  for (const char* value : {" a = 0.00001************", "  gamma =  1.0000 ****(29)", " R-Factor******%",
                            "     NaN  1.0", " S = -inf", " 12.5 ***** 3.0"})
    EXPECT_NE(vqtest::unreadable_value(value), "") << value;
  for (const char* decoration : {" DEFV   CHFW   <J1> / (2*sinthl)**1", " volume in A**3", " x**2 + y**n",
                                 " ***** VQDIST *****", " * * * WARNING *** MAINTOP ***", " line \"x = NaN\" quoted",
                                 "  ****F(1)      Bond lengths e.s.d.", " ********Distances from N(3)"})
    EXPECT_EQ(vqtest::unreadable_value(decoration), "") << decoration;
}

}  // namespace
