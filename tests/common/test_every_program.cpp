// What every program that writes results does when the disk fills, when it
// is asked to end (SIGHUP, SIGINT, SIGTERM) and when its working directory
// may not be written: one table of the programs, each on a small good run of
// the committed fixtures (urea for the set-up, the thpp refinement for the
// analysis, the small files of the utilities), put through the three by the
// bad-input table helper.  Each ends with status 1 (128 + the signal), says
// what it could not write and why, and leaves every result either the
// earlier file or complete from this run, and no temporary file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bad_input_table.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string fixture(const std::string& rel) { return read(fs::path(VQ_FIXTURES_DIR) / rel); }

// text with every line that starts with `start` replaced by `by`.
std::string with_line(std::string text, const std::string& start, const std::string& by) {
  std::string out;
  std::istringstream in(text);
  bool found = false;
  for (std::string l; std::getline(in, l);) {
    const bool hit = l.rfind(start, 0) == 0;
    found = found || hit;
    out += (hit ? by : l) + "\n";
  }
  EXPECT_TRUE(found) << start;
  return out;
}

// The section `name` of a master file replaced by the lines of `section`.
std::string with_section(const std::string& mas, const std::string& name, const std::string& section) {
  std::string out;
  std::istringstream in(mas);
  bool skip = false;
  for (std::string l; std::getline(in, l);) {
    std::istringstream words(l);
    std::string w1, w2;
    words >> w1 >> w2;
    if (w1 == "MODULE" && (w2 == name || w2 == "*" + name)) {
      out += l + "\n" + section;
      skip = true;
      continue;
    }
    if (skip && w1 == "END" && w2 == name) skip = false;
    if (!skip) out += l + "\n";
  }
  return out;
}

// Runs a program of the suite where the test is, to make the inputs of another.
void make_with(const std::string& program, const std::vector<std::string>& args = {}) {
  const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/" + program, args);
  EXPECT_EQ(r.status, 0) << program << "\n" << r.out;
}

// The set-up engine's files of urea (vqnefa, vqsite and vqsta go on from them).
std::string engine_file(const std::string& name) {
  if (!fs::exists("vq_set.out")) {
    vqtest::ScratchDir::put("shelx.ins", fixture("site/urea.ins"));
    vqtest::ScratchDir::put("shelx.hkl", fixture("site/urea.hkl"));
    make_with("vqseteng", {"UREA", "shelx"});
  }
  return read(name);
}

// One program of the table: how to run it on good inputs; a program of its
// run (the run's own program without those it starts, or one that it
// starts) for which alone the disk fills and which sends the signal (to the
// run's program), and the file sizes at which its disk is full.
struct Program {
  std::string name;
  std::function<vqtest::ProgramRun()> run;
  std::string in = "";
  std::set<long long> limits = {};
  // The compound id of a program that takes a compound and a model id
  // (blank: it takes neither).
  std::string cid = "";
};

std::ostream& operator<<(std::ostream& o, const Program& p) { return o << p.name; }

const std::string nefa_inp =
    "FORMAT   *vq\nINPUT   vq.mas vq.inp\nVQBANK  CR\nVERBOSE   4\nTOLS bond 0.4 ring 0.1 group 0.1\nNCELLS  1\n"
    "DISORD  *extendH\nKEYGEN  *XYZUIJ all *ordered *MULT all *ordered *KAPPA\nSIMPLE\nCHEMCON  *hydrogen   *other\n"
    "Extend_H\nRINGS  3  8  *special\n";

const std::string wave_mas =
    "   MODULE VQWAV\nSELECT  *resol  hklim  hklist  print 1000  Uiso 0.0\nSELECT  title water in a cubic cell of 9 A\n"
    "UCELL   9.0 9.0 9.0 90.0 90.0 90.0\nWFNFL   file h2o.wfn\n";

const std::string mod_section =
    "   MODULE VQMOD\nSELECT   temp 100. scale 1. *nlinear linear\nMODES    *all frqmin 0. frqmax 1500.\n"
    "DATAFILE *gaussian rtrip_g09.out orient *standard input\n   END  VQMOD\n";

