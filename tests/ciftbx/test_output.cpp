// CIF output: line composition, quoting, loops, text fields, comments,
// block headers and prefixes.
#include "cif_test_util.hpp"

using namespace vq::cif;

namespace {

// Output with 80 columns and no tab stops, so that expected lines can be written out exactly.
struct ciftbx_Output : cift::Toolbox {
  std::string path;
  void SetUp() override {
    cift::Toolbox::SetUp();
    path = (cift::temp_dir() / "out.cif").string();
    set_line_(80);
    set_tabl_(false);
  }
  // Closes the output first, because the path holds the new contents only after close_. Nothing
  // more can be added to that file afterwards.
  std::vector<std::string> written() {
    close_();
    return cift::lines_of(cift::read_file(path));
  }
};

}  // namespace

// The 22-character name and the 70-character value do not fit on one line of 80. The value moves
// to the next line and is pushed right to end in column 80, after 10 blanks.
TEST_F(ciftbx_Output, ShortItemsOneLineLongValuesEndAtTheLineEnd) {
  ASSERT_TRUE(pfile_(path));
  pdata_("x");
  pchar_("_short", "value");
  const std::string longv(70, 'v');
  pchar_("_name_for_a_long_value", longv);
  const auto l = written();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0], "data_x");  // no empty line before the first line
  EXPECT_EQ(l[1], "_short value");
  EXPECT_EQ(l[2], "_name_for_a_long_value");
  EXPECT_EQ(l[3], std::string(10, ' ') + longv);
  EXPECT_EQ(l[3].size(), 80u);
}

// Values are quoted where they would otherwise read as several words, a name, a comment or a block
// header. In "it' s" the apostrophe stands before a blank and would close a single-quoted string,
// so double quotes are used. A value that comes with its own quotes is left as it is.
TEST_F(ciftbx_Output, Quoting) {
  struct Case {
    const char* value;
    const char* written;
  };
  const Case cases[] = {
      {"two words", "'two words'"},
      {"it's here", "'it's here'"},
      {"it' s", "\"it' s\""},
      {"_under", "'_under'"},
      {"under_", "'under_'"},
      {"'.'", "'.'"},
      {"#hash", "'#hash'"},
      {"data_x", "'data_x'"},
      {"plain", "plain"},
      {"?", "?"},
  };
  ASSERT_TRUE(pfile_(path));
  pdata_("q");
  for (const auto& c : cases) pchar_("_v", c.value);
  // Both kinds of quote stand before a blank here, so neither can enclose the value and it becomes
  // a text field.
  pchar_("_both", "a' b\" c");
  set_nblanko_(true);
  pchar_("_blank_on", "");
  set_nblanko_(false);
  pchar_("_blank_off", "");
  const auto l = written();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(l[1 + i], std::string("_v ") + cases[i].written);
  const std::size_t n = std::size(cases);
  EXPECT_EQ(l[1 + n], "_both");
  EXPECT_EQ(l[2 + n], "; a' b\" c");
  EXPECT_EQ(l[3 + n], ";");
  EXPECT_TRUE(warned("Converted pchar_ output to text for: a' b\" c"));
  EXPECT_EQ(l.back(), "_blank_off ' '");
  EXPECT_EQ(l[l.size() - 2], "_blank_on .");
}

// Five values for two names leave the third packet half full, and eoloop fills it with DUMMY. A
// loop that gets neither name nor value is completed when pdata_ ends it.
TEST_F(ciftbx_Output, LoopsAlignAndCompleteTheLastPacket) {
  ASSERT_TRUE(pfile_(path));
  pdata_("l");
  ploop_("_a");
  ploop_("_b");
  for (const char* v : {"1", "2", "3", "4", "5"}) pchar_("", v);
  eoloop();
  EXPECT_TRUE(warned("Missing: missing loop_ items set as DUMMY"));
  ploop_("");
  pdata_("next");
  EXPECT_TRUE(warned("Missing: missing loop_ name set as _DUMMY"));
  const auto l = written();
  const std::vector<std::string> want = {"data_l", "loop_", "_a", "_b", "1 2", "3 4", "5 DUMMY",
                                         "loop_", "_DUMMY DUMMY", "data_next"};
  EXPECT_EQ(l, want);
}

TEST_F(ciftbx_Output, BlockHeadersAndSaveFrames) {
  ASSERT_TRUE(pfile_(path));
  EXPECT_TRUE(pdata_("same"));
  // A repeated block name returns false, but the header is written all the same.
  EXPECT_FALSE(pdata_("same"));
  set_saveo_(true);
  EXPECT_TRUE(pdata_("frame"));
  set_saveo_(false);
  // Ends the open frame with a bare save_ and writes no header of its own.
  EXPECT_TRUE(pdata_(""));
  const auto l = written();
  EXPECT_EQ(l, (std::vector<std::string>{"data_same", "data_same", "save_frame", "save_"}));
}

