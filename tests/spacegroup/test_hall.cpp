// Hall-symbol parser, group generation, queries and operator texts.
#include <gtest/gtest.h>

#include "spacegroup/getspec.hpp"

using namespace vq::sg;

namespace {

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// One text per operator, in the order of g.op, without the trailing blanks that gspsymxyz leaves.
// The tests compare whole lists, so they also fix the order of generation.
std::vector<std::string> triplets(GetSpec& g) {
  std::vector<std::string> out;
  for (const auto& t : g.gspsymxyz(g.gspnsym())) out.push_back(trim(t));
  return out;
}

using Texts = std::vector<std::string>;

}  // namespace

// The centric index is -1 without a group, which keeps it apart from 0, the value of a centric
// one.
TEST(CurrentGroup, EmptyBeforeAnyBuild) {
  GetSpec g;
  EXPECT_EQ(g.gspnsym(), 0);
  EXPECT_EQ(g.gspnsymsx(), 0);
  EXPECT_EQ(g.gspnlatt(), 0);
  EXPECT_EQ(g.gspmult(), 0);
  EXPECT_EQ(g.gspcentrici(), -1);
  EXPECT_EQ(g.gsplatticetypei(), 0);
  EXPECT_EQ(g.gsperror(), 0);
}

TEST(CurrentGroup, MonoclinicP21c) {
  GetSpec g;
  g.gsphall("-P 2ybc");
  EXPECT_EQ(g.gspnsym(), 4);
  EXPECT_EQ(g.gspnlatt(), 1);
  EXPECT_EQ(g.gspmult(), 4);
  EXPECT_EQ(g.gsplatticetypec(), "P");
  EXPECT_EQ(g.gsplatticetypei(), 1);
  EXPECT_EQ(g.gspcentricc(), "C");
  EXPECT_EQ(g.gspcentrici(), 0);
  EXPECT_EQ(g.gsperror(), 0);
  // The last two operators are the first two combined with the inversion, which is why two are
  // enough for the cards below.
  EXPECT_EQ(triplets(g), (Texts{"X,Y,Z", "-X,Y+1/2,-Z+1/2", "-X,-Y,-Z", "X,-Y+1/2,Z+1/2"}));
  const auto cards = g.gspsymxyzsx(2);
  EXPECT_EQ(trim(cards[0]), "LATT    1");
  // The cards put the fraction before the letter, 1/2+Y, where the triplets have Y+1/2.
  EXPECT_EQ(trim(cards[1]), "SYMM   -X,1/2+Y,1/2-Z");
  // Cards are padded with blanks to a fixed width of 40.
  EXPECT_EQ(cards[1].size(), 40u);
  // Doubles at the interface.
  std::array<Mat3d, 48> R;
  std::array<Vec3d, 48> T;
  g.gspseitzmatrices(R, T);
  EXPECT_EQ(R[1][1][1], 1.0);
  EXPECT_EQ(T[1][2], 0.5);
  EXPECT_EQ(R[4][0][0], 0.0);  // slots after nsym are zero
}

TEST(CurrentGroup, RhombohedralSettings) {
  GetSpec g;
  g.gsphall("R 3");
  // The lattice is stored as H for hexagonal axes but reported as R, so code that reads glat must
  // expect the other letter.
  EXPECT_EQ(g.glat[0], 'H');
  EXPECT_EQ(g.gsplatticetypec(), "R");
  EXPECT_EQ(g.gsplatticetypei(), 3);
  EXPECT_EQ(g.gspnlatt(), 3);
  EXPECT_EQ(triplets(g), (Texts{"X,Y,Z", "-Y,X-Y,Z", "-X+Y,-X,Z"}));
  std::array<Vec3d, 4> U;
  g.gsptransmatrices(U);
  // Thirds are not exact in binary, hence a tolerance here, where the halves above are compared
  // exactly.
  EXPECT_NEAR(U[1][0], 1.0 / 3, 1e-12);
  EXPECT_NEAR(U[1][1], 2.0 / 3, 1e-12);
  EXPECT_NEAR(U[2][2], 1.0 / 3, 1e-12);
  EXPECT_EQ(U[3][0], 0.0);
  // Lattice number 3, negative because the group has no inversion.
  EXPECT_EQ(trim(g.gspsymxyzsx(1)[0]), "LATT   -3");

  // On the same object, a primitive cell must replace the three lattice points of the group
  // before. The 3-fold now permutes the axes, X,Y,Z to Y,Z,X.
  g.gsphall("P 3*");
  EXPECT_EQ(g.gsplatticetypec(), "P");
  EXPECT_EQ(g.gsplatticetypei(), 1);
  EXPECT_EQ(g.gspnlatt(), 1);
  EXPECT_EQ(triplets(g), (Texts{"X,Y,Z", "Y,Z,X", "Z,X,Y"}));
}

