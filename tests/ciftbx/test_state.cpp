// Toolbox state: start-up values, setters, the name hash tables and the
// layout of messages.
#include "cif_test_util.hpp"
#include "ciftbx/state.hpp"

using namespace vq::cif;
using ciftbx_State = cift::Toolbox;

TEST_F(ciftbx_State, StartValues) {
  EXPECT_EQ(line_(), 255);
  EXPECT_EQ(esdlim_(), 19);
  EXPECT_EQ(recbeg_(), 1);
  EXPECT_TRUE(alias_());
  EXPECT_TRUE(tabx_());
  EXPECT_TRUE(align_());
  EXPECT_TRUE(tabl_());
  EXPECT_FALSE(lstop_());
  EXPECT_EQ(tbxver_(), "CIFtbx version 2.6.2 16 Jun 1998");
  set_type_("n");
  // Types are padded with blanks to four characters.
  EXPECT_EQ(type_(), "n   ");
  set_pquote_("");
  EXPECT_EQ(pquote_(), ' ');
  set_pquote_("\"x");
  // Only the first character of the setting counts.
  EXPECT_EQ(pquote_(), '"');
}

// Opening and reading still succeed after an error but do not clear it; ciftbx_init does.
TEST_F(ciftbx_State, ErrorsStayUntilTheNextStart) {
  err(" first");
  EXPECT_TRUE(lstop_());
  EXPECT_EQ(errmess_(), "CIFtbx syntax error >>  first");
  open_text("data_x\n_a 1\n");
  EXPECT_TRUE(data_(""));
  EXPECT_TRUE(lstop_());
  ciftbx_init();
  EXPECT_FALSE(lstop_());
}

TEST_F(ciftbx_State, HashBuckets) {
  using namespace vq::cif::detail;
  // Buckets count from 1, and upper and lower case hash differently. Digits and punctuation add
  // nothing, so "123 ,.-" shares bucket 1 with the empty string.
  EXPECT_EQ(hash_value("_cell_length_a", 53), 41);
  EXPECT_EQ(hash_value("_CELL_LENGTH_A", 53), 31);
  EXPECT_EQ(hash_value("123 ,.-", 53), 1);
  EXPECT_EQ(hash_value("", 53), 1);
  // Room for two names. Results are positions from 1, with 0 for a name that is absent or does not
  // fit.
  HashTable t(2);
  hash_init(t);
  EXPECT_EQ(hash_store("_a", t), 1);
  EXPECT_EQ(hash_store("_b", t), 2);
  EXPECT_EQ(hash_store("_a", t), 1);  // present: found even when full
  EXPECT_EQ(hash_store("_c", t), 0);  // full
  EXPECT_EQ(t.count, 2);
  EXPECT_EQ(hash_find("_b", t), 2);
  EXPECT_EQ(hash_find("_B", t), 0);
}

// A message is an empty line, a heading and the text, so the second begins at lines[3].
TEST_F(ciftbx_State, MessageLayout) {
  open_text("data_blk\n_a 1\n");
  ASSERT_TRUE(data_(""));
  const std::string m80(80, 'x');
  // 39 + 1 + 41 characters are one too many for a line, so the text breaks at the blank, which is
  // dropped.
  std::string m81 = std::string(39, 'a') + " " + std::string(41, 'b');
  warn(m80);
  warn(m81);
  const auto lines = cift::lines_of(messages());
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1].rfind(" CIFtbx warning: ", 0), 0u);
  EXPECT_NE(lines[1].find("t.cif data_blk line:      1"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], " " + m80);
  EXPECT_EQ(lines[5], " " + std::string(39, 'a'));
  EXPECT_EQ(lines[6], " " + std::string(41, 'b'));
}

TEST_F(ciftbx_State, SilentWithoutAMessageUnit) {
  // Unit 0 switches messages off.
  init_(1, 2, 3, 0);
  warn(" not shown");
  EXPECT_EQ(messages(), "");
}
