// vqmaps set-up and coefficients: the cell card, the axis order, the SELECT
// options, the index operators (against the rotations of cctbx for every
// hexagonal and trigonal setting of the space-group table) and the symmetry
// expansion (against structure factors summed over the symmetry-equivalent
// atoms of small structures), and the expansion tape of small Fourier files.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/symtools.hpp"
#include "maps/fmexpand.hpp"
#include "maps/fmsetup.hpp"
#include "maps/vqmaps.hpp"
#include "maps_fixture.hpp"

using namespace vq::vqmaps;
using cplx = std::complex<double>;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Adds nothing of its own: run, listed() and load_master come from MapsDir. The listing grows over
// a whole test, so a text found in it may stem from any earlier call of the same test.
class Setup : public vqtest::MapsDir {};

// ------------------------------------------------------------------ cell --

TEST_F(Setup, CellCardTakesAnglesCosinesOrTheReciprocalCell) {
  struct Case {
    std::string card;
    double a, b, c, alpha, beta, gamma;
  };
  // std::to_string keeps six decimals (-0.199368), an error of at most 5e-7, which stays under the
  // 1e-6 allowed for the cosines below.
  const double cb = std::cos(101.5 * M_PI / 180.0);
  // Zeros in the angle fields are cosines, hence 90 degrees. The third card gives 1/10, 1/12 and
  // 1/14 rounded to seven decimals: 1/0.0714286 is 13.999994, within the 2e-5 allowed for a
  // length.
  const std::vector<Case> cases = {
      {"CELL 10 12 14 0 0 0", 10, 12, 14, 90, 90, 90},
      {"CELL 10 12 14 90 90 90", 10, 12, 14, 90, 90, 90},
      {"CELL 0.1 0.0833333 0.0714286 90 90 90", 10, 12, 14, 90, 90, 90},
      {"CELL 7.5 9.25 11.0 90 101.5 90", 7.5, 9.25, 11.0, 90, 101.5, 90},
      {"CELL 7.5 9.25 11.0 0 " + std::to_string(cb) + " 0", 7.5, 9.25, 11.0, 90, 101.5, 90},
      {"CELL 5.2 6.3 7.4 81.0 95.0 104.0", 5.2, 6.3, 7.4, 81.0, 95.0, 104.0},
  };
  for (const Case& k : cases) {
    // The same run takes one card after another, so each call has to overwrite all that the card
    // before it left in the cell, the volume and both metrics.
    rdcl(run, k.card);
    const auto& cell = run.comunic.cell;
    EXPECT_NEAR(cell[0], k.a, 2e-5) << k.card;
    EXPECT_NEAR(cell[1], k.b, 2e-5) << k.card;
    EXPECT_NEAR(cell[2], k.c, 2e-5) << k.card;
    // The run keeps cosines in cell[3] to cell[5], whichever form the card had, so the expected
    // angles are turned into cosines before they are compared.
    const double ca = std::cos(k.alpha * M_PI / 180), cbeta = std::cos(k.beta * M_PI / 180),
                 cg = std::cos(k.gamma * M_PI / 180);
    EXPECT_NEAR(cell[3], ca, 1e-6) << k.card;
    EXPECT_NEAR(cell[4], cbeta, 1e-6) << k.card;
    EXPECT_NEAR(cell[5], cg, 1e-6) << k.card;
    // Volume in closed form; the two metrics are inverse to each other.
    const double v =
        k.a * k.b * k.c * std::sqrt(1 - ca * ca - cbeta * cbeta - cg * cg + 2 * ca * cbeta * cg);
    EXPECT_NEAR(run.comunic.vol, v, 2e-5 * v) << k.card;
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) {
        // One element of the product of the direct and the reciprocal metric. Both belong to the
        // cell as it was read, so the rounding of the card does not enter and 1e-9 can be asked
        // for.
        double s = 0.0;
        for (std::size_t m = 0; m < 3; ++m) s += run.g[i][m] * run.gs[m][j];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-9) << k.card;
      }
    }
    EXPECT_NEAR(run.rcell[0], std::sqrt(run.gs[0][0]), 1e-12);
  }
  const std::string out = listed();
  EXPECT_NE(out.find(" Direct cell parameters"), std::string::npos);
  EXPECT_NE(out.find("           10.000000      12.000000      14.000000         90.000         90.000         90.000"),
            std::string::npos)
      << out;
}

TEST_F(Setup, CellCardWithOtherThanSixNumbersStops) {
  // One card has a number too many, the other a number too few. The listing is looked at after
  // both, so the stop itself is what is checked card by card.
  for (const char* card : {"CELL 10 12 14 90 90 90 1", "CELL 10 12 14 90 90"}) {
    EXPECT_THROW(rdcl(run, card), vq::Stop) << card;
  }
  EXPECT_NE(listed().find(" * * *   Wrong number of numeric fieldsin master file CELL entry"), std::string::npos);
}