std::map<std::string, std::string> thermal_inputs() {
  return {{"vq.mas", fixture("refine/roundtrip/vq.mas") + mod_section},
          {"vq.inp", fixture("refine/roundtrip/vq.inp")},
          {"rtrip_g09.out", fixture("thermal/rtrip_g09.out")}};
}

// vq_mod2.inp from the torsion parameters vqmod1 writes: each atom's group
// moved up by 2, as the vqmod2 page does it.
std::string mod2_input() {
  for (const auto& [name, text] : thermal_inputs()) vqtest::ScratchDir::put(name, text);
  make_with("vqmod1");
  std::string out;
  std::istringstream in(read("vq_mod1.par"));
  for (std::string l; std::getline(in, l);) {
    std::istringstream w(l);
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    if (words.size() == 5 && words[0] != "TITL") {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%-8s%8d", words[0].c_str(), std::stoi(words[1]) + 2);
      out += buf + l.substr(16) + "\n";
    } else {
      out += l + "\n";
    }
  }
  return out;
}

std::vector<Program> programs() {
  const std::string bin = VQ_BIN_DIR;
  auto urea = [] {
    return std::map<std::string, std::string>{{"shelx.ins", fixture("site/urea.ins")}, {"shelx.hkl", fixture("site/urea.hkl")}};
  };
  // (Its work files, the listings of the chain among them, go at its start.)
  const std::set<std::string> chain_listings = {"vq_set.out", "vq_nefa.out", "vq_site.out"};
  auto chain_run = [=] {
    vqtest::ProgramRun p{bin + "/vqset", {"UREA", "shelx"}, urea(),
                         {"vqset.out", "vq_set.out", "vq_nefa.out", "vq_site.out", "vq_sta.out", "muabs.dat"}, {}};
    p.fresh = chain_listings;
    return p;
  };
  // The thpp refinement of the maps fixtures: master file (all sections),
  // parameter file and Fourier file.
  auto thpp = [](const std::string& f) { return fixture("maps/rsd/thpp/" + f); };
  // The set-up of thpp, whose merged reflections are the largest file.
  auto thpp_chain = [=] {
    vqtest::ProgramRun p{bin + "/vqset", {"THPP", "shelx"},
                         {{"shelx.ins", fixture("thpp/thpp.ins")}, {"shelx.hkl", fixture("thpp/thpp.hkl")}},
                         {"vqset.out", "vq_set.out", "vq_nefa.out", "vq_site.out", "vq_sta.out", "muabs.dat"}, {}};
    p.fresh = chain_listings;
    return p;
  };
  return {
      {"vqset", chain_run},
      // The front end's own writes (the merged master and parameter files,
      // its log and reports) at a full disk, and its own signals.
      {"vqset_itself", chain_run, "vqset", {1000, 10000}},
      // vqsta's merged reflections at a full disk, and its signal to vqset.
      {"vqset_vqsta", thpp_chain, "vqsta", {50000}},
      {"vqseteng", [=] {
         vqtest::ProgramRun p{"vqseteng", {"UREA", "shelx"}, urea(),
                              {"ERROR", "WARNING", "vq_set.out", "muabs.dat", "disord.dat"}, {}};
         p.fresh = {"vq.mas"};  // the engine never writes over one
         return p;
       }},
      {"vqnefa", [] {
         vqtest::ProgramRun p{"vqnefa", {},
                              {{"nefa.inp", nefa_inp}, {"vq.mas", engine_file("vq.mas")}, {"vq.inp", engine_file("vq.inp")}},
                              {"ERROR", "WARNING", "vq_nefa.out", "vqset.out", "nefa_console.out", "reset.inc",
                               "riding.con", "RB.con", "complete.ang"}, {}};
         p.consumed = {"nefa.inp"};
         return p;
       }},
      {"vqsite", [] {
         vqtest::ProgramRun p{"vqsite", {},
                              {{"vq.mas", engine_file("vq.mas")}, {"vq.inp", engine_file("vq.inp")},
                               {"muabs.dat", engine_file("muabs.dat")}},
                              {"ERROR", "WARNING", "vq_site.out", "site_console.out", "vqset.out", "disord.dat"}, {}};
         p.consumed = {"muabs.dat"};  // used up once its results are in place
         return p;
       }},
      {"vqsta", [] {
         return vqtest::ProgramRun{"vqsta", {}, {{"vq.mas", engine_file("vq.mas")}, {"vq.hkl", engine_file("vq.hkl")}},
                                   {"vq_sta.out"}, {}};
       }},
      {"vqfit", [] {
         return vqtest::ProgramRun{"vqfit", {},
                                   {{"vq.mas", fixture("refine/twenty/vq.mas")}, {"vq.inp", fixture("refine/twenty/vq.inp")},
                                    {"vq.hkl", fixture("refine/twenty/vq.hkl")}},
                                   {"vq_fit.out"}, {}};
       }, "", {}, "TWENTY"},
      {"vqdist", [=] {
         return vqtest::ProgramRun{"vqdist", {"THPP"},
                                   {{"vq.mas", with_line(thpp("vq.mas"), "SELECT   rmin 0.8 rmax 1.8",
                                                         "SELECT   *rmin 1.7 *rmax 3.2  *ato *bon *ang *loc *con *tor *export")},
                                    {"vq.res", fixture("geometry/thpp/vq.res")}, {"vq.cov", fixture("geometry/thpp/vq.cov")}},
                                   {"vq_dis.out"}, {}};
       }, "", {}, "THPP"},
      {"vqplist", [=] { return vqtest::ProgramRun{"vqplist", {"THPP"}, {{"vq.res", thpp("vq.res")}}, {"vq_plist.out"}, {}}; },
       "", {}, "THPP"},
      {"vqrsd", [=] {
         return vqtest::ProgramRun{"vqrsd", {"THPP"},
                                   {{"vq.mas", with_line(thpp("vq.mas"), "SELECT   gridsize",
                                                         "SELECT   gridsize 0.3 scale 1. npeak 5  nhole 5  neutron  *gridf  *peakf")},
                                    {"vq.res", thpp("vq.res")}, {"vq.fou", thpp("vq.fou")}},
                                   {"vq_rsd.out"}, {}};
       }, "", {}, "THPP"},
      {"vqmaps", [=] {
         std::string mas = thpp("vq.mas");
         for (const auto& [from, to] : {std::pair{"label ato(1)", "label C(4)"}, {"label ato(2)", "label N(5)"}, {"label ato(3)", "label C(9)"}})
           mas = vqtest::replaced(mas, from, to);
         return vqtest::ProgramRun{"vqmaps", {"THPP"}, {{"vq.mas", mas}, {"vq.res", thpp("vq.res")}, {"vq.fou", thpp("vq.fou")}},
                                   {"vq_maps.out"}, {}};
       }, "", {}, "THPP"},
      {"vqeval", [=] {
         return vqtest::ProgramRun{"vqeval", {"THPP"},
                                   {{"vq.mas", with_section(thpp("vq.mas"), "VQEVAL",
                                                            "PROPERTY *rho\nMAP      atoms C(4) N(5) C(9) npts 41 stepsize 0.1\n")},
                                    {"vq.res", thpp("vq.res")}},
                                   {"vq_eval.out"}, {}};
       }, "", {}, "THPP"},
      {"vqbas", [] {
         const std::string section =
             "SIZE napl 2000\nTRSH eigenvec 1.0d-10 nr 1.D-08\nCGEN alim -0.5 1.5 blim -0.5 1.5  clim -0.5 1.5\n"
             "MPAR  rcut 4.0d0  dstep 5.d-3  au iam esp\nTRHO *seed *all ail debug nstep 40 nnb 6 rmax 3.0 th 1.6\n"
             "  car  0. 0. 0.\n *fra  0.2428 0.4900 0.0218\n";
         return vqtest::ProgramRun{"vqbas", {"thpp_bas.out"},
                                   {{"vq.mas", with_section(fixture("properties/thpp/vq.mas"), "VQBAS", section)},
                                    {"vq.res", fixture("topology/thpp/vq.res")}},
                                   {"thpp_bas.out"}, {}};
       }},
      {"vqwgts", [] {
         return vqtest::ProgramRun{"vqwgts", {},
                                   {{"vq.fco", fixture("companions/thpp/vq.fco")}, {"vq.mas", fixture("companions/thpp/vq.mas")},
                                    {"vq.res", fixture("companions/thpp/vq.res")},
                                    {"vq_fit.cif", fixture("companions/thpp/vq_fit.cif")}},
                                   {"vq_wgts.out"}, {}};
       }, "", {}, "THPP"},
      {"vqrpt", [] {
         vqtest::ProgramRun p{"vqrpt", {"THPP"},
                              {{"vq_fit.cif", fixture("companions/rpt/vq_fit.cif")}, {"vq_dis.cif", fixture("companions/rpt/vq_dis.cif")},
                               {"vq_dat.cif", fixture("companions/rpt/vq_dat.cif")}},
                              {}, {}};
         p.input = "y\ny\ny\na\n";
         return p;
       }},
      {"vqchain", [=] { return vqtest::ProgramRun{bin + "/vqchain", {"create"}, {{"vq.mas", thpp("vq.mas")}}, {}, {}}; }},
      {"vqrev", [] {
         vqtest::ProgramRun p{"vqrev", {"version.txt"}, {}, {}, {}};
         p.fresh = {"version.txt"};  // a file that holds anything else is never written over
         return p;
       }},
      {"vqprb", [=] {
         return vqtest::ProgramRun{"vqprb", {"THPP"},
                                   {{"vq.mas", with_line(thpp("vq.mas"), "SELECT   atom atom(1) scale 1.0 orth",
                                                         "SELECT   atom F(1) scale 1.0 *orth")},
                                    {"vq.res", thpp("vq.res")}},
                                   {"vq_prb.out"}, {}};
       }, "", {}, "THPP"},
      {"vqmod1", [] { return vqtest::ProgramRun{"vqmod1", {}, thermal_inputs(), {"vq_mod1.out"}, {}}; }},
      {"vqmod2", [] {
         auto in = thermal_inputs();
         in["vq_mod2.inp"] = mod2_input();
         return vqtest::ProgramRun{"vqmod2", {}, in, {"vq_mod2.out"}, {}};
       }},
      {"vqwana", [] {
         return vqtest::ProgramRun{"vqwana", {},
                                   {{"h2o.wfn", fixture("wavefunction/h2o.wfn")},
                                    {"vq.mas", wave_mas + "RESOL   stlmin  0  stlmax 0.6\nEXPORT  *vq  *shelx  crystal  nbatch -1\n   END  VQWAV\n"}},
                                   {"vq_wana.out"}, {}};
       }},
      {"vqwnum", [] {
         return vqtest::ProgramRun{"vqwnum", {},
                                   {{"h2o.wfn", fixture("wavefunction/h2o.wfn")},
                                    {"vq.mas", wave_mas + "INT3D   iqt  1  Nr 40  Nang 110\nRESOL   stlmin  0  stlmax 0.4\n"
                                                          "EXPORT  *vq  *shelx  crystal  nbatch -1\n   END  VQWAV\n"}},
                                   {"vq_wnum.out"}, {}};
       }},
      {"map2txt", [=] { return vqtest::ProgramRun{"map2txt", {}, {{"vq.fou", thpp("vq.fou")}}, {}, {}}; }},
      {"mapls", [=] { return vqtest::ProgramRun{"mapls", {}, {{"vq.fou", thpp("vq.fou")}}, {}, {}}; }},
      {"txt2map", [=] {
         vqtest::ScratchDir::put("vq.fou", thpp("vq.fou"));
         make_with("map2txt");
         return vqtest::ProgramRun{"txt2map", {}, {{"map2txt.out", read("map2txt.out")}}, {}, {}};
       }},
      {"mapfactor", [] {
         return vqtest::ProgramRun{"mapfactor", {"vq_rho.grd", "2"}, {{"vq_rho.grd", fixture("utilities/thpp/vq_rho.grd")}}, {}, {}};
       }},
      {"mapjoin", [] {
         return vqtest::ProgramRun{"mapjoin", {},
                                   {{"mapjoin.inp", "2\na.grd\n1\n1\n/\nb.grd\n1\n1\n"},
                                    {"a.grd", fixture("utilities/thpp/map_rho.grd")},
                                    {"b.grd", fixture("utilities/thpp/map_d2rho.grd")}},
                                   {"vq_join.out"}, {}};
       }},
      {"tracevis", [] {
         return vqtest::ProgramRun{"tracevis", {"C1_vqbas.rays", "c1_basin.pov"},
                                   {{"C1_vqbas.rays", fixture("utilities/thpp/C1_vqbas.rays")},
                                    {"tracevis.ini", "runpovray=no\nlabelatoms=yes\n"}},
                                   {}, {}};
       }},
      {"srcvis", [] {
         return vqtest::ProgramRun{"srcvis", {},
                                   {{"vq_eval.out", fixture("utilities/thpp/vq_eval.out")}, {"rotate.dat", "30 0 0\n0 0 0\n"}}, {}, {}};
       }},
      {"vqano", [] { return vqtest::ProgramRun{"vqano", {"C", "0.71073"}, {}, {}, {}}; }},
      {"vqvcif", [] {
         return vqtest::ProgramRun{"vqvcif", {"x.cif"}, {{"x.cif", fixture("companions/rpt/vq_fit.cif")}}, {"vcif.out"}, {}};
       }},
  };
}

