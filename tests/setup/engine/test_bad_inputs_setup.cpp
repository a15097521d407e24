// Bad input met by the set-up engine as a whole: the built vqseteng runs in a
// fresh directory on a SHELX structure or a keyword file with one fault.
// Each run must end with status 1 and a message in ERROR naming the file
// and the line; no vq.mas is left, and the other results of an earlier good
// run (vq.inp, vq.hkl, the side files) stay as they were, with no temporary
// file left.  The tables after them (the common helper's) take one class
// of fault each: values out of range, structures that make no sense, labels.
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "../../common/bad_input_table.hpp"
#include "../../common/blank_data_dir.hpp"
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
             "* * * FATAL: shelx.ins ends after line 11 without HKLF or END: the file is cut short"},
            {"truncated .res in a continuation",
             {{"shelx.res", good_ins.substr(0, good_ins.find("  0.03"))}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.res ends in the continuation of line 10 (O1 2 0.3 0.2 0.1 11.0 0.01 0.02 =): the file is "
             "cut short"},
            {"binary .ins", {{"shelx.ins", binary(3000)}, {"shelx.hkl", good_hkl}}, "shelx.ins line 1"},
            {"a missing include file",
             {{"shelx.ins", replace(good_ins, "UNIT 4 4\n", "UNIT 4 4\n+shelx.dfix\n")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.ins line 8: +shelx.dfix includes the file shelx.dfix, which does not exist"},
            {"a file that includes itself",
             {{"shelx.ins", replace(good_ins, "UNIT 4 4\n", "UNIT 4 4\n+shelx.ins\n")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.ins line 8: +shelx.ins includes shelx.ins, which is being read already"},
            {"two files that include each other",
             {{"shelx.ins", replace(good_ins, "UNIT 4 4\n", "UNIT 4 4\n+shelx.inc\n")},
              {"shelx.inc", "DFIX 1.5 C1 O1\n+shelx.ins\n"},
              {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.inc line 2: +shelx.ins includes shelx.ins, which is being read already"},
            {"a continuation line that does not begin with a blank",
             {{"shelx.ins", replace(good_ins, "  0.03 0 0 0", "0.03 0 0 0")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.ins line 11 continues shelx.ins line 10, which ends with '=', but does not begin with a "
             "blank as a continuation line does: 0.03 0 0 0"},
            {"a continued atom short of its tensor",
             {{"shelx.ins", replace(good_ins, "  0.03 0 0 0", "  0.03")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: atom line O1 in shelx.ins line 10 goes on over '=' with 8 numbers, but an anisotropic atom "
             "has 11"},
            {"an atom line of eight numbers",
             {{"shelx.ins", replace(good_ins, "0.001 0.002 0.003\n", "\n")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: atom line C1 in shelx.ins line 9 has 8 numbers, but an anisotropic atom has 11: the type, x "
             "y z, the occupancy and U11 U22 U33 U23 U13 U12 (an isotropic one 6, or 7 with a peak height)"},
            {"a fragment without FEND",
             {{"shelx.ins", replace(good_ins, "FVAR 1.0\n", "FVAR 1.0\nFRAG 17 1 1 1 90 90 90\n")},
              {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.ins line 13: HKLF stands inside the fragment that FRAG in shelx.ins line 9 opens: its "
             "FEND line is missing"},
            {"a PART factor of a free variable not given",
             {{"shelx.ins", replace(good_ins, "FVAR 1.0\n", "FVAR 1.0\nPART 1 21\n")}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.ins line 9: free variable 2 is used but FVAR gives 1"},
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
            {"binary CIF", {{"vq.cif", binary(3000)}, {"vq.fcf", good_fcf}},
             "* * * FATAL: vq.cif line 1: control byte 11 in the line: this is no text file"},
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
            // Read as a block without a name, it was refused as "the data
            // block  cannot be read again".
            {"a data item before the first data_ line",
             {{"vq.cif", "_journal_year 1999\n" + good_cif}, {"vq.fcf", good_fcf}},
             "* * * FATAL: vq.cif line 1: a data item before the first data_ line: a CIF holds its items in data blocks"},
            // Read to the end of its line with a warning nobody saw: here the
            // same operator, elsewhere a value that swallows those after it.
            {"an unclosed quote", cif("'-x,-y,-z'", "'-x,-y,-z"),
             "* * * FATAL: vq.cif line 13: a quoted string is not closed on its line: the CIF is damaged"},
            // A CIF of the crystal and data-collection items alone.
            {"no atom sites", {{"vq.cif", get(std::string(VQ_FIXTURES_DIR) + "/companions/rpt/vq_dat.cif")}, {"vq.fcf", good_fcf}},
             "* * * FATAL: no atom was read from vq.cif: the set-up needs the atoms of a structure"},
            {"an unclosed quote in the reflection CIF",
             fcf(replace(good_fcf, "data_t\n", "data_t\n_refine_ls_structure_factor_coef 'Fsqd\n")),
             "* * * FATAL: vq.fcf line 2: a quoted string is not closed on its line: the CIF is damaged"},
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
            // vq.mas got both cells.
            {"a second CELL line", edit("xtal.inp", "LATICE N P", "CELL 7.0 8.0 9.0 90.0 101.0 90.0\nLATICE N P"),
             "* * * FATAL: xtal.inp line 3: the card \"CELL 7.0 8.0 9.0 90.0 101.0 90.0\" gives the cell a second time "
             "(first at xtal.inp line 2): which cell is meant?"},
            // The reflections are no cards: a comment there is named.
            {"a comment line among the reflections", edit("xtal.hkl", "1 0 1 0 50.0", "! weak ones\n1 0 1 0 50.0"),
             "* * * FATAL: xtal.hkl line 3: column 2 holds no number: ! weak ones"},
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
            // Records in fixed columns hold no comments: one where a record
            // belongs is named, not read as the record.
            {"a comment line among the atoms", edit("vanti.par", "C1    -12", "! carbon\nC1    -12"),
             "* * * FATAL: vanti.par line 17: an atom line cannot be read"},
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
            // Words the keyword's table does not know, and counts that do not
            // match their records (END was read as a reflection line).
            {"WAVE XX", {{"vq_set.inp", replace(good_keys, "WAVE MO", "WAVE XX")}},
             "vq_set.inp line 3: \"WAVE XX\" gives no wavelength"},
            {"SORT Q R", {{"vq_set.inp", replace(good_keys, "LOADPAR 2", "SORT Q R\nLOADPAR 2")}},
             "vq_set.inp line 5: \"SORT Q R\" does not read: SORT takes SINTHL, or two different ones of H, K, L"},
            {"LOADREF 5 with 3 lines", {{"vq_set.inp", replace(good_keys, "LOADREF 3", "LOADREF 5")}},
             "vq_set.inp line 12: LOADREF 5 6 (vq_set.inp line 8) asks for 5 reflections, 3 are given: END is none of "
             "them"},
            {"a displacement line that does not read",
             {{"vq_set.inp", replace(good_keys, "C1 0.1 0.2 0.3 1 0.02\n", "C1 0.1 0.2 0.3 1\n0.02 x\n")}},
             "* * * vq_set.inp line 7: the displacements of atom C1 (Uiso alone, or U11 U22 U33 U12 U13 U23) do not "
             "read: 0.02 x"},
            // The reflections of a file the set-up writes would be replaced
            // by its own (the user's vq.hkl was overwritten, status 0).
            {"FILE naming vq.hkl",
             {{"vq_set.inp", replace(good_keys, "LOADREF 3 6\n 1 0 0 10.0 1.0 1\n 0 1 0 20.0 2.0 1\n 1 1 1 15.0 1.0 1\n",
                                     "FILE ./vq.hkl\nLOADREF 3 6\n")}},
             "* * * FATAL: vq_set.inp line 8: FILE ./vq.hkl names vq.hkl, a file the set-up writes itself: the data "
             "would be read from the file the set-up replaces; give them a file of another name"},
            // vq.mas got both cells, or the keyword file's and the structure
            // file's.
            {"a second CELL line", {{"vq_set.inp", replace(good_keys, "WAVE MO", "CELL 10 11 12 90 96 90\nWAVE MO")}},
             "* * * FATAL: vq_set.inp line 3: the card \"CELL 10 11 12 90 96 90\" gives the cell a second time (first at "
             "vq_set.inp line 2): which cell is meant?"},
            {"a CELL line before the structure file's",
             {{"vq_set.inp", "TITLE t\nCELL 10 11 12 90 95 90\nSHELX\nEND\n"}, {"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: shelx.ins line 2: the card \"CELL 0.71073 10 11 12 90 95 90\" gives the cell a second time "
             "(first at vq_set.inp line 2): which cell is meant?"},
            // The set-up worked in the keyword file's cell, vq.mas held the
            // structure file's.
            {"a CELL line after the structure file's",
             {{"vq_set.inp", "TITLE t\nSHELX\nCELL 10 11 12 90 96 90\nEND\n"}, {"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}},
             "* * * FATAL: vq_set.inp line 3: the card \"CELL 10 11 12 90 96 90\" gives the cell a second time "
             "(first at shelx.ins line 2): which cell is meant?"},
            {"LOADPAR 3 with 2 atoms", {{"vq_set.inp", replace(good_keys, "LOADPAR 2", "LOADPAR 3")}},
             "vq_set.inp line 8: LOADPAR 3 (vq_set.inp line 5) asks for 3 atoms, 2 are given: LOADREF 3 6 is none of "
             "them"},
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

// ---- the tables of the common bad-input helper -----------------------------
//
// The engine never writes over a vq.mas (vqset sets it aside first): the
// damaged runs start without one, and the good run's vq.inp and vq.hkl are
// the results that must stay.  muabs.dat and disord.dat are chain files of
// every run.  The messages must reach the screen, not ERROR alone.

namespace {

// warned: the notes of a run that goes on are in WARNING, for vqset's report.
vqtest::ProgramRun engine_run(std::vector<std::string> args, std::map<std::string, std::string> inputs,
                              bool warned = false) {
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  return {"vqseteng", std::move(args), std::move(inputs),
          {"ERROR", "WARNING", "vq_set.out", "vq.mas", "muabs.dat", "disord.dat"},
          warned ? std::vector<std::string>{"WARNING"} : std::vector<std::string>{}};
}

}  // namespace

// A number beyond its range stops the reader at its line, whatever the
// input: an intensity of 1e300 was written into vq.hkl as asterisks, a beta
// of 180 degrees gave NaN absorption and distances.
TEST_F(BadInputsSetup, ValuesOutOfRangeStopAtTheirLine) {
  using vqtest::replaced;
  const std::string hkl_rule = "is beyond what vq.hkl holds (F13.3, -99999999.999 to 999999999.999)";
  const std::string cell_rule = " (edges above 0 and below 1000 A, angles of a parallelepiped between 0 and 180 degrees)";
  vqtest::expect_refused(
      engine_run({"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}),
      {
          {"an intensity of 1e300", {{"shelx.hkl", replaced(good_hkl, "   12.00    1.00\n   2   0", "   1e300    1.00\n   2   0")}},
           {}, {" * * * FATAL: shelx.hkl line 2: the value 1e+300 " + hkl_rule}},
          {"a sigma of 1e9", {{"shelx.hkl", replaced(good_hkl, "   11.00    1.00", "   11.00 1.0E+09")}}, {},
           {" * * * FATAL: shelx.hkl line 1: the sigma 1000000000 " + hkl_rule}},
          {"beta 180", {{"shelx.ins", replaced(good_ins, "90 95 90", "90 180 90")}}, {},
           {" * * * FATAL: CELL in shelx.ins line 2: the cell 10 11 12 90 180 90 has no volume" + cell_rule}},
          {"an edge of 5000 A", {{"shelx.ins", replaced(good_ins, "0.71073 10 11", "0.71073 5000 11")}}, {},
           {"the cell 5000 11 12 90 95 90 has an edge of 1000 A or more"}},
          {"a wavelength of 0", {{"shelx.ins", replaced(good_ins, "CELL 0.71073", "CELL 0.0")}}, {},
           {" * * * FATAL: CELL in shelx.ins line 2: the wavelength 0 A lies outside 0.001 to 12.4 A"}},
          {"an occupancy of 1.5", {{"shelx.ins", replaced(good_ins, "0.3 11.0", "0.3 1.5")}}, {},
           {" * * * FATAL: shelx.ins line 9: atom C1: the occupancy 1.5 lies outside 0 to 1"}},
          {"a negative occupancy", {{"shelx.ins", replaced(good_ins, "0.3 11.0", "0.3 -0.3")}}, {},
           {"atom C1: the occupancy -0.3 lies outside 0 to 1"}},
          {"a cell s.u. of 1e9", {{"shelx.ins", replaced(good_ins, "ZERR 2 0.001", "ZERR 2 1e9")}}, {},
           {" * * * FATAL: ZERR in shelx.ins line 3: the s.u. 1000000000 is beyond the field of the CELLSD card"}},
          {"a negative cell s.u.", {{"shelx.ins", replaced(good_ins, "ZERR 2 0.001", "ZERR 2 -0.001")}}, {},
           {" * * * FATAL: ZERR in shelx.ins line 3: the s.u. -0.001 of a = 10 A is negative or not below 10"}},
          // A record among records that does not read was dropped without a word.
          {"a reflection record that does not read", {{"shelx.hkl", replaced(good_hkl, "   1   1   1", "   1   x   1")}}, {},
           {" * * * FATAL: shelx.hkl line 2: the record does not read as h k l F sigma (3I4,2F8):    1   x   1   12.00    1.00"}},
          {"an intensity 5e8 sigma below 0", {{"shelx.hkl", replaced(good_hkl, "   12.00    1.00\n   2   0", "-9999999    0.02\n   2   0")}},
           {}, {" * * * FATAL: shelx.hkl line 2: the value -9999999 lies ",
                " sigma below 0 (sigma 0.02; no measurement lies more than 1000 sigma below 0)"}},
          // Written as 0.100000+301, which reads back as another number.
          {"a scale factor of 1e300", {{"shelx.ins", replaced(good_ins, "FVAR 1.0", "FVAR 1e300")}}, {},
           {" * * * FATAL: shelx.ins: the first FVAR value is the overall scale factor: the scale factor 1e+300 lies "
            "outside 1e-30 to 1e30"}},
          {"a scale factor of 0", {{"shelx.ins", replaced(good_ins, "FVAR 1.0", "FVAR 0")}}, {},
           {"the scale factor 0 lies outside 1e-30 to 1e30 (a scale factor is above 0)"}},
          {"NaN among the free variables", {{"shelx.ins", replaced(good_ins, "FVAR 1.0", "FVAR 1.0 NaN")}}, {},
           {" * * * FATAL: FVAR in shelx.ins line 8 holds a word where a finite number belongs (read: NAN)"}},
          {"twinned data", {{"shelx.ins", replaced(good_ins, "HKLF 4", "HKLF 5")}}, {},
           {" * * * FATAL: shelx.ins line 12: HKLF 5 data (twinned or of other kinds) cannot be set up"}},
      });
  vqtest::expect_refused(
      engine_run({"T", "cif"}, {{"vq.cif", good_cif}, {"vq.fcf", good_fcf}}),
      {
          {"a wavelength of 50 A", {{"vq.cif", replaced(good_cif, "wavelength 0.71073", "wavelength 50")}}, {},
           {" * * * FATAL: vq.cif: _diffrn_radiation_wavelength: the wavelength 50 A lies outside 0.001 to 12.4 A"}},
          {"an edge of 10000 A", {{"vq.cif", replaced(good_cif, "_cell_length_a 10", "_cell_length_a 10000")}}, {},
           {" * * * FATAL: vq.cif: the cell 10000 11 12 90 95 90 has an edge of 1000 A or more"}},
          {"a displacement of 20000", {{"vq.cif", replaced(good_cif, "0.3 0.02\nO1", "0.3 20000\nO1")}}, {},
           {"vq.cif line 21: atom C1: the displacement parameter 20000 is beyond what the parameter file holds"}},
          {"a coordinate of 5000", {{"vq.cif", replaced(good_cif, "C1 0.1", "C1 5000.1")}}, {},
           {"vq.cif line 21: atom C1: the coordinate 5000.1 is beyond what the parameter file holds (f10.6)"}},
          {"a negative Uiso", {{"vq.cif", replaced(good_cif, "0.3 0.02\nO1", "0.3 -0.5\nO1")}}, {},
           {" * * * FATAL: vq.cif line 21: atom C1: the isotropic displacement parameter -0.5 is negative"}},
          {"an index of 1e10", {{"vq.fcf", replaced(good_fcf, "1 0 1 11.0", "1 0 10000000000 11.0")}}, {},
           {" * * * FATAL: vq.fcf line 8: the index 10000000000 is no whole number from -9999 to 9999"}},
          {"an intensity of 1e12", {{"vq.fcf", replaced(good_fcf, "1 1 1 12.0", "1 1 1 1e12")}}, {},
           {" * * * FATAL: vq.fcf line 9: the value 1000000000000 " + hkl_rule}},
      });
  vqtest::expect_refused(
      engine_run({"T"}, {{"vq_set.inp", good_keys}}),
      {
          {"beta 180", {{"vq_set.inp", replaced(good_keys, "90 95 90", "90 180 90")}}, {},
           {"vq_set.inp line 2: CELL: the cell 10 11 12 90 180 90 has no volume"}},
          {"a wavelength of 100 A", {{"vq_set.inp", replaced(good_keys, "WAVE MO", "WAVE 100")}}, {},
           {"vq_set.inp line 3: WAVE: the wavelength 100 A lies outside 0.001 to 12.4 A"}},
          {"an occupancy of 2", {{"vq_set.inp", replaced(good_keys, "0.3 1 0.02", "0.3 2 0.02")}}, {},
           {"vq_set.inp line 6: atom C1: the occupancy 2 lies outside 0 to 1"}},
          {"an index of 1e10", {{"vq_set.inp", replaced(good_keys, " 1 0 0 10.0", " 1e10 0 0 10.0")}}, {},
           {"vq_set.inp line 9: the index 10000000000 is no whole number from -9999 to 9999"}},
          {"a batch of 1e10", {{"vq_set.inp", replaced(good_keys, " 1 0 0 10.0 1.0 1", " 1 0 0 10.0 1.0 1e10")}}, {},
           {"vq_set.inp line 9: the batch 10000000000 lies outside 1 to 99"}},
          {"a negative scale factor", {{"vq_set.inp", replaced(good_keys, "LOADPAR 2", "SCALE 1.0 -2\nLOADPAR 2")}}, {},
           {"vq_set.inp line 5: SCALE: the scale factor -2 lies outside 1e-30 to 1e30"}},
      });
  const auto mpole = std::map<std::string, std::string>{{"vq.cif", get(std::string(VQ_FIXTURES_DIR) + "/setup/mpole.cif")},
                                                        {"vq.fcf", get(std::string(VQ_FIXTURES_DIR) + "/setup/mpole.fcf")}};
  vqtest::expect_refused(
      engine_run({"T", "cif"}, mpole),
      {
          {"a kappa of 0", {{"vq.cif", replaced(mpole.at("vq.cif"), " 0.98 1.02", " 0.0 1.02")}}, {},
           {": atom O(1): the kappa 0 is no value above 0 that the parameter file holds (F10.6)"}},
          {"a population of 1e5", {{"vq.cif", replaced(mpole.at("vq.cif"), " 0.0110 -0.0120", " 1e5 -0.0120")}}, {},
           {": atom O(1): the population _atom_rho_multipole_coeff_P11 100000 is beyond what the parameter file holds"}},
      });
  const auto xtal = fixture_files("xtal");
  vqtest::expect_refused(
      engine_run({"XT", "xtal"}, xtal),
      {
          {"a wavelength of 0", {{"xtal.inp", replaced(xtal.at("xtal.inp"), "EXPER 0 1.54178", "EXPER 0 0")}}, {},
           {" * * * FATAL: xtal.inp line 5: EXPER: the wavelength 0 A lies outside 0.001 to 12.4 A"}},
          {"an index that is no whole number", {{"xtal.hkl", replaced(xtal.at("xtal.hkl"), "1 1 0 0 100.0", "1 1.5 0 0 100.0")}},
           {}, {" * * * FATAL: xtal.hkl line 2: the index 1.5 is no whole number from -9999 to 9999"}},
          {"an occupancy of 3", {{"xtal.atm", replaced(xtal.at("xtal.atm"), "0.3 0.02 1.0", "0.3 0.02 3.0")}}, {},
           {" * * * FATAL: xtal.atm line 5: atom O1: the occupancy 3 lies outside 0 to 1"}},
      });
  const auto vanti = fixture_files("vanti");
  vqtest::expect_refused(engine_run({"VA", "vanti"}, vanti),
                         {{"a wavelength of 20 A", {{"vanti.inp", replaced(vanti.at("vanti.inp"), "0.710730", "20.71073")}},
                           {}, {" * * * FATAL: vanti.inp line 24: the wavelength 20.71073 A lies outside 0.001 to 12.4 A"}}});
}

// Structures that make no sense stop the set-up naming what is wrong: two
// full atoms on one site (C10 given C9's coordinates once went through,
// with a bond of 0 A for the local axes), an atom on a symmetry image of
// another, an operator of another crystal system, no cell, a type that no
// SFAC element has.  A split site (occupancies up to 1) goes on with a
// warning.
TEST_F(BadInputsSetup, StructuresThatMakeNoSense) {
  using vqtest::replaced;
  const std::string c2 = "C2 1 0.1 0.2 0.3 11.0 0.02 0.03 0.025 0.001 0.002 0.003\nO1 ";
  vqtest::expect_refused(
      engine_run({"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}),
      {
          {"two full atoms on one site", {{"shelx.ins", replaced(good_ins, "O1 ", c2)}}, {},
           {" * * * FATAL: shelx.ins: atoms on one site whose occupancies add up to more than 1",
            "       C(1) and C(2) are 0.000 Angstrom apart, occupancies  1.000 + 1.000"}},
          // Each pair within 1, the site 1.4 (the pairs alone passed).
          {"three atoms on one site",
           {{"shelx.ins", replaced(replaced(good_ins, "O1 ", "C2 1 0.1 0.2 0.3 10.5 0.02\nC3 1 0.1 0.2 0.3 10.4 0.02\nO1 "),
                                   "0.3 11.0", "0.3 10.5")}},
           {},
           {" * * * FATAL: shelx.ins: atoms on one site whose occupancies add up to more than 1",
            "       C(1), C(2) and C(3) stand within 0.5 Angstrom of one another, occupancies 0.500 + 0.500 + 0.400 = 1.400"}},
          {"an atom on a symmetry image of another",
           {{"shelx.ins", replaced(good_ins, "O1 ", "C2 1 -0.1 0.7 0.2 11.0 0.02\nO1 ")}}, {},
           {"C(1) and C(2) are 0.000 Angstrom apart"}},
          {"a 4-fold axis in a monoclinic cell", {{"shelx.ins", replaced(good_ins, "SFAC", "SYMM -Y, X, Z\nSFAC")}}, {},
           {" * * * FATAL: the symmetry operator -Y,+X,+Z does not fit the cell (10 11 12 90 95 90): it maps the cell "
            "onto one of other edges or angles (an operator of another lattice)"}},
          {"no CELL", {{"shelx.ins", replaced(good_ins, "CELL 0.71073 10 11 12 90 95 90\n", "")}}, {},
           {" * * * FATAL: shelx.ins has no CELL instruction"}},
          {"a type no SFAC element has", {{"shelx.ins", replaced(good_ins, "O1 2 ", "O1 3 ")}}, {},
           {" * * * FATAL: shelx.ins line 10: atom O1 has the SFAC type 3, but SFAC names 2 element(s)"}},
          // Operators that make no group gave false equivalents (the CIF
          // route's check is the same).
          {"operators that do not close into a group",
           {{"shelx.ins", replaced(good_ins, "SYMM -X, 1/2+Y, 1/2-Z", "SYMM -X, 1/3+Y, -Z")}}, {},
           {" * * * FATAL: shelx.ins line 5: the card \"SYMM -X, 1/3+Y, -Z\": the operator -X,1/3+Y,-Z applied after "
            "-X,1/3+Y,-Z gives X,2/3+Y,Z, which is none of the operators"}},
          {"an operator given twice", {{"shelx.ins", replaced(good_ins, "SFAC", "SYMM -X, 1/2+Y, 1/2-Z\nSFAC")}}, {},
           {" * * * FATAL: shelx.ins line 6: the card \"SYMM -X, 1/2+Y, 1/2-Z\": the operator -X,1/2+Y,1/2-Z is the "
            "operator -X,1/2+Y,1/2-Z again"}},
          {"the inversion of a centrosymmetric lattice as a card", {{"shelx.ins", replaced(good_ins, "SFAC", "SYMM -X, -Y, -Z\nSFAC")}},
           {}, {"the operator -X,-Y,-Z is the identity again (a centring vector and the inversion taken into account)"}},
      });
  // XTAL and VANTI operators that make no group, the route's own card
  // named (they were set up with status 0 and the space group unknown: GeO2
  // refined to R{F^2} 0.26 with a SYMTRY card left out, 0.60 with LATICE C
  // P or none).  The inversion at the origin must close with the others as
  // well.
  const auto geo2 = fixture_files("published/geo2-xtal");
  const std::string closure = ", which is none of the operators (a centring vector taken into account): they do not "
                              "close into a group";
  vqtest::expect_refused(
      engine_run({"GEO2", "xtal"}, geo2),
      {
          {"a SYMTRY card left out", {{"xtal.inp", replaced(geo2.at("xtal.inp"), "SYMTRY -Y,X-Y,Z+2/3\n", "")}}, {},
           {" * * * FATAL: xtal.inp line 7: the card \"SYMTRY X-Y,-Y,-Z\": the operator Y,X,2/3-Z applied after "
            "X-Y,-Y,-Z gives -Y,X-Y,2/3+Z" + closure}},
          {"a centrosymmetric lattice for an acentric group",
           {{"xtal.inp", replaced(geo2.at("xtal.inp"), "LATICE A P", "LATICE C P")}}, {},
           {" * * * FATAL: xtal.inp line 4: the card \"SYMTRY Y,X,-Z+2/3\": the operator Y,X,2/3-Z applied after "
            "-X,-Y,-Z gives -Y,-X,2/3+Z, which is none of the operators (a centring vector and the inversion taken "
            "into account)"}},
          {"no LATICE line", {{"xtal.inp", replaced(geo2.at("xtal.inp"), "LATICE A P\n", "")}}, {},
           {" * * * FATAL: xtal.inp line 3: the card \"SYMTRY Y,X,-Z+2/3\": the operator Y,X,2/3-Z applied after "
            "-X,-Y,-Z gives -Y,-X,2/3+Z",
            "       xtal.inp has no LATICE line: the structure is taken as centrosymmetric and primitive (LATICE C P)"}},
          {"a SYMTRY card given twice",
           {{"xtal.inp", replaced(geo2.at("xtal.inp"), "SYMTRY X-Y,-Y,-Z\n", "SYMTRY X-Y,-Y,-Z\nSYMTRY -X,-X+Y,-Z+1/3\n")}},
           {},
           {" * * * FATAL: xtal.inp line 9: the card \"SYMTRY -X,-X+Y,-Z+1/3\": the operator -X,-X+Y,1/3-Z is the "
            "operator -X,-X+Y,1/3-Z again (a centring vector taken into account): each operator is given once"}},
          {"a second LATICE line", {{"xtal.inp", replaced(geo2.at("xtal.inp"), "EXPER", "LATICE C P\nEXPER")}}, {},
           {" * * * FATAL: xtal.inp line 9: the card \"LATICE C P\" gives the lattice a second time (first at "
            "xtal.inp line 3): which lattice is meant?"}},
      });
  const auto geo2_vanti = fixture_files("published/geo2-vanti");
  const std::string& vinp = geo2_vanti.at("vanti.inp");
  const auto li2o_vanti = fixture_files("published/li2o-vanti");
  const std::string& linp = li2o_vanti.at("vanti.inp");
  const auto line_of = [](const std::string& text, int n) {
    std::size_t at = 0;
    for (int k = 1; k < n; ++k) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) + 1 - at);
  };
  vqtest::expect_refused(
      engine_run({"GEO2", "vanti"}, geo2_vanti),
      {
          {"an operator left out",
           {{"vanti.inp", replaced(replaced(vinp, " 2 0 2 2 0 6", " 2 0 2 2 0 5"), line_of(vinp, 18), "")}}, {},
           {" * * * FATAL: vanti.inp line 20: the operator Y,X,2/3-Z applied after X-Y,-Y,-Z gives -Y,X-Y,2/3+Z" +
            closure}},
          {"the centrosymmetry flag of an acentric group", {{"vanti.inp", replaced(vinp, " 2 0 2 2 0 6", " 2 0 2 2 1 6")}},
           {},
           {" * * * FATAL: vanti.inp line 17: the operator Y,X,2/3-Z applied after -X,-Y,-Z gives -Y,-X,2/3+Z, which "
            "is none of the operators (a centring vector and the inversion taken into account)"}},
      });
  vqtest::expect_refused(
      engine_run({"LI2O", "vanti"}, li2o_vanti),
      {
          {"an operator given twice", {{"vanti.inp", replaced(linp, line_of(linp, 17), line_of(linp, 23))}}, {},
           {" * * * FATAL: vanti.inp lines 16 to 111: operators 2 and 8 of the list (the identity counted first) are "
            "one and the same operator"}},
          {"a centring copy left out",
           {{"vanti.inp", replaced(replaced(linp, " 2 0 2 2 1 96", " 2 0 2 2 1 95"), line_of(linp, 111), "")}}, {},
           {" * * * FATAL: vanti.inp lines 16 to 110: the 95 symmetry operators are not a complete space group: 24 "
            "representatives with 4 lattice translations make 96"}},
      });
  vqtest::expect_refused(
      engine_run({"T"}, {{"vq_set.inp", good_keys}}),
      {
          {"SYMM lines that do not close into a group",
           {{"vq_set.inp", replaced(good_keys, "SYMM -X, 1/2+Y, 1/2-Z", "SYMM -X, 1/3+Y, -Z")}}, {},
           {" * * * FATAL: vq_set.inp line 4: the card \"SYMM -X, 1/3+Y, -Z\": the operator -X,1/3+Y,-Z applied after "
            "-X,1/3+Y,-Z gives X,2/3+Y,Z"}},
          // Without a LATT line vq.mas's readers take LATT C P, and so does
          // the engine now (it identified P 32 2 1, which the refinement
          // took with an inversion at the origin).
          {"no LATT line for an acentric group",
           {{"vq_set.inp", replaced(replaced(good_keys, "CELL 10 11 12 90 95 90", "CELL 4.987 4.987 5.652 90 90 120"),
                                    "SYMM -X, 1/2+Y, 1/2-Z", "SYMM Y,X,2/3-Z\nSYMM -Y,X-Y,2/3+Z\nSYMM -X,-X+Y,1/3-Z\n"
                                    "SYMM -X+Y,-X,1/3+Z\nSYMM X-Y,-Y,-Z")}},
           {},
           {" * * * FATAL: vq_set.inp line 4: the card \"SYMM Y,X,2/3-Z\": the operator Y,X,2/3-Z applied after "
            "-X,-Y,-Z gives -Y,-X,2/3+Z",
            "       vq_set.inp has no LATT line: the structure is taken as centrosymmetric and primitive (LATT C P)"}},
          {"a second LATT line", {{"vq_set.inp", replaced(good_keys, "SYMM", "LATT C P\nLATT A P\nSYMM")}}, {},
           {" * * * FATAL: vq_set.inp line 5: the card \"LATT A P\" gives the lattice a second time (first at "
            "vq_set.inp line 4): which lattice is meant?"}},
      });
  // A CIF: operators of no group, a name given twice, two blocks of one
  // name (the first value or block was taken), a control byte.
  const std::string nul_cif = replaced(good_cif, "_cell_length_b 11", std::string("_cell_length_b 11\0\0", 19));
  vqtest::expect_refused(
      engine_run({"T", "cif"}, {{"vq.cif", good_cif}, {"vq.fcf", good_fcf}}),
      {
          {"operators that do not close into a group",
           {{"vq.cif", replaced(good_cif, "'-x,1/2+y,1/2-z'\n'-x,-y,-z'\n'x,1/2-y,1/2+z'\n", "'-x,1/3+y,-z'\n")}}, {},
           {" * * * FATAL: vq.cif: the symmetry operators of the list are no space group: the operator -X,1/3+Y,-Z "
            "applied after -X,1/3+Y,-Z gives X,2/3+Y,Z"}},
          {"a data name given twice", {{"vq.cif", replaced(good_cif, "_cell_length_b 11\n", "_cell_length_b 11\n_cell_length_a 9.5\n")}},
           {}, {" * * * FATAL: vq.cif line 4: _cell_length_a is given a second time in data_t (first at line 2)"}},
          {"two data blocks of one name", {{"vq.cif", good_cif + "data_t\n_cell_length_a 7\n"}}, {},
           {" * * * FATAL: vq.cif line 23: a second data block data_t (the first at line 1)"}},
          {"two reflection blocks of one name", {{"vq.fcf", good_fcf + good_fcf}}, {},
           {" * * * FATAL: vq.fcf line 12: a second data block data_t (the first at line 1)"}},
          {"NUL bytes in a line", {{"vq.cif", nul_cif}}, {},
           {" * * * FATAL: vq.cif line 3: control byte 0 in the line: this is no text file"}},
      });
  // The stop on the NUL bytes shows none of them on the screen.
  for (const auto& f : files()) std::filesystem::remove_all(f);
  put("vq.cif", nul_cif);
  put("vq.fcf", good_fcf);
  const auto nul = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqseteng", {"T", "cif"});
  EXPECT_EQ(nul.status, 1);
  EXPECT_EQ(nul.out.find('\0'), std::string::npos) << nul.out;
  // XTAL without a LATICE line: centrosymmetric and primitive, which is said.
  const auto xtal = fixture_files("xtal");
  vqtest::expect_warned(engine_run({"XT", "xtal"}, xtal, true),
                        {{"no LATICE line", {{"xtal.inp", replaced(xtal.at("xtal.inp"), "LATICE N P\n", "")}}, {},
                          {" * * * WARNING: xtal.inp has no LATICE line: the structure is taken as centrosymmetric and "
                           "primitive (LATICE C P)"}}});
  vqtest::expect_warned(engine_run({"T"}, {{"vq_set.inp", good_keys}}, true),
                        {{"no LATT line", {}, {},
                          {" * * * WARNING: vq_set.inp has no LATT line: the structure is taken as centrosymmetric and "
                           "primitive (LATT C P)"}}});
  vqtest::expect_warned(engine_run({"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}, true),
                        {{"a split site", {{"shelx.ins", replaced(replaced(good_ins, "O1 ", "C2 1 0.1 0.2 0.3 10.5 0.02\nO1 "),
                                                                   "0.3 11.0", "0.3 10.5")}},
                          {},
                          {" * * * WARNING: shelx.ins: 1 pair(s) of atoms share one site (a split or mixed site):",
                           "       C(1) and C(2) are 0.000 Angstrom apart, occupancies  0.500 + 0.500"}}});
}

// Labels: one whose form element(rest) does not fit 8 characters stops the
// reader naming it (FLUORO1 and FLUORO2 once became F(l) and F(1)), one an
// earlier atom has is renamed with a warning that lists old and new (the
// second C9 became C(4) without a word), and a SHELX label that does not
// begin with its element keeps all of itself (Q1 of type C became C(1)).
TEST_F(BadInputsSetup, LabelsChangedOnlyWithAWarning) {
  using vqtest::replaced;
  vqtest::expect_refused(
      engine_run({"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}),
      {{"a label too long for its form", {{"shelx.ins", replaced(good_ins, "O1 2", "OXYGEN1 2")}}, {},
        {" * * * FATAL: shelx.ins line 10: the atom label OXYGEN1 does not fit the 8 characters of a label as "
         "O(XYGEN1): rename the atom"}}});
  vqtest::expect_refused(
      engine_run({"T", "cif"}, {{"vq.cif", good_cif}, {"vq.fcf", good_fcf}}),
      {{"a label of 9 characters", {{"vq.cif", replaced(good_cif, "O1 0.3", "O12345678 0.3")}}, {},
        {" * * * FATAL: vq.cif line 22: the atom label O12345678 is longer than the 8 characters of a label"}},
       {"a label that does not fit its form", {{"vq.cif", replaced(good_cif, "O1 0.3", "OXYGEN1 0.3")}}, {},
        {" * * * FATAL: vq.cif: the atom label OXYGEN1 does not fit the 8 characters of a label in the form element(rest)"}}});
  vqtest::expect_warned(
      engine_run({"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}, true),
      {
          {"a label an earlier atom has", {{"shelx.ins", replaced(good_ins, "O1 2 0.3", "C1 1 0.3")}}, {},
           {" * * * WARNING: shelx.ins: 1 atom(s) had the label of an earlier atom; each is renamed",
            "       C1 -> C(2)   (atom 2 of the file)"}},
          {"a label without its element", {{"shelx.ins", replaced(good_ins, "O1 2 0.3", "Q1 2 0.3")}}, {},
           {" * * * WARNING: shelx.ins line 10: the label Q1 of an atom of SFAC type O does not begin with its element: "
            "the atom is named O(Q1)"}},
      });
  // The warning names the label as the file gives it (it named the
  // reader's form of it, which is the earlier atom's label).
  vqtest::expect_warned(
      engine_run({"T"}, {{"vq_set.inp", good_keys}}, true),
      {{"a label an earlier atom has in another form", {{"vq_set.inp", replaced(good_keys, "O1 0.3", "c1 0.3")}}, {},
        {" * * * WARNING: vq_set.inp: 1 atom(s) had the label of an earlier atom; each is renamed",
         "       c1 -> C(2)   (atom 2 of the file)"}}});
  // The multipole model: a second row for one atom would replace the first
  // without a word, a row of an atom the CIF does not have was passed over
  // without one.
  const auto mpole = std::map<std::string, std::string>{{"vq.cif", get(std::string(VQ_FIXTURES_DIR) + "/setup/mpole.cif")},
                                                        {"vq.fcf", get(std::string(VQ_FIXTURES_DIR) + "/setup/mpole.fcf")}};
  const std::string& mcif = mpole.at("vq.cif");
  const std::string axes = "\nloop_\n_atom_local_axes_atom_label";
  const std::string h1 = mcif.substr(mcif.find("H(1) 0.8800(30) 0"), mcif.find(axes) + 1 - mcif.find("H(1) 0.8800(30) 0"));
  const auto with_row = [&](const std::string& label) {
    return replaced(mcif, axes, "\n" + replaced(h1, "H(1)", label).substr(0, h1.size() - 1) + axes);
  };
  vqtest::expect_refused(
      engine_run({"T", "cif"}, mpole),
      {{"a second multipole row of an atom", {{"vq.cif", with_row("H(1)")}}, {},
        {" * * * FATAL: vq.cif line 114: atom H(1) has a second row in the loop of _atom_rho_multipole_atom_label "
         "(the first at vq.cif line 107): which model is meant?"}},
       {"a second row of local axes", {{"vq.cif", replaced(mcif, "H(1) C(1) Z H(1) O(1) X", "H(1) C(1) Z H(1) O(1) X\nH(1) O(1) Z H(1) C(1) X")}},
        {}, {" * * * FATAL: vq.cif line 124: atom H(1) has a second row in the loop of _atom_local_axes_atom_label"}},
       {"rows of other atoms", {{"vq.cif", replaced(mcif, "H(1) 0.8800(30) 0", "N(1) 0.8800(30) 0")}}, {},
        {" * * * FATAL: vq.cif: atom H(1) has no row in the loop of _atom_rho_multipole_atom_label (the CIF gives the "
         "multipole model of other atoms: N(1) at vq.cif line 107)"}}});
  vqtest::expect_warned(
      engine_run({"T", "cif"}, mpole, true),
      {{"a multipole row of no atom", {{"vq.cif", with_row("H(2)")}}, {},
        {" * * * WARNING: vq.cif line 114: _atom_rho_multipole_atom_label H(2) names no atom of the loop of "
         "_atom_site_label;",
         "       its multipole model is not used"}}});
  vqtest::expect_warned(
      engine_run({"T", "cif"}, {{"vq.cif", good_cif}, {"vq.fcf", good_fcf}}, true),
      {{"an aniso row of no atom",
        {{"vq.cif", good_cif + "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
                               "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n"
                               "OH3 0.02 0.02 0.02 0 0 0\n"}},
        {},
        {" * * * WARNING: vq.cif line 31: _atom_site_aniso_label OH3 names no atom of the loop of _atom_site_label;"}},
       // A tensor that is not positive definite: refinement can start from
       // it (and names such atoms itself).
       {"a displacement tensor that is not positive definite",
        {{"vq.cif", good_cif + "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
                               "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n_atom_site_aniso_U_23\n"
                               "C1 0.02 0.02 0.02 0.05 0 0\n"}},
        {},
        {" * * * WARNING: vq.cif line 31: atom C1: the displacement tensor 0.02 0.02 0.02 0.05 0 0 (11 22 33 12 13 23) "
         "is not positive definite"}}});
  const auto xtal = fixture_files("xtal");
  vqtest::expect_warned(
      engine_run({"XT", "xtal"}, xtal, true),
      {{"a displacement tensor that is not positive definite",
        {{"xtal.atm", replaced(xtal.at("xtal.atm"), "UIJ 0.020 0.021 0.022", "UIJ -0.020 0.021 0.022")}},
        {},
        {" * * * WARNING: xtal.atm line 6: UIJ: the displacement tensor -0.02 0.021 0.022 0.001 0.002 0.003 (11 22 33 "
         "12 13 23) is not positive definite"}}});
  vqtest::expect_warned(
      engine_run({"T"}, {{"vq_set.inp", good_keys}}, true),
      {{"a displacement tensor that is not positive definite",
        {{"vq_set.inp", replaced(good_keys, "C1 0.1 0.2 0.3 1 0.02\n", "C1 0.1 0.2 0.3 1\n-0.02 0.02 0.02 0 0 0\n")}},
        {},
        {" * * * WARNING: vq_set.inp line 7: atom C1: the displacement tensor -0.02 0.02 0.02 0 0 0 (11 22 33 12 13 23) "
         "is not positive definite"}}});
}

// Elements from labels: without a type symbol an atom is of the element
// its label starts with (O-H1 became a table "O-" that no databank holds,
// and a set-up with status 0 that the refinement could not read); an
// element that no table holds, or one that the CIF's formula does not
// have (Wat1, a water oxygen, begins with W), stops the set-up.  The
// reflection file of one data block is read whatever the block's name.
TEST_F(BadInputsSetup, ElementsFromLabelsAndDataBlocks) {
  using vqtest::replaced;
  const std::string formula = replaced(good_cif, "_diffrn_radiation", "_chemical_formula_sum 'C4 O4'\n_diffrn_radiation");
  const std::string typed =
      replaced(replaced(replaced(good_cif, "_atom_site_fract_x", "_atom_site_type_symbol\n_atom_site_fract_x"),
                        "C1 0.1", "C1 C 0.1"),
               "O1 0.3", "D1 D 0.3");
  vqtest::expect_refused(
      engine_run({"T", "cif"}, {{"vq.cif", good_cif}, {"vq.fcf", good_fcf}}),
      {
          {"a label that names no element", {{"vq.cif", replaced(good_cif, "O1 0.3", "Xx1 0.3")}}, {},
           {" * * * FATAL: vq.cif: the databank vq.bnk_RHF_CR holds no scattering table for the element of these atoms:",
            "       element Xx: Xx(1)"}},
          {"an element beyond the databank", {{"vq.cif", replaced(good_cif, "O1 0.3", "Cf1 0.3")}}, {},
           {"       element Cf: Cf(1)"}},
          {"a label whose element the formula does not have", {{"vq.cif", replaced(formula, "O1 0.3", "Wat1 0.3")}}, {},
           {" * * * FATAL: vq.cif: the element an atom's label begins with is none of the chemical formula's "
            "(_chemical_formula_sum 'C4 O4'):",
            "       Wat1: W"}},
          {"two reflection blocks, neither the structure's",
           {{"vq.fcf", replaced(good_fcf, "data_t", "data_a") + replaced(good_fcf, "data_t", "data_b")}}, {},
           {" * * * vq.fcf has no data block T (its blocks: data_a, data_b)"}},
      });
  vqtest::expect_refused(
      engine_run({"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}),
      {{"an SFAC element no table holds", {{"shelx.ins", replaced(good_ins, "SFAC C O", "SFAC C Xx")}}, {},
        {" * * * FATAL: shelx.ins: the databank vq.bnk_RHF_CR holds no scattering table for the element of these atoms:",
         "       element Xx: Xx(O1)"}}});
  // Neutron data: an element without a scattering length would be invisible
  // to the neutron model (it scattered 0 without a word).
  const std::string neut_ins = replaced(good_ins, "SFAC C O", "NEUT\nSFAC C O");
  vqtest::expect_refused(
      engine_run({"T", "shelx"}, {{"shelx.ins", neut_ins}, {"shelx.hkl", good_hkl}}),
      {{"neutron data of an element without a length", {{"shelx.ins", replaced(neut_ins, "SFAC C O", "SFAC C Po")}}, {},
        {" * * * FATAL: neutron data: no neutron scattering length is known for the element of these atoms (the "
         "databank vq.bnk_RHF_CR holds 0):",
         "       element Po: Po(O1)", "       a neutron refinement would not see them"}},
       {"neutron data of actinium in a keyword file", {{"shelx.ins", replaced(good_ins, "SFAC C O", "SFAC C Ac")},
                                                       {"vq_set.inp", "NEUTRON\n"}}, {},
        {"       element Ac: Ac(O1)"}}});
  const auto vanti = fixture_files("vanti");
  vqtest::expect_refused(
      engine_run({"VA", "vanti"}, vanti),
      {{"an atom name that names no element", {{"vanti.par", replaced(vanti.at("vanti.par"), "C1    -12", "Xx1   -12")}},
        {},
        {" * * * FATAL: vanti.par: the databank vq.bnk_RHF_CR holds no scattering table for the element of these atoms:",
         "       element Xx: Xx(1)"}},
       // VANTI's model with neutron data is judged as the others are (it
       // scattered 0, or D with hydrogen's length, without a word).
       {"neutron data of a VANTI element without a length",
        {{"vanti.par", replaced(vanti.at("vanti.par"), "O1     32", "Po1    32")}, {"vq_set.inp", "NEUTRON\n"}}, {},
        {" * * * FATAL: neutron data: no neutron scattering length is known for the element of these atoms (the "
         "databank vq.bnk_RHF_CR holds 0):",
         "       element Po: Po(1)"}},
       {"neutron data of H and D in one VANTI table",
        {{"vanti.par", replaced(replaced(vanti.at("vanti.par"), "C1    -12  1  2  3 2.", "D2    -12  1  2  3 3."),
                                "H1     31", "H1     31")},
         {"vq_set.inp", "NEUTRON\n"}},
        {},
        {" * * * FATAL: vanti.par: neutron data: scattering table 3 holds atoms of more than one of H, D and T (D(2), "
         "H(1)),",
         "       which scatter neutrons with lengths of their own: give the D and T atoms tables of their own"}}});
  vqtest::expect_warned(
      engine_run({"T", "cif"}, {{"vq.cif", good_cif}, {"vq.fcf", good_fcf}}, true),
      {
          {"a hydroxyl label", {{"vq.cif", replaced(formula, "O1 0.3", "O-H1 0.3")}}, {},
           {" * * * COMMENT: vq.cif: 1 atom(s) take the element their label starts with",
            "       O-H1 is O(-H1), element O"}},
          {"an ion and its site", {{"vq.cif", replaced(good_cif, "O1 0.3", "Fe3+M1 0.3")}}, {},
           {"       Fe3+M1 is Fe(3+M1), element Fe"}},
          {"a water oxygen", {{"vq.cif", replaced(formula, "O1 0.3", "OW1 0.3")}}, {}, {"       OW1 is O(W1), element O"}},
          {"deuterium", {{"vq.cif", typed}}, {}, {"       D1 is D(1), scattering as H"}},
          {"deuterium in neutron data", {{"vq.cif", replaced(typed, "_diffrn_radiation", "_diffrn_radiation_probe neutron\n_diffrn_radiation")}}, {},
           {" * * * COMMENT: D(1) scatter neutrons with table 2 (H, the length of deuterium, 6.671 fm)"}},
          {"tritium", {{"vq.cif", replaced(typed, "D1 D", "T1 T")}}, {}, {"       T1 is T(1), scattering as H"}},
          {"a reflection block of another name", {{"vq.fcf", replaced(good_fcf, "data_t", "data_CALC")}}, {},
           {" * * * COMMENT: vq.fcf has no data block T: its only data block, data_CALC, is read"}},
          // A database CIF: its block is named by a number, which no compound
          // id can be.
          {"a database CIF and a reflection block of another name",
           {{"vq.cif", replaced(good_cif, "data_t", "data_9009668")}, {"vq.fcf", replaced(good_fcf, "data_t", "data_CALC")}},
           {},
           {" * * * COMMENT: no data block name matches CID <T>",
            " * * * COMMENT: vq.fcf has no data block 9009668: its only data block, data_CALC, is read"}},
      });
}

// Neutron data whose set-up goes on with a note: a length that is one
// isotope's, and a keyword file beside SHELX files that gave the
// reflections, of which only the cards no structure file holds are taken.
TEST_F(BadInputsSetup, NeutronNotes) {
  using vqtest::replaced;
  const std::string neut_ins = replaced(good_ins, "SFAC C O", "NEUT\nSFAC C O");
  vqtest::expect_warned(
      engine_run({"T", "shelx"}, {{"shelx.ins", neut_ins}, {"shelx.hkl", good_hkl}}, true),
      {{"plutonium", {{"shelx.ins", replaced(neut_ins, "SFAC C O", "SFAC C Pu")}}, {},
        {" * * * COMMENT: the neutron length of Pu,  8.100 fm, is that of 242Pu (Sears 1992)",
         "       the NSCTL of its SCAT row needs changing for another isotope"}}});
  vqtest::expect_warned(
      engine_run({"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}, true),
      {{"a keyword file beside files that gave the reflections",
        {{"vq_set.inp", "NEUTRON\nSCALE 2.0\nLATT C P\nEND\n"}}, {},
        {" * * * WARNING: vq_set.inp: the shelx files gave the structure and the reflections; beside them the keyword "
         "file gives only",
         "       NEUTRON, BANKFILE and SORT, and these 2 line(s) are not taken:", "       line 2: SCALE 2.0",
         "       line 3: LATT C P", " * * * COMMENT: Monochromatic neutron data indicated in input files"}}});
}

// An occupancy that its site cannot take: an XTAL, SHELX or keyword file
// gives the site occupation factor (the chemical occupancy divided by the
// order of the site symmetry); one that gives the chemical occupancy of an
// atom on a special position is warned of (R{F^2} of 9 to 64 % followed
// without a word).
TEST_F(BadInputsSetup, OccupancyAboveWhatTheSiteTakes) {
  using vqtest::replaced;
  const auto xtal = fixture_files("xtal");
  vqtest::expect_warned(
      engine_run({"XT", "xtal"}, xtal, true),
      // P 1 21/m 1: O1 on the inversion centre, C1 (y = 1/4) on the mirror.
      {{"full atoms on special positions",
        {{"xtal.inp", replaced(xtal.at("xtal.inp"), "LATICE N P", "LATICE C P")},
         {"xtal.atm", replaced(xtal.at("xtal.atm"), "ATOM O1 0.1 0.2 0.3", "ATOM O1 0 0 0")}},
        {},
        {" * * * WARNING: xtal.atm: the occupancy of 2 atom(s) exceeds what its site allows:",
         "       O(1): 1.0000 on a site of symmetry order 2 (at most 0.5000)",
         "       C(1): 1.0000 on a site of symmetry order 2 (at most 0.5000)"}}});
  vqtest::expect_warned(
      engine_run({"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}, true),
      {{"a full atom on an inversion centre", {{"shelx.ins", replaced(good_ins, "C1 1 0.1 0.2 0.3", "C1 1 0.5 0.5 0.5")}},
        {},
        {" * * * WARNING: shelx.ins: the occupancy of 1 atom(s) exceeds what its site allows:",
         "       C(1): 1.0000 on a site of symmetry order 2 (at most 0.5000)"}}});
}

// A result whose name a directory has stops the engine before it reads
// anything, naming it, on the screen and in ERROR (vq.hkl was refused only
// at the end, with the open error's number alone; the side files were
// passed over without a word, and vqset reported an absorption of 0).
TEST_F(BadInputsSetup, ResultThatCannotBeWritten) {
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  for (const char* result : {"vq.inp", "vq.hkl", "muabs.dat", "disord.dat"}) {
    SCOPED_TRACE(result);
    for (const auto& f : files()) std::filesystem::remove_all(f);
    put("shelx.ins", good_ins);
    put("shelx.hkl", good_hkl);
    std::filesystem::create_directory(result);
    const auto r = vqtest::run_program(std::string(VQ_BIN_DIR) + "/vqseteng", {"T", "shelx"});
    EXPECT_EQ(r.status, 1);
    const std::string message = std::string(" * * * FATAL: ") + result + " is a directory";
    EXPECT_NE(r.out.find(message), std::string::npos) << r.out;
    EXPECT_NE(get("ERROR").find(message), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(result));
    EXPECT_FALSE(exists("vq.mas"));
  }
}

// Text written otherwise reads as the text with LF line ends: CR line ends
// alone (which CIF allows), CR LF, and a UTF-8 byte-order mark at the start
// of a file (refused before as "the data block  cannot be read again" and
// "no reflections were read").
TEST_F(BadInputsSetup, LineEndsAndByteOrderMarksReadAlike) {
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  const std::string bom = "\xEF\xBB\xBF";
  auto ends = [](std::string text, const std::string& end) {
    std::string t;
    for (const char c : text) t += c == '\n' ? end : std::string(1, c);
    return t;
  };
  const std::set<std::string> protocols = {"ERROR", "WARNING", "vq_set.out"};
  vqtest::expect_read_alike(
      {"vqseteng", {"T", "cif"}, {{"vq.cif", good_cif}, {"vq.fcf", good_fcf}}, protocols, {}},
      {
          {"a mark before vq.cif", {{"vq.cif", bom + good_cif}}, {}, {}},
          {"a mark before vq.fcf", {{"vq.fcf", bom + good_fcf}}, {}, {}},
          {"CR line ends", {{"vq.cif", ends(good_cif, "\r")}, {"vq.fcf", ends(good_fcf, "\r")}}, {}, {}},
          {"CR LF line ends and a mark", {{"vq.cif", bom + ends(good_cif, "\r\n")}, {"vq.fcf", ends(good_fcf, "\r\n")}}, {}, {}},
      });
  vqtest::expect_read_alike(
      {"vqseteng", {"T", "shelx"}, {{"shelx.ins", good_ins}, {"shelx.hkl", good_hkl}}, protocols, {}},
      {
          {"a mark before shelx.hkl", {{"shelx.hkl", bom + good_hkl}}, {}, {}},
          {"a mark before shelx.ins", {{"shelx.ins", bom + good_ins}}, {}, {}},
          {"CR line ends", {{"shelx.ins", ends(good_ins, "\r")}, {"shelx.hkl", ends(good_hkl, "\r")}}, {}, {}},
      });
}

// A '!' starts a comment on the cards of the XTAL files and the lines of the
// keyword file (its LOADPAR and LOADREF data among them), as in vq.mas: a
// card is read up to it.  A line holding one was passed over whole: an ATOM
// card with a comment dropped its atom and gave its UIJ card to the atom
// before (anglesite: O1 gone, S with the Uij of O1), with status 0.
TEST_F(BadInputsSetup, CommentsAfterACardReadAlike) {
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
  const std::set<std::string> protocols = {"ERROR", "WARNING", "vq_set.out"};
  // Every line with a comment after it, and a line of comment alone first.
  auto commented = [](const std::string& text) {
    std::string t = "! written by hand\n";
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) t += l.empty() ? "\n" : l + "   ! note " + std::to_string(t.size()) + "\n";
    return t;
  };
  const auto xtal = fixture_files("xtal");
  vqtest::expect_read_alike(
      {"vqseteng", {"XT", "xtal"}, xtal, protocols, {}},
      {{"comments in xtal.inp and xtal.atm",
        {{"xtal.inp", commented(xtal.at("xtal.inp"))}, {"xtal.atm", commented(xtal.at("xtal.atm"))}}, {}, {}}});
  vqtest::expect_read_alike({"vqseteng", {"T"}, {{"vq_set.inp", good_keys}}, protocols, {}},
                            {{"comments in vq_set.inp", {{"vq_set.inp", commented(good_keys)}}, {}, {}}});
}

// A databank value that is no number stops the set-up at its line; it was
// written into vq.mas as NaN with status 0.  The data directory's path
// holds a blank, and the path cut at the blank holds the sound databank,
// which the engine read before.
TEST_F(BadInputsSetup, DatabankValueThatIsNoNumber) {
  const std::string bank = vqtest::shipped_bank();
  const vqtest::BlankDataDir data(
      "vq.bnk_nan", vqtest::replaced(bank, "C   :   6   12.0110   0.0021", "C   :   6   12.0110   NaN   "), bank);
  ::setenv("VQ_DATADIR", data.path.c_str(), 1);
  vqtest::expect_refused(
      {"vqseteng", {"T"}, {{"vq_set.inp", good_keys}},
       {"ERROR", "WARNING", "vq_set.out", "vq.mas", "muabs.dat", "disord.dat"}, {"ERROR"}},
      {{"NaN for f' of carbon",
        {{"vq_set.inp", vqtest::replaced(good_keys, "WAVE MO\n", "WAVE MO\nBANKFILE vq.bnk_nan\n")}},
        {},
        {data.path + "/vq.bnk_nan line 59: f' (Mo) of C is nan, no finite number"}}});
  ::setenv("VQ_DATADIR", VQ_TEST_DATADIR, 1);
}