// Element i of the result is the number, from 1, of the axis that comes at place i, not the place
// of axis i. For lengths 2, 3, 1 the shortest is c, then a, then b, which gives 3 1 2; the inverse
// reading would give 2 3 1. With 5, 4, 4 the equal axes b and c stay in that order before a.
TEST(AxisOrder, AxesByIncreasingLengthTiesKeepTheirOrder) {
  struct Case {
    double a, b, c;
    std::array<int, 3> want;
  };
  for (const Case& k : std::vector<Case>{{1, 2, 3, {1, 2, 3}}, {1, 3, 2, {1, 3, 2}}, {2, 3, 1, {3, 1, 2}},
                                         {2, 1, 3, {2, 1, 3}}, {3, 1, 2, {2, 3, 1}}, {3, 2, 1, {3, 2, 1}},
                                         {5, 5, 4, {3, 1, 2}}, {5, 5, 5, {1, 2, 3}}, {5, 4, 4, {2, 3, 1}}}) {
    EXPECT_EQ(axis_order(k.a, k.b, k.c), k.want) << k.a << " " << k.b << " " << k.c;
  }
}

// The whole set-up from a master file.
TEST_F(Setup, SetupReadsTheCardsAndTheStarredPrintWord) {
  struct Case {
    std::string select;
    int print;
  };
  // The word counts only with its star and only among the first nine words after SELECT: behind
  // eight others it is the ninth and is seen, behind nine it is the tenth and is not.
  for (const Case& k : std::vector<Case>{{"SELECT *fobs *print", 1},
                                         {"SELECT *fobs print", 0},
                                         {"SELECT a b c d e f g h i *print", 0},
                                         {"SELECT a b c d e f g h *print", 1}}) {
    load_master(vqtest::general_cards("6.9196 14.5749 9.7248 90 90.637 90", "LATT C P\nSYMM 0.5-X,0.5+Y,0.5-Z\n") +
                "MODULE *VQMAPS\n" + k.select + "\nEND VQMAPS\n");
    // A fresh run for each case, so that neither the print flag nor the operators of the case
    // before can carry over. jsetup gets the cards from the master file loaded just above, which
    // is not passed to it.
    run = MapsRun{};
    jsetup(run);
    EXPECT_EQ(run.comunic.isst, (std::array<int, 4>{1, k.print, 0, 1})) << k.select;
    // The lengths are a 6.92, c 9.72 and b 14.57, so by increasing length the axes come as 1, 3,
    // 2.
    EXPECT_EQ(run.comunic.iperm, (std::array<int, 3>{1, 3, 2}));
    // The identity and the one SYMM card make two operators, and the centre from LATT C doubles
    // them to four.
    EXPECT_EQ(run.symmop.nsym, 4);
    EXPECT_EQ(run.symmop.centro, 1);
    EXPECT_EQ(vq::trimmed(run.comunic.title), "TITL test structure");
  }
  const std::string out = listed();
  EXPECT_NE(out.find("\n ISST =    1    0    0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n *print  \n"), std::string::npos);
  EXPECT_NE(out.find(" Indices are permuted :  1 3 2\n Fourier summation will be carried out\n"), std::string::npos);
}

// The operators are held against the direct cell the CELL card gives, in
// each of its forms: a hexagonal cell (a 5, c 7 A) as angles, cosines and
// reciprocal constants takes the three-fold axis (which does not keep the
// reciprocal constants read as a direct cell) and refuses a four-fold one.
TEST_F(Setup, OperatorsFitTheCellOfEachFormOfTheCellCard) {
  // The three cards describe one cell: -0.5 is cos 120, and the reciprocal constants are 1/(5 sin
  // 120) = 0.2309401 and 1/7 = 0.1428571 with the angle 60.
  for (const char* cell : {"5 5 7 90 90 120", "5 5 7 0 0 -0.5", "0.2309401 0.2309401 0.1428571 90 90 60"}) {
    SCOPED_TRACE(cell);
    const std::string section = "MODULE *VQMAPS\nSELECT *fobs\nEND VQMAPS\n";
    load_master(vqtest::general_cards(cell, "LATT C P\nSYMM -Y,X-Y,Z\n") + section);
    run = MapsRun{};
    jsetup(run);
    // Four and not six: the identity and the card's rotation, doubled by the centre. The square of
    // the three-fold rotation is not generated, so a master file has to list it itself.
    EXPECT_EQ(run.symmop.nsym, 4);
    load_master(vqtest::general_cards(cell, "LATT C P\nSYMM -Y,X,Z\n") + section);
    run = MapsRun{};
    // The exception is caught by hand because its text matters: it must quote the direct cell 5 5
    // 7 even when the card gave reciprocal constants. Without an exception the test has to fail by
    // itself.
    try {
      jsetup(run);
      ADD_FAILURE();
    } catch (const vq::Error& e) {
      EXPECT_NE(std::string(e.what()).find("the card \"SYMM -Y,X,Z\": the symmetry operator -Y,+X,+Z does not fit the "
                                           "cell (5 5 7"),
                std::string::npos)
          << e.what();
    }
  }
}

