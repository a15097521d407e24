// LATT and SYMM cards: parsing, expansion and listing, checked against
// operator lists generated with gemmi (tools/symmetry-reference).
#include "common/blkdat.hpp"
#include "common/error.hpp"
#include "common/getsym.hpp"
#include "common/loadmf.hpp"
#include "common/strtools.hpp"
#include "common/symtools.hpp"

#include "scratch_dir.hpp"
#include "text_lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr int listing = 30;
constexpr int master = 20;

class Symm : public vqtest::ScratchDir {
protected:
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_EQ(vq::vqopen(listing, "list.out", "UNKNOWN", "FORMATTED", 0), 0);
  }
  // The full list from a master file's general part, through the image
  // (image = true) or read from the file.
  vq::SymmetryList expand(const std::string& general, bool image, int capacity = vq::vq_max_symops) {
    put("vq.mas", general);
    vq::common().mf = {};
    if (image) {
      int found = 0;
      EXPECT_EQ(vq::loadmf(listing, 0, "NONE", found), 0);
      return vq::xgetsym(0, listing, capacity);
    }
    vq::units().close(master);
    EXPECT_EQ(vq::vqopen(master, "vq.mas", "OLD", "FORMATTED", 0), 0);
    return vq::xgetsym(master, listing, capacity);
  }
  std::string listed() {
    vq::units().close(listing);
    std::string s = get("list.out");
    EXPECT_EQ(vq::vqopen(listing, "list.out", "UNKNOWN", "FORMATTED", 0), 0);
    return s;
  }
};

// An operator as text, translations reduced into [0, 1) to 1e-6.
std::string canonical(const vq::SymOp& op) {
  std::ostringstream s;
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) s << std::lround(op.rot[std::size_t(j)][std::size_t(k)]) << ' ';
  }
  for (int j = 0; j < 3; ++j) {
    double t = op.trans[std::size_t(j)] - std::floor(op.trans[std::size_t(j)]);
    long m = std::lround(t * 1e6) % 1000000;
    s << m << ' ';
  }
  return s.str();
}

struct Reference {
  std::string group;
  std::string cards;
  std::vector<vq::SymOp> full;
};

std::vector<Reference> read_reference() {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/common/data/symm_reference.txt");
  std::vector<Reference> refs;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("GROUP ", 0) == 0) {
      refs.push_back({line.substr(6), "", {}});
    } else if (line.rfind("LATT", 0) == 0 || line.rfind("SYMM", 0) == 0) {
      refs.back().cards += line + "\n";
    } else if (line.rfind("FULL ", 0) == 0) {
      const int n = std::stoi(line.substr(5));
      for (int i = 0; i < n; ++i) {
        std::getline(in, line);
        std::istringstream row(line);
        vq::SymOp op;
        for (auto& r : op.rot) {
          for (double& v : r) row >> v;
        }
        for (double& t : op.trans) row >> t;
        refs.back().full.push_back(op);
      }
    }
  }
  return refs;
}

TEST_F(Symm, FullListsMatchGemmi) {
  const auto refs = read_reference();
  ASSERT_EQ(refs.size(), 9u);
  for (const Reference& ref : refs) {
    std::set<std::string> want;
    for (const auto& op : ref.full) want.insert(canonical(op));
    ASSERT_EQ(want.size(), ref.full.size()) << ref.group;
    for (bool image : {true, false}) {
      const auto s = expand("TITLE " + ref.group + "\n" + ref.cards, image);
      EXPECT_EQ(s.ntot, int(ref.full.size())) << ref.group;
      std::set<std::string> got;
      for (const auto& op : s.ops) got.insert(canonical(op));
      EXPECT_EQ(got.size(), s.ops.size()) << ref.group << ": repeated operators";
      EXPECT_EQ(got, want) << ref.group << (image ? " (image)" : " (file)");
    }
  }
}

TEST_F(Symm, CubicFCentredFills192) {
  const auto refs = read_reference();
  const auto fm3m = std::find_if(refs.begin(), refs.end(), [](const Reference& r) { return r.group == "F m -3 m"; });
  ASSERT_NE(fm3m, refs.end());
  const auto s = expand(fm3m->cards, true);
  EXPECT_EQ(s.nsym, 24);
  EXPECT_EQ(s.ntot, 192);
  EXPECT_EQ(s.latt, 4);
  EXPECT_EQ(s.letter, 'F');
  // With room for fewer operators the program stops, naming both numbers.
  CaptureStdout();
  try {
    expand(fm3m->cards, true, 96);
    FAIL();
  } catch (const vq::Stop& st) {
    EXPECT_EQ(st.status, 1);
  }
  EXPECT_EQ(GetCapturedStdout(),
            "\n * * * Too many symmetry operators: the cards give 192, the operator list holds at most 96\n\n");
}

