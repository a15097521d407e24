// The CIF archive writer vqrpt: its field routines, and whole runs on the
// source CIFs of tests/fixtures/companions/rpt (thpp's refinement CIF with a
// crystal-data CIF and a two-block geometry CIF) with scripted dialogues.
// The values expected in the archive come from make_rpt_reference.py, which
// read the sources and the archive with gemmi and PyCifRW.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <tuple>

#include "../common/bad_input_table.hpp"
#include "ciftbx/ciftbx.hpp"
#include "companions/archive.hpp"
#include "companions/fields.hpp"
#include "companions_fixture.hpp"

namespace {

using namespace vqtest;
namespace cif = vq::cif;

TEST(ArchiveFields, TrimNumbersFlagsAndNames) {
  std::string f = "   ab";
  vq::companions::trim(f);
  EXPECT_EQ(f, "ab   ");
  f = "     ";
  vq::companions::trim(f);
  EXPECT_EQ(f, "     ");

  const std::vector<std::tuple<std::string, double, int>> numbers = {
      {"1.5e2", 150.0, 0}, {"12", 12.0, 0}, {"-0.25", -0.25, 0}, {"abc", 0.0, 1}, {"1.5(2)", 0.0, 1}};
  for (const auto& [word, value, error] : numbers) {
    double v = -1.0;
    int e = -1;
    vq::companions::fformt1(word, 1, int(word.size()), v, e);
    EXPECT_EQ(e, error) << word;
    EXPECT_DOUBLE_EQ(v, value) << word;
  }
  double v = -1.0;
  int e = -1;
  vq::companions::fformt1("1.0", 1, 0, v, e);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(v, 0.0);
  vq::companions::fformt1(std::string(120, '1'), 1, 100, v, e);
  EXPECT_EQ(e, 1);

  std::string flag = " ";
  vq::companions::checkstring("_GEOM_BOND_PUBL_FLAG", flag);
  EXPECT_EQ(flag, "?");
  flag = "yes";
  vq::companions::checkstring("_geom_bond_publ_flag", flag);
  EXPECT_EQ(flag, "yes");
  flag = " ";
  vq::companions::checkstring("_geom_bond_distance", flag);
  EXPECT_EQ(flag, " ");

  std::string out;
  EXPECT_TRUE(vq::companions::sub4("_Symmetry_Cell_Setting", out));
  EXPECT_EQ(out, "_space_group_crystal_system");
  EXPECT_TRUE(vq::companions::sub4("_refine_ls_R_factor_obs", out));
  EXPECT_EQ(out, "_refine_ls_R_factor_gt");
  EXPECT_FALSE(vq::companions::sub4("_cell_length_a", out));
  EXPECT_EQ(out, "_cell_length_a");
}

// One value of the archive: name and row (0 for a single item).
using Key = std::pair<std::string, int>;

struct Expected {
  std::string kind;
  std::string value;
};

std::map<Key, Expected> reference() {
  std::map<Key, Expected> ref;
  for (const std::string& line : lines_of(read_file(std::string(VQ_SOURCE_DIR) + "/tests/companions/rpt_reference.txt"))) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string name, row, kind, value;
    std::getline(in, name, '\t');
    std::getline(in, row, '\t');
    std::getline(in, kind, '\t');
    std::getline(in, value);
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
        text += '\n';
        ++i;
      } else {
        text += value[i];
      }
    }
    ref[{name, std::stoi(row)}] = {kind, text};
  }
  return ref;
}

// The value of the item last tested, as text (text-field lines joined).
std::string tested_value(const std::string& name) {
  std::string type = cif::type_();
  if (type == "null") return cif::strg_();
  std::string value, line;
  do {
    cif::char_(name, line);
    if (!value.empty()) value += '\n';
    value += line;
  } while (cif::text_());
  if (type == "text" && !value.empty() && value[0] == ' ') value.erase(0, 1);
  while (!value.empty() && value[0] == '\n') value.erase(0, 1);
  return value;
}

// Value and standard uncertainty of a CIF number.
std::pair<double, double> number(const std::string& text) {
  const auto open = text.find('(');
  const std::string v = text.substr(0, open);
  double su = 0.0;
  if (open != std::string::npos) {
    const auto point = v.find('.');
    const int decimals = point == std::string::npos ? 0 : int(v.size() - point - 1);
    su = std::stod(text.substr(open + 1)) * std::pow(10.0, -decimals);
  }
  return {std::stod(v), su};
}