TEST(HallParser, TriclinicAndScrewForms) {
  GetSpec g;
  g.gsphall("P 1");
  EXPECT_EQ(triplets(g), (Texts{"X,Y,Z"}));
  EXPECT_EQ(g.gspnlatt(), 1);
  EXPECT_EQ(g.gspcentricc(), "N");
  g.gsphall("-P 1");
  EXPECT_EQ(triplets(g), (Texts{"X,Y,Z", "-X,-Y,-Z"}));
  EXPECT_EQ(g.gspcentricc(), "C");
  g.gsphall("P 2yb");
  const auto a = triplets(g);
  EXPECT_EQ(a, (Texts{"X,Y,Z", "-X,Y+1/2,-Z"}));
  // The screw digit 1 on a 2-fold means a shift of 1/2 along the axis, the same as the letter b on
  // an axis along y, so both spellings must give the same operators.
  g.gsphall("P 2y1");
  EXPECT_EQ(triplets(g), a);
  g.gsphall("p 2yb");  // lower case is read as upper case
  EXPECT_EQ(g.gsperror(), 0);
  EXPECT_EQ(triplets(g), a);
}

TEST(HallParser, OriginShiftsOfTrigonalScrewGroups) {
  GetSpec g;
  // The shift in brackets is in twelfths and counts twice for an axis that reverses z. With (004)
  // the 2-fold -Y,-X,-Z gains 2 * 4/12 = 2/3. With (001) it gains 2 * 1/12 = 1/6, and the c adds
  // 1/2, which again makes 2/3. The 3-fold screws keep their translation, since they leave z
  // unreversed.
  const Texts want{"X,Y,Z", "-Y,X-Y,Z+1/3", "-Y,-X,-Z+2/3", "-X+Y,-X,Z+2/3", "X,X-Y,-Z", "-X+Y,Y,-Z+1/3"};
  g.gsphall("P 31 2 (004)");
  EXPECT_EQ(triplets(g), want);
  g.gsphall("P 31 2c (001)");
  EXPECT_EQ(triplets(g), want);

  g.gsphall("P 61 2 (005)");
  ASSERT_EQ(g.gspnsym(), 12);
  const auto shifted = triplets(g);
  for (int n = 0; n < 12; ++n)
    for (int i = 0; i < 3; ++i) EXPECT_EQ(g.op[n].tr[i] % 4, 0) << shifted[n];  // multiples of 1/6
  // Both fractions must appear, so a result holding only halves and thirds would pass the
  // divisibility check above but fail here.
  bool sixth = false, five_sixths = false;
  for (const auto& t : shifted) {
    sixth |= t.find("+1/6") != std::string::npos;
    five_sixths |= t.find("+5/6") != std::string::npos;
  }
  EXPECT_TRUE(sixth && five_sixths);
  // The same symbol without the shift must give other operators, which shows that the shift is not
  // ignored.
  g.gsphall("P 61 2");
  EXPECT_NE(triplets(g), shifted);
}

TEST(HallParser, FaceCentredTranslationsInOrder) {
  GetSpec g;
  g.gsphall("F 2 2");
  EXPECT_EQ(g.gspnsym(), 4);
  ASSERT_EQ(g.gspnlatt(), 4);
  // The translations are in 24ths, so 12 is 1/2. They are compared one by one because their order
  // is part of what is tested.
  EXPECT_EQ(g.tu[0], (Vec3i{0, 0, 0}));
  EXPECT_EQ(g.tu[1], (Vec3i{0, 12, 12}));
  EXPECT_EQ(g.tu[2], (Vec3i{12, 0, 12}));
  EXPECT_EQ(g.tu[3], (Vec3i{12, 12, 0}));
  EXPECT_EQ(trim(g.gspsymxyzsx(1)[0]), "LATT   -4");
}