TEST_F(Symm, InversionInACentrosymmetricP) {
  const auto s = expand("LATT C P\nSYMM -X,-Y,-Z\n", true);
  EXPECT_EQ(s.nsym, 2);
  EXPECT_EQ(s.ntot, 4);
  EXPECT_EQ(canonical(s.ops[2]), canonical(s.ops[1]));
  EXPECT_TRUE(s.ops[3].is_identity());
  EXPECT_EQ(listed(),
            "\n"
            " Symmetry information \n"
            " The crystal is centrosymmetric, lattice type P( 1)\n"
            "\n"
            " SYMM  1      + X, + Y, + Z\n"
            " SYMM  2      - X, - Y, - Z\n"
            " ----  symmetry generated from lattice type:\n"
            " SYMM  3      - X, - Y, - Z\n"
            " SYMM  4      + X, + Y, + Z\n");
}

TEST_F(Symm, CardTranslationsAndListing) {
  const auto s = expand("LATT A P\nSYMM 1/2+X,1/2-Y,-Z\nSYMM X-1/2,Y,Z\nSYMM 2X,Y,Z\nSYMM X,Y,Z\n", false);
  ASSERT_EQ(s.nsym, 4);  // the identity card is dropped
  EXPECT_EQ(s.ntot, 4);
  EXPECT_EQ(s.latt, -1);
  EXPECT_EQ(s.centric, 0);
  EXPECT_EQ(s.ops[1].trans, (std::array<double, 3>{0.5, 0.5, 0.0}));
  EXPECT_EQ(s.ops[1].rot[1][1], -1.0);
  EXPECT_EQ(s.ops[2].trans[0], -0.5);  // not reduced
  EXPECT_EQ(s.ops[3].rot[0][0], 2.0);
  const std::string out = listed();
  EXPECT_NE(out.find(" The crystal is non-centrosymmetric, lattice type P(-1)\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" SYMM  2      1/2 + X, 1/2 - Y, - Z\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" SYMM  3     -1/2 + X, + Y, + Z\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" SYMM  4      + 2.0X, + Y, + Z\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("----"), std::string::npos) << out;
}

TEST_F(Symm, HugeTranslationsListAsAsterisks) {
  // A translation beyond the range of long once overflowed while listed.
  const auto s = expand("LATT A P\nSYMM X+333333333333333333333333,Y,-Z+1/3\n", false);
  ASSERT_EQ(s.nsym, 2);
  EXPECT_EQ(s.ops[1].trans[0], 333333333333333333333333.0);
  const std::string out = listed();
  EXPECT_NE(out.find(" SYMM  2     **/3 + X, + Y, 1/3 - Z\n"), std::string::npos) << out;
}

TEST_F(Symm, SeveralOperatorsOnACardAndTheTwelveNumberForm) {
  std::vector<vq::SymOp> ops;
  EXPECT_EQ(vq::symcrd("SYMM -X,-Y,Z; X,-Y,-Z;", ops), 0);
  EXPECT_EQ(ops.size(), 2u);
  EXPECT_EQ(vq::symcrd("sym  x,y,z ; ; -x, y, -z", ops), 0);
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(vq::symcrd("SYMM 0.5,-1,0,0, 0,0,1,0, 0.25,0,0,1", ops), 0);
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[3].trans, (std::array<double, 3>{0.5, 0.0, 0.25}));
  EXPECT_EQ(ops[3].rot[0], (std::array<double, 3>{-1.0, 0.0, 0.0}));
  // The same twelve numbers separated by blanks only, as the set-up engine
  // writes them.
  EXPECT_EQ(vq::symcrd("SYMM   0.500000  -1.0   0.0   0.0     0.000000   0.0   1.0   0.0     0.250000   0.0   0.0   1.0", ops), 0);
  ASSERT_EQ(ops.size(), 5u);
  EXPECT_EQ(ops[4].trans, ops[3].trans);
  EXPECT_EQ(ops[4].rot, ops[3].rot);
  ops.pop_back();
  // Fractions on either side of the letter and a leading sign.
  EXPECT_EQ(vq::symcrd("SYMM -1/3+Y,-X+Y+2/3,Z-1/6", ops), 0);
  EXPECT_DOUBLE_EQ(ops[4].trans[0], -1.0 / 3);
  EXPECT_DOUBLE_EQ(ops[4].trans[1], 2.0 / 3);
  EXPECT_DOUBLE_EQ(ops[4].trans[2], -1.0 / 6);
  EXPECT_EQ(ops[4].rot[1], (std::array<double, 3>{-1.0, 1.0, 0.0}));
}