// The archive's values of the names in ref, read with the CIF toolbox.
std::map<Key, std::string> read_archive(const std::string& file, const std::map<Key, Expected>& ref) {
  cif::ciftbx_init();
  cif::set_nblank_(true);
  cif::init_(21, 22, 23, 0);
  std::map<Key, std::string> got;
  if (!cif::ocif_(file) || !cif::data_("")) return got;
  const std::string block = cif::bloc_();
  // Loops are read packet by packet with all their names.
  std::map<int, std::vector<std::string>> loops;
  for (const auto& [key, e] : ref) {
    if (key.second == 0) {
      cif::data_(block);
      if (cif::test_(key.first) || cif::type_() == "null") got[key] = tested_value(key.first);
    } else if (key.second == 1) {
      cif::data_(block);
      cif::test_(key.first);
      loops[cif::list_()].push_back(key.first);
    }
  }
  for (const auto& [loop, names] : loops) {
    cif::data_(block);
    int row = 0;
    do {
      ++row;
      for (const std::string& n : names) {
        cif::test_(n);
        got[{n, row}] = tested_value(n);
      }
    } while (cif::loop_());
  }
  cif::purge_();
  return got;
}

class ArchiveRun : public WorkDir {
public:
  void SetUp() override {
    WorkDir::SetUp();
    for (const char* s : {"vq_dat.cif", "vq_fit.cif", "vq_dis.cif"}) copy(fixture(std::string("rpt/") + s), s);
    fs::create_directory("data");
    copy(fixture("rpt/request.dat"), "data/request.dat");
    datadir_.emplace("VQ_DATADIR", (dir_ / "data").c_str());
  }
  void TearDown() override {
    datadir_.reset();
    WorkDir::TearDown();
  }

  static RunResult vqrpt(const std::string& answers, const std::vector<std::string>& args = {"THPP"}) {
    return run("vqrpt", args, answers);
  }

  std::optional<EnvGuard> datadir_;
};

TEST_F(ArchiveRun, HoldsTheValuesOfTheSourcesAndOfTheDialogue) {
  const RunResult r = vqrpt(read_file(fixture("rpt/answers.txt")));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(exists("temp.cif"));
  const std::map<Key, Expected> ref = reference();
  ASSERT_GT(ref.size(), 100u);
  const std::map<Key, std::string> got = read_archive("vq_archive.cif", ref);
  for (const auto& [key, e] : ref) {
    SCOPED_TRACE(key.first + " row " + std::to_string(key.second));
    const auto it = got.find(key);
    ASSERT_NE(it, got.end());
    if (e.kind == "numb") {
      const auto [v, su] = number(it->second);
      const auto [rv, rsu] = number(e.value);
      EXPECT_DOUBLE_EQ(v, rv);
      EXPECT_NEAR(su, rsu, 1e-12);
    } else {
      EXPECT_EQ(it->second, e.value);
    }
  }

  const std::string archive = read_file("vq_archive.cif");
  EXPECT_TRUE(archive.starts_with("#\\#CIF_1.1\n")) << archive.substr(0, 40);
  EXPECT_TRUE(contains(archive, "#  CIF files read  : dat fit dis dis"));
  EXPECT_TRUE(contains(archive, "\ndata_THPP\n"));
  EXPECT_FALSE(contains(archive, "\n_symmetry_"));  // obsolete names are written under their current ones
  // A value "?" in the first source is passed over for a number in a later
  // one; a value of the second block of a source is found there.
  EXPECT_TRUE(contains(r.out, " Value for     _refine_ls_R_factor_gt               obtained from vq_fit.cif"));
  EXPECT_TRUE(contains(r.out, " Value for     _cell_measurement_temperature        obtained from vq_dis.cif"));
  EXPECT_TRUE(contains(r.out, " Not found data item  _computing_cell_refinement"));
  // Three prompts for the melting point: a blank line, a word and a bad
  // standard uncertainty are asked again.
  std::size_t prompts = 0;
  for (std::size_t p = 0; (p = r.out.find("Input the value (and esd if needed) :>", p)) != std::string::npos; ++p) ++prompts;
  EXPECT_EQ(prompts, 4u);
  // After the answer Auto no question is asked and the missing items are listed.
  const auto summary = r.out.substr(r.out.find("still missing"));
  for (const char* m : {"_exptl_crystal_description", "_exptl_absorpt_correction_type", "_publ_section_comment",
                        "_computing_data_reduction", "_diffrn_ambient_temperature"}) {
    EXPECT_TRUE(contains(summary, m)) << m;
  }
  EXPECT_FALSE(contains(r.out, "missing: _computing_data_reduction"));
  // An obsolete name that no source holds is asked for under its current
  // name, the archive's.
  EXPECT_TRUE(contains(r.out, "Following data item is missing: _space_group_IT_number")) << r.out;
  EXPECT_FALSE(contains(r.out, "_symmetry_Int_Tables_number"));
  // No value is made up: the absorption correction no source records is
  // listed, not written.
  EXPECT_FALSE(contains(read_file("vq_archive.cif"), "_exptl_absorpt_correction_type"));
}

