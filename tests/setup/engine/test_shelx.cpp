// The SHELX reader and the three writers, through the built vqseteng on
// small instruction and reflection files, and on the thpp data set.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <sstream>

#include "common/error.hpp"
#include "setup/engine/atomdef.hpp"
#include "setup/engine/rdcif.hpp"
#include "setup/engine/rdshelx.hpp"
#include "../../common/parfile_model.hpp"
#include "setup/engine/writers.hpp"
#include "setup_fixture.hpp"

namespace {

struct Atom {
  std::string label;
  std::vector<int> codes;  // icor1 icor2 nax nay1 nay2 itp itbl ikap lmax isite ichcon
  double x = 0, y = 0, z = 0, sof = 0;
  std::vector<double> u;   // U11 U22 U33 U12 U13 U23
  std::vector<double> pop;
  std::string line;
};

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

class Shelx : public setuptest::WorkDir {
public:
  // The atoms of vq.inp by label.
  std::map<std::string, Atom> atoms() {
    std::map<std::string, Atom> m;
    const auto l = lines(get("vq.inp"));
    EXPECT_GT(l.size(), 9u);
    if (l.size() <= 9) return m;
    const auto usage = words(l[6]);
    const int nat = std::stoi(usage[1]);
    const int ndum = std::stoi(usage[14]);
    std::size_t p = 9 + std::size_t(ndum);
    for (int i = 0; i < nat; ++i) {
      Atom a;
      a.line = l[p];
      const auto w = words(l[p++]);
      a.label = w[0];
      for (int k = 1; k <= 11; ++k) a.codes.push_back(std::stoi(w[std::size_t(k)]));
      a.x = std::stod(w[12]);
      a.y = std::stod(w[13]);
      a.z = std::stod(w[14]);
      a.sof = std::stod(w[15]);
      for (const auto& t : words(l[p++])) a.u.push_back(std::stod(t));
      for (const auto& t : words(l[p++])) a.pop.push_back(std::stod(t));
      m[a.label] = a;
    }
    return m;
  }
  int setup(const std::string& ins, const std::string& hkl, const std::vector<std::string>& args = {"t", "shelx"}) {
    put("shelx.ins", ins);
    put("shelx.hkl", hkl);
    return run(args);
  }
  // The atoms of vq.inp against an independent reader's, given as lines
  // "ATOM label element x y z occupancy ANISO U11 U22 U33 U12 U13 U23" or
  // "... ISO Uiso": the label as element(rest), every value to the digits
  // vq.inp writes; an atom the reader gives occupancy 0 is none of
  // vq.inp's.  The set-up chain moves hydrogen atoms to the neutron
  // distances: with moved_hydrogens their positions are not compared.
  void expect_atoms(const std::vector<std::vector<std::string>>& ref, bool moved_hydrogens = false) {
    // Read as every program of the suite reads vq.inp, the labels compared
    // in upper case (the engine writes OXT as O(xT), vqnefa as O(XT)).
    std::map<std::string, vq::ParAtom> got;
    for (const vq::ParAtom& a : vqtest::read_parfile().atoms) got[upper(a.spelled)] = a;
    const auto empty = std::count_if(ref.begin(), ref.end(), [](const auto& w) { return std::stod(w[6]) == 0.0; });
    EXPECT_EQ(got.size(), ref.size() - std::size_t(empty));
    for (const auto& w : ref) {
      // F1 -> F(1), C7A -> C(7A), CA -> C(A): the element, then the rest in
      // parentheses (C alone -> C(1)).
      const std::string& el = w[2];
      const std::string rest = w[1].substr(el.size());
      const std::string label = upper(el + "(" + (rest.empty() ? "1" : rest) + ")");
      auto it = got.find(label);
      if (std::stod(w[6]) == 0.0) {
        EXPECT_EQ(it, got.end()) << label << " has occupancy 0";
        continue;
      }
      ASSERT_NE(it, got.end()) << label;
      const vq::ParAtom& a = it->second;
      if (!(moved_hydrogens && el == "H")) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(a.xyz[std::size_t(k)], std::stod(w[std::size_t(3 + k)]), 1e-6) << label;
      }
      EXPECT_NEAR(a.occ, std::stod(w[6]), 5e-5) << label;
      if (w[7] == "ANISO") {
        EXPECT_EQ(a.tp(), 2) << label;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(a.u[std::size_t(k)], std::stod(w[std::size_t(8 + k)]), 1e-6) << label;
      } else {
        EXPECT_EQ(a.tp(), 1) << label;
        EXPECT_NEAR(a.u[0], std::stod(w[8]), 1e-6) << label;
        for (int k = 1; k < 6; ++k) EXPECT_EQ(a.u[std::size_t(k)], 0.0) << label;
      }
    }
  }
};

constexpr const char* hkl28 = "   1   0   0   10.00    1.00\n   0   1   0   20.00    2.00\n   0   0   0    0.00    0.00\n";
constexpr const char* cell = "TITL t\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\n";

TEST_F(Shelx, ThppAgainstIndependentReader) {
  const std::string dir = std::string(VQ_FIXTURES_DIR) + "/thpp/";
  std::filesystem::copy_file(dir + "thpp.ins", "shelx.ins");
  std::filesystem::copy_file(dir + "thpp.hkl", "shelx.hkl");
  ASSERT_EQ(run({"THPP", "shelx"}), 0) << get("ERROR");
  EXPECT_TRUE(exists("vq.mas"));
  EXPECT_FALSE(exists("ERROR"));
  std::ifstream ref(dir + "thpp_reference.txt");
  int nref = -1;
  std::vector<std::vector<std::string>> refl, ref_atoms;
  for (std::string l; std::getline(ref, l);) {
    const auto w = words(l);
    if (w.empty() || w[0] == "#") continue;
    if (w[0] == "NREF") nref = std::stoi(w[1]);
    if (w[0] == "REFL") refl.push_back(w);
    if (w[0] == "ATOM") ref_atoms.push_back(w);
  }
  expect_atoms(ref_atoms);

  // Reflections: the count and the first and last records.
  const auto h = lines(get("vq.hkl"));
  ASSERT_EQ(refl.size(), 2u);
  ASSERT_EQ(int(h.size()), nref + 1);
  EXPECT_EQ(h[0], "THPP         F^2        NDAT    6");
  for (const auto& [rec, r] : {std::pair{h[1], refl[0]}, std::pair{h.back(), refl[1]}}) {
    const auto w = words(rec);
    ASSERT_EQ(w.size(), 6u) << rec;
    EXPECT_EQ(w[0], r[1]);
    EXPECT_EQ(w[1], r[2]);
    EXPECT_EQ(w[2], r[3]);
    EXPECT_EQ(w[3], "1");
    EXPECT_NEAR(std::stod(w[4]), std::stod(r[4]), 1e-9);
    EXPECT_NEAR(std::stod(w[5]), std::stod(r[5]), 1e-9);
  }
  // The cards of the head of vq.mas.
  const std::string mas = get("vq.mas");
  EXPECT_TRUE(has_line(mas, "CELL      6.9196   14.5749    9.7248    90.000    90.637    90.000"));
  EXPECT_TRUE(has_line(mas, "CELLSD    0.0001    0.0002    0.0001     0.000     0.001     0.000"));
  EXPECT_TRUE(has_line(mas, "LATT  C P"));
  EXPECT_TRUE(has_line(mas, "SYMM 0.5-X,0.5+Y,0.5-Z"));
  EXPECT_TRUE(has_line(get("vq_set.out"), " Hall symbol: -P 2yn         H-M symbol: P 1 21/n 1     Polar axes: none"))
      << get("vq_set.out");
}

// Two SHELXL result files as SHELXL writes them (comment lines after TITL,
// a RIGU restraint continued over '=', listing text and Q peaks after HKLF):
// the engine reads the model cctbx reads, atom by atom, and the whole set-up
// chain ends with status 0 on them, the model unchanged but for the
// hydrogen positions, which it moves to the neutron distances.
TEST_F(Shelx, ShelxlResultFilesAgainstIndependentReader) {
  const std::string dir = std::string(VQ_FIXTURES_DIR) + "/shelxl-real/";
  std::map<std::string, std::vector<std::vector<std::string>>> ref;
  std::map<std::string, std::size_t> count;
  {
    std::ifstream in(dir + "shelxl_real_reference.txt");
    std::string folder;
    for (std::string l; std::getline(in, l);) {
      const auto w = words(l);
      if (w.size() == 3 && w[0] == "FIXTURE") count[folder = w[1]] = std::stoul(w[2]);
      if (!w.empty() && w[0] == "ATOM") ref[folder].push_back(w);
    }
  }
  ASSERT_EQ(count, (std::map<std::string, std::size_t>{{"p21n-cf3", 48}, {"sh2185-cu", 59}}));
  for (const auto& [folder, atoms] : ref) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(atoms.size(), count[folder]);
    auto fresh = [&]() {
      for (const auto& f : files()) std::filesystem::remove_all(f);
      for (const char* f : {"shelx.ins", "shelx.hkl"}) std::filesystem::copy_file(dir + folder + "/" + f, f);
    };
    fresh();
    ASSERT_EQ(run({"REAL", "shelx"}), 0) << get("ERROR");
    expect_atoms(atoms);
    fresh();
    ASSERT_EQ(run_program("vqset", {"REAL", "shelx"}), 0) << get("screen.txt");
    EXPECT_TRUE(has_line(get("vqset.out"),
                         " Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0"));
    expect_atoms(atoms, true);
  }
}

