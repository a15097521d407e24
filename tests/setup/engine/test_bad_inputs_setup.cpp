// Bad input met by the set-up engine as a whole: the built vqseteng runs in a
// fresh directory on a SHELX structure or a keyword file with one fault.
// Each run must end with status 1 and a message in ERROR naming the file
// and the line; no vq.mas is left, and the other results of an earlier good
// run (vq.inp, vq.hkl, the side files) stay as they were, with no temporary
// file left.
#include <cstdlib>
#include <functional>
#include <map>

#include "setup_fixture.hpp"

namespace {

const std::string good_ins =
    "TITL t\n"
    "CELL 0.71073 10 11 12 90 95 90\n"
    "ZERR 2 0.001 0.001 0.001 0 0.01 0\n"
    "LATT 1\n"
    "SYMM -X, 1/2+Y, 1/2-Z\n"
    "SFAC C O\n"
    "UNIT 4 4\n"
    "FVAR 1.0\n"
    "C1 1 0.1 0.2 0.3 11.0 0.02 0.03 0.025 0.001 0.002 0.003\n"
    "O1 2 0.3 0.2 0.1 11.0 0.01 0.02 =\n"
    "  0.03 0 0 0\n"
    "HKLF 4\n"
    "END\n";

const std::string good_hkl =
    "   1   0   1   11.00    1.00\n"
    "   1   1   1   12.00    1.00\n"
    "   2   0   1   12.00    1.00\n"
    "   2   1   1   13.00    1.00\n"
    "   0   0   0    0.00    0.00\n";

const std::string good_cif =
    "data_t\n"
    "_cell_length_a 10\n_cell_length_b 11\n_cell_length_c 12\n"
    "_cell_angle_alpha 90\n_cell_angle_beta 95\n_cell_angle_gamma 90\n"
    "_diffrn_radiation_wavelength 0.71073\n"
    "loop_\n_space_group_symop_operation_xyz\n'x,y,z'\n'-x,1/2+y,1/2-z'\n'-x,-y,-z'\n'x,1/2-y,1/2+z'\n"
    "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
    "_atom_site_U_iso_or_equiv\n"
    "C1 0.1 0.2 0.3 0.02\n"
    "O1 0.3 0.2 0.1 0.02\n";

const std::string good_fcf =
    "data_t\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_meas\n"
    "_refln_F_squared_sigma\n"
    "1 0 1 11.0 1.0\n1 1 1 12.0 1.0\n2 0 1 12.0 1.0\n2 1 1 13.0 1.0\n";

const std::string good_keys =
    "TITLE t\n"
    "CELL 10 11 12 90 95 90\n"
    "WAVE MO\n"
    "SYMM -X, 1/2+Y, 1/2-Z\n"
    "LOADPAR 2\n"
    "C1 0.1 0.2 0.3 1 0.02\n"
    "O1 0.3 0.2 0.1 1 0.02\n"
    "LOADREF 3 6\n"
    " 1 0 0 10.0 1.0 1\n"
    " 0 1 0 20.0 2.0 1\n"
    " 1 1 1 15.0 1.0 1\n"
    "END\n";

std::string replace(std::string text, const std::string& what, const std::string& by) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  return at == std::string::npos ? text : text.replace(at, what.size(), by);
}

std::string binary(std::size_t n) {
  std::string b;
  for (std::size_t i = 0; i < n; ++i) b += char((i * 37 + 11) % 256);
  return b;
}

class BadInputsSetup : public setuptest::WorkDir {
public:
  // The result files in the directory and their contents: everything but
  // the inputs and the run's protocols.
  std::map<std::string, std::string> results() {
    std::map<std::string, std::string> r;
    for (const auto& f : files())
      if (f != "screen.txt" && f != "ERROR" && f != "WARNING" && f != "vq_set.out" && f != "vq_set.inp" &&
          f.rfind("shelx.", 0) != 0 && f.rfind("xtal.", 0) != 0 && f.rfind("vanti.", 0) != 0 && f != "vq.cif" &&
          f != "vq.fcf")
        r[f] = get(f);
    return r;
  }