// The WAVE card may stand anywhere among the general cards.
TEST_F(Setup, SetupStopsWithoutCellWaveOrSelect) {
  const std::string section = "MODULE *VQMAPS\nSELECT *fobs\nEND VQMAPS\n";
  // The three files lack WAVE, CELL and SELECT in turn. The last is made a std::string explicitly,
  // since all elements of the braced list must have one type for the loop to deduce it.
  for (const std::string& mas : {"TITL t\nCELL 5 6 7 90 90 90\n" + section, "TITL t\nWAVE 0.7\n" + section,
                                 std::string("TITL t\nCELL 5 6 7 90 90 90\nWAVE 0.7\nMODULE *VQMAPS\nEND VQMAPS\n")}) {
    load_master(mas);
    run = MapsRun{};
    // The message goes to standard output, not to the listing. GoogleTest allows one capture of it
    // at a time, so each capture has to be fetched before the loop comes round again.
    CaptureStdout();
    EXPECT_THROW(jsetup(run), vq::Stop) << mas;
    EXPECT_NE(GetCapturedStdout().find("Error: Key"), std::string::npos) << mas;
  }
  load_master("TITL t\nWAVE 0.7\nCELL 5 6 7 90 90 90\n" + section);
  run = MapsRun{};
  jsetup(run);
  EXPECT_DOUBLE_EQ(run.comunic.cell[2], 7.0);
}

// ------------------------------------------------------------ SELECT ----

TEST_F(Setup, SelectChoosesTheCoefficientsByTheOrderOfTheStarredWords) {
  struct Case {
    std::string line;
    int code;
    std::string listed;
  };
  // A difference is formed only when the starred words stand in the order FOBS, FMOD1, FMOD2; in
  // the reverse order the first one alone counts, so *FMOD1 *FOBS gives 22 and not 25. Case does
  // not matter, unstarred and unknown words are passed over, and *fmod2x still counts as FMOD2.
  const std::vector<Case> cases = {
      {"*FOBS *FMOD1", 25, " Fourier coefficients : FOBS  - FMOD1"},
      {"*FMOD1 *FOBS", 22, " Fourier coefficients : FMOD1"},
      {"*FMOD2 *FMOD1", 23, " Fourier coefficients : FMOD2"},
      {"*fobs fmod1 *fmod2", 26, " Fourier coefficients : FOBS  - FMOD2"},
      {"*fmod1 *fmod2", 27, " Fourier coefficients : FMOD1 - FMOD2"},
      {"*fobs fmod1", 20, " Fourier coefficients : FOBS "},
      {"*print *foo *fmod2", 23, " Fourier coefficients : FMOD2"},
      {"fobs *fmod2x *fmod1", 23, " Fourier coefficients : FMOD2"},
  };
  for (const Case& k : cases) {
    load_master("CELL 5 6 7 90 90 90\nMODULE *VQMAPS\nSELECT " + k.line + "\nEND VQMAPS\n");
    // Only what this call adds is compared, and for equality, so that an extra line in the listing
    // fails the case as well.
    const std::size_t before = listed().size();
    EXPECT_EQ(jcontr2(run.comunic.iout).ntapin, k.code) << k.line;
    EXPECT_EQ(listed().substr(before), k.listed + "\n") << k.line;
  }
  // FOBS and FMOD1 stand without a star and *print selects no coefficient, so nothing is left to
  // map and the run stops.
  load_master("CELL 5 6 7 90 90 90\nMODULE *VQMAPS\nSELECT fobs fmod1 *print\nEND VQMAPS\n");
  CaptureStdout();
  EXPECT_THROW(jcontr2(run.comunic.iout), vq::Stop);
  EXPECT_NE(GetCapturedStdout().find(" No valid selection"), std::string::npos);
}

TEST_F(Setup, SelectWindowTakesTheNumbersInOrder) {
  struct Case {
    std::string line;
    double vmin, vmax;
  };
  // Without stars the window stays at 0 to 2. An unstarred SNLMIN leaves the lower limit at 0, yet
  // its number keeps its place, so *snlmax takes 0.6 and not 0.1. An upper limit of 0 is passed on
  // as it stands, even beside a lower limit of 0.3, and must not be refused as a window the wrong
  // way round.
  for (const Case& k : std::vector<Case>{{"*fobs *snlmin 0.1 *snlmax 0.6", 0.1, 0.6},
                                         {"*fobs snlmin 0.1 *snlmax 0.6", 0.0, 0.6},
                                         {"*fobs snlmin 0.1 snlmax 0.6", 0.0, 2.0},
                                         {"*fobs *snlmax 0", 0.0, 0.0},
                                         {"*fobs *snlmin 0.3 *snlmax 0", 0.3, 0.0}}) {
    load_master("CELL 5 6 7 90 90 90\nMODULE *VQMAPS\nSELECT " + k.line + "\nEND VQMAPS\n");
    const Selection s = jcontr2(run.comunic.iout);
    EXPECT_EQ(s.ntapin, 20) << k.line;
    EXPECT_DOUBLE_EQ(s.vmin, k.vmin) << k.line;
    EXPECT_DOUBLE_EQ(s.vmax, k.vmax) << k.line;
  }
  // A window the wrong way round stops at its line; *SNLMAX before *SNLMIN
  // gives both the first number.
  for (const auto& [line, message] : std::vector<std::pair<std::string, std::string>>{
           {"*fobs *snlmin 1.5 *snlmax 0.5", "SNLMIN = 1.5 is not below SNLMAX = 0.5: no reflection would be left, on "
                                             "the line \"SELECT *fobs *snlmin 1.5 *snlmax 0.5\""},
           {"*fobs *snlmax 0.6 *snlmin 0.1", "SNLMIN = 0.6 is not below SNLMAX = 0.6"}}) {
    // The second line ends with both limits at 0.6, so it also shows that equal limits stop the
    // run, not just reversed ones.
    load_master("CELL 5 6 7 90 90 90\nMODULE *VQMAPS\nSELECT " + line + "\nEND VQMAPS\n");
    CaptureStdout();
    EXPECT_THROW(jcontr2(run.comunic.iout), vq::Stop) << line;
    const std::string said = GetCapturedStdout();
    EXPECT_NE(said.find(" * * * VQMAPS section of vq.mas: " + message), std::string::npos) << said;
  }
}