// Atoms of occupancy 0 as SHELXL gives them (PART 2 10.0 on the empty twin
// of an EXYZ pair and the hydrogen atom riding on it, -21 with free
// variable 2 = 1.0, a fixed 10.0) and labels of two letters of a one-letter
// element (CA, CB, HA, OW, HW): the engine reads the model cctbx reads, atom
// by atom, the atoms of occupancy 0 left out and named, and the whole chain
// ends with status 0 with and without its model; a scale-only refinement
// fits cctbx's structure factors of that model (R 35 % with the empty atoms
// full).  Before, the zeros were set up as 1 and the chain stopped at two
// full atoms on one site; the labels were refused.  thpp with its free
// variable 2 at 1.0 (C7b at -21) sums the 16 atoms' worth of sites it has.
TEST_F(Shelx, ZeroOccupanciesAndTwoLetterLabelsThroughTheChain) {
  const std::string dir = std::string(VQ_FIXTURES_DIR) + "/setup/chain/zero-occupancy/";
  std::vector<std::vector<std::string>> ref;
  {
    std::ifstream in(dir + "zero_occupancy_reference.txt");
    for (std::string l; std::getline(in, l);) {
      if (l.rfind("ATOM ", 0) == 0) ref.push_back(words(l));
    }
  }
  ASSERT_EQ(ref.size(), 14u);
  auto fresh = [&]() {
    for (const auto& f : files()) std::filesystem::remove_all(f);
    for (const char* f : {"shelx.ins", "shelx.hkl"}) std::filesystem::copy_file(dir + f, f);
  };
  fresh();
  ASSERT_EQ(run({"ZERO", "shelx"}), 0) << get("ERROR");
  expect_atoms(ref);
  EXPECT_NE(get("WARNING").find(" * * * COMMENT: shelx.ins: 4 atom(s) of occupancy 0 scatter nothing and are left out "
                                "of the model:\n       NB at shelx.ins line 25\n       HB at shelx.ins line 26\n"
                                "       OW2 at shelx.ins line 29\n       H9 at shelx.ins line 32\n"),
            std::string::npos)
      << get("WARNING");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"ZERO", "shelx"}, {"ZERO", "shelx", "-nomod"}}) {
    SCOPED_TRACE(args.back());
    fresh();
    ASSERT_EQ(run_program("vqset", args), 0) << get("screen.txt");
    EXPECT_TRUE(has_line(get("vqset.out"),
                         " Execute status indicators :   VQSET    0   0   VQNEFA    0   0   VQSITE    0   0"));
    EXPECT_TRUE(has_line(get("screen.txt"), "       OW2 at shelx.ins line 29"));
    std::set<std::string> labels;
    for (const vq::ParAtom& a : vqtest::read_parfile().atoms) labels.insert(upper(a.spelled));
    EXPECT_EQ(labels, (std::set<std::string>{"N(1)", "C(A)", "H(A)", "C(1)", "O(1)", "O(XT)", "C(B)", "O(W)", "H(W)",
                                             "H(W2)"}));
  }
  // The model as read (-nomod), refined for its scale alone.
  ASSERT_EQ(run_program("vqfit", {"ZERO"}), 0) << get("screen.txt");
  const std::string fit = get("screen.txt");
  const std::size_t at = fit.find("Final R-Factor");
  ASSERT_NE(at, std::string::npos) << fit;
  EXPECT_LT(std::stod(fit.substr(at + 14)), 2.0) << fit.substr(at, 40);

  for (const auto& f : files()) std::filesystem::remove_all(f);
  std::string thpp = get(std::string(VQ_FIXTURES_DIR) + "/thpp/thpp.ins");
  thpp.replace(thpp.find("FVAR 0.35838 0.87977"), 20, "FVAR 0.35838 1.00000");
  put("shelx.ins", thpp);
  std::filesystem::copy_file(std::string(VQ_FIXTURES_DIR) + "/thpp/thpp.hkl", "shelx.hkl");
  ASSERT_EQ(run_program("vqset", {"THPP", "shelx"}), 0) << get("screen.txt");
  const std::string out = get("vqset.out");
  EXPECT_NE(out.find("       C7B at shelx.ins line 54\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" * * * WARNING: The following 2 sites appear to be disordered (or partially occupied):\n"
                     "       N(3) C(3)\n"),
            std::string::npos);
  EXPECT_TRUE(has_line(out, "       Summed site occupancies of all atoms in model =  16.00")) << out;
}

// 29 SHELXL files of public repositories (tests/fixtures/shelxl-corpus,
// SHELXL-2014 to 2019: REM lines ending with '=', +file includes, PART
// -1/-2 on special positions, RESI classes, DISP lines, Q peaks after
// HKLF): each gives the atom count of an independent reader (iotbx.shelx,
// else the same refinement's CIF, else the atom lines before HKLF), and the
// one with a negative Uiso in the file is refused naming its line.  Two
// were refused for a REM ending with '='.  The occupancies of the 21 files
// iotbx.shelx reads are its own, atom by atom (the atoms of one element in
// the order of the file, as the set-up keeps them).
TEST_F(Shelx, ShelxlCorpusAsItsReadmeSays) {
  const std::string dir = std::string(VQ_FIXTURES_DIR) + "/shelxl-corpus/";
  const std::map<std::string, int> atoms = {
      {"DSR_20-erg.res", 52},           {"DSR_20.res", 48},
      {"DSR_p21c_final.res", 128},      {"FC_1000007-multi.emb.res", 128},
      {"FC_1979688.emb.res", 94},       {"FC_DK_Zucker2_0m.emb.res", 45},
      {"FC_Esser_JW367_0m.emb.res", 0},  // no independent count: it sets up
      {"FC_alert_example.emb.res", 46}, {"FC_foobar.emb.res", 128},
      {"FC_p21c.emb.res", 128},         {"FC_p31c.emb.res", 88},
      {"FC_sad-final.emb.res", 88},     {"HK_NaCl.emb.res", 2},
      {"HK_NaCl.res", 2},               {"LB_dom1_mC.emb.res", 6},
      {"LB_dom1_mC.res", 6},            {"NS_Au2Br2.ins", 27},
      {"NS_CaF.res", 2},                {"SF_051a.res", 64},
      {"SF_x02.res", 229},              {"SXF_014EP-4_a_shelxl.res", -1},  // refused
      {"SXF_2240189.res", 12},          {"SXF_I-43d.emb.res", 65},
      {"SXF_jkd77.res", 44},            {"SXF_p-31c.res", 88},
      {"SXF_p21c.res", 128},            {"SXF_test-sdm1.res", 208},
      {"SXF_test_bedelone.res", 24},    {"SXF_unclosed_resi.res", 125},
  };
  // Per file, per element (upper case), the occupancies in the order of the file.
  std::map<std::string, std::map<std::string, std::vector<double>>> occupancies;
  {
    std::ifstream in(dir + "shelxl_corpus_occupancies.txt");
    std::string file;
    for (std::string l; std::getline(in, l);) {
      const auto w = words(l);
      if (w.size() == 3 && w[0] == "FILE") file = w[1];
      // An atom of occupancy 0 is left out of vq.inp.
      if (w.size() == 4 && w[0] == "ATOM" && std::stod(w[3]) >= 5e-5)
        occupancies[file][upper(w[2])].push_back(std::stod(w[3]));
    }
  }
  ASSERT_EQ(occupancies.size(), 21u);
  std::size_t files_read = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.find(".res") == std::string::npos && name.find(".ins") == std::string::npos) continue;
    SCOPED_TRACE(name);
    ++files_read;
    ASSERT_EQ(atoms.count(name), 1u);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    std::filesystem::copy_file(e.path(), "shelx.ins");
    for (const char* inc : {"test_a.bodd", "include_some.dfx"}) std::filesystem::copy_file(dir + inc, inc);
    const int n = atoms.at(name);
    if (n < 0) {
      EXPECT_EQ(setup(get("shelx.ins"), hkl28), 1);
      EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: shelx.ins line 280: atom O1: the isotropic displacement "
                                         "parameter -0.001 is negative (a mean-square displacement is 0 or more)"))
          << get("ERROR");
      continue;
    }
    ASSERT_EQ(setup(get("shelx.ins"), hkl28), 0) << get("ERROR");
    const std::vector<vq::ParAtom> got = vqtest::read_parfile().atoms;
    if (n > 0) EXPECT_EQ(got.size(), std::size_t(n));
    if (!occupancies.count(name)) continue;
    std::map<std::string, std::vector<double>> by_element;
    for (const vq::ParAtom& a : got) by_element[upper(a.spelled.substr(0, a.spelled.find('(')))].push_back(a.occ);
    ASSERT_EQ(by_element.size(), occupancies.at(name).size());
    for (const auto& [element, occ] : occupancies.at(name)) {
      const std::vector<double>& mine = by_element[element];
      ASSERT_EQ(mine.size(), occ.size()) << element;
      for (std::size_t k = 0; k < occ.size(); ++k) EXPECT_NEAR(mine[k], occ[k], 5e-5) << element << " " << k + 1;
    }
  }
  EXPECT_EQ(files_read, atoms.size());
}

