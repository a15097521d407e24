// Numbers with standard uncertainties as written: digits of the su, decimal
// places, exponents, values without su, and the decimal-point column.
#include <cmath>

#include "cif_test_util.hpp"

using namespace vq::cif;

namespace {

// Settings are made after the base SetUp so that they hold for the test. With tabl_ off, one blank
// separates name and value.
struct ciftbx_Numbers : cift::Toolbox {
  std::string path;
  void SetUp() override {
    cift::Toolbox::SetUp();
    path = (cift::temp_dir() / "num.cif").string();
    set_line_(80);
    set_tabl_(false);
    set_plzero_(true);
    set_pdecp_(false);
  }
  // The text pnumd_ writes for one number.
  std::string text(double v, double su) {
    pfile_(path);
    pnumd_("_v", v, su);
    close_();
    const auto l = cift::lines_of(cift::read_file(path));
    return l.empty() ? std::string() : l[0].substr(3);
  }
};

struct Case {
  double value, su;
  const char* text;
};

}  // namespace

// The su keeps two digits while they are at most 19. For 0.00023 the 23 is too large, so it
// becomes 2 and the value is rounded to 1.2346; 0.00019 stays as 19. An su of 30 has its last
// digit in the tens, so 12345.6 becomes 1235E1(3).
TEST_F(ciftbx_Numbers, DefaultLimit) {
  const Case cases[] = {
      {1.23456, 0.00023, "1.2346(2)"},
      {1.23456, 0.00019, "1.23456(19)"},
      {12345.6, 30, "1235E1(3)"},
      {12.3, 5, "12(5)"},
      {0.0001, 0.05, "0.00(5)"},
      {-0.0001, 0.05, "-0.00(5)"},
      {0, 0.01, "0.000(10)"},
      {1.23e-10, 5e-12, "123E-12(5)"},
      {2.5, 0, "2.5"},
      {100, 0, "100"},
      {0.000123, 0, "0.000123"},
      {1.5e20, 0, "15000000000000E7"},
      {-0.25, 0, "-0.25"},
      {1.0 / 3.0, 0, "0.33333333333333"},
      {0, 0, "0"},
      {2.5, -1, "2.5"},
      {2.5, 1e-15, "2.5"},  // at or below the precision of the value
      {1e-10, 0, "0.1E-9"},
      {5.4307, 0.0012, "5.4307(12)"},
      {90, 0.02, "90.00(2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.value, c.su), c.text) << c.value << " " << c.su;
}

TEST_F(ciftbx_Numbers, DecimalPointAndLeadingZeroSettings) {
  set_pdecp_(true);
  EXPECT_EQ(text(12.3, 5), "12.(5)");
  EXPECT_EQ(text(100, 0), "100.");
  set_pdecp_(false);
  set_plzero_(false);
  // The zero is dropped after a minus sign as well, leaving -.00(5).
  EXPECT_EQ(text(0.0001, 0.05), ".00(5)");
  EXPECT_EQ(text(-0.0001, 0.05), "-.00(5)");
  EXPECT_EQ(text(0.25, 0), ".25");
}

TEST_F(ciftbx_Numbers, LimitSettings) {
  set_esdlim_(99);
  EXPECT_EQ(text(1.23456, 0.00023), "1.23456(23)");
  // A limit of 5 is not accepted: by the time the number is written it is 19 again, so 23 is
  // shortened to 2.
  set_esdlim_(5);
  EXPECT_EQ(text(1.23456, 0.00023), "1.2346(2)");
  EXPECT_TRUE(warned("Invalid value of esdlim_ reset to 19"));
  EXPECT_EQ(esdlim_(), 19);
  set_esdlim_(-19);
  EXPECT_EQ(text(1.5, 0.10), "1.5(1)");  // trailing zeros of the su go with a negative limit
}

// The point belongs in column 10, index 9. A number without a point ends in column 9, just before
// it, so 1000 gives a line of 9 characters.
TEST_F(ciftbx_Numbers, DecimalColumn) {
  ASSERT_TRUE(pfile_(path));
  for (double v : {1.5, -123.25, 1000.0}) {
    // Set anew for each number, as a position serves one item only.
    set_pposdec_(10);
    pnumd_("", v, 0);
    pcmnt_(std::string(1, '\0'));
  }
  close_();
  for (const auto& l : cift::lines_of(cift::read_file(path))) {
    const auto p = l.find('.');
    if (p != std::string::npos) {
      EXPECT_EQ(p, 9u) << l;
    } else {
      EXPECT_EQ(l.size(), 9u) << l;
    }
  }
}

// The error shows in lstop_() and errmess_(); pnumd_ does not throw.
TEST_F(ciftbx_Numbers, NonFiniteValuesAreNotWritten) {
  ASSERT_TRUE(pfile_(path));
  pnumd_("_v", std::nan(""), 0);
  close_();
  EXPECT_TRUE(lstop_());
  EXPECT_NE(errmess_().find("Internal error in putnum"), std::string::npos);
}

// Numbers written and read back by the toolbox itself keep value and su.
TEST_F(ciftbx_Numbers, RoundTrip) {
  const Case cases[] = {{1.23456, 0.00023, ""}, {-0.0012, 0.0003, ""}, {12345.6, 30, ""},
                        {1.23e-10, 5e-12, ""},  {0.000123, 0, ""},     {1.5e20, 0, ""}};
  ASSERT_TRUE(pfile_(path));
  pdata_("rt");
  int i = 0;
  for (const auto& c : cases) pnumd_("_v" + std::to_string(++i), c.value, c.su);
  close_();
  ASSERT_TRUE(ocif_(path));
  ASSERT_TRUE(data_("rt"));
  i = 0;
  for (const auto& c : cases) {
    double v = 0, s = 0;
    ASSERT_TRUE(numd_("_v" + std::to_string(++i), v, s)) << i;
    if (c.su > 0) {
      // rounded to the su's last digit
      EXPECT_NEAR(v, c.value, s) << i;
      EXPECT_GT(s, 0) << i;
    } else {
      // Without an su about 14 digits are written, so the comparison is relative and slightly
      // looser.
      EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-13) << i;
    }
  }
}
