// Every tabulated setting against groups computed independently with cctbx,
// gemmi and spglib (tests/spacegroup/reference_groups.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "reference.hpp"
#include "common/getsym.hpp"
#include "spacegroup/getspec.hpp"
#include "spacegroup/settings_table.hpp"

using namespace vq::sg;

namespace {

std::string trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Makes operators comparable when they differ only by a lattice translation. Each centring vector
// in g.tu is added in turn and the lexicographically lowest result is kept. With centring (0,0,0)
// and (12,12,0), a translation of (12,12,0) gives the candidates (12,12,0) and (0,0,0), so its key
// ends in 0,0,0. g must already hold the group whose centring applies.
std::array<int, 12> op_key(const Mat3i& rot, const Vec3i& tr, const GetSpec& g) {
  std::array<int, 12> best{};
  for (int m = 0; m < g.nlt; ++m) {
    std::array<int, 12> k{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) k[3 * i + j] = rot[i][j];
      k[9 + i] = mod24(tr[i] + g.tu[m][i]);
    }
    // The first candidate is taken unconditionally, because the all-zero start value is no
    // operator and could compare lower than every real key.
    if (m == 0 || k < best) best = k;
  }
  return best;
}

// Site point-group symbol without orientation: lower case, no '.' or '/', sorted.
std::string unoriented(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '.' && c != '/' && c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Sorting the characters makes settings that differ only in axis order equal: "m2m", "mm2" and
  // "2mm" all become "2mm".
  std::sort(out.begin(), out.end());
  return out;
}

// One SYMM row such as "1/2+Y" or "-X+Y": fraction first, then signed letters.
bool parse_row(const std::string& row, Vec3i& coef, int& t24) {
  coef = {};
  t24 = 0;
  std::size_t i = 0;
  // For "1/2+Y" the numerator is 1 and the denominator 2, so t24 becomes 1 * (24 / 2) = 12 and i
  // moves to the plus sign.
  if (i < row.size() && std::isdigit(static_cast<unsigned char>(row[i]))) {
    const auto slash = row.find('/', i);
    int num = std::stoi(row.substr(i, slash - i));
    std::size_t j = slash + 1;
    int den = 0;
    while (j < row.size() && std::isdigit(static_cast<unsigned char>(row[j]))) den = den * 10 + (row[j++] - '0');
    // Only denominators that divide TDEN can be held exactly as an integer; a fifth, for example,
    // is refused.
    if (den == 0 || TDEN % den != 0) return false;
    t24 = num * (TDEN / den);
    i = j;
  }
  // Each term is exactly a sign and a letter, so "-X+Y" is read in two steps and sets coef to -1,
  // 1, 0. A letter without a sign, or with a number before it, is refused.
  while (i < row.size()) {
    const int sign = row[i] == '-' ? -1 : 1;
    if (row[i] != '+' && row[i] != '-') return false;
    const char a = row.at(i + 1);
    if (a < 'X' || a > 'Z') return false;
    coef[a - 'X'] = sign;
    i += 2;
  }
  return true;
}

}  // namespace

// Loads the reference groups once for the whole suite and shares them through a static pointer.
// The tests only read them, so they do not depend on the order in which they run.
class AllSettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ref = new std::vector<sgtest::RefGroup>(sgtest::load_reference()); }
  static void TearDownTestSuite() { delete ref; }
  static std::vector<sgtest::RefGroup>* ref;
};
std::vector<sgtest::RefGroup>* AllSettings::ref = nullptr;

TEST_F(AllSettings, TableAgreesWithReference) {
  // A fatal check, since the loop indexes the vector without a bounds check. It also catches a
  // reference file that could not be opened.
  ASSERT_EQ(ref->size(), 654u);
  for (int row = 1; row <= sgdata(); ++row) {
    // Table rows count from 1, the vector from 0.
    const auto& r = (*ref)[row - 1];
    SCOPED_TRACE("row " + std::to_string(row) + " " + sghallsymbol(row));
    EXPECT_EQ(sgnum(row), r.number);
    // The triclinic groups described in a C-centred cell have a blank Schoenflies symbol in the
    // table, and their Hermann-Mauguin symbol is not compared. The limit on the group number is
    // needed because monoclinic and orthorhombic Hall symbols can also begin with C.
    const bool triclinic_c = sghallsymbol(row)[0] == 'C' || sghallsymbol(row).substr(0, 2) == "-C";
    if (r.number <= 2 && triclinic_c) {
      EXPECT_EQ(trim(sgschoenflies(row)), "");
    } else {
      EXPECT_EQ(trim(sgschoenflies(row)), r.schoenflies);
      EXPECT_EQ(r.hm_ok, "1") << "Hermann-Mauguin symbol " << sghmsymbol2(row);
    }
  }
}

