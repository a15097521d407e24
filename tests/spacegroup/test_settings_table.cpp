// Accessors of the settings table.
#include <gtest/gtest.h>

#include "spacegroup/settings_table.hpp"

using namespace vq::sg;

namespace {
std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
// Returns the first matching row, counted from 1, or 0 if there is none. Hall symbols repeat: "P
// 2y" stands in rows 5 and 6, and this gives 5. The table holds the symbols without padding, so
// hall must have no trailing blanks.
int row_of(std::string_view hall) {
  for (int n = 1; n <= sgdata(); ++n)
    if (sg_data[n - 1].hall == hall) return n;
  return 0;
}
}  // namespace

TEST(SettingsTable, FirstAndLastRows) {
  EXPECT_EQ(sgdata(), 654);
  EXPECT_EQ(sghallsymbol(1), "P 1           ");
  EXPECT_EQ(sghmsymbol2(1), "P 1       ");
  EXPECT_EQ(sgnum(1), 1);
  EXPECT_EQ(trim(sghallsymbol(654)), "-I 4bd 2c 3");
  EXPECT_EQ(trim(sghmsymbol2(654)), "I a -3 d");
  EXPECT_EQ(sgnum(654), 230);
  EXPECT_EQ(trim(sgschoenflies(654)), "Oh^10");
}

TEST(SettingsTable, MonoclinicShortFormRows) {
  EXPECT_EQ(trim(sghallsymbol(5)), "P 2y");
  EXPECT_EQ(trim(sghallsymbol(6)), "P 2y");
  EXPECT_EQ(trim(sghmsymbol2(5)), "P 1 2 1");
  EXPECT_EQ(trim(sghmsymbol2(6)), "P 2");
  EXPECT_EQ(trim(sghmsymbol1(5)), "P121:b");
  EXPECT_EQ(trim(sghmsymbol1(6)), "P2:b");
}

TEST(SettingsTable, OriginChoiceCodes) {
  EXPECT_EQ(trim(sghmsymbol1(301)), "Pnnn:1");
  EXPECT_EQ(sgset(301), 1);
  EXPECT_EQ(trim(sghmsymbol1(302)), "Pnnn:2");
  EXPECT_EQ(sgset(302), 2);
  EXPECT_EQ(trim(sghmsymbol1(308)), "Pncb:1cab");
  // The digit after the colon does not settle the code: "Pncb:1cab" has a 1 there and still gives
  // 0.
  EXPECT_EQ(sgset(308), 0);
}

TEST(SettingsTable, GeneralPositionCounts) {
  const std::pair<const char*, int> cases[] = {{"-F 4 2 3", 192}, {"F 2 2", 16}, {"R 3", 3}, {"P 3*", 3},
                                               {"C 1", 1},        {"-C 1", 2},    {"-P 2ybc", 4}};
  for (const auto& [hall, mult] : cases) {
    const int n = row_of(hall);
    ASSERT_GT(n, 0) << hall;
    EXPECT_EQ(sgmult(n), mult) << hall;
  }
}

TEST(SettingsTable, TextsAreCutOrPadded) {
  // A row without a Schoenflies symbol gives six blanks, not an empty string.
  EXPECT_EQ(sgschoenflies(2), "      ");
  EXPECT_EQ(sgschoenflies(4), "      ");
  const int n = row_of("-P 2ybc");
  // The symbol has 7 characters, so 73 blanks fill it up to 80.
  EXPECT_EQ(sghallsymbol(n, 80), "-P 2ybc" + std::string(73, ' '));
  EXPECT_EQ(sghallsymbol(n, 80).substr(14), std::string(66, ' '));
  EXPECT_EQ(sghallsymbol(n, 5), "-P 2y");
  EXPECT_EQ(sghmsymbol2(n, 3), "P 1");
}

TEST(SettingsTable, RowOutsideTheTableIsEmpty) {
  EXPECT_EQ(sghallsymbol(0), std::string(14, ' '));
  EXPECT_EQ(sgnum(655), 0);
  EXPECT_EQ(sgmult(-3), 0);
}

TEST(SettingsTable, RowsAreOrderedByNumber) {
  // Neighbouring rows may share a number, as the settings of one group do, so the test is "not
  // greater" rather than "less".
  for (int n = 2; n <= sgdata(); ++n) EXPECT_LE(sgnum(n - 1), sgnum(n)) << n;
  for (int n = 1; n <= sgdata(); ++n) {
    // 14 and 10 are the default widths of the accessors; a longer symbol would be cut when read
    // without a length.
    EXPECT_LE(sg_data[n - 1].hall.size(), 14u);
    EXPECT_LE(sg_data[n - 1].hm_short.size(), 10u);
  }
}
