// String tools, command-line ids, vqopen and site-symmetry codes.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/strtools.hpp"
#include "common/words.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

TEST(Case, OnlyAsciiLettersWithinTheTrimmedLength) {
  std::string s = "aBc-9 \xe9z  ";
  vq::ucstr(s);
  EXPECT_EQ(s, "ABC-9 \xe9Z  ");
  vq::lcstr(s);
  EXPECT_EQ(s, "abc-9 \xe9z  ");
  std::string t = "a.b.c";
  vq::chchar(t, '.', '_');
  EXPECT_EQ(t, "a_b_c");
}

TEST(Lengths, TrimmedFirstAndWordLengths) {
  EXPECT_EQ(vq::lenstr("AB  "), 2);
  EXPECT_EQ(vq::ils("    "), 0);
  EXPECT_EQ(vq::ifs("  A "), 3);
  EXPECT_EQ(vq::ifs("   "), 0);
  EXPECT_EQ(vq::lennbl(" ABC"), 0);
  EXPECT_EQ(vq::lennbl("ABC DEF"), 3);
  EXPECT_EQ(vq::lennbl("ABCDEF"), 6);
}

TEST(Split, Cases) {
  using vq::split;
  // Runs of blanks separate words and never give empty fields.
  EXPECT_EQ(split("  A  B      ", ' ', 10, 8, 1), (Fields{"A", "B"}));
  EXPECT_EQ(split("old,unformatted", ',', 5, 12, 3), (Fields{"OLD", "UNFORMATTED"}));
  EXPECT_EQ(split("A,,B", ',', 5, 12, 3), (Fields{"A", "", "B"}));
  // Text after the last comma, even the blank tail of the field, is one more field.
  EXPECT_EQ(split("A,B   ", ',', 5, 12, 1), (Fields{"A", "B"}));
  EXPECT_EQ(split("A,   ", ',', 5, 12, 1), (Fields{"A", ""}));
  // A separator in the last position adds no field.
  EXPECT_EQ(split("A,B,", ',', 5, 12, 1), (Fields{"A", "B"}));
  // At most nmax fields; the rest of the line is ignored.
  EXPECT_EQ(split("a b c d e f g", ' ', 5, 8, 1), (Fields{"a", "b", "c", "d", "e"}));
  // Fields are cut to their width; without trimming blanks are kept.
  EXPECT_EQ(split("ABCDEFGHIJ,K", ',', 5, 4, 0), (Fields{"ABCD", "K"}));
  EXPECT_EQ(split(" A ,B", ',', 5, 8, 0), (Fields{" A ", "B"}));
  EXPECT_EQ(split("Ab,cD", ',', 5, 8, 5), (Fields{"ab", "cd"}));
  // A TAB separates words like a blank when trimming.
  EXPECT_EQ(split("\tA\t\tB", '\t', 5, 8, 1), (Fields{"A", "B"}));
  // A blank separator cuts at tabs too (the lines of an editor that keeps them).
  EXPECT_EQ(split("WEIGHT\t0.1 \t0.2\r", ' ', 5, 8, 1), (Fields{"WEIGHT", "0.1", "0.2"}));
  EXPECT_EQ(vq::blank_words(" \tA\tBC  D\r"), (std::vector<std::string_view>{"A", "BC", "D"}));
}