// ------------------------------------------------ operators on indices --

TEST(IndexOperators, PhaseTableIsTheCosineAndSineOfTwelfths) {
  for (int n = -30; n <= 30; ++n) {
    double c = 0, s = 0;
    int m = n;
    // trig brings its third argument into 0 to 11 and hands it back, hence the copy m. For n = -30
    // it returns 6, which is 36 more, and the cosine is -1.
    trig(c, s, m);
    EXPECT_TRUE(m >= 0 && m < 12);
    EXPECT_EQ((m - n) % 12, 0);
    EXPECT_NEAR(c, std::cos(n * M_PI / 6), 5e-7) << n;
    EXPECT_NEAR(s, std::sin(n * M_PI / 6), 5e-7) << n;
  }
}

// Translations in twelfths of a cell, brought into one cell: a SYMM card may
// give any number (12 t of 1e36 does not fit an int).
TEST(IndexOperators, TranslationsInTwelfthsOfOneCell) {
  // Minus a quarter is -3 twelfths, which wraps to 9; 1.5 is 18, which wraps to 6. A double of the
  // size 1.1e36 is a whole number, so it shifts by whole cells and gives 0. The tiny negative
  // value must give 0 too and not 12, which lies outside one cell.
  const std::vector<std::pair<double, int>> cases = {
      {0.5, 6}, {-0.25, 9}, {1.5, 6}, {-2.0 / 3.0, 4}, {1.1e36, 0}, {-1.1e36, 0}, {-1e-17, 0}};
  for (const auto& [t, twelfths] : cases) {
    vq::SymOp op;
    // The identity as rotation, so that the translation is the only thing that differs between the
    // cases.
    for (std::size_t i = 0; i < 3; ++i) op.rot[i][i] = 1;
    op.trans = {t, 0.0, 0.0};
    EXPECT_EQ(index_operator(op).twelfths[0], twelfths) << t;
  }
}

using IMat = std::array<std::array<int, 3>, 3>;

// The plain matrix product with a on the left. The order matters to the caller, which multiplies
// the index matrix by the rotation and expects the unit matrix.
IMat product(const IMat& a, const IMat& b) {
  IMat c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// Sets the rotation only; the translation stays as SymOp constructs it, and the caller looks at
// the matrix t alone.
vq::SymOp op_of(const IMat& r) {
  vq::SymOp op;
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) op.rot[i][j] = r[i][j];
  return op;
}

// Reads nine integers row by row and skips one character after each, whatever the separator is.
// With commas, 0,-1,0,1,-1,0,0,0,1 gives the rows 0 -1 0, 1 -1 0 and 0 0 1.
IMat parse_rotation(const std::string& text) {
  IMat r{};
  std::istringstream in(text);
  for (std::size_t i = 0; i < 9; ++i) {
    in >> r[i / 3][i % 3];
    in.ignore(1);
  }
  return r;
}

TEST(IndexOperators, IndexMatrixIsTheInverseRotationForEverySettingOfTheTable) {
  std::ifstream in(VQ_SOURCE_DIR "/tests/maps/rotation_reference.txt");
  ASSERT_TRUE(in.good());
  const IMat unit{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  int hexagonal = 0, others = 0, corrected = 0;
  std::string line;
  while (std::getline(in, line)) {
    // The fields of a line are parted by bars: the first tells hexagonal settings (H) from the
    // others, the last holds the rotations, parted by semicolons.
    std::vector<std::string> f;
    std::istringstream s(line);
    for (std::string x; std::getline(s, x, '|');) f.push_back(x);
    const std::string rots = f.back();
    std::istringstream rs(rots);
    for (std::string r; std::getline(rs, r, ';');) {
      const IMat rot = parse_rotation(r);
      const IndexOp op = index_operator(op_of(rot));
      // h' = h T with T = R^-1: the row vector h R^-1.
      EXPECT_EQ(product(op.t, rot), unit) << line << " rotation " << r;
      // For a signed permutation matrix the transpose is the inverse, but not on hexagonal axes.
      // The rotation -Y,X-Y,Z has the inverse rows -1 1 0, -1 0 0, 0 0 1, while its transpose has
      // 0 1 0, -1 -1 0, 0 0 1.
      IMat transposed{};
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) transposed[i][j] = rot[j][i];
      if (op.t != transposed) ++corrected;
      (f[0] == "H" ? hexagonal : others)++;
    }
  }
  // Six permutations of the axes times eight choices of sign.
  EXPECT_EQ(others, 48);  // the signed permutation matrices
  EXPECT_GT(hexagonal, 700);
  // Makes sure that the table holds rotations for which the transpose would be wrong; without them
  // the test could not tell the two apart.
  EXPECT_GT(corrected, 0);
}