  // The files of the fixture folder tests/fixtures/setup/<name>, by name.
  static std::map<std::string, std::string> fixture_files(const std::string& name) {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::directory_iterator(std::string(VQ_FIXTURES_DIR) + "/setup/" + name))
      m[e.path().filename().string()] = get(e.path().string());
    return m;
  }
  // files with one of them replaced by text.
  static std::map<std::string, std::string> with_file(std::map<std::string, std::string> files, const std::string& file,
                                                      const std::string& text) {
    files[file] = text;
    return files;
  }

  struct Case {
    std::string name;
    std::map<std::string, std::string> inputs;  // file name and its text
    std::string message;                        // a line of ERROR starts so
  };

  // A good run on the good inputs, then the damaged ones.
  void check(const std::vector<std::string>& args, const std::map<std::string, std::string>& good,
             const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      for (const auto& f : files()) std::filesystem::remove(f);
      for (const auto& [name, text] : good) put(name, text);
      ASSERT_EQ(run(args), 0) << get("ERROR");
      ASSERT_TRUE(exists("vq.mas"));
      // The set-up engine writes no vq.mas over an older one.
      std::filesystem::remove("vq.mas");
      const auto before = results();
      for (const auto& [name, text] : good) std::filesystem::remove(name);
      for (const auto& [name, text] : c.inputs) put(name, text);
      EXPECT_EQ(run(args), 1);
      const std::string error = get("ERROR");
      bool found = false;
      for (const auto& l : lines(error)) found = found || l.find(c.message) != std::string::npos;
      EXPECT_TRUE(found) << c.message << "\n" << error;
      EXPECT_FALSE(exists("vq.mas"));
      EXPECT_EQ(results(), before) << "a result file changed or a temporary was left";
    }
  }
};

}  // namespace

