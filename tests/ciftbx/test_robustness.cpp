// Malformed input never crashes the toolbox: random damage to a valid CIF
// (fixed seed) is read block by block and item by item; every file either
// reads cleanly or records an error with a line inside the file.
#include <random>

#include "cif_test_util.hpp"

using namespace vq::cif;
using ciftbx_Robust = cift::Toolbox;

namespace {

// A valid file with a bit of each construct: a loop, a text field, quotes, a tab, a save frame, a
// global_ section and two blocks.
const std::string base =
    "data_first\n_cell_length_a 5.4307(2)\n_name 'it''s'\n_text\n;line one\n\tline two\n;\n"
    "loop_\n_atom_site_label\n_atom_site_fract_x\n_atom_site_fract_y\nC1 0.1(2) -0.5\nO1 .2 1.5E-3\n"
    "# comment\nsave_frame\n_in_frame \"quoted value\"\nsave_\nglobal_\n_g 1\ndata_second\n_x ?\n_y .\n";

// The last entry only holds a place: the test inserts longword for it, so it must stay last.
const char* pieces[] = {";", "'", "\"", "_", "loop_", "data_", "save_", "global_", "#", "\t", " ", "\n",
                        "(", ")", "1.5E", "?", ".", "_dup", "data_first", "(a 300-character word)"};

}  // namespace

TEST_F(ciftbx_Robust, DamagedFilesAreReadOrRejectedWithALine) {
  // With a fixed seed and plain remainders of mt19937 the same damage is produced on every
  // platform; the standard distributions may differ between libraries.
  std::mt19937 rng(20261216);
  const std::string longword(300, 'x');
  int rejected = 0;
  for (int trial = 0; trial < 400; ++trial) {
    std::string text = base;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
      // The + 1 allows a position at the very end and avoids a remainder by 0 once the text is
      // empty.
      const std::size_t at = rng() % (text.size() + 1);
      switch (rng() % 3) {
        case 0:
          text.erase(at, 1 + rng() % 8);
          break;
        case 1: {
          const std::size_t k = rng() % std::size(pieces);
          text.insert(at, k + 1 == std::size(pieces) ? longword : std::string(pieces[k]));
          break;
        }
        default:
          text.resize(std::min(text.size(), at));  // truncated file
      }
    }
    // An error from the previous trial would otherwise stay set and be counted again.
    ciftbx_init();
    init_(1, 2, 3, 0);
    const std::string path = cift::write_temp("damaged.cif", text);
    ASSERT_TRUE(ocif_(path));
    const int nlines = recend_();
    int blocks = 0;
    // The limit of 20 blocks, like the guards below, keeps a position that fails to advance from
    // hanging the test.
    while (!lstop_() && data_("") && ++blocks < 20) {
      std::vector<std::string> names;
      std::string n;
      while (name_(n)) names.push_back(n);
      for (const auto& name : names) {
        std::string v;
        double d = 0, s = 0;
        test_(name);
        char_(name, v);
        for (int guard = 0; text_() && guard < 10; ++guard) char_(name, v);
        numd_(name, d, s);
        find_(name, "valu", v);
        find_(name, "name", v);
      }
      std::string c;
      for (int guard = 0; cmnt_(c) && guard < 50; ++guard) {
      }
    }
    if (lstop_()) {
      ++rejected;
      EXPECT_GE(errrec_(), 0) << text;
      EXPECT_LE(errrec_(), nlines) << text;
      EXPECT_FALSE(errmess_().empty());
    }
  }
  // Guards against a test that passes because the edits did no harm.
  EXPECT_GT(rejected, 10);  // the damage does produce errors
}