// --------------------------------------------------------- expansion --

// A structure: operators from SYMM texts and point atoms (f = 1).
struct Structure {
  // Must be the complete list, with the identity and the centring translations, because the sum in
  // f runs over just these operators.
  std::vector<vq::SymOp> ops;
  std::vector<vq::Vec3> atoms;

  // The structure factor as a direct sum of exp(2 pi i h.x) over all atoms and operators, without
  // any use of index symmetry, so that it can serve as an independent check of expand. At 0 0 0 it
  // is the number of atoms times the number of operators.
  cplx f(const std::array<int, 3>& h) const {
    cplx s = 0;
    for (const auto& x : atoms) {
      for (const auto& op : ops) {
        const vq::Vec3 y = vq::apply(op, x);
        s += std::polar(1.0, 2 * M_PI * (h[0] * y[0] + h[1] * y[1] + h[2] * y[2]));
      }
    }
    return s;
  }
};

// The cards have to spell out the whole group except the identity, which is put in first. The
// fixed seed gives the same atoms on each run. The check is an EXPECT because GoogleTest's ASSERT
// macros cannot be used in a function that returns a value.
Structure structure(const std::vector<std::string>& cards, int natoms, unsigned seed) {
  Structure s;
  s.ops.push_back(vq::SymOp::identity());
  for (const auto& c : cards) EXPECT_EQ(vq::symcrd("SYMM " + c, s.ops), 0) << c;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int i = 0; i < natoms; ++i) s.atoms.push_back({u(gen), u(gen), u(gen)});
  return s;
}

// Every term of the expansion equals the structure factor of its index (in
// the Friedel half, the conjugate of the structure factor of -h').
void check_expansion(const Structure& s, const std::array<int, 3>& iperm, const std::string& name) {
  std::vector<IndexOp> ops;
  for (const auto& op : s.ops) ops.push_back(index_operator(op));
  // Kept outside the loops because expand only raises them: they are the running maxima over all
  // reflections so far, and each term must lie within them.
  int kmax = 0, lmax = 0;
  for (int h = -3; h <= 3; ++h) {
    for (int k = -3; k <= 3; ++k) {
      for (int l = -3; l <= 3; ++l) {
        const vq::FourierHkl hkl{h, k, l};
        const cplx f = s.f(hkl);
        // Systematic absences, such as 0 k 0 with odd k in P2_1/c, sum to zero up to rounding and
        // leave no structure factor to compare with.
        if (std::abs(f) < 1e-6) continue;
        const std::vector<Term> terms = expand(ops, iperm, hkl, f.real(), f.imag(), kmax, lmax);
        std::set<std::array<int, 3>> seen;
        for (const Term& t : terms) {
          // insert reports false for an index met before. An index given twice would enter the
          // Fourier sum twice.
          EXPECT_TRUE(seen.insert(t.pqr).second) << name;
          std::array<int, 3> hp{};
          // Undoes the axis order: place i of the term belongs to axis iperm[i], counted from 1.
          // With 3 1 2 the term p q r is the reflection h = q, k = r, l = p.
          for (std::size_t i = 0; i < 3; ++i) hp[std::size_t(iperm[i] - 1)] = t.pqr[i];
          const cplx want = s.f(hp);
          // The allowed error grows with atoms times operators, the largest value a structure
          // factor of point atoms can reach; for three atoms in P2_1/c it is 1.2e-4.
          EXPECT_NEAR(t.a, want.real(), 1e-5 * s.atoms.size() * s.ops.size()) << name << " " << h << k << l;
          EXPECT_NEAR(t.b, want.imag(), 1e-5 * s.atoms.size() * s.ops.size()) << name << " " << h << k << l;
          // The condition below admits exactly one of each index and its negative: 1 0 0 and not
          // -1 0 0, -5 1 0 and not 5 -1 0. Hence Q may be negative and is bounded by its size,
          // while R may not.
          const auto& [P, Q, R] = t.pqr;
          EXPECT_TRUE(R > 0 || (R == 0 && (Q > 0 || (Q == 0 && P >= 0)))) << name;
          EXPECT_LE(std::abs(Q), kmax);
          EXPECT_LE(R, lmax);
        }
      }
    }
  }
}

