// vqnefa as a program: the options file and its echo, the help text, the
// protocol files, bad inputs, and the parameter file vq_new.inp read back
// through the common parameter-file readers.
#include "nefa_fixture.hpp"
#include "../../common/bad_input_table.hpp"

#include <sstream>

#include "common/parmio.hpp"
#include "setup/nefa/readinp.hpp"
#include "setup/nefa/vqnefa.hpp"

namespace {

using nefatest::NefaDir;
using nefatest::Runner;
using namespace vq::nefa;

class Program : public Runner {};

TEST_F(Program, HelpAndArguments) {
  EXPECT_EQ(run_program("vqnefa", {"-hx"}), 0);
  const std::string screen = get("screen.txt");
  EXPECT_TRUE(has_line(screen, "   MODULE   VQNEFA  -  AUTOMATIC SETUP OF THE  LOCAL COORDINATE SYSTEM"));
  EXPECT_TRUE(has_line(screen, "! Example of NEFA input file (nefa.inp) :"));
  EXPECT_TRUE(has_line(screen, "RINGS  3  8  *special"));
  EXPECT_TRUE(exists("ERROR"));  // the help ends no run
  EXPECT_EQ(get("ERROR"), "");
  // Only a first argument that starts with -h asks for help.
  EXPECT_EQ(run_program("vqnefa", {"x-h"}), 1);
  EXPECT_TRUE(has_line(get("ERROR"), " ERROR *** ReadInp *** Unable to open NEFA input file nefa.inp"));
}

TEST_F(Program, RunOnThpp) {
  set_up_structure("thpp/thpp");
  put("vqset.out", "front end log\n");
  put("WARNING", "an earlier note\n");
  put("reset.inc", "old\n");
  ASSERT_EQ(run_nefa("FORMAT *vq\nINPUT vq.mas vq.inp\nVQBANK CR\nNCELLS 1\nRINGS 3 8 *special\n"), 0) << get("ERROR");
  EXPECT_FALSE(exists("ERROR"));
  EXPECT_FALSE(exists("nefa.inp"));
  EXPECT_FALSE(exists("nefa_console.out"));
  EXPECT_EQ(get("reset.inc"), "");  // renewed: thpp has no hydrogen atom
  EXPECT_FALSE(exists("riding.con"));
  EXPECT_FALSE(exists("complete.ang"));  // thpp's molecule is whole
  EXPECT_TRUE(exists("vq_new.mas"));
  EXPECT_TRUE(exists("vq_new.inp"));
  const std::string out = get("vq_nefa.out");
  EXPECT_TRUE(has_line(out, " Input file format = VQ    file(s) = vq.mas vq.inp"));
  EXPECT_TRUE(has_line(out, " Search for complete fragments within  -1 ...  +1 unit cells"));
  EXPECT_TRUE(has_line(out, " >>> Structure seems to be purely INORGANIC"));  // C, N and F without H
  EXPECT_TRUE(has_line(out, " FLAG =  0 : normal atoms ( 14 )"));
  EXPECT_TRUE(has_line(out, "      = -1 : disordered atoms ( 4 )"));
  EXPECT_TRUE(has_line(out, " VQ parameters are in file      : vq_nefa.inp"));
  // Notes for the user and the chain's lists are appended to.
  const auto warning = lines(get("WARNING"));
  ASSERT_EQ(warning.size(), 3u);
  EXPECT_EQ(warning[0], "an earlier note");
  EXPECT_EQ(warning[1], " * * * COMMENT: Purely INORGANIC structure detected in module VQNEFA");
  EXPECT_EQ(lines(get("disord.dat")), (std::vector<std::string>{"found in VQNEFA", "N(3)", "C(7A)", "C(7B)", "C(3)"}));
  const auto log = lines(get("vqset.out"));
  EXPECT_EQ(log[0], "front end log");
  EXPECT_TRUE(has_line(get("vqset.out"), " Number of disordered/partially occupied = 4"));
  EXPECT_TRUE(has_line(get("screen.txt"), " Number of disordered/partially occupied = 4"));
  EXPECT_NE(get("screen.txt").find(" Elapsed CPU time : 0 days  0 hours  0 minutes "), std::string::npos);
}

// The summary of the hydrogen extension, on the console and in WARNING,
// counts the hydrogen atoms left where the structure file has them (here
// whewellite's disordered water hydrogen atoms) as well as those moved.
TEST_F(Program, HydrogenSummaryCountsMovedAndLeftAtoms) {
  const std::string moved = "32 hydrogen atom(s) moved to the standard neutron X-H distances, the largest change "
                            "O(2B)-H(1B)  0.963 ->  1.018 Angstrom";
  const std::string left = "3 hydrogen atom(s) left at the X-H distances of the structure file:";
  struct Case {
    std::string structure;
    std::vector<std::string> comments;  // the summary's lines after " * * * COMMENT: "
  };
  const Case cases[] = {
      {"nefa/molecules", {moved}},
      {"nefa/whewellite", {left, "       H(11) H(21) H(22)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.structure);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    set_up_structure(c.structure);
    ASSERT_EQ(run_nefa("NCELLS 0\n"), 0) << get("ERROR");
    std::vector<std::string> warning = lines(get("WARNING")), screen = lines(get("screen.txt"));
    auto summary = [](const std::vector<std::string>& l, const std::string& lead) {
      std::vector<std::string> s;
      for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i].find("hydrogen atom(s)") == std::string::npos) continue;
        s.push_back(l[i].substr(lead.size()));
        for (std::size_t k = i + 1; k < l.size() && l[k].rfind("       H(", 0) == 0; ++k) s.push_back(l[k]);
      }
      return s;
    };
    EXPECT_EQ(summary(warning, " * * * COMMENT: "), c.comments) << get("WARNING");
    EXPECT_EQ(summary(screen, " "), c.comments) << get("screen.txt");
  }
}

