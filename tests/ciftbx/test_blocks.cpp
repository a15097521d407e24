// Data blocks, their index and the errors of malformed input.
#include "cif_test_util.hpp"

using namespace vq::cif;
using ciftbx_Blocks = cift::Toolbox;

// Items that come before any data_ line form a block of their own with an empty name. The search
// for it succeeds and leaves a warning, and both items stay readable.
TEST_F(ciftbx_Blocks, MissingHeaderGivesABlankBlock) {
  open_text("_a 1\n_b 2\n");
  ASSERT_TRUE(data_(""));
  EXPECT_EQ(bloc_(), "");
  EXPECT_TRUE(warned("Data block header missing"));
  double v = 0, s = 0;
  EXPECT_TRUE(numd_("_b", v, s));
  EXPECT_EQ(v, 2);
}

TEST_F(ciftbx_Blocks, NamesAreCaseInsensitiveButKeywordsAreLowerCase) {
  open_text("DATA_abc\n_x 1\ndata_abc\n_y two\ndata_Second\n_z 3\n");
  // The search ignores case, while bloc_ gives the name as the file spells it. Had DATA_abc opened
  // a block, this search would have stopped there, and that block has no _y.
  ASSERT_TRUE(data_("ABC"));
  EXPECT_EQ(bloc_(), "abc");
  std::string v;
  EXPECT_TRUE(char_("_y", v));  // DATA_abc is a value, not a header
  ASSERT_TRUE(data_("second"));
  EXPECT_EQ(bloc_(), "Second");
  // A name that is not found makes data_ return false but records no error, so lstop_ stays false.
  EXPECT_FALSE(data_("nothere"));
  EXPECT_FALSE(lstop_());
}

TEST_F(ciftbx_Blocks, BlankNamesStepThroughBlocksAndHeadRewinds) {
  open_text("data_one\n_a 1\ndata_two\n_a 2\ndata_three\n");
  ASSERT_TRUE(data_(""));
  EXPECT_EQ(bloc_(), "one");
  ASSERT_TRUE(data_(""));
  EXPECT_EQ(bloc_(), "two");
  std::string t;
  // "head" puts the position back before the first block. Without it the next blank search would
  // go on to "three".
  ASSERT_TRUE(find_("", "head", t));
  ASSERT_TRUE(data_(""));
  EXPECT_EQ(bloc_(), "one");
  ASSERT_TRUE(data_(""));
  ASSERT_TRUE(data_(""));
  EXPECT_EQ(bloc_(), "three");
  std::string n;
  EXPECT_FALSE(name_(n));  // a block with no items
  EXPECT_FALSE(data_(""));
}

// A repeated name is a warning and not an error. Reading _c as well shows that the dropped value
// "second" does not shift the items after it.
TEST_F(ciftbx_Blocks, DuplicateItemKeepsTheFirstValue) {
  open_text("data_d\n_a first\n_b x\n_a second\n_c y\n");
  ASSERT_TRUE(data_(""));
  EXPECT_TRUE(warned("Duplicate data item _a"));
  std::string v;
  ASSERT_TRUE(char_("_a", v));
  EXPECT_EQ(v, "first");
  ASSERT_TRUE(char_("_c", v));
  EXPECT_EQ(v, "y");
  EXPECT_FALSE(lstop_());
}

// The rows are (1, 2), (3, x) and (?, 4). One word makes the whole of _m "char", while the null in
// _n leaves that column "numb".
TEST_F(ciftbx_Blocks, LoopColumnTypesMerge) {
  open_text("data_l\nloop_ _n _m\n1 2\n3 x\n? 4\n");
  ASSERT_TRUE(data_(""));
  std::string v;
  double d = 0, s = 0;
  ASSERT_TRUE(test_("_m"));
  EXPECT_EQ(type_(), "char");  // numbers and one bare word
  // The value in the first row is 2, yet numd_ refuses it because the type belongs to the column.
  // The char_ call after it gets x, from the second row.
  EXPECT_FALSE(numd_("_m", d, s));
  EXPECT_TRUE(char_("_m", v));
  EXPECT_EQ(v, "x");
  ASSERT_TRUE(test_("_n"));
  EXPECT_EQ(type_(), "numb");
}

// Every kind of malformed block is recorded as an error with its line; none crashes.
struct Malformed {
  const char* text;
  const char* error;
  int line;
  // The result expected of data_. It is true for a block that was found but is broken, so a caller
  // has to ask lstop_ as well.
  bool found;
};