// Lines as SHELXL takes them.  A line that begins with a blank is a
// comment, unless the line before ends with '=', which joins the next line
// to it (atoms and restraints; a REM or TITL line ends at its line, whatever
// its last character); "+name" and "++name" read the file named in its
// place, up to its end or an END that closes it alone; a FRAG .. FEND block
// holds no atoms; HKLF is the last instruction.  Before, each of these lines
// was read as an atom: most stopped the set-up naming an atom the file does
// not have, a blank-led atom-like line and a Q peak after HKLF added one.
// A REM ending with '=' stopped the set-up at the next line (as DSR writes
// them), an END in an included file ended the whole file, leaving no atoms
// and status 0, and the lines of a fragment became atoms.
TEST_F(Shelx, LinesTakenAsShelxlTakesThem) {
  struct Case {
    std::string what;
    std::string after_titl;  // lines after TITL
    std::string lines;       // lines after the atom C1 (line 7 without after_titl)
    std::string tail = "HKLF 4\nEND\n";
    std::map<std::string, std::string> files = {};
    std::vector<std::string> atoms = {"C(1)"};
    std::string listing = "";  // a line of vq_set.out
    std::string warning = "";  // a line of WARNING
  };
  const std::vector<Case> cases = {
      {"a comment line after TITL", " t.res created by SHELXL-2016/4 at 11:51:38 on 03-Sep-2016\n", ""},
      {"atom-like lines that begin with a blank or a tab", "",
       " C2 1 0.2 0.2 0.3 11.0 0.04\n\tC3 1 0.3 0.2 0.3 11.0 0.04\n"},
      {"REM and TITL end at their line", "", "REM a remark that ends in = \n   C2 1 0.2 0.2 0.3 11.0 0.04\n"},
      {"REM ending with '=' before a REM", "",
       "REM rem dsr put oc(cf3)3 with o1 c1 c2 c3 c4 on O1_3 c1_3 q6 Q4 q7 resi ccf3 =\nrem CCF3\n"
       "C2 1 0.2 0.2 0.3 11.0 0.04\n",
       "HKLF 4\nEND\n", {}, {"C(1)", "C(2)"}},
      {"REM ending with '=', an empty line and RESI", "", "REM put CF3 on C1 resi cf3 =\n\nRESI CF3 4\n"},
      {"TITL ending with '='", "", "", "HKLF 4\nEND\n", {}, {"C(1)"}},
      {"an END that closes an included file", "", "+t.dfix\nC3 1 0.3 0.2 0.3 11.0 0.04\n", "HKLF 4\nEND\n",
       {{"t.dfix", "DFIX 1.5 C1 C3\nSADI C1 C3 C1 C2\nEND\n"}}, {"C(1)", "C(3)"},
       "  ----- Reading file t.dfix was successful"},
      {"SHELXL's ++name", "", "++t.inc\nC3 1 0.3 0.2 0.3 11.0 0.04\n", "HKLF 4\nEND\n",
       {{"t.inc", "C2 1 0.2 0.2 0.3 21.0 0.04\n"}}, {"C(1)", "C(2)", "C(3)"},
       "  ----- Reading file t.inc (included by shelx.ins line 8)"},
      {"a fragment", "", "FRAG 17 1.5 1.5 1.5 90 90 90\nC1 1 1.2 0 0\nC2 1 1.4 0 0 =\n  11.0 0.05\nFEND\n"
       "C2 1 0.2 0.2 0.3 11.0 0.04\n",
       "HKLF 4\nEND\n", {}, {"C(1)", "C(2)"}, "",
       " * * * WARNING: shelx.ins line 8: FRAG 17 1.5 1.5 1.5 90 90 90 is not carried over:"},
      {"restraints continued", "",
       "RIGU C1 C2 =\n H2 C3\nSADI 0.02 C1 C2 =\n C1 C3\nSIMU 0.01 =\n   C1 C2 =\n   C3\nDFIX 1.5 =\n C1 C2\n"},
      {"an atom continued twice", "", "C2 1 0.2 0.2 0.3 11.0 =\n   0.05 0.06 0.07 =\n   0.01 0.02 0.03\n",
       "HKLF 4\nEND\n", {}, {"C(1)", "C(2)"}},
      {"an included file", "", "+t.inc\nC3 1 0.3 0.2 0.3 11.0 0.04\n", "HKLF 4\nEND\n",
       {{"t.inc", "REM restraints\nDFIX 1.5 C1 C2\nC2 1 0.2 0.2 0.3 21.0 0.04\n"}}, {"C(1)", "C(2)", "C(3)"},
       "  ----- Reading file t.inc (included by shelx.ins line 8)"},
      {"listing text and peaks after HKLF", "", "",
       "HKLF 4\n\nREM R1 =  0.0291 for    3560 Fo > 4sig(Fo)\nQ99 1 0.5 0.5 0.5 11.0 0.05 1.2\n"
       "L1 2 0.1 0.1 0.1 ! a line of the listing\nEND\n"},
      {"HKLF the last line", "", "", "HKLF 4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    for (const auto& [name, text] : c.files) put(name, text);
    const std::string ins = (c.what.rfind("TITL", 0) == 0 ? "TITL t =\n" : "TITL t\n") + c.after_titl +
                            "CELL 0.71073 10 10 10 90 90 90\nZERR 1 0.001 0.001 0.001 0 0 0\nLATT -1\nSFAC C H\n"
                            "FVAR 1.0 0.7\nC1 1 0.1 0.2 0.3 11.0 0.04\n" +
                            c.lines + c.tail;
    if (setup(ins, hkl28) != 0) {
      ADD_FAILURE() << get("ERROR");
      continue;
    }
    std::vector<std::string> labels;
    for (const auto& [label, a] : atoms()) labels.push_back(label);
    EXPECT_EQ(labels, c.atoms);
    if (!c.listing.empty()) {
      EXPECT_TRUE(has_line(get("vq_set.out"), c.listing)) << get("vq_set.out");
    }
    if (!c.warning.empty()) {
      EXPECT_TRUE(has_line(get("WARNING"), c.warning)) << get("WARNING");
    }
    // The continued tensor is read as on one line; an included atom takes
    // the free variables of the file that includes it; the atom after a
    // fragment is the file's own.
    if (c.what == "an atom continued twice") {
      const Atom a = atoms().at("C(2)");
      EXPECT_EQ(a.codes[5], 2);
      const std::vector<double> u = {0.05, 0.06, 0.07, 0.03, 0.02, 0.01};
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(a.u[std::size_t(k)], u[std::size_t(k)], 1e-9);
    } else if (c.what == "an included file" || c.what == "SHELXL's ++name") {
      EXPECT_NEAR(atoms().at("C(2)").sof, 0.7, 1e-9);
    } else if (c.what == "a fragment") {
      EXPECT_NEAR(atoms().at("C(2)").x, 0.2, 1e-9);
    }
  }
}

TEST_F(Shelx, FreeVariablesContinuationAndRidingAtoms) {
  const std::string ins = std::string(cell) +
                          "SFAC C H\n"
                          "FVAR 1.2 0.5\nFVAR 0.3\n"
                          "C1 1 0.1 0.2 0.3 31.0 0.04\n"
                          "H1 2 0.15 0.25 0.3 11.0 -1.2\n"
                          "C2 1 0.2 0.2 0.3 21.0 0.05 -21.0\n"
                          "C3 1 0.1 0.3 0.3 -21.0 0.05 0.06 =\n  0.07 0.01 0.02 0.03\n"
                          "C4 1 0.1 0.2 0.4 11.0 0.05 0.06 0.07 =\n  0.01 0.02 0.03\n"
                          "C5 1 0.3 0.2 0.3 11.0 0.05 0.06 0.07 0.01 0.02 0.03\n"
                          "C6 1 0.3 0.3 0.3 11.0 0.05 0.06 0.07 0.01 0.02 0.03 ! a comment\n"
                          "H6 2 0.35 0.35 0.3 11.0 -1.5\n"
                          "HKLF 4\nEND\n";
  ASSERT_EQ(setup(ins, hkl28), 0) << get("ERROR");
  const auto m = atoms();
  ASSERT_EQ(m.size(), 8u) << get("vq.inp");
  EXPECT_NEAR(m.at("C(1)").sof, 0.3, 1e-9);
  EXPECT_NEAR(m.at("C(2)").sof, 0.5, 1e-9);
  // A seventh number is no U22 (it would read as (1 - 0.5) (21 - 20)): an
  // anisotropic atom has all six U.
  EXPECT_EQ(m.at("C(2)").codes[5], 1);
  EXPECT_EQ(m.at("C(2)").u, (std::vector<double>{0.05, 0, 0, 0, 0, 0}));
  EXPECT_NEAR(m.at("C(3)").sof, 0.5, 1e-9);         // -21: 1 - fvar(2)
  const std::vector<double> c3 = {0.05, 0.06, 0.07, 0.03, 0.02, 0.01};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(m.at("C(3)").u[std::size_t(k)], c3[std::size_t(k)], 1e-9);
  EXPECT_EQ(m.at("C(3)").codes[5], 2);
  const std::vector<double> c4 = {0.05, 0.06, 0.07, 0.03, 0.02, 0.01};
  for (const char* l : {"C(4)", "C(5)", "C(6)"}) {
    // Continued with '=', or the whole tensor on one line (with or without a comment).
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(m.at(l).u[std::size_t(k)], c4[std::size_t(k)], 1e-9) << l;
    EXPECT_EQ(m.at(l).codes[5], 2) << l;
  }
  // Riding hydrogens: the factor times the Uiso of the atom before, or the
  // mean of the diagonal of its tensor on Cartesian axes.
  EXPECT_NEAR(m.at("H(1)").u[0], 1.2 * 0.04, 1e-9);  // after C1, isotropic
  EXPECT_EQ(m.at("H(6)").codes[5], 1);                // after C6, anisotropic: (0.05 + 0.06 + 0.07) / 3
  EXPECT_NEAR(m.at("H(6)").u[0], 1.5 * 0.06, 1e-9);
  EXPECT_EQ(m.at("H(1)").codes[5], 1);
  // Hydrogens have their own key row.
  EXPECT_TRUE(has_line(get("vq.mas"), "H(1)    111 000000 0000000000 000000000000000 00 000 00000 0000000 000000000"));
}

// The occupancy of a PART line applies to the atoms after it, up to the
// next PART line, in place of their own; a PART line without one, or of
// part 0, leaves each atom its own (the occupancies iotbx.shelx reads from
// these lines; the factors were not applied: C1 to C3 had 1).  An atom of
// occupancy 0 (a fixed 10.0, 1 - f with f = 1, PART 2 10.0) scatters
// nothing and is left out, named: it was set up with occupancy 1 (the
// zero taken for "not given"), so that SHELXL's empty twin of an atom made
// two full atoms on one site.  A seventh number after the label is the
// height of a peak, as solution programs list atoms: the atom is isotropic,
// and the height no parameter (8.91 was decoded as U22, -1.09, making the
// atom anisotropic; 23.5 stopped the set-up for a free variable 2 FVAR does
// not give).
TEST_F(Shelx, PartOccupanciesAndPeakHeights) {
  const std::string ins = std::string(cell) +
                          "SFAC C O H\nFVAR 1.0 0.7 1.0\n"
                          "PART 1 21\nC1 1 0.1 0.2 0.3 11.0 0.04\nC2 1 0.1 0.4 0.3 11.0 0.04\n"
                          "PART 2 -21\nC3 1 0.12 0.2 0.3 11.0 0.04\n"
                          "PART 0\nO1 2 0.3 0.2 0.3 11.0 0.05 8.91\n"
                          "PART 1\nO2 2 0.4 0.2 0.3 10.5 0.05 23.5\n"
                          "PART 0 10.3\nO3 2 0.5 0.2 0.3 11.0 0.05\n"
                          "O4 2 0.6 0.2 0.3 10.0 0.05\nO5 2 0.7 0.2 0.3 -31.0 0.05\n"
                          "PART 2 10.0\nC4 1 0.8 0.2 0.3 11.0 0.04\nH4 3 0.85 0.25 0.3 11.0 -1.2\n"
                          "PART 0\nO6 2 0.9 0.2 0.3 31.0 0.05\nH6 3 0.95 0.25 0.3 11.0 -1.5\nHKLF 4\nEND\n";
  ASSERT_EQ(setup(ins, hkl28), 0) << get("ERROR");
  const auto m = atoms();
  const std::map<std::string, double> occupancy = {{"C(1)", 0.7}, {"C(2)", 0.7}, {"C(3)", 0.3}, {"O(1)", 1.0},
                                                   {"O(2)", 0.5}, {"O(3)", 1.0}, {"O(6)", 1.0}, {"H(6)", 1.0}};
  ASSERT_EQ(m.size(), occupancy.size()) << get("vq.inp");
  for (const auto& [label, occ] : occupancy) EXPECT_NEAR(m.at(label).sof, occ, 1e-9) << label;
  for (const char* l : {"O(1)", "O(2)"}) {
    EXPECT_EQ(m.at(l).codes[5], 1) << l;
    EXPECT_EQ(m.at(l).u, (std::vector<double>{0.05, 0, 0, 0, 0, 0})) << l;
  }
  EXPECT_NEAR(m.at("H(6)").u[0], 1.5 * 0.05, 1e-9);
  const std::string w = get("WARNING");
  EXPECT_TRUE(has_line(w, " * * * COMMENT: shelx.ins line 13: atom O1 has a seventh number, 8.91, after its Uiso:")) << w;
  EXPECT_TRUE(has_line(w, "       and the number is passed over (2 atom line(s) in all)"));
  const std::string left = " * * * COMMENT: shelx.ins: 4 atom(s) of occupancy 0 scatter nothing and are left out of "
                           "the model:\n       O4 at shelx.ins line 18\n       O5 at shelx.ins line 19\n"
                           "       C4 at shelx.ins line 21\n       H4 at shelx.ins line 22\n";
  EXPECT_NE(w.find(left), std::string::npos) << w;
  EXPECT_NE(get("vq_set.out").find(left), std::string::npos);
}

TEST_F(Shelx, ScatteringFactorForms) {
  const std::string atoms_part = "C1 1 0.1 0.2 0.3 11.0 0.04\nO1 2 0.2 0.2 0.3 11.0 0.04\nHKLF 4\nEND\n";
  // The list form.
  ASSERT_EQ(setup(std::string(cell) + "SFAC C O\n" + atoms_part, hkl28), 0) << get("ERROR");
  auto m = atoms();
  EXPECT_EQ(m.count("C(1)"), 1u);
  EXPECT_EQ(m.count("O(1)"), 1u);
  EXPECT_TRUE(has_line(get("vq.mas"), "SELECT  *model -1 2 1 0 based_on F test verbose 1"));
  // The explicit form, one type per card, continued with '='.
  std::filesystem::remove("vq.mas");
  ASSERT_EQ(setup(std::string(cell) +
                      "SFAC C 2.31 20.84 1.02 10.21 1.59 0.57 0.87 51.65 0.22 =\n 0.0 0.0 0.0 1.0 0.01 12.0\n"
                      "SFAC O 3.05 13.28 2.29 5.70 1.55 0.32 0.87 32.91 0.25 =\n 0.0 0.0 0.0 1.0 0.01 16.0\n" +
                      atoms_part,
                  hkl28),
            0)
      << get("ERROR");
  m = atoms();
  EXPECT_EQ(m.count("O(1)"), 1u);
  EXPECT_TRUE(has_line(get("vq.mas"), "SELECT  *model -1 2 1 0 based_on F test verbose 1"));
  // The scattering factors are the databank's: each line is named, with
  // what the set-up takes (it was replaced without a word).
  std::string w = get("WARNING");
  EXPECT_TRUE(has_line(w, " * * * WARNING: shelx.ins line 7: SFAC O 3.05 13.28 2.29 5.70 1.55 0.32... is not "
                          "carried over:"))
      << w;
  EXPECT_TRUE(has_line(w, "       the set-up takes the databank's scattering factor, with f' 0.0079 and f'' 0.0061 of O "
                          "at 0.71073 A"));
  // Zero coefficients: neutron data; a length other than Sears' is named.
  std::filesystem::remove("vq.mas");
  ASSERT_EQ(setup(std::string(cell) + "SFAC C 0 0 0 0 0 0 0 0 0.665 0 0 0 1 12\nSFAC O 0 0 0 0 0 0 0 0 0.5803 0 0 0 1 16\n" +
                      atoms_part,
                  hkl28),
            0)
      << get("ERROR");
  const std::string mas = get("vq.mas");
  EXPECT_TRUE(has_line(mas, "SELECT  *model -4 2 0 0 based_on F test verbose 1"));
  EXPECT_TRUE(has_line(mas, "FOUR     fmod1 -4 2 0 0  fmod2 -4 2 0 0"));
  EXPECT_TRUE(has_line(mas, "SELECT   gridsize 0.2 scale 1. npeak 10  nhole 10 *neutron  gridf  peakf"));
  w = get("WARNING");
  EXPECT_TRUE(has_line(w, " * * * COMMENT: Monochromatic neutron data indicated in input files"));
  EXPECT_TRUE(has_line(w, "       the set-up takes the neutron scattering length 6.646 fm of C (Sears 1992; the line "
                          "gives 6.650 fm)"))
      << w;
  EXPECT_EQ(w.find("SFAC O"), std::string::npos) << w;  // Sears' length: nothing is lost
}

TEST_F(Shelx, ScaleFactorsAndDataKind) {
  const std::string head = std::string(cell) + "SFAC C\nFVAR 2.0\nBASF 0.9\nC1 1 0.1 0.2 0.3 11.0 0.04\n";
  const std::string hkl32 = "   1   0   0   10.00    1.00   1\n   0   1   0   20.00    2.00   2\n";
  ASSERT_EQ(setup(head + "HKLF 4\nEND\n", hkl32), 0) << get("ERROR");
  auto inp = lines(get("vq.inp"));
  EXPECT_EQ(inp.back(), " 0.200000E+01 0.360000E+01");
  EXPECT_EQ(lines(get("vq.hkl"))[0], "t            F^2        NDAT    6");
  EXPECT_EQ(lines(get("vq.hkl"))[2], "    0    1    0  2       20.000        2.000");
  std::filesystem::remove("vq.mas");
  ASSERT_EQ(setup(head + "HKLF 3\nEND\n", hkl32), 0) << get("ERROR");
  inp = lines(get("vq.inp"));
  EXPECT_EQ(inp.back(), " 0.200000E+01 0.180000E+01");
  EXPECT_EQ(lines(get("vq.hkl"))[0], "t            F          NDAT    6");
  EXPECT_TRUE(has_line(get("vq.mas"), "SCALE   11"));
}

TEST_F(Shelx, ReflectionLayouts) {
  const std::string ins = std::string(cell) + "SFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04\nSIZE 0.2 0.3 0.4\nHKLF 4\nEND\n";
  struct Case {
    std::string hkl;
    std::vector<std::string> expect;
    std::string warning;
  };
  const std::vector<Case> cases = {
      // 28 columns: no batch column.
      {"   1   0   0   10.00    1.00\n  -1   2   3  200.00   20.00\n",
       {"t            F^2        NDAT    6", "    1    0    0  1       10.000        1.000",
        "   -1    2    3  1      200.000       20.000"},
       ""},
      // 32 columns: batches, more than the scale factors of the .ins.
      {"   1   0   0   10.00    1.00   3\n   0   1   0   20.00    2.00   0\n",
       {"t            F^2        NDAT    6", "    1    0    0  3       10.000        1.000",
        "    0    1    0  1       20.000        2.000"},
       " * * * WARNING: Inconsistent number of scale factors !!"},
      // 40 columns: wavelengths.
      {"   1   0   0   10.00    1.00   1  0.7107\n   0   1   0   20.00    2.00   1  0.8000\n",
       {"t            F^2        NDAT    8", "    1    0    0  1       10.000        1.000 0.030000  0.7107",
        "    0    1    0  1       20.000        2.000 0.030000  0.8000"},
       ""},
      // Uncertainties below 0.001 (and the 0 0 0 record) are left out; the
      // reflections among them are counted in a warning.
      {"   1   0   0   10.00   0.001\n   0   1   0   20.00  0.0011\n   0   0   0    0.00    0.00\n",
       {"t            F^2        NDAT    6", "    0    1    0  1       20.000        0.001"},
       " * * * WARNING: 1 reflections with sigma below 0.001 were left out of vq.hkl"},
  };
  for (const Case& c : cases) {
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) std::filesystem::remove(f);
    ASSERT_EQ(setup(ins, c.hkl), 0) << c.hkl << get("ERROR");
    EXPECT_EQ(lines(get("vq.hkl")), c.expect) << c.hkl;
    if (!c.warning.empty()) {
      EXPECT_TRUE(has_line(get("WARNING"), c.warning)) << get("WARNING");
    }
  }
  // 40 columns mark the data as wavelength-resolved; the mean path length
  // came from SIZE (a tenth of the mean edge).
}

