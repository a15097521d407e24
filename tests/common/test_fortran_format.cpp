// Formatted and list-directed WRITE compared with gfortran's output.
//
// The table under tests/common/data/ holds the records gfortran wrote for
// thousands of descriptor/value pairs (tools/fortran-format/make_write_table.py);
// the inline cases are taken from it where a single case documents a rule.
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/fortran_format.hpp"
#include "common/freefm.hpp"
#include "edge_values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using vq::ff::format;
using vq::ff::list;
using vq::ff::records;

namespace {

struct Case {
  std::string fmt;
  std::deque<std::string> texts;  // storage behind the string items
  vq::ff::ItemList items;
  std::vector<std::string> recs;
  std::string shown;              // the items as written in the table
  int line = 0;
};

std::vector<Case> read_table(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<Case> cases;
  std::string l;
  int n = 0;
  while (std::getline(in, l)) {
    ++n;
    if (l.empty() || l[0] == '#') continue;
    std::string rest = l.size() > 2 ? l.substr(2) : "";
    if (l[0] == 'F') {
      cases.emplace_back();
      cases.back().fmt = rest;
      cases.back().line = n;
      continue;
    }
    Case& c = cases.back();
    if (l[0] == 'R') {
      c.recs.push_back(rest);
      continue;
    }
    char t = rest[0];
    std::string v = rest.size() > 2 ? rest.substr(2) : "";
    c.shown += " " + std::string(1, t) + ":" + v;
    switch (t) {
      case 'd': c.items.add(std::strtod(v.c_str(), nullptr)); break;
      case 'r': c.items.add(std::strtof(v.c_str(), nullptr)); break;
      case 'i': case 'j': c.items.add(std::stoll(v)); break;
      case 'l': c.items.add(v == "T"); break;
      case 'a': c.texts.push_back(v); c.items.add(c.texts.back()); break;
      default: ADD_FAILURE() << "bad item line " << n;
    }
  }
  return cases;
}

std::string joined(const std::vector<std::string>& r) {
  std::string s;
  for (const auto& x : r) s += "[" + x + "]";
  return s;
}

}  // namespace

// Every case of the gfortran table, formatted and list-directed.
TEST(FortranFormat, MatchesGfortranTable) {
  auto cases = read_table(std::string(VQ_SOURCE_DIR) + "/tests/common/data/fortran_write_table.txt");
  ASSERT_GT(cases.size(), 1000u);
  int bad = 0;
  for (const Case& c : cases) {
    std::vector<std::string> got;
    try {
      got = c.fmt == "*" ? std::vector<std::string>{vq::ff::list(c.items)} : records(c.fmt, c.items);
    } catch (const vq::Error& e) {
      got = {std::string("error: ") + e.what()};
    }
    if (got != c.recs && ++bad <= 60)
      ADD_FAILURE() << "line " << c.line << ": " << c.fmt << c.shown << "\n   gfortran " << joined(c.recs)
                    << "\n   ours     " << joined(got);
  }
  EXPECT_EQ(bad, 0) << "cases differing from gfortran";
}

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

TEST(FortranFormat, DollarLeavesTheRecordOpen) {
  EXPECT_EQ(records("(' Input the string :>',$)"), (std::vector<std::string>{" Input the string :>"}));
  EXPECT_TRUE(vq::ff::no_advance("(':>',$)"));
  EXPECT_FALSE(vq::ff::no_advance("(':>')"));
}