// A card that does not read would leave its operator out, and the results in
// another space group: symcrd refuses it, saying why, and the readers stop.
TEST_F(Symm, CardsThatDoNotRead) {
  const struct {
    const char* card;
    const char* fault;
  } cases[] = {
      {"SYMM -X,-Y,Z; X,Y ; -X,Y,-Z", "the operator X,Y is neither three rows (such as -X,1/2+Y,-Z) nor twelve numbers"},
      {"SYMM 1,2,3,4,5,6,7,8,9,10,11,1x", "the number 1X of the operator 1,2,3,4,5,6,7,8,9,10,11,1X does not read"},
      {"SYMM -X,-Y,0.5+Q", "the character 'Q' stands in no operator"},
      // A slip in the first row ended it there and the empty second row
      // dropped the operator without a word.
      {"SYMM X#,-Y,Z", "the character '#' stands in no operator"},
      {"SYMM X+1.5.2,-Y,Z", "the number 1.5.2 of the operator X+1.5.2,-Y,Z does not read"},
      {"SYMM X+1/0,Y,Z", "the operator X+1/0,Y,Z holds a fraction without a divisor"},
      {"SYMM X+1/,Y,Z", "the operator X+1/,Y,Z holds a fraction without a divisor"},
      {"SYMM X,,Z", "a row of the operator X,,Z holds no term"},
      {"SYMM -X,Y,Z; X,-Y,Z; X,Y,-Z; -X,-Y,Z", "the card holds more than three operators (separated by ';')"},
  };
  for (const auto& c : cases) {
    CaptureStdout();
    EXPECT_EQ(vq::symm_card_fault(c.card), c.fault) << c.card;
    EXPECT_EQ(GetCapturedStdout(), "") << c.card;  // the judgement alone says nothing
    std::vector<vq::SymOp> ops;
    std::string fault;
    CaptureStdout();
    EXPECT_EQ(vq::symcrd(c.card, ops, fault), vq::vq_err_symm) << c.card;
    GetCapturedStdout();
    EXPECT_EQ(fault, c.fault);
    EXPECT_FALSE(ops.empty()) << c.card;  // the illegal operator, last, for the caller to drop
  }
  // The screen notes of the expressions stay.
  std::vector<vq::SymOp> ops;
  CaptureStdout();
  vq::symcrd("SYMM X#,-Y,Z", ops);
  vq::symcrd("SYMM X+1.5.2,-Y,Z", ops);
  EXPECT_EQ(GetCapturedStdout(), "Wrong equivalent position delimiter: #\nIllegal character in field 1.5.2\n");

  // Blanks, control bytes (a tab, the CR of a DOS line) and a comment are
  // no part of an operator; an empty operator after ';' is none.
  for (const char* card : {"SYMM -X, 1/2+Y ,-Z", "SYMM\t-X,1/2+Y,-Z\r", "SYMM -X,1/2+Y,-Z ! 2-fold screw", "SYMM -X,1/2+Y,-Z;"}) {
    EXPECT_EQ(vq::symm_card_fault(card), "") << card;
    ops.clear();
    ASSERT_EQ(vq::symcrd(card, ops), 0) << card;
    ASSERT_EQ(ops.size(), 1u) << card;
    EXPECT_EQ(ops[0].trans, (std::array<double, 3>{0.0, 0.5, 0.0}));
  }

  // The reader stops, naming the file and the card as typed, in the listing
  // and (through main) on the screen.
  for (bool image : {true, false}) {
    try {
      expand("LATT C P\nSYMM -X,-Y,Z\nSYMM X,Y\nSYMM -X,Y,-Z\n", image);
      FAIL();
    } catch (const vq::Error& e) {
      EXPECT_STREQ(e.what(), " * * * vq.mas: the card \"SYMM X,Y\" does not read: the operator X,Y is neither three "
                             "rows (such as -X,1/2+Y,-Z) nor twelve numbers");
    }
    const std::string out = listed();
    EXPECT_NE(out.find(" * * * Symmetry card no.  3 illegal * * *\n * * * vq.mas: the card \"SYMM X,Y\""),
              std::string::npos)
        << out;
  }
}