TEST_F(Shelx, NoReflectionIsAFailure) {
  const std::string ins = std::string(cell) + "SFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04\nHKLF 4\nEND\n";
  EXPECT_EQ(setup(ins, "   1   0   0   10.00    0.00\n   0   0   0    0.00    0.00\n"), 1);
  EXPECT_NE(get("ERROR").find("vq.hkl would be empty"), std::string::npos) << get("ERROR");
  EXPECT_FALSE(exists("vq.hkl"));
  EXPECT_FALSE(exists("vq.inp"));
  EXPECT_FALSE(exists("vq.mas"));
  // The closing record alone holds no reflection.
  for (const char* hkl : {"", "   0   0   0    0.00    0.00\n"}) {
    EXPECT_EQ(setup(ins, hkl), 1);
    EXPECT_TRUE(has_line(get("ERROR"), " * * * FATAL: no reflections were read: the set-up needs a reflection file"))
        << get("ERROR");
  }
}

// The record 0 0 0 ends the reflections, as in SHELX: it is counted and
// written as none, blank lines neither, and reflections after it are not
// read but counted in a warning.
TEST_F(Shelx, ClosingRecordEndsTheReflections) {
  const std::string ins = std::string(cell) + "SFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04\nHKLF 4\nEND\n";
  const std::string three = "   1   0   0   10.00    1.00\n\n   0   1   0   20.00    2.00\n   1   1   0   30.00    3.00\n";
  struct Case {
    std::string tail;
    std::string warning;
  };
  const Case cases[] = {
      {"   0   0   0    0.00    0.00\n", ""},
      {"", ""},
      {"   0   0   0    0.00    0.00\n\n   2   0   0   40.00    4.00\n   0   2   0   50.00    5.00\n",
       " * * * WARNING: 2 reflection(s) after the closing 0 0 0 record (line 5) of shelx.hkl were not read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl", "WARNING"}) std::filesystem::remove(f);
    ASSERT_EQ(setup(ins, three + c.tail), 0) << get("ERROR");
    EXPECT_TRUE(has_line(get("vq_set.out"), " * * *  Number of reflections:       3  * * *")) << get("vq_set.out");
    EXPECT_EQ(lines(get("vq.hkl")),
              (std::vector<std::string>{"t            F^2        NDAT    6", "    1    0    0  1       10.000        1.000",
                                        "    0    1    0  1       20.000        2.000",
                                        "    1    1    0  1       30.000        3.000"}));
    EXPECT_EQ(get("WARNING").find("after the closing 0 0 0 record") != std::string::npos, !c.warning.empty());
    if (!c.warning.empty()) {
      EXPECT_TRUE(has_line(get("WARNING"), c.warning)) << get("WARNING");
      EXPECT_TRUE(has_line(get("vq_set.out"), c.warning));
    }
  }
}

