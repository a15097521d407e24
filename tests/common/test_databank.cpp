// The one reader of databank entries: an entry as the shipped bank and the
// hand-written ones lay it out, and a table of damaged entries, each stopped
// at its line with what is wrong.
#include "common/databank.hpp"
#include "common/units.hpp"

#include "scratch_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bank = vqtest::ScratchDir;

const std::string carbon =
    "! a comment naming C   : is no element line\n"
    "Cl  :  17   35.4500   0.1484   0.1585   0.3639   0.7018   9.5770   0  102 175\n"
    "SPH 1 2 3 4 5 6 7 8 9 10 11 12 13\n"
    "SZ 1 2 3 4 5 6 7 8 9 10 11 12\n"
    "1S -2 1\n"
    "   1.0 16.5 1\n"
    "C   :   6   12.0110   0.0021   0.0016   0.0169   0.0090   6.6460   0   76 170\n"
    "SPH 0.1 1 0.2 2 0.3 3 0.4 4 0.5 5 0.6 6 0.0\n"
    "SZ 5.67 1.61 0 0 1.57 0 0 0 0 0 0 0 =\n"
    "   0 0 0 0 0 0\n"
    "1S 2 2 2S -2 2 =\n"
    " 2P -2 1\n"
    "   0.9 5.4 1   0.1 9.0 1\n"
    "   0.8 1.5 2   0.2 3.0 2\n"
    "   1.0 1.57 2   text after the last triple\n";

// Puts the text in t.bnk and reads one entry from it on unit 20. The unit is closed on both ways
// out, because the tests call this again and again with the same number; an error is passed on
// after the close. The open is checked with EXPECT, as ASSERT cannot stand in a function that
// returns a value.
std::optional<vq::BankEntry> read(const std::string& text, const std::string& element) {
  vqtest::ScratchDir::put("t.bnk", text);
  vq::OpenOptions o;
  o.status = vq::Status::old;
  EXPECT_EQ(vq::units().open(20, "t.bnk", o), 0);
  std::optional<vq::BankEntry> e;
  try {
    e = vq::read_bank_entry(20, element);
  } catch (...) {
    vq::units().close(20);
    throw;
  }
  vq::units().close(20);
  return e;
}

TEST_F(Bank, EntryAsTheBankLaysItOut) {
  const auto e = read(carbon, "c");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->symbol, "C");
  // The comment line and chlorine's five lines count too: 1 + 5 + 1 = 7.
  EXPECT_EQ(e->line, 7);
  EXPECT_EQ(e->z, 6);
  EXPECT_EQ(e->fp, 0.0021);
  EXPECT_EQ(e->fpp_cu, 0.0090);
  EXPECT_EQ(e->rbond, 76);
  EXPECT_EQ(e->rvdw, 170);
  EXPECT_TRUE(e->sph_given);
  EXPECT_EQ(e->sph[11], 6.0);
  EXPECT_EQ(e->nsz, 18);  // continued
  // One orbital index serves sz, occ, nfun and functions: 0 is 1S, 1 is 2S and 4 is 2P.
  EXPECT_EQ(e->sz[4], 1.57);
  EXPECT_EQ(e->occ[0], 2);
  EXPECT_EQ(e->occ[4], -2);  // 2P, from the continuation
  EXPECT_EQ(e->nfun[1], 2);
  // 2 + 2 from the negative occupations; the electrons below add the two of 1S.
  EXPECT_EQ(e->valence(), 4);
  EXPECT_EQ(e->electrons(), 6);
  ASSERT_EQ(e->functions[4].size(), 1u);
  EXPECT_EQ(e->functions[4][0].zeta, 1.57);
  EXPECT_EQ(e->functions[1][1].n, 2);
  // Chlorine's line, before carbon's, is no match; an element the bank
  // lacks gives nothing.
  EXPECT_EQ(read(carbon, "CL")->z, 17);
  EXPECT_FALSE(read(carbon, "Zz"));
  // Without its SPH line, the SZ line follows the element line.
  const auto n = read("N   :   7 14.007 0 0 0 0 9.36 0 71 155\nSZ 1.9 1 0 0 1 0 0 0 0 0 0 0\n1S 2 1 2S -2 1 2P -3 1\n"
                      " 1 6.7 1\n 1 1.9 2\n 1 1.9 2\n",
                      "N");
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->sph_given);
  EXPECT_EQ(n->nsz, 12);
  EXPECT_EQ(n->sz[0], 1.9);
  EXPECT_EQ(n->valence(), 5);
  // By atomic number.
  put("t.bnk", carbon);
  vq::OpenOptions o;
  o.status = vq::Status::old;
  ASSERT_EQ(vq::units().open(20, "t.bnk", o), 0);
  EXPECT_EQ(vq::read_bank_entry_z(20, 6)->symbol, "C");
  vq::units().close(20);
}

