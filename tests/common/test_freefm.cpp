// The free-format line parser.
#include "common/blkdat.hpp"
#include "common/freefm.hpp"
#include "common/line_rules.hpp"

#include <cmath>
#include <span>

#include <gtest/gtest.h>

namespace {

vq::ParsedLine parse(const std::string& line) {
  vq::ParsedLine pl;
  pl.line = line;
  vq::freefm(pl);
  return pl;
}

TEST(Freefm, BlankAndCellLines) {
  auto pl = parse("   ");
  EXPECT_EQ(pl.nnum, 0);
  EXPECT_EQ(pl.nword, 0);

  pl = parse("CELL 5.0 6 7.5 90 90.0 120");
  EXPECT_EQ(pl.nword, 1);
  EXPECT_EQ(pl.word[0], "CELL");
  ASSERT_EQ(pl.nnum, 6);
  EXPECT_DOUBLE_EQ(pl.num[2], 7.5);
  EXPECT_DOUBLE_EQ(pl.num[5], 120.0);
  EXPECT_DOUBLE_EQ(pl.num[6], 0.0);
}

TEST(Freefm, NumbersAndWordsAreKeptApart) {
  auto pl = parse("ATOM 1 C1");
  EXPECT_EQ(pl.nword, 2);
  EXPECT_EQ(pl.word[1], "C1");
  EXPECT_EQ(pl.nnum, 1);
}

TEST(Freefm, StarredWordsAndCase) {
  auto pl = parse("select *au *1.5 Rho");
  ASSERT_EQ(pl.nword, 4);
  EXPECT_EQ(pl.word[0], "SELECT");
  EXPECT_EQ(pl.star[0], 0);
  EXPECT_EQ(pl.word[1], "AU");
  EXPECT_EQ(pl.word_orig[1], "au");
  EXPECT_EQ(pl.star[1], 1);
  EXPECT_EQ(pl.word[2], "1.5");
  EXPECT_EQ(pl.star[2], 1);
  EXPECT_EQ(pl.word_orig[3], "Rho");
  EXPECT_EQ(pl.nnum, 0);
}

TEST(Freefm, AtMostEightyTokensOfNinetySixCharacters) {
  std::string line;
  for (int i = 1; i <= 85; ++i) {
    if (i % 2) line += 'W';
    line += std::to_string(i);
    line += ' ';
  }
  auto pl = parse(line);
  EXPECT_EQ(pl.nnum + pl.nword, 80);
  EXPECT_EQ(pl.word[39], "W79");
  EXPECT_DOUBLE_EQ(pl.num[39], 80.0);

  pl = parse(std::string(120, 'A'));
  EXPECT_EQ(pl.word[0].size(), 96u);
}

TEST(Isnum, Table) {
  struct Case {
    const char* token;
    bool number;
    double value;
  };
  for (Case c : {Case{"1E5", true, 1e5}, {"1.E5", true, 1e5}, {"-2.5D-3", true, -2.5e-3}, {".5", true, 0.5},
                 {"5.", true, 5.0}, {"+7", true, 7.0}, {"1E", false, 0}, {"1E+", false, 0}, {"E5", false, 0},
                 {".E5", false, 0}, {"1.5.2", false, 0}, {"1,2", false, 0}, {"12A", false, 0}, {"+", false, 0},
                 {"-", false, 0}, {"+INF", true, 1.2e34}, {"-INF", true, -1.2e34}, {"INF", false, 0}}) {
    double v = -99;
    EXPECT_EQ(vq::isnum(c.token, v), c.number) << c.token;
    if (c.number) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.token;
    }
  }
}

TEST(Isnum, LonePointIsAWordWithADebugLine) {
  testing::internal::CaptureStdout();
  auto pl = parse("- . -.");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "INTERNAL VQ DEBUG: Error reading token [.]\nINTERNAL VQ DEBUG: Error reading token [-.]\n");
  EXPECT_EQ(pl.nword, 3);
  EXPECT_EQ(pl.nnum, 0);
}

TEST(Freefm, LowerCaseInfinityThroughTheParser) {
  auto pl = parse("+inf -inf inf");
  ASSERT_EQ(pl.nnum, 2);
  EXPECT_EQ(vq::isinf(pl.num[0]), 1);
  EXPECT_EQ(vq::isinf(pl.num[1]), -1);
  EXPECT_EQ(pl.word[0], "INF");
}