// An operator of another lattice stops the reader naming its card and the
// cell; every operator of the 654 settings fits its own cell (spacegroup
// tests).
TEST_F(Symm, OperatorsThatDoNotFitTheCell) {
  const std::string mono = "CELL 6.9 14.6 9.7 90 90.6 90\nLATT C P\nSYMM 0.5-X,0.5+Y,0.5-Z\n";
  for (bool image : {true, false}) {
    EXPECT_EQ(expand(mono, image).ntot, 4);
    try {
      expand(mono + "SYMM -Y,X,Z\n", image);
      FAIL();
    } catch (const vq::Error& e) {
      EXPECT_STREQ(e.what(), " * * * vq.mas: the card \"SYMM -Y,X,Z\": the symmetry operator -Y,+X,+Z does not fit "
                             "the cell (6.9 14.6 9.7 90 90.6 90): it maps the cell onto one of other edges or angles "
                             "(an operator of another lattice)");
    }
    EXPECT_NE(listed().find(" * * * vq.mas: the card \"SYMM -Y,X,Z\": the symmetry operator"), std::string::npos);
  }
  // A program that reads its CELL card in a form of its own gives the cell.
  put("vq.mas", "CELL 0.14 0.07 0.1 90 89.4 90\nLATT C P\nSYMM -Y,X-Y,Z\n");
  vq::units().close(master);
  ASSERT_EQ(vq::vqopen(master, "vq.mas", "OLD", "FORMATTED", 0), 0);
  EXPECT_THROW(vq::xgetsym(master, listing), vq::Error);
  EXPECT_EQ(vq::xgetsym(master, listing, vq::vq_max_symops, std::array<double, 6>{5, 5, 7, 90, 90, 120}).ntot, 4);
  EXPECT_EQ(vq::symmetry_cell_refusal({vq::SymOp::identity()}, {}, {0, 0, 0, 90, 90, 90}, "vq.mas"), "");  // no cell
  // A negative translation as typed is named brought into the cell (it
  // came out as asterisks).
  vq::SymOp quarter = vq::SymOp::identity();
  quarter.rot = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  quarter.trans = {0, 0, -0.25};
  EXPECT_NE(vq::operator_cell_fault(quarter, {6.9, 14.6, 9.7, 90, 90.6, 90}).find("operator -Y,+X,3/4+Z does not fit"),
            std::string::npos)
      << vq::operator_cell_fault(quarter, {6.9, 14.6, 9.7, 90, 90.6, 90});
}

TEST_F(Symm, CardsBeforeLattCountOnlyInTheFile) {
  const std::string general = "SYMM -X,-Y,Z\nLATT A P\nSYMM X,-Y,-Z\n";
  EXPECT_EQ(expand(general, true).nsym, 2);
  EXPECT_EQ(expand(general, false).nsym, 3);
}

TEST_F(Symm, MissingAndBadLattCards) {
  auto s = expand("SYMM -X,Y,-Z\n", true);
  EXPECT_EQ(s.nsym, 2);
  EXPECT_EQ(s.ntot, 4);
  // A list-directed record: gfortran's leading blank before the text.
  EXPECT_EQ(listed().rfind("  No LATT entry - LATT C P assumed\n", 0), 0u);

  // Each stops naming the file and the card; an unknown lattice letter,
  // once taken as P, would leave the centring out.
  const struct {
    const char* card;
    const char* listing;  // the line before the stop's
    const char* fault;
  } cases[] = {
      {"LATT C", " * * * LATT entry must have two fields - centrosymmetry flag (A or C) and lattice type.",
       "it needs the centricity (A or C) and the lattice type after LATT"},
      {"LATT X P", " * * * invalid centricity: X", "the centricity X is neither A nor C"},
      {"LATT C Q", " * * * invalid lattice type: Q", "the lattice type Q is none of P, A, B, C, I, F, R"},
      {"latt c q", " * * * invalid lattice type: Q", "the lattice type Q is none of P, A, B, C, I, F, R"},
  };
  for (const auto& c : cases) {
    for (bool image : {true, false}) {
      // The image holds a card's keyword in upper case, the rest as typed.
      const std::string card = image ? "LATT" + std::string(c.card).substr(4) : std::string(c.card);
      try {
        expand(std::string(c.card) + "\n", image);
        FAIL() << c.card;
      } catch (const vq::Error& e) {
        EXPECT_EQ(e.what(), " * * * vq.mas: the card \"" + card + "\" does not read: " + c.fault);
      }
      const std::string out = listed();
      EXPECT_NE(out.find(c.listing + std::string("\n * * * vq.mas: the card \"") + card), std::string::npos) << out;
    }
  }
}

