// Formatted and list-directed READ compared with gfortran's.
//
// tests/common/data/fortran_read_table.txt holds what gfortran read from each
// record (tools/fortran-format/make_read_table.py): the values, or whether the
// READ hit the end of the input (EOF) or a bad value (ERR).
#include "common/error.hpp"
#include "common/fortran_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using vq::ff::ListReader;
using vq::ff::NextLine;

namespace {

struct ReadCase {
  std::string fmt, types, status;
  std::size_t clen = 1;
  std::vector<std::string> recs, values;
  int line = 0;
};

std::vector<ReadCase> read_table(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  std::vector<ReadCase> cases;
  std::string l;
  int n = 0;
  while (std::getline(in, l)) {
    ++n;
    if (l.empty() || l[0] == '#') continue;
    std::string rest = l.size() > 2 ? l.substr(2) : "";
    switch (l[0]) {
      case 'F': cases.emplace_back(); cases.back().fmt = rest; cases.back().line = n; break;
      case 'T': {
        auto sp = rest.find(' ');
        cases.back().types = rest.substr(0, sp);
        cases.back().clen = std::stoul(rest.substr(sp + 1));
        break;
      }
      case 'R': cases.back().recs.push_back(rest); break;
      case 'S': cases.back().status = rest; break;
      case 'V': cases.back().values.push_back(rest); break;
      default: ADD_FAILURE() << "bad line " << n;
    }
  }
  return cases;
}

// A value as gfortran's character variable of length n holds it.
std::string fit(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

NextLine lines_of(const std::vector<std::string>& recs) {
  auto i = std::make_shared<std::size_t>(0);
  return [recs, i]() -> std::optional<std::string> {
    if (*i < recs.size()) return recs[(*i)++];
    return std::nullopt;
  };
}

}  // namespace

TEST(FortranRead, MatchesGfortranTable) {
  auto cases = read_table(std::string(VQ_SOURCE_DIR) + "/tests/common/data/fortran_read_table.txt");
  ASSERT_GT(cases.size(), 100u);
  for (const ReadCase& c : cases) {
    SCOPED_TRACE("table line " + std::to_string(c.line) + ": " + c.fmt + " [" + c.types + "]");
    std::vector<int> iv(10, -999);
    std::vector<double> dv(10, -999.0);
    std::vector<float> rv(10, -999.0f);
    std::vector<std::string> av(10, "?");
    bool lv[10];
    std::fill(lv, lv + 10, true);
    vq::ff::TargetList t;
    std::size_t ni = 0, nd = 0, nr = 0, na = 0, nl = 0;
    for (char ty : c.types) {
      switch (ty) {
        case 'i': t.add(iv[ni++]); break;
        case 'd': t.add(dv[nd++]); break;
        case 'r': t.add(rv[nr++]); break;
        case 'a': t.add(av[na++]); break;
        case 'l': t.add(lv[nl++]); break;
      }
    }
    std::string status = "OK";
    try {
      if (c.fmt != "*") {
        vq::ff::read_targets(c.fmt, std::span<const std::string>(c.recs), t);
      } else if (c.recs.size() == 1) {
        ListReader(c.recs[0]).read_targets(t);
      } else {
        ListReader(lines_of(c.recs)).read_targets(t);
      }
    } catch (const vq::Error& e) {
      status = std::string(e.what()).rfind("End of", 0) == 0 ? "EOF" : "ERR";
    }
    EXPECT_EQ(status, c.status);
    if (status != "OK" || c.status != "OK") continue;
    ASSERT_EQ(c.values.size(), c.types.size());
    ni = nd = nr = na = nl = 0;
    for (std::size_t k = 0; k < c.types.size(); ++k) {
      const std::string& want = c.values[k];
      switch (c.types[k]) {
        case 'i': EXPECT_EQ(iv[ni++], std::stoi(want)); break;
        case 'd': {
          double w = std::strtod(want.c_str(), nullptr), g = dv[nd++];
          if (std::isnan(w)) EXPECT_TRUE(std::isnan(g)) << g;
          else EXPECT_EQ(g, w) << want;
          break;
        }
        case 'r': {
          float w = std::strtof(want.c_str(), nullptr), g = rv[nr++];
          if (std::isnan(w)) EXPECT_TRUE(std::isnan(g)) << g;
          else EXPECT_EQ(g, w) << want;
          break;
        }
        case 'a': EXPECT_EQ("[" + fit(av[na++], c.clen) + "]", want); break;
        case 'l': EXPECT_EQ(lv[nl++] ? "T" : "F", want); break;
      }
    }
  }
}

TEST(FortranRead, ErrorsNameTheFieldAndDescriptor) {
  int n = 0;
  double x = 0;
  try {
    vq::ff::read("(i5,f8.3)", "  1.5   2.0", n, x);
    FAIL() << "no error";
  } catch (const vq::Error& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("\"  1.5\""), std::string::npos) << m;
    EXPECT_NE(m.find("I5"), std::string::npos) << m;
  }
  try {
    vq::ff::read("(f8.3)", "  1.2x", x);
    FAIL() << "no error";
  } catch (const vq::Error& e) {
    std::string m = e.what();
    EXPECT_NE(m.find("\"  1.2x\""), std::string::npos) << m;
    EXPECT_NE(m.find("F8.3"), std::string::npos) << m;
  }
  std::string s;
  EXPECT_THROW(vq::ff::read("(i5)", "    1", s), vq::Error);  // descriptor/item kind mismatch
  EXPECT_THROW(vq::ff::read("(f5.1)", "    1", n), vq::Error);
  try {
    vq::ff::read_list("1 2", n, x, s);
    FAIL() << "no error";
  } catch (const vq::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("End of record reading item 3", 0), 0u) << e.what();
  }
}

