// Scratch copy, tokenizer and number conversion.
#include <cmath>

#include "cif_test_util.hpp"

using namespace vq::cif;
using cift::Toolbox;

namespace {

// One token as type_() and strg_() report it straight after a successful find_.
struct Tok {
  std::string type, text;
};

// The tokens of the first block, read one by one after its header.
std::vector<Tok> tokens() {
  // The block has to be entered with data_ before find_ can walk it. A failure is recorded with
  // EXPECT_TRUE because the ASSERT macros return without a value and would not compile in a
  // function that returns a vector.
  std::vector<Tok> r;
  EXPECT_TRUE(data_(""));
  std::string text;
  while (find_("", "", text)) r.push_back({type_(), strg_()});
  return r;
}

}  // namespace

using ciftbx_Input = Toolbox;

// The input lines give 2, 3, 5, 7, 2 and 2 tokens, 21 in all; data_next ends the block and is not
// delivered.
TEST_F(ciftbx_Input, TokenKindsAndQuotes) {
  open_text(
      "data_t loop_ _v\n"
      "'it''s' 'a'b' \"x y\" #comment here\n"
      "DATA_x Loop_ GLOBAL_ ? .\n"
      "+5 -.5 .5 5. + 1.2.3 a#b\n"
      ";text line\n;\n"
      "_name value\ndata_next\n");
  auto t = tokens();
  // Fatal on purpose: the checks below index up to t[20].
  ASSERT_EQ(t.size(), 21u);
  EXPECT_EQ(t[0].type, "loop");
  EXPECT_EQ(t[1].type, "name");
  // A quote mark closes a string only before a blank or the line end, so the doubled quote stays
  // doubled and the one inside a'b is plain text.
  EXPECT_EQ(t[2].text, "it''s");
  EXPECT_EQ(t[2].type, "char");
  EXPECT_EQ(t[3].text, "a'b");
  EXPECT_EQ(t[4].text, "x y");
  // These are the kinds of t[5] to t[16]. Keywords count only in lower case, so DATA_x, Loop_ and
  // GLOBAL_ are char. A lone point or plus sign is still numb, while 1.2.3 is char.
  const char* kinds[] = {"char", "char", "char", "null", "numb", "numb", "numb", "numb", "numb", "numb", "char", "char"};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(t[5 + i].type, kinds[i]) << t[5 + i].text;
  // A # inside a word does not start a comment.
  EXPECT_EQ(t[16].text, "a#b");
  EXPECT_EQ(t[17].type, "text");
  EXPECT_EQ(t[17].text, " text line");
  EXPECT_EQ(t[18].type, "text");  // the closing semicolon line
  EXPECT_EQ(t[19].type, "name");
  EXPECT_EQ(t[20].text, "value");
}

// The warning names the line, and the line is kept for the programs that
// must refuse such a file (the first one; none in a closed quote, a text
// field or a comment, and none in the next file opened).
TEST_F(ciftbx_Input, UnclosedQuoteWarnsAndEndsWithTheLine) {
  open_text("data_q _c 'it's closed'\n_t\n;\n'in a text field\n;\n_d x # 'in a comment\n_a 'open string\n_b \"next\n");
  EXPECT_EQ(quoterec_(), 0);
  ASSERT_TRUE(data_(""));
  EXPECT_TRUE(warned("Quoted string not closed"));
  EXPECT_TRUE(warned("data_q line:      7"));
  EXPECT_EQ(quoterec_(), 7);
  std::string v;
  ASSERT_TRUE(char_("_a", v));
  EXPECT_EQ(v, "open string");
  ASSERT_TRUE(char_("_b", v));
  EXPECT_EQ(v, "next");
  EXPECT_EQ(quoterec_(), 7);
  open_text("data_q _a 'closed'\n");
  ASSERT_TRUE(data_(""));
  EXPECT_EQ(quoterec_(), 0);
}