// Each damage of the carbon entry stops at its line, saying what is wrong;
// the ones marked cut are entries that the file ends inside.
TEST_F(Bank, DamagedEntriesStopAtTheirLine) {
  struct Case {
    std::string what, by;  // the text of the carbon entry replaced
    long line;
    std::string why;
    bool cut = false;
  };
  const std::vector<Case> cases = {
      {"12.0110   0.0021", "12.0110   NaN", 7, "f' (Mo) of C is nan, no finite number"},
      {"0.0169   0.0090", "0.0169   Inf", 7, "f'' (Cu) of C is inf, no finite number"},
      {"6.6460   0   76 170", "6.6460   0   76", 7,
       "the element line of C holds fewer than its 10 numbers (Z, mass, f' f'' Mo, f' f'' Cu, neutron length, 0, "
       "bonding radius, van der Waals radius)"},
      {"C   :   6 ", "C   :   0 ", 7, "the atomic number 0 of C lies outside 1 to 118"},
      {"76 170", "-76 170", 7, "the radii -76 and 170 of C are not both 0 or more"},
      {"0.6 6 0.0", "0.6 6 NaN", 8, "number 13 of the SPH line of C is nan, no finite number"},
      {"0.6 6 0.0", "0.6 6", 8, "the SPH line of C holds fewer than its 13 numbers"},
      {"SZ 5.67", "SZ -5.67", 10, "the SZ exponent -5.67 of C is below 0"},
      {"1S 2 2", "1S 3 2", 12, "orbital 1S of C holds 3 electrons, more than its 2"},
      {" 2P -2 1", " 2P -2 0", 12, "orbital 2P of C holds 2 electrons and no functions"},
      {" 2P -2 1", " 2P -2 101", 12, "orbital 2P of C has 101 functions (0 to 100)"},
      {" 2P -2 1", " 2P -2", 12, "the orbital line of C holds no occupation and number of functions after 2P"},
      {"0.1 9.0 1", "0.1 0.0 1", 13, "the exponent 0 of function 2 of orbital 1S of C is no number above 0"},
      {"0.1 9.0 1", "nan 9.0 1", 13, "the coefficient of function 2 of orbital 1S of C is nan, no finite number"},
      {"0.2 3.0 2", "0.2 3.0 0", 14, "the n 0 of function 2 of orbital 2S of C lies outside 1 to 20"},
      {"   1.0 1.57 2   text after the last triple\n", "", 14, "the file ends in the functions of orbital 2P of C", true},
      {"1S 2 2 2S -2 2 =\n 2P -2 1\n   0.9 5.4 1   0.1 9.0 1\n   0.8 1.5 2   0.2 3.0 2\n   1.0 1.57 2   text after the "
       "last triple\n",
       "1S 2 2 2S -2 2 =\n", 11, "the file ends before the continuation of the orbital line of C", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what + " -> " + c.by);
    std::string text = carbon;
    // The first match is the one replaced, so a row's text must not occur earlier, in the comment
    // line or in chlorine's entry.
    const std::size_t at = text.find(c.what, text.find("C   :"));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.what.size(), c.by);
    try {
      read(text, "C");
      // Reached only when the damaged entry is read without an error.
      ADD_FAILURE() << "read";
    } catch (const vq::BankError& e) {
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(e.why, c.why);
      EXPECT_EQ(e.cut, c.cut);
      EXPECT_EQ(std::string(e.what()), "t.bnk line " + std::to_string(c.line) + ": " + c.why);
    }
  }
}

}  // namespace