// Calls of ptext_ with the same name add lines to one field, and the next item of another name
// closes it. A leading blank on the first line gives way to the semicolon; on later lines, such as
// " def", it is kept.
TEST_F(ciftbx_Output, TextFieldsAndComments) {
  ASSERT_TRUE(pfile_(path));
  pdata_("t");
  ptext_("_details", "abc");
  ptext_("_details", " def");
  ptext_("_details", "");
  pchar_("_v", "1");
  pcmnt_("note");
  pcmnt_("");
  ptext_("_lead", " starts blank");
  const auto l = written();
  const std::vector<std::string> want = {"data_t", "_details", ";", "abc", " def", "", ";",
                                         "_v 1 #note", " ", "_lead", ";starts blank", ";"};
  ASSERT_EQ(l.size(), want.size());
  // The " " entry in want stands for a line of blanks of unstated length, checked separately
  // below.
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != " ") {
      EXPECT_EQ(l[i], want[i]) << i;
    }
  EXPECT_EQ(l[8].find_first_not_of(' '), std::string::npos);  // an empty line
}

// The prefix counts towards the line length: 10 + 70 fills the 80 columns exactly, which puts the
// value on a line of its own.
TEST_F(ciftbx_Output, PrefixStartsEveryLine) {
  ASSERT_TRUE(pfile_(path));
  ASSERT_TRUE(prefx_("PREFIX--> ", 10));
  pdata_("p");
  pchar_("_a", std::string(70, 'x'));
  pchar_("_b", std::string(10, 'y'));
  const auto l = written();
  for (const auto& s : l) {
    EXPECT_EQ(s.rfind("PREFIX--> ", 0), 0u) << s;
    EXPECT_LE(s.size(), 80u);
  }
  EXPECT_EQ(l[2], "PREFIX--> " + std::string(70, 'x'));
}

// With tab stops on, loop names start in column 5 and the values in columns 9, 25 and 41.
TEST_F(ciftbx_Output, TabStopsSpreadItemsAndLoops) {
  set_tabl_(true);
  set_plzero_(true);
  ASSERT_TRUE(pfile_(path));
  pdata_("s");
  pnumd_("_cell_length_a", 5.4307, 0.00023);
  ploop_("_l");
  ploop_("_x");
  ploop_("_y");
  pchar_("", "C1");
  pnumd_("", 0.12345, 0.0002);
  pnumd_("", -0.5, 0.01);
  const auto l = written();
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[1], "_cell_length_a                  5.4307(2)");
  EXPECT_EQ(l[3], "    _l");
  EXPECT_EQ(l[6], "        C1              0.1235(2)       -0.500(10)");
}

// Output is held back until close_, so a run that stops halfway leaves the older file intact.
TEST_F(ciftbx_Output, ReplacesAnOlderFileOnlyWhenComplete) {
  cift::write_temp("out.cif", "old contents\n");
  ASSERT_TRUE(pfile_(path));
  pdata_("new");
  EXPECT_EQ(cift::read_file(path), "old contents\n");
  close_();
  EXPECT_EQ(cift::read_file(path), "data_new\n");
}

TEST_F(ciftbx_Output, UnwritableFileIsAnError) {
  // Throws, whereas ocif_ answers a missing input file with false.
  EXPECT_THROW(pfile_("/nonexistent-dir/x.cif"), std::exception);
}

TEST_F(ciftbx_Output, PositionSettingsApplyToOneItem) {
  ASSERT_TRUE(pfile_(path));
  pdata_("p");
  set_pposnam_(3);
  set_pposval_(40);
  pchar_("_placed", "v");
  pchar_("_next", "w");  // the settings were used up
  // The value fills columns 30 to 39, so the opening quote goes into column 29 and the closing one
  // into 40.
  set_pposval_(30);
  set_pposend_(39);
  pchar_("_field", "ab");  // padded to fill columns 30 to 39, so quoted
  set_pquote_("\"");
  pchar_("_dq", "x");
  // A semicolon asks for a text field even where quotes would do.
  set_pquote_(";");
  pchar_("_tf", "in a text field");
  const auto l = written();
  EXPECT_EQ(l[1], "  _placed" + std::string(30, ' ') + "v");
  EXPECT_EQ(l[2], "_next w");
  EXPECT_EQ(l[3], "_field" + std::string(22, ' ') + "'ab        '");
  EXPECT_EQ(l[4], "_dq \"x\"");
  EXPECT_EQ(l[5], "_tf");
  EXPECT_EQ(l[6], "; in a text field");
  EXPECT_EQ(l[7], ";");
}

TEST_F(ciftbx_Output, PrefixWarnings) {
  ASSERT_TRUE(pfile_(path));
  prefx_("a very long prefix", 40);
  EXPECT_TRUE(warned("Output prefix may force line overflow"));
  prefx_("x", 200);
  EXPECT_TRUE(warned("Prefix string truncated"));
  // A length of 0 takes the prefix away again, so the header below is written bare.
  prefx_("", 0);
  pdata_("np");
  EXPECT_EQ(written().back(), "data_np");
}