TEST_F(ArchiveRun, EndOfInputEndsTheDialogueWithItemsMissing) {
  const RunResult r = vqrpt("");
  EXPECT_EQ(r.status, 1) << r.out;  // written, but incomplete
  const std::string archive = read_file("vq_archive.cif");
  EXPECT_TRUE(contains(archive, "_refine_ls_R_factor_gt"));
  EXPECT_FALSE(contains(archive, "_exptl_absorpt_correction_type"));  // no Auto: nothing made up
  EXPECT_TRUE(contains(r.out.substr(r.out.find("still missing")), "_chemical_melting_point"));
  // The input ended at the first question: no further one is asked.
  EXPECT_FALSE(contains(r.out, "Would you like to insert it now"));

  // The end of the input inside a number prompt: the item is missing.
  const RunResult typed = vqrpt("y\ny\ny\ny\n\n");
  EXPECT_EQ(typed.status, 1) << typed.out;
  EXPECT_FALSE(contains(read_file("vq_archive.cif"), "_chemical_melting_point"));
}

TEST_F(ArchiveRun, QuitOrNoKeepTheOlderArchive) {
  write_file("vq_archive.cif", "older archive\n");
  write_file("temp.cif", "stale scratch\n");
  const RunResult no = vqrpt("n\n");
  EXPECT_EQ(no.status, 0) << no.out;
  EXPECT_EQ(read_file("vq_archive.cif"), "older archive\n");
  EXPECT_FALSE(exists("temp.cif"));  // a stale scratch file is removed at the start

  const RunResult quit = vqrpt("\ny\ny\ny\nq\n");
  EXPECT_EQ(quit.status, 0) << quit.out;
  EXPECT_TRUE(contains(quit.out, " No output file written"));
  EXPECT_EQ(read_file("vq_archive.cif"), "older archive\n");
  EXPECT_FALSE(exists("temp.cif"));
}

TEST_F(ArchiveRun, ErrorsOfTheRequestListLeaveNoArchive) {
  struct Case {
    std::string list;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"_cell_length_a numb\n_atom_site_label char\n",
       "Fatal error in request file: line     2\nData item: _atom_site_label"},
      {"_loop\n_atom_site_label char\n", "Fatal error in request file: Missing \"_endloop\" statement"},
      {"_loop\n_atom_site_label char\n_loop\n_endloop\n", "Missing \"_endloop\" statement"},
      // Inside a loop block only the lower-case closing marker closes it.
      {"_loop\n_atom_site_label char\n_ENDLOOP\n", "Missing \"_endloop\" statement"},
  };
  write_file("vq_archive.cif", "older archive\n");
  for (const Case& c : cases) {
    // vqrpt.dat, when present, is read in place of request.dat.
    write_file("data/vqrpt.dat", c.list);
    const RunResult r = vqrpt("\ny\ny\ny\n");
    EXPECT_EQ(r.status, 1) << c.list;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out;
    EXPECT_EQ(read_file("vq_archive.cif"), "older archive\n");
    EXPECT_FALSE(exists("temp.cif"));
  }
  // The looped item named alone names the rule it broke.
  write_file("data/vqrpt.dat", cases[0].list);
  EXPECT_TRUE(contains(vqrpt("\ny\ny\ny\n").out, "Looped item not bounded by \"_loop / _endloop\" statements"));
}

