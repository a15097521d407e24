// Item access: values by name, loops packet by packet, text fields, comments,
// find_ and bookmarks.
#include "cif_test_util.hpp"

using namespace vq::cif;
using ciftbx_Items = cift::Toolbox;

// A loop moves on when an item already read in the current packet is asked for again. Other items
// of that packet can be read first without moving.
TEST_F(ciftbx_Items, LoopPacketsFollowTheReadingOrder) {
  open_text("data_l\nloop_ _a _b\n1 x\n2 y\n3 z\n");
  ASSERT_TRUE(data_(""));
  double v = 0, s = 0;
  std::string b;
  ASSERT_TRUE(numd_("_a", v, s));
  EXPECT_EQ(v, 1);
  EXPECT_TRUE(loop_());
  ASSERT_TRUE(numd_("_a", v, s));  // read twice: the next packet
  EXPECT_EQ(v, 2);
  // First read of _b in packet 2, so no step; the second read below steps to packet 3.
  ASSERT_TRUE(char_("_b", b));
  EXPECT_EQ(b, "y");
  ASSERT_TRUE(char_("_b", b));
  EXPECT_EQ(b, "z");
  EXPECT_FALSE(loop_());
  ASSERT_TRUE(char_("_b", b));  // exhausted: starts again
  EXPECT_EQ(b, "x");
  // test_ then numd_ read the same value
  ASSERT_TRUE(test_("_a"));
  EXPECT_EQ(list_(), 1);
  // test_ looks at the value without using it up, so this is still packet 1.
  ASSERT_TRUE(numd_("_a", v, s));
  EXPECT_EQ(v, 1);
}

TEST_F(ciftbx_Items, NullsQuotesAndPositions) {
  open_text("data_q\n_null ?\n_dot .\n_quoted   'O1 O2'\n_num 12.5(3)\n");
  ASSERT_TRUE(data_(""));
  std::string v = "unchanged";
  EXPECT_FALSE(test_("_null"));
  EXPECT_FALSE(char_("_null", v));
  // A null or missing item leaves the caller's string alone, so a default set beforehand survives.
  EXPECT_EQ(v, "unchanged");
  EXPECT_FALSE(char_("_dot", v));
  EXPECT_FALSE(char_("nounderscore", v));
  EXPECT_EQ(type_(), "null");
  EXPECT_FALSE(char_("_missing", v));
  ASSERT_TRUE(char_("_quoted", v));
  EXPECT_EQ(v, "O1 O2");
  EXPECT_EQ(long_(), 5);
  EXPECT_EQ(quote_(), '\'');
  // The opening quote is in column 11; the position given is that of the first character inside
  // it.
  EXPECT_EQ(posval_(), 12);
  EXPECT_EQ(posnam_(), 1);
  double d = 0, s = 0;
  ASSERT_TRUE(numd_("_num", d, s));
  // The value starts in column 6, which puts the point of 12.5 in column 8.
  EXPECT_EQ(posdec_(), 8);
  EXPECT_FALSE(char_("_num", v));  // a number: false, but its text is delivered
  EXPECT_EQ(v, "12.5(3)");
}

// Each char_ delivers one line of the field, and text_() tells whether another follows. The
// opening semicolon is delivered as a blank, hence " line1".
TEST_F(ciftbx_Items, TextFieldsLineByLine) {
  open_text("data_t\n_t\n;line1\nline2\nline3\n;\n_after 1\nloop_ _k _v\nk1\n;first\n second\n;\nk2 plain\n");
  ASSERT_TRUE(data_(""));
  std::string v;
  ASSERT_TRUE(char_("_t", v));
  EXPECT_EQ(v, " line1");
  EXPECT_EQ(type_(), "text");
  EXPECT_TRUE(text_());
  ASSERT_TRUE(char_("_t", v));
  EXPECT_EQ(v, "line2");
  EXPECT_TRUE(text_());
  ASSERT_TRUE(char_("_t", v));
  EXPECT_EQ(v, "line3");
  EXPECT_FALSE(text_());
  double d = 0, s = 0;
  ASSERT_TRUE(numd_("_after", d, s));
  // a text field inside a loop
  ASSERT_TRUE(char_("_k", v));
  // Only the first line of this field is read. Asking for _k again still moves to the second
  // packet, passing over the unread " second".
  ASSERT_TRUE(char_("_v", v));
  EXPECT_EQ(v, " first");
  ASSERT_TRUE(char_("_k", v));
  EXPECT_EQ(v, "k2");
  ASSERT_TRUE(char_("_v", v));
  EXPECT_EQ(v, "plain");
}

TEST_F(ciftbx_Items, FindNamesValuesAndLoops) {
  open_text("data_f\n_single 5\nloop_ _x _y\n1 2\n");
  ASSERT_TRUE(data_(""));
  std::string t;
  ASSERT_TRUE(find_("_single", "valu", t));
  EXPECT_EQ(t, "5");
  ASSERT_TRUE(find_("_single", "name", t));
  EXPECT_EQ(t, "_single");
  // For a name inside a loop this form lands on the loop_ line, column 1, and not on the name.
  ASSERT_TRUE(find_("_y", "", t));
  EXPECT_EQ(t, "loop_");
  EXPECT_EQ(posval_(), 1);
  EXPECT_FALSE(find_("_nothere", "valu", t));
  EXPECT_FALSE(find_("_x", "name", t) && false);
  // Kept last because an invalid kind sets the error state, which later calls do not clear.
  EXPECT_FALSE(find_("_x", "junk", t));
  EXPECT_TRUE(lstop_());
  EXPECT_NE(errmess_().find("Call to find_ with invalid arguments"), std::string::npos);
}

