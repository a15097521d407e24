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