// A loop of the request list copies one loop of the source whole, the names
// requested first: names of another loop there, or of a single item, are
// left out (in turn with the loop they made it start again at every packet,
// without end).
TEST_F(ArchiveRun, LoopOfNamesFromSeveralSourceLoops) {
  write_file("data/vqrpt.dat",
             "_loop\n_atom_site_label char\n_atom_site_aniso_U_11 numb\n_refine_ls_matrix_type char\n"
             "_atom_site_fract_x numb\n_endloop\n");
  const RunResult r = vqrpt("\ny\ny\ny\n");
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char* name : {"_atom_site_aniso_U_11", "_refine_ls_matrix_type"})
    EXPECT_TRUE(contains(r.out, std::string(" Requested looped item not in the loop of _atom_site_label - left out: ") + name))
        << r.out;
  const std::string archive = read_file("vq_archive.cif");
  EXPECT_TRUE(contains(archive, "loop_\n    _atom_site_label\n    _atom_site_fract_x\n    _atom_site_type_symbol\n"))
      << archive;
  EXPECT_TRUE(contains(archive, "\nF(1) 0.16703(18) F ")) << archive;
  EXPECT_TRUE(contains(archive, "\nC(3) 0.2217(2) C 0.43033(12) 0.13030(17) 0.0137(4) 0.5 4 Uiso\n")) << archive;
  EXPECT_FALSE(contains(archive, "aniso"));
}

// "?", "." and a blank value inside a source loop are written as they stand
// and the loop goes on to its next packet (a blank or unknown value before
// the last packet wrote that packet again without end).
TEST_F(ArchiveRun, NullValuesInsideALoop) {
  write_file("vq_dat.cif",
             "data_thpp_geometry\nloop_\n_geom_bond_atom_site_label_1\n_geom_bond_publ_flag\n"
             "F(1) ' '\nF(2) ?\nN(8) .\nC(9) yes\n");
  write_file("data/vqrpt.dat", "_loop\n_geom_bond_atom_site_label_1 char\n_geom_bond_publ_flag char\n_endloop\n");
  const RunResult r = vqrpt("\ny\ny\ny\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(read_file("vq_archive.cif"),
                       "    _geom_bond_publ_flag\nF(1) ?\nF(2) ?\nN(8) .\nC(9) yes\n"))
      << read_file("vq_archive.cif");
}

// A name given twice in one loop of the request list is written once (read
// twice a packet, the loop ended inside a packet and began again, without end).
TEST_F(ArchiveRun, NameTwiceInALoop) {
  write_file("data/vqrpt.dat",
             "_loop\n_atom_site_aniso_label char\n_atom_site_aniso_U_11 numb\n_atom_site_aniso_label char\n_endloop\n");
  const RunResult r = vqrpt("\ny\ny\ny\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Requested looped item named twice in one loop - left out: _atom_site_aniso_label"));
  const std::string archive = read_file("vq_archive.cif");
  EXPECT_TRUE(contains(archive, "loop_\n    _atom_site_aniso_label\n    _atom_site_aniso_U_11\n    _atom_site_aniso_U_22\n"))
      << archive;
  EXPECT_TRUE(contains(archive, "\nF(1) 0.0376(8) ")) << archive;
}