TEST(FortranFormat, BadItemsAndFormatsAreErrors) {
  try {
    format("(i6,11x,3f8.4)", 1, 2.0, 3, 4.0);
    FAIL() << "no error";
  } catch (const vq::Error& e) {
    EXPECT_STREQ(e.what(), "Format \"(i6,11x,3f8.4)\": item 3 (integer) cannot be written with F8.4");
  }
  EXPECT_THROW(format("(f8.3)", 1), vq::Error);
  EXPECT_THROW(format("(i5)", 1.5), vq::Error);
  EXPECT_THROW(format("(i5", 1), vq::Error);
  EXPECT_THROW(format("(i3.5)", 1), vq::Error);  // a runtime error in gfortran too
  EXPECT_THROW(format("('x')", 1), vq::Error);   // no data edit descriptor at all
  EXPECT_THROW(format("(i2,(' a'))", 1, 2), vq::Error);  // none in the part that is rescanned
  EXPECT_THROW(format("(6pe12.4)", 1.0), vq::Error);
  // A huge repeat of a long character constant (once minutes of copying).
  EXPECT_EQ(format("(3'ab',i1)", 7), "ababab7");
  EXPECT_THROW(format("(99999999'" + std::string(200, 'x') + "',i1)", 7), vq::Error);
  // Deeply nested groups (once a stack overflow in the recursive parser).
  EXPECT_EQ(format(std::string(50, '(') + "i1" + std::string(50, ')'), 7), "7");
  EXPECT_THROW(format(std::string(100000, '(') + "i1" + std::string(100000, ')'), 7), vq::Error);
}

// The fields of a file read both by columns and as a free list: the F form
// while it leaves a blank in front, the E form of the same width beyond
// that, a three-digit exponent with its E, and every field reading back.
// Records read as words: a number that fills its field gets a blank in
// front of it, one too wide for it is written wider, the rest stays in its
// columns; text and the digits of a key row are no business of the rule.
TEST(FortranFormat, ApartKeepsEveryNumberAWord) {
  using vq::ff::ItemList;
  using vq::ff::Overflow;
  struct Case {
    const char* fmt;
    ItemList items;
    const char* record;
  };
  const Case cases[] = {
      {"(a4,1x,3i4,2f8.4,f8.3)", ItemList("U   ", -2, -1, -3, -11.0305, 9.6902, 8.417),
       "U      -2  -1  -3 -11.0305  9.6902   8.417"},
      {"(a4,1x,3i4,2f8.4,f8.3)", ItemList("C   ", 2, -2, 0, 0.0181, 0.0091, 6.646),
       "C       2  -2   0  0.0181  0.0091   6.646"},
      {"(i4,f8.3)", ItemList(1, 123456.789), "   1 123456.789"},  // too wide: widened
      {"(f8.3,i4)", ItemList(-1000.0, -999), " -1000.000 -999"},  // widened, then apart
      {"(a8,3f10.6)", ItemList("DUMMY123", -10.0, 0.5, -99.5), "DUMMY123 -10.000000  0.500000 -99.500000"},
      {"('USAGE',i3,i5)", ItemList(100, 12345), "USAGE 100 12345"},
      // An exponent of three digits keeps its letter.
      {"(3e11.4)", ItemList(-0.5, -1.5e-10, -2.0e100), "-0.5000E+00 -0.1500E-09 -0.2000E+101"},
      {"(a,a)", ItemList("CHFW", "RDSD"), "CHFWRDSD"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.fmt, c.items, Overflow::apart), c.record) << c.fmt;
  // Without the rule the first row is the one that read f' as a word.
  EXPECT_EQ(format(cases[0].fmt, cases[0].items), "U      -2  -1  -3-11.0305  9.6902   8.417");

  // Every edge value of the usual fields, after a text and after a value of
  // the same edge, splits into the words and numbers that were written.
  for (const char* d : {"i3", "i4", "i5", "f7.4", "f8.3", "f8.4", "f9.3", "f10.6", "f15.10", "e11.4", "e13.6"}) {
    const bool integer = d[0] == 'i';
    for (const double v : vqtest::edge_values(d)) {
      const std::string fmt = std::string("(a4,2") + d + ")";
      const std::string rec = integer ? format(fmt, ItemList("WORD", long(v), long(v)), Overflow::apart)
                                      : format(fmt, ItemList("WORD", v, v), Overflow::apart);
      vq::ParsedLine pl;
      pl.line = rec;
      vq::freefm(pl);
      ASSERT_EQ(pl.nword, 1) << d << " " << v << ": '" << rec << "'";
      ASSERT_EQ(pl.nnum, 2) << d << " " << v << ": '" << rec << "'";
      EXPECT_TRUE(vqtest::reads_back(pl.num[0], v, d) && vqtest::reads_back(pl.num[1], v, d))
          << d << " " << v << ": '" << rec << "'";
    }
  }
}