TEST_F(Symm, LatticeDecoding) {
  struct Case {
    const char* word;
    const char* letter;
    int nlat, code;
  };
  for (Case c : {Case{"C", "R", 3, 3}, {"A", "R", 3, -3}, {"C", "f", 4, 4}, {"A", "I", 2, -2}, {"C", "B", 2, 6},
                 {"a", "p", 1, -1}}) {
    const auto l = vq::rdlatt(listing, c.word, c.letter, "LATT", "vq.mas");
    EXPECT_EQ(l.nlat, c.nlat) << c.letter;
    EXPECT_EQ(l.code, c.code) << c.letter;
  }
  const auto r = vq::rdlatt(listing, "C", "R", "LATT C R", "vq.mas");
  EXPECT_EQ(r.vec[1][0], 0.3333333432674408);
  EXPECT_EQ(r.vec[1][1], 0.6666666865348816);
  EXPECT_THROW(vq::rdlatt(listing, "C", "", "LATT C", "vq.mas"), vq::Error);
  EXPECT_NE(listed().find(" * * * invalid lattice type:  \n"), std::string::npos);
  EXPECT_THROW(vq::rdlatt(listing, "C", "PR", "LATT C PR", "vq.mas"), vq::Error);  // where the whole word is taken
}



// group_fault: the reference groups (centred, centrosymmetric, cubic) close;
// operators that do not close (with each other, or with the inversion of a
// centrosymmetric lattice), one given twice and a rotation that moves the
// centring out of the lattice are named.
TEST_F(Symm, OperatorsThatMakeNoGroup) {
  auto fault = [&](const std::string& cards, std::size_t& at) {
    std::vector<vq::SymOp> ops = {vq::SymOp::identity()};
    vq::Lattice lat;
    std::istringstream in(cards);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("LATT", 0) == 0) {
        std::istringstream w(line.substr(4));
        std::string centricity, letter;
        w >> centricity >> letter;
        lat = vq::rdlatt(listing, centricity, letter, line, "t");
      } else {
        EXPECT_EQ(vq::symcrd(line, ops), 0) << line;
      }
    }
    return vq::group_fault(ops, lat, at);
  };
  for (const Reference& ref : read_reference()) {
    std::size_t at = 0;
    EXPECT_EQ(fault(ref.cards, at), "") << ref.group;
  }
  // Thirds written with three decimals still close (P 31 2 1).
  std::size_t at3 = 0;
  EXPECT_EQ(fault("LATT A P\nSYMM -Y,X-Y,Z+0.333\nSYMM -X+Y,-X,Z+0.667\nSYMM Y,X,-Z\nSYMM X-Y,-Y,-Z+0.667\n"
                  "SYMM -X,-X+Y,-Z+0.333\n",
                  at3),
            "");
  struct Case {
    std::string cards, reason;
    std::size_t at;
  };
  for (const Case& c : std::vector<Case>{
           {"LATT C P\nSYMM -X,1/3+Y,-Z\n",
            "the operator -X,1/3+Y,-Z applied after -X,1/3+Y,-Z gives X,2/3+Y,Z, which is none of the operators (a "
            "centring vector and the inversion taken into account): they do not close into a group",
            1},
           // P b c a without its second card: the first and third make it.
           {"LATT C P\nSYMM -X+1/2,-Y,Z+1/2\nSYMM -X,Y+1/2,-Z+1/2\n",
            "the operator 1/2-X,-Y,1/2+Z applied after -X,1/2+Y,1/2-Z gives 1/2+X,1/2-Y,-Z, which is none", 2},
           {"LATT A P\nSYMM -X,1/2+Y,-Z\nSYMM -X,1/2+Y,-Z\n",
            "the operator -X,1/2+Y,-Z is the operator -X,1/2+Y,-Z again (a centring vector taken into account): each "
            "operator is given once",
            2},
           {"LATT A C\nSYMM -X,Y,1/2-Z\nSYMM 1/2-X,1/2+Y,1/2-Z\n", "is the operator -X,Y,1/2-Z again", 2},
           {"LATT A A\nSYMM Y,X,Z\n",
            "the operator Y,X,Z maps the centring vector 0,1/2,1/2 onto 1/2,0,1/2, which is none of the lattice", 1},
           // P 32 2 1 given a centrosymmetric lattice: the inversion at the
           // origin does not close with the 3-fold screw.
           {"LATT C P\nSYMM Y,X,2/3-Z\nSYMM -Y,X-Y,2/3+Z\nSYMM -X,-X+Y,1/3-Z\nSYMM -X+Y,-X,1/3+Z\nSYMM X-Y,-Y,-Z\n",
            "the operator Y,X,2/3-Z applied after -X,-Y,-Z gives -Y,-X,2/3+Z, which is none of the operators (a centring "
            "vector and the inversion taken into account): they do not close into a group",
            1},
       }) {
    std::size_t at = 0;
    const std::string why = fault(c.cards, at);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.cards << why;
    EXPECT_EQ(at, c.at) << c.cards;
  }
}