// An item is found under either name of its pair in the obsolete-name
// table and written under the current one: here the request list asks the
// current names, and vq_dat.cif holds the operators and the crystal system
// under the obsolete ones.
TEST_F(ArchiveRun, ItemsFoundUnderTheirOtherName) {
  write_file("data/vqrpt.dat",
             "_space_group_crystal_system char\n_loop\n_space_group_symop_operation_xyz char\n_endloop\n");
  const RunResult r = vqrpt("\ny\ny\ny\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " Value for     _space_group_crystal_system          obtained from vq_dat.cif")) << r.out;
  const std::string archive = read_file("vq_archive.cif");
  EXPECT_TRUE(contains(archive, "\n_space_group_crystal_system             monoclinic\n")) << archive;
  EXPECT_TRUE(contains(archive, "loop_\n    _space_group_symop_operation_xyz\n'x, y, z'\n'-x+1/2, y+1/2, -z+1/2'\n"
                                "'-x, -y, -z'\n'x-1/2, -y-1/2, z-1/2'\n"))
      << archive;
  EXPECT_FALSE(contains(archive, "_symmetry_"));
}

TEST_F(ArchiveRun, NoSourceOrNoRequestList) {
  fs::remove("data/request.dat");
  write_file("vq_archive.cif", "older archive\n");
  const RunResult nolist = vqrpt("\n\n\n\n");
  EXPECT_EQ(nolist.status, 1);
  EXPECT_TRUE(contains(nolist.out, " No request list found"));
  EXPECT_EQ(read_file("vq_archive.cif"), "older archive\n");

  const RunResult none = vqrpt("\nn\nn\nn\n");
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.out, "   No CIF's found !"));
  EXPECT_FALSE(exists("temp.cif"));
}

// Directories where the archive or the scratch CIF go: the run stops naming
// the file and the reason, and a directory stays (the stale scratch CIF
// that a run removes is a file).
TEST_F(ArchiveRun, ResultNamesHeldByDirectories) {
  fs::create_directory("vq_archive.cif");
  const RunResult archive = vqrpt("y\ny\ny\ny\na\n");
  EXPECT_EQ(archive.status, 1);
  EXPECT_TRUE(contains(archive.out, " Unable to open output CIF: ")) << archive.out;
  EXPECT_TRUE(contains(archive.out, "vq_archive.cif")) << archive.out;
  EXPECT_TRUE(contains(archive.out, "Is a directory")) << archive.out;
  EXPECT_TRUE(fs::is_directory("vq_archive.cif"));
  fs::remove("vq_archive.cif");

  fs::create_directory("temp.cif");
  const RunResult scratch = vqrpt("y\ny\ny\na\n");
  EXPECT_EQ(scratch.status, 1);
  EXPECT_TRUE(contains(scratch.out, "temp.cif")) << scratch.out;
  EXPECT_TRUE(fs::is_directory("temp.cif"));
  EXPECT_FALSE(exists("vq_archive.cif"));
}

TEST_F(ArchiveRun, CompoundIdFromTheHklFileOrUnknown) {
  write_file("data/vqrpt.dat", "_cell_length_a numb\n");
  fs::remove("vq_fit.cif");
  fs::remove("vq_dis.cif");
  ASSERT_EQ(vqrpt("", {}).status, 0);
  EXPECT_TRUE(contains(read_file("vq_archive.cif"), "\ndata_unknown\n"));
  write_file("vq.hkl", "THPP     F^2   NDAT 7\n 1 0 0 1 2.0 1.0\n");
  ASSERT_EQ(vqrpt("", {}).status, 0);
  EXPECT_TRUE(contains(read_file("vq_archive.cif"), "\ndata_THPP\n"));
}