// Each size is written and read back through a fresh toolbox, checking both the order of the
// values and the line number each is reported on.
TEST_F(ciftbx_Input, ScratchPagesAndAppend) {
  auto make = [](int n, const std::string& tag) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += tag + std::to_string(i) + "\n";
    return s;
  };
  // 64 lines fill one record, a 65th starts the next; all come back in order.
  for (int n : {0, 1, 64, 65, 700}) {
    ciftbx_init();
    init_(1, 2, 3, 0);
    ASSERT_TRUE(ocif_(cift::write_temp("p.cif", "data_p loop_ _v\n" + make(n, "L"))));
    EXPECT_EQ(recend_(), n + 1);
    ASSERT_TRUE(data_(""));
    std::string v;
    for (int i = 1; i <= n; ++i) {
      ASSERT_TRUE(char_("_v", v));
      ASSERT_EQ(v, "L" + std::to_string(i));
      ASSERT_EQ(recn_(), i + 1);
    }
    EXPECT_FALSE(loop_()) << n;
  }
  ciftbx_init();
  init_(1, 2, 3, 0);
  ASSERT_TRUE(ocif_(cift::write_temp("e.cif", "")));
  // An empty file opens successfully; it just has no lines and no block.
  EXPECT_EQ(recend_(), 0);
  EXPECT_FALSE(data_(""));
  // Appending a file behind 100 lines continues the numbering.
  ciftbx_init();
  init_(1, 2, 3, 0);
  ASSERT_TRUE(ocif_(cift::write_temp("a.cif", "data_a loop_ _v\n" + make(99, "A"))));
  // Must be set before the second ocif_, which then adds its lines behind those already held: 1 +
  // 99 and 1 + 29 make 130.
  set_append_(true);
  ASSERT_TRUE(ocif_(cift::write_temp("b.cif", "data_b loop_ _w\n" + make(29, "B"))));
  EXPECT_EQ(recend_(), 130);
  set_recbeg_(1);
  ASSERT_TRUE(data_("b"));
  std::string v;
  for (int i = 1; i <= 29; ++i) {
    ASSERT_TRUE(char_("_w", v));
    ASSERT_EQ(v, "B" + std::to_string(i));
  }
  ASSERT_TRUE(data_("a"));
  for (int i = 1; i <= 99; ++i) {
    ASSERT_TRUE(char_("_v", v));
    ASSERT_EQ(v, "A" + std::to_string(i));
  }
}

// With line_ at its start value of 255, a 300-character line is cut to 255 without a warning; with
// line_ at 80, an 81-character line does warn.
TEST_F(ciftbx_Input, LongLinesAreCutAndWarnedAgainstLine) {
  const std::string longline(300, 'x');
  open_text("data_l _v\n" + longline + "\n");
  EXPECT_FALSE(warned("Input line length exceeds line_"));
  ASSERT_TRUE(data_(""));
  std::string v;
  ASSERT_TRUE(char_("_v", v));
  EXPECT_EQ(v, longline.substr(0, 255));
  ciftbx_init();
  // The message unit has to be passed again after ciftbx_init, or warned() would have nothing to
  // search.
  init_(1, 2, 3, msgunit);
  set_line_(80);
  open_text(std::string(81, 'y') + "\n");
  EXPECT_TRUE(warned("Input line length exceeds line_"));
  set_line_(256);
  // A line_ of 256 is above the buffer size: ocif_ returns false and also sets the error state,
  // unlike the plain false for a missing file.
  EXPECT_FALSE(ocif_(cift::write_temp("t2.cif", "x\n")));
  EXPECT_TRUE(lstop_());
  EXPECT_NE(errmess_().find("Input line_ value > MAXBUF"), std::string::npos);
}

TEST_F(ciftbx_Input, MissingFileIsFalseWithoutError) {
  EXPECT_FALSE(ocif_("/nonexistent/file.cif"));
  EXPECT_FALSE(lstop_());
}

// In the first line the tab is in column 3 and fills to 8, so X is in column 9. In the second, the
// tabs run from 4 to 8 and from 9 to 16, so Y is in 17.
TEST_F(ciftbx_Input, TabExpansion) {
  // A tab at column 8 ends there; one at column 9 runs to column 16.
  open_text("data_t\n_a\tX\n_bb\t\tY\n_cccccc\tZ\n");
  ASSERT_TRUE(data_(""));
  std::string v;
  ASSERT_TRUE(char_("_a", v));
  EXPECT_EQ(posval_(), 9);
  ASSERT_TRUE(char_("_bb", v));
  EXPECT_EQ(posval_(), 17);
  ASSERT_TRUE(char_("_cccccc", v));
  EXPECT_EQ(posval_(), 9);  // tab in column 8
}