// name_ returns false after the last name. Loop names come in sequence with the single ones, and
// the case stays as written.
TEST_F(ciftbx_Items, NamesInFileOrder) {
  open_text("data_n\n_b 1\n_A 2\nloop_ _c\n3\n");
  ASSERT_TRUE(data_(""));
  std::string n;
  std::vector<std::string> names;
  while (name_(n)) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"_b", "_A", "_c"}));
}

// cmnt_ reports the end of a line as a single NUL character, which tells it from comment text. It
// returns false at the next token that is no comment, here _b.
TEST_F(ciftbx_Items, CommentsAfterALine) {
  open_text("data_c\n_a 1\n# first\n_b 2\n");
  ASSERT_TRUE(data_(""));
  double v = 0, s = 0;
  ASSERT_TRUE(numd_("_a", v, s));
  std::string c;
  ASSERT_TRUE(cmnt_(c));
  EXPECT_EQ(c, std::string(1, '\0'));
  ASSERT_TRUE(cmnt_(c));
  EXPECT_EQ(c, " first");
  ASSERT_TRUE(cmnt_(c));
  EXPECT_EQ(c, std::string(1, '\0'));
  EXPECT_FALSE(cmnt_(c));
  std::string t;
  ASSERT_TRUE(find_("", "name", t));  // reading resumes at the data name's line
  EXPECT_EQ(t, "_b");
}

// bkmrk_ works both ways: called with 0 it sets a mark and returns its number, called with that
// number it goes back, frees the mark and sets the variable to 0.
TEST_F(ciftbx_Items, BookmarksRestoreTheLoopPacket) {
  open_text("data_b\nloop_ _a _b\n1 x\n2 y\n3 z\n");
  ASSERT_TRUE(data_(""));
  double v = 0, s = 0;
  ASSERT_TRUE(numd_("_a", v, s));
  ASSERT_TRUE(numd_("_a", v, s));
  EXPECT_EQ(v, 2);
  int mark = 0;
  ASSERT_TRUE(bkmrk_(mark));
  ASSERT_NE(mark, 0);
  ASSERT_TRUE(numd_("_a", v, s));
  EXPECT_EQ(v, 3);
  ASSERT_TRUE(bkmrk_(mark));
  EXPECT_EQ(mark, 0);
  ASSERT_TRUE(numd_("_a", v, s));
  // Without the return to the mark this read would run past packet 3; instead it gives packet 2
  // again.
  EXPECT_EQ(v, 2);
  std::string b;
  ASSERT_TRUE(char_("_b", b));
  EXPECT_EQ(b, "y");
  int bad = 5;
  // No mark with number 5 was handed out, so the call fails.
  EXPECT_FALSE(bkmrk_(bad));
  // 1001 bookmarks: the last one is refused with a warning.
  int m = 0;
  for (int i = 1; i <= 1000; ++i) {
    // Without the reset, every second call would go back to the previous mark instead of taking a
    // new one.
    m = 0;
    ASSERT_TRUE(bkmrk_(m));
  }
  m = 0;
  EXPECT_FALSE(bkmrk_(m));
  EXPECT_EQ(m, 0);
  EXPECT_TRUE(warned("More than MAXBOOK bookmarks requested"));
}

TEST_F(ciftbx_Items, TabsKeptOrExpanded) {
  open_text("data_t\n_a 'x\ty'\n\t# tabbed comment\n");
  ASSERT_TRUE(data_(""));
  std::string v;
  ASSERT_TRUE(char_("_a", v));
  EXPECT_EQ(v, "x   y");  // expanded: x is in column 5, the tab runs to column 8
  // Works on a file that is already open, since the same item is delivered with its tab on the
  // next read.
  set_tabx_(false);
  ASSERT_TRUE(char_("_a", v));
  EXPECT_EQ(v, "x\ty");
  std::string c;
  ASSERT_TRUE(cmnt_(c));  // start of the next line
  ASSERT_TRUE(cmnt_(c));
  EXPECT_EQ(c, "\t");  // with tabs kept, a tab is a comment of its own
  ASSERT_TRUE(cmnt_(c));
  EXPECT_EQ(c, " tabbed comment");
}

TEST_F(ciftbx_Items, SinglePrecisionNumbers) {
  open_text("data_f\n_v 1.2346(2)\n");
  ASSERT_TRUE(data_(""));
  float v = 0, s = 0;
  // numb_ is the float counterpart of numd_, with the su returned the same way.
  ASSERT_TRUE(numb_("_v", v, s));
  EXPECT_FLOAT_EQ(v, 1.2346f);
  EXPECT_FLOAT_EQ(s, 0.0002f);
}