// A line for the user shows a count wider than its field whole, and a
// figure that fills its field right after another figure apart from it;
// figures joined on purpose (one-column flags, zero-filled parts of a date)
// and a figure after text keep their columns.
TEST(FortranFormat, ShownLinesWidenTheirCounts) {
  using vq::ff::ItemList;
  EXPECT_EQ(vq::ff::format_shown("(i7,a)", 10000000, " reflections read in format : vq"),
            " 10000000 reflections read in format : vq");
  EXPECT_EQ(vq::ff::format_shown("(i7,a)", 1234567, " reflections"), "1234567 reflections");
  EXPECT_EQ(vq::ff::format("(i7,a)", 10000000, " reflections"), "******* reflections");
  struct Case {
    const char* fmt;
    ItemList items;
    const char* line;
  };
  const Case cases[] = {
      {"(3x,3i7)", ItemList(666415, 666977, 1000000), "    666415 666977 1000000"},
      {"(3i7)", ItemList(1000000, 3000000, 10000000), "1000000 3000000 10000000"},
      {"(2f7.1)", ItemList(-1000.5, 99999.9), "-1000.5 99999.9"},
      {"(f10.4,e10.3)", ItemList(12345.6789, -1.5e-10), "12345.6789 -0.150E-09"},
      {"(i2,i1,3i1)", ItemList(4, 0, 1, 1, 0), " 40110"},
      {"(i4.4,2i2.2)", ItemList(2026, 12, 5), "20261205"},
      {"('Nref/Nv =',f10.4)", ItemList(100000.0), "Nref/Nv = 100000.0000"},
      {"('C',i3)", ItemList(123), "C123"},
      {"(i6,'/',i6)", ItemList(123456, 654321), "123456/654321"},
  };
  for (const Case& c : cases) EXPECT_EQ(vq::ff::format(c.fmt, c.items, vq::ff::Overflow::widen), c.line) << c.fmt;
}

TEST(FortranFormat, FixedOrEKeepsColumnsAndBlanks) {
  using vq::ff::fixed_or_e;
  struct Case {
    double v;
    int w, d;
    const char* field;
  };
  const Case cases[] = {
      {1.06111, 15, 5, "        1.06111"},
      {-99999999.0, 15, 5, " -0.1000000E+09"},  // the F form fills the field
      {-7.9e15, 15, 5, " -0.7900000E+16"},
      {80365.826, 9, 4, "  0.8E+05"},  // 80365.8260 needs 10 columns
      {-99.9999, 9, 4, " -99.9999"},
      {-999.9999, 9, 4, " -0.1E+04"},
      {-1234.5, 11, 6, " -0.123E+04"},
      {2.5e150, 15, 5, "  0.250000E+151"},
      {-1e300, 9, 4, " -0.1E+301"},  // wider: no E form of 9 columns holds it
      {0.0, 11, 6, "   0.000000"},
  };
  for (const Case& c : cases) {
    const std::string f = fixed_or_e(c.v, c.w, c.d);
    EXPECT_EQ(f, c.field) << c.v;
    EXPECT_NEAR(std::strtod(f.c_str(), nullptr), c.v, std::abs(c.v) * 0.06 + 1e-4) << f;
  }
  EXPECT_THROW(fixed_or_e(std::numeric_limits<double>::quiet_NaN(), 15, 5), vq::Error);
  EXPECT_THROW(fixed_or_e(std::numeric_limits<double>::infinity(), 15, 5), vq::Error);
}