// Damaged instruction and reflection files stop with the file and line:
// before, a file cut short, a non-finite number (read as a word, shifting the
// numbers after it) and an over-long line were taken as data.  So does a
// word among the numbers of any instruction the reader takes numbers from
// (a ZERR with NaN, the letter O for a zero or a decimal comma moved the
// s.u. after it one place, status 0), and a second CELL, ZERR or LATT line
// (vq.mas got two CELL and WAVE cards: the refinement took the second cell,
// the geometry the first).
TEST_F(Shelx, DamagedFilesStopNamingFileAndLine) {
  const std::string atoms = "SFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04\n";
  const std::string good = std::string(cell) + atoms + "HKLF 4\nEND\n";
  const std::string hkl32 = "   1   0   0   10.00    1.00   1\n   0   1   0   20.00    2.00   1\n";
  struct Case {
    std::string ins, hkl, message;
  };
  const std::vector<Case> cases = {
      {std::string(cell) + atoms, hkl28, " * * * FATAL: shelx.ins ends after line 6 without HKLF or END: the file is cut short"},
      {std::string(cell) + "SFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04 0.05 =\n", hkl28,
       " * * * FATAL: shelx.ins ends in the continuation of line 6 (C1 1 0.1 0.2 0.3 11.0 0.04 0.05 =): the file is cut "
       "short"},
      {std::string(cell) + "SFAC C\nC1 1 0.1 0.2\nHKLF 4\nEND\n", hkl28,
       " * * * FATAL: atom line C1 in shelx.ins line 6 needs the type and x y z as finite numbers"},
      {std::string(cell) + "SFAC C\nC1 1 NaN 0.2 0.3 11.0 0.04\nHKLF 4\nEND\n", hkl28,
       " * * * FATAL: atom line C1 in shelx.ins line 6 needs the type and x y z as finite numbers (read: NAN)"},
      {"TITL t\nCELL 0.71073 1e999 10 10 90 90 90\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: CELL in shelx.ins line 2 needs the wavelength and six cell parameters as finite numbers"},
      {"TITL t\nREM " + std::string(300, 'x') + "\n" + good, hkl28, " * * * FATAL: shelx.ins line 2 is longer than 255 characters"},
      {good, "   1   0   0     NaN    1.00\n", " * * * FATAL: a value without a finite value in shelx.hkl line 1:    1   0   0     NaN    1.00"},
      {good, "   1   0   0   10.00    1.00\n   0   1   0   20.00    2.00\n   1   1   0   1\n   0   0   0    0.00    0.00\n",
       " * * * FATAL: the record in shelx.hkl line 3 ends before the 28 columns of h k l F sigma:    1   1   0   1"},
      {good, hkl32 + "   1   1   0   20.00    2.00  -3\n", " * * * FATAL: batch number -3 in shelx.hkl line 3 outside 1 to 99"},
      {"TITL t\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 NaN 0.001 0.001 0 0 0\nLATT -1\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: ZERR in shelx.ins line 3 holds a word where a finite number belongs (read: NAN)"},
      {"TITL t\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 O.001 0.001 0.001 0 0 0\nLATT -1\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: ZERR in shelx.ins line 3 holds a word where a finite number belongs (read: O.001)"},
      {"TITL t\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 0.001 0,001 0.001 0 0 0\nLATT -1\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: ZERR in shelx.ins line 3 holds a word where a finite number belongs (read: 0,001; the decimal "
       "mark is a point)"},
      {std::string(cell) + "SIZE 0.2 0.3 O.4\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: SIZE in shelx.ins line 5 holds a word where a finite number belongs (read: O.4)"},
      {std::string(cell) + "DISP C -6.5 O.5\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: DISP in shelx.ins line 5 holds a word where a finite number belongs (read: O.5)"},
      {std::string(cell) + "SFAC C 2.31 20.84 1.02 10.21 1.59 O.57 0.87 51.65 0.22\nC1 1 0.1 0.2 0.3 11.0 0.04\nHKLF 4\nEND\n",
       hkl28, " * * * FATAL: SFAC in shelx.ins line 5 holds a word where a finite number belongs (read: O.57)"},
      {std::string(cell) + atoms + "HKLF 4 1 0 0 0 l 0 0 0 1\nEND\n", hkl28,
       " * * * FATAL: HKLF in shelx.ins line 7 holds a word where a finite number belongs (read: L)"},
      {"TITL t\nCELL 0.71073 10 10 10 90 90 90\nLATT -l\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: LATT in shelx.ins line 3 holds a word where a finite number belongs (read: -L)"},
      {std::string(cell) + "CELL 0.71073 10 10 10.5 90 90 90\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: shelx.ins line 5: the card \"CELL 0.71073 10 10 10.5 90 90 90\" gives the cell a second time (first "
       "at shelx.ins line 2): which cell is meant?"},
      {std::string(cell) + "ZERR 1 0.002 0.001 0.001 0 0 0\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: shelx.ins line 5: the card \"ZERR 1 0.002 0.001 0.001 0 0 0\" gives the s.u. of the cell a second "
       "time (first at shelx.ins line 3): which s.u. are meant?"},
      {std::string(cell) + "SFAC C\nC1 1 0.1 0.2 0.3 10.0 0.04\nHKLF 4\nEND\n", hkl28,
       " * * * FATAL: shelx.ins: every atom has occupancy 0: the set-up needs the atoms of a structure that scatter"},
      {std::string(cell) + "LATT 1\n" + atoms + "HKLF 4\nEND\n", hkl28,
       " * * * FATAL: shelx.ins line 5: the card \"LATT 1\" gives the lattice a second time (first at shelx.ins line 4): "
       "which lattice is meant?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::filesystem::remove("vq.mas");
    EXPECT_EQ(setup(c.ins, c.hkl), 1);
    EXPECT_TRUE(has_line(get("ERROR"), c.message)) << get("ERROR");
    EXPECT_FALSE(exists("vq.mas"));
  }
}

// An element that the databank does not hold stops the set-up (it was
// written as an RDTB row that the refinement cannot read, with status 0);
// the bad-input table of the engine has that case.  Two letters of a
// one-letter element (CA and CB of a peptide, OW and HW of a water, NZ of a
// lysine) take the form the CIF reader gives them, C(A): they were refused
// with "the atom label CA does not fit the 8 characters of a label as C(A)".
TEST_F(Shelx, Labels) {
  const std::string ins = std::string(cell) +
                          "SFAC C FE O H N\n"
                          "CA1 1 0.1 0.2 0.3 11.0 0.04\n"
                          "FE12 2 0.2 0.2 0.3 11.0 0.04\n"
                          "C 1 0.1 0.3 0.3 11.0 0.04\n"
                          "C1 1 0.1 0.2 0.4 11.0 0.04\n"
                          "C1 1 0.1 0.4 0.4 11.0 0.04\n"
                          "CA 1 0.3 0.3 0.3 11.0 0.04\n"
                          "CB 1 0.4 0.3 0.3 11.0 0.04\n"
                          "OW 3 0.5 0.5 0.5 11.0 0.04\n"
                          "HW 4 0.57 0.57 0.5 11.0 0.05\n"
                          "NZ 5 0.7 0.7 0.7 11.0 0.04\n"
                          "HKLF 4\nEND\n";
  ASSERT_EQ(setup(ins, hkl28), 0) << get("ERROR");
  const auto m = atoms();
  for (const char* l : {"C(a1)", "Fe(12)", "C(1)", "C(2)", "C(A)", "C(B)", "O(W)", "H(W)", "N(Z)"})
    EXPECT_EQ(m.count(l), 1u) << l << get("vq.inp");
  EXPECT_EQ(m.size(), 10u);
  // Tables from the databank, from its last name to its first: Fe, then C.
  EXPECT_EQ(m.at("Fe(12)").codes[6], 1);
  EXPECT_EQ(m.at("C(A)").codes[6], m.at("C(a1)").codes[6]);
  EXPECT_EQ(m.at("C(A)").codes[6], m.at("C(1)").codes[6]);
  EXPECT_NEAR(m.at("Fe(12)").pop[0], 8.0, 1e-9);  // 4s2 3d6 valence
}

TEST_F(Shelx, AtomOrderTablesAndAxes) {
  const std::string ins = std::string(cell) +
                          "SFAC C H\nH1 2 0.1 0.1 0.1 11.0 0.05\nC1 1 0.2 0.1 0.1 11.0 0.04\n"
                          "C2 1 0.2 0.2 0.1 11.0 0.04\nC3 1 0.9 0.9 0.9 11.0 0.04\nHKLF 4\nEND\n";
  auto order = [&]() {
    std::vector<std::string> v;
    bool in = false;
    for (const auto& l : lines(get("vq.mas"))) {
      if (l.rfind("ATOM     ATOM0", 0) == 0) in = true;
      else if (in && l.rfind("DUM0", 0) == 0) break;
      else if (in) v.push_back(l);
    }
    return v;
  };
  // Grouped by table (tables from the databank's last name to its first);
  // axes to the nearest and second nearest atom (the first one wins a tie),
  // none beyond 10 A (C3 is 12 A from the others).
  ASSERT_EQ(setup(ins, hkl28), 0) << get("ERROR");
  EXPECT_EQ(order(), (std::vector<std::string>{
                         "C(1)     C(2)      Z  C(1)     H(1)     Y   R   2  1   1   4  NO               ",
                         "C(2)     C(1)      Z  C(2)     H(1)     Y   R   2  1   1   4  NO               ",
                         "C(3)     DUM0      Z  C(3)     DUM0     Y   R   2  1   1   4  NO               ",
                         "H(1)     C(1)      Z  H(1)     C(2)     Y   R   1  2   2   2  NO               "}));
  // nosort: input order, the same tables.
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) std::filesystem::remove(f);
  ASSERT_EQ(setup(ins, hkl28, {"t", "shelx", "nosort"}), 0) << get("ERROR");
  const auto v = order();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], "H(1)     C(1)      Z  H(1)     C(2)     Y   R   1  2   2   2  NO               ");
  EXPECT_EQ(v[1].substr(0, 4), "C(1)");
  EXPECT_EQ(v[3].substr(0, 4), "C(3)");
}