TEST_F(AllSettings, GroupsMatchReference) {
  // One object is rebuilt for every row, so anything left over from the previous group would show
  // up as a mismatch in the next.
  GetSpec g;
  int primitive_mult_rows = 0;
  for (int row = 1; row <= sgdata(); ++row) {
    const auto& r = (*ref)[row - 1];
    SCOPED_TRACE("row " + std::to_string(row) + " " + sghallsymbol(row));
    g.gsphall(sghallsymbol(row));
    ASSERT_EQ(g.gsperror(), 0) << g.gsperrormessage();
    EXPECT_EQ(g.gsperrorcount(), 0);
    EXPECT_EQ(g.gspmult(), r.order);
    EXPECT_EQ(g.gspnlatt(), r.nltr);
    // Only the first nlt entries of tu belong to the current lattice. They are sorted because the
    // reference list is, and their order in tu follows the parser.
    std::vector<std::array<int, 3>> centring(g.tu.begin(), g.tu.begin() + g.nlt);
    std::sort(centring.begin(), centring.end());
    EXPECT_EQ(centring, r.centring);
    // sgmult normally counts the centring translations. A row that does not must give the number
    // of operators without them: with 4 operators and 2 lattice points, 8 is the usual value and 4
    // the exception. The number of such rows is fixed after the loop, so a new one cannot slip in.
    if (g.gspnsym() * g.gspnlatt() != sgmult(row)) {
      EXPECT_EQ(g.gspnsym(), sgmult(row));
      ++primitive_mult_rows;
    }
    bool inversion = false;
    std::vector<std::array<int, 12>> ops;
    for (int n = 0; n < g.nsym; ++n) {
      ops.push_back(op_key(g.op[n].rot, g.op[n].tr, g));
      // Looks at the rotation part only, so an inversion centre away from the origin counts as
      // well.
      inversion |= g.op[n].rot == Mat3i{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    }
    EXPECT_EQ(inversion, r.centric == 1);
    // Checked in one direction only: a group may contain an inversion and still not be reported as
    // "C".
    if (g.gspcentricc() == "C") {
      EXPECT_TRUE(inversion);
    }
    // The generation order differs between programs, so both lists are sorted first. They stay
    // vectors, not sets, so that a repeated operator would still make them unequal.
    std::sort(ops.begin(), ops.end());
    auto want = r.ops;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ops, want);
    // The multiplication table is the group's: R(mult(i,j)) = R(j)·R(i).
    for (int i = 0; i < g.nsym; ++i)
      for (int j = 0; j < g.nsym; ++j)
        ASSERT_EQ(g.op[g.mult[i][j] - 1].rot, matmul(g.op[j].rot, g.op[i].rot));
  }
  EXPECT_EQ(primitive_mult_rows, 9);
}

// Reads the LATT and SYMM cards back, completes them with what they leave implicit (identity,
// inversion, centring) and compares the resulting set with the operators of the group.
TEST_F(AllSettings, ShelxCardsRebuildTheGroup) {
  GetSpec g;
  // The place of a letter in this string, plus one, is the LATT number: P gives 1, H gives 3 and C
  // gives 7.
  const std::string lattices = "PIHFABC";
  for (int row = 1; row <= sgdata(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row) + " " + sghallsymbol(row));
    g.gsphall(sghallsymbol(row));
    const int n = g.gspnsym();
    const bool centric = g.gspcentricc() == "C";
    // In a centric group half the operators follow from the other half by the inversion, so only n
    // / 2 are asked for.
    const auto cards = g.gspsymxyzsx(centric ? n / 2 : n);
    ASSERT_EQ(cards[0].substr(0, 7), "LATT   ");
    // A minus sign before the lattice number marks a group without the inversion at the origin.
    EXPECT_EQ(cards[0][7], centric ? ' ' : '-');
    EXPECT_EQ(cards[0][8], '0' + static_cast<int>(lattices.find(g.glat[0])) + 1);
    std::set<std::array<int, 12>> rebuilt;
    // The cards do not list the identity, so it is put in by hand.
    rebuilt.insert(op_key(Mat3i{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0, 0, 0}, g));
    for (std::size_t k = 1; k < cards.size(); ++k) {
      ASSERT_EQ(cards[k].substr(0, 7), "SYMM   ");
      const auto rows = sgtest::split(trim(cards[k].substr(7)), ',');
      ASSERT_EQ(rows.size(), 3u) << cards[k];
      Mat3i rot{};
      Vec3i tr{};
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(parse_row(rows[i], rot[i], tr[i])) << cards[k];
      rebuilt.insert(op_key(rot, tr, g));
    }
    if (centric) {
      // Collected in a separate set so that the loop does not also walk over the keys it adds.
      std::set<std::array<int, 12>> inverted;
      for (auto k : rebuilt) {
        // Only the rotation changes sign. Inverting the point first and then applying (R, t) gives
        // (-R, t), so the translation stays: -X,Y+1/2,-Z+1/2 becomes X,-Y+1/2,Z+1/2.
        for (int i = 0; i < 9; ++i) k[i] = -k[i];
        Mat3i rot{};
        for (int i = 0; i < 9; ++i) rot[i / 3][i % 3] = k[i];
        inverted.insert(op_key(rot, {k[9], k[10], k[11]}, g));
      }
      rebuilt.insert(inverted.begin(), inverted.end());
    }
    std::set<std::array<int, 12>> ops;
    for (int m = 0; m < n; ++m) ops.insert(op_key(g.op[m].rot, g.op[m].tr, g));
    EXPECT_EQ(rebuilt, ops);
  }
}