TEST(Rmblanks, RemovesBlanksAndStopsOnLongFields) {
  std::string s = " a b  c ";
  vq::rmblanks(s);
  EXPECT_EQ(s, "abc");
  std::string longer(256, 'x');
  testing::internal::CaptureStdout();
  try {
    vq::rmblanks(longer);
    FAIL();
  } catch (const vq::Stop& st) {
    EXPECT_EQ(st.status, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nRmBlanks :: len(op).gt.len(line)\n\n");
}

TEST(Getcmid, IdsFromTheCommandLine) {
  std::string cid = "old", mid = "old";
  const char* none[] = {"prog"};
  vq::set_command_line(1, none);
  vq::getcmid(cid, mid);
  EXPECT_EQ(cid, "");
  EXPECT_EQ(mid, "");

  const char* one[] = {"prog", "nacl1"};
  vq::set_command_line(2, one);
  vq::getcmid(cid, mid);
  EXPECT_EQ(cid, "NACL1");
  EXPECT_EQ(mid, "");

  const char* two[] = {"prog", "abcdefghijkl", "m1"};
  vq::set_command_line(3, two);
  vq::getcmid(cid, mid);
  EXPECT_EQ(cid, "ABCDEFGH");
  EXPECT_EQ(mid, "M1");
}

TEST(SiteSymmetry, CodesAndSymbols) {
  struct Case {
    int code;
    const char* symbol;
  };
  for (Case c : {Case{1, "1"}, {14, "2mm"}, {31, "4/mmm"}, {77, ".m.mm"}, {80, "cyl"}, {93, "4mm"}, {112, "m-3m"}}) {
    std::string s = "junk";
    int code = c.code;
    vq::getsitesymmcode(s, code);
    EXPECT_EQ(s, c.symbol) << c.code;
    EXPECT_EQ(code, c.code);
  }
  for (int bad : {78, 79, 113, -3}) {
    std::string s = "junk";
    int code = bad;
    vq::getsitesymmcode(s, code);
    EXPECT_EQ(s, "") << bad;
    EXPECT_EQ(code, (bad == 78 || bad == 79) ? bad : 0);
  }
  struct Back {
    const char* symbol;
    int code;
  };
  for (Back b : {Back{"2mm", 14}, {"4/mmm", 31}, {"4/mmm  ", 31}, {" NO", 81}, {" C", 82}, {" 4mm", 93},
                 {" xyz", 0}, {"", 0}, {"   ", 0}, {"m-3m", 74}, {" m-3m", 112}, {"nonsense", 0}}) {
    std::string s = b.symbol;
    int code = 0;
    vq::getsitesymmcode(s, code);
    EXPECT_EQ(code, b.code) << "[" << b.symbol << "]";
  }
}

using Vqopen = vqtest::ScratchDir;

TEST_F(Vqopen, NewOnAnExistingFileTakesItOver) {
  put("exists.dat", "old\n");
  EXPECT_EQ(vq::vqopen(20, "exists.dat  ", "NEW", "FORMATTED", 0), 0);
  vq::write_line(20, "new");
  vq::units().close(20);
  EXPECT_EQ(get("exists.dat"), "new\n");
  EXPECT_NE(vq::vqopen(20, "missing.dat", "OLD", "FORMATTED", 0), 0);
  EXPECT_EQ(vq::vqopen(20, "any.dat", "ANYWAY", "FORMATTED", 0), 0);
  // A channel in use is never taken over.
  EXPECT_NE(vq::vqopen(20, "other.dat", "UNKNOWN", "FORMATTED", 0), 0);
}

}  // namespace

// Word splitting of cards read by the set-up and statistics programs.
TEST(Words, ParseAformtIformt) {
  int count = 0, status = 0, value = 0;
  std::vector<int> start, length;
  vq::parse("A,,B  " + std::string(120, 'x'), count, start, length);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(length[1], 0);   // comma where a word would start
  EXPECT_EQ(length[3], 99);  // capped
  std::vector<int> s2, l2;
  vq::parse(std::string(60, ' ') + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22", count, s2, l2);
  EXPECT_EQ(count, 20);
  // Tabs separate words as blanks do.
  vq::parse("\tWEIGHT\t2.03\t 2.05,0.1", count, s2, l2);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(s2, (std::vector<int>{2, 9, 15, 20}));
  EXPECT_EQ(l2, (std::vector<int>{6, 4, 4, 3}));
  vq::iformt("  CELL  -42 x", 7, 5, value, status);  // "  -42"
  EXPECT_EQ(status, 0);
  EXPECT_EQ(value, -42);
  vq::iformt("  CELL  4x2", 9, 3, value, status);
  EXPECT_EQ(status, 1);
  vq::iformt("12", 1, 0, value, status);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(status, 0);
  std::string w;
  vq::aformt("ab cd", 4, 100, w, status);
  EXPECT_EQ(status, 1);
  std::string t = "Mixed Case 1";
  vq::upcase(t);
  EXPECT_EQ(t, "MIXED CASE 1");
  vq::locase(t);
  EXPECT_EQ(t, "mixed case 1");
}