TEST_F(ciftbx_Blocks, MalformedInputIsRecordedWithItsLine) {
  const Malformed cases[] = {
      {"data_m\nloop_ _a _b\n1 2\n3 4\n5\n_c 1\n", "Item miscount in loop", 6, true},
      {"data_m\n_a\nloop_ _b\n1\n", "Illegal tag/value construction", 3, true},
      {"data_m\n_a _b 1\n", "Illegal tag/value construction", 2, true},
      {"data_m\n_a 1\n_b\n", "Illegal tag/value construction", 3, true},
      {"data_m\n_a 1 2\n", "Illegal tag/value construction", 2, true},
      {"data_m\nloop_ 1 2\n", "Illegal tag/value construction", 2, true},
      {"data_m\n_a\n;text\nnever closed\n", "Unexpected end of data", 4, true},
      {"data_m\nloop_ _a _b\ndata_n\n", "Syntax construction error", 2, true},
      {"save_\n_a 1\n", "Save frame terminator found out of context", 1, false},
  };
  for (const auto& c : cases) {
    // Each case needs a cleared toolbox, since the error of the case before would otherwise still
    // be recorded. The errors are taken from errmess_ here and not from messages().
    ciftbx_init();
    init_(1, 2, 3, 0);
    open_text(c.text);
    EXPECT_EQ(data_(""), c.found) << c.text;
    EXPECT_TRUE(lstop_()) << c.text;
    EXPECT_NE(errmess_().find(c.error), std::string::npos) << c.text << " -> " << errmess_();
    EXPECT_EQ(errrec_(), c.line) << c.text;
    // rfind with position 0 can match only at the start, so this tests the prefix of the message.
    EXPECT_EQ(errmess_().rfind("CIFtbx syntax error >> ", 0), 0u);
    std::string v;
    double d = 0, s = 0;
    EXPECT_FALSE(char_("_a", v));  // reading stops after an error
    EXPECT_FALSE(numd_("_a", d, s));
  }
}

TEST_F(ciftbx_Blocks, UnterminatedSaveFrame) {
  open_text("save_a\n_a 1\nsave_b\n_b 2\n");
  ASSERT_TRUE(data_(""));
  EXPECT_FALSE(lstop_());
  EXPECT_FALSE(data_(""));
  EXPECT_NE(errmess_().find("Prior save frame not terminated"), std::string::npos);
  EXPECT_EQ(errrec_(), 3);
}

TEST_F(ciftbx_Blocks, LimitsAreErrorsNotCrashes) {
  std::string many = "data_big\n";
  // The names _n1 to _n501 all differ, so the table overflows without any duplicates being
  // involved.
  for (int i = 1; i <= 501; ++i) many += "_n" + std::to_string(i) + " 1\n";
  open_text(many);
  EXPECT_TRUE(data_(""));
  EXPECT_NE(errmess_().find("Number of data names > NUMBLOCK"), std::string::npos);
  ciftbx_init();
  init_(1, 2, 3, 0);
  std::string loops = "data_loops\n";
  for (int i = 1; i <= 51; ++i) loops += "loop_ _l" + std::to_string(i) + " 1\n";
  open_text(loops);
  EXPECT_TRUE(data_(""));
  EXPECT_NE(errmess_().find("Number of loop_s > NUMLOOP"), std::string::npos);
  ciftbx_init();
  init_(1, 2, 3, 0);
  std::string wide = "data_wide\nloop_\n";
  for (int i = 1; i <= 51; ++i) wide += "_w" + std::to_string(i) + "\n";
  // One value is far too few for 51 columns, but the message must name the column limit and not a
  // miscount.
  open_text(wide + "1\n");
  EXPECT_TRUE(data_(""));
  EXPECT_NE(errmess_().find("Items per loop packet > NUMITEM"), std::string::npos);
}

TEST_F(ciftbx_Blocks, SaveFramesAndGlobalBlocks) {
  // Stepping with a blank name visits the global block, d and each save frame in file order, as
  // blocks of their own. The block d ends where save_frame1 starts.
  open_text("global_\n_g 1\ndata_d\nsave_frame1\n_a 1\nsave_\nsave_frame2\n_b 2\nsave_\n");
  ASSERT_TRUE(data_(""));
  EXPECT_TRUE(glob_());
  ASSERT_TRUE(data_(""));
  EXPECT_EQ(bloc_(), "d");
  ASSERT_TRUE(data_(""));
  EXPECT_TRUE(save_());
  EXPECT_EQ(bloc_(), "frame1");
  ASSERT_TRUE(data_(""));
  EXPECT_EQ(bloc_(), "frame2");
  double v = 0, s = 0;
  EXPECT_TRUE(numd_("_b", v, s));
  // Only the current block is searched: _a belongs to frame1 and is not seen from frame2.
  EXPECT_FALSE(numd_("_a", v, s));
  EXPECT_FALSE(data_(""));
  EXPECT_FALSE(lstop_());
}

TEST_F(ciftbx_Blocks, PurgeForgetsTheInput) {
  open_text("data_p\n_a 1\n");
  ASSERT_TRUE(data_(""));
  purge_();
  EXPECT_FALSE(data_(""));
}

TEST_F(ciftbx_Blocks, DuplicateBlockNamesOnInput) {
  open_text("data_same\n_v 1\ndata_same\n_v 2\n");
  double v = 0, s = 0;
  ASSERT_TRUE(data_("same"));
  ASSERT_TRUE(numd_("_v", v, s));
  EXPECT_EQ(v, 1);  // a named search finds the first
  ASSERT_TRUE(data_(""));
  ASSERT_TRUE(numd_("_v", v, s));
  EXPECT_EQ(v, 2);  // stepping on reaches the second
}

TEST_F(ciftbx_Blocks, HeterogeneousLoopAndDictionaryFreeCategories) {
  // With no dictionary loaded, the category is the part of the name before the dot. Mixing two of
  // them in a loop only warns, and the values can still be read.
  open_text("data_h\nloop_ _atom_site.label _cell.length_a\nC1 5\n");
  ASSERT_TRUE(data_(""));
  EXPECT_TRUE(warned("Heterogeneous categories in loop cell vs atom_site"));
  std::string v;
  ASSERT_TRUE(char_("_atom_site.label", v));
  EXPECT_EQ(diccat_(), "atom_site");
}