TEST(Isinf, Tolerance) {
  EXPECT_EQ(vq::isinf(1.2e34), 1);
  EXPECT_EQ(vq::isinf(-1.2e34), -1);
  EXPECT_EQ(vq::isinf(1.0e34), 0);
  EXPECT_EQ(vq::isinf(0.0), 0);
  EXPECT_EQ(vq::isinf(1.2e34 * (1 + 5e-8)), 1);
}

TEST(Freefm, SharedRecordEntryPoint) {
  vq::common().ff.line = "READ 2";
  int ierr = 5;
  vq::freefm(0, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(vq::common().ff.word[0], "READ");
  EXPECT_EQ(vq::common().ff.nnum, 1);
}


// The numbers of a parsed line against a reader's table: counts are
// rounded before the test, a missing number reads 0 unless the rule says
// otherwise, NaN never passes, and the first rule broken is the one named.
TEST(NumberRules, FirstNumberOutsideItsRule) {
  using R = vq::NumberRule;
  const R rules[] = {{.position = 1, .name = "N", .lo = 1, .hi = 10, .kind = R::count},
                     {.position = 2, .name = "STEP", .lo = 0, .hi = 1, .above_lo = true},
                     {.position = 3, .name = "OPT", .lo = 5, .hi = 6, .when = R::if_given},
                     {.position = 4, .name = "KEEP", .lo = 5, .hi = 6, .when = R::if_nonzero}};
  struct Case {
    const char* line;
    const char* fault;  // "" for none
  } cases[] = {
      {"X 10.4 0.5", ""},
      {"X 10.5 0.5", "N = 10.5; at least 1, at most 10"},
      {"X 0.5 0.5", ""},
      {"X 3 0", "STEP = 0; above 0, at most 1"},
      {"X 3", "STEP = 0; above 0, at most 1"},
      {"X 3 0.5 5.5 0", ""},
      {"X 3 0.5 0", "OPT = 0; at least 5, at most 6"},
      {"X 3 0.5 5 7", "KEEP = 7; at least 5, at most 6"},
      {"X 1e300 0.5", "N = 1e+300; at least 1, at most 10"},
  };
  for (const Case& c : cases) {
    const auto f = vq::number_fault(parse(c.line), rules);
    EXPECT_EQ(f ? vq::fault_text(*f) : std::string(), c.fault) << c.line;
  }
  vq::ParsedLine nan = parse("X 3 0.5");
  nan.num[0] = std::nan("");
  EXPECT_TRUE(vq::number_fault(nan, rules).has_value());
  const R given{.position = 2, .name = "Y", .lo = 0, .when = R::given};
  const auto f = vq::number_fault(parse("X 3"), std::span(&given, 1));
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(vq::fault_text(*f), "Y is missing");
  // A code with choices: rounded first, then one of them.
  static constexpr double codes[] = {0, 2, 6, -6};
  const R code{.position = 1, .name = "M", .lo = -6, .hi = 6, .kind = R::count, .choices = codes};
  for (const auto& [line, fault] : {std::pair{"X 5.6", ""}, std::pair{"X -6", ""}, std::pair{"X", ""},
                                    std::pair{"X 5", "M = 5; one of 0, 2, 6, -6"}}) {
    const auto fc = vq::number_fault(parse(line), std::span(&code, 1));
    EXPECT_EQ(fc ? vq::fault_text(*fc) : std::string(), fault) << line;
  }
  // A whole number as read: nothing is rounded into the range.
  const R whole{.position = 1, .name = "NX", .lo = 1, .hi = 100, .kind = R::whole};
  for (const auto& [line, fault] :
       {std::pair{"X 2", ""}, std::pair{"X 2.5", "NX = 2.5; a whole number, at least 1, at most 100"},
        std::pair{"X 0.9999", "NX = 0.9999; a whole number, at least 1, at most 100"},
        std::pair{"X 101", "NX = 101; a whole number, at least 1, at most 100"}}) {
    const auto fw = vq::number_fault(parse(line), std::span(&whole, 1));
    EXPECT_EQ(fw ? vq::fault_text(*fw) : std::string(), fault) << line;
  }
}

// Limits that bound a range: equal ones pass unless the order is strict, a
// 0 leaves an unless_zero range out, a missing number reads 0, and the first
// pair out of order is the one named.
TEST(NumberRules, LimitsOutOfOrder) {
  const vq::NumberOrder orders[] = {
      {.lower = 1, .upper = 2, .lower_name = "RMIN", .upper_name = "RMAX", .unless_zero = true},
      {.lower = 3, .upper = 4, .lower_name = "D1", .upper_name = "D2", .strict = true}};
  struct Case {
    const char* line;
    const char* fault;  // "" for none
  } cases[] = {
      {"X 1 2 0 1", ""},
      {"X 2 2 -1 1", ""},
      {"X 0 2 0 1", ""},
      {"X 1.8 0 0 1", ""},
      {"X 1.8 1 0 1", "RMIN = 1.8 lies above RMAX = 1; the limits are out of order"},
      {"X 1 2 1 1", "D1 = 1 does not lie below D2 = 1; the limits are out of order"},
      {"X 1 2 3 -3", "D1 = 3 lies above D2 = -3; the limits are out of order"},
      {"X 1 2", "D1 = 0 does not lie below D2 = 0; the limits are out of order"},
  };
  for (const Case& c : cases) {
    const auto f = vq::order_fault(parse(c.line), orders);
    EXPECT_EQ(f ? vq::fault_text(*f) : std::string(), c.fault) << c.line;
  }
  EXPECT_FALSE(vq::in_order(std::nan(""), 1.0, orders[1]));
}

// Numbers written against each other, as a value that fills its fixed
// field leaves them, are told from numbers and words.
TEST(Freefm, NumbersThatRunTogether) {
  for (const char* t : {"-3-11.0305", "2-1", "1.5E-3-2.0", "0.5-0.25-0.125", "-9999-9999"})
    EXPECT_TRUE(vq::runs_together(t)) << t;
  for (const char* t : {"-11.0305", "1.5E-3", "1D+02", "C(1)-H(1)", "-X", "1-", "2-A", "--1", "", "CHFW"})
    EXPECT_FALSE(vq::runs_together(t)) << t;
  EXPECT_EQ(vq::run_together_word(parse("U CHFW CHFW CSZD -1 -3-11.0305 9.6902")), "-3-11.0305");
  EXPECT_EQ(vq::run_together_word(parse("U CHFW CHFW CSZD -1 -3 -11.0305 9.6902")), "");
}

// A card that reads its numbers by their order stops on a word among them:
// the first word its own words do not take, as typed and shown with the
// bytes a copy from another program pastes (a no-break space, C2 A0 in
// UTF-8, of which the line reader leaves A0).  The tokens keep their order.
TEST(Freefm, WordsWhereNumbersStand) {
  const auto none = [](const std::string&, int) { return false; };
  const vq::ParsedLine w = parse("WEIGHT 0.1 0 0 0 O 0.3333");
  EXPECT_EQ(vq::stray_word(w, 2, none), 2);
  EXPECT_EQ(w.ntok, 7);
  int i = 0;
  EXPECT_TRUE(vq::token_is_word(w, 5, i));
  EXPECT_EQ(i, 2);
  EXPECT_FALSE(vq::token_is_word(w, 6, i));
  EXPECT_EQ(i, 5);
  EXPECT_EQ(vq::stray_word(parse("WEIGHT 0.1 0 0 0 0 0.3333"), 2, none), 0);
  const auto print_words = [](const std::string& x, int) { return x == "SINTHL" || x == "OBS"; };
  EXPECT_EQ(vq::stray_word(parse("PRINT *SINTHL 0 2 OBS 0 1O"), 2, print_words), 4);
  EXPECT_EQ(vq::shown_word("\xA0" "0.3333"), "<A0>0.3333");
  EXPECT_EQ(vq::number_word_text("O"), "\"O\" is no number");
  EXPECT_EQ(vq::number_word_text("11,798466"), "\"11,798466\" is no number (the decimal mark is a point)");
  EXPECT_EQ(vq::number_word_text("\xA0" "0.3333"),
            "\"<A0>0.3333\" is no number (it holds a character that the reader takes for no blank, such as a "
            "no-break space)");
}

}  // namespace