// Damaged source CIFs and request lists: each run stops with status 1 and a
// message naming the file (and line or item), writes no archive and leaves
// the archive of the good run before as it was.  The request list asks for
// items every source set holds, so that the good run needs no answer.
TEST_F(ArchiveRun, BadInputs) {
  datadir_.emplace("VQ_DATADIR", ".");  // request.dat beside the sources
  const std::string dat = read_file(fixture("rpt/vq_dat.cif"));
  const std::string fit = read_file(fixture("rpt/vq_fit.cif"));
  const std::string request = "_cell_length_a numb\n_refine_ls_R_factor_gt numb\n"
                              "_loop\n_atom_site_label char\n_atom_site_fract_x numb\n_endloop\n";
  using vqtest::binary;
  using vqtest::replaced;
  const std::string atom = fit.substr(fit.find("F(1) "), fit.find('\n', fit.find("F(1) ")) - fit.find("F(1) "));
  const std::string x = atom.substr(atom.find_first_of("0123456789-", 5), 9);
  vqtest::expect_refused(
      {"vqrpt",
       {"THPP"},
       {{"vq_dat.cif", dat}, {"vq_fit.cif", fit}, {"vq_dis.cif", read_file(fixture("rpt/vq_dis.cif"))}, {"request.dat", request}},
       {},
       {}},
      {
          {"binary source", {{"vq_dat.cif", binary(3000)}}, {}, {"Initial data_ statement missing in : vq_dat.cif"}},
          {"truncated source", {{"vq_fit.cif", fit.substr(0, fit.find(atom) + 20)}}, {},
           {" Syntax error at the end of vq_fit.cif: CIFtbx syntax error >>  Item miscount in loop"}},
          {"10 000-character line", {{"vq_dat.cif", replaced(dat, "6.9196(1)", "6.9196(1) " + std::string(10000, '1'))}}, {},
           {"Line 14 of vq_dat.cif is longer than 255 characters"}},
          {"1e999", {{"vq_dat.cif", replaced(dat, "6.9196(1)", "1e999")}}, {},
           {"Fatal error in vq_dat.cif: the value of _cell_length_a is no finite number: 1e999"}},
          {"NaN", {{"vq_dat.cif", replaced(dat, "6.9196(1)", "NaN")}}, {},
           {"Fatal error in vq_dat.cif: the value of _cell_length_a is no finite number: NaN"}},
          {"1e999 in a loop", {{"vq_fit.cif", replaced(fit, atom, replaced(atom, x, "1e999"))}}, {},
           {"Fatal error in vq_fit.cif: the value of _atom_site_fract_x is no finite number: 1e999"}},
          {"binary request list", {{"request.dat", binary(3000)}}, {},
           {" Fatal error in request file ./request.dat, line 1: control byte 11, no text file"}},
          {"truncated request list", {{"request.dat", vqtest::cut_before(request, "_endloop")}}, {},
           {"Fatal error in request file: Missing \"_endloop\" statement"}},
          {"10 000-character request", {{"request.dat", replaced(request, "_cell_length_a", std::string(10000, 'x'))}}, {},
           {" Fatal error in request file ./request.dat, line 1: longer than 80 characters"}},
          {"missing request list", {}, {"request.dat"}, {" No request list found"}},
          {"no source", {}, {"vq_dat.cif", "vq_fit.cif", "vq_dis.cif"}, {"   No CIF's found !"}},
      });
}

// The chain a user runs on a structure in P2_12_12_1: vqseteng sets it up
// from SHELX files, vqfit writes its CIF (the atom sites), vqdist its
// geometry CIF (the operators under their current name), vqrpt gathers the
// archive with the shipped request list (which asks for them under the
// obsolete name).  The archive holds the four operators, and gemmi rebuilds
// from it alone the space group and the sixteen atoms of the unit cell that
// the SHELX file's operators give.  Every label of its geometry loops names
// an atom of its atom-site loop: the labels Cl(1) and O(w2), which the
// programs read upper-cased, stand in both CIFs as the master file spells
// them.
class ArchiveChain : public WorkDir {};