TEST_F(Program, DefaultFilesWithoutFormat) {
  // Without FORMAT and INPUT the set-up engine's vq.mas and vq.inp are read.
  set_up_structure("nefa/benzene");
  ASSERT_EQ(run_nefa("NCELLS 0\n"), 0) << get("ERROR");
  const std::string out = get("vq_nefa.out");
  EXPECT_NE(out.find(" Reading data from VQ master file: vq.mas"), std::string::npos);
  EXPECT_NE(out.find(" Reading data from VQ parameter file: vq.inp"), std::string::npos);
  // Half a benzene on an inversion centre: the other half comes from images.
  EXPECT_TRUE(exists("complete.ang"));
  EXPECT_EQ(lines(get("complete.ang")).size(), 12u);
}

// ------------------------------------------------- neutral atoms ----

// The valence electrons of an element's entry in the databank of the tests:
// its negative orbital populations summed, sign reversed (the file read
// here, line by line).
int bank_valence_electrons(const std::string& element) {
  const auto bank = Runner::lines(Runner::get(std::string(VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR"));
  for (std::size_t i = 0; i < bank.size(); ++i) {
    const std::size_t colon = bank[i].find(':');
    if (colon == std::string::npos || bank[i].find('!') != std::string::npos ||
        vq::trimmed(bank[i].substr(0, colon)) != element) {
      continue;
    }
    for (std::size_t k = i + 1; k < bank.size() && k < i + 8; ++k) {
      std::string line = bank[k];
      if (line.rfind("1S ", 0) != 0) continue;
      for (std::size_t more = k + 1; line.find('=') != std::string::npos && more < bank.size(); ++more)
        line = line.substr(0, line.find('=')) + " " + bank[more];
      std::istringstream in(line);
      std::vector<std::string> w;
      for (std::string t; in >> t;) w.push_back(t);
      int n = 0;
      for (std::size_t t = 0; t + 1 < w.size(); ++t) {
        const bool orbital = w[t].size() == 2 && std::isdigit(static_cast<unsigned char>(w[t][0])) &&
                             std::string("SPDF").find(w[t][1]) != std::string::npos;
        if (orbital && std::stoi(w[t + 1]) < 0) n -= std::stoi(w[t + 1]);
      }
      return n;
    }
  }
  ADD_FAILURE() << element << " is not in the databank";
  return -1;
}

// After the whole set-up (vqset) every atom of vq.inp starts neutral for its
// scattering table: Pv = occupancy x the valence electrons of the table's
// databank entry (Fe 3d6 4s2 on the inversion centre of ferrocene, W 5d4 6s2
// on the -4 axis of scheelite, where the element tables of the program
// count other shells or none).
class NeutralAtoms : public Runner, public ::testing::WithParamInterface<std::string> {};

TEST_P(NeutralAtoms, ValencePopulationIsTheTables) {
  const std::string name = GetParam();
  std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/" + name + ".ins", "shelx.ins");
  std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/" + name + ".hkl", "shelx.hkl");
  ASSERT_EQ(run_program("vqset", {"T", "shelx"}), 0) << get("screen.txt");
  ASSERT_TRUE(has_line(get("screen.txt"), " Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0"))
      << get("screen.txt");
  const auto inp = lines(get("vq.inp"));
  int atoms = 0;
  for (std::size_t k = 0; k + 2 < inp.size(); ++k) {
    std::istringstream in(inp[k]);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    if (w.size() != 16 || w[0].find('(') == std::string::npos) continue;
    ++atoms;
    const std::string element = w[0].substr(0, w[0].find('('));
    const double occ = std::stod(w[15]), pv = std::stod(inp[k + 2]);
    EXPECT_NEAR(pv, occ * bank_valence_electrons(element), 1e-4) << name << " " << w[0] << " occupancy " << occ;
  }
  EXPECT_GT(atoms, 0);
}

INSTANTIATE_TEST_SUITE_P(Nefa, NeutralAtoms,
                         ::testing::Values("nefa/ferrocene", "nefa/scheelite", "thpp/thpp", "nefa/molecules",
                                           "nefa/whewellite"),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                           return i.param.substr(i.param.find('/') + 1);
                         });

// Every element of the shipped databank, 20 to a set-up (the engine's
// tables) in a P1 cell where no two atoms bond, at Mo and at Cu K-alpha,
// occupancies 1 and 0.5 in turn: in vqnefa's parameter file each atom's Pv
// is its occupancy times the valence electrons of its databank entry (U and
// Np at Mo, whose f' below -10 fills its field of the SCAT row, as well).
TEST_F(Program, EveryElementOfTheDatabankStartsNeutral) {
  std::vector<std::string> elements;
  for (const std::string& l : lines(get(std::string(VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR"))) {
    const std::size_t colon = l.find(':');
    if (colon == 4 && l.find('!') == std::string::npos) elements.push_back(vq::trimmed(l.substr(0, 4)));
  }
  ASSERT_EQ(elements.size(), 96u);  // H to Cm
  int checked = 0;
  for (const char* wave : {"0.71073", "1.54184"}) {
    for (std::size_t first = 0; first < elements.size(); first += 20) {
      SCOPED_TRACE(std::string(wave) + " " + elements[first]);
      for (const auto& f : files()) std::filesystem::remove_all(f);
      std::string ins = std::string("TITL T\nCELL ") + wave + " 300 10 10 90 90 90\nZERR 1 0.01 0.01 0.01 0 0 0\n" +
                        "LATT -1\nSFAC";
      const std::size_t last = std::min(elements.size(), first + 20);
      for (std::size_t e = first; e < last; ++e) ins += " " + elements[e];
      ins += "\nFVAR 1.0\n";
      for (std::size_t e = first; e < last; ++e) {
        const int k = int(e - first);
        ins += elements[e] + std::to_string(k + 1) + " " + std::to_string(k + 1) + " " +
               std::to_string(0.02 + 0.045 * k) + " 0.1 0.1 " + (k % 2 ? "10.5" : "11.0") + " 0.02\n";
      }
      put("shelx.ins", ins + "HKLF 4\nEND\n");
      put("shelx.hkl", "   1   0   0  100.00    1.00\n   0   1   0  100.00    1.00\n   0   0   1  100.00    1.00\n"
                       "   1   1   1  100.00    1.00\n");
      ASSERT_EQ(run_program("vqseteng", {"T", "shelx"}), 0) << get("ERROR");
      ASSERT_EQ(run_nefa("FORMAT *vq\nINPUT vq.mas vq.inp\nVQBANK CR\n"), 0) << get("ERROR");
      const auto inp = lines(get("vq_new.inp"));
      for (std::size_t k = 0; k + 2 < inp.size(); ++k) {
        std::istringstream in(inp[k]);
        std::vector<std::string> w;
        for (std::string t; in >> t;) w.push_back(t);
        if (w.size() != 16 || w[0].find('(') == std::string::npos) continue;
        const std::string element = w[0].substr(0, w[0].find('('));
        const double occ = std::stod(w[15]), pv = std::stod(inp[k + 2]);
        EXPECT_NEAR(pv, occ * bank_valence_electrons(element), 1e-4) << w[0] << " occupancy " << occ;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 2 * 96);
}

// Where the SCAT row gives no populations the databank's entry says (as
// the refinement takes it); where it gives only zeros (a table the master
// file reads in) the element table of the databank key does, and the listing
// says so.  Ferrocene's Fe(1), occupancy 0.5: 3d6 4s2 against the CR table's 6.
TEST_F(Program, ValenceWhereTheScatRowSaysNothing) {
  set_up_structure("nefa/ferrocene");
  const std::string mas = get("vq.mas");
  const std::size_t at = mas.find("\nFe   CHFW CHFW CSZD    2   2   2  -2   6   6   0  -6   0");
  ASSERT_NE(at, std::string::npos) << mas;
  const std::string row = mas.substr(at + 1, mas.find('\n', at + 1) - at - 1);  // with f', f'' and b
  auto fe_pv = [&](const std::string& master) {
    put("vq.mas", master);
    EXPECT_EQ(run_nefa("FORMAT *vq\nINPUT vq.mas vq.inp\nVQBANK CR\n"), 0) << get("ERROR");
    const auto l = lines(get("vq_new.inp"));
    for (std::size_t k = 0; k + 2 < l.size(); ++k)
      if (l[k].rfind("Fe(1) ", 0) == 0) return std::stod(l[k + 2]);
    return -1.0;
  };
  EXPECT_EQ(fe_pv(mas), 4.0);
  EXPECT_EQ(fe_pv(vqtest::replaced(mas, row, "Fe   CHFW CHFW CSZD")), 4.0);
  EXPECT_FALSE(has_line(get("vq_nefa.out"), "gives no valence electrons"));
  std::string zeros = row.substr(0, 92);  // the 18 populations
  for (char& c : zeros) c = c == '-' ? ' ' : (std::isdigit(static_cast<unsigned char>(c)) ? '0' : c);
  zeros += row.substr(92);
  EXPECT_EQ(fe_pv(vqtest::replaced(mas, row, zeros)), 3.0);
  EXPECT_NE(get("vq_nefa.out").find(" Valence population of Fe(1) =   3.0000: its scattering table gives no valence "
                                    "electrons, the element table of the databank key is used"),
            std::string::npos);
}

struct BadInput {
  const char* name;
  const char* options;                 // nefa.inp ("" for none)
  std::vector<std::pair<std::string, std::string>> edits;  // text replaced in vq.inp / vq.mas: file:old -> new
  const char* error;                   // line of ERROR (and the log)
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

class BadInputs : public Runner, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadInputs, StopWithMessageAndKeepError) {
  const BadInput& c = GetParam();
  set_up_structure("nefa/benzene");
  for (const auto& [where, repl] : c.edits) {
    const std::string file = where.substr(0, where.find(':'));
    const std::string old = where.substr(where.find(':') + 1);
    std::string text = get(file);
    const std::size_t at = text.find(old);
    ASSERT_NE(at, std::string::npos) << old;
    if (repl == "<cut>") {
      text.resize(at);
    } else {
      text.replace(at, old.size(), repl);
    }
    put(file, text);
  }
  const int rc = c.options[0] ? run_nefa(c.options) : run_program("vqnefa", {});
  EXPECT_EQ(rc, 1);
  ASSERT_TRUE(exists("ERROR"));
  EXPECT_NE(get("ERROR").find(c.error), std::string::npos) << get("ERROR");
  if (exists("vq_nefa.out")) {
    EXPECT_NE(get("vq_nefa.out").find(c.error), std::string::npos);
  }
  EXPECT_FALSE(exists("vq_new.inp"));
}

const std::string std_options = "FORMAT *vq\nINPUT vq.mas vq.inp\n";

INSTANTIATE_TEST_SUITE_P(
    Nefa, BadInputs,
    ::testing::Values(
        BadInput{"NoOptionsFile", "", {}, " ERROR *** ReadInp *** Unable to open NEFA input file nefa.inp"},
        BadInput{"BadNumber", "FORMAT *vq\nVERBOSE two\n", {},
                 " ERROR *** ReadInp *** Error while reading file nefa.inp (line 2: 'VERBOSE two'"},
        BadInput{"RadiiCount", "RADII C 0.8 N\n", {},
                 " ERROR *** ReadInp *** Error while reading file nefa.inp (line 1: 'RADII C 0.8 N'; RADII needs"},
        BadInput{"MissingSecondName", "FORMAT *vq\nINPUT vq.mas\n", {},
                 " ERROR *** ReadChar *** Unexpected STOP in ReadChar... (word 3 missing in the line 'INPUT vq.mas') in "
                 "nefa.inp, line 2"},
        BadInput{"RingsTooLarge", "RINGS 3 120\n", {}, "the largest ring size 120 is above the limit of 100"},
        BadInput{"CellCard", "FORMAT *vq\nINPUT vq.mas vq.inp\n", {{"vq.mas:CELL      7.3900", "CELL  x"}},
                 " ERROR *** ReadVQ *** Error reading VQ master file: the CELL card at vq.mas, line 5"},
        BadInput{"NoCell", "FORMAT *vq\nINPUT vq.mas vq.inp\n", {{"vq.mas:CELL ", "!ELL "}},
                 " ERROR *** Inverse *** Determinant = 0 (the cell matrix of the CELL card of vq.mas,"},
        BadInput{"LattCard", "FORMAT *vq\nINPUT vq.mas vq.inp\n", {{"vq.mas:LATT  C P", "LATT  C"}},
                 " ERROR *** ReadChar *** Unexpected STOP in ReadChar... (word 3 missing in the line 'LATT  C')"},
        BadInput{"TooManyAtoms", "FORMAT *vq\nINPUT vq.mas vq.inp\n", {{"vq.inp:USAGE      6", "USAGE  90001"}},
                 " ERROR *** ReadVQ *** Too many atoms (90001 in the USAGE record of vq.inp; the program holds 90000)"},
        BadInput{"TooManyScales", "FORMAT *vq\nINPUT vq.mas vq.inp\n",
                 {{"vq.inp:   0   1   0   0", "   0 100   0   0"}}, " ERROR *** ReadVQ *** Too many scale factors (100"},
        BadInput{"Truncated", "FORMAT *vq\nINPUT vq.mas vq.inp\n", {{"vq.inp:H(2) ", "<cut>"}},
                 " ERROR *** ReadVQ *** Error reading VQ parameter file: the file ends after line"},
        BadInput{"SameLabels", "FORMAT *vq\nINPUT vq.mas vq.inp\n",
                 {{"vq.inp:C(2)      3 2", "C(1)      3 2"}, {"vq.mas:\nC(2)     H(2) ", "\nC(1)     H(2) "}},
                 " ERROR *** LocalDef *** atoms 1 (C(1)) and 2 (C(1)) have the same label C(1)"},
        BadInput{"DamagedAtom", "FORMAT *vq\nINPUT vq.mas vq.inp\n", {{"vq.inp:C(2)      3 2", "C(2)      3 x"}},
                 "atom 2 expected at vq.inp, line"}),
    [](const ::testing::TestParamInfo<BadInput>& i) { return std::string(i.param.name); });

// The file and the reason, on the screen, in the log and in ERROR.
TEST_F(Program, InputFileThatCannotBeOpened) {
  set_up_structure("nefa/benzene");
  std::filesystem::create_directory("adir");
  const std::pair<const char*, const char*> cases[] = {
      {"INPUT nothere.mas vq.inp", " >>>> ERROR: cannot open VQ master file : nothere.mas (No such file or directory)"},
      {"INPUT vq.mas adir", " >>>> ERROR: cannot open VQ parameter file : adir (Is a directory)"}};
  for (const auto& [input, message] : cases) {
    EXPECT_EQ(run_nefa(std::string("FORMAT *vq\n") + input + "\n"), 1);
    for (const char* file : {"screen.txt", "ERROR", "vq_nefa.out"}) EXPECT_TRUE(has_line(get(file), message)) << file;
  }
}

// ------------------------------------------------------------ nefa.inp --

TEST_F(NefaDir, OptionsPresetsAndEcho) {
  // Only comments: every preset stays, the hydrogen extension off.
  put("nefa.inp", "! a comment\n\n");
  readinp(nf);
  EXPECT_FALSE(exists("nefa.inp"));
  EXPECT_EQ(nf.opt.lfh, 0);
  EXPECT_EQ(nf.opt.compfrag, -1);
  EXPECT_EQ(nf.opt.tols, (std::array<double, 3>{double(0.2f), double(0.1f), double(0.1f)}));
  std::string text = log();
  EXPECT_TRUE(has_line(text, " Do not search for complete fragments"));
  EXPECT_FALSE(has_line(text, " Extend H-atoms to standard/neutron distances and create files :"));
  EXPECT_TRUE(has_line(text, "   H  0.32   He 1.50   Li 1.52   Be 1.11   B  0.82   C  0.77   N  0.70"));

  // A keyword outside the table switches the extension on and nothing else.
  NefaDir::SetUp();
  put("nefa.inp", "SCALE *sigma diff fract\n");
  readinp(nf);
  EXPECT_EQ(nf.opt.lfh, 1);
  EXPECT_EQ(nf.opt.compfrag, -1);
  EXPECT_TRUE(has_line(log(), " Extend H-atoms to standard/neutron distances and create files :"));
}

TEST_F(NefaDir, OptionsKeywords) {
  put("nefa.inp",
      "VERBOSE 3\n"
      "TOLS bond 0.4 ring 0.05 \\\n"
      "   group 0.15\n"
      "NCELLS -3\n"
      "KEYGEN *XYZUIJ *all *ordered MULT *all *ordered *KAPPA\n"
      "CHEMCON hydrogen *other\n"
      "RADII C 0.80 Xx 1.0 Cs 2.0\n"
      "DISORD *extendH\n"
      "VQBANK VM_new\n"
      "SIMPLE\n"
      "RINGS 4 7 *special\n"
      "FORMATS\n");
  readinp(nf);
  const Options& o = nf.opt;
  EXPECT_EQ(o.verbosity, 3);
  EXPECT_EQ(o.tols, (std::array<double, 3>{double(0.4f), double(0.05f), double(0.15f)}));
  EXPECT_EQ(o.compfrag, 3);
  // XYZUIJ with all and ordered keeps ordered; without MULT nothing of it.
  EXPECT_EQ(o.lkeys, (std::array<int, 7>{1, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(o.lchem, (std::array<int, 2>{0, 1}));
  EXPECT_EQ(nf.covrad[6], double(0.80f));
  EXPECT_EQ(nf.covrad[55], double(1.88f));  // caesium is beyond the first 54 elements
  EXPECT_EQ(o.disorder, 1);
  EXPECT_EQ(o.bank, "VM_");
  EXPECT_EQ(o.simple, 1);
  EXPECT_EQ((std::array<int, 4>{o.rings, o.ring_min, o.ring_max, o.ring_special}), (std::array<int, 4>{1, 4, 7, 1}));
  EXPECT_EQ(o.ftype, 0);  // FORMATS is no FORMAT
  const std::string text = log();
  for (const char* line : {" Verbosity level =  3", " Search for complete fragments within  -3 ...  +3 unit cells",
                           "   bond criterion (tol1) : d(i-j) < covR(i) + covR(j) +  0.400 Angstroms",
                           "   ring  planarity criterion (tol2) : sigpln <   0.050 Angstroms",
                           " Changing covalent radius of C  to    0.800 Angstroms", "   apply Extend_H option",
                           "   XYZUIJ=.T. all=.F. ordered=.T.", "     MULT=.F. all=.F. ordered=.F. kappas=.F.",
                           " Use simple model for determination of chemical equivalency",
                           " Do NOT use chemical/kappa constraints for H-atoms",
                           " Use chemical/kappa constraints for non-H atoms", " Find rings with   4 -   7 atoms",
                           "   always m-symmetry : X - towards center, Y - neighbor in the ring"}) {
    EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
  }

  // NCELLS -1 switches the search off; TOVQ asks for the conversion only.
  NefaDir::SetUp();
  put("nefa.inp", "NCELLS -1\nRINGS 3 8\nINPUT shelx.ins *rename *tovq 1\n");
  readinp(nf);
  EXPECT_EQ(nf.opt.compfrag, -1);
  EXPECT_EQ(nf.opt.lsx, 1);
  EXPECT_EQ(nf.opt.rings, 0);
  EXPECT_EQ(nf.opt.lfh, 0);
  EXPECT_EQ(nf.opt.args[0], "shelx.ins");
  EXPECT_TRUE(has_line(log(), " Change SHELX atom names ( irs=1 : counting atoms types )"));
}

// ---------------------------------------------------------- vq_new.inp --

TEST_F(NefaDir, ParameterFileReadsBack) {
  // Negative values in every field of every record, read back through the
  // common readers: no two values may touch.  Those of the second atom,
  // the second kappa set and the last scale factor fill their fields (the
  // scale factor's exponent takes three digits); a value wider than its
  // field the readers refuse, as no writer of the suite writes one.
  cell(10.0);
  nf.amodel = "NEG";
  nf.vqpars = {0, 0, 0, 0, -5, 0, -7, -8, 0, -10, -11, -12, -13, 0, -15, -16, -17, -18, -19, -20, -21, -22};
  for (int i = 1; i <= 2; ++i) {
    const bool fill = i == 2;
    const int a = add(i == 1 ? "CL(1)" : "C(2)", {-1, -2, -3}, -0.9999);
    Atom& at = nf.atom(a);
    at.frac = {fill ? -99.123456 : -9.123456, -8.5, -0.000001};
    at.rec = fill ? std::array<int, 11>{-99, -99, -9999, -9999, -9999, 2, -99, -999, -99, 0, -9999}
                  : std::array<int, 11>{-1, -2, -999, -998, -997, 4, -9, -99, -9, 0, -999};
    at.sitesym = fill ? -999 : -99;
    at.tp = fill ? 2 : 4;
    at.u = {fill ? -99.5 : -9.5, -8.5, -7.5, -0.1, -0.2, -0.3};
    for (std::size_t k = 0; k < 25; ++k) at.anh[k] = -1.0 - 0.1 * double(k);
    at.pv = fill ? -99.9999 : -9.9999;
    for (std::size_t l = 0; l < 5; ++l) {
      for (std::size_t m = 0; m < 9; ++m) at.plm[l][m] = -double(10 * l + m) - 0.5 - (fill ? 50.0 : 0.0);
    }
  }
  nf.dummy.push_back({-9999999.5, -2.5, -3.5});
  nf.dummyc.push_back("DUM1");
  nf.kappas.push_back(KappaSet{-1.25, -2.5, -9});
  nf.kappas.push_back(KappaSet{-99.5, -4.0, -999});
  nf.nkap = 2;
  nf.nsft = -9;
  nf.shelx1 = {-1e-5, -2e-5, -3e5, -4.0, -5.0, -6.0, -7.0, -1e-101};
  nf.scalef = {-1.5e-3, -2.0, -3e104};
  wrnewinp(nf);
  vq::units().commit_parked();
  std::filesystem::rename("vq_new.inp", "vq.inp");

  int unit = 0, version = 0, ierr = 0;
  vq::opar(6, unit, "", "", "OLD", 0, version, ierr);
  EXPECT_EQ(version, 2);
  vq::ParHeader h;
  vq::rparh(6, unit, h);
  EXPECT_EQ(h.cid, "NEG");
  EXPECT_EQ(h.limits, (std::array<int, 8>{-15, -16, -17, -18, -19, -20, -21, -22}));
  EXPECT_EQ(h.usage, (std::array<int, 14>{2, 2, 4, 2, -5, 3, -7, -8, -9, -10, -11, -12, -13, 1}));
  std::array<double, 3> d{};
  vq::rpard(6, unit, d);
  EXPECT_EQ(d, (std::array<double, 3>{-9999999.5, -2.5, -3.5}));
  for (int i = 1; i <= 2; ++i) {
    vq::ParAtom a;
    vq::rpara(6, unit, 4, a);
    const Atom& at = nf.atom(i);
    EXPECT_EQ(a.label, i == 1 ? "CL(1)" : "C(2)");  // the reader upper-cases; the file says Cl(1)
    std::array<int, 11> ints = at.rec;
    ints[9] = at.sitesym;
    EXPECT_EQ(a.ints, ints);
    EXPECT_EQ(a.xyz, at.frac);
    EXPECT_EQ(a.occ, -0.9999);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(a.u[k], at.u[k]);
    if (i == 1) {
      for (std::size_t k = 0; k < 25; ++k) EXPECT_NEAR(a.u[6 + k], at.anh[k], 1e-12);
    }
    EXPECT_EQ(a.pv, at.pv);
    EXPECT_EQ(a.plm[0], at.plm[0][4]);
    EXPECT_EQ(a.plm[1], at.plm[1][5]);  // P11+
    EXPECT_EQ(a.plm[3], at.plm[1][4]);  // P10
    EXPECT_EQ(a.plm[24], at.plm[4][0]);  // P44-
  }
  int itab = 0;
  std::array<double, 6> k{};
  vq::rpark(6, unit, itab, k);
  EXPECT_EQ(itab, -9);
  EXPECT_EQ(k, (std::array<double, 6>{-1.25, -2.5, -2.5, -2.5, -2.5, -2.5}));
  vq::rpark(6, unit, itab, k);
  EXPECT_EQ(itab, -999);
  EXPECT_EQ(k, (std::array<double, 6>{-99.5, -4.0, -4.0, -4.0, -4.0, -4.0}));
  std::array<double, 7> ext{};
  double t0 = 0.0;
  std::array<double, 3> scale{};
  vq::rpart(6, unit, ext, t0, 3, scale);
  EXPECT_EQ(ext, (std::array<double, 7>{-1e-5, -2e-5, -3e5, -4.0, -5.0, -6.0, -7.0}));
  EXPECT_EQ(t0, -1e-101);
  EXPECT_EQ(scale, (std::array<double, 3>{-1.5e-3, -2.0, -3e104}));
  vq::units().close(unit);
  const auto text = lines(get("vq.inp"));
  EXPECT_EQ(text[1], "!                   Created by program << NEFA >>");
  EXPECT_EQ(text[4], "  NEG   MODEL  4  2  1  0");
  EXPECT_EQ(text[10].substr(0, 9), "Cl(1)    ");
}

TEST_F(NefaDir, ParameterFileLayout) {
  // No dummy atom: no coordinate record before the first atom.  More than
  // 999 atoms: the atom numbers of the records take seven columns.
  cell(10.0);
  for (int i = 1; i <= 1000; ++i) {
    const int a = add("C(" + std::to_string(i) + ")", {1, 1, 1});
    nf.atom(a).rec = {1, 2, 1000, i, 1000, 2, 1, 1, 4, 81, 1000};
  }
  nf.scalef = {1.0};
  wrnewinp(nf);
  vq::units().commit_parked();
  const auto text = lines(get("vq_new.inp"));
  EXPECT_EQ(text[9].substr(0, 36), "C(1)       1  2   1000      1   1000");
  EXPECT_EQ(text[6].substr(0, 19), "USAGE    1000    2 ");
}

// The faults every program's inputs are tried with, on benzene's set-up:
// status 1, the file (and line) in ERROR, the results of the good run kept.
TEST_F(Program, BadInputTable) {
  using vqtest::binary;
  using vqtest::replaced;
  // The parameter file of another structure (ferrocene's), beside benzene's.
  set_up_structure("nefa/ferrocene");
  const std::string other_inp = get("vq.inp");
  for (const auto& f : files()) std::filesystem::remove_all(f);
  set_up_structure("nefa/benzene");
  const std::string mas = get("vq.mas"), inp = get("vq.inp"), options = "FORMAT *vq\nINPUT vq.mas vq.inp\n";
  const std::string wide(10000, '1');
  vqtest::ProgramRun p{"vqnefa", {}, {{"nefa.inp", options}, {"vq.mas", mas}, {"vq.inp", inp}},
                       // Besides the listings: the work files every run deletes first.
                       {"ERROR", "WARNING", "vq_nefa.out", "vqset.out", "nefa_console.out", "reset.inc",
                        "riding.con", "RB.con", "complete.ang"},
                       {"ERROR"}};
  p.consumed = {"nefa.inp"};
  vqtest::expect_refused(
      p, {
          {"binary options file", {{"nefa.inp", binary(3000)}}, {}, {"control byte 11 in nefa.inp, line 1"}},
          {"binary parameter file", {{"vq.inp", binary(3000)}}, {}, {"the MODEL record at vq.inp, line 1"}},
          {"truncated parameter file", {{"vq.inp", vqtest::cut_before(inp, "H(1) ")}}, {},
           {"the file ends after line 18 of vq.inp"}},
          {"10 000-character option", {{"nefa.inp", options + "VERBOSE 1 " + wide + "\n"}}, {},
           {"Line exceeds limit of 255 characters (nefa.inp, line 3)"}},
          {"10 000-character parameter line", {{"vq.inp", replaced(inp, "0.000000\n  4.0000", "0.000000 " + wide + "\n  4.0000")}},
           {}, {"vq.inp, line 11: the line is longer than 255 characters"}},
          {"1e999 cell", {{"vq.mas", replaced(mas, "CELL      7.3900", "CELL       1e999")}}, {},
           {"gives no cell: inf "}},
          {"NaN extinction", {{"vq.inp", replaced(inp, "\n 0.0000E+00 0.0000E+00", "\n NaN        0.0000E+00")}}, {},
           {"(extinction): a value without a finite value at vq.inp, line 30"}},
          {"1e999 option", {{"nefa.inp", options + "VERBOSE 1e999\n"}}, {}, {"nefa.inp (line 3: 'VERBOSE 1e999'"}},
          {"huge count", {{"nefa.inp", options + "NCELLS 99999999999\n"}}, {}, {"nefa.inp (line 3: 'NCELLS 99999999999'"}},
          {"negative count", {{"vq.inp", replaced(inp, "USAGE      6", "USAGE     -6")}}, {}, {"vq.inp"}},
          {"missing master file", {}, {"vq.mas"}, {"vq.mas"}},
          // Master and parameter files that do not belong together, values
          // out of their range, labels the files cannot hold.
          {"parameter file of another structure", {{"vq.inp", other_inp}}, {},
           {"the master file vq.mas and the parameter file vq.inp are not of one structure: the ATOM table of vq.mas "
            "(from line 24) lists 6 atoms, vq.inp holds 11; atom 1 is FE(1) in vq.inp but C(1) in vq.mas, line 24"}},
          {"scattering table beyond the SCAT table", {{"vq.inp", replaced(inp, "C(2)      3 2    5   2   3 1  1", "C(2)      3 2    5   2   3 1  9")}},
           {}, {"atom C(2) of vq.inp refers to scattering table 9, the SCAT table of vq.mas has 2 row(s)"}},
          {"occupancy 1.5", {{"vq.inp", replaced(inp, "0.055690 1.0000", "0.055690 1.5000")}}, {},
           {"the occupancy 1.5 of atom C(1) at vq.inp, line 10 lies outside 0 (not included) to 1"}},
          {"coordinate 1e300", {{"vq.inp", replaced(inp, "0.173890  0.053690", "1e300  0.053690")}}, {},
           {"the fractional coordinate 1e+300 of atom C(1) at vq.inp, line 10"}},
          {"thermal-parameter type 7", {{"vq.inp", replaced(inp, "C(1)      3 2    4   1   2 1", "C(1)      3 2    4   1   2 7")}},
           {}, {"the thermal-parameter type 7 of atom C(1) at vq.inp, line 10 is none of 1 to 4"}},
          {"label of 10 characters", {{"vq.inp", replaced(inp, "C(1)      3 2", "CARBON(1) 3 2")}}, {},
           {"the label CARBON(1) at vq.inp, line 10 is longer than 8 characters"}},
          {"orbital population 1e30", {{"vq.mas", replaced(mas, "C    CHFW CHFW CSZD    2  -2", "C    CHFW CHFW CSZD    2  -2e30")}},
           {}, {"the orbital population -2e+30 of the SCAT row of C at vq.mas, line 19 lies outside -14 to 14"}},
          {"SCAT table without its end", {{"vq.mas", replaced(mas, "END SCAT\n", "")}}, {},
           {"the SCAT table of vq.mas (from line 18) has no END SCAT line before line 22"}},
          {"ATOM table without its end", {{"vq.mas", replaced(mas, "END ATOM\n", "")}}, {},
           {"the ATOM table of vq.mas (from line 23) has no END ATOM line before line"}},
          {"lattice letter X", {{"vq.mas", replaced(mas, "LATT  C P", "LATT  C X")}}, {},
           {" ERROR *** ReadVQ *** Error reading VQ master file: vq.mas, line 8: the card \"LATT  C X\" does not read: "
            "the lattice type X is none of P, A, B, C, I, F, R"}},
          // The card was passed over with a line in the listing (a slip in
          // a row was skipped by the row's reader), and the operators were
          // not held against the cell.
          {"SYMM card with a slip", {{"vq.mas", replaced(mas, "SYMM -X,Y+1/2,-Z+1/2", "SYMM -X,Y+1/2,-Q+1/2")}}, {},
           {"the card \"SYMM -X,Y+1/2,-Q+1/2\" does not read: the character 'Q' stands in no operator"}},
          {"an operator of another lattice", {{"vq.mas", replaced(mas, "SYMM -X,Y+1/2,-Z+1/2", "SYMM -X,Y+1/2,-Z+1/2\nSYMM Y,X,Z")}},
           {},
           {" ERROR *** GetSym *** vq.mas: the card \"SYMM Y,X,Z\": the symmetry operator +Y,+X,+Z does not fit the "
            "cell (7.39 9.42 6.81 90 97 90)"}},
          {"bond tolerance 1e6", {{"nefa.inp", options + "TOLS bond 1e6 ring 0.1 group 0.1\n"}}, {},
           {"nefa.inp (line 3: 'TOLS bond 1e6 ring 0.1 group 0.1'; the bond tolerance 1000000 lies outside -1 to 2 A)"}},
          {"negative radius", {{"nefa.inp", options + "RADII C -1.0\n"}}, {},
           {"(line 3: 'RADII C -1.0'; the radius of C -1 lies outside 0.01 to 4 A)"}},
          {"ring sizes in the wrong order", {{"nefa.inp", options + "RINGS 8 3\n"}}, {},
           {"(line 3: 'RINGS 8 3'; no ring has from 8 to 3 atoms (a ring has 3 at least))"}},
          // Each was taken as it stood: a level or a search of any size, any
          // format as *vq, a star by the place of its word.
          {"verbosity 99", {{"nefa.inp", options + "VERBOSE 99\n"}}, {},
           {"(line 3: 'VERBOSE 99'; VERBOSE = 99; a whole number, at least 1, at most 4)"}},
          {"a search of 100000 cells", {{"nefa.inp", options + "NCELLS 100000\n"}}, {},
           {"(line 3: 'NCELLS 100000'; NCELLS = 100000; a whole number, at least -10, at most 10)"}},
          {"a format vqnefa does not know", {{"nefa.inp", "FORMAT *xd\nINPUT vq.mas vq.inp\n"}}, {},
           {"(line 1: 'FORMAT *xd'; word 2 is *XD, not SHELX or VQ or AIM2TAB or PLATON)"}},
          {"a format vqnefa does not read", {{"nefa.inp", "FORMAT *shelx vq\nINPUT vq.mas vq.inp\n"}}, {},
           {"(line 1: 'FORMAT *shelx vq'; the format *SHELX is not read by vqnefa (only *vq))"}},
          {"a misspelt KEYGEN word", {{"nefa.inp", options + "KEYGEN *XYZUIK all *ordered *MULT all *ordered\n"}}, {},
           {"(line 3: 'KEYGEN *XYZUIK all *ordered *MULT all *ordered'; word 2 is *XYZUIK, not XYZUIJ)"}},
          {"KEYGEN words out of their order", {{"nefa.inp", options + "KEYGEN *MULT all *ordered\n"}}, {},
           {"word 2 is *MULT, not XYZUIJ"}},
          // The 0 A pair was taken for a bond and the local axes built on it.
          {"two full atoms on one site", {{"vq.inp", replaced(inp, "0.152090 -0.077620 -0.037300", "0.173890  0.053690  0.055690")}},
           {},
           {" ERROR *** ReadVQ *** vq.inp: atoms on one site whose occupancies add up to more than 1 (two atoms where "
            "one can be): C(1) and C(2) (0.000 Angstrom apart): occupancies 1.000 + 1.000 = 2.000"}},
          // vq_new.mas carried the cut file on.
          {"master file cut inside a section", {{"vq.mas", vqtest::cut_before(mas, "   END VQEVAL")}}, {},
           {"the master file vq.mas ends inside its section VQEVAL (no END VQEVAL line): the file is cut short after "
            "line 188, '!'"}},
      });

  // A result that cannot be written (a directory of its name) stops the run
  // naming it, and the other result stays as the good run left it.
  for (const char* result : {"vq_new.inp", "vq_new.mas"}) {
    SCOPED_TRACE(result);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    put("vq.mas", mas);
    put("vq.inp", inp);
    put("vq_new.mas", "earlier\n");
    put("vq_new.inp", "earlier\n");
    std::filesystem::remove(result);
    std::filesystem::create_directory(result);
    EXPECT_EQ(run_nefa(options), 1);
    EXPECT_TRUE(has_line(get("screen.txt"), std::string(" ERROR *** VQNEFA *** cannot create the file ") + result +
                                                 " (Is a directory)"))
        << get("screen.txt");
    const std::string other = std::string(result) == "vq_new.inp" ? "vq_new.mas" : "vq_new.inp";
    EXPECT_EQ(get(other), "earlier\n");
  }
  // The set-up's log too, before any result is replaced (the console copy
  // was left out of it without a word, status 0).
  for (const auto& f : files()) std::filesystem::remove_all(f);
  put("vq.mas", mas);
  put("vq.inp", inp);
  put("vq_new.mas", "earlier\n");
  std::filesystem::remove("vqset.out");
  std::filesystem::create_directories("vqset.out/x");
  EXPECT_EQ(run_nefa(options), 1);
  EXPECT_TRUE(has_line(get("screen.txt"),
                       " ERROR *** VQNEFA *** cannot write the set-up's log vqset.out: it is a directory"))
      << get("screen.txt");
  EXPECT_EQ(get("vq_new.mas"), "earlier\n");
  std::filesystem::remove_all("vqset.out");
}

}  // namespace