// A results file of a twinned refinement (REM blocks, TWIN and BASF, EXTI,
// WGHT with two values, AFIX groups of riding hydrogens, Q peaks after END):
// the twin fraction is no scale factor, the data are taken as untwinned,
// and the set-up refines.
TEST_F(Shelx, TwinnedResultsFile) {
  const std::string res = get(std::string(VQ_FIXTURES_DIR) + "/setup/twin.res");
  std::string hkl;
  {
    std::ifstream in(std::string(VQ_FIXTURES_DIR) + "/thpp/thpp.hkl");
    std::string l;
    for (int i = 0; i < 2000 && std::getline(in, l); ++i) hkl += l + "\n";
    hkl += "   0   0   0    0.00    0.00\n";
  }
  put("shelx.res", res);
  put("shelx.hkl", hkl);
  ASSERT_EQ(run({"THPP", "shelx"}), 0) << get("ERROR");
  const std::string w = get("WARNING");
  EXPECT_TRUE(has_line(w, " * * * WARNING: shelx.res is the result of a twinned refinement (TWIN): the twin law and "
                          "the twin fractions (BASF)"))
      << w;
  EXPECT_TRUE(has_line(w, "       are not taken over; the data are treated as untwinned"));
  const vqtest::ParModel m = vqtest::read_parfile();
  EXPECT_EQ(m.scale, (std::vector<double>{0.35838}));
  // Riding hydrogens: 1.2 and 1.5 times the parent's Ueq.
  const auto a = atoms();
  EXPECT_EQ(a.at("H(13)").codes[5], 1);
  EXPECT_NEAR(a.at("H(13)").u[0], 1.2 * (0.03989 + 0.02833 + 0.01867) / 3.0, 1e-4);
  EXPECT_NEAR(a.at("H(14C)").u[0], 1.5 * (0.03778 + 0.02073 + 0.02508) / 3.0, 1e-4);
  EXPECT_EQ(a.size(), 24u);  // the Q peaks after END are no atoms
  EXPECT_EQ(run_program("vqfit", {"THPP"}), 0) << get("screen.txt");

  // Without TWIN the BASF value is the scale factor of batch 2.
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl", "WARNING"}) std::filesystem::remove(f);
  put("shelx.res", res.substr(0, res.find("\nTWIN") + 1) + res.substr(res.find("\nEXYZ") + 1));
  ASSERT_EQ(run({"THPP", "shelx"}), 0) << get("ERROR");
  EXPECT_EQ(vqtest::read_parfile().scale.size(), 2u);
}