class EveryProgram : public vqtest::ScratchDir, public ::testing::WithParamInterface<Program> {
public:
  void SetUp() override {
    vqtest::ScratchDir::SetUp();
    ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  }
  // The run of the program; its listings are the protocols named like one
  // (not the set-up's console copies and log).
  static vqtest::ProgramRun run() {
    vqtest::ProgramRun p = GetParam().run();
    for (const std::string& f : p.protocols)
      if (f.size() > 4 && f.ends_with(".out") && !f.ends_with("console.out") && f != "vqset.out") p.listings.insert(f);
    return p;
  }
};

TEST_P(EveryProgram, FullDisk) {
  const Program& p = GetParam();
  vqtest::expect_full_disk(run(), p.limits, p.in, VQ_SIGNAL_SHIM);
}

TEST_P(EveryProgram, Interrupted) {
  const Program& p = GetParam();
  const vqtest::ProgramRun r = run();
  vqtest::expect_interrupted(r, VQ_SIGNAL_SHIM, p.in, !p.in.empty() && p.in != vqtest::detail::short_name(r.program));
}

// A model id keeps two models apart in one directory: with the model id K1
// a program reads the model's files under the model's names (vq_k1.res,
// vq_k1.fou, vq_k1.fco, vq_k1_fit.cif), the structure's vq.mas and vq.hkl as
// they are, and writes every result under the model's name.  The directory
// holds no file of another model: a program that read one by its plain name
// would stop, and one that wrote one would leave it.
TEST_P(EveryProgram, ModelId) {
  const Program& p = GetParam();
  if (p.cid.empty()) GTEST_SKIP() << "takes no compound and model id";
  vqtest::ProgramRun r = run();
  auto of_model = [](const std::string& f) {
    if (f == "vq.mas" || f == "vq.hkl") return f;
    if (f.rfind("vq.", 0) == 0) return "vq_k1." + f.substr(3);
    if (f.rfind("vq_", 0) == 0) return "vq_k1_" + f.substr(3);
    return f;
  };
  std::map<std::string, std::string> inputs;
  for (const auto& [name, text] : r.inputs) inputs[of_model(name)] = text;
  r.inputs = inputs;
  r.args = {p.cid, "K1"};
  for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
  for (const auto& [name, text] : r.inputs) vqtest::ScratchDir::put(name, text);
  const vqtest::RunResult out = vqtest::run_in_place(r);
  ASSERT_EQ(out.status, 0) << out.out;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string f = e.path().filename().string();
    if (r.inputs.count(f)) continue;
    // The orientation of a grid for the graphics program keeps its own name.
    EXPECT_TRUE(f.rfind("vq_k1", 0) == 0 || f.rfind("vqgrid_", 0) == 0) << f << " is written without the model id";
  }
  for (const auto& [name, text] : r.inputs) EXPECT_EQ(read(name), text) << name << " changed";
}

TEST_P(EveryProgram, ReadOnlyDirectory) {
  if (!GetParam().in.empty()) GTEST_SKIP() << "the same run as " << GetParam().name.substr(0, 5);
  vqtest::expect_read_only_directory(run());
}

INSTANTIATE_TEST_SUITE_P(Table, EveryProgram, ::testing::ValuesIn(programs()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
