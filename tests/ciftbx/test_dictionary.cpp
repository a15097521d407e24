// Dictionaries: DDL1 and DDL2 definitions, options, type and name checks on
// reading and writing, aliases, replacement and the real dictionaries.
#include <filesystem>

#include "cif_test_util.hpp"

using namespace vq::cif;

namespace {

const std::string fixtures = std::string(VQ_FIXTURES_DIR) + "/cif/";
const std::string suiteDict = std::string(VQ_TEST_DATADIR) + "/cif_vq.dic";

struct ciftbx_Dict : cift::Toolbox {
  std::string out;
  void SetUp() override {
    cift::Toolbox::SetUp();
    out = (cift::temp_dir() / "dict_out.cif").string();
    set_line_(80);
    set_tabl_(false);
  }
  std::string write_item(const std::string& name, const std::string& value) {
    pfile_(out);
    pchar_(name, value);
    close_();
    return cift::read_file(out);
  }
};

}  // namespace

TEST_F(ciftbx_Dict, SuiteDictionaryLoadsCleanly) {
  ASSERT_TRUE(dict_(suiteDict, "valid dtype"));
  EXPECT_FALSE(lstop_()) << errmess_();
  EXPECT_EQ(messages(), "");
  EXPECT_EQ(dicname_(), "cif_vq.dic");
  EXPECT_EQ(dicver_(), "1.1");
  bool found = false, typeok = false;
  dcheck("_atom_rho_multipole_coeff_P4-4", "numb", found, typeok);
  EXPECT_TRUE(found && typeok);
  dcheck("_cell_length_a", "char", found, typeok);
  EXPECT_TRUE(found);
  EXPECT_FALSE(typeok);
  dcheck("_refine_special_details", "char", found, typeok);
  EXPECT_TRUE(found && typeok);  // a text item takes character values
  // The Slater exponents in the unit the programs read and write them in.
  const std::string text = cift::read_file(suiteDict);
  const std::size_t zeta = text.find("\ndata_atom_rho_multipole_radial_slater_zeta0\n");
  ASSERT_NE(zeta, std::string::npos);
  const std::string block = text.substr(zeta, text.find("\ndata_", zeta + 1) - zeta);
  EXPECT_NE(block.find("_units_detail              'reciprocal bohr'"), std::string::npos) << block;
  EXPECT_EQ(block.find("angstrom"), std::string::npos) << block;
}

TEST_F(ciftbx_Dict, WritingChecksNamesAndTypes) {
  ASSERT_TRUE(dict_(fixtures + "ddl1_small.dic", "valid dtype"));
  EXPECT_NE(write_item("_cell_length_a", "abc").find("#< not correct type"), std::string::npos);
  EXPECT_EQ(write_item("_cell_length_a", "?").find("#<"), std::string::npos);
  EXPECT_NE(write_item("_unknown_item", "1").find("#< not in dictionary"), std::string::npos);
  pfile_(out);
  EXPECT_FALSE(pchar_("_unknown_item", "1"));
  EXPECT_TRUE(pnumd_("_cell_length_a", 5.1, 0.01));
  close_();
  ASSERT_TRUE(dict_("", "reset"));
  EXPECT_EQ(dicname_(), "");
  EXPECT_EQ(write_item("_unknown_item", "1").find("#<"), std::string::npos);
}

TEST_F(ciftbx_Dict, Options) {
  ASSERT_TRUE(dict_(fixtures + "ddl1_small.dic", ""));
  EXPECT_EQ(write_item("_unknown_item", "1").find("#<"), std::string::npos);  // checking off
  EXPECT_TRUE(dict_("", "validdtype"));
  EXPECT_NE(write_item("_cell_length_a", "abc").find("#< not correct type"), std::string::npos);
  EXPECT_TRUE(dict_("", "reset"));
  EXPECT_FALSE(dict_("", "valid,dtype"));  // a comma is not a separator
  EXPECT_EQ(write_item("_unknown_item", "1").find("#<"), std::string::npos);
  EXPECT_FALSE(dict_("", "bogus"));
  EXPECT_TRUE(dict_("", "valid catno"));
  EXPECT_NE(write_item("_unknown_item", "1").find("#< not in dictionary"), std::string::npos);
  EXPECT_EQ(write_item("_cell_length_a", "abc").find("#< not correct type"), std::string::npos);
  EXPECT_FALSE(dict_("/nonexistent.dic", "valid"));
}

TEST_F(ciftbx_Dict, ReadingTypesCategoriesAndKeys) {
  ASSERT_TRUE(dict_(suiteDict, "valid dtype"));
  open_text(
      "data_r\n_cell_length_a abc\n_cell_length_b 5.1(2)\n_not_defined 1\n"
      "loop_ _atom_site_fract_x _atom_site_fract_y\n0.1 0.2\n");
  ASSERT_TRUE(data_(""));
  EXPECT_TRUE(warned("Numb type violated  _cell_length_a"));
  EXPECT_TRUE(warned("Data name _not_defined not in dictionary!"));
  EXPECT_TRUE(warned("Category key _atom_site_label not given for atom_site"));
  double v = 0, s = 0;
  ASSERT_TRUE(numd_("_cell_length_b", v, s));
  EXPECT_EQ(diccat_(), "cell");
  EXPECT_EQ(dictype_(), "numb");
  std::string c;
  EXPECT_FALSE(numd_("_cell_length_a", v, s));  // typed numeric, but not a number
  EXPECT_TRUE(char_("_cell_length_a", c));
  EXPECT_EQ(c, "abc");
}