TEST_F(AllSettings, SpecialPositionsMatchWyckoffTables) {
  GetSpec g;
  // Free coordinates with no simple relation between them, so that the test point does not fall by
  // chance on a position of higher symmetry.
  const Vec3d u{0.1234, 0.3456, 0.5678};
  for (int row = 1; row <= sgdata(); ++row) {
    const auto& r = (*ref)[row - 1];
    SCOPED_TRACE("row " + std::to_string(row) + " " + sghallsymbol(row));
    g.gsphall(sghallsymbol(row));
    const int nsp = g.gspnspecpos();
    ASSERT_EQ(g.gsperror(), 0) << g.gsperrormessage();
    ASSERT_EQ(nsp, static_cast<int>(r.wyckoff.size()));
    const auto list = g.gspspecpos(nsp);
    // Multisets, because several Wyckoff positions of a group can share multiplicity, site order
    // and symbol, and their number must agree too. The order within the list is not compared.
    std::multiset<std::tuple<int, int, std::string>> ours, theirs;
    for (const auto& w : r.wyckoff) theirs.insert({w.mult, w.site_order, unoriented(w.point_group)});
    for (int p = 0; p < nsp; ++p) {
      const SpecialPosition& s = g.sp[p];
      // Normal form: diagonal 0 or 1, no constant on a free coordinate.
      for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(s.coef[i][i] == 0 || s.coef[i][i] == 1);
        if (s.coef[i][i] == 1) {
          EXPECT_EQ(s.cst[i], 0);
        }
        EXPECT_TRUE(s.cst[i] >= 0 && s.cst[i] < TDEN);
      }
      if (p > 0) {
        // Positions are listed with falling multiplicity; equal values may follow one another.
        EXPECT_LE(s.mult, g.sp[p - 1].mult);
      }
      // Site group of a generic point of the position.
      Vec3d x{};
      for (int i = 0; i < 3; ++i) {
        // The constant is in units of 1/TDEN, so 12 puts the coordinate at 0.5 before the free
        // part is added.
        x[i] = double(s.cst[i]) / TDEN;
        for (int k = 0; k < 3; ++k) x[i] += s.coef[i][k] * u[k];
      }
      int site_order = 0;
      for (int n = 0; n < g.nsym; ++n)
        for (int m = 0; m < g.nlt; ++m) {
          bool fixed = true;
          for (int i = 0; i < 3 && fixed; ++i) {
            // y is the image of the point minus the point itself. The operator belongs to the site
            // group when all three differences are whole numbers, that is, when the image is the
            // same point up to a cell translation. The tolerance absorbs the rounding of the
            // doubles.
            double y = double(g.op[n].tr[i] + g.tu[m][i]) / TDEN - x[i];
            for (int k = 0; k < 3; ++k) y += g.op[n].rot[i][k] * x[k];
            fixed = std::abs(y - std::round(y)) < 1e-6;
          }
          site_order += fixed;
        }
      // Multiplicity times site order is the order of the group with its centring: in a group of
      // order 8, a site of order 2 has 4 equivalent points.
      EXPECT_EQ(site_order * s.mult, g.gspmult()) << list[p].text;
      ours.insert({s.mult, site_order, unoriented(list[p].site)});
      // The point is found again on its own position.
      const AltLocation a = g.gspxaltno(x, 0);
      // The lookup counts positions from 1, the array sp from 0.
      EXPECT_EQ(a.position, p + 1) << list[p].text;
      EXPECT_EQ(a.mult, s.mult);
      const AltLocation b = g.gspnaltno(x, s.mult);
      EXPECT_EQ(b.position, p + 1) << list[p].text;
    }
    EXPECT_EQ(ours, theirs);
  }
}

namespace {

// The operators of the current group in the form the SYMM cards give them.
std::vector<vq::SymOp> card_operators(const GetSpec& g) {
  std::vector<vq::SymOp> ops;
  for (int n = 0; n < g.nsym; ++n) {
    vq::SymOp op;
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t k = 0; k < 3; ++k) op.rot[i][k] = g.op[std::size_t(n)].rot[i][k];
      // Turns the integer translation into a fraction of the cell edge, 12 into 0.5.
      op.trans[i] = double(g.op[std::size_t(n)].tr[i]) / TDEN;
    }
    ops.push_back(op);
  }
  return ops;
}

