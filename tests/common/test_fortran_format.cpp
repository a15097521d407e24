// Formatted and list-directed WRITE compared with gfortran's output.
//
// The inline cases are records gfortran 12 wrote for the same descriptors and
// values.
#include "common/error.hpp"
#include "common/fortran_format.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using vq::ff::format;
using vq::ff::list;
using vq::ff::records;

TEST(FortranFormat, CoreDescriptors) {
  EXPECT_EQ(format("(f5.2)", 0.125), " 0.12");  // exact tie: to even
  EXPECT_EQ(format("(f5.2)", 0.375), " 0.38");
  EXPECT_EQ(format("(f5.2)", -0.001), "-0.00");
  EXPECT_EQ(format("(f4.3)", 0.5), ".500");
  EXPECT_EQ(format("(f5.3)", 0.5), "0.500");
  EXPECT_EQ(format("(e10.4)", -0.5), "-.5000E+00");
  EXPECT_EQ(format("(e12.4)", 1e300), "  0.1000+301");
  EXPECT_EQ(format("(f8.3)", 1e30), "********");
  EXPECT_EQ(format("(i5)", 123456), "*****");
  EXPECT_EQ(format("(a,t10,a,tl3,a)", "abc", "xyz", "Q"), "abc      Qyz");
  EXPECT_EQ(format("(a,5x)", "abc"), "abc");
  EXPECT_EQ(format("(5h(D30.,i2,1h))", 7), "(D30. 7)");
  EXPECT_EQ(format("(1x,66('>'))"), " " + std::string(66, '>'));
}

TEST(FortranFormat, RecordsRepeatsAndReversion) {
  EXPECT_EQ(records("(3i4)", 1, 2, 3, 4, 5, 6, 7), (std::vector<std::string>{"   1   2   3", "   4   5   6", "   7"}));
  EXPECT_EQ(records("(1x,2(i2,1x),i3)", 1, 2, 3, 4, 5, 6, 7),
            (std::vector<std::string>{"  1  2   3", " 4  5   6", " 7"}));
  EXPECT_EQ(records("(/a/)", "x"), (std::vector<std::string>{"", "x", ""}));
  auto r = records(
      "(80('!')/'!',18x,' <<< V Q F I T >>>',A41,' !'/80('!')/      ' Compound ID: ',a8,'Model ID: ',a8,6x,a9,3x,a8)",
      "x", "CID", "MID", "date", "time");
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1].size(), 80u);
  EXPECT_EQ(r[3], " Compound ID:      CIDModel ID:      MID           date       time");
}

TEST(FortranFormat, ListDirected) {
  EXPECT_EQ(list(1, 1.0, 1.0f, "abc", "def", true, 2, -1.5e-10),
            "           1   1.0000000000000000        1.00000000     abcdef T           2  -1.5000000000000000E-010");
  EXPECT_EQ(list(1e100, 1.0e30f, 1e-5, 0.1, 0.0, 2147483647),
            "   1.0000000000000000E+100   1.00000002E+30   1.0000000000000001E-005  0.10000000000000001        "
            "0.0000000000000000       2147483647");
}

TEST(FortranFormat, ItemOfTheWrongKindIsAnError) {
  EXPECT_THROW(format("(f8.3)", 1), vq::Error);
  EXPECT_THROW(format("(i5)", 1.5), vq::Error);
  EXPECT_THROW(format("(i5", 1), vq::Error);
}