TEST_F(BadInputsSetup, ShelxFiles) {
  const std::string long_line = "REM " + std::string(10000, 'x') + "\n";
  const std::map<std::string, std::string> good = {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}};
  check({"T", "shelx"}, good,
        {
            {"truncated .ins", {{"shelx.ins", good_ins.substr(0, good_ins.find("HKLF"))}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.ins ends after line 11 without END: the file is cut short"},
            {"truncated .res in a continuation",
             {{"shelx.res", good_ins.substr(0, good_ins.find("  0.03"))}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.res ends in the continuation of atom O1 (line 11): the file is cut short"},
            {"binary .ins", {{"shelx.ins", binary(3000)}, {"shelx.hkl", good_hkl}}, "shelx.ins line 1"},
            {"10 000-character line",
             {{"shelx.ins", replace(good_ins, "SFAC", long_line + "SFAC")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.ins line 6 is longer than 255 characters"},
            {"1e999", {{"shelx.ins", replace(good_ins, "CELL 0.71073 10", "CELL 0.71073 1e999")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: CELL in shelx.ins line 2 needs the wavelength and six cell parameters as finite numbers"},
            {"NaN", {{"shelx.ins", replace(good_ins, "O1 2 0.3", "O1 2 NaN")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: atom line O1 in shelx.ins line 10 needs the type and x y z as finite numbers (read: NAN)"},
            {"NaN in the reflections",
             {{"shelx.ins", good_ins}, {"shelx.hkl", replace(good_hkl, "   12.00    1.00", "     NaN    1.00")}},
             "* * * FATAL: a value without a finite value in shelx.hkl line 2"},
            {"truncated reflection file", {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl.substr(0, 70)}},
             "* * * FATAL: the record in shelx.hkl line 3 ends before the 28 columns of h k l F sigma"},
            {"negative batch",
             {{"shelx.ins", good_ins},
              {"shelx.hkl", "   1   0   1   11.00    1.00   1\n   1   1   1   12.00    1.00  -1\n"}},
             "* * * FATAL: batch number -1 in shelx.hkl line 2 outside 1 to 99"},
        });
}

TEST_F(BadInputsSetup, CifFiles) {
  const std::map<std::string, std::string> good = {{"vq.cif", good_cif}, {"vq.fcf", good_fcf}};
  auto cif = [&](const std::string& what, const std::string& by) {
    return std::map<std::string, std::string>{{"vq.cif", replace(good_cif, what, by)}, {"vq.fcf", good_fcf}};
  };
  auto fcf = [&](const std::string& text) {
    return std::map<std::string, std::string>{{"vq.cif", good_cif}, {"vq.fcf", text}};
  };
  std::string dummies = "loop_\n_atom_local_dummy_label\n_atom_local_dummy_fract_x\n_atom_local_dummy_fract_y\n"
                        "_atom_local_dummy_fract_z\n";
  for (int i = 0; i < 1501; ++i) dummies.append("X").append(std::to_string(i)).append(" 0.5 0.5 0.5\n");
  std::string ops;  // the identity and 192 more
  for (int i = 0; i <= 192; ++i) ops.append("'x+").append(std::to_string(i)).append("/1000,y,z'\n");
  std::string groups = replace(good_fcf, "_refln_F_squared_sigma\n", "_refln_F_squared_sigma\n_refln_scale_group_code\n");
  for (const char* row : {"1 0 1 11.0 1.0", "1 1 1 12.0 1.0", "2 0 1 12.0 1.0"}) groups = replace(groups, row, std::string(row) + " 1");
  groups = replace(groups, "2 1 1 13.0 1.0", "2 1 1 13.0 1.0 100");
  check({"T", "cif"}, good,
        {
            {"truncated CIF", {{"vq.cif", good_cif.substr(0, good_cif.size() - 9)}, {"vq.fcf", good_fcf}},
             "* * * FATAL: vq.cif line 22: CIFtbx syntax error >>  Item miscount in loop: the CIF is damaged"},
            {"loop with a missing value", cif("O1 0.3 0.2 0.1", "O1 0.3 0.1"),
             "* * * FATAL: vq.cif line 22: CIFtbx syntax error >>  Item miscount in loop"},
            {"non-numeric coordinate", cif("O1 0.3", "O1 abc"),
             "* * * FATAL: vq.cif line 22: the value of _atom_site_fract_x is not a number: abc"},
            {"NaN", cif("O1 0.3", "O1 NaN"), "* * * FATAL: vq.cif line 22: the value of _atom_site_fract_x is not a number"},
            {"1e999", cif("0.1 0.02", "1e999 0.02"),
             "* * * FATAL: vq.cif line 22: the value of _atom_site_fract_z is not a number: 1e999"},
            {"binary CIF", {{"vq.cif", binary(3000)}, {"vq.fcf", good_fcf}}, "* * * FATAL: vq.cif holds no data block"},
            {"no cell", cif("_cell_length_b 11\n", ""), " Cell length(s) missing!"},
            {"no operators", cif("loop_\n_space_group_symop_operation_xyz\n'x,y,z'\n'-x,1/2+y,1/2-z'\n'-x,-y,-z'\n"
                                 "'x,1/2-y,1/2+z'\n",
                                 "_symmetry_space_group_name_H-M 'P 21/c'\n"),
             "* * * FATAL: vq.cif lists no symmetry operators"},
            {"operators of no group", cif("'x,1/2-y,1/2+z'\n", ""),
             "* * * FATAL: vq.cif: the 3 symmetry operators are not a complete space group"},
            {"193 operators", cif("'x,y,z'\n'-x,1/2+y,1/2-z'\n'-x,-y,-z'\n'x,1/2-y,1/2+z'\n", ops),
             "more than 192 symmetry operators"},
            {"1501 dummy atoms", {{"vq.cif", good_cif + dummies}, {"vq.fcf", good_fcf}},
             "more than 1500 dummy atoms; VQSET is compiled for a maximum of 1500"},
            {"empty reflection CIF", fcf(good_fcf.substr(0, good_fcf.find("1 0 1"))), " * * * vq.fcf holds no reflection rows"},
            {"truncated reflection CIF", fcf(good_fcf.substr(0, good_fcf.size() - 6)), "* * * FATAL: vq.fcf line 11"},
            {"F squared without sigma", fcf(replace(good_fcf, "_refln_F_squared_sigma\n", "_refln_foo\n")),
             " * * * vq.fcf line 8: _refln_F_squared_meas without _refln_F_squared_sigma"},
            {"scale group 100", fcf(groups),
             "scale group 100 outside 1 to 99"},
        });
}

// The XTAL and VANTI routes on their fixtures (tests/fixtures/setup/xtal,
// .../vanti) with one fault each.
TEST_F(BadInputsSetup, XtalFiles) {
  const auto good = fixture_files("xtal");
  auto with = [&](const std::string& file, const std::string& text) { return with_file(good, file, text); };
  auto edit = [&](const std::string& file, const std::string& what, const std::string& by) {
    return with_file(good, file, replace(good.at(file), what, by));
  };
  const std::string hkl = good.at("xtal.hkl");
  check({"XT", "xtal"}, good,
        {
            {"binary control file", with("xtal.inp", binary(3000)), "xtal.inp line 1: control byte 11"},
            {"binary atom file", with("xtal.atm", binary(3000)), "xtal.atm line 1: control byte 11"},
            {"binary reflection file", with("xtal.hkl", binary(3000)), "* * * FATAL: xtal.hkl line 1"},
            {"truncated reflection file", with("xtal.hkl", hkl.substr(0, hkl.find("1 0 1 0 50.0") + 9)),
             "* * * FATAL: xtal.hkl line 3: column 6 holds no number"},
            {"10 000-character line", with("xtal.atm", "REMARK " + std::string(10000, 'x') + "\n" + good.at("xtal.atm")),
             "xtal.atm line 1: the line is longer than 255 characters"},
            {"1e999 cell", edit("xtal.inp", "CELL 7.0", "CELL 1e999"),
             "* * * FATAL: xtal.inp line 2: CELL holds a word where a finite number belongs (read: 1E999)"},
            {"NaN coordinate", edit("xtal.atm", "ATOM O1 0.1", "ATOM O1 NaN"),
             "* * * FATAL: xtal.atm line 5: ATOM holds a word where a finite number belongs (read: NAN)"},
            {"NaN displacement", edit("xtal.atm", "UIJ 0.020", "UIJ NaN 0.020"), "* * * FATAL: xtal.atm line 6: UIJ"},
            {"NaN in the reflections", edit("xtal.hkl", "100.0 2.0", "NaN 2.0"),
             "* * * FATAL: xtal.hkl line 2: column 5 holds no number"},
            {"negative batch", edit("xtal.hkl", "100.0 2.0 1", "100.0 2.0 -1"),
             "* * * FATAL: batch number -1 in xtal.hkl line 2 outside 1 to 99"},
            {"huge batch", edit("xtal.hkl", "100.0 2.0 1", "100.0 2.0 99999999999"),
             "* * * FATAL: batch number 99999999999 in xtal.hkl line 2 outside 1 to 99"},
            {"missing control file", {{"xtal.atm", good.at("xtal.atm")}, {"xtal.hkl", hkl}},
             "* * * FATAL - No XTAL input file XTAL.INP"},
        });
}

TEST_F(BadInputsSetup, VantiFiles) {
  const auto good = fixture_files("vanti");
  auto with = [&](const std::string& file, const std::string& text) { return with_file(good, file, text); };
  auto edit = [&](const std::string& file, const std::string& what, const std::string& by) {
    return with_file(good, file, replace(good.at(file), what, by));
  };
  const std::string par = good.at("vanti.par"), hkl = good.at("vanti.hkl");
  const std::string long_line = std::string(10000, 'x') + "\n";
  check({"VA", "vanti"}, good,
        {
            {"truncated control file", with("vanti.inp", good.at("vanti.inp").substr(0, 400)),
             "* * * FATAL: vanti.inp ends after line 15 before the operators"},
            {"truncated parameter file", with("vanti.par", par.substr(0, par.find(" 0.070 0.080"))),
             "* * * FATAL: vanti.par line 15: the populations of an atom cannot be read"},
            {"record cut before its sigma", with("vanti.hkl", hkl.substr(0, hkl.find("   1.000 1.") - 3)),
             "* * * FATAL: vanti.hkl line 2: the reflection record ends before its sigma field"},
            {"binary control file", with("vanti.inp", binary(3000)), "* * * FATAL: vanti.inp line 3"},
            {"binary reflection file", with("vanti.hkl", binary(3000)), "vanti.hkl line 1: the reflection record cannot be read"},
            {"10 000-character title", with("vanti.par", "VANTI " + long_line + par.substr(par.find('\n') + 1)),
             "* * * FATAL: vanti.par line 1 is longer than 255 characters"},
            {"10 000-character record", with("vanti.hkl", "0  1   1   1 " + long_line + hkl),
             "* * * FATAL: vanti.hkl line 1 is longer than 255 characters"},
            {"1e999 cell", edit("vanti.inp", " 7.000000 8.000000", " 1e999    8.000000"),
             "* * * FATAL: vanti.inp line 24: the cell inf 8 9 90 100 90 has an edge of 1000 A or more"},
            {"NaN coordinate", edit("vanti.par", "0.100000 0.200000 0.300000", "     NaN 0.200000 0.300000"),
             "* * * FATAL: vanti.par line 12: an atom line without a finite value"},
            {"NaN in the reflections", edit("vanti.hkl", "  100.000    2.000", "      NaN    2.000"),
             "* * * FATAL: vanti.hkl line 1: a reflection record without a finite value"},
            {"huge count", edit("vanti.inp", " 2 0 3 3 1 2 1", " 2 0 99999 3 1 2 1"),
             "* * * FATAL: vanti.inp line 3: the number of scattering tables 99999 outside 0 to 20"},
            {"negative batch", edit("vanti.hkl", "  100.000    2.000 1.", "  100.000    2.000-1."),
             "* * * FATAL: batch number -1 in vanti.hkl line 1 outside 1 to 1"},
            {"missing parameter file", {{"vanti.inp", good.at("vanti.inp")}, {"vanti.hkl", hkl}},
             "* * * FATAL - No VANTI parameter file VANTI.PAR"},
        });
}

TEST_F(BadInputsSetup, KeywordFile) {
  const std::map<std::string, std::string> good = {{"vq_set.inp", good_keys}};
  check({"T"}, good,
        {
            {"binary keyword file", {{"vq_set.inp", binary(3000)}}, "vq_set.inp line 1: control byte 11 in the line"},
            {"10 000-character line", {{"vq_set.inp", "TITLE " + std::string(10000, 't') + "\n" + good_keys}},
             "vq_set.inp line 1: the line is longer than 255 characters"},
            {"1e999", {{"vq_set.inp", replace(good_keys, "CELL 10", "CELL 1e999")}},
             "vq_set.inp line 2: CELL needs six cell parameters"},
            {"NaN", {{"vq_set.inp", replace(good_keys, "90 95 90", "90 NaN 90")}},
             "vq_set.inp line 2: CELL needs six cell parameters"},
            {"negative count", {{"vq_set.inp", replace(good_keys, "LOADREF 3", "LOADREF -3")}},
             "vq_set.inp line 8: LOADREF asks for -3 reflections; 0 to 5000000 can be read"},
            {"huge count", {{"vq_set.inp", replace(good_keys, "LOADREF 3", "LOADREF 99999999999")}},
             "vq_set.inp line 8: LOADREF asks for 1e+11 reflections"},
            {"huge atom count", {{"vq_set.inp", replace(good_keys, "LOADPAR 2", "LOADPAR 4294967298")}},
             "vq_set.inp line 5"},
        });
}

// A damaged databank (the shipped one with carbon's functions cut short, or
// with a word among them) in a data directory of the test's own.
TEST_F(BadInputsSetup, DamagedDatabank) {
  const std::string bank = get(std::string(VQ_TEST_DATADIR) + "/vq.bnk_RHF_CR");
  const std::size_t c = bank.find("\nC   :");
  ASSERT_NE(c, std::string::npos);
  const std::size_t funcs = bank.find('\n', bank.find("\n1S", c) + 1);  // end of the orbital line
  ASSERT_NE(funcs, std::string::npos);
  const std::string cut = bank.substr(0, funcs + 1) + "   0.5 ";
  const std::string word = bank.substr(0, funcs + 1) + "   0.5 garbage x\n" + bank.substr(funcs + 1);
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{{"cut", cut}, {"word", word}}) {
    SCOPED_TRACE(name);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    put("vq_set.inp", good_keys);
    ASSERT_EQ(run({"T"}), 0) << get("ERROR");
    std::filesystem::remove("vq.mas");
    const auto before = results();
    const std::string data = (dir_ / "bank").string();
    std::filesystem::create_directory(data);
    put(data + "/vq.bnk_RHF_CR", text);
    // The program's data directory is this one's.
    const std::string exe = std::string(VQ_BIN_DIR) + "/vqseteng";
    const pid_t pid = ::fork();
    if (pid == 0) {
      FILE* out = std::freopen("screen.txt", "w", stdout);
      (void)out;
      ::setenv("VQ_DATADIR", data.c_str(), 1);
      ::execl(exe.c_str(), exe.c_str(), "T", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << get("screen.txt");
    EXPECT_NE(get("ERROR").find(data + "/vq.bnk_RHF_CR line "), std::string::npos) << get("ERROR");
    EXPECT_FALSE(exists("vq.mas"));
    std::filesystem::remove_all(data);
    EXPECT_EQ(results(), before);
  }
}