TEST(HallParser, RedundantGeneratorsGiveTheGroupTheyGenerate) {
  GetSpec g;
  g.gsphall("P 2 2 2");  // the third 2-fold repeats the second (along x)
  EXPECT_EQ(g.gsperror(), 0);
  EXPECT_EQ(g.gspnsym(), 4);
}

TEST(HallParser, PlainOneAddsNothing) {
  GetSpec g;
  g.gsphall("P 2 1");  // once wrote the identity over the 2-fold
  EXPECT_EQ(g.gsperror(), 0);
  EXPECT_EQ(g.gspnsym(), 2);
  // The second operator must still be the 2-fold along z.
  EXPECT_EQ(g.op[1].rot, (Mat3i{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}));
}

// Bad symbols leave an empty group, a stored message and a flag that is cleared by reading it.
// Callers therefore have to ask for the error after a build, as no exception tells them.
TEST(HallParser, ErrorsAreRecordedNotRaised) {
  struct Case {
    std::string symbol;
    std::string message;
  };
  // The texts are compared in full, blanks included. Columns count from 1: in "P 2/M" the slash is
  // the fourth character.
  const Case cases[] = {
      {"P 2 (0 0 1)", " ++ERROR++SGHALL++1670++ ILLEGAL CHARACTER:   IN COLUMN  7"},
      {"P 2/M", " ++ERROR++SGHALL++1670++ ILLEGAL CHARACTER: / IN COLUMN  4"},
      {"P 2 (007)", " ++ERROR++SGHALL++1670++ ILLEGAL CHARACTER: 7 IN COLUMN  8"},
      {"N 2", " ++ERROR++SGHALL++1600++ UNRECOGNISED LATTICE TYPE N"},
      {"P X", " ++ERROR++SGHALL++2010++ ILLEGAL ROTATION CHARACTER X"},
      {"P 5", " ++ERROR++SGHALL++2010++ ILLEGAL ROTATION CHARACTER 5"},
      {"P 2 4", " ++ERROR++SGHALL++1639++ UNABLE TO ASSIGN IMPLICIT AXIS."},
      {"P 2'", " ++ERROR++SGHALL++1639++ UNABLE TO ASSIGN IMPLICIT AXIS."},
      {"P 22", " ++ERROR++SGHALL++1660++ ILLEGAL SCREW AXIS SYMBOL 2"},
      {"            P 2", " ++DEBUG++SGHALL++200++  ILLEGAL CONSTRUCTION AT CHARACTER 2 IN COL. 16"},
      {"", " ++DEBUG++SGHALL++200++  ILLEGAL CONSTRUCTION AT CHARACTER   IN COL. 16"},
      {"P 2x 2xa", "++SGHALL++ERROR: MATRICES RELATED BY PURE TRANSLATION."},
      // A translation on a plain 1 once replaced the identity (or the
      // generator before it), leaving a set that is no group.
      {"-P 1c", "++SGHALL++ERROR: MATRICES RELATED BY PURE TRANSLATION."},
      {"P 2 1n", "++SGHALL++ERROR: MATRICES RELATED BY PURE TRANSLATION."},
      {"-C1d-", " ++ERROR++SGHALL++1670++ ILLEGAL CHARACTER: - IN COLUMN  5"},
      {"P 4 3", "++SGHALL++ERROR:    24 MATRICES GENERATED,   12 EXPECTED"},
      {"P 6 2 3", "++SGHALL++ERROR:    49 MATRICES GENERATED,   36 EXPECTED"},
      {"-P 4 2 3 -1", "ERROR IN SYMD : MORE SYM OPS THAN ALLOWED (48)"},
  };
  GetSpec g;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    // A valid group is built first, so that the zero counts below prove that the failed build
    // discards it.
    g.gsphall("-P 2ybc");
    ASSERT_EQ(g.gspnsym(), 4);
    g.gsphall(c.symbol);
    EXPECT_EQ(g.gspnsym(), 0);
    EXPECT_EQ(g.gspmult(), 0);
    // The message comes padded with blanks to 80 characters; with a length given, as in the next
    // check, it is cut to that length.
    EXPECT_EQ(g.gsperrormessage(), c.message + std::string(80 - c.message.size(), ' '));
    EXPECT_EQ(g.gsperrormessage(10), c.message.substr(0, 10));
    EXPECT_EQ(g.gsperrorcount(), 0);
    EXPECT_EQ(g.gsperror(), 1);
    EXPECT_EQ(g.gsperror(), 0);  // read and cleared
  }
  // A new build clears the flag but not the message.
  g.gsphall("N 2");
  g.gsphall("P 1");
  EXPECT_EQ(g.gsperror(), 0);
  EXPECT_EQ(trim(g.gsperrormessage()), " ++ERROR++SGHALL++1600++ UNRECOGNISED LATTICE TYPE N");
}