TEST(Expansion, TermsAreTheStructureFactorsOfTheEquivalentIndices) {
  // The groups are chosen for their translations: halves here, thirds and sixths in P6_1, quarters
  // in P4_3 2_1 2. All are whole twelfths, the unit in which the index operators hold them.
  check_expansion(structure({"-X,1/2+Y,1/2-Z", "-X,-Y,-Z", "X,1/2-Y,1/2+Z"}, 3, 1), {1, 2, 3}, "P21/c");
  check_expansion(structure({"-X,1/2+Y,1/2-Z", "-X,-Y,-Z", "X,1/2-Y,1/2+Z"}, 3, 2), {3, 1, 2}, "P21/c permuted");
  check_expansion(structure({"-Y,X-Y,1/3+Z", "-X+Y,-X,2/3+Z", "-X,-Y,1/2+Z", "Y,-X+Y,5/6+Z", "X-Y,X,1/6+Z"}, 2, 3),
                  {1, 2, 3}, "P61");
  check_expansion(structure({"-X,-Y,1/2+Z", "1/2-Y,1/2+X,3/4+Z", "1/2+Y,1/2-X,1/4+Z", "1/2-X,1/2+Y,3/4-Z",
                             "1/2+X,1/2-Y,1/4-Z", "Y,X,-Z", "-Y,-X,1/2-Z"},
                            2, 4),
                  {2, 1, 3}, "P43212");
  // Seventeen cards and the identity: the six operators of the group, each with the three
  // translations of the rhombohedral centring.
  check_expansion(structure({"-Y,X-Y,Z", "-X+Y,-X,Z", "Y,X,-Z", "X-Y,-Y,-Z", "-X,-X+Y,-Z", "2/3+X,1/3+Y,1/3+Z",
                             "2/3-Y,1/3+X-Y,1/3+Z", "2/3-X+Y,1/3-X,1/3+Z", "2/3+Y,1/3+X,1/3-Z",
                             "2/3+X-Y,1/3-Y,1/3-Z", "2/3-X,1/3-X+Y,1/3-Z", "1/3+X,2/3+Y,2/3+Z",
                             "1/3-Y,2/3+X-Y,2/3+Z", "1/3-X+Y,2/3-X,2/3+Z", "1/3+Y,2/3+X,2/3-Z",
                             "1/3+X-Y,2/3-Y,2/3-Z", "1/3-X,2/3-X+Y,2/3-Z"},
                            2, 5),
                  {1, 2, 3}, "R32 (hexagonal axes)");
}

TEST(Expansion, FullListOfMoreThan24Operators) {
  // I m -3: the twelve rotations of m -3 with inversion and I centring, 48
  // operators.
  std::vector<vq::SymOp> base{vq::SymOp::identity()};
  for (const char* c : {"-X,-Y,Z", "-X,Y,-Z", "X,-Y,-Z", "Z,X,Y", "Z,-X,-Y", "-Z,-X,Y", "-Z,X,-Y", "Y,Z,X", "-Y,Z,-X",
                        "Y,-Z,-X", "-Y,-Z,X"})
    ASSERT_EQ(vq::symcrd(std::string("SYMM ") + c, base), 0);
  // Called for its two atoms only. Its identity is cleared away because the list built below
  // brings its own, and a second one would count the atoms twice.
  Structure s = structure({}, 2, 6);
  s.ops.clear();
  for (int centre = 0; centre < 2; ++centre) {
    for (int sign : {1, -1}) {
      for (vq::SymOp op : base) {
        // Changing the sign of the rotation is enough for the inversion, since the operators of
        // the base have no translation. The loop works on a copy, so the base stays as it is for
        // the next pass.
        for (auto& row : op.rot)
          for (double& x : row) x *= sign;
        if (centre == 1) op.trans = {0.5, 0.5, 0.5};
        s.ops.push_back(op);
      }
    }
  }
  ASSERT_EQ(s.ops.size(), 48u);
  check_expansion(s, {1, 2, 3}, "Im-3");
}

TEST(Expansion, CountsOfDistinctTermsInP1barAndP21c) {
  std::vector<IndexOp> p1bar, p21c;
  std::vector<vq::SymOp> ops{vq::SymOp::identity()};
  vq::symcrd("SYMM -X,-Y,-Z", ops);
  // The P-1 operators are taken over before the next two cards are added to the same list, so this
  // order must stay.
  for (const auto& op : ops) p1bar.push_back(index_operator(op));
  vq::symcrd("SYMM -X,1/2+Y,1/2-Z", ops);
  vq::symcrd("SYMM X,1/2-Y,1/2+Z", ops);
  for (const auto& op : ops) p21c.push_back(index_operator(op));
  int kmax = 0, lmax = 0;
  const std::array<int, 3> iperm{1, 2, 3};
  // The index and its negative are Friedel mates, so the centre adds no second term, and starting
  // from the negative index changes nothing.
  EXPECT_EQ(expand(p1bar, iperm, {3, -2, 1}, 1.0, 0.0, kmax, lmax).size(), 1u);
  EXPECT_EQ(expand(p1bar, iperm, {-3, 2, -1}, 1.0, 0.0, kmax, lmax).size(), 1u);
  // The screw axis turns 3 -2 1 into -3 -2 -1, whose mate is 3 2 1, a second index. With k = 0 the
  // mate is 3 0 1 itself, so one term is left, although the glide plane forbids that reflection:
  // expand does not judge absences.
  EXPECT_EQ(expand(p21c, iperm, {3, -2, 1}, 1.0, 0.0, kmax, lmax).size(), 2u);
  EXPECT_EQ(expand(p21c, iperm, {3, 0, 1}, 1.0, 0.0, kmax, lmax).size(), 1u);
  EXPECT_EQ(kmax, 2);
  EXPECT_EQ(lmax, 1);
}