// A negative su stands for a number written without one. The fields after numb are checked only
// where numb is true.
struct NumCase {
  const char* text;
  bool numb;
  double value, su;
  int esddig;
  bool lzero;
};

// All cases go into one block as _v1, _v2 and so on. The su counts in units of the last written
// digit, scaled by the exponent: in 1.5E3(2) it is 2 * 0.1 * 1000 = 200.
TEST_F(ciftbx_Input, NumbersWithStandardUncertainties) {
  const NumCase cases[] = {
      {"1.234(5)", true, 1.234, 0.005, 1, false},
      {"1234(5)", true, 1234, 5, 1, false},
      {"1.5E3(2)", true, 1500, 200, 1, false},
      {"-0.25", true, -0.25, -1, 0, true},
      {"0.0012(3)", true, 0.0012, 0.0003, 1, true},
      {"1.2346(2)", true, 1.2346, 0.0002, 1, false},
      {"1.23456(19)", true, 1.23456, 0.00019, 2, false},
      {"1.5E3", true, 1500, -1, 0, false},
      {"1.5-3", true, 0.0015, -1, 0, false},
      {"1.5E-3", true, 0.0015, -1, 0, false},   // an exponent letter takes a sign
      {"1.5e+3", true, 1500, -1, 0, false},
      {"123E-12(5)", true, 123e-12, 5e-12, 1, false},
      {"5.", true, 5, -1, 0, false},
      {".5", true, 0.5, -1, 0, false},
      {"+5", true, 5, -1, 0, false},
      {"1e999", true, 1e306, -1, 0, false},
      {"E5", false, 0, -1, 0, false},
      {"1.2.3", false, 0, -1, 0, false},
      {"(5)", false, 0, -1, 0, false},
      {"1.5E--3", false, 0, -1, 0, false},
      {"+-", false, 0, -1, 0, false},
  };
  std::string text = "data_n\n";
  int i = 0;
  for (const auto& c : cases) text += "_v" + std::to_string(++i) + " " + c.text + "\n";
  open_text(text);
  ASSERT_TRUE(data_(""));
  i = 0;
  for (const auto& c : cases) {
    // The value -99 occurs in no case, so an su that numd_ leaves alone can be told from one it
    // sets.
    double v = -99, s = -99;
    const bool ok = numd_("_v" + std::to_string(++i), v, s);
    EXPECT_EQ(ok, c.numb) << c.text;
    if (!ok || !c.numb) continue;
    EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-15) << c.text;
    if (c.su < 0) {
      EXPECT_EQ(s, -99) << c.text;  // left as the caller set it
    } else {
      EXPECT_NEAR(s, c.su, c.su * 1e-12) << c.text;
    }
    EXPECT_EQ(esddig_(), c.esddig) << c.text;
    EXPECT_EQ(lzero_(), c.lzero) << c.text;
  }
  // Comes from 1e999, whose value is held at 1e306.
  EXPECT_TRUE(warned("Exponent overflow in numeric input"));
}

TEST_F(ciftbx_Input, NameTools) {
  EXPECT_EQ(lastnb("ab \t "), 2);
  // The result is a position counted from 1, and a string of blanks gives 1 rather than 0.
  EXPECT_EQ(lastnb("   "), 1);
  // Only the first word is lowered, and the result is padded with blanks beyond the 19 characters
  // passed in.
  EXPECT_EQ(caselo("_Cell_Length_A Word").substr(0, 20), "_cell_length_a Word ");
  std::string cat;
  int len = 0;
  excat("_atom_site.fract_x", cat, len);
  EXPECT_EQ(cat, "atom_site");
  EXPECT_EQ(len, 9);
  // Without a point there is no category: the string is empty, yet its length is given as 1.
  excat("_cell_length_a", cat, len);
  EXPECT_EQ(cat, "");
  EXPECT_EQ(len, 1);
}