TEST(HallParser, MultiplicationTableFailureIsReported) {
  GetSpec g;
  g.gsphall("P 4");
  ASSERT_EQ(g.gspnsym(), 4);
  // Writes the member directly, as no symbol gives a set that is not closed. The test then calls
  // gspgrmult itself, because a new build would restore the operator.
  g.nsym = 3;  // drop the 4^3: the products no longer close
  EXPECT_FALSE(g.gspgrmult());
  EXPECT_EQ(g.gsperror(), 1);
  // Replaces the stored text, so a caller can report the failure in its own words.
  g.gspputerrormessage("Error in gspGRMULT");
  EXPECT_EQ(trim(g.gsperrormessage()), "Error in gspGRMULT");
}

// Fixes the text form: a coefficient of 1 is not written, other sizes are, and a row without
// letters shows its bare fraction, or 0 if it has none. Translations come in as doubles and go out
// as reduced fractions, 0.125 as 1/8.
TEST(OperatorText, TripletRules) {
  const Mat3d identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  EXPECT_EQ(gspconxyz(identity, {0, 0, 0}), "X,Y,Z");
  EXPECT_EQ(gspconxyz(identity, {0.125, 0, 0}), "X+1/8,Y,Z");
  EXPECT_EQ(gspconxyz({{{1, 0, 0}, {2, 0, 0}, {0, 0, 1}}}, {0, 0, 0}), "X,2X,Z");
  EXPECT_EQ(gspconxyz({{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {0, 0, 0.5}), "0,0,1/2");
  EXPECT_EQ(gspconxyz({{{1, 0, 0}, {2, 0, 0}, {0, 0, 0}}}, {0, 0, 0.25}), "X,2X,1/4");
  EXPECT_EQ(gspconxyz({{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}, {0, 0, 1.0 / 3}), "-Y,X-Y,Z+1/3");
  EXPECT_EQ(gspconxyz(identity, {-0.5, 5.0 / 12, 1.0 / 24}), "X-1/2,Y+5/12,Z+");
}

TEST(OperatorText, CallerLengths) {
  GetSpec g;
  g.gsphall("-P 4bd 2c 3");
  const auto full = g.gspsymxyz(g.gspnsym());
  // The second argument cuts every text to that length without changing their number.
  const auto cut = g.gspsymxyz(g.gspnsym(), 20);
  ASSERT_EQ(cut.size(), full.size());
  for (std::size_t i = 0; i < full.size(); ++i) EXPECT_EQ(cut[i], full[i].substr(0, 20));
  EXPECT_TRUE(g.gspsymxyz(0).empty());
  g.gsphall("P 2");
  // "P 2" has two operators, so the third text comes from a zero matrix and a zero translation.
  EXPECT_EQ(trim(g.gspsymxyz(3)[2]), "0,0,0");  // an empty slot
  // Asking for 60 operators still gives no more than 49 cards.
  EXPECT_EQ(g.gspsymxyzsx(60).size(), 49u);
}