// Instructions that change the model or the data and that the set-up does
// not carry over are each named once, by line, with what the set-up's model
// or data lack; restraints, refinement controls and an identity HKLF matrix
// pass without a word.
TEST_F(Shelx, InstructionsNotCarriedOverAreNamed) {
  const std::string atoms = "SFAC C O\nUNIT 1 1\nC1 1 0.1 0.2 0.3 11.0 0.02\nO1 2 0.2 0.2 0.3 11.0 0.02\n";
  struct Case {
    std::string lines;  // from line 5 on, before the atoms
    std::string hklf;
    std::vector<std::string> warning;
  };
  const std::vector<Case> cases = {
      {"EXTI    0.040000\nEXTI 0.05\n", "HKLF 4",
       {" * * * WARNING: shelx.ins line 5: EXTI    0.040000 is not carried over:",
        "       the model has no extinction; EXTCN and the KEY table of VQFIT refine it"}},
      {"SWAT 1.2 3.4\n", "HKLF 4",
       {" * * * WARNING: shelx.ins line 5: SWAT 1.2 3.4 is not carried over:",
        "       the model has no diffuse solvent; the SWAT line of VQFIT sets one"}},
      {"L.S. 10\nOMIT 1 0 0\nSHEL 99 0.5\n", "HKLF 4",
       {" * * * WARNING: shelx.ins line 6: OMIT 1 0 0 is not carried over:",
        "       the reflections it leaves out stay in the data",
        " * * * WARNING: shelx.ins line 7: SHEL 99 0.5 is not carried over:",
        "       the reflections outside its resolution limits stay in the data"}},
      {"ANSC 0.1 0 0 0 0 0\nABIN\nMOVE 1 1 1 -1\n", "HKLF 4",
       {" * * * WARNING: shelx.ins line 5: ANSC 0.1 0 0 0 0 0 is not carried over:",
        " * * * WARNING: shelx.ins line 6: ABIN is not carried over:",
        "       the solvent or absorption terms of the .fab file are not applied",
        " * * * WARNING: shelx.ins line 7: MOVE 1 1 1 -1 is not carried over:",
        "       the coordinates after it are taken without its shift or inversion"}},
      {"", "HKLF 4 1 0 1 0 1 0 0 0 0 -1",
       {" * * * WARNING: shelx.ins line 9: HKLF 4 1 0 1 0 1 0 0 0 0 -1 is not carried over:",
        "       the reflection indices are taken without its transformation matrix"}},
      // A measured f' near an edge was lost without a word; a DISP line of
      // the values the set-up takes loses nothing.
      {"DISP C -6.5 0.5 12.0\nDISP $O 0.0079 0.0061 20.0\n", "HKLF 4",
       {" * * * WARNING: shelx.ins line 5: DISP C -6.5 0.5 12.0 is not carried over:",
        "       the set-up takes f' 0.0021 and f'' 0.0016 of C at 0.71073 A (the line gives -6.5000 and 0.5000)"}},
      {"DFIX 1.43 C1 O1\nSIMU 0.01\nL.S. 10\nWGHT 0.1\nEXYZ C1 O1\n", "HKLF 4 1 1 0 0 0 1 0 0 0 1", {}},
  };
  for (const Case& c : cases) {
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl", "WARNING"}) std::filesystem::remove(f);
    ASSERT_EQ(setup(std::string(cell) + c.lines + atoms + c.hklf + "\nEND\n", hkl28), 0) << get("ERROR");
    const std::string w = get("WARNING");
    for (const std::string& l : c.warning) EXPECT_TRUE(has_line(w, l)) << c.lines << "\n" << w;
    std::size_t n = 0;
    for (std::size_t p = 0; (p = w.find("is not carried over", p)) != std::string::npos; ++p) ++n;
    const auto named = std::count_if(c.warning.begin(), c.warning.end(),
                                     [](const std::string& l) { return l.find("not carried over") != std::string::npos; });
    EXPECT_EQ(std::ptrdiff_t(n), named) << c.lines << "\n" << w;  // one warning per instruction
  }
}

// The engine's parameter-file writer with a negative value in every field:
// what it writes reads back through the common readers.
TEST_F(Shelx, NegativeValuesInParameterFileReadBack) {
  const vqtest::ParModel want = vqtest::negative_model();
  auto s = std::make_unique<vq::setup::SetupModel>();
  s->ch3.cid = "NEGATIVE";
  s->ch3.date = "17-DEC-26";
  vq::setup::CountRecord& n = s->npar;
  n.nat = int(want.atoms.size());
  n.lmx = want.h.lmax();
  n.nkap = int(want.kappas.size());
  n.nscale = int(want.scale.size());
  n.ndum = int(want.dummies.size());
  for (int d = 1; d <= n.ndum; ++d) s->atom.xdum[std::size_t(d)] = want.dummies[std::size_t(d - 1)];
  for (int i = 1; i <= n.nat; ++i) {
    const vq::ParAtom& a = want.atoms[std::size_t(i - 1)];
    const std::size_t k = std::size_t(i);
    auto& r = s->atom;
    r.lab[k] = a.label;
    // The frame of the file (a negative AX1 reverses the first axis, a
    // negative ATOM0 makes it left-handed) in the engine's terms.
    r.icor1[k] = a.ints[2] < 0 ? -std::abs(a.ints[0]) : std::abs(a.ints[0]);
    r.ax1_reversed[k] = a.ints[0] < 0 ? 1 : 0;
    r.icor2[k] = a.ints[1];
    r.nax[k] = std::abs(a.ints[2]);
    r.nay1[k] = a.ints[3];
    r.nay2[k] = a.ints[4];
    r.itp[k] = a.ints[5];
    r.itbl[k] = a.ints[6];
    r.ikap[k] = a.ints[7];
    r.lmax[k] = a.ints[8];
    r.isite[k] = a.ints[9];
    r.ichcon[k] = a.ints[10];
    r.sof[k] = a.occ;
    s->param.xyz[k] = a.xyz;
    std::copy_n(a.u.begin(), 6, s->param.uij[k].begin());
    std::copy_n(a.u.begin() + 6, 10, s->param.cijk[k].begin());
    std::copy_n(a.u.begin() + 16, 15, s->param.dijkl[k].begin());
    s->param.pop[k][0] = a.pv;
    std::copy_n(a.plm.begin(), 25, s->param.pop[k].begin() + 1);
  }
  for (int k = 1; k <= n.nkap; ++k) {
    s->atom.kaptb[std::size_t(k)] = want.kappas[std::size_t(k - 1)].first;
    s->param.kappa[std::size_t(k)] = want.kappas[std::size_t(k - 1)].second;
  }
  s->param.ext = want.ext;
  s->param.ovthp = want.t0;
  for (int k = 1; k <= n.nscale; ++k) s->param.scale[std::size_t(k)] = want.scale[std::size_t(k - 1)];
  vq::setup::wrpar(*s);
  ASSERT_TRUE(vq::units().commit_parked().empty());  // the file takes its place with the others
  vqtest::expect_values_apart(get("vq.inp"));
  vqtest::expect_same_model(vqtest::read_parfile(), want);
}

TEST_F(Shelx, WideAtomLinesInParameterFile) {
  // 1000 atoms: atom 1000 is its own ATOM1, which needs the wide layout.
  std::string ins = std::string(cell) + "SFAC C\n";
  for (int i = 1; i <= 1000; ++i) {
    ins += "C" + std::to_string(i) + " 1 " + std::to_string(0.1 * (i % 10)) + " " +
           std::to_string(0.1 * ((i / 10) % 10)) + " " + std::to_string(0.1 * (i / 100)) + " 11.0 0.04\n";
  }
  ins += "HKLF 4\nEND\n";
  ASSERT_EQ(setup(ins, hkl28), 0) << get("ERROR");
  const auto m = atoms();
  ASSERT_EQ(m.size(), 1000u);
  EXPECT_EQ(m.at("C(1)").line.substr(0, 34), "C(1)      3 2     2     1    11 1 ");
  EXPECT_EQ(m.at("C(1000)").codes[3], 1000);
  // Fewer atoms: the normal layout.
  std::filesystem::remove("vq.mas");
  ASSERT_EQ(setup(std::string(cell) + "SFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04\nC2 1 0.1 0.2 0.4 11.0 0.04\nHKLF 4\nEND\n",
                  hkl28),
            0);
  EXPECT_EQ(lines(get("vq.inp"))[9], "C(1)      3 2    2   1   0 1  1  1 0 81   0  0.100000  0.200000  0.300000 1.0000");
}

TEST_F(Shelx, NonStandardWavelength) {
  const std::string ins =
      "TITL t\nCELL 0.56083 10 10 10 90 90 90\nSFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04\nHKLF 4\nEND\n";
  // Without the dispersion program: f' and f'' are 0 and WARNING says so.
  ASSERT_EQ(setup(ins, hkl28), 0) << get("ERROR");
  EXPECT_TRUE(has_line(get("WARNING"), " * * * WARNING: non-standard wavelength   0.56083  Ag/Ka ?")) << get("WARNING");
  EXPECT_TRUE(has_line(get("vq.mas"),
                       "C    CHFW CHFW CSZD    2  -2   0   0  -2   0   0   0   0   0   0   0   0   0   0   0   0   0  "
                       "0.0000  0.0000   6.646"));
  // A stand-in dispersion program: started with the element and the
  // wavelength as its arguments, its answer read and removed.
  const std::string prog = (dir_ / "fake vqano").string();  // a blank in the path is no problem
  put(prog, "#!/bin/sh\necho \"$1|$2\" >> args.txt\nprintf '%-13s  %20.12f%20.12f%20.12f%20.12f\\n' \"$1\" 0.0123 0.0045 "
            "1.0 2.5 > vqano.out\n");
  std::filesystem::permissions(prog, std::filesystem::perms::owner_all);
  put("executable.info", prog + "\n");
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) std::filesystem::remove(f);
  ASSERT_EQ(setup(ins, hkl28), 0) << get("ERROR");
  EXPECT_EQ(get("args.txt"), "C|0.56083\nC|0.56083\n");
  EXPECT_FALSE(exists("vqano.out"));
  EXPECT_TRUE(has_line(get("WARNING"), "       fp =    0.01230   fpp =    0.00450")) << get("WARNING");
  EXPECT_TRUE(has_line(get("muabs.dat"), "C         2.500000000000"));
  EXPECT_NE(get("vq.mas").find("0.0123  0.0045   6.646"), std::string::npos);
}

