// The directed density searches and the Laplacian searches on thpp's
// refined model: the pair searches of the three algorithms find the bond
// points of the automatic search, and every instruction writes its report,
// summary and table.
#include "topology_support.hpp"

#include <regex>

namespace {

using namespace topotest;


// The rows of the compact table that follows `from` (type and numbers as written).
std::vector<std::string> table_rows(const std::string& listing, std::size_t from) {
  const std::size_t at = listing.find("C R I T I C A L  P O I N T S  F O U N D", from);
  std::vector<std::string> rows;
  if (at == std::string::npos) return rows;
  static const std::regex row(R"(^ +\S+ +\S+ +\S+  \(3,[-+][13]\) .*$)");
  const std::size_t end = listing.find("\n *******************************************************************************\n",
                                       listing.find("\n ****", at) + 1);
  for (const std::string& l : lines(listing.substr(at, end - at)))
    if (std::regex_match(l, row)) rows.push_back(l);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The part of the listing from the n-th occurrence (0-based) of key to the next.
std::string part(const std::string& listing, const std::string& key, int n) {
  std::size_t at = listing.find(key);
  for (int i = 0; i < n && at != std::string::npos; ++i) at = listing.find(key, at + 1);
  if (at == std::string::npos) return "";
  const std::size_t next = listing.find(key, at + 1);
  return listing.substr(at, next == std::string::npos ? std::string::npos : next - at);
}

class LongDirected : public TopoDir {};

TEST_F(LongDirected, ThppSearches) {
  thpp("SIZE nat 1000 napl 100\n"
       "TRHO *cluster all ail debug 40 6 5.0 1.6\n"
       "TRHO *pairs nr ail debug 40 6 5.0 1.6 0\n"
       "TRHO *pairs ef bcp ail debug 40 6 5.0 1.6\n"
       "TRHO *pairs an ail debug 40 6 5.0 1.6\n"
       "TRHO *points nr *ail debug 20 4 5 car\n"
       " 1.25 6.47 8.18\n"
       " 1.21 6.50 8.15\n"
       "TRHO *line nr ail debug 20 4 5 0\n"
       " *atom F(1) 1\n"
       "TRHO *grid ef ccp ail debug 30 4 5.0\n"
       " 0 0.5 0.25\n 0 0.5 0.25\n 0 0.5 0.25\n"
       "TRHO *profile 2\n"
       " *atom F(1) 1\n"
       "TLAP *auto ef cccp ail debug 40 4 3.0 4 4\n"
       " *atoms C(1) nmax rstar 0 0\n"
       "TLAP *points ef cccp ail debug 40 4 3.0 0\n"
       " *car 1.818 6.556 8.635\n"
       "TLAP *line ef cccp ail debug 40 4 3.0 0\n"
       " *atom C(1) 1\n",
       "topology/thpp");
  const auto r = vqbas({"thpp.out"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string out = get("thpp.out");
  const std::string title = " T O P O L O G I C A L  A N A L Y S I S  O F  R H O ";

  // The bond points of the automatic search within 1.6 A, and of the pair
  // searches by Newton-Raphson, eigenvector following and interaction lines.
  const auto automatic = table_rows(out, 0);
  EXPECT_EQ(automatic.size(), 18u);
  for (int run = 1; run <= 3; ++run) {
    const std::string pairs = part(out, title, run);
    EXPECT_NE(pairs.find(" AUTO CP SEARCH BETWEEN PAIRS OF UNIQUE ATOMS"), std::string::npos) << run;
    EXPECT_EQ(table_rows(pairs, 0), automatic) << run;
    EXPECT_NE(pairs.find(" NUMBER OF ATOM PAIRS INVESTIGATED:    18\n NUMBER OF UNIQUE CRIT. PTS. FOUND:    18"),
              std::string::npos) << run;
    EXPECT_EQ(occurrences(pairs, " BONDED RADII (ANG) OF A AND B  :"), 18u) << run;
  }
  EXPECT_EQ(occurrences(part(out, title, 3), " BOND PATH LENGTH :"), 18u);

  // POINTS: both starts reach the F(1)-C(1) bond point, whose bond path is traced.
  const std::string points = part(out, title, 4);
  EXPECT_NE(points.find(" NUMBER OF ST. POINTS INVESTIGATED:     2\n NUMBER OF CRITICAL POINTS FOUND:       1"),
            std::string::npos) << points;
  EXPECT_NE(points.find(" 1.250  6.470  8.180          1    1.229  6.489  8.166"), std::string::npos);
  EXPECT_EQ(occurrences(points, " SEARCH OF BOND PATH ATTRACTORS"), 1u);
  EXPECT_EQ(table_rows(points, 0).size(), 1u);
  // LINE: the same bond point from the atom line.
  const std::string line = part(out, title, 5);
  EXPECT_NE(line.find(" SEARCH ALONG LINE: UNIQUE ATOM   1 F(1)     ---  41 C(1)     (  0  0  0 )"), std::string::npos)
      << line;
  const auto on_line = table_rows(line, 0);
  EXPECT_TRUE(std::find(on_line.begin(), on_line.end(), table_rows(points, 0).at(0)) != on_line.end());
  // GRID: cage points from 27 starts.
  const std::string grid = part(out, title, 6);
  EXPECT_NE(grid.find(" NUMBER OF UNIQUE CRITICAL POINTS FOUND:"), std::string::npos) << grid;
  EXPECT_FALSE(table_rows(grid, 0).empty());
  // PROFILE: 52 rows; the first, on the fluorine nucleus, in the exponent form alone.
  const std::string profile = part(out, title, 7);
  const std::size_t head = profile.find("LAMBDA(3)\n\n");
  ASSERT_NE(head, std::string::npos);
  const auto rows = lines(profile.substr(head + 11));
  ASSERT_GE(rows.size(), 53u);
  for (std::size_t i = 0; i < 52; ++i) EXPECT_EQ(numbers(rows[i]).size(), 4u) << rows[i];
  EXPECT_TRUE(rows[52].empty() || numbers(rows[52]).size() != 4u);
  EXPECT_NE(rows[0].find("E+"), std::string::npos);
  EXPECT_EQ(rows[1].find("E+"), std::string::npos);

  // TLAP: the three bonded charge concentrations of the aromatic C(1), a
  // point started on one of them, and the one on the C(1)-C(2) line.
  const std::string lap = " T O P O L O G I C A L  A N A L Y S I S  O F - (L A P L A C I A N";
  const std::string autolap = part(out, lap, 0);
  EXPECT_NE(autolap.find(" NON-EQUIV. ATOM C  11  NUMBER OF CPS FOUND:  3"), std::string::npos) << autolap;
  EXPECT_EQ(occurrences(autolap, " CP TYPE                        :  (3,-3)"), 3u);
  EXPECT_EQ(occurrences(autolap, " (3,-3)  "), 3u);
  const std::string pointlap = part(out, lap, 1);
  EXPECT_NE(pointlap.find(" 1.818  6.556  8.635            1    1.818  6.556  8.635"), std::string::npos) << pointlap;
  const std::string linelap = part(out, lap, 2);
  EXPECT_NE(linelap.find(" CP N.   1 BETWEEN UNIQUE ATOM  11 C(1)     AND NEIGHB."), std::string::npos) << linelap;
  EXPECT_NE(linelap.find("    1    (3,-3)  "), std::string::npos);
}

}  // namespace