// ------------------------------------------------- the expansion tape --

class Rip : public vqtest::MapsDir {
protected:
  // P2_1/c, a = 6, b = 7, c = 8 (axis order a, b, c).
  void start(const std::string& select) {
    // The order is fixed: jsetup reads the loaded master file, and the scratch channel must be
    // open before rip is called, since rip writes its terms there.
    load_master(vqtest::general_cards("6 7 8 90 90 90", "LATT C P\nSYMM -X,1/2+Y,1/2-Z\n") + "MODULE *VQMAPS\n" +
                select + "\nEND VQMAPS\n");
    jsetup(run);
    open_scratch(run.comunic.ltape1);
  }
  // Collects the terms that rip left on the scratch channel, block by block up to the end mark;
  // what follows the mark in its block is not looked at. Running out of blocks before a mark is a
  // failure.
  std::vector<Term> tape() {
    std::vector<Term> out;
    TermBlock blk;
    records = 0;
    vq::units().rewind(run.comunic.ltape1);
    while (read_block(run.comunic.ltape1, blk)) {
      ++records;
      for (std::size_t i = 0; i < blk.h.size(); ++i) {
        if (blk.is_end_mark(i)) return out;
        out.push_back({{blk.h[i], blk.k[i], blk.l[i]}, blk.a[i], blk.b[i]});
      }
    }
    ADD_FAILURE() << "no end mark";
    return out;
  }
  // Blocks read by the last call of tape(), the one with the end mark included.
  int records = 0;
};

TEST_F(Rip, WindowF000AndZeroCoefficients) {
  // sin(theta)/lambda of 1 0 0 is 1/12, of 0 0 4 is 0.25, of 6 0 0 0.5.
  write_fou({{{0, 0, 0}, {422, 0, 0, 420, 0, 421, 0}},
             {{1, 0, 0}, {10, 0.2, 0, 9, 0, 9, 0}},
             {{0, 0, 4}, {8, 0.2, M_PI, -7, 0, -7, 0}},
             {{6, 0, 0}, {3, 0.2, 0, 2, 0, 2, 0}},
             {{1, 1, 1}, {0, 0.2, 0, 0, 0, 0, 0}},
             {{2, 1, 1}, {5, 0.2, 0.5, 4, 1, 4, 1}}});
  start("SELECT *fobs *snlmin 0.1 *snlmax 0.4");
  rip(run);
  const std::vector<Term> t = tape();
  // F(000) halved and outside the window; 1 0 0 and 6 0 0 outside; 1 1 1 zero;
  // 2 1 1 with two distinct equivalents in the Friedel half.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].pqr, (std::array<int, 3>{0, 0, 0}));
  // Half of 422. In a sum over half of reciprocal space each index also stands for its Friedel
  // mate, but 0 0 0 is its own mate.
  EXPECT_FLOAT_EQ(float(t[0].a), 211.0f);
  EXPECT_EQ(t[1].pqr, (std::array<int, 3>{0, 0, 4}));
  // FOBS 8 with the phase pi: 8 cos(pi) = -8. The model value -7 in the record plays no part in an
  // FOBS map.
  EXPECT_NEAR(t[1].a, -8.0, 1e-5);
  EXPECT_EQ(t[2].pqr, (std::array<int, 3>{2, 1, 1}));
  EXPECT_NEAR(t[2].a, 5 * std::cos(0.5), 1e-5);
  EXPECT_NEAR(t[2].b, 5 * std::sin(0.5), 1e-5);
  // The screw axis turns 2 1 1 into -2 1 -1. Its last index is negative, so the mate 2 -1 1 is
  // written instead.
  EXPECT_EQ(t[3].pqr, (std::array<int, 3>{2, -1, 1}));  // -2 -1 1 in the Friedel half
  EXPECT_EQ(run.comunic.kmax, 1);
  EXPECT_EQ(run.comunic.lmax, 4);
  const std::string out = listed();
  EXPECT_NE(out.find(" Minimum sin(theta)/lambda (sntlmin) = 0.10\n Maximim sin(theta)/lambda (sntlmax) = 0.40"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" Sig(rho) = sqrt(sum(sig(F)**2))/V = "), std::string::npos);
  // The three are 0 0 0, 0 0 4 and 2 1 1; the last gives two terms, which makes four.
  EXPECT_NE(out.find("\n The 3 independent reflections have been expanded to 4 terms.\n"), std::string::npos);
  EXPECT_NE(out.find(" F(000) reflection record read from vq.fou. F(000) =     422.00"), std::string::npos);
}