TEST_F(Shelx, MasterFileSections) {
  const std::string ins = std::string(cell) + "SFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04\nHKLF 4\nEND\n";
  auto section_lines = [&]() {
    const auto m = lines(get("vq.mas"));
    auto it = std::find(m.begin(), m.end(), "   END VQFIT");
    return std::vector<std::string>(it + 2, m.end());
  };
  ::unsetenv("VQ_DEVELOP");
  ASSERT_EQ(setup(ins, hkl28), 0);
  const auto plain = section_lines();
  EXPECT_EQ(plain.size(), 255u);
  // vqeval reads no TRAJPLT MARK line: the template offers none.
  EXPECT_EQ(std::find_if(plain.begin(), plain.end(),
                         [](const std::string& l) { return l.find("TRAJPLT  mark") != std::string::npos; }),
            plain.end());
  for (const char* l : {"   MODULE VQRSD", "END VQRSD", "   MODULE *VQMAPS", "   END VQMAPS", "   MODULE VQEVAL",
                        "   END VQEVAL", "   END  VQDIST", "   END  VQWAV",
                        "ATOM     label ato(3) symm 1 trans 0 0 0 *mark on plot",
                        "SELECT   cpcut 1.0d-6 lmax 4  nstep 20  rcut 4.0 ", "!ATATPOT  *EXREP spack  *wilcox lj"}) {
    EXPECT_NE(std::find(plain.begin(), plain.end(), l), plain.end()) << l;
  }
  EXPECT_EQ(std::count(plain.begin(), plain.end(), std::string(79, '!')), 9);
  EXPECT_EQ(std::find(plain.begin(), plain.end(), "!DFTENERG *run  rCrit 1.D-04"), plain.end());

  ::setenv("VQ_DEVELOP", "1", 1);
  std::filesystem::remove("vq.mas");
  ASSERT_EQ(setup(ins, hkl28), 0);
  ::unsetenv("VQ_DEVELOP");
  const auto dev = section_lines();
  EXPECT_EQ(dev.size(), plain.size() + 4);
  EXPECT_NE(std::find(dev.begin(), dev.end(), "!ATATPOT   INDUC                   saptP  saptA"), dev.end());
  auto dft = std::find(dev.begin(), dev.end(), "! DFT Energy calculation:");
  ASSERT_NE(dft, dev.end());
  EXPECT_EQ(*(dft + 1), "!DFTENERG *run  rCrit 1.D-04");
  EXPECT_EQ(*(dft + 2), "!");
  EXPECT_EQ(*(dft + 3), "   END VQEVAL");
}

TEST_F(Shelx, SortedReflectionFile) {
  auto sorted = [&](const std::string& sort) {
    for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) std::filesystem::remove(f);
    put("vq_set.inp", "CELL 0.71073 10 10 10 90 90 90\nLOADPAR 1\nC1 0.1 0.2 0.3 1.0 0.02\n" + sort +
                          "\nLOADREF 5 6\n 3 0 0 1.0 1.0 1\n 1 0 0 2.0 1.0 1\n 0 2 0 3.0 1.0 1\n -1 0 0 4.0 1.0 1\n"
                          " 1 1 0 5.0 1.0 1\nEND\n");
    EXPECT_EQ(run({"t"}), 0) << get("ERROR");
    std::string hkl;
    for (const auto& l : lines(get("vq.hkl"))) {
      const auto w = words(l);
      if (w.size() == 6) hkl += w[0] + w[1] + w[2] + " ";
    }
    return hkl;
  };
  EXPECT_EQ(sorted(""), "300 100 020 -100 110 ");
  const std::string by_stl = sorted("SORT SINTHL");
  EXPECT_TRUE(by_stl == "100 -100 110 020 300 " || by_stl == "-100 100 110 020 300 ") << by_stl;
  EXPECT_EQ(sorted("SORT H K"), "-100 100 300 110 020 ");  // h fastest, then l, then k
}

TEST_F(Shelx, InstructionFileChoiceAndPrescan) {
  const std::string atoms_part = "SFAC C\nC1 1 0.1 0.2 0.3 11.0 0.04\nHKLF 4\nEND\n";
  put("shelx.res", "TITL t\nCELL 0.71073 11 11 11 90 90 90\n" + atoms_part);
  ASSERT_EQ(setup("TITL t\nCELL 0.71073 10 10 10 90 90 90\n" + atoms_part, hkl28), 0) << get("ERROR");
  EXPECT_TRUE(has_line(get("vq.mas"), "CELL     10.0000   10.0000   10.0000    90.000    90.000    90.000"));
  std::filesystem::remove("shelx.ins");
  for (const char* f : {"vq.mas", "vq.inp", "vq.hkl"}) std::filesystem::remove(f);
  ASSERT_EQ(run({"t", "shelx"}), 0) << get("ERROR");
  EXPECT_TRUE(has_line(get("vq.mas"), "CELL     11.0000   11.0000   11.0000    90.000    90.000    90.000"));

  int n = -1;
  EXPECT_EQ(vq::setup::getmaxscales("missing.hkl", n), 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(vq::setup::getmaxscales("shelx.hkl", n), 1);
  EXPECT_EQ(n, 3);
  put("b.hkl", "   1   0   0   10.00    1.00   7\n   1   0   0   10.00    1.00   3\nnot a record\n");
  EXPECT_EQ(vq::setup::getmaxscales("b.hkl", n), 7);
  EXPECT_EQ(n, 3);
}

// ---------------------------------------------------------------- routines --

TEST(ShelxRoutines, FreeVariableCodes) {
  const std::vector<double> fvar = {1.2, 0.5, 0.3};
  struct Case {
    double q, expect;
  };
  for (const Case& c : std::vector<Case>{{0.25, 0.25}, {11.0, 1.0}, {10.5, 0.5}, {-11.0, -21.0}, {21.0, 0.5},
                                          {-21.0, 0.5}, {31.0, 0.3}, {-31.0, 0.7}, {30.5, 0.15}, {-0.04, -0.04}}) {
    double q = c.q;
    vq::setup::interpret_fvar(q, fvar);
    EXPECT_NEAR(q, c.expect, 1e-12) << c.q;
  }
  double q = 41.0;
  EXPECT_THROW(vq::setup::interpret_fvar(q, fvar), vq::Error);
}

TEST(ShelxRoutines, LabelForms) {
  struct Case {
    std::string in, out;
    int n;
  };
  for (const Case& c : std::vector<Case>{{"C1", "C(1)", 1},
                                          {"FE12", "Fe(12)", 2},
                                          {"C", "C", 1},
                                          {"CL", "Cl", 2},
                                          {"C(1", "C(1)", 1},
                                          {"O2-1", "O2-(1)", 3},
                                          {"FE3+A", "Fe3+(A)", 4},
                                          {"C1234567", "C(123456", 1}}) {
    std::string l = c.in;
    int n = 0;
    vq::setup::convnam(l, n);
    EXPECT_EQ(l, c.out) << c.in;
    EXPECT_EQ(n, c.n) << c.in;
  }
}

// The labels of SHELX atoms, in the form of the CIF reader where the
// form of the labels of more characters would add one (CA would be C(a1)):
// each as the CIF reader makes a label of that type symbol; a label that
// does not fit 8 characters in its form is refused saying so.
TEST(ShelxRoutines, ShelxLabels) {
  struct Case {
    std::string typed, sfac, out;
    bool foreign = false;
  };
  long serial = 0;
  for (const Case& c : std::vector<Case>{{"C1", "C", "C(1)"},
                                          {"CA1", "C", "C(a1)"},
                                          {"FE12", "FE", "Fe(12)"},
                                          {"C", "C", "C(1)"},
                                          {"CL", "CL", "Cl(1)"},
                                          {"C1'", "C", "C(1')"},
                                          {"CA", "C", "C(A)"},
                                          {"CB", "C", "C(B)"},
                                          {"OW", "O", "O(W)"},
                                          {"HW", "H", "H(W)"},
                                          {"NZ", "N", "N(Z)"},
                                          {"Q1", "C", "C(Q1)", true},
                                          {"X", "FE", "Fe(X)", true}}) {
    bool foreign = false;
    EXPECT_EQ(vq::setup::shelx_label(c.typed, c.sfac, serial, foreign), c.out) << c.typed;
    EXPECT_EQ(foreign, c.foreign) << c.typed;
  }
  for (const char* l : {"CA", "CB", "OW", "HW", "NZ"}) {
    bool foreign = false;
    const std::string sfac(1, l[0]);
    EXPECT_EQ(vq::setup::shelx_label(l, sfac, serial, foreign), vq::setup::adjustlabel(l, sfac, serial)) << l;
  }
  // Refused: the message names the form that does not fit.
  for (const auto& [typed, text] : std::vector<std::pair<std::string, std::string>>{
           {"FLUORO1", "the atom label FLUORO1 does not fit the 8 characters of a label as F(LUORO1): rename the atom"},
           {"C1234567", "the atom label C1234567 does not fit the 8 characters of a label as C(1234567): rename the atom"},
           {"QUARTZ12", "the atom label QUARTZ12 of SFAC type C does not begin with its element, and as C(QUARTZ12) it "
                        "does not fit the 8 characters of a label: rename the atom"}}) {
    bool foreign = false;
    try {
      vq::setup::shelx_label(typed, typed == "FLUORO1" ? "F" : "C", serial, foreign);
      ADD_FAILURE() << typed << " was taken";
    } catch (const vq::Error& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
}

// Labels repeated after the conversion into element(rest): each later atom
// takes the lowest number that no atom has ("C(" followed by it; an element
// label alone gets its parentheses), and the renamed atoms come back for the
// warning; a label with no free name of 8 characters is an error.
TEST(ShelxRoutines, DuplicateLabels) {
  std::vector<std::string> l = {"", "C(1)", "C(2)", "C(1)", "O", "O", "C(1)"};
  const auto renamed = vq::setup::fixduplicates(l);
  EXPECT_EQ(l, (std::vector<std::string>{"", "C(1)", "C(2)", "C(3)", "O", "O(1)", "C(4)"}));
  ASSERT_EQ(renamed.size(), 3u);
  EXPECT_EQ(renamed[0].atom, 3);
  EXPECT_EQ(renamed[0].old, "C(1)");
  EXPECT_EQ(renamed[2].atom, 6);
  std::vector<std::string> full = {"", "Xabcde(1", "Xabcde(1"};
  EXPECT_THROW(vq::setup::fixduplicates(full), vq::Error);
}

}  // namespace