TEST(FortranRead, FormattedArraysRecordsAndSources) {
  std::vector<double> v(5);
  int n = 0;
  std::vector<std::string> recs = {"  5", "  1.0  2.0", "  3.0  4.0", "  5.0", "unused"};
  EXPECT_EQ(vq::ff::read("(i3/(2f5.1))", recs, n, v), 4u);  // reversion goes on to new records
  EXPECT_EQ(n, 5);
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5}));

  std::array<int, 3> h{};
  std::string label;
  EXPECT_EQ(vq::ff::read("(a4,3i4)", lines_of({"O(1)   1  -2   3"}), label, h), 1u);
  EXPECT_EQ(label, "O(1)");
  EXPECT_EQ(h, (std::array<int, 3>{1, -2, 3}));

  // A without a width takes the rest of the record.
  vq::ff::read("(i2,1x,a)", " 7 title text  ", n, label);
  EXPECT_EQ(label, "title text  ");
}

TEST(FortranRead, ListFromASourceStartsEachReadOnANewLine) {
  ListReader in(lines_of({"3 ignored", "1.5 2.5", "", "3.5 'a b' T", "4 5 /", "7"}));
  int n = 0;
  in.read(n);
  EXPECT_EQ(n, 3);
  std::vector<double> v(3);
  std::string s;
  bool flag = false;
  in.read(v, s, flag);  // goes on over the blank line
  EXPECT_EQ(v, (std::vector<double>{1.5, 2.5, 3.5}));
  EXPECT_EQ(s, "a b");
  EXPECT_TRUE(flag);
  EXPECT_EQ(in.lines_read(), 4u);
  int a = 0, b = 0, c = -1;
  auto st = in.read_some(a, b, c);
  EXPECT_TRUE(st.slash);
  EXPECT_EQ(st.items, 2u);
  EXPECT_EQ(c, -1);
  st = in.read_some(a, b);  // the last line has one value: the input ends
  EXPECT_TRUE(st.end);
  EXPECT_EQ(st.items, 1u);
  EXPECT_EQ(a, 7);
  EXPECT_THROW(in.read(a), vq::Error);
  try {
    in.read(a);
  } catch (const vq::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("End of file", 0), 0u) << e.what();
  }
}

TEST(FortranRead, ListMessagesNameFileAndLine) {
  ListReader in(lines_of({"1 2", "3 x"}), "vq.mas", 10);
  std::vector<int> v(4);
  try {
    in.read(v);
    FAIL() << "no error";
  } catch (const vq::Error& e) {
    EXPECT_STREQ(e.what(), "Bad integer \"x\" for item 4 on line 12 of vq.mas: \"3 x\"");
  }
}

TEST(FortranRead, ListOnOneLine) {
  // Each READ on a one-line reader starts again at the beginning of the line.
  ListReader r("2*1.5d0, , 'x''y' .f.");
  double a = 0, b = 0, c = 9;
  std::string s;
  bool l = true;
  r.read(a, b, c, s, l);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, 1.5);
  EXPECT_EQ(c, 9);  // null value
  EXPECT_EQ(s, "x'y");
  EXPECT_FALSE(l);
  double again = 0;
  r.read(again);
  EXPECT_EQ(again, 1.5);
  int k = 0;
  EXPECT_THROW(vq::ff::read_list("1.5", k), vq::Error);
  EXPECT_THROW(vq::ff::read_list("'unterminated", s), vq::Error);
}

// Two places where we follow the language rather than gfortran 12:
// gfortran does not take the comma after a logical written as a word ("true",
// "Fx") as its separator, so the comma gives an extra null value; and it
// refuses a repeated constant (3*4) spread over items of different types.
TEST(FortranRead, ListLogicalWordsAndMixedRepeats) {
  bool l = false;
  int n = 0;
  vq::ff::read_list("true , 5", l, n);
  EXPECT_TRUE(l);
  EXPECT_EQ(n, 5);
  double x = 0;
  vq::ff::read_list("2*4", x, n);
  EXPECT_EQ(x, 4.0);
  EXPECT_EQ(n, 4);
}

// Lines of a DOS file end in a carriage return: gfortran drops it from a
// formatted record and takes it as a blank in list-directed input.
TEST(FortranRead, CarriageReturnsOfDosLines) {
  double x = 0;
  int n = 0;
  std::string s;
  vq::ff::read("(f6.1,i3)", "  12.5  3\r", x, n);
  EXPECT_EQ(x, 12.5);
  EXPECT_EQ(n, 3);
  vq::ff::read("(a)", "abc\r", s);
  EXPECT_EQ(s, "abc");
  ListReader in(lines_of({"1 2\r", "3\r"}));
  std::vector<int> v(3);
  in.read(v);
  EXPECT_EQ(v, (std::vector<int>{1, 2, 3}));
}