// The reflections -6..6 that the space group forbids, against cctbx's
// is_sys_absent (tests/hklstats/make_thpp_reference.py, its "group" lines):
// screw axes and glides (P2_1/c, Pnma, P2_12_12_1, P6_3/mmc), d glides of
// quarter translations (Fddd, I4_1/amd), and the centrings F, I and R.
TEST_F(Symm, SystematicAbsencesAgainstCctbx) {
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/tests/hklstats/thpp_reference.txt");
  int groups = 0;
  for (std::string line; std::getline(in, line);) {
    // group <symbol> | <LATT card> | <operators;...> | n_absent hash n_centric hash
    if (line.rfind("group ", 0) != 0) continue;
    std::vector<std::string> part;
    for (std::size_t p = 6, q; p != std::string::npos; p = q == std::string::npos ? q : q + 3) {
      q = line.find(" | ", p);
      part.push_back(line.substr(p, q == std::string::npos ? q : q - p));
    }
    ASSERT_EQ(part.size(), 4u) << line;
    SCOPED_TRACE(part[0]);
    std::string cards = part[1] + "\n";
    std::istringstream ops(part[2]);
    for (std::string op; std::getline(ops, op, ';');) cards += "SYMM " + op + "\n";
    const vq::SymmetryList s = expand("TITLE absences\n" + cards, true);
    std::string absent;
    std::size_t n = 0;
    std::vector<std::string> texts;
    for (int h = -6; h <= 6; ++h)
      for (int k = -6; k <= 6; ++k)
        for (int l = -6; l <= 6; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          if (!vq::systematic_absence({h, k, l}, s.ops)) continue;
          texts.push_back(std::to_string(h) + "," + std::to_string(k) + "," + std::to_string(l));
        }
    std::sort(texts.begin(), texts.end());
    for (const std::string& t : texts) absent += (n++ == 0 ? "" : "\n") + t;
    std::istringstream counts(part[3]);
    std::size_t want = 0;
    std::string hash;
    counts >> want >> hash;
    EXPECT_EQ(n, want);
    EXPECT_EQ(vqtest::fnv(absent), hash);
    ++groups;
  }
  EXPECT_EQ(groups, 7);
  // A translation of four decimals stands for its third: 0 0 l of P3_1 is
  // forbidden unless l is a multiple of 3, up to large l; the origin and
  // an index no operator keeps are never forbidden.
  const vq::SymmetryList p31 = expand("TITLE P31\nLATT A P\nSYMM -Y,X-Y,0.3333+Z\nSYMM -X+Y,-X,0.6667+Z\n", true);
  for (int l = 1; l <= 300; ++l) EXPECT_EQ(vq::systematic_absence({0, 0, l}, p31.ops), l % 3 != 0) << l;
  EXPECT_FALSE(vq::systematic_absence({0, 0, 0}, p31.ops));
  EXPECT_FALSE(vq::systematic_absence({1, 0, 1}, p31.ops));
}

}  // namespace