// SNLMAX 0 sets no upper limit: with SNLMIN 0.3 the window runs from 0.3 up.
TEST_F(Rip, NoUpperLimitKeepsTheLowerOne) {
  write_fou({{{1, 0, 0}, {10, 0.2, 0, 9, 0, 9, 0}}, {{0, 0, 4}, {8, 0.2, 0, -7, 0, -7, 0}},
             {{6, 0, 0}, {3, 0.2, 0, 2, 0, 2, 0}}});
  start("SELECT *fobs *snlmin 0.3 *snlmax 0");
  rip(run);
  const std::vector<Term> t = tape();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].pqr, (std::array<int, 3>{6, 0, 0}));
}

TEST_F(Rip, F000WithoutPositiveFobsFallsBelowTheWindow) {
  write_fou({{{0, 0, 0}, {0, 0, 0, 420, 0, 421, 0}}, {{0, 0, 2}, {8, 0.2, 0, -7, 0, -7, 0}}});
  // The map is of FMOD1, and the record holds 420 for it, yet the zero FOBS decides that no F(000)
  // is taken.
  start("SELECT *fmod1");
  rip(run);
  const std::vector<Term> t = tape();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].pqr, (std::array<int, 3>{0, 0, 2}));
  EXPECT_EQ(listed().find("F(000) reflection record"), std::string::npos);
  EXPECT_NE(listed().find(" No F(000) taken from vq.fou: the map is on a relative scale"), std::string::npos);
}

TEST_F(Rip, ExactlyTwoHundredTermsLeaveALastRecordWithTheMarkAlone) {
  // h 0 0: one term each.
  std::vector<FouRec> recs;
  for (int l = 1; l <= 200; ++l) recs.push_back({{l, 0, 0}, {1, 0.1, 0, 1, 0, 1, 0}});
  write_fou(recs);
  // The limit has to be raised because 200 0 0 lies at 200/12 = 16.7, far beyond the default upper
  // limit of 2.
  start("SELECT *fobs *snlmax 100");
  rip(run);
  EXPECT_EQ(tape().size(), 200u);
  // A block has room for 200 terms, so the first one is full and the end mark needs a second.
  EXPECT_EQ(records, 2);
  TermBlock blk;
  vq::units().rewind(run.comunic.ltape1);
  read_block(run.comunic.ltape1, blk);
  read_block(run.comunic.ltape1, blk);
  EXPECT_TRUE(blk.is_end_mark(0));
  // The places behind the mark are zero, not remains of the full block written before.
  EXPECT_EQ(blk.h[1], 0);
  EXPECT_EQ(blk.a[199], 0.0f);
}

TEST_F(Rip, AnIndexNear999IsATermNotTheEndMark) {
  write_fou({{{999, 0, 0}, {1, 0.1, 0, 1, 0, 1, 0}}, {{1, 0, 0}, {2, 0.1, 0, 1, 0, 1, 0}}});
  // 999 0 0 lies at 83.25, so the upper limit is switched off. Its index sum of 999 is still
  // within the 1000 that rip accepts.
  start("SELECT *fobs *snlmax 0");
  rip(run);
  const std::vector<Term> t = tape();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].pqr[0], 999);
}

TEST_F(Rip, FailuresStopTheRun) {
  start("SELECT *fobs *snlmax 0");
  // No vq.fou.
  EXPECT_THROW(rip(run), vq::Stop);
  EXPECT_NE(listed().find(" *** Open error on fourier file (vq.fou):"), std::string::npos);
  // Indices beyond |h| + |k| + |l| = 1000.
  write_fou({{{600, 300, 101}, {1, 0.1, 0, 1, 0, 1, 0}}});
  // Unit 20 and the shared oc outlive a call of rip, so both are reset before each new attempt;
  // the next call then starts on the newly written vq.fou. The indices add up to 1001, one too
  // many.
  vq::units().close(20);
  vq::common().oc = {};
  EXPECT_THROW(rip(run), vq::Stop);
  EXPECT_NE(listed().find(" Indices are wrong"), std::string::npos);
  // Nothing to sum.
  write_fou({{{1, 0, 0}, {0, 0.1, 0, 1, 0, 1, 0}}});
  vq::units().close(20);
  vq::common().oc = {};
  CaptureStdout();
  // The only reflection has FOBS 0, and zero coefficients are left out, so no term remains.
  EXPECT_THROW(rip(run), vq::Stop);
  EXPECT_NE(GetCapturedStdout().find(" RIP : no reflections"), std::string::npos);
  EXPECT_NE(listed().find(" No Input data = no calculation"), std::string::npos);
  // A damaged record.
  put("vq.fou", std::string("\x28\0\0\0abc", 7));
  // The file just written announces a record of 40 bytes (hex 28), the length of three indices and
  // seven values, and ends after three. Its length 7 is given explicitly because the text contains
  // zero bytes.
  vq::units().close(20);
  vq::common().oc = {};
  EXPECT_THROW(rip(run), vq::Error);
  EXPECT_NE(listed().find(" * * * Read error on Fourier file:"), std::string::npos);
}

}  // namespace