// Cell constants of the metric G (a b c alpha beta gamma), lengths rounded
// to 4 and angles to 3 decimals as a listing gives them.
std::array<double, 6> constants(const double g[3][3]) {
  // The diagonal of the metric holds the squared edges and the other elements the products of two
  // edges and the cosine of their angle, so dividing by the edges leaves the cosine.
  const double a = std::sqrt(g[0][0]), b = std::sqrt(g[1][1]), c = std::sqrt(g[2][2]);
  const double deg = 180.0 / M_PI;
  std::array<double, 6> k = {a, b, c, std::acos(g[1][2] / (b * c)) * deg, std::acos(g[0][2] / (a * c)) * deg,
                             std::acos(g[0][1] / (a * b)) * deg};
  for (std::size_t i = 0; i < 6; ++i) k[i] = std::round(k[i] * (i < 3 ? 1e4 : 1e3)) / (i < 3 ? 1e4 : 1e3);
  return k;
}

}  // namespace

// The test of the SYMM cards against the cell: every setting's operators
// fit a cell built for its lattice (the metric of a triclinic cell averaged
// over the group, R^t G R summed), also as refinement leaves it, angles a
// few hundredths of a degree and lengths a few parts in 10^4 away; and the
// triclinic cell itself is refused by every group with a rotation other
// than the identity and the inversion.
TEST_F(AllSettings, OperatorsFitTheMetricOfTheirLattice) {
  GetSpec g;
  const double deg = M_PI / 180.0;
  // Three different edges and three oblique angles, so that no rotation other than the identity
  // and the inversion preserves the cell.
  const double t[6] = {7.13, 8.41, 9.77, 81.3, 97.9, 104.6};
  double g0[3][3];
  const double ca = std::cos(t[3] * deg), cb = std::cos(t[4] * deg), cg = std::cos(t[5] * deg);
  g0[0][0] = t[0] * t[0], g0[1][1] = t[1] * t[1], g0[2][2] = t[2] * t[2];
  g0[0][1] = g0[1][0] = t[0] * t[1] * cg;
  g0[0][2] = g0[2][0] = t[0] * t[2] * cb;
  g0[1][2] = g0[2][1] = t[1] * t[2] * ca;
  int refused = 0;
  std::vector<std::string> triclinic;
  for (int row = 1; row <= sgdata(); ++row) {
    SCOPED_TRACE("row " + std::to_string(row) + " " + sghallsymbol(row));
    g.gsphall(sghallsymbol(row));
    ASSERT_EQ(g.gsperror(), 0);
    const std::vector<vq::SymOp> ops = card_operators(g);
    // Averaging over a whole group makes the metric invariant under it, since a further operator
    // only permutes the terms of the sum. Dividing by the number of operators keeps the edges near
    // those of the starting cell.
    double avg[3][3] = {};
    bool proper = false;  // a rotation other than +-1
    for (const vq::SymOp& op : ops) {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) avg[i][j] += op.rot[k][i] * g0[k][l] * op.rot[l][j] / double(ops.size());
      // The identity and the inversion have zeros off the diagonal and three equal entries of size
      // 1 on it. A 2-fold with diagonal -1, -1, 1 is caught by the last entry differing from the
      // first.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) proper |= std::abs(op.rot[i][j]) != (i == j ? 1.0 : 0.0) || op.rot[i][i] != op.rot[0][0];
    }
    const std::array<double, 6> cell = constants(avg);
    EXPECT_FALSE(vq::operator_off_metric(ops, cell).has_value())
        << cell[0] << " " << cell[1] << " " << cell[2] << " " << cell[3] << " " << cell[4] << " " << cell[5];
    std::array<double, 6> refined = cell;
    refined[0] *= 1.0003;
    refined[1] *= 0.9998;
    for (std::size_t i = 3; i < 6; ++i) refined[i] += 0.03;
    EXPECT_FALSE(vq::operator_off_metric(ops, refined).has_value());
    const bool off = vq::operator_off_metric(ops, {t[0], t[1], t[2], t[3], t[4], t[5]}).has_value();
    EXPECT_EQ(off, proper);
    refused += off;
    if (!proper) triclinic.push_back(trim(sghallsymbol(row)));
  }
  // Every row is either refused with the triclinic cell or listed as triclinic, so the two counts
  // must add up to the table.
  EXPECT_EQ(refused, sgdata() - int(triclinic.size()));
  // P 1, P -1 and the triclinic settings of centred cells.
  EXPECT_EQ(triclinic.size(), 4u) << ::testing::PrintToString(triclinic);
}