TEST_F(ciftbx_Dict, Ddl2SaveFramesAndAliases) {
  ASSERT_TRUE(dict_(fixtures + "ddl2_small.dic", "valid dtype"));
  EXPECT_FALSE(lstop_()) << errmess_();
  EXPECT_EQ(dicname_(), "small.dic");
  EXPECT_EQ(dicver_(), "0.1");
  bool found = false, typeok = false;
  dcheck("_cell.angle_alpha", "numb", found, typeok);
  EXPECT_TRUE(found && typeok);  // float is numeric, category taken from the name
  dcheck("_cell_length_a", "numb", found, typeok);
  EXPECT_TRUE(found && typeok);
  // An alias in the input is indexed under its preferred name.
  open_text("data_a\n_cell.entry_id x\n_cell_length_a 5.43(1)\n");
  ASSERT_TRUE(data_(""));
  double v = 0, s = 0;
  ASSERT_TRUE(numd_("_cell.length_a", v, s));
  EXPECT_DOUBLE_EQ(v, 5.43);
  EXPECT_EQ(diccat_(), "cell");
  ASSERT_TRUE(numd_("_cell_length_a", v, s));
  // Output of the preferred name
  set_aliaso_(true);
  pfile_(out);
  pnumd_("_cell_length_a", 5.43, 0.01);
  close_();
  EXPECT_NE(cift::read_file(out).find("_cell.length_a"), std::string::npos);
}

TEST_F(ciftbx_Dict, ReloadReplacesAndNodupRefuses) {
  ASSERT_TRUE(dict_(fixtures + "ddl1_small.dic", "valid"));
  ASSERT_TRUE(dict_(fixtures + "ddl1_small.dic", "valid"));
  EXPECT_FALSE(lstop_());
  ASSERT_TRUE(dict_(fixtures + "ddl1_small.dic", "nodup"));
  EXPECT_TRUE(lstop_());
  EXPECT_NE(errmess_().find("Duplicate name in dictionary _cell_length_a"), std::string::npos);
}

TEST_F(ciftbx_Dict, CloseEmptiesTheTables) {
  ASSERT_TRUE(dict_(fixtures + "ddl1_small.dic", "valid"));
  ASSERT_TRUE(dict_("", "close"));
  ASSERT_TRUE(dict_("", "valid"));
  EXPECT_NE(write_item("_cell_length_a", "1").find("#< not in dictionary"), std::string::npos);
}

TEST_F(ciftbx_Dict, WithoutTitleTheFileNameIsUsed) {
  const std::string f = fixtures + "ddl1_small.dic";
  ASSERT_TRUE(dict_(f, "valid"));
  EXPECT_EQ(dicname_(), f.substr(0, 48));
}

TEST_F(ciftbx_Dict, MustPrecedeReading) {
  open_text("data_x\n_a 1\n");
  ASSERT_TRUE(data_(""));
  EXPECT_TRUE(dict_(fixtures + "ddl1_small.dic", "valid"));
  EXPECT_NE(errmess_().find("Dict_ must precede ocif_"), std::string::npos);
}

TEST_F(ciftbx_Dict, RealDdl2Dictionaries) {
  const std::string ddl = "/usr/share/libcifpp/mmcif_ddl.dic";
  const std::string pdbx = "/usr/share/libcifpp/mmcif_pdbx.dic";
  if (!std::filesystem::exists(ddl) || !std::filesystem::exists(pdbx))
    GTEST_SKIP() << "libcifpp-data is not installed (mmcif_ddl.dic, mmcif_pdbx.dic)";
  // The DDL of DDL2 itself loads whole.
  ASSERT_TRUE(dict_(ddl, "valid"));
  EXPECT_FALSE(lstop_()) << errmess_();
  EXPECT_EQ(dicname_(), "mmcif_ddl.dic");
  EXPECT_EQ(dicver_(), "2.1.6");
  bool found = false, typeok = false;
  dcheck("_item_type.code", "char", found, typeok);
  EXPECT_TRUE(found);
  ASSERT_TRUE(dict_("", "close"));
  // The PDBx dictionary defines more names than the tables hold: the load
  // stops with the capacity error, and what was read is usable.
  ciftbx_init();
  init_(1, 2, 3, 0);
  ASSERT_TRUE(dict_(pdbx, "valid dtype"));
  EXPECT_TRUE(lstop_());
  EXPECT_NE(errmess_().find("names > NUMDICT"), std::string::npos) << errmess_();
  dcheck("_atom_site.Cartn_x", "numb", found, typeok);
  EXPECT_TRUE(found && typeok);
  dcheck("_atom_site_Cartn_x", "numb", found, typeok);  // its DDL1 alias
  EXPECT_TRUE(found && typeok);
  dcheck("_atom_site.Cartn_x", "char", found, typeok);
  EXPECT_FALSE(typeok);
}

// A block that ends on its own header line (a save-frame terminator or the
// next header there): the next search started at that line and found the
// same block again, so the dictionary load, and any reader going from block
// to block, never ended.
TEST_F(ciftbx_Dict, BlockEndingOnItsHeaderLineEndsTheSearch) {
  dict_(cift::write_temp("oneline.dic", "data_x save_ cell\n    _type numb\n"), "valid dtype catck");
  SUCCEED();  // returned at all
  dict_("", "reset");
  open_text("data_a _x 1 data_b _y 2\ndata_c _z 3\n");
  std::vector<std::string> blocks;
  for (int guard = 0; guard < 10 && data_(""); ++guard) blocks.push_back(bloc_());
  EXPECT_EQ(blocks, (std::vector<std::string>{"a", "c"}));
}