TEST_F(ArchiveChain, OperatorsOfAP212121ChainRebuildTheCrystal) {
  EnvGuard datadir("VQ_DATADIR", VQ_TEST_DATADIR);
  copy(fixture("p212121/shelx.ins"), "shelx.ins");
  write_file("shelx.hkl", "   1   0   0  100.00    1.00\n   0   1   1   80.00    1.00\n   0   0   0    0.00    0.00\n");
  const RunResult set = run("vqseteng", {"GLY", "shelx"});
  ASSERT_EQ(set.status, 0) << set.out;
  // Structure factors only: the CIF of the model as set up.
  write_file("vq.mas", std::regex_replace(read_file("vq.mas"), std::regex("(SELECT  cycle) -?[0-9]+"), "$1 0"));
  const RunResult fit = run("vqfit", {"GLY"});
  ASSERT_EQ(fit.status, 0) << fit.out;
  const RunResult dis = run("vqdist", {"GLY"});
  ASSERT_EQ(dis.status, 0) << dis.out;
  const RunResult rpt = run("vqrpt", {"GLY"}, "y\ny\na\n");  // use vq_fit.cif and vq_dis.cif; no questions
  ASSERT_EQ(rpt.status, 0) << rpt.out;
  EXPECT_FALSE(contains(rpt.out, "not found - item #1 = _symmetry_equiv_pos_as_xyz")) << rpt.out;
  const std::string archive = read_file("vq_archive.cif");
  // The loop whole: the operators with the ids the dictionary requires.
  EXPECT_TRUE(contains(archive, "loop_\n    _space_group_symop_operation_xyz\n    _space_group_symop_id\n"
                                "+X,+Y,+Z 1\n1/2-X,-Y,1/2+Z 2\n-X,1/2+Y,1/2-Z 3\n1/2+X,1/2-Y,-Z 4\n"))
      << archive;
  // The space group vqdist names, under the names the request list asks
  // for as obsolete ones.
  for (const char* item : {"_space_group_crystal_system             orthorhombic",
                           "_space_group_name_H-M_alt               'P 21 21 21'",
                           "_space_group_name_Hall                  'P 2ac 2ab'",
                           "_space_group_IT_number                  19"})
    EXPECT_TRUE(contains(archive, std::string("\n") + item + "\n")) << item << "\n" << archive;
  EXPECT_TRUE(std::regex_search(archive, std::regex("\n_audit_creation_date +[0-9]{4}-[0-9]{2}-[0-9]{2}\n"))) << archive;

  if (run("/usr/bin/python3", {"-c", "import gemmi"}).status != 0)
    GTEST_SKIP() << "/usr/bin/python3 has no gemmi (python3-gemmi)";
  const RunResult g =
      run("/usr/bin/python3", {std::string(VQ_SOURCE_DIR) + "/tests/companions/archive_gemmi.py", "vq_archive.cif"});
  ASSERT_EQ(g.status, 0) << g.out;
  EXPECT_TRUE(contains(g.out, "GROUP P 21 21 21\n")) << g.out;
  EXPECT_TRUE(contains(g.out, "CELL 5.2 6.1 7.3 90.0 90.0 90.0\n")) << g.out;
  // Bonds, angles and torsions name only atoms of the atom sites.
  EXPECT_FALSE(contains(g.out, "UNKNOWN")) << g.out;
  EXPECT_TRUE(std::regex_search(g.out, std::regex("\nGEOM [1-9][0-9]*\n"))) << g.out;
  // The atoms of shelx.ins under its operators x,y,z; 1/2-x,-y,1/2+z;
  // -x,1/2+y,1/2-z; 1/2+x,1/2-y,-z, in the unit cell.
  const std::map<std::string, std::array<double, 3>> atoms = {{"Cl(1)", {0.22064, 0.24590, 0.16562}},
                                                              {"C(1)", {0.49564, 0.24590, 0.16562}},
                                                              {"C(2)", {0.60000, 0.45000, 0.20000}},
                                                              {"O(w2)", {0.52000, 0.62000, 0.28000}}};
  std::vector<std::pair<std::string, std::array<double, 3>>> want;
  for (const auto& [label, x] : atoms)
    for (const std::array<double, 3>& p : std::vector<std::array<double, 3>>{{x[0], x[1], x[2]},
                                                                             {0.5 - x[0], -x[1], 0.5 + x[2]},
                                                                             {-x[0], 0.5 + x[1], 0.5 - x[2]},
                                                                             {0.5 + x[0], 0.5 - x[1], -x[2]}})
      want.push_back({label, {p[0] - std::floor(p[0]), p[1] - std::floor(p[1]), p[2] - std::floor(p[2])}});
  std::vector<std::pair<std::string, std::array<double, 3>>> got;
  for (const std::string& line : lines_of(g.out)) {
    std::istringstream in(line);
    std::string kind, label;
    std::array<double, 3> f{};
    if (in >> kind >> label >> f[0] >> f[1] >> f[2] && kind == "SITE") got.push_back({label, f});
  }
  ASSERT_EQ(got.size(), want.size()) << g.out;
  for (const auto& [label, p] : want) {
    const bool found = std::any_of(got.begin(), got.end(), [&](const auto& q) {
      if (q.first != label) return false;
      for (std::size_t k = 0; k < 3; ++k) {
        const double d = std::fabs(q.second[k] - p[k]);
        if (std::min(d, 1.0 - d) > 1e-5) return false;
      }
      return true;
    });
    EXPECT_TRUE(found) << label << " at " << p[0] << " " << p[1] << " " << p[2] << "\n" << g.out;
  }
}

}  // namespace
